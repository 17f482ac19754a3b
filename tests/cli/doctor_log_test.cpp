// The doctor's lines about the log's settings: the level, the folder that
// KorvanLogPath names (or why it is refused), dumps and the cap, and what
// holds the log's name when nothing can be written there.
#include <windows.h>

#include <algorithm>
#include <string>

#include "gtest/gtest.h"
#include "harness.h"
#include "support/names.h"

namespace {

// Puts one log setting or one obstacle in place, runs korvan-cli doctor as a separate process
// under a limited token, and searches what it prints. The registry and the two log names on C: are
// the only channel between test and doctor, so the fixture wipes them before and after the test.
// Each situation is read twice, as English text and as JSON.
class DoctorLog : public ::testing::Test {
 protected:
  void SetUp() override { Clean(); }
  void TearDown() override { Clean(); }
  // Some cases create directories at the log's two names. RemoveDirectoryA takes away only empty
  // ones, and its failure when there is none is ignored.
  static void Clean() {
    harness::ClearLogSettings();
    harness::DeleteLog();
    RemoveDirectoryA(KORVAN_LOG_PATH);
    RemoveDirectoryA(KORVAN_LOG_ROTATED_PATH);
  }
  // The language is fixed because the expected lines are English. Only standard output is
  // returned, so a failed run shows up as a missing line.
  static std::string Doctor(const char* args = "") {
    harness::Run r = harness::RunProgram(ExeFolder() + "\\korvan-cli.exe", std::string("doctor --lang en ") + args,
                                         "C:\\", harness::LimitedToken());
    return r.out;
  }
};

// Each row sets only what differs from the cleaned state: "dumps on" stores no cap, yet expects
// 10240 KB. The setters capture nothing, which lets them convert to plain function pointers.
TEST_F(DoctorLog, ShowsTheLogsSettingsAsTheDllReadsThem) {
  struct Case {
    const char* what;
    void (*set)();
    const char* line;  // a line the doctor prints
    const char* json;  // a text of its --json document
  } const cases[] = {
      {"nothing set", [] {}, "  KorvanLogLevel: 2, every call (no value: the default)\n", "\"levelName\":\"all\""},
      {"level 1", [] { harness::SetLogSetting(LOG_LEVEL_VALUE, 1); },
       "  KorvanLogLevel: 1, failed calls and the router's own events only\n", "\"level\":1"},
      {"level 0", [] { harness::SetLogSetting(LOG_LEVEL_VALUE, 0); }, "  KorvanLogLevel: 0, no log at all\n",
       "\"levelName\":\"off\""},
      {"no folder", [] {}, "  KorvanLogPath: no value, the log is C:\\SKF_Korvan.log\n",
       "\"file\":\"C:\\\\SKF_Korvan.log\""},
      {"a folder", [] { harness::SetRegString(MODULE_LIST_KEY, LOG_PATH_VALUE, "D:\\Logs\\"); },
       "  KorvanLogPath: D:\\Logs\\, the log is D:\\Logs\\SKF_Korvan.log\n", "\"pathRefused\":false"},
      {"a share", [] { harness::SetRegString(MODULE_LIST_KEY, LOG_PATH_VALUE, "\\\\server\\logs"); },
       "  KorvanLogPath: \\\\server\\logs is refused (an absolute path on a drive is needed), the log stays at "
       "C:\\SKF_Korvan.log\n",
       "\"pathRefused\":true"},
      {"dumps on", [] { harness::SetLogSetting(LOG_DUMPS_VALUE, 1); },
       "  KorvanLogDumps: on, a new log is made for Administrators, SYSTEM and the interactive user only; "
       "KorvanLogMaxKB: 10240 KB\n",
       "\"dumps\":true"},
      {"a directory at the log's name", [] { CreateDirectoryA(KORVAN_LOG_PATH, nullptr); },
       "  C:\\SKF_Korvan.log is a directory: no entry can be written\n", "\"nameHeldBy\":\"directory\""},
      {"a directory at the rotated name", [] { CreateDirectoryA(KORVAN_LOG_ROTATED_PATH, nullptr); },
       "  C:\\SKF_Korvan.1.log is a directory: the log stops at its size cap\n", "\"rotatedNameIsDirectory\":true"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Settings outlive a row: without this, the directory at the log's name would still stand
    // during the next one.
    Clean();
    c.set();
    const std::string text = Doctor();
    EXPECT_NE(std::string::npos, text.find(c.line)) << text;
    std::string json = Doctor("--json");
    // Makes the match independent of indentation: "level": 1 becomes "level":1. Blanks inside
    // strings go too, so an expected JSON text must hold none.
    json.erase(std::remove_if(json.begin(), json.end(), [](char ch) { return ch == ' ' || ch == '\n'; }),
               json.end());
    EXPECT_NE(std::string::npos, json.find(c.json)) << json;
  }
}

}  // namespace
