// The device wait's pause and cancel, on a condition variable, and the
// process number.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/platform.h"

namespace platform {

namespace {

// The count of cancels so far: a watch notes it when made and is cancelled
// once it has grown. A cancel raises it and wakes every pause under the
// one lock, so that no pause misses a cancel between its question and its
// sleep.
std::mutex g_cancelLock;
std::condition_variable g_cancelled;
unsigned long long g_cancels = 0;  // guarded by g_cancelLock

}  // namespace

CancelWatch::CancelWatch() {
  std::lock_guard<std::mutex> hold(g_cancelLock);
  cancelsSeen_ = g_cancels;
}

CancelWatch::~CancelWatch() {}

bool CancelWatch::Cancelled() const {
  std::lock_guard<std::mutex> hold(g_cancelLock);
  return g_cancels != cancelsSeen_;
}

void CancelWatch::Pause(unsigned long ms) const {
  std::unique_lock<std::mutex> hold(g_cancelLock);
  g_cancelled.wait_for(hold, std::chrono::milliseconds(ms), [this] { return g_cancels != cancelsSeen_; });
}

void CancelEveryWait() {
  {
    std::lock_guard<std::mutex> hold(g_cancelLock);
    ++g_cancels;
  }
  g_cancelled.notify_all();
}

// Threads own no windows here.
void ServeOneMessage() {}

uint32_t ProcessId() { return static_cast<uint32_t>(getpid()); }

}  // namespace platform
