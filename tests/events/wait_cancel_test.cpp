// The cancel protocol of the wait on its own: which watches a cancel ends,
// that it cuts a pause short, and that cancels leave no handles behind.
#include <windows.h>

#include <cstdint>

#include "discovery/wait_cancel.h"
#include "gtest/gtest.h"

namespace {

TEST(CancelWatch, ACancelEndsTheWatchesThatExistAndNoLaterOne) {
  CancelWatch before;
  CancelWatch alsoBefore;
  EXPECT_FALSE(before.Cancelled());
  CancelEveryWait();
  CancelWatch after;
  EXPECT_TRUE(before.Cancelled());
  EXPECT_TRUE(alsoBefore.Cancelled()) << "one cancel ends every watch";
  EXPECT_FALSE(after.Cancelled()) << "a cancel before a watch has no effect on it";
  CancelEveryWait();
  EXPECT_TRUE(after.Cancelled());
  EXPECT_TRUE(before.Cancelled()) << "a watch stays cancelled";
}

struct Pauser {
  const CancelWatch* watch;
  DWORD ms;
  DWORD took = 0;
  static DWORD WINAPI Run(void* p) {
    Pauser* self = static_cast<Pauser*>(p);
    ULONGLONG t0 = GetTickCount64();
    self->watch->Pause(self->ms);
    self->took = static_cast<DWORD>(GetTickCount64() - t0);
    return 0;
  }
};

TEST(CancelWatch, ACancelCutsAPauseShortAndLaterPausesAreWhole) {
  CancelWatch watch;
  Pauser p{&watch, 60000};
  HANDLE thread = CreateThread(nullptr, 0, Pauser::Run, &p, 0, nullptr);
  ASSERT_NE(nullptr, thread);
  Sleep(200);
  CancelEveryWait();
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 20000)) << "the pause of a minute went on";
  CloseHandle(thread);
  EXPECT_LT(p.took, 20000u);

  // The event of the last cancel is not the next watch's: its pause is whole.
  CancelWatch later;
  ULONGLONG t0 = GetTickCount64();
  later.Pause(300);
  EXPECT_GE(GetTickCount64() - t0, 250u) << "a later watch's pause ended at once";
}

// The value a new handle gets: handle values are taken from the lowest free
// slot, so handles left open push it up. (Wine counts no handles in
// GetProcessHandleCount; the value shows them there too.)
uintptr_t NextHandleValue() {
  HANDLE h = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  CloseHandle(h);
  return reinterpret_cast<uintptr_t>(h);
}

TEST(CancelWatch, CancelsLeaveNoHandlesBehind) {
  { CancelWatch w; }
  CancelEveryWait();
  const uintptr_t before = NextHandleValue();
  for (int i = 0; i < 500; ++i) {
    CancelWatch w;
    CancelEveryWait();
    EXPECT_TRUE(w.Cancelled());
  }
  for (int i = 0; i < 100; ++i) CancelEveryWait();
  const uintptr_t after = NextHandleValue();
  // Handle values step by 4: 500 handles left open would be 2000 above.
  EXPECT_LT(after, before + 4 * 50) << "new handles went from " << before << " to " << after
                                     << " over 600 cancels";
}

}  // namespace
