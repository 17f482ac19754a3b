// korvan-cli doctor, run from a folder of its own inside the test's Wine
// prefix: the registry, Config.ini files and vendor libraries of each
// situation are put there for real, and the verdicts are read back.
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "harness.h"
#include "nlohmann/json.hpp"
#include "pin/pin_cache.h"
#include "support/exe_folder.h"
#include "support/names.h"
#include "tools/korvan-config/config_encode.h"

namespace {

const char kDir[] = "C:\\doctor";
// The test vendor is built for the architecture of this program.
const char* const kOwnArchitecture = sizeof(void*) == 8 ? "a 64-bit library (x64)" : "a 32-bit library (x86)";
const char kCwd[] = "C:\\work";
// The system folder as a process of this architecture searches it in the
// tests' 64-bit prefix: a 32-bit one is sent to SysWOW64.
const std::string kSystemFolder = sizeof(void*) == 8 ? "C:\\windows\\system32" : "C:\\windows\\syswow64";

class Doctor : public ::testing::Test {
 protected:
  void SetUp() override {
    Clean();
    CreateDirectoryA(kDir, nullptr);
    CreateDirectoryA(kCwd, nullptr);
    Copy("korvan-cli.exe", "korvan-cli.exe");
    harness::ClearModuleList();
    harness::DeleteLog();
    SetEnvironmentVariableA("TV_DEMO", "1");
  }
  void TearDown() override {
    SetEnvironmentVariableA("TV_DEMO", nullptr);
    harness::ClearModuleList();
    harness::DeleteRegValue(KORVAN_RUN_KEY, KORVAN_RUN_VALUE);
    Clean();
  }
  static void Clean() {
    for (const char* dir : {kDir, kCwd}) {
      WIN32_FIND_DATAA f;
      HANDLE h = FindFirstFileA((std::string(dir) + "\\*").c_str(), &f);
      if (h != INVALID_HANDLE_VALUE) {
        do {
          std::string path = std::string(dir) + "\\" + f.cFileName;
          if (f.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (f.cFileName[0] != '.') {
              DeleteFileA((path + "\\" CONFIG_FILE).c_str());
              RemoveDirectoryA(path.c_str());
            }
          } else {
            DeleteFileA(path.c_str());
          }
        } while (FindNextFileA(h, &f));
        FindClose(h);
      }
      RemoveDirectoryA(dir);
    }
  }
  // A file of the build directory into the doctor's folder (or another).
  static void Copy(const std::string& from, const std::string& to, const std::string& dir = kDir) {
    ASSERT_TRUE(CopyFileA((ExeFolder() + "\\" + from).c_str(), (dir + "\\" + to).c_str(), FALSE)) << from;
  }
  // The doctor as a support person runs it, without elevation; each run is
  // made once more with --json, which must be valid JSON whose booleans
  // agree with each other. With token null, as Wine's default user: an
  // elevated administrator.
  static harness::Run Run(const std::string& args = "", const std::string& cwd = kCwd,
                          HANDLE token = harness::LimitedToken()) {
    harness::Run r = harness::RunProgram(std::string(kDir) + "\\korvan-cli.exe", "doctor " + args, cwd, token);
    if (args.find("--json") == std::string::npos)
      CheckJson(harness::RunProgram(std::string(kDir) + "\\korvan-cli.exe", "doctor --json " + args, cwd, token));
    return r;
  }
  // Parses with a strict parser (no trailing text, no comments, nothing
  // printed before the document) and checks that the booleans say one thing.
  static nlohmann::json CheckJson(const harness::Run& r) {
    nlohmann::json j;
    try {
      j = nlohmann::json::parse(r.out);
    } catch (const nlohmann::json::exception& e) {
      ADD_FAILURE() << "not JSON: " << e.what() << "\n---\n" << r.out;
      return j;
    }
    const nlohmann::json& pin = j["pinCache"];
    const nlohmann::json& list = j["moduleList"];
    const auto implies = [](bool a, bool b) { return !a || b; };
    EXPECT_TRUE(implies(pin["usable"].get<bool>(), pin["programExists"].get<bool>() && pin["accepted"].get<bool>()))
        << pin.dump();
    EXPECT_TRUE(implies(pin["programExists"].get<bool>(), pin["accepted"].get<bool>())) << pin.dump();
    EXPECT_EQ(list["registryHasEntries"].get<bool>(), !list["configRead"].get<bool>()) << list.dump();
    EXPECT_TRUE(implies(list["source"] == "registry", list["registryHasEntries"].get<bool>())) << list.dump();
    EXPECT_TRUE(implies(!list["configDamage"].is_null(), list["source"] == "built-in")) << list.dump();
    for (const nlohmann::json& e : j["entries"]) {
      const bool usable = e["usable"].get<bool>();
      EXPECT_TRUE(implies(usable, e["loads"] != false && e["missingRequired"].empty() &&
                                      e["missingDependencies"].empty() && e["file"].is_string()))
          << e.dump();
      EXPECT_TRUE(implies(e["hasDevice"].get<bool>(), usable && e["loads"] == true)) << e.dump();
      EXPECT_TRUE(implies(e["loads"].is_null(), j["inspectOnly"].get<bool>())) << e.dump();
    }
    const nlohmann::json& pick = j["pick"];
    if (pick["found"].get<bool>()) {
      const nlohmann::json& e = j["entries"][pick["index"].get<size_t>() - 1];
      EXPECT_TRUE(e["hasDevice"].get<bool>()) << e.dump();
      EXPECT_EQ(e["enumDev"]["devices"][0], pick["device"]);
    }
    return j;
  }
  static void Ini(const std::string& path, const char* value) {
    if (value)
      ASSERT_TRUE(WritePrivateProfileStringA(CONFIG_SECTION, CONFIG_KEY, value, path.c_str()));
    else
      ASSERT_TRUE(WritePrivateProfileStringA("Other", "key", "x", path.c_str()));
  }
  static void Expect(const harness::Run& r, DWORD exitCode, const std::vector<std::string>& said,
                     const std::vector<std::string>& unsaid = {}) {
    EXPECT_EQ(exitCode, r.exitCode) << r.out << r.err;
    for (const std::string& s : said) EXPECT_NE(std::string::npos, r.out.find(s)) << s << "\n---\n" << r.out;
    for (const std::string& s : unsaid) EXPECT_EQ(std::string::npos, r.out.find(s)) << s << "\n---\n" << r.out;
  }
};

// The list before the test vendor holds a missing library and one that
// lacks a required entry point; each is said, and the pick is the vendor.
TEST_F(Doctor, BrokenEntriesBeforeTheVendorThatIsPicked) {
  Copy("test_vendor_nowait.dll", "vendor_nowait.dll");
  Copy("test_vendor.dll", "vendor_a.dll");
  harness::SetModuleList("missing_vendor.dll vendor_nowait.dll vendor_a.dll");
  Expect(Run(), 0,
         {"registry: KorvanMultiDevdll = REG_SZ \"missing_vendor.dll vendor_nowait.dll vendor_a.dll\"\n",
          "Config.ini: not read (the registry value gives the list)\n",
          "    1. missing_vendor.dll\n    2. vendor_nowait.dll\n    3. vendor_a.dll\n",
          "Entry 1: missing_vendor.dll\n  file: not found; searched C:\\doctor, " + kSystemFolder +
              " (never the current folder or PATH)\n  load: fails: ",
          "(error 126)\n",
          "Entry 2: vendor_nowait.dll\n  file: C:\\doctor\\vendor_nowait.dll\n",
          std::string("  architecture: ") + kOwnArchitecture + ", as this process\n",
          "  required entry points: missing SKF_WaitForDevEvent (so SKF_EnumDev skips this library)\n",
          "Entry 2: vendor_nowait.dll\n  file: C:\\doctor\\vendor_nowait.dll\n  version: no version resource\n",
          "Entry 3: vendor_a.dll\n  file: C:\\doctor\\vendor_a.dll\n  version: Test Vendor Ltd, Test Vendor SKF 2.3.0.7\n",
          "  load: loads from C:\\doctor\\vendor_a.dll\n  required entry points: all present\n"
          "  SKF_EnumDev: ",
          "  SKF_EnumDev: 0x00000000 SAR_OK: success, size 18, devices: KORVAN-DEMO-0001\n",
          "Verdict: SKF_EnumDev would pick vendor_a.dll (entry 3) and return KORVAN-DEMO-0001; passed over: "
          "missing_vendor.dll not found; vendor_nowait.dll is skipped: it lacks the required entry point "
          "SKF_WaitForDevEvent\n"});
  // Nothing was written to the log.
  EXPECT_FALSE(harness::LogExists());

  // Missing optional entry points are named; the library is still used.
  Copy("test_vendor_noopt.dll", "vendor_noopt.dll");
  harness::SetModuleList("vendor_noopt.dll");
  Expect(Run(), 0,
         {"  required entry points: all present\n  optional entry points missing: SKF_Transmit, "
          "SKF_GetContianerProperty, SKF_CloseHandle, SKF_PrvKeyDecrypt, SKF_GetRsaType, SKF_PriRsaDecrypt, "
          "SKF_PrvRsaKeyDecrypt, SKFEX_RSADecrypt, SKFEX_ECCDecrypt\n",
          "Verdict: SKF_EnumDev would pick vendor_noopt.dll (entry 1) and return KORVAN-DEMO-0001\n"});
}

TEST_F(Doctor, NoTokenVerdicts) {
  Copy("test_vendor.dll", "vendor_a.dll");
  Copy("test_vendor.dll", "planted.dll", kCwd);
  Copy("test_vendor_nowait.dll", "vendor_nowait.dll");
  Copy("vendor_dep\\test_vendor_dep.dll", "vendor_dep.dll");
  Copy("vendor_dep\\test_vendor_dep.dll", "vendor_dep.dll", kCwd);
  Copy("vendor_dep\\tv_helper.dll", "tv_helper.dll", kCwd);
  const struct {
    const char* what;
    const char* list;
    bool demo;
    std::vector<std::string> said;
  } cases[] = {
      {"a vendor without devices", "vendor_a.dll", false,
       {"  SKF_EnumDev: 0x00000000 SAR_OK: success, size 0, no device\n",
        "Verdict: no token would be found: vendor_a.dll reports no device (0x00000000 SAR_OK: success)\n"}},
      {"a library without a required entry point", "vendor_nowait.dll", true,
       {"Verdict: no token would be found: vendor_nowait.dll is skipped: it lacks the required entry point "
        "SKF_WaitForDevEvent\n"}},
      {"a library whose own dependency is missing", "vendor_dep.dll", true,
       {"Entry 1: vendor_dep.dll\n  file: C:\\doctor\\vendor_dep.dll\n",
        "  load: fails: Module not found (error 126)\n"
        "  needs: tv_helper.dll (imported by C:\\doctor\\vendor_dep.dll), which is in none of C:\\doctor, " +
            kSystemFolder + "\n",
        "Verdict: no token would be found: vendor_dep.dll does not load: it needs tv_helper.dll, which is not found\n"}},
      // By its full path from a folder without its dependency: the loader looks beside it and in the safe
      // folders, never in the current folder, where the dependency is.
      {"an absolute entry whose dependency is only in the current folder", "C:\\doctor\\vendor_dep.dll", true,
       {"  needs: tv_helper.dll (imported by C:\\doctor\\vendor_dep.dll), which is in none of C:\\doctor, " +
            kSystemFolder + "\n",
        "Verdict: no token would be found: C:\\doctor\\vendor_dep.dll does not load: it needs tv_helper.dll, which "
        "is not found\n"}},
      // The same library by its full path, with its dependency beside it, where the loader looks first.
      {"an absolute entry whose dependency is beside it", "C:\\work\\vendor_dep.dll", true,
       {"  load: loads from C:\\work\\vendor_dep.dll\n",
        "Verdict: SKF_EnumDev would pick C:\\work\\vendor_dep.dll (entry 1) and return KORVAN-DEMO-0001\n"}},

      // A library in the current folder would report a device, but the loader never takes it from there.
      {"a library planted in the current folder", "planted.dll", true,
       {"Entry 1: planted.dll\n  file: not found; searched C:\\doctor, " + kSystemFolder,
        "  not used: C:\\work\\planted.dll (the loader never looks there)\n",
        "Verdict: no token would be found: planted.dll not found\n"}},
      // The same library by a path relative to the current folder: refused, and the doctor says why.
      {"an entry relative to the current folder", "C:planted.dll", true,
       {"  load: fails: refused: a folder part that is not absolute resolves against the current folder\n",
        "Verdict: no token would be found: C:planted.dll is refused (a folder part that is not absolute resolves "
        "against the current folder)\n"}},
      {"a library that is not a library", "C:\\work\\text.dll", true,
       {"  architecture: not a Windows library\n", "  load: fails: ",
        "Verdict: no token would be found: C:\\work\\text.dll is not a Windows library\n"}},
  };
  FILE* f = std::fopen("C:\\work\\text.dll", "wb");
  std::fputs("not a library", f);
  std::fclose(f);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetEnvironmentVariableA("TV_DEMO", c.demo ? "1" : nullptr);
    harness::SetModuleList(c.list);
    Expect(Run(), c.said.back().find("would pick") != std::string::npos ? 0 : 1, c.said);
  }
}

