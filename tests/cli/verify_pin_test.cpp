// korvan-cli verify-pin against the demo vendor (user PIN 12345678): where
// the PIN comes from, which export verifies it, and that a wrong one comes
// back at once instead of waiting at a retry box.
#include <cstdio>
#include <string>

#include "gtest/gtest.h"
#include "harness.h"
#include "support/exe_folder.h"

namespace {

const char kPinFile[] = "C:\\pin-input.txt";
const char kWarning[] = "--pin puts the PIN on the command line, where other processes can read it";

class VerifyPinCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    SetEnvironmentVariableA("TV_DEMO", "1");
    harness::SetModuleList("vendor_a.dll");
    harness::DeleteLog();
  }
  void TearDown() override {
    SetEnvironmentVariableA("TV_DEMO", nullptr);
    harness::ClearModuleList();
    DeleteFileA(kPinFile);
    harness::DeleteLog();
  }
  // "verify-pin DEMO_APP ARGS", standard input from a file holding input
  // when it is given. A run still going after 30 s waits at a window.
  static harness::Run Verify(const std::string& args, const char* input = nullptr) {
    std::string cmd = "korvan-cli.exe";
    std::string tail = "verify-pin DEMO_APP " + args;
    if (input) {
      FILE* f = std::fopen(kPinFile, "wb");
      std::fputs(input, f);
      std::fclose(f);
      char sys[MAX_PATH];
      GetSystemDirectoryA(sys, MAX_PATH);
      tail = "/c \"" + ExeFolder() + "\\korvan-cli.exe " + tail + " < " + kPinFile + "\"";
      cmd = std::string(sys) + "\\cmd.exe";
    }
    harness::Child child(cmd, tail);
    harness::Run r = child.Finish(30);
    EXPECT_EQ(harness::Run::kExited, r.ending) << r.what << ": a window is up?\n" << r.out;
    return r;
  }
};

TEST_F(VerifyPinCommand, GivenPinsAreVerifiedWithoutWindows) {
  const struct {
    const char* args;
    const char* input;  // standard input (null: none)
    DWORD exitCode;
    const char* out;    // the start of standard output
    bool warned;        // about the PIN on the command line
  } cases[] = {
      {"--pin 12345678", nullptr, 0, "SKF_VerifyPIN4KV(DEMO_APP, user PIN): 0x00000000 SAR_OK", true},
      {"--pin-stdin", "12345678\r\n", 0, "SKF_VerifyPIN4KV(DEMO_APP, user PIN): 0x00000000 SAR_OK", false},
      {"--pin-stdin", "12345678", 0, "SKF_VerifyPIN4KV(DEMO_APP, user PIN): 0x00000000 SAR_OK", false},
      // A wrong PIN: the token's answer at once, no retry box.
      {"--pin 87654321", nullptr, 1, "SKF_VerifyPIN4KV(DEMO_APP, user PIN): 0x0A000024 SAR_PIN_INCORRECT", true},
      {"--pin-stdin", "87654321\n", 1, "SKF_VerifyPIN4KV(DEMO_APP, user PIN): 0x0A000024 SAR_PIN_INCORRECT", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.args) + (c.input ? " < " + std::string(c.input) : ""));
    const harness::Run r = Verify(c.args, c.input);
    EXPECT_EQ(c.exitCode, r.exitCode) << r.out << r.err;
    EXPECT_EQ(0u, r.out.find(c.out)) << r.out;
    EXPECT_EQ(c.warned, r.err.find(kWarning) != std::string::npos) << r.err;
  }
  const std::string log = harness::ReadLog();
  EXPECT_EQ(std::string::npos, log.find("12345678"));
  EXPECT_EQ(std::string::npos, log.find("87654321"));
  EXPECT_EQ(std::string::npos, log.find("InputPin_show")) << log;
}

// What cannot be a PIN is a wrong argument: nothing reaches the token.
TEST_F(VerifyPinCommand, NoPinOnStandardInputIsAWrongArgument) {
  const struct {
    const char* args;
    const char* input;
    const char* err;
  } cases[] = {
      {"--pin-stdin", "", "--pin-stdin: no PIN on standard input"},
      {"--pin-stdin", "\r\n", "--pin-stdin: no PIN on standard input"},
      {"--pin 1 --pin-stdin", "12345678\n", "excludes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const harness::Run r = Verify(c.args, c.input);
    EXPECT_EQ(2u, r.exitCode) << r.out << r.err;
    EXPECT_NE(std::string::npos, r.err.find(c.err)) << r.err;
    EXPECT_EQ("", r.out);
  }
  EXPECT_EQ(std::string::npos, harness::ReadLog().find("SKF_VerifyPIN")) << "the token was asked";
}

}  // namespace
