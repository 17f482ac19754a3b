// korvan-cli log, run as a child process on logs written for the test and
// on the log that the DLL writes.
#include <cstdio>
#include <string>

#include "gtest/gtest.h"
#include "harness.h"
#include "support/names.h"

namespace {

harness::Run Cli(const std::string& args) { return harness::RunProgram("korvan-cli.exe", args); }

void WriteText(const char* path, const std::string& text) {
  FILE* f = std::fopen(path, "wb");
  ASSERT_NE(nullptr, f);
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

const char kFixture[] =
    "SKF_Encrypt begin, hKey=51, ulDataLen=3\r\nTimes: [10:15:02-417]\r\n\r\n"
    " c1 c2 c3\r\n"
    "SKF_Encrypt end ok dwRet = 0\r\nTimes: [10:15:02-430]\r\n\r\n"
    "SKF_ExportCertificate begin, hContainer=3001, bSignFlag=1\r\nTimes: [10:15:03-000]\r\n\r\n"
    "SKF_ExportCertificate end ok dwRet = 167772188\r\nTimes: [10:15:03-002]\r\n\r\n"
    "SKF_Transmit begin, hDev=1001\r\nTimes: [10:15:04-000]\r\n\r\n"
    "not a line of the DLL\r\n"
    "SKF_GenRandom begin, hDev=1001, ulRandomLen=10\r\nTimes: [10:15:05-000]\r\n\r\n"
    "SKF_GenRandom end ok dwRet = 0\r\nTimes: [10:15:05-001]\r\n\r\n"
    "data length = 10\r\n"
    "SKF_DigestInit begin, hDev=1001, ulAlgID=1, ulIDLen=0\r\nTimes: [10:15:06-000]\r\n\r\n"
    "SKF_Dig";

TEST(LogCommand, OneLinePerCallWithFilters) {
  WriteText("C:\\fixture.log", kFixture);
  const char kEncrypt[] = "10:15:02.417  SKF_Encrypt(hKey=51, ulDataLen=3)  0x00000000 SAR_OK  13 ms  dumps 3 bytes\n";
  const char kCert[] = "10:15:03.000  SKF_ExportCertificate(hContainer=3001, bSignFlag=1)  0x0A00001C SAR_CERTNOTFOUNTERR  2 ms\n";
  const char kTransmit[] =
      "10:15:04.000  SKF_Transmit(hDev=1001)  0x0A000003 SAR_NOTSUPPORTYETERR (no end line: answered by the DLL "
      "without reaching a vendor)\n";
  const char kRandom[] =
      "10:15:05.000  SKF_GenRandom(hDev=1001, ulRandomLen=10)  0x00000000 SAR_OK  1 ms  data 10 bytes\n";
  const char kDigest[] =
      "10:15:06.000  SKF_DigestInit(hDev=1001, ulAlgID=1, ulIDLen=0)  no end line: the log ends before the call "
      "returned";
  const struct {
    const char* args;
    std::vector<const char*> shown, hidden;
    const char* footer;  // after "N lines, 5 calls"
  } cases[] = {
      {"", {kEncrypt, kCert, kTransmit, kRandom, kDigest}, {}, "\n"},
      {"--errors", {kCert, kTransmit, kDigest}, {kEncrypt, kRandom}, ", 3 of them match\n"},
      {"--function SKF_GenRandom", {kRandom}, {kEncrypt, kCert, kTransmit, kDigest}, ", 1 of them match\n"},
      {"--function skf_genRANDOM", {kRandom}, {kEncrypt, kCert, kTransmit, kDigest}, ", 1 of them match\n"},
      {"--function SKF_GenRand", {}, {kEncrypt, kCert, kTransmit, kRandom, kDigest},
       ", 0 of them match\n"},
      {"--since 10:15:04", {kTransmit, kRandom, kDigest}, {kEncrypt, kCert}, ", 3 of them match\n"},
      {"--since 10:15", {kEncrypt, kCert, kTransmit, kRandom, kDigest}, {}, ", 5 of them match\n"},
      {"--since 10:15:04.001", {kRandom, kDigest}, {kEncrypt, kCert, kTransmit}, ", 2 of them match\n"},
      {"--errors --since 10:15:05", {kDigest}, {kEncrypt, kCert, kTransmit, kRandom}, ", 1 of them match\n"},
      {"--since 10:16", {}, {kEncrypt, kCert, kTransmit, kRandom, kDigest}, ", 0 of them match\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    harness::Run r = Cli(std::string("log C:\\fixture.log ") + c.args);
    EXPECT_EQ(0u, r.exitCode) << r.err;
    for (const char* line : c.shown) EXPECT_NE(std::string::npos, r.out.find(line)) << r.out;
    for (const char* line : c.hidden) EXPECT_EQ(std::string::npos, r.out.find(line)) << r.out;
    EXPECT_NE(std::string::npos, r.out.find(std::string(" lines, 5 calls") + c.footer)) << r.out;
    // A filter that lets nothing through says so.
    EXPECT_EQ(std::string(c.footer) == ", 0 of them match\n", r.out.find("no matching calls\n") != std::string::npos)
        << r.out;
    // What could not be paired is said, whatever the filter.
    EXPECT_NE(std::string::npos, r.out.find("1 lines belong to no call and were left out (the first is line 17)"))
        << r.out;
    EXPECT_NE(std::string::npos, r.out.find("the last line is cut off and was not read: \"SKF_Dig\"")) << r.out;
  }
  DeleteFileA("C:\\fixture.log");
}

// The DLL's own log of a found token and of none, read from its default place.
// The DLL's log as it stands after a rotation: the call that began in the
// rotated file ends in the current one. Without a file named, both are read,
// the rotated one first; named files are read in the order given.
TEST(LogCommand, ReadsTheRotatedLogFirst) {
  harness::DeleteLog();
  WriteText(KORVAN_LOG_ROTATED_PATH,
            "SKF_GenRandom begin, hDev=1001, ulRandomLen=8\r\nTimes: [10:00:00-000]\r\n\r\n"
            "SKF_GenRandom end ok dwRet = 0\r\nTimes: [10:00:00-002]\r\n\r\n"
            "SKF_Transmit begin, hDev=1001\r\nTimes: [10:00:01-000]\r\n\r\n");
  WriteText(KORVAN_LOG_PATH,
            "SKF_Transmit end ok dwRet = 167772161\r\nTimes: [10:00:01-005]\r\n\r\n"
            "SKF_DigestInit begin, hDev=1001, ulAlgID=1, ulIDLen=0\r\nTimes: [10:00:02-000]\r\n\r\n"
            "SKF_DigestInit end ok dwRet = 0\r\nTimes: [10:00:02-001]\r\n\r\n");
  const char kRandom[] = "10:00:00.000  SKF_GenRandom(hDev=1001, ulRandomLen=8)  0x00000000 SAR_OK  2 ms\n";
  const char kTransmit[] = "10:00:01.000  SKF_Transmit(hDev=1001)  0x0A000001 SAR_FAIL";
  const char kDigest[] = "10:00:02.000  SKF_DigestInit(hDev=1001, ulAlgID=1, ulIDLen=0)  0x00000000 SAR_OK";
  const struct {
    const char* args;
    std::vector<const char*> inOrder;
    const char* footer;
  } cases[] = {
      {"log", {kRandom, kTransmit, kDigest}, "\n18 lines, 3 calls\n"},
      {"log " KORVAN_LOG_ROTATED_PATH " " KORVAN_LOG_PATH, {kRandom, kTransmit, kDigest}, "\n18 lines, 3 calls\n"},
      {"log " KORVAN_LOG_PATH, {kDigest}, "\n9 lines, 1 calls\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const harness::Run r = Cli(c.args);
    EXPECT_EQ(0u, r.exitCode) << r.err;
    size_t at = 0;
    for (const char* line : c.inOrder) {
      at = r.out.find(line, at);
      EXPECT_NE(std::string::npos, at) << line << "\n---\n" << r.out;
    }
    EXPECT_NE(std::string::npos, r.out.find(c.footer)) << r.out;
  }
  // Only the rotated file there: it alone is read.
  DeleteFileA(KORVAN_LOG_PATH);
  EXPECT_NE(std::string::npos, Cli("log").out.find(kRandom));
  harness::DeleteLog();
}

TEST(LogCommand, SummaryOfTheDllsLog) {
  harness::DeleteLog();
  SetEnvironmentVariableA("TV_DEMO", "1");
  harness::SetModuleList("missing_vendor.dll vendor_a.dll");
  ASSERT_EQ(0u, Cli("apps").exitCode);
  harness::SetModuleList("missing_vendor.dll");
  ASSERT_EQ(1u, Cli("list").exitCode);
  harness::ClearModuleList();
  SetEnvironmentVariableA("TV_DEMO", nullptr);

  harness::Run r = Cli("log --summary");
  EXPECT_EQ(0u, r.exitCode) << r.err;
  const char* expected[] = {
      "SKF_EnumDev                                    2  0",
      "SAR_FAIL 1",
      "SKF_EnumApplication                            2  0",
      "enumerations (the library each picked; all-token mode: every library that listed a token):",
      "tried missing_vendor.dll vendor_a.dll -> picked vendor_a.dll\n",
      "tried missing_vendor.dll -> none, 0x0A000001 SAR_FAIL (no listed library reported a device)\n",
  };
  for (const char* e : expected) EXPECT_NE(std::string::npos, r.out.find(e)) << e << "\n" << r.out;
  // Every line of the DLL pairs up.
  EXPECT_EQ(std::string::npos, r.out.find("belong to no call")) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("timestamp lines")) << r.out;
  harness::DeleteLog();
}

// Every command says what is wrong with its arguments and exits with 2.
TEST(Arguments, WrongArgumentsExitWithTwo) {
  const struct {
    const char* args;
    DWORD exitCode;
    const char* said;  // on standard error, or standard output for --help
  } cases[] = {
      {"", 2, "A subcommand is required"},
      {"frobnicate", 2, "unknown command frobnicate"},
      {"log --since 25:00:00", 2, "not a time HH:MM, HH:MM:SS or HH:MM:SS.mmm: 25:00:00"},
      {"log --since 10:15:02.4", 2, "not a time HH:MM, HH:MM:SS or HH:MM:SS.mmm: 10:15:02.4"},
      {"log --bogus", 2, "--bogus"},
      {"list extra", 2, "extra"},
      {"verify-pin DEMO_APP --pin 1 --pin-stdin", 2, "excludes"},
      {"wait 0", 2, "COUNT must be 1 or more"},
      {"info", 2, "NAME is required"},
      {"cert DEMO_APP", 2, "CONTAINER is required"},
      {"verify-pin DEMO_APP --pin", 2, "--pin"},
      {"log C:\\no-such.log", 1, "cannot read C:\\no-such.log: "},
      // Several files are one log; one that is missing is named.
      {"log C:\\no-such.log C:\\no-such.1.log", 1, "cannot read C:\\no-such.log: "},
      {"--help", 0, "Subcommands:"},
      {"log --help", 0, "--since HH:MM[:SS[.mmm]]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    harness::Run r = Cli(c.args);
    EXPECT_EQ(c.exitCode, r.exitCode);
    EXPECT_NE(std::string::npos, (c.exitCode == 0 ? r.out : r.err).find(c.said)) << r.out << r.err;
  }
}

}  // namespace
