// The Windows Installer packages' check of their properties.
#include "installer/setting_check.h"

#include <string>

#include "gtest/gtest.h"

namespace {

TEST(CheckSetting, AcceptsOrNamesWhatIsWrong) {
  struct Case {
    const char* name;
    std::string value;
    const char* errorPart;  // empty: accepted
  };
  std::string many;
  for (int i = 0; i < 25; ++i) many += "m" + std::to_string(i) + ".dll ";
  const Case cases[] = {
      {"MODULES", "", ""},
      {"MODULES", "SKF_A.dll C:\\Maker\\SKF_B.DLL", ""},
      {"MODULES", "  SKF_A.dll   SKF_B.dll ", ""},
      {"MODULES", "SKF_A.dll C:\\Program Files\\Maker\\SKF_B.dll", "entry 2 \"C:\\Program\" is not a DLL"},
      {"MODULES64", "SKF_A", "MODULES64: entry 1 \"SKF_A\""},
      {"MODULES", "   ", "MODULES holds no entry"},
      {"MODULES", std::string(255, 'a') + ".dll", ""},
      {"MODULES", std::string(256, 'a') + ".dll", "longer than 259"},
      {"MODULES", many, "entry 25 \"m24.dll\" goes beyond 24"},
      {"ROUTING", "all", ""},
      {"ROUTING", "first", ""},
      {"ROUTING", "sometimes", "ROUTING takes first or all, not \"sometimes\""},
      {"LOGLEVEL", "2", ""},
      {"LOGLEVEL", "3", "LOGLEVEL takes 0, 1 or 2"},
      {"LOGLEVEL", "01", "not \"01\""},
      {"LOGDIR", "C:\\Korvan Logs\\", ""},
      {"LOGDIR", "D:\\x", ""},
      {"LOGDIR", "Logs", "LOGDIR takes a full local path"},
      {"LOGDIR", "\\\\server\\share\\logs", "not \"\\\\server"},
      {"LOGDIR", "C:\\a\\..\\b", "full local path"},
      {"LOGDIR", "C:/logs", "full local path"},
      {"LOGDIR", "C:\\a:b", "full local path"},
      {"LOGDIR", "C:\\" + std::string(241, 'a'), ""},
      {"LOGDIR", "C:\\" + std::string(242, 'a'), "full local path"},
  };
  for (const Case& c : cases) {
    const std::string error = CheckSetting(c.name, c.value);
    if (*c.errorPart == 0) {
      EXPECT_EQ(error, "") << c.name << "=" << c.value;
    } else {
      EXPECT_NE(error.find(c.errorPart), std::string::npos) << c.name << "=" << c.value << ": " << error;
    }
  }
}

TEST(LogFolderOf, DropsTrailingBackslashes) {
  EXPECT_EQ(LogFolderOf("C:\\Logs\\\\"), "C:\\Logs");
  EXPECT_EQ(LogFolderOf("C:\\Logs"), "C:\\Logs");
}

}  // namespace