// Where the list comes from when the registry has none: each kind of
// Config.ini, and the built-in list.
// The test vendor as built for the other architecture: it cannot load, and
// the doctor says why in words.
TEST_F(Doctor, VendorOfTheOtherArchitecture) {
  if (harness::OtherArchDir().empty()) GTEST_SKIP() << "built without the other architecture";
  const std::string other = harness::OtherArchDir() + "\\test_vendor.dll";
  ASSERT_TRUE(CopyFileA(other.c_str(), "C:\\doctor\\vendor_other.dll", FALSE)) << other;
  harness::SetModuleList("vendor_other.dll");
  const std::string words = sizeof(void*) == 8 ? "a 32-bit library (x86) in a 64-bit process"
                                               : "a 64-bit library (x64) in a 32-bit process";
  Expect(Run(), 1,
         {"Entry 1: vendor_other.dll\n  file: C:\\doctor\\vendor_other.dll\n", "  architecture: " + words + "\n",
          "  load: fails: ", "(error 193)\n",
          "Verdict: no token would be found: vendor_other.dll is " + words + "\n"});
}

TEST_F(Doctor, ModuleListSources) {
  Copy("test_vendor.dll", "vendor_a.dll");
  const std::string main = std::string(kDir) + "\\" CONFIG_FILE;
  const std::string toolDir = std::string(kDir) + "\\" CONFIG_FOLDER;
  const std::string tool = toolDir + "\\" CONFIG_FILE;
  unsigned char otherKey[kConfigKeyBlockSize] = {'o', 't', 'h', 'e', 'r'};
  const std::string good = EncodeConfigValue("vendor_a.dll");
  const std::string foreign = EncodeConfigValueWithKey("vendor_a.dll", otherKey);
  const std::string empty = EncodeConfigValue("");
  const std::string blanks = EncodeConfigValue("   ");
  const std::string damaged = "Verdict: no token would be found: the Config.ini value at C:\\doctor\\Config.ini is damaged (";
  const std::string builtIn = "), so the built-in list was used instead: SKF_AHMIX.dll not found; SKF_APP_HSIC.dll not found";
  const struct {
    const char* what;
    const char* registry;   // null: no value
    const char* mainValue;  // null: no file; "": a file without the key
    const char* toolValue;
    DWORD exitCode;
    std::vector<std::string> said;
  } cases[] = {
      {"no Config.ini", nullptr, nullptr, nullptr, 1,
       {"  Config.ini: C:\\doctor\\DetectionTool2\\Config.ini does not exist\n"
        "  Config.ini: C:\\doctor\\Config.ini does not exist\n"
        "  the list comes from the built-in list; SKF_EnumDev tries, in this order:\n    1. SKF_AHMIX.dll\n",
        "Verdict: no token would be found: SKF_AHMIX.dll not found; "}},
      {"Config.ini beside the program", nullptr, good.c_str(), nullptr, 0,
       {"  Config.ini: C:\\doctor\\Config.ini exists, has [szDLLPaths] szDLLPath\n",
        "  Config.ini value decodes under this build's key to \"vendor_a.dll\"\n",
        "  the list comes from Config.ini; SKF_EnumDev tries, in this order:\n    1. vendor_a.dll\n",
        "Verdict: SKF_EnumDev would pick vendor_a.dll (entry 1)"}},
      {"a value of another key", nullptr, foreign.c_str(), nullptr, 1,
       {"  Config.ini: C:\\doctor\\Config.ini exists, has [szDLLPaths] szDLLPath\n",
        "under this build's key (made with another key",
        "the list comes from the built-in list", damaged}},
      {"a value that decodes to nothing", nullptr, empty.c_str(), nullptr, 1,
       {damaged + "it decodes to nothing under this build's key" + builtIn}},
      {"a value the decoder refuses", nullptr, "6kxF6s5qDN4p", nullptr, 1,
       {"  the decoder refuses it: datalen is error:inlen%8!=0\n",
        damaged + "its decoded length is not a whole number of 8-byte blocks: \"datalen is error:inlen%8!=0\"" +
            builtIn}},
      {"a value of blanks", nullptr, blanks.c_str(), nullptr, 1, {damaged + "it decodes to no entry" + builtIn}},
      {"the tool folder's file without the key hides the other", nullptr, good.c_str(), "", 1,
       {"  Config.ini: C:\\doctor\\DetectionTool2\\Config.ini exists, has no [szDLLPaths] szDLLPath\n"
        "  the list comes from the built-in list"}},
      {"the tool folder's file", nullptr, nullptr, good.c_str(), 0,
       {"  Config.ini: C:\\doctor\\DetectionTool2\\Config.ini exists, has [szDLLPaths] szDLLPath\n",
        "the list comes from Config.ini"}},
      // A registry value without an entry is no list, as in the DLL: Config.ini gives it.
      {"a registry value of blanks", "   ", good.c_str(), nullptr, 0,
       {"  registry: KorvanMultiDevdll = REG_SZ \"   \" (no entry in it: no list)\n"
        "  Config.ini: C:\\doctor\\DetectionTool2\\Config.ini does not exist\n"
        "  Config.ini: C:\\doctor\\Config.ini exists, has [szDLLPaths] szDLLPath\n",
        "  the list comes from Config.ini; SKF_EnumDev tries, in this order:\n    1. vendor_a.dll\n"}},
      {"a registry value with an entry", "vendor_a.dll", "6kxF6s5qDN4p", nullptr, 0,
       {"  Config.ini: not read (the registry value gives the list)\n",
        "  the list comes from the registry value; SKF_EnumDev tries"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DeleteFileA(main.c_str());
    DeleteFileA(tool.c_str());
    RemoveDirectoryA(toolDir.c_str());
    if (c.registry)
      harness::SetModuleList(c.registry);
    else
      harness::ClearModuleList();
    if (c.mainValue) Ini(main, *c.mainValue ? c.mainValue : nullptr);
    if (c.toolValue) {
      CreateDirectoryA(toolDir.c_str(), nullptr);
      Ini(tool, *c.toolValue ? c.toolValue : nullptr);
    }
    const harness::Run r = Run();
    Expect(r, c.exitCode, c.said);
    EXPECT_EQ(0u, r.out.find("Module list")) << "nothing before the report";
  }
}

// A path with a blank is cut into entries; said with the fix, whether the
// path is there (with its 8.3 short name) or not.
TEST_F(Doctor, EntrySplitAtABlank) {
  const std::string folder = "C:\\Program Files\\KorvanMaker";
  const std::string path = folder + "\\SKF_Maker.dll";
  CreateDirectoryA(folder.c_str(), nullptr);
  ASSERT_TRUE(CopyFileA((ExeFolder() + "\\test_vendor.dll").c_str(), path.c_str(), FALSE));
  char shortName[MAX_PATH];
  ASSERT_GT(GetShortPathNameA(path.c_str(), shortName, MAX_PATH), 0u);
  ASSERT_EQ(nullptr, std::strchr(shortName, ' ')) << shortName;
  const struct {
    const char* what;
    std::string list;
    std::vector<std::string> said;
  } cases[] = {
      {"the library is there", path,
       {"Entry 1: C:\\Program\n  file: not found at C:\\Program\n  split at a blank: with the entry after it, this is " +
            path + ", which exists; the list separates entries at blanks, so no entry can hold one\n"
                   "  fix: list it as " + shortName + " (its 8.3 short name), or install the library into a folder "
                   "without blanks\n",
        "Entry 2: Files\\KorvanMaker\\SKF_Maker.dll\n  file: not found at Files\\KorvanMaker\\SKF_Maker.dll\n"
        "  part of the path that entry 1 begins\n",
        "Verdict: no token would be found: C:\\Program and Files\\KorvanMaker\\SKF_Maker.dll are one path split at a "
        "blank (" + path + "): list it as " + std::string(shortName) + ", its 8.3 short name, or from a folder "
        "without blanks\n"}},
      {"the library is not there", "C:\\Program Files\\Absent\\SKF_Gone.dll",
       {"Verdict: no token would be found: C:\\Program and Files\\Absent\\SKF_Gone.dll are one path split at a blank "
        "(C:\\Program Files\\Absent\\SKF_Gone.dll): list it with its folders' 8.3 short names, or from a folder "
        "without blanks\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    harness::SetModuleList(c.list);
    Expect(Run(), 1, c.said);
  }
  DeleteFileA(path.c_str());
  RemoveDirectoryA(folder.c_str());
}

TEST_F(Doctor, RegistryValuesTheListDoesNotUse) {
  const std::string tooLong = "C:\\" + std::string(257, 'x');
  std::string many;
  for (int i = 0; i < 25; ++i) many += "m" + std::to_string(i) + ".dll ";
  const char expand[] = "vendor_a.dll";
  harness::SetRegValue(MODULE_LIST_KEY, MODULE_LIST_VALUE, REG_EXPAND_SZ, expand, sizeof expand);
  Expect(Run(), 1,
         {"  registry: KorvanMultiDevdll = REG_EXPAND_SZ \"vendor_a.dll\" (not REG_SZ: ignored)\n",
          "the list comes from the built-in list"});
  harness::SetModuleList(tooLong + " " + many);
  Expect(Run(), 1,
         {"    24. m23.dll\n    skipped (longer than 259 characters): " + tooLong + "\n"
          "    skipped (over 24 entries): m24.dll\n"});
}

TEST_F(Doctor, PinCacheAndLogFacts) {
  Copy("korvan-companion.exe", "korvan-companion.exe");
  Copy("test_vendor.dll", "vendor_a.dll");
  harness::SetModuleList("vendor_a.dll");
  Expect(Run(), 0,
         {"  Korvan_CLT: missing (the companion cannot be started by a verification)\n"
          "  section KorvanPin: does not exist\n  lock: no section\n  companion: not running\n",
          "  C:\\SKF_Korvan.log: does not exist, this user can create it\n"});
  EXPECT_FALSE(harness::LogExists());
  {
    // Someone else's section of the name, open to everybody: the DLL does not use it.
    SECURITY_DESCRIPTOR open;
    InitializeSecurityDescriptor(&open, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorDacl(&open, TRUE, nullptr, FALSE);
    SECURITY_ATTRIBUTES sa = {sizeof sa, &open, FALSE};
    HANDLE squat = CreateFileMappingA(INVALID_HANDLE_VALUE, &sa, PAGE_READWRITE, 0, KORVAN_PIN_SECTION_SIZE,
                                      KORVAN_PIN_SECTION);
    ASSERT_NE(nullptr, squat);
    Expect(Run(), 0,
           {"  section KorvanPin: exists, not the companion's (another owner, or open to others): the DLL does "
            "not use it\n  lock: no section\n"});
    CloseHandle(squat);
  }

  harness::SetRegString(KORVAN_RUN_KEY, KORVAN_RUN_VALUE, "\"C:\\doctor\\korvan-companion.exe\"");
  FILE* log = std::fopen(KORVAN_LOG_PATH, "wb");
  std::fputs("12345", log);
  std::fclose(log);
  Expect(Run(), 0,
         {"  Korvan_CLT = REG_SZ \"\"C:\\doctor\\korvan-companion.exe\"\", the program exists, quoted\n",
          "  C:\\SKF_Korvan.log: 5 bytes, this user can append to it\n"},
         {KORVAN_LOG_ROTATED_PATH});
  // The older part of the log, moved away at the size cap, is named too.
  log = std::fopen(KORVAN_LOG_ROTATED_PATH, "wb");
  std::fputs("1234567", log);
  std::fclose(log);
  Expect(Run(), 0,
         {"  C:\\SKF_Korvan.log: 5 bytes, this user can append to it\n  " KORVAN_LOG_ROTATED_PATH
          ": 7 bytes, the older part of the log, moved away at the size cap (korvan-cli log reads it first)\n"});
  DeleteFileA(KORVAN_LOG_ROTATED_PATH);
  // A program that is not there: the JSON says it is not usable either.
  harness::SetRegString(KORVAN_RUN_KEY, KORVAN_RUN_VALUE, "C:\\doctor\\missing-companion.exe");
  Expect(Run(), 0, {"  Korvan_CLT = REG_SZ \"C:\\doctor\\missing-companion.exe\", no such program, not quoted\n"});
  // A value the DLL refuses: the opening quote without its partner.
  harness::SetRegString(KORVAN_RUN_KEY, KORVAN_RUN_VALUE, "\"C:\\doctor\\korvan-companion.exe");
  Expect(Run(), 0,
         {"  Korvan_CLT = REG_SZ \"\"C:\\doctor\\korvan-companion.exe\", no such program, not a path the DLL can "
          "start (a quote without its partner, text after the closing quote, or 260 characters or more)\n"});

  // Only in the other architecture's registry view, where the DLL finds it too.
  harness::DeleteRegValue(KORVAN_RUN_KEY, KORVAN_RUN_VALUE);
  harness::SetOtherViewString(KORVAN_RUN_KEY, KORVAN_RUN_VALUE, "C:\\doctor\\korvan-companion.exe");
  Expect(Run(), 0,
         {std::string("  Korvan_CLT (") + (sizeof(void*) == 8 ? "32" : "64") +
          "-bit registry view) = REG_SZ \"C:\\doctor\\korvan-companion.exe\", the program exists, not quoted\n"});
  harness::DeleteOtherViewValue(KORVAN_RUN_KEY, KORVAN_RUN_VALUE);

  // A running companion holds the section.
  harness::SetRegString(KORVAN_RUN_KEY, KORVAN_RUN_VALUE, "C:\\doctor\\korvan-companion.exe");
  harness::Child companion("C:\\doctor\\korvan-companion.exe", "", "C:\\", false);
  ASSERT_TRUE(companion.started());
  // The companion takes its instance lock before it makes the section: a
  // doctor between the two sees it running without the section.
  harness::Run r;
  for (int i = 0; i < 100; ++i) {
    r = Run();
    if (r.out.find("companion: running") != std::string::npos &&
        r.out.find("section KorvanPin: exists") != std::string::npos)
      break;
    Sleep(100);
  }
  Expect(r, 0,
         {"  Korvan_CLT = REG_SZ \"C:\\doctor\\korvan-companion.exe\", the program exists, not quoted\n"
          "  section KorvanPin: exists\n  lock: free\n  companion: running\n"});
  // The lock in the section, held by an operation of another process, then free.
  HANDLE section = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, KORVAN_PIN_SECTION);
  ASSERT_NE(nullptr, section);
  char* view = static_cast<char*>(MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, 0));
  ASSERT_NE(nullptr, view);
  InterlockedExchange(&TailOf(view)->lock, 7);
  Expect(Run(), 0, {"  lock: held\n"});
  InterlockedExchange(&TailOf(view)->lock, 0);
  Expect(Run(), 0, {"  lock: free\n"});
  UnmapViewOfFile(view);
  CloseHandle(section);
  harness::RunProgram("C:\\doctor\\korvan-companion.exe", "--stop");
  companion.Finish();
  harness::DeleteLog();
}

// The doctor needs no DLL, neither beside it nor in the system folder; a
// command that uses the DLL says that it is missing, in the system's words:
// the one beside the program, or run elevated the system folder's.
TEST_F(Doctor, RunsWithoutTheDllThatOtherCommandsNeed) {
  Copy("test_vendor.dll", "vendor_a.dll");
  harness::SetModuleList("vendor_a.dll");
  // As the process names its system folder (a 32-bit one's is redirected).
  char sys[MAX_PATH];
  const std::string installed = std::string(sys, GetSystemDirectoryA(sys, MAX_PATH)) + "\\" KORVAN_DLL_FILE;
  ASSERT_TRUE(DeleteFileA(installed.c_str()));
  Expect(Run(), 0, {"Verdict: SKF_EnumDev would pick vendor_a.dll"});
  const struct {
    HANDLE token;
    std::string missing;
  } cases[] = {{harness::LimitedToken(), std::string(kDir) + "\\" KORVAN_DLL_FILE}, {nullptr, installed}};
  for (const auto& c : cases) {
    harness::Run r = harness::RunProgram(std::string(kDir) + "\\korvan-cli.exe", "list", kCwd, c.token);
    EXPECT_EQ(1u, r.exitCode);
    EXPECT_NE(std::string::npos, r.err.find("korvan-cli: cannot load " + c.missing + ": Module not found (error 126)"))
        << r.err;
  }
  ASSERT_TRUE(CopyFileA((ExeFolder() + "\\" KORVAN_DLL_FILE).c_str(), installed.c_str(), FALSE));
}

// A library in the system folder is named one way wherever the report says
// it (a 32-bit doctor in a 64-bit prefix: SysWOW64), and is not taken for a
// second copy where the loader never looks.
TEST_F(Doctor, ALibraryInTheSystemFolderIsNamedOneWay) {
  char sys[MAX_PATH];
  const std::string installed = std::string(sys, GetSystemDirectoryA(sys, MAX_PATH)) + "\\sysvendor.dll";
  ASSERT_TRUE(CopyFileA((ExeFolder() + "\\test_vendor.dll").c_str(), installed.c_str(), FALSE));
  harness::SetModuleList("sysvendor.dll");
  const std::string file = kSystemFolder + "\\sysvendor.dll";
  Expect(Run(), 0, {"  file: " + file + "\n", "  load: loads from " + file + "\n"}, {"not used:"});
  DeleteFileA(installed.c_str());
}

TEST_F(Doctor, JsonHasTheSameFacts) {
  Copy("test_vendor_nowait.dll", "vendor_nowait.dll");
  Copy("test_vendor.dll", "vendor_a.dll");
  harness::SetModuleList("vendor_nowait.dll vendor_a.dll");
  const harness::Run r = Run("--json");
  CheckJson(r);
  Expect(r, 0,
         {"  \"moduleList\": {\n    \"registry\": {\n      \"keyExists\": true,\n      \"exists\": true,\n"
          "      \"type\": \"REG_SZ\",\n      \"value\": \"vendor_nowait.dll vendor_a.dll\"\n    },\n",
          "      \"missingRequired\": [\n        \"SKF_WaitForDevEvent\"\n      ],\n",
          "        \"resultText\": \"0x00000000 SAR_OK: success\",\n        \"size\": 18,\n        \"devices\": [\n"
          "          \"KORVAN-DEMO-0001\"\n        ]\n",
          "  \"pick\": {\n    \"found\": true,\n    \"entry\": \"vendor_a.dll\",\n    \"index\": 2,\n"
          "    \"device\": \"KORVAN-DEMO-0001\",\n"},
         {"Verdict:"});
}

// The decoder's refusal of a Config.ini value reaches the log, never the
// output of the program that loaded the DLL; the result codes that the
// commands print come with their meaning.
TEST_F(Doctor, TheDllWritesNothingToItsHostsOutput) {
  Copy("SKF_USBKeyAPI_Korvan.dll", "SKF_USBKeyAPI_Korvan.dll");
  Copy("test_vendor.dll", "vendor_a.dll");
  Ini(std::string(kDir) + "\\" CONFIG_FILE, "6kxF6s5qDN4p");
  SetEnvironmentVariableA("TV_DEMO", nullptr);
  harness::Run r = harness::RunProgram(std::string(kDir) + "\\korvan-cli.exe", "list", kCwd);
  EXPECT_EQ(1u, r.exitCode);
  EXPECT_EQ("no token: no listed library reports a device (0x0A000001 SAR_FAIL: failed; from SKF_EnumDev: no "
            "listed library reports a token)\n",
            r.out);
  EXPECT_EQ("", r.err);
  const std::vector<std::string> log = harness::LogMessages();
  const std::vector<std::string> expected = {"datalen is error:inlen%8!=0", "szDLLPaths 6kxF6s5qDN4p"};
  EXPECT_NE(log.end(), std::search(log.begin(), log.end(), expected.begin(), expected.end())) << harness::ReadLog();

  SetEnvironmentVariableA("TV_DEMO", "1");
  harness::SetModuleList("vendor_a.dll");
  r = harness::RunProgram(std::string(kDir) + "\\korvan-cli.exe", "info NO-SUCH-TOKEN", kCwd);
  EXPECT_NE(std::string::npos, r.out.find("SKF_ConnectDev(NO-SUCH-TOKEN): 0x0A000003 SAR_NOTSUPPORTYETERR: not "
                                          "supported: no listed library has a token of that name"))
      << r.out << r.err;
  harness::DeleteLog();
}

bool TestRunsElevated() {
  HANDLE token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  TOKEN_ELEVATION e = {};
  DWORD n = 0;
  const bool elevated = GetTokenInformation(token, TokenElevation, &e, sizeof e, &n) && e.TokenIsElevated;
  CloseHandle(token);
  return elevated;
}

// Run by an administrator, the doctor loads nothing it lists unless told
// to: it reads the files. A version.dll beside it (one without the version
// functions) changes nothing: the version resources are read all the same.
TEST_F(Doctor, ElevatedItOnlyInspects) {
  if (!TestRunsElevated()) GTEST_SKIP() << "Wine's user here is not an elevated administrator";
  Copy("test_vendor.dll", "vendor_a.dll");
  Copy("test_vendor_nowait.dll", "vendor_nowait.dll");
  Copy("vendor_dep\\tv_helper.dll", "version.dll");
  Copy("vendor_dep\\test_vendor_dep.dll", "vendor_dep.dll");
  FILE* f = std::fopen("C:\\work\\text.dll", "wb");
  std::fputs("not a library", f);
  std::fclose(f);
  harness::SetModuleList("vendor_dep.dll C:\\work\\text.dll vendor_nowait.dll vendor_a.dll");
  const std::string inspected =
      "Verdict: inspected only, nothing was loaded: SKF_EnumDev would first ask vendor_a.dll (entry 4) for its "
      "tokens; whether it has one shows only when it is loaded (--load); passed over: vendor_dep.dll does not load: "
      "it needs tv_helper.dll, which is not found; C:\\work\\text.dll is not a Windows library; vendor_nowait.dll "
      "is skipped: it lacks the required entry point SKF_WaitForDevEvent\n";
  const std::string version = "  version: Test Vendor Ltd, Test Vendor SKF 2.3.0.7\n";
  const struct {
    const char* what;
    const char* args;
    bool elevated;
    std::vector<std::string> said, unsaid;
  } cases[] = {
      {"elevated", "", true,
       {"Warning: korvan-cli runs elevated (as an administrator): the listed libraries, and a Config.ini beside this "
        "program, may come from folders that other users can write, so they are inspected on disk and not loaded "
        "(--load loads them)\n\nModule list\n",
        "Entry 1: vendor_dep.dll\n  file: C:\\doctor\\vendor_dep.dll\n  version: no version resource\n"
        "  architecture: " + std::string(kOwnArchitecture) + ", as this process\n  load: not tried (inspect-only)\n"
        "  needs: tv_helper.dll (imported by C:\\doctor\\vendor_dep.dll), which is in none of C:\\doctor, " +
            kSystemFolder + "\n",
        "  required entry points: missing SKF_WaitForDevEvent (so SKF_EnumDev skips this library)\n", version,
        inspected},
       {"load: fails", "load: loads", "SKF_EnumDev: 0x"}},
      {"elevated, told to load", "--load", true,
       {"Warning: korvan-cli runs elevated (as an administrator) and --load is given: every listed library is loaded "
        "and runs with an administrator's rights\n",
        "  load: loads from C:\\doctor\\vendor_a.dll\n", version,
        "Verdict: SKF_EnumDev would pick vendor_a.dll (entry 4) and return KORVAN-DEMO-0001"},
       {"inspect-only"}},
      {"not elevated, told to inspect", "--inspect-only", false,
       {"Warning: inspect-only: the listed libraries are read on disk, not loaded\n", version, inspected},
       {"runs elevated", "load: fails", "load: loads"}},
      {"not elevated", "", false, {"  load: loads from C:\\doctor\\vendor_a.dll\n", version}, {"Warning:"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Expect(Run(c.args, kCwd, c.elevated ? nullptr : harness::LimitedToken()), 0, c.said, c.unsaid);
  }
  const nlohmann::json j = CheckJson(harness::RunProgram(std::string(kDir) + "\\korvan-cli.exe", "doctor --json", kCwd));
  EXPECT_EQ(true, j["elevated"]);
  EXPECT_EQ(true, j["inspectOnly"]);
  EXPECT_EQ(false, j["pick"]["found"]);
  EXPECT_EQ(4, j["pick"]["index"]);
  EXPECT_EQ("tv_helper.dll", j["entries"][0]["missingDependencies"][0]["name"]);
  harness::Run both = harness::RunProgram(std::string(kDir) + "\\korvan-cli.exe", "doctor --load --inspect-only", kCwd);
  EXPECT_EQ(2u, both.exitCode);
  EXPECT_NE(std::string::npos, both.err.find("--inspect-only excludes --load")) << both.err;
}

}  // namespace
