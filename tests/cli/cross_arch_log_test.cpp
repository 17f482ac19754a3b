// The 32-bit and the x64 DLL leave the same log for the same calls: the
// same korvan-cli commands against the same demo token, once with this
// build's korvan-cli and once with the other architecture's, give the same
// lines apart from their timestamps.
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "harness.h"
#include "support/names.h"

namespace {

TEST(CrossArchLog, BothArchitecturesWriteTheSameLines) {
  const std::string other = harness::OtherArchDir();
  if (other.empty()) GTEST_SKIP() << "built without the other architecture";
  // Each korvan-cli loads the DLL and the test vendor beside it.
  harness::SetModuleList("test_vendor.dll");
  harness::SetOtherViewString(MODULE_LIST_KEY, MODULE_LIST_VALUE, "test_vendor.dll");
  SetEnvironmentVariableA("TV_DEMO", "1");
  const std::vector<std::string> commands = {"info KORVAN-DEMO-0001", "apps", "containers DEMO_APP",
                                             "cert DEMO_APP SIGN_CON"};
  std::vector<std::string> logs[2];
  for (int i = 0; i < 2; ++i) {
    const std::string cli = (i == 0 ? ExeFolder() : other) + "\\korvan-cli.exe";
    harness::DeleteLog();
    for (const std::string& c : commands) {
      SCOPED_TRACE(cli + " " + c);
      harness::Run r = harness::RunProgram(cli, c);
      EXPECT_EQ(0u, r.exitCode) << r.out << r.err;
    }
    logs[i] = harness::LogMessages();
  }
  SetEnvironmentVariableA("TV_DEMO", nullptr);
  ASSERT_GT(logs[0].size(), 20u);
  EXPECT_EQ(logs[0], logs[1]);
}

}  // namespace
