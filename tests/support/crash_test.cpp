// The test prefix lets a faulting program end at once: no crash dialog and no
// debugger wait for a click, so a fault in a test program fails its test
// instead of holding it until CTest's timeout.
#include <windows.h>

#include <string>

#include "gtest/gtest.h"
#include "harness.h"

namespace {

TEST(WinePrefix, AFaultingProgramEndsAtOnceWithItsFault) {
  // It ends within a second when nothing holds it; the bound leaves room for
  // a loaded machine, and the runner says when it was still held.
  harness::Run r = harness::Child("fault_probe.exe", "", "C:\\", false).Finish(60, true);
  EXPECT_EQ(harness::Run::kCrashed, r.ending) << r.what;
  EXPECT_EQ(static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION), r.exitCode);
}

}  // namespace
