// A device event wait running on a thread of its own, and the means to
// follow its polls through the test vendor's record of calls.
#pragma once

#include <functional>
#include <string>

#include "core_fixture.h"
#include "discovery/enum_dev_ex.h"
#include "discovery/wait_dev_event.h"

class AsyncWait {
 public:
  // inThread runs on the waiting thread before the wait, afterWait after it.
  AsyncWait(PFN_SKF_WaitForDevEvent wait = SKF_WaitForDevEvent, PFN_SKF_CancelWaitForDevEvent cancel = SKF_CancelWaitForDevEvent,
            std::function<void()> inThread = {}, std::function<void()> afterWait = {})
      : wait_(wait), cancel_(cancel), inThread_(inThread), afterWait_(afterWait) {
    std::memset(name, 0x7e, sizeof name);
    ready_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    thread_ = CreateThread(nullptr, 0, Run, this, 0, &threadId);
    WaitForSingleObject(ready_, 10000);
  }
  ~AsyncWait() {
    // A wait that a failed check left polling is ended, so that no thread
    // outlives its test.
    if (!Done(0)) {
      cancel_();
      Done(10000);
    }
    CloseHandle(thread_);
    CloseHandle(ready_);
  }
  AsyncWait(const AsyncWait&) = delete;
  AsyncWait& operator=(const AsyncWait&) = delete;

  bool Done(DWORD ms) { return WaitForSingleObject(thread_, ms) == WAIT_OBJECT_0; }

  DWORD threadId = 0;
  ULONG rv = 0xFFFFFFFF;
  char name[SKF_PATH_MAX];
  ULONG len = 0xFFFFFFFF;
  ULONG event = 0xFFFFFFFF;

 private:
  static DWORD WINAPI Run(void* p) {
    AsyncWait* self = static_cast<AsyncWait*>(p);
    if (self->inThread_) self->inThread_();
    SetEvent(self->ready_);
    self->rv = self->wait_(self->name, &self->len, &self->event);
    if (self->afterWait_) self->afterWait_();
    return 0;
  }

  PFN_SKF_WaitForDevEvent wait_;
  PFN_SKF_CancelWaitForDevEvent cancel_;
  std::function<void()> inThread_, afterWait_;
  HANDLE ready_ = nullptr;
  HANDLE thread_ = nullptr;
};

// Waits until the vendor's record holds target calls; false after ms
// without them.
inline bool WaitForCallCount(harness::Vendor& v, int target, DWORD ms) {
  DWORD deadline = GetTickCount() + ms;
  while (v.CallCount() < target) {
    if (static_cast<LONG>(GetTickCount() - deadline) > 0) return false;
    Sleep(5);
  }
  return true;
}

// Waits until the vendor has answered n more enumerations, each wait's poll
// being one; false after a generous time without them.
inline bool WaitForPolls(harness::Vendor& v, int n, DWORD pollMs = WAIT_POLL_INTERVAL_MS) {
  return WaitForCallCount(v, v.CallCount() + n, n * pollMs + 5000);
}

// Once every wait has ended, each must have released what its polls loaded:
// when the test lets go of its copy, nothing may hold the library any more.
inline void ExpectReleased(harness::Vendor& v, const char* file) {
  v.Unload();
  EXPECT_EQ(0, harness::FreeLeftovers(file)) << "references to " << file << " left behind by a wait";
}

class WaitTest : public CoreTest {
 protected:
  harness::Vendor a{"vendor_a.dll"};
  harness::Vendor b{"vendor_b.dll"};

  void SetUp() override {
    CoreTest::SetUp();
    harness::SetModuleList("vendor_a.dll vendor_b.dll");
  }
  void TearDown() override {
    SetWaitPollInterval(WAIT_POLL_INTERVAL_MS);
    CoreTest::TearDown();
    ExpectReleased(a, "vendor_a.dll");
    ExpectReleased(b, "vendor_b.dll");
  }

};
