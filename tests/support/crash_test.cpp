// The test prefix lets a faulting program end at once: no crash dialog and no
// debugger wait for a click, so a fault in a test program fails its test
// instead of holding it until CTest's timeout.
#include <windows.h>

#include <string>

#include "gtest/gtest.h"
#include "support/exe_folder.h"

namespace {

TEST(WinePrefix, AFaultingProgramEndsAtOnceWithItsFault) {
  std::string cmd = "\"" + ExeFolder() + "\\fault_probe.exe\"";
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  ASSERT_TRUE(CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  CloseHandle(pi.hThread);
  // It ends within a second when nothing holds it; the bound leaves room for
  // a loaded machine.
  DWORD waited = WaitForSingleObject(pi.hProcess, 60000);
  if (waited != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 1);
  EXPECT_EQ(WAIT_OBJECT_0, waited) << "the faulting program was still held after 60 s";
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  EXPECT_EQ(static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION), code);
  CloseHandle(pi.hProcess);
}

}  // namespace
