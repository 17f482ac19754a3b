// Someone else on the machine, in a process of its own, takes the cache's
// names before the companion or holds its lock: the companion starts on
// none of those objects, verifications put no PIN into them and take none
// from them, and a held lock does not switch the cache off. The
// verifications are korvan-cli's, with the DLL and the test vendor in demo
// mode (application DEMO_APP, PIN 12345678).
#include <windows.h>

#include <string>

#include "gtest/gtest.h"
#include "harness.h"
#include "pin/pin_cache.h"
#include "pin_env.h"
#include "squatter/squatter.h"

namespace {

const char kDemoPin[] = "12345678";
const char kPlanted[] = "00000000";

std::string Padded(const std::string& pin) { return pin + std::string(64 - pin.size(), '\0'); }

class Squatted : public ::testing::Test {
 protected:
  void SetUp() override {
    pinenv::StopCompanions();
    ASSERT_FALSE(pinenv::SectionExists());
    harness::SetModuleList(ExeFolder() + "\\test_vendor.dll");
    pinenv::SetRunValue(pinenv::CompanionPath());
    SetEnvironmentVariableA("TV_DEMO", "1");
    harness::DeleteLog();
  }
  void TearDown() override {
    SetEnvironmentVariableA("TV_DEMO", nullptr);
    pinenv::StopCompanions();
    pinenv::DeleteRunValue();
    harness::ClearModuleList();
  }
  static harness::Run VerifyPin(const std::string& args) {
    return harness::RunProgram("korvan-cli.exe", "verify-pin DEMO_APP " + args);
  }
};

// Each of the companion's names made first by someone else, open to
// everybody: the companion refuses to start (exit 2) and fills nothing.
TEST_F(Squatted, CompanionRefusesObjectsSomeoneMadeBeforeIt) {
  for (const char* kind : {"section 00000000", "instance", "stop"}) {
    SCOPED_TRACE(kind);
    pinenv::Squatter squatter(kind);
    ASSERT_TRUE(squatter.ready());
    EXPECT_EQ(2u, pinenv::RunCompanion("", true));
    EXPECT_TRUE(pinenv::CompanionPids().empty());
    if (std::string(kind).rfind("section", 0) == 0) {
      EXPECT_EQ(Padded(kPlanted), pinenv::SectionBytes()) << "the companion filled it";
    }
  }
}

// The case: a squatted section with a planted PIN. An accepted PIN
// is not written into it, and the read at the start of the verification
// starts no companion for it (which would refuse anyway).
TEST_F(Squatted, AVerifiedPinIsNotWrittenIntoASquattedSection) {
  pinenv::Squatter squatter(std::string("section ") + kPlanted);
  ASSERT_TRUE(squatter.ready());
  harness::Run r = VerifyPin(std::string("--pin ") + kDemoPin);
  EXPECT_EQ(0u, r.exitCode) << r.out;
  EXPECT_EQ(Padded(kPlanted), pinenv::SectionBytes());
  EXPECT_TRUE(pinenv::CompanionPids().empty());
  EXPECT_EQ(std::string::npos, harness::ReadLog().find(kDemoPin));
}

// Why PINs are asked again: the log names who owns a squatted section (once
// per process), and the doctor names every squatted object of the cache
// and the companion.
TEST_F(Squatted, TheLogAndTheDoctorNameTheSquatter) {
  SetEnvironmentVariableA("KORVAN_CLI_LANG", "en");
  const struct {
    const char* kind;
    const char* doctorSays;
  } cases[] = {
      {"section 00000000", "section KorvanPin was made by someone else (owner "},
      {"instance", "mutex KorvanCompanionInstance was made by someone else (owner "},
      {"stop", "event KorvanCompanionStop was made by someone else (owner "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    pinenv::Squatter squatter(c.kind);
    ASSERT_TRUE(squatter.ready());
    harness::Run doctor = harness::RunProgram("korvan-cli.exe", "doctor --inspect-only");
    const size_t at = doctor.out.find(c.doctorSays);
    ASSERT_NE(std::string::npos, at) << doctor.out;
    const std::string line = doctor.out.substr(at, doctor.out.find('\n', at) - at);
    EXPECT_NE(std::string::npos, line.find("open to everyone (no DACL)")) << line;
    EXPECT_NE(std::string::npos, line.find("every verification asks for the PIN")) << line;
    if (std::string(c.kind).rfind("section", 0) != 0) continue;
    harness::DeleteLog();
    // Through SKF_VerifyPIN (a given PIN goes to SKF_VerifyPIN4KV without --dialog).
    harness::Run r = VerifyPin(std::string("--dialog --pin ") + kDemoPin);
    EXPECT_EQ(0u, r.exitCode) << r.out;
    const std::string log = harness::ReadLog();
    const std::string said = "SKF_VerifyPIN, PIN cache section not the companion's: owner ";
    const size_t first = log.find(said);
    ASSERT_NE(std::string::npos, first) << log;
    EXPECT_NE(std::string::npos, log.find("open to everyone (no DACL)", first));
    EXPECT_EQ(std::string::npos, log.find(said, first + 1)) << "said once per process";
  }
  SetEnvironmentVariableA("KORVAN_CLI_LANG", nullptr);
}

// Someone holds what looks like the cache's lock, or the lock in the
// companion's section and never lets go: a verification still caches its
// PIN, and a later one without a PIN takes it from the cache.
TEST_F(Squatted, AHeldLockDoesNotSwitchTheCacheOff) {
  for (const char* kind : {"lock", "hold"}) {
    SCOPED_TRACE(kind);
    ASSERT_EQ(static_cast<DWORD>(STILL_ACTIVE), pinenv::RunCompanion("", false));
    ASSERT_TRUE(pinenv::WaitSection(true));
    {
      pinenv::Squatter squatter(kind);
      ASSERT_TRUE(squatter.ready());
      harness::Run r = VerifyPin(std::string("--pin ") + kDemoPin);
      EXPECT_EQ(0u, r.exitCode) << r.out;
      char pin[KORVAN_PIN_SECTION_SIZE];
      ASSERT_EQ(0, ReadPinCache(pin));
      EXPECT_STREQ(kDemoPin, pin);
      harness::DeleteLog();
      r = VerifyPin("");
      EXPECT_EQ(0u, r.exitCode) << r.out;
      EXPECT_EQ(std::string::npos, harness::ReadLog().find("InputPin_show")) << "the dialog was asked";
    }
    pinenv::StopCompanions();
  }
}

}  // namespace
