#include "wait_cancel.h"

#include "support/lock.h"

namespace {

KorvanLock g_cancelLock;
volatile LONG g_nWaitCancels = 0;
HANDLE g_hCancelEvent = nullptr;  // the event of the present count; made on demand

LONG ReadCount() { return InterlockedCompareExchange(&g_nWaitCancels, 0, 0); }

}  // namespace

CancelWatch::CancelWatch() : cancelsSeen_(0), event_(nullptr) {
  KorvanLockHeld held(g_cancelLock);
  if (!g_hCancelEvent) g_hCancelEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  cancelsSeen_ = g_nWaitCancels;
  if (g_hCancelEvent && !DuplicateHandle(GetCurrentProcess(), g_hCancelEvent, GetCurrentProcess(),
                                         &event_, SYNCHRONIZE, FALSE, 0))
    event_ = nullptr;
}

CancelWatch::~CancelWatch() {
  if (event_) CloseHandle(event_);
}

bool CancelWatch::Cancelled() const { return ReadCount() != cancelsSeen_; }

void CancelWatch::Pause(DWORD ms) const {
  if (!event_ || WaitForSingleObject(event_, ms) == WAIT_FAILED) Sleep(ms);
}

void CancelEveryWait() {
  KorvanLockHeld held(g_cancelLock);
  InterlockedIncrement(&g_nWaitCancels);
  if (g_hCancelEvent) {
    SetEvent(g_hCancelEvent);
    CloseHandle(g_hCancelEvent);
    g_hCancelEvent = nullptr;
  }
}
