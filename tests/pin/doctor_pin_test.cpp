// The doctor's word on the cache, for "my PIN is asked again": whether a
// PIN is cached and for which token, application and PIN type, never the
// PIN. korvan-cli verifies with the DLL and the test vendor in demo mode
// (token KORVAN-DEMO-0001, application DEMO_APP, PIN 12345678).
#include <windows.h>

#include <string>

#include "gtest/gtest.h"
#include "harness.h"
#include "pin/pin_cache.h"
#include "pin_env.h"

namespace {

const char kDemoPin[] = "12345678";

class DoctorPin : public ::testing::Test {
 protected:
  void SetUp() override {
    pinenv::StopCompanions();
    harness::SetModuleList(ExeFolder() + "\\test_vendor.dll");
    SetEnvironmentVariableA("TV_DEMO", "1");
    SetEnvironmentVariableA("KORVAN_CLI_LANG", "en");
    ASSERT_EQ(static_cast<DWORD>(STILL_ACTIVE), pinenv::RunCompanion("", false));
    ASSERT_TRUE(pinenv::WaitSection(true));
  }
  void TearDown() override {
    SetEnvironmentVariableA("TV_DEMO", nullptr);
    SetEnvironmentVariableA("KORVAN_CLI_LANG", nullptr);
    pinenv::StopCompanions();
    harness::ClearModuleList();
  }
  // The doctor's line about the cached PIN.
  static std::string CachedLine() {
    harness::Run r = harness::RunProgram("korvan-cli.exe", "doctor --inspect-only");
    EXPECT_EQ(std::string::npos, r.out.find(kDemoPin)) << "the doctor shows the PIN";
    size_t at = r.out.find("cached PIN: ");
    if (at == std::string::npos) return r.out;
    return r.out.substr(at, r.out.find('\n', at) - at);
  }
};

TEST_F(DoctorPin, SaysWhatIsCachedAndForWhomNeverThePin) {
  EXPECT_EQ("cached PIN: none (the next verification asks for the PIN)", CachedLine());
  harness::Run r = harness::RunProgram("korvan-cli.exe", std::string("verify-pin DEMO_APP --pin ") + kDemoPin);
  ASSERT_EQ(0u, r.exitCode) << r.out;
  EXPECT_EQ(
      "cached PIN: one, for token KORVAN-DEMO-0001 (library test_vendor.dll), application DEMO_APP, user PIN; "
      "offered to that token, application and PIN type only",
      CachedLine());
  // PIN bytes that someone wrote around the DLL are bound to nothing.
  ASSERT_EQ(0, WritePinCache("99999999"));
  EXPECT_EQ("cached PIN: one, bound to no token: offered to no verification", CachedLine());
}

}  // namespace
