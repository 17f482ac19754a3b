#include "tools/korvan-cli/log_reader.h"

#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace {

using logread::Call;
using logread::Outcome;

// A log as the DLL writes it: each message line with its timestamp line and
// an empty line, CR LF at every line end.
struct LogText {
  std::string text;
  LogText& Msg(const std::string& line, const char* time = "10:15:02-417") {
    text += line + "\r\nTimes: [" + time + "]\r\n\r\n";
    return *this;
  }
  LogText& Raw(const std::string& line) {
    text += line + "\r\n";
    return *this;
  }
};

struct Read {
  std::vector<Call> calls;
  logread::Stats stats;
};

Read ReadAll(const std::string& text, size_t chunk = 0) {
  Read r;
  logread::Reader reader([&](const Call& c) { r.calls.push_back(c); });
  if (chunk == 0) chunk = text.size() ? text.size() : 1;
  for (size_t i = 0; i < text.size(); i += chunk) reader.Feed(text.data() + i, std::min(chunk, text.size() - i));
  reader.Finish();
  r.stats = reader.stats();
  return r;
}

TEST(LogReader, TimestampsAndTimesOfDay) {
  const struct {
    const char* line;
    int ms;
  } cases[] = {
      {"Times: [10:15:02-417]", 36902417},
      {"Times: [00:00:00-05]", 5},
      {"Times: [23:59:59-999]", 86399999},
      {"Times: [10:15:02-7]", 36902007},
      {"Times: [24:00:00-00]", -1},
      {"Times: [10:15:02-417", -1},
      {"Times: [10:15-417]", -1},
      {"Times: [10:15:02-4170]", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(c.ms, logread::ParseTimestamp(c.line, std::strlen(c.line))) << c.line;
  // What --since takes.
  const struct {
    const char* text;
    int ms;
  } times[] = {
      {"10:15", 36900000},         {"10:15:02", 36902000},    {"10:15:02.417", 36902417},
      {"9:30", 34200000},          {"00:00:00.000", 0},       {"23:59:59.999", 86399999},
      {"24:00", -1},               {"10:60", -1},             {"10:5", -1},
      {"10:15:60", -1},            {"10:15:", -1},            {"10:15:02.", -1},
      {"10:15:02.41", -1},         {"10:15:02.4170", -1},     {"10:15:02-417", -1},
      {"10", -1},                  {"", -1},                  {"10:15 ", -1},
  };
  for (const auto& t : times) EXPECT_EQ(t.ms, logread::ParseTimeOfDay(t.text)) << t.text;
  EXPECT_EQ("10:15:02.417", logread::FormatTimeOfDay(36902417));
}

TEST(LogReader, PairsBeginEndAndDumps) {
  LogText log;
  log.Msg("SKF_Encrypt begin, hKey=51, ulDataLen=3", "10:15:02-417")
      .Raw(" c1 c2 c3")
      .Msg("SKF_Encrypt end ok dwRet = 0", "10:15:02-430")
      .Msg("SKF_ExportPublicKey begin, hContainer=3001, bSignFlag=1", "23:59:59-990")
      .Msg("SKF_ExportPublicKey end ok dwRet = 0 *pulBlobLen = 4", "00:00:00-05")
      .Raw(" 01 02 03 04")
      .Msg("SKF_OpenApplication begin, hDev=1001, szAppName=DEMO_APP")
      .Msg("SKF_OpenApplication end ok, phApplication=2001")
      .Msg("SKF_GenRandom begin, hDev=1001, ulRandomLen=10")
      .Msg("SKF_GenRandom end ok dwRet = -167772160");
  const Read r = ReadAll(log.text);
  ASSERT_EQ(4u, r.calls.size());
  const Call& enc = r.calls[0];
  EXPECT_EQ("SKF_Encrypt", enc.function);
  EXPECT_EQ("hKey=51, ulDataLen=3", enc.args);
  EXPECT_EQ(1u, enc.line);
  EXPECT_EQ(Outcome::kLogged, enc.outcome);
  EXPECT_EQ(0u, enc.result);
  EXPECT_EQ(13, enc.DurationMs());
  EXPECT_EQ(std::vector<size_t>{3}, enc.dumps);
  // A dump after the end line belongs to the call that ended; midnight.
  EXPECT_EQ(std::vector<size_t>{4}, r.calls[1].dumps);
  EXPECT_EQ(15, r.calls[1].DurationMs());
  EXPECT_EQ(Outcome::kNotLogged, r.calls[2].outcome);
  EXPECT_EQ("phApplication=2001", r.calls[2].endValue);
  EXPECT_EQ(0xF6000000u, r.calls[3].result);
  EXPECT_EQ(0u, r.stats.strayLines);
  EXPECT_EQ(0u, r.stats.lostTimestamps);
}

// Without an end line: answered by the DLL when later lines follow; the
// vendor may not have returned when the log ends at it.
TEST(LogReader, BeginWithoutEnd) {
  LogText log;
  log.Msg("SKF_Transmit begin, hDev=1001")
      .Msg("SKF_GetDevInfo begin, hDev=1001")
      .Msg("SKF_GetDevInfo end ok dwRet = 0")
      .Msg("SKF_VerifyPIN begin")
      .Msg("SKF_WaitForDevEvent begin")
      .Msg("SKF_GenRandom begin, hDev=1001, ulRandomLen=10")
      .Msg("SKF_GenRandom begin, hDev=1001, ulRandomLen=20")
      .Msg("SKF_GenRandom end ok dwRet = 0")
      .Msg("SKF_DigestInit begin, hDev=1001, ulAlgID=1, ulIDLen=0");
  const Read r = ReadAll(log.text);
  ASSERT_EQ(7u, r.calls.size());
  EXPECT_EQ("SKF_Transmit", r.calls[0].function);
  EXPECT_EQ(Outcome::kInferred, r.calls[0].outcome);
  EXPECT_EQ(0x0A000003u, r.calls[0].result);
  EXPECT_NE(std::string::npos, r.calls[0].note.find("without reaching a vendor"));
  EXPECT_EQ(Outcome::kLogged, r.calls[1].outcome);
  EXPECT_EQ(0x0A000024u, r.calls[2].result);  // refused before the token was asked
  EXPECT_EQ(Outcome::kNotLogged, r.calls[3].outcome);
  EXPECT_NE(std::string::npos, r.calls[3].note.find("reported an event"));
  // The end goes to the latest open call of the function.
  EXPECT_EQ("hDev=1001, ulRandomLen=10", r.calls[4].args);
  EXPECT_EQ(0x0A000003u, r.calls[4].result);
  EXPECT_EQ(Outcome::kLogged, r.calls[5].outcome);
  EXPECT_EQ(Outcome::kLogEnds, r.calls[6].outcome);
  EXPECT_TRUE(r.calls[6].Failed());
}

TEST(LogReader, EnumerationsAndTheirPick) {
  LogText log;
  log.Msg("SKF_EnumDev begin, bPresent=1")
      .Msg("szDLLPaths ")
      .Msg("SKF_EnumDev  szDLLPath i = 0  || missing_vendor.dll")
      .Msg("SKF_EnumDev  szDLLPath i = 1  || C:\\Maker\\vendor a.dll")
      .Msg("Korvan_SKF_EnumDev Start j = 0")
      .Msg("Korvan_SKF_EnumDev End  dwRet = 0  nTempListSize = 18")
      .Msg("SKF_EnumDev ok  i = 1")
      .Msg("SKF_EnumDev ok1")
      .Msg("SKF_EnumDev ok")
      .Msg("SKF_EnumDev begin, bPresent=1")
      .Msg("SKF_EnumDev NULL ok")
      .Msg("SKF_EnumDev_Ex begin, bPresent=1")
      .Msg("szDLLPaths ")
      .Msg("SKF_EnumDev_Ex  szDLLPath i = 0  || vendor_b.dll")
      .Msg("Korvan_SKF_EnumDevEx Start j = 0")
      .Msg("Korvan_SKF_EnumDevEx End  dwRet = 0  nTempListSize = 0")
      .Msg("SKF_EnumDev_Ex FreeSKFAPI  j = 0")
      .Msg("SKF_EnumDev begin, bPresent=1")
      .Msg("SKF_ConnectDev begin, szName=X")
      .Msg("Korvan_FindDev begin, szName=X")
      .Msg("Korvan_FindDev  szDLLPath i = 0  || vendor_b.dll")
      .Msg("Korvan_FindDev Start j = 0")
      .Msg("Korvan_FindDev End  dwRet = 0  nTempListSize = 3")
      .Msg("Korvan_FindDev ok  i = 0")
      .Msg("SKF_ConnectDev end, ok phDev=1001")
      .Msg("SKF_EnumDev_Ex begin, bPresent=1")
      .Msg("SKF_EnumDev_Ex  szDLLPath i = 0  || vendor_b.dll")
      .Msg("SKF_EnumDev_Ex ok  i = 0")
      .Msg("SKF_EnumDev_Ex buffer too small  ulSize = 4  needed = 7")
      .Msg("SKF_EnumDev begin, bPresent=1")
      .Msg("szDLLPaths ")
      .Msg("SKF_EnumDev  szDLLPath i = 0  || vendor_a.dll")
      .Msg("Korvan_SKF_EnumDev Start j = 0");
  const Read r = ReadAll(log.text);
  ASSERT_EQ(8u, r.calls.size());
  EXPECT_EQ((std::vector<std::string>{"missing_vendor.dll", "C:\\Maker\\vendor a.dll"}), r.calls[0].tried);
  EXPECT_EQ("C:\\Maker\\vendor a.dll", r.calls[0].picked);
  EXPECT_EQ(0u, r.calls[0].result);
  EXPECT_EQ(Outcome::kLogged, r.calls[0].outcome);
  EXPECT_EQ(Outcome::kLogged, r.calls[1].outcome);  // a size query
  EXPECT_EQ("", r.calls[2].picked);
  EXPECT_EQ(0x0A000001u, r.calls[2].result);
  EXPECT_EQ(Outcome::kInferred, r.calls[2].outcome);
  EXPECT_EQ(0x0A000006u, r.calls[3].result);  // returned before reading the list
  EXPECT_EQ("SKF_ConnectDev", r.calls[4].function);
  // The lookup by name inside SKF_ConnectDev, and a name that does not fit.
  EXPECT_EQ("Korvan_FindDev", r.calls[5].function);
  EXPECT_EQ("vendor_b.dll", r.calls[5].picked);
  EXPECT_EQ(Outcome::kInferred, r.calls[5].outcome);
  EXPECT_EQ(0x0A000020u, r.calls[6].result);
  EXPECT_EQ("vendor_b.dll", r.calls[6].picked);
  // The log ends while a vendor's enumeration runs.
  EXPECT_EQ("SKF_EnumDev", r.calls[7].function);
  EXPECT_EQ(Outcome::kLogEnds, r.calls[7].outcome);
  EXPECT_EQ(0u, r.stats.strayLines);
  // The lines between begin and end take their own timestamps along.
  EXPECT_EQ(0u, r.stats.lostTimestamps);
}

// Two threads enumerating at once write the same lines, interleaved: each
// walk gets a whole list and one end, whichever of the two the log cannot
// tell apart.
TEST(LogReader, InterleavedEnumerationsKeepTheirOwnSteps) {
  LogText log;
  log.Msg("SKF_EnumDev begin, bPresent=1")
      .Msg("SKF_EnumDev_Ex begin, bPresent=1")
      .Msg("SKF_EnumDev begin, bPresent=1")
      .Msg("szDLLPaths ")
      .Msg("szDLLPaths ")
      .Msg("szDLLPaths ")
      .Msg("SKF_EnumDev  szDLLPath i = 0  || missing.dll")
      .Msg("SKF_EnumDev  szDLLPath i = 0  || missing.dll")
      .Msg("SKF_EnumDev_Ex  szDLLPath i = 0  || vendor_a.dll")
      .Msg("SKF_EnumDev  szDLLPath i = 1  || vendor_a.dll")
      .Msg("Korvan_SKF_EnumDevEx Start j = 0")
      .Msg("Korvan_SKF_EnumDev Start j = 0")
      .Msg("SKF_EnumDev  szDLLPath i = 1  || vendor_a.dll")
      .Msg("Korvan_SKF_EnumDev Start j = 0")
      .Msg("Korvan_SKF_EnumDev End  dwRet = 0  nTempListSize = 18")
      .Msg("Korvan_SKF_EnumDevEx End  dwRet = 0  nTempListSize = 18")
      .Msg("SKF_EnumDev ok  i = 1")
      .Msg("Korvan_SKF_EnumDev End  dwRet = 0  nTempListSize = 0")
      .Msg("SKF_EnumDev ok1")
      .Msg("SKF_EnumDev FreeSKFAPI  j = 0")
      .Msg("SKF_EnumDev_Ex ok  i = 0")
      .Msg("SKF_EnumDev ok")
      .Msg("SKF_EnumDev_Ex ok1")
      .Msg("SKF_EnumDev_Ex ok")
      .Msg("SKF_GenRandom begin, hDev=1");
  const Read r = ReadAll(log.text);
  ASSERT_EQ(4u, r.calls.size());
  const std::vector<std::string> both = {"missing.dll", "vendor_a.dll"};
  EXPECT_EQ(both, r.calls[0].tried);
  EXPECT_EQ(both, r.calls[2].tried);
  EXPECT_EQ((std::vector<std::string>{"vendor_a.dll"}), r.calls[1].tried);
  EXPECT_EQ("vendor_a.dll", r.calls[1].picked);
  EXPECT_EQ(Outcome::kLogged, r.calls[1].outcome);
  // One of the two found the token, the other none.
  EXPECT_EQ(1, (r.calls[0].picked == "vendor_a.dll") + (r.calls[2].picked == "vendor_a.dll"));
  EXPECT_EQ(0x0A000001u, (r.calls[0].picked.empty() ? r.calls[0] : r.calls[2]).result);
  EXPECT_EQ(0u, (r.calls[0].picked.empty() ? r.calls[2] : r.calls[0]).result);
  EXPECT_EQ(0u, r.stats.strayLines);
}

// A walk whose pick is logged but not its last lines did not fail.
TEST(LogReader, APickWithoutItsLastLines) {
  LogText log;
  log.Msg("SKF_EnumDev begin, bPresent=1")
      .Msg("SKF_EnumDev  szDLLPath i = 0  || vendor_a.dll")
      .Msg("Korvan_SKF_EnumDev Start j = 0")
      .Msg("Korvan_SKF_EnumDev End  dwRet = 0  nTempListSize = 18")
      .Msg("SKF_EnumDev ok  i = 0")
      .Msg("SKF_GenRandom begin, hDev=1");
  const Read r = ReadAll(log.text);
  ASSERT_EQ(2u, r.calls.size());
  EXPECT_EQ("vendor_a.dll", r.calls[0].picked);
  EXPECT_EQ(Outcome::kNotLogged, r.calls[0].outcome);
  EXPECT_FALSE(r.calls[0].Failed());
}

// Lines that end a call without a result code, each with its own words:
// the three ways the PIN dialog ends without a PIN, and the wait's.
TEST(LogReader, EndingsWithoutAResultCode) {
  const struct {
    const char* begin;
    const char* line;
    uint32_t result;
    const char* note;
  } cases[] = {
      {"SKF_VerifyPIN begin", "SKF_VerifyPIN, InputPin_show_w32 null 0l", 0x0A000024,
       "the PIN dialog ended without a PIN"},
      {"SKF_VerifyPIN begin", "SKF_VerifyPIN, InputPin_show_w32 error 4294967295l", 0x0A000024,
       "the PIN dialog was cancelled"},
      {"SKF_VerifyPIN begin", "SKF_VerifyPIN, InputPin_show_w32 not shown, error 1813", 0x0A000024,
       "the PIN dialog could not be shown"},
      {"SKF_WaitForDevEvent begin", "SKF_WaitForDevEvent error01", 0x0A000006, "null name buffer"},
      {"SKF_WaitForDevEvent begin", "SKF_WaitForDevEvent buffer too small  ulSize = 16  needed = 41", 0x0A000020,
       "the caller's buffer cannot hold the name"},
      {"SKF_WaitForDevEvent begin", "SKF_WaitForDevEvent end, ok", 0x0A000022, "the wait was cancelled"},
      {"SKF_CancelWaitForDevEvent begin", "SKF_CancelWaitForDevEvent end, ok", 0, ""},
  };
  for (const auto& c : cases) {
    LogText log;
    log.Msg(c.begin).Msg(c.line, "10:15:09-000");
    const Read r = ReadAll(log.text);
    ASSERT_EQ(1u, r.calls.size()) << c.line;
    EXPECT_EQ(c.result, r.calls[0].result) << c.line;
    EXPECT_EQ(Outcome::kInferred, r.calls[0].outcome) << c.line;
    EXPECT_EQ(c.note, r.calls[0].note) << c.line;
    EXPECT_EQ(36909000, r.calls[0].endMs) << c.line;
  }
}

TEST(LogReader, PinVerificationIsOneCallAcrossItsTries) {
  LogText log;
  log.Msg("SKF_VerifyPIN begin")
      .Msg("SKF_VerifyPIN begin, hApplication=2001, ulPINType=1")
      .Msg("SKF_VerifyPIN begin, hApplication=2001, ulPINType=1")
      .Msg("SKF_VerifyPIN end ok dwRet = 0")
      .Msg("SKF_VerifyPIN begin")
      .Msg("SKF_VerifyPIN, InputPin_show_w32 null 0l")
      .Msg("SKF_ExportCertificate begin, hContainer=3001, bSignFlag=1")
      .Msg("SKF_ExportCertificate end ok dwRet = 167772188")
      .Msg("SKF_ExportCertificate end ok dwRet = 0")
      .Msg("SKF_ExportCertificate end ok dwRet = 0");
  const Read r = ReadAll(log.text);
  ASSERT_EQ(3u, r.calls.size());
  EXPECT_EQ("hApplication=2001, ulPINType=1", r.calls[0].args);
  EXPECT_EQ(Outcome::kLogged, r.calls[0].outcome);
  EXPECT_EQ(0x0A000024u, r.calls[1].result);
  EXPECT_EQ("the PIN dialog ended without a PIN", r.calls[1].note);
  // A retry's second end line belongs to the same call; a third has no begin.
  EXPECT_EQ(2, r.calls[2].ends);
  EXPECT_EQ(0u, r.calls[2].result);
  EXPECT_EQ(1u, r.stats.unpairedEnds);
  EXPECT_EQ(28u, r.stats.firstUnpairedEnd);
}

// The PIN dialog's own lines: a verification that ends at the open dialog
// waits for the user (not for the vendor); each try ends with the token's
// answer, a retry is a call of its own, and a retry message that could not
// be shown is a note of the refused try.
TEST(LogReader, PinDialogLinesSayWhereAVerificationStands) {
  const std::string kBegin = "SKF_VerifyPIN begin";
  const std::string kArgs = "SKF_VerifyPIN begin, hApplication=2001, ulPINType=1";
  const std::string kOpen = "SKF_VerifyPIN, InputPin_show_w32 open";
  const std::string kTyped = "SKF_VerifyPIN, InputPin_show_w32 ok";
  const std::string kRefused = "SKF_VerifyPIN end ok dwRet = 167772196";
  const std::string kWaiting =
      "no end line: waiting for the user at the PIN dialog (or the process ended while it was open)";
  struct Expect {
    Outcome outcome;
    uint32_t result;
    std::string note;
  };
  const struct {
    const char* what;
    std::vector<std::string> lines;
    std::vector<Expect> calls;
  } cases[] = {
      {"the log ends at the open dialog", {kBegin, kOpen}, {{Outcome::kLogEnds, 0, kWaiting}}},
      {"other calls after the open dialog",
       {kBegin, kOpen, "SKF_GetDevInfo begin, hDev=1001", "SKF_GetDevInfo end ok dwRet = 0"},
       {{Outcome::kLogEnds, 0, kWaiting}, {Outcome::kLogged, 0, ""}}},
      {"a PIN typed, the vendor never answers",
       {kBegin, kOpen, kTyped, kArgs},
       {{Outcome::kLogEnds, 0,
         "no end line: the log ends before the call returned (the vendor never returned, or the process ended)"}}},
      {"a refusal, a retry, a PIN accepted",
       {kBegin, kArgs, kRefused, kBegin, kOpen, kTyped, kArgs, "SKF_VerifyPIN end ok dwRet = 0"},
       {{Outcome::kLogged, 0x0A000024, ""}, {Outcome::kLogged, 0, ""}}},
      {"a refusal whose retry message cannot be shown",
       {kBegin, kArgs, kRefused, "SKF_VerifyPIN, retry message not shown, error 1400"},
       {{Outcome::kLogged, 0x0A000024, "the retry message could not be shown, so no retry followed"}}},
      {"a squatted cache noted in the verification",
       {kBegin, "SKF_VerifyPIN, PIN cache section not the companion's: owner U (S-1-5-21), open to everyone (no DACL)",
        kArgs, "SKF_VerifyPIN end ok dwRet = 0"},
       {{Outcome::kLogged, 0, ""}}},
      {"a refusal, the retry's dialog cancelled",
       {kBegin, kArgs, kRefused, kBegin, kOpen, "SKF_VerifyPIN, InputPin_show_w32 error 4294967295l"},
       {{Outcome::kLogged, 0x0A000024, ""}, {Outcome::kInferred, 0x0A000024, "the PIN dialog was cancelled"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LogText log;
    for (const std::string& l : c.lines) log.Msg(l);
    const Read r = ReadAll(log.text);
    ASSERT_EQ(c.calls.size(), r.calls.size());
    for (size_t i = 0; i < c.calls.size(); ++i) {
      EXPECT_EQ(c.calls[i].outcome, r.calls[i].outcome) << i;
      EXPECT_EQ(c.calls[i].result, r.calls[i].result) << i;
      EXPECT_EQ(c.calls[i].note, r.calls[i].note) << i;
    }
    EXPECT_EQ(0u, r.stats.strayLines);
    EXPECT_EQ(0u, r.stats.unpairedEnds);
  }
}

// Nothing stops the reader: lines of no call, lines run together by two
// writers, a timestamp of no line and a cut last line are counted, and the
// calls around them still pair.
TEST(LogReader, StrayInterleavedAndTruncatedLines) {
  LogText log;
  log.Raw("garbage before anything")
      .Msg("SKF_GetDevInfo begin, hDev=1001")
      .Raw("SKF_GenRaSKF_Digest begin, hHash=5")
      .Raw("Times: [10:15:02-418]")
      .Raw(" zz yy")
      .Msg("SKF_DisConnectDev end ok dwRet = 0")
      .Msg("SKF_GetDevInfo end ok dwRet = 167772165");
  log.text += "SKF_ConnectDev beg";
  for (size_t chunk : {size_t(0), size_t(1), size_t(7)}) {
    const Read r = ReadAll(log.text, chunk);
    ASSERT_EQ(1u, r.calls.size()) << chunk;
    EXPECT_EQ(0x0A000005u, r.calls[0].result);
    EXPECT_EQ(3u, r.stats.strayLines);
    EXPECT_EQ(1u, r.stats.firstStrayLine);
    EXPECT_EQ(1u, r.stats.unpairedEnds);
    EXPECT_EQ(2u, r.stats.lostTimestamps);  // the stray one, the unpaired end's
    EXPECT_TRUE(r.stats.truncated);
    EXPECT_EQ("SKF_ConnectDev beg", r.stats.truncatedText);
    EXPECT_EQ(14u, r.stats.lines);
  }
}

// Text inside a logged name never becomes an entry: lines between a message
// line and its timestamp line belong to that message, whether the DLL
// escaped the line feed (\x0a) or, as earlier versions did, wrote it.
TEST(LogReader, LinesInsideANameAreNoEntries) {
  const std::string shown =
      "szName=X\\x0aSKF_VerifyPIN begin, hApplication=1, ulPINType=1\\x0aSKF_VerifyPIN end ok dwRet = 0";
  const struct {
    const char* what;
    std::string name;  // the device name as the log holds it
    std::string args;  // the arguments read back
  } cases[] = {
      {"a raw line feed", "X\r\nSKF_VerifyPIN begin, hApplication=1, ulPINType=1\r\nSKF_VerifyPIN end ok dwRet = 0",
       shown},
      {"an escaped line feed", "X\\x0aSKF_VerifyPIN begin, hApplication=1, ulPINType=1\\x0aSKF_VerifyPIN end ok dwRet = 0",
       shown},
      {"a dump and an empty line", "X\r\n 01 02\r\n\r\nY", "szName=X\\x0a 01 02\\x0a\\x0aY"},
      {"a carriage return and an escape", std::string("X\r\r\n\x1b[2J"), "szName=X\\x0d\\x0a\\x1b[2J"},
  };
  for (const auto& c : cases) {
    LogText log;
    log.Msg("SKF_ConnectDev begin, szName=" + c.name, "10:00:00-000")
        .Msg("SKF_ConnectDev end, ok phDev=1001", "10:00:00-005");
    const Read r = ReadAll(log.text);
    ASSERT_EQ(1u, r.calls.size()) << c.what;
    EXPECT_EQ("SKF_ConnectDev", r.calls[0].function) << c.what;
    EXPECT_EQ(c.args, r.calls[0].args) << c.what;
    EXPECT_TRUE(r.calls[0].dumps.empty()) << c.what;
    EXPECT_EQ(5, r.calls[0].DurationMs()) << c.what;
    EXPECT_EQ(0u, r.stats.unpairedEnds) << c.what;
    EXPECT_EQ(0u, r.stats.strayLines) << c.what;
    EXPECT_EQ(0u, r.stats.lostTimestamps) << c.what;
  }
}

// A message that never gets its timestamp line: read as it is at the end of
// the log, and cut off with the rest of its entry left out when it grows
// past what any entry of the DLL holds.
TEST(LogReader, EntriesWithoutTheirTimestamp) {
  LogText log;
  log.Msg("SKF_GenRandom begin, hDev=1").Raw("SKF_GenRandom end ok dwRet = 0");
  Read r = ReadAll(log.text);
  ASSERT_EQ(1u, r.calls.size());
  EXPECT_EQ(Outcome::kLogged, r.calls[0].outcome);

  LogText longName;
  longName.Raw("SKF_ConnectDev begin, szName=" + std::string(70000, 'n'))
      .Msg("SKF_VerifyPIN begin, hApplication=1, ulPINType=1")
      .Msg("SKF_GenRandom begin, hDev=1")
      .Msg("SKF_GenRandom end ok dwRet = 0");
  r = ReadAll(longName.text, 4096);
  ASSERT_EQ(2u, r.calls.size());
  EXPECT_EQ("SKF_ConnectDev", r.calls[0].function);
  EXPECT_EQ("SKF_GenRandom", r.calls[1].function);
  EXPECT_EQ(1u, r.stats.strayLines);
  EXPECT_EQ(2u, r.stats.firstStrayLine);
  EXPECT_EQ(0u, r.stats.lostTimestamps);
}

// Data logged by its length instead of its bytes: the line belongs to the
// call of the line before it, like a dump, with or without a timestamp line.
TEST(LogReader, DataLengthLines) {
  LogText log;
  log.Msg("SKF_Digest begin, hHash=5, ulDataLen=27")
      .Raw("data length = 27")
      .Msg("SKF_Digest end ok dwRet = 0")
      .Raw("data length = 32")
      .Msg("SKF_WriteFile begin, hApplication=1, ulOffset=0, ulSize=4096")
      .Msg("data length = 4096", "10:15:03-000")
      .Raw(" 01 02")
      .Msg("SKF_WriteFile end ok dwRet = 0")
      .Raw("data length = ")
      .Raw("data length = 12345678901")
      .Raw("data length = 1a")
      .Raw("data length  = 1");
  const Read r = ReadAll(log.text);
  ASSERT_EQ(2u, r.calls.size());
  EXPECT_EQ((std::vector<size_t>{27, 32}), r.calls[0].lengths);
  EXPECT_TRUE(r.calls[0].dumps.empty());
  EXPECT_EQ((std::vector<size_t>{4096}), r.calls[1].lengths);
  EXPECT_EQ((std::vector<size_t>{2}), r.calls[1].dumps);
  // The length's own timestamp is not the call's begin.
  EXPECT_EQ(36902417, r.calls[1].beginMs);
  EXPECT_EQ(0u, r.stats.lostTimestamps);
  EXPECT_EQ(4u, r.stats.strayLines);
}

// A log of calls without end lines is handed on as it is read, in order.
TEST(LogReader, ManyUnansweredCallsStayInOrder) {
  LogText log;
  for (int i = 0; i < 10000; ++i) log.Msg("SKF_Transmit begin, hDev=" + std::to_string(i));
  log.Msg("SKF_GenRandom begin, hDev=1").Msg("SKF_GenRandom end ok dwRet = 0");
  std::vector<std::string> args;
  logread::Reader reader([&](const Call& c) { args.push_back(c.args); });
  for (size_t i = 0; i < log.text.size(); i += 4096)
    reader.Feed(log.text.data() + i, std::min<size_t>(4096, log.text.size() - i));
  // Most of them before the end of the log: the reader holds a bounded number.
  EXPECT_GE(args.size(), 10000u - 4096u);
  reader.Finish();
  ASSERT_EQ(10001u, args.size());
  for (int i = 0; i < 10000; ++i) ASSERT_EQ("hDev=" + std::to_string(i), args[i]);
}

TEST(LogReader, SummaryPerFunctionAndEnumeration) {
  LogText log;
  const char* times[][2] = {{"10:00:00-00", "10:00:00-10"}, {"10:00:01-00", "10:00:01-30"},
                            {"10:00:02-00", "10:00:02-20"}};
  const char* results[] = {"0", "167772187", "167772187"};
  for (int i = 0; i < 3; ++i)
    log.Msg("SKF_ExportPublicKey begin, hContainer=1, bSignFlag=1", times[i][0])
        .Msg(std::string("SKF_ExportPublicKey end ok dwRet = ") + results[i], times[i][1]);
  for (int i = 0; i < 2; ++i)
    log.Msg("SKF_EnumDev begin, bPresent=1", "10:00:03-00")
        .Msg("SKF_EnumDev  szDLLPath i = 0  || vendor_a.dll")
        .Msg("SKF_EnumDev ok  i = 0")
        .Msg("SKF_EnumDev ok", "10:00:03-05");
  log.Msg("SKF_EnumDev begin, bPresent=1", "10:00:04-00").Msg("SKF_EnumDev  szDLLPath i = 0  || vendor_a.dll");
  log.Msg("SKF_GenRandom begin, hDev=1");
  logread::Summary summary;
  logread::Reader reader([&](const Call& c) { summary.Add(c); });
  reader.Feed(log.text.data(), log.text.size());
  reader.Finish();
  auto& f = summary.functions();
  ASSERT_EQ(3u, f.size());
  EXPECT_EQ("SKF_ExportPublicKey", f[0].first);
  EXPECT_EQ(3u, f[0].second.calls);
  ASSERT_EQ(1u, f[0].second.failures.size());
  EXPECT_EQ("SAR_KEYNOTFOUNTERR", f[0].second.failures[0].first);
  EXPECT_EQ(2u, f[0].second.failures[0].second);
  EXPECT_EQ(20, f[0].second.MedianMs());
  EXPECT_EQ(30, f[0].second.MaxMs());
  EXPECT_EQ("SAR_FAIL", f[1].second.failures.at(0).first);
  ASSERT_EQ(2u, summary.enumerations().size());
  EXPECT_EQ("vendor_a.dll", summary.enumerations()[0].picked);
  EXPECT_EQ(2u, summary.enumerations()[0].count);
  EXPECT_EQ("", summary.enumerations()[1].picked);
  EXPECT_EQ("no answer", f[2].second.failures.at(0).first);
}

}  // namespace

namespace {

// A log of all-token routing: each call names the library that served it,
// by the handle it took or the handle it issued; a handle that is not open
// was answered by the DLL itself.
TEST(LogReader, RoutedCallsNameTheirLibrary) {
  LogText log;
  log.Msg("SKF_ConnectDev begin, szName=TOKEN-B")
      .Msg("SKF_ConnectDev end, ok phDev=1c000002")
      .Msg("Korvan_Route SKF_ConnectDev phDev=1c000002 is library 1 handle 1 of vendor_b.dll")
      .Msg("SKF_OpenApplication begin, hDev=1c000002, szAppName=APP")
      .Msg("Korvan_Route SKF_OpenApplication hDev=1c000002 goes to library 1 handle 1 of vendor_b.dll")
      .Msg("SKF_OpenApplication end ok, phApplication=1c008001")
      .Msg("Korvan_Route SKF_OpenApplication phApplication=1c008001 is library 1 handle 1 of vendor_b.dll")
      .Msg("SKF_ECCSignData begin, hContainer=1c010001, ulDataLen=20")
      .Msg("Korvan_Route SKF_ECCSignData hContainer=1c010001 goes to library 0 handle 1 of C:\\Maker B\\a of b.dll")
      .Msg("SKF_ECCSignData end ok dwRet = 0")
      .Msg("SKF_ECCSignData begin, hContainer=1c010001, ulDataLen=20", "10:15:03-000")
      .Msg("Korvan_Route SKF_ECCSignData hContainer=1c010001 is no open handle", "10:15:03-002")
      .Msg("SKF_VerifyPINExt begin")
      .Msg("SKF_VerifyPINExt begin, hApplication=1c008001, ulPINType=1")
      .Msg("Korvan_Route SKF_VerifyPIN2 hApplication=1c008001 goes to library 1 handle 1 of vendor_b.dll")
      .Msg("SKF_VerifyPINExt end ok dwRet = 0")
      .Msg("SKF_OpenContainer begin, hApplication=1c008001, szContainerName=CON")
      .Msg("Korvan_Route SKF_OpenContainer hApplication=1c008001 goes to library 1 handle 1 of vendor_b.dll")
      .Msg("Korvan_Route SKF_OpenContainer phContainer: no handle issued")
      .Msg("SKF_OpenContainer end ok, phContainer=0")
      .Msg("SKF_GenRandom begin, hDev=1001, ulRandomLen=10")
      .Msg("SKF_GenRandom end ok dwRet = 0");
  const Read r = ReadAll(log.text);
  ASSERT_EQ(7u, r.calls.size());
  const struct {
    const char* function;
    const char* route;  // DescribeRoute
    const char* outcome;  // DescribeOutcome
  } want[] = {
      {"SKF_ConnectDev", "library 1 vendor_b.dll, handle 1c000002 = library 1 handle 1", "phDev=1c000002"},
      {"SKF_OpenApplication", "library 1 vendor_b.dll, handle 1c008001 = library 1 handle 1",
       "phApplication=1c008001"},
      {"SKF_ECCSignData", "library 0 C:\\Maker B\\a of b.dll", "0x00000000 SAR_OK"},
      {"SKF_ECCSignData", "",
       "0x0A000005 SAR_INVALIDHANDLEERR (hContainer=1c010001 is no open handle: answered by the DLL without "
       "reaching a library)"},
      {"SKF_VerifyPINExt", "library 1 vendor_b.dll", "0x00000000 SAR_OK"},
      {"SKF_OpenContainer", "library 1 vendor_b.dll", "phContainer=0 (the DLL could issue no handle for phContainer)"},
      {"SKF_GenRandom", "", "0x00000000 SAR_OK"},
  };
  for (size_t i = 0; i < r.calls.size(); ++i) {
    EXPECT_EQ(want[i].function, r.calls[i].function) << i;
    EXPECT_EQ(want[i].route, logread::DescribeRoute(r.calls[i])) << i;
    EXPECT_EQ(want[i].outcome, logread::DescribeOutcome(r.calls[i])) << i;
  }
  // The refused call ends at its routing line, with that line's time.
  EXPECT_EQ(2, r.calls[3].DurationMs());
  EXPECT_TRUE(r.calls[3].Failed());
  EXPECT_EQ(0u, r.stats.strayLines);
  EXPECT_EQ(0u, r.stats.unpairedEnds);
  EXPECT_EQ(0u, r.stats.lostTimestamps);
}

// Two threads' calls of one function interleaved: the handle issued after
// an end line goes to the call that just ended, not to the one still open.
TEST(LogReader, AnIssuedHandleGoesToTheCallThatEnded) {
  LogText log;
  log.Msg("SKF_OpenApplication begin, hDev=1c000001, szAppName=APP")
      .Msg("Korvan_Route SKF_OpenApplication hDev=1c000001 goes to library 0 handle 1 of vendor_a.dll")
      .Msg("SKF_OpenApplication begin, hDev=1c000002, szAppName=APP")
      .Msg("Korvan_Route SKF_OpenApplication hDev=1c000002 goes to library 1 handle 1 of vendor_b.dll")
      .Msg("SKF_OpenApplication end ok, phApplication=1c008002")
      .Msg("Korvan_Route SKF_OpenApplication phApplication=1c008002 is library 1 handle 1 of vendor_b.dll")
      .Msg("SKF_OpenApplication end ok, phApplication=1c008001")
      .Msg("Korvan_Route SKF_OpenApplication phApplication=1c008001 is library 0 handle 1 of vendor_a.dll");
  const Read r = ReadAll(log.text);
  ASSERT_EQ(2u, r.calls.size());
  // The end line goes to the latest open call, and so do the lines after it.
  EXPECT_EQ("library 0 vendor_a.dll, handle 1c008001 = library 0 handle 1", logread::DescribeRoute(r.calls[0]));
  EXPECT_EQ("library 1 vendor_b.dll, handle 1c008002 = library 1 handle 1", logread::DescribeRoute(r.calls[1]));
  EXPECT_EQ(0u, r.stats.strayLines);
}

// Routing lines that are cut, forged or of no open call are stray lines;
// they give no call a library.
TEST(LogReader, BrokenRoutingLinesNameNoLibrary) {
  const char* lines[] = {
      "Korvan_Route",
      "Korvan_Route SKF_GenRandom",
      "Korvan_Route SKF_GenRandom hDev",
      "Korvan_Route SKF_GenRandom hDev=",
      "Korvan_Route SKF_GenRandom hDev=zz goes to library 1 handle 1 of x.dll",
      "Korvan_Route SKF_GenRandom hDev=1 goes to library x handle 1 of x.dll",
      "Korvan_Route SKF_GenRandom hDev=1 goes to library 1 handle  of x.dll",
      "Korvan_Route SKF_GenRandom hDev=1 goes to library 1 handle 1 of ",
      "Korvan_Route SKF_GenRandom hDev=1 goes to library 1 handle 1",
      "Korvan_Route SKF_GenRandom hDev=1 is no open handle, really",
      "Korvan_Route SKF_GenRandom hDev: no handle issued yet",
      "Korvan_Route SKF_GenRandom hDev=1 comes from library 1 handle 1 of x.dll",
      "Korvan_Route NotAFunction hDev=1 goes to library 1 handle 1 of x.dll",
      "Korvan_Route SKF_GetDevInfo hDev=1 goes to library 1 handle 1 of x.dll",  // no open call of it
  };
  for (const char* line : lines) {
    LogText log;
    log.Msg("SKF_GenRandom begin, hDev=1, ulRandomLen=10").Msg(line).Msg("SKF_GenRandom end ok dwRet = 0");
    const Read r = ReadAll(log.text);
    ASSERT_EQ(1u, r.calls.size()) << line;
    EXPECT_EQ("", logread::DescribeRoute(r.calls[0])) << line;
    EXPECT_EQ(Outcome::kLogged, r.calls[0].outcome) << line;
    EXPECT_EQ(1u, r.stats.strayLines) << line;
  }
}

TEST(LogReader, SummaryCountsTheCallsOfEachLibrary) {
  LogText log;
  for (const char* rv : {"0", "167772187", "0"})
    log.Msg("SKF_GenRandom begin, hDev=1c000002, ulRandomLen=10")
        .Msg("Korvan_Route SKF_GenRandom hDev=1c000002 goes to library 1 handle 1 of vendor_b.dll")
        .Msg(std::string("SKF_GenRandom end ok dwRet = ") + rv);
  log.Msg("SKF_GenRandom begin, hDev=1c000001, ulRandomLen=10")
      .Msg("Korvan_Route SKF_GenRandom hDev=1c000001 goes to library 0 handle 1 of vendor_a.dll")
      .Msg("SKF_GenRandom end ok dwRet = 0")
      .Msg("SKF_GenRandom begin, hDev=1c000001, ulRandomLen=10")
      .Msg("Korvan_Route SKF_GenRandom hDev=1c000001 is no open handle");
  logread::Summary summary;
  logread::Reader reader([&](const Call& c) { summary.Add(c); });
  reader.Feed(log.text.data(), log.text.size());
  reader.Finish();
  const auto& libs = summary.libraries();
  ASSERT_EQ(2u, libs.size());
  EXPECT_EQ(1, libs[0].library);
  EXPECT_EQ("vendor_b.dll", libs[0].path);
  EXPECT_EQ(3u, libs[0].calls);
  EXPECT_EQ(1u, libs[0].failed);
  EXPECT_EQ("vendor_a.dll", libs[1].path);
  EXPECT_EQ(1u, libs[1].calls);
  ASSERT_EQ(2u, summary.functions()[0].second.failures.size());
  EXPECT_EQ("SAR_INVALIDHANDLEERR", summary.functions()[0].second.failures[1].first);
}

}  // namespace

namespace {

logread::Summary SummaryOf(const std::string& text) {
  logread::Summary summary;
  logread::Reader reader([&](const Call& c) { summary.Add(c); });
  reader.Feed(text.data(), text.size());
  reader.Finish();
  return summary;
}

// One log written by two processes in all-token mode, each of whose record 0
// held another library: the summary keeps one line per library, by its
// record and its path, never one line per record.
TEST(LogReader, SummaryKeepsTheLibrariesOfTwoProcessesApart) {
  LogText log;
  for (const char* lib : {"vendor_a.dll", "vendor_b.dll", "vendor_a.dll"})
    log.Msg("SKF_GenRandom begin, hDev=1c000001, ulRandomLen=8")
        .Msg(std::string("Korvan_Route SKF_GenRandom hDev=1c000001 goes to library 0 handle 1 of ") + lib)
        .Msg(std::string("SKF_GenRandom end ok dwRet = ") + (lib[7] == 'b' ? "167772161" : "0"));
  logread::Summary s = SummaryOf(log.text);
  ASSERT_EQ(2u, s.libraries().size());
  const struct {
    const char* path;
    uint64_t calls, failed;
  } want[] = {{"vendor_a.dll", 2, 0}, {"vendor_b.dll", 1, 1}};
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(0, s.libraries()[i].library);
    EXPECT_EQ(want[i].path, s.libraries()[i].path);
    EXPECT_EQ(want[i].calls, s.libraries()[i].calls) << want[i].path;
    EXPECT_EQ(want[i].failed, s.libraries()[i].failed) << want[i].path;
  }
}

// An all-token enumeration takes every library that lists a token and says
// which it left out; a first-token one picks one and stops. Each kind of
// walk is summed up on its own line.
TEST(LogReader, AllTokenEnumerationNamesEveryLibraryThatListed) {
  const auto walk = [](LogText& log, bool all, bool leftOut) {
    log.Msg("SKF_EnumDev begin, bPresent=1").Msg("szDLLPaths vendor_a.dll missing.dll vendor_b.dll vendor_c.dll");
    log.Msg("SKF_EnumDev  szDLLPath i = 0  || vendor_a.dll")
        .Msg("Korvan_SKF_EnumDev Start j = 0")
        .Msg("Korvan_SKF_EnumDev End  dwRet = 0  nTempListSize = 18")
        .Msg("SKF_EnumDev ok  i = 0");
    if (all) {
      log.Msg("SKF_EnumDev  szDLLPath i = 1  || missing.dll")
          .Msg("SKF_EnumDev  szDLLPath i = 2  || vendor_b.dll")
          .Msg("Korvan_SKF_EnumDev Start j = 0")
          .Msg("Korvan_SKF_EnumDev End  dwRet = 0  nTempListSize = 15")
          .Msg("SKF_EnumDev ok  i = 2")
          .Msg("SKF_EnumDev  szDLLPath i = 3  || vendor_c.dll")
          .Msg("Korvan_SKF_EnumDev Start j = 0")
          .Msg("Korvan_SKF_EnumDev End  dwRet = 0  nTempListSize = 15");
      if (leftOut) log.Msg("SKF_EnumDev no record left  i = 3  || vendor_c.dll");
    }
    log.Msg("SKF_EnumDev ok1").Msg("SKF_EnumDev ok");
  };
  LogText log;
  walk(log, true, true);
  walk(log, false, false);
  walk(log, true, true);
  walk(log, true, false);
  const Read r = ReadAll(log.text);
  ASSERT_EQ(4u, r.calls.size());
  const Call& all = r.calls[0];
  EXPECT_TRUE(all.allTokens);
  EXPECT_EQ((std::vector<std::string>{"vendor_a.dll", "vendor_b.dll"}), all.listed);
  EXPECT_EQ((std::vector<std::string>{"vendor_c.dll"}), all.leftOut);
  EXPECT_EQ(0u, all.result);
  const Call& first = r.calls[1];
  EXPECT_FALSE(first.allTokens);
  EXPECT_EQ("vendor_a.dll", first.picked);
  EXPECT_TRUE(first.leftOut.empty());
  EXPECT_TRUE(r.calls[3].allTokens);
  EXPECT_EQ(all.listed, r.calls[3].listed);
  EXPECT_EQ(0u, r.stats.strayLines);

  logread::Summary s = SummaryOf(log.text);
  ASSERT_EQ(3u, s.enumerations().size());
  const logread::EnumerationSummary& a = s.enumerations()[0];
  EXPECT_TRUE(a.allTokens);
  EXPECT_EQ(2u, a.count);
  EXPECT_EQ("vendor_a.dll vendor_b.dll", a.listed);
  EXPECT_EQ("vendor_c.dll", a.leftOut);
  const logread::EnumerationSummary& f = s.enumerations()[1];
  EXPECT_FALSE(f.allTokens);
  EXPECT_EQ("vendor_a.dll", f.picked);
  EXPECT_EQ("", f.listed);
  EXPECT_EQ("", s.enumerations()[2].leftOut);
  EXPECT_EQ("vendor_a.dll vendor_b.dll", s.enumerations()[2].listed);
}

}  // namespace
