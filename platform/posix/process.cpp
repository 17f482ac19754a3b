// The device wait's pause and cancel, on a condition variable, and the
// process key.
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

uint32_t ProcessId() { return static_cast<uint32_t>(getpid()); }

// The time, the process and where the stack is, mixed.
uint32_t ProcessKey() {
  int onStack = 0;
  uint64_t x = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
               (uint64_t(ProcessId()) << 32) ^ static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&onStack));
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return static_cast<uint32_t>(x ^ (x >> 31));
}

}  // namespace platform
