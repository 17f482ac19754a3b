// One PIN cache for both architectures: the 32-bit companion keeps the one
// section, and a 32-bit and an x64 process of the same user read what the
// other cached, under the one lock. The other process is the other
// architecture's korvan-cli with its own DLL and test vendor (demo mode,
// PIN 12345678).
#include <windows.h>

#include <string>

#include "gtest/gtest.h"
#include "harness.h"
#include "pin/pin_cache.h"
#include "pin_env.h"
#include "support/names.h"

namespace {

const char kDemoPin[] = "12345678";

class CrossArchCache : public ::testing::Test {
 protected:
  void SetUp() override {
    other_ = harness::OtherArchDir();
    if (other_.empty()) GTEST_SKIP() << "built without the other architecture";
    pinenv::StopCompanions();
    ASSERT_FALSE(pinenv::SectionExists());
    // The other architecture reads its own registry view.
    harness::SetOtherViewString(MODULE_LIST_KEY, MODULE_LIST_VALUE, other_ + "\\test_vendor.dll");
    SetEnvironmentVariableA("TV_DEMO", "1");
    harness::DeleteLog();
    ASSERT_EQ(static_cast<DWORD>(STILL_ACTIVE),
              pinenv::RunCompanion("", false, &companion_, harness::Companion32Path()));
    ASSERT_TRUE(pinenv::WaitSection(true));
  }
  void TearDown() override {
    SetEnvironmentVariableA("TV_DEMO", nullptr);
    pinenv::StopCompanions();
    if (companion_) CloseHandle(companion_);
  }

  // "korvan-cli verify-pin DEMO_APP" of the other architecture with args;
  // its exit code. One that still runs after 30 s shows the PIN dialog,
  // which means it found no cached PIN: it is ended and counts as failed.
  DWORD OtherVerify(const std::string& args) {
    harness::Child verify(other_ + "\\korvan-cli.exe", "verify-pin DEMO_APP " + args, "C:\\", false);
    if (!verify.started()) return static_cast<DWORD>(-1);
    harness::Run r = verify.Finish(30);
    if (r.ending == harness::Run::kTimedOut) ADD_FAILURE() << "still running after 30 s: the PIN dialog is up";
    return r.exitCode;
  }

  std::string other_;
  HANDLE companion_ = nullptr;
};

TEST_F(CrossArchCache, APinCachedHereIsUsedByTheOtherArchitecture) {
  // A verification here, through this architecture's build of the vendor
  // library: the binding names the library by its file name, which the
  // other architecture's build shares.
  // (Under Wine both registry views may be one key: the other
  // architecture's list is set again after.)
  harness::SetModuleList(ExeFolder() + "\\test_vendor.dll");
  harness::Run here = harness::RunProgram("korvan-cli.exe", std::string("verify-pin DEMO_APP --pin ") + kDemoPin);
  harness::SetOtherViewString(MODULE_LIST_KEY, MODULE_LIST_VALUE, other_ + "\\test_vendor.dll");
  ASSERT_EQ(0u, here.exitCode) << here.out;
  harness::DeleteLog();
  EXPECT_EQ(0u, OtherVerify(""));
  std::string log = harness::ReadLog();
  EXPECT_NE(std::string::npos, log.find("SKF_VerifyPIN end ok dwRet = 0")) << log;
  EXPECT_EQ(std::string::npos, log.find("InputPin_show")) << "no dialog was shown";
}

TEST_F(CrossArchCache, APinCachedByTheOtherArchitectureIsReadHere) {
  EXPECT_EQ(0u, OtherVerify(std::string("--pin ") + kDemoPin));
  char pin[KORVAN_PIN_SECTION_SIZE];
  ASSERT_EQ(0, ReadPinCache(pin));
  EXPECT_STREQ(kDemoPin, pin);
}

// The lock is in the section that both architectures map: a hold of this
// process that never ends makes the other architecture's verification wait
// for it a second, then take it over and cache its PIN.
TEST_F(CrossArchCache, BothArchitecturesTakeTheOneLock) {
  HANDLE h = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, KORVAN_PIN_SECTION);
  ASSERT_NE(nullptr, h);
  char* view = static_cast<char*>(MapViewOfFile(h, FILE_MAP_WRITE, 0, 0, 0));
  ASSERT_NE(nullptr, view);
  const LONG kStuck = 0x7A6;
  ASSERT_EQ(0, InterlockedCompareExchange(&TailOf(view)->lock, kStuck, 0));
  DWORD start = GetTickCount();
  EXPECT_EQ(0u, OtherVerify(std::string("--pin ") + kDemoPin));
  EXPECT_GE(GetTickCount() - start, static_cast<DWORD>(KORVAN_PIN_LOCK_WAIT_MS));
  EXPECT_NE(kStuck, TailOf(view)->lock) << "the other architecture never saw the hold";
  UnmapViewOfFile(view);
  CloseHandle(h);
  char pin[KORVAN_PIN_SECTION_SIZE];
  ASSERT_EQ(0, ReadPinCache(pin));
  EXPECT_STREQ(kDemoPin, pin);
}

}  // namespace
