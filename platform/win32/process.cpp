// The device wait's pause and cancel on Windows, and the process number.
//
// The protocol: a count of cancels, and an event per value of the count
// (manual-reset). A wait, once it has taken its first snapshot, makes a
// CancelWatch: it notes the count and holds a handle of its own to the
// event of that count. A cancel raises the count and sets that event under
// one lock, then drops the shared handle, so the waits after it get a new
// event; a set event lives on in the handles of the waits that hold it. A
// wait is cancelled once the count differs from the one it noted: it asks
// after each pause and after each poll, so a cancel that arrives together
// with a device change still ends the wait at its next question. A waiting
// thread ended by force leaves one handle of its own behind and nothing a
// cancel would touch.
#include <windows.h>

#include "platform/platform.h"
#include "support/lock.h"

namespace {

KorvanLock g_cancelLock;
volatile LONG g_nWaitCancels = 0;
HANDLE g_hCancelEvent = nullptr;  // the event of the present count; made on demand

LONG ReadCount() { return InterlockedCompareExchange(&g_nWaitCancels, 0, 0); }

}  // namespace

namespace platform {

CancelWatch::CancelWatch() : cancelsSeen_(0), wake_(nullptr) {
  KorvanLockHeld held(g_cancelLock);
  if (!g_hCancelEvent) g_hCancelEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  cancelsSeen_ = static_cast<unsigned long>(g_nWaitCancels);
  HANDLE event = nullptr;
  if (g_hCancelEvent && DuplicateHandle(GetCurrentProcess(), g_hCancelEvent, GetCurrentProcess(), &event,
                                        SYNCHRONIZE, FALSE, 0))
    wake_ = event;
}

CancelWatch::~CancelWatch() {
  if (wake_) CloseHandle(static_cast<HANDLE>(wake_));
}

bool CancelWatch::Cancelled() const { return static_cast<unsigned long>(ReadCount()) != cancelsSeen_; }

// A plain sleep when no event could be had.
void CancelWatch::Pause(unsigned long ms) const {
  if (!wake_ || WaitForSingleObject(static_cast<HANDLE>(wake_), ms) == WAIT_FAILED) Sleep(ms);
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

void ServeOneMessage() {
  MSG msg;
  if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

uint32_t ProcessId() { return static_cast<uint32_t>(GetCurrentProcessId()); }

}  // namespace platform
