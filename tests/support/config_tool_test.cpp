// korvan-config.exe, run as a child process: encode, decode and write.
#include <windows.h>

#include <string>

#include "config_encode.h"
#include "gtest/gtest.h"
#include "harness.h"
#include "support/config_decode.h"

namespace {

using ToolRun = harness::Run;

// Runs the tool with a command line tail, in the given directory.
ToolRun RunTool(const std::string& args, const std::string& cwd = "C:\\") {
  return harness::RunProgram("korvan-config.exe", args, cwd);
}

std::string Profile(const std::string& file, const char* section, const char* key) {
  char buf[2048];
  GetPrivateProfileStringA(section, key, "", buf, sizeof buf, file.c_str());
  return buf;
}

// Two entries: on the command line two arguments, in the value joined by a
// blank.
const char kList[] = "vendor_a.dll C:\\PROGRA~1\\Maker\\SKF_Maker.dll";

TEST(ConfigTool, EncodeAndDecode) {
  const ToolRun enc = RunTool(std::string("encode ") + kList);
  ASSERT_EQ(0u, enc.exitCode) << enc.err;
  EXPECT_EQ(EncodeConfigValue(kList) + "\n", enc.out);
  const std::string value = enc.out.substr(0, enc.out.find('\n'));
  EXPECT_EQ(kList, DecodeConfigValue(value.c_str()));

  const ToolRun dec = RunTool("decode " + value);
  EXPECT_EQ(0u, dec.exitCode) << dec.err;
  EXPECT_EQ(std::string(kList) + "\n", dec.out);
}

TEST(ConfigTool, RefusesWhatItCannotDo) {
  struct Case {
    const char* what;
    std::string args;
    DWORD exitCode;
    const char* errPart;
  };
  const Case cases[] = {
      {"no command", "", 2, "usage"},
      {"unknown command", "list x", 2, "usage"},
      {"missing argument", "write C:\\x.ini", 2, "usage"},
      {"list too long", "encode " + std::string(kConfigTextMax + 1, 'x'), 2, "longer than 759"},
      // The DLL would read "C:\Program" and "Files\...": refused, with the way out.
      {"entry with a blank", "encode SKF_Maker.dll \"C:\\Program Files\\Other\\SKF_Other.dll\"", 2,
       "holds a blank"},
      {"whole list as one argument", "write C:\\x.ini \"a.dll b.dll\"", 2, "8.3 short name"},
      {"value of 9 bytes", "decode QUJDREVGR0hJ", 1, "does not decode"},
  };
  for (const Case& c : cases) {
    const ToolRun r = RunTool(c.args);
    EXPECT_EQ(c.exitCode, r.exitCode) << c.what;
    EXPECT_NE(std::string::npos, r.err.find(c.errPart)) << c.what << ": " << r.err;
  }
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA("C:\\x.ini")) << "nothing written";
}

TEST(ConfigTool, WritesTheModuleListIntoAnIniFile) {
  const std::string dir = "C:\\korvan-tool-test";
  CreateDirectoryA(dir.c_str(), nullptr);
  const std::string ini = dir + "\\Config.ini";
  DeleteFileA(ini.c_str());
  WritePrivateProfileStringA("Other", "keep", "yes", ini.c_str());

  // A bare file name lands in the current directory, not in the Windows one.
  const ToolRun r = RunTool(std::string("write Config.ini ") + kList, dir);
  ASSERT_EQ(0u, r.exitCode) << r.err;
  const std::string value = Profile(ini, CONFIG_SECTION, CONFIG_KEY);
  EXPECT_EQ(EncodeConfigValue(kList), value);
  EXPECT_EQ(kList, DecodeConfigValue(value.c_str()));
  EXPECT_EQ("yes", Profile(ini, "Other", "keep"));

  // Writing again replaces the value.
  ASSERT_EQ(0u, RunTool("write \"" + ini + "\" vendor_b.dll").exitCode);
  EXPECT_EQ("vendor_b.dll", DecodeConfigValue(Profile(ini, CONFIG_SECTION, CONFIG_KEY).c_str()));
  DeleteFileA(ini.c_str());
  RemoveDirectoryA(dir.c_str());
}

// A file whose full path has 260 characters or more is refused before
// anything is written; 259 are written. The name may be given relative to
// the current directory: its full path counts.
TEST(ConfigTool, WriteRefusesAPathOf260CharactersOrMore) {
  const std::string dir = "C:\\" + std::string(200, 'd');  // 203 characters
  ASSERT_TRUE(CreateDirectoryA(dir.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
  const struct {
    size_t length;  // of the full path
    bool relative;
    bool written;
  } cases[] = {{259, false, true}, {259, true, true}, {260, false, false}, {260, true, false}, {300, false, false}};
  for (const auto& c : cases) {
    const std::string name = std::string(c.length - dir.size() - 5, 'f') + ".ini";
    const std::string full = dir + "\\" + name;
    ASSERT_EQ(c.length, full.size());
    SCOPED_TRACE(std::to_string(c.length) + (c.relative ? " relative" : ""));
    DeleteFileA(full.c_str());
    const ToolRun r = RunTool("write " + (c.relative ? name : full) + " vendor_a.dll", dir);
    if (c.written) {
      EXPECT_EQ(0u, r.exitCode) << r.err;
      EXPECT_EQ("vendor_a.dll", DecodeConfigValue(Profile(full, CONFIG_SECTION, CONFIG_KEY).c_str()));
    } else {
      EXPECT_EQ(1u, r.exitCode) << r.out;
      EXPECT_NE(std::string::npos, r.err.find("bad file name")) << r.err;
      WIN32_FIND_DATAA f;
      HANDLE h = FindFirstFileA((dir + "\\*.ini").c_str(), &f);
      EXPECT_EQ(INVALID_HANDLE_VALUE, h) << "written: " << f.cFileName;
      if (h != INVALID_HANDLE_VALUE) FindClose(h);
    }
    DeleteFileA(full.c_str());
  }
  RemoveDirectoryA(dir.c_str());
}

TEST(ConfigTool, WarnsAboutEntriesTheDllSkipsAndEncodesThemAll) {
  std::string args = "encode";
  std::string list;
  for (int i = 1; i <= 25; ++i) {
    const std::string e = "m" + std::to_string(i) + ".dll";
    args += " " + e;
    list += (list.empty() ? "" : " ") + e;
  }
  const std::string longEntry(260, 'x');
  args += " " + longEntry;
  list += " " + longEntry;
  const ToolRun r = RunTool(args);
  ASSERT_EQ(0u, r.exitCode) << r.err;
  EXPECT_EQ(EncodeConfigValue(list) + "\n", r.out);
  EXPECT_NE(std::string::npos, r.err.find("warning: entry 25 and those after it go beyond 24 entries")) << r.err;
  EXPECT_NE(std::string::npos, r.err.find("warning: entry 26 is longer than 259 characters")) << r.err;
}

}  // namespace
