// The pure parts of the log's settings: which KorvanLogPath folders are
// taken and how, and what level 1 does with the lines of a thread.
#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "support/log_level.h"
#include "support/log_path.h"
#include "support/names.h"

namespace {

TEST(LogPaths, AFolderIsTakenOnlyAsAnAbsolutePathOnADrive) {
  struct Case {
    const char* value;
    const char* log;  // null: refused, the default stays
  } const cases[] = {
      {"D:\\Logs\\Korvan", "D:\\Logs\\Korvan\\SKF_Korvan.log"},
      {"d:\\Logs\\Korvan\\\\", "d:\\Logs\\Korvan\\SKF_Korvan.log"},
      {"D:\\\\Logs\\\\\\Korvan", "D:\\Logs\\Korvan\\SKF_Korvan.log"},
      {"D:\\", "D:\\SKF_Korvan.log"},
      {"D:\\Program Files\\Korvan Logs", "D:\\Program Files\\Korvan Logs\\SKF_Korvan.log"},
      {"D:\\...hidden", "D:\\...hidden\\SKF_Korvan.log"},
      {"Logs", nullptr},
      {"\\Logs", nullptr},
      {"D:", nullptr},
      {"D:Logs", nullptr},
      {"\\\\server\\share\\Logs", nullptr},
      {"\\\\?\\D:\\Logs", nullptr},
      {"\\\\.\\D:\\Logs", nullptr},
      {"\\??\\D:\\Logs", nullptr},
      {"D:/Logs", nullptr},
      {"D:\\Logs\\..\\Windows", nullptr},
      {"D:\\Logs\\.\\Korvan", nullptr},
      {"D:\\Logs.", nullptr},
      {"D:\\Logs \\x", nullptr},
      {"D:\\Logs:stream", nullptr},
      {"D:\\Lo*gs", nullptr},
      {"D:\\Lo\ngs", nullptr},
      {"1:\\Logs", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const LogPaths p = LogPathsFor(c.value);
    EXPECT_EQ(c.log == nullptr, p.refused);
    EXPECT_STREQ(c.log ? c.log : KORVAN_LOG_PATH, p.log);
    std::string rotated = c.log ? std::string(c.log) : KORVAN_LOG_PATH;
    rotated.replace(rotated.size() - 4, 4, ".1.log");
    EXPECT_EQ(rotated, p.rotated);
  }
  for (const char* none : {static_cast<const char*>(nullptr), ""}) {
    const LogPaths p = LogPathsFor(none);
    EXPECT_FALSE(p.refused);
    EXPECT_STREQ(KORVAN_LOG_PATH, p.log);
  }
  // A folder too long for the file names in it.
  const std::string longest = "D:\\" + std::string(240, 'x');
  EXPECT_TRUE(LogPathsFor(longest.c_str()).refused);
  const std::string fits = "D:\\" + std::string(200, 'x');
  EXPECT_FALSE(LogPathsFor(fits.c_str()).refused);
}

TEST(LogLevels, FromTheSetting) {
  EXPECT_EQ(kLogEverything, LogLevelFromSetting(false, 0));
  EXPECT_EQ(kLogOff, LogLevelFromSetting(true, 0));
  EXPECT_EQ(kLogFailures, LogLevelFromSetting(true, 1));
  EXPECT_EQ(kLogEverything, LogLevelFromSetting(true, 2));
  EXPECT_EQ(kLogEverything, LogLevelFromSetting(true, 0xFFFFFFFFul));
}

// The lines of one thread at level 1, each with what becomes of it: W
// written, H held, D dropped; a line "=N" is a call's result (0 success).
// A held line is written when a later line says W+ (the held ones first)
// and dropped when a line says -.
TEST(CallLineFilter, HoldsACallUntilItsResult) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> lines;
  } const cases[] = {
      {"a successful call", {{"SKF_X begin, h=1", "H"}, {"", "H"}, {"=0", "-"}, {"SKF_X end ok dwRet = 0", "D"}}},
      {"a failed call", {{"SKF_X begin", "H"}, {"=5", "+"}, {"SKF_X end ok dwRet = 5", "W"}}},
      {"an event inside a call", {{"SKF_X begin", "H"}, {"szDLLPaths a.dll", "W+"}, {"=0", ""},
                                  {"SKF_X end ok dwRet = 0", "W"}}},
      {"an event after a successful call", {{"SKF_X begin", "H"}, {"=0", "-"}, {"Korvan_PinCache hit", "W"}}},
      {"a refused handle", {{"SKF_X begin, h=7", "H"}, {"Korvan_Route SKF_X h=7 is no open handle", "W+"}}},
      {"the call's own routing", {{"SKF_X begin", "H"}, {"Korvan_Route SKF_X h=7 goes to library 0", "H"},
                                  {"=0", "-"}}},
      {"the PIN dialog", {{"SKF_VerifyPIN begin", "H"}, {"SKF_VerifyPIN, InputPin_show_w32 open", "W+"},
                          {"SKF_VerifyPIN, InputPin_show_w32 ok", "W"}}},
      {"the PIN cache taken by another", {{"SKF_VerifyPIN begin", "H"},
                                          {"SKF_VerifyPIN, PIN cache section not the companion's: x", "W+"}}},
      {"a name two libraries list", {{"SKF_ConnectDev begin, szName=A", "H"},
                                     {"SKF_ConnectDev refused, the name is listed by more than one library: a", "W+"}}},
      {"an end line that says it failed, without a result",
       {{"SKF_W begin", "H"}, {"SKF_W buffer too small  ulSize = 1", "W+"}}},
      {"an end line that says it succeeded, without a result",
       {{"SKF_W begin", "H"}, {"SKF_W end, ok", "H"}, {"SKF_Y begin", "H-"}}},
      {"a negative result in the end line", {{"SKF_W begin", "H"}, {"SKF_W end dwRet = -3", "W+"}}},
      {"a begin only by its name's prefix", {{"SKF_X beginning", "W"}, {"SKF_Xbegin", "W"}, {"", "W"}}},
      {"a line of another function", {{"SKF_X begin", "H"}, {"SKF_XY end ok dwRet = 0", "W+"}}},
      {"a result without a call", {{"=3", ""}, {"SKF_X end", "W"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CallLineFilter f;
    for (const auto& line : c.lines) {
      SCOPED_TRACE(line.first);
      CallLineDecision d;
      std::string got;
      if (line.first.size() > 1 && line.first[0] == '=') {
        d = f.OnResult(line.first != "=0");
      } else {
        d = f.OnEntry(line.first.data(), line.first.size(), !line.first.empty());
        got = d.action == CallLineAction::kWrite ? "W" : d.action == CallLineAction::kHold ? "H" : "D";
      }
      if (d.flushHeld) got += "+";
      if (d.dropHeld) got += "-";
      EXPECT_EQ(line.second, got);
    }
  }
}

}  // namespace
