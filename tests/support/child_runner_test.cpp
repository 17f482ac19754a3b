// The test harness's child runner says how a child that went wrong ended:
// a crash by its exception code and name, a child that does not finish by
// the deadline, with what it printed so far.
#include <windows.h>

#include <string>

#include "gtest/gtest-spi.h"
#include "gtest/gtest.h"
#include "harness.h"

namespace {

const char kStarted[] = "KorvanHangProbeStarted";

TEST(ChildRunner, NamesTheCrashAndFailsUnlessItIsExpected) {
  harness::Run r = harness::Child("fault_probe.exe", "").Finish(harness::kChildSeconds, true);
  EXPECT_EQ(harness::Run::kCrashed, r.ending);
  EXPECT_EQ(static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION), r.exitCode);
  EXPECT_EQ("crashed with 0xC0000005 access violation", r.what);

  EXPECT_NONFATAL_FAILURE(harness::RunProgram("fault_probe.exe", ""),
                          "fault_probe.exe\" crashed with 0xC0000005 access violation");
}

TEST(ChildRunner, EndsAChildThatDoesNotFinishAndShowsItsOutputSoFar) {
  HANDLE started = CreateEventA(nullptr, TRUE, FALSE, kStarted);
  ASSERT_NE(nullptr, started);
  static harness::Child* child;
  harness::Child hanging("fault_probe.exe", std::string("hang ") + kStarted);
  child = &hanging;
  // Its line is out once the event is set; the deadline then runs out.
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(started, harness::kChildSeconds * 1000));
  HANDLE process = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), hanging.process(), GetCurrentProcess(), &process, SYNCHRONIZE,
                              FALSE, 0));
  static harness::Run r;
  EXPECT_NONFATAL_FAILURE(r = child->Finish(1), "did not finish in 1 s; its output so far:\nwaiting for ever\n");
  EXPECT_EQ(harness::Run::kTimedOut, r.ending);
  EXPECT_EQ("waiting for ever\n", r.out);
  // It was ended, not left behind.
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process, 0));
  CloseHandle(process);
  CloseHandle(started);
}

TEST(ChildRunner, SaysWhatCouldNotBeStarted) {
  EXPECT_NONFATAL_FAILURE(harness::RunProgram("no_such_program.exe", ""),
                          "no_such_program.exe\" could not be started: error 2 ");
}

}  // namespace
