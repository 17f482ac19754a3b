// korvan-cli doctor, run from a folder of its own inside the test's Wine
// prefix: the registry, Config.ini files and vendor libraries of each
// situation are put there for real, and the verdicts are read back.
#include <cstdio>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "harness.h"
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
  static harness::Run Run(const std::string& args = "", const std::string& cwd = kCwd) {
    return harness::RunProgram(std::string(kDir) + "\\korvan-cli.exe", "doctor " + args, cwd);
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
          "  required entry points: missing SKF_WaitForDevEvent (SKF_EnumDev does not use it)\n",
          "Entry 2: vendor_nowait.dll\n  file: C:\\doctor\\vendor_nowait.dll\n  version: no version resource\n",
          "Entry 3: vendor_a.dll\n  file: C:\\doctor\\vendor_a.dll\n  version: Test Vendor Ltd, Test Vendor SKF 2.3.0.7\n",
          "  load: loads from C:\\doctor\\vendor_a.dll\n  required entry points: all present\n"
          "  SKF_EnumDev: ",
          "  SKF_EnumDev: 0x00000000 SAR_OK, size 18, devices: KORVAN-DEMO-0001\n",
          "Verdict: SKF_EnumDev would pick vendor_a.dll (entry 3) and return KORVAN-DEMO-0001\n"});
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
  const struct {
    const char* what;
    const char* list;
    bool demo;
    std::vector<std::string> said;
  } cases[] = {
      {"a vendor without devices", "vendor_a.dll", false,
       {"  SKF_EnumDev: 0x00000000 SAR_OK, size 0, no device\n",
        "Verdict: no token would be found: vendor_a.dll reports no device (0x00000000 SAR_OK)\n"}},
      // A library in the current folder would report a device, but the loader never takes it from there.
      {"a library planted in the current folder", "planted.dll", true,
       {"Entry 1: planted.dll\n  file: not found; searched C:\\doctor, " + kSystemFolder,
        "  not used: C:\\work\\planted.dll (the loader never looks there)\n",
        "Verdict: no token would be found: planted.dll not found\n"}},
      {"a library that is not a library", "C:\\work\\text.dll", true,
       {"  architecture: not a Windows library\n", "  load: fails: ", "Verdict: no token would be found: C:\\work\\text.dll does not load\n"}},
  };
  FILE* f = std::fopen("C:\\work\\text.dll", "wb");
  std::fputs("not a library", f);
  std::fclose(f);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetEnvironmentVariableA("TV_DEMO", c.demo ? "1" : nullptr);
    harness::SetModuleList(c.list);
    Expect(Run(), 1, c.said);
  }
}

// Where the list comes from when the registry has none: each kind of
// Config.ini, and the built-in list.
// The test vendor as built for the other architecture: it cannot load, and
// the doctor says why in words.
TEST_F(Doctor, VendorOfTheOtherArchitecture) {
#ifndef KORVAN_OTHER_ARCH_DIR
  GTEST_SKIP() << "built without the other architecture";
#else
  std::string other = std::string("Z:") + KORVAN_OTHER_ARCH_DIR + "/test_vendor.dll";
  for (char& ch : other)
    if (ch == '/') ch = '\\';
  ASSERT_TRUE(CopyFileA(other.c_str(), "C:\\doctor\\vendor_other.dll", FALSE)) << other;
  harness::SetModuleList("vendor_other.dll");
  const std::string words = sizeof(void*) == 8 ? "a 32-bit library (x86) in a 64-bit process"
                                               : "a 64-bit library (x64) in a 32-bit process";
  Expect(Run(), 1,
         {"Entry 1: vendor_other.dll\n  file: C:\\doctor\\vendor_other.dll\n", "  architecture: " + words + "\n",
          "  load: fails: ", "(error 193)\n",
          "Verdict: no token would be found: vendor_other.dll is " + words + "\n"});
#endif
}

TEST_F(Doctor, ModuleListSources) {
  Copy("test_vendor.dll", "vendor_a.dll");
  const std::string main = std::string(kDir) + "\\" CONFIG_FILE;
  const std::string toolDir = std::string(kDir) + "\\" CONFIG_FOLDER;
  const std::string tool = toolDir + "\\" CONFIG_FILE;
  unsigned char otherKey[kConfigKeyBlockSize] = {'o', 't', 'h', 'e', 'r'};
  const std::string good = EncodeConfigValue("vendor_a.dll");
  const std::string foreign = EncodeConfigValueWithKey("vendor_a.dll", otherKey);
  const struct {
    const char* what;
    const char* mainValue;  // null: no file; "": a file without the key
    const char* toolValue;
    DWORD exitCode;
    std::vector<std::string> said;
  } cases[] = {
      {"no Config.ini", nullptr, nullptr, 1,
       {"  Config.ini: C:\\doctor\\DetectionTool2\\Config.ini does not exist\n"
        "  Config.ini: C:\\doctor\\Config.ini does not exist\n"
        "  the list comes from the built-in list; SKF_EnumDev tries, in this order:\n    1. SKF_AHMIX.dll\n"}},
      {"Config.ini beside the program", good.c_str(), nullptr, 0,
       {"  Config.ini: C:\\doctor\\Config.ini exists, has [szDLLPaths] szDLLPath\n",
        "  Config.ini value decodes under this build's key to \"vendor_a.dll\"\n",
        "  the list comes from Config.ini; SKF_EnumDev tries, in this order:\n    1. vendor_a.dll\n",
        "Verdict: SKF_EnumDev would pick vendor_a.dll (entry 1)"}},
      {"a value of another key", foreign.c_str(), nullptr, 1,
       {"  Config.ini: C:\\doctor\\Config.ini exists, has [szDLLPaths] szDLLPath\n",
        "under this build's key (made with another key",
        "the list comes from the built-in list"}},
      {"the tool folder's file without the key hides the other", good.c_str(), "", 1,
       {"  Config.ini: C:\\doctor\\DetectionTool2\\Config.ini exists, has no [szDLLPaths] szDLLPath\n"
        "  the list comes from the built-in list"}},
      {"the tool folder's file", nullptr, good.c_str(), 0,
       {"  Config.ini: C:\\doctor\\DetectionTool2\\Config.ini exists, has [szDLLPaths] szDLLPath\n",
        "the list comes from Config.ini"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DeleteFileA(main.c_str());
    DeleteFileA(tool.c_str());
    RemoveDirectoryA(toolDir.c_str());
    if (c.mainValue) Ini(main, *c.mainValue ? c.mainValue : nullptr);
    if (c.toolValue) {
      CreateDirectoryA(toolDir.c_str(), nullptr);
      Ini(tool, *c.toolValue ? c.toolValue : nullptr);
    }
    Expect(Run(), c.exitCode, c.said);
  }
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
          "  section KorvanPin: does not exist\n  lock KorvanPinLock: not created\n  companion: not running\n",
          "  C:\\SKF_Korvan.log: does not exist, this user can create it\n"});
  EXPECT_FALSE(harness::LogExists());

  harness::SetRegString(KORVAN_RUN_KEY, KORVAN_RUN_VALUE, "\"C:\\doctor\\korvan-companion.exe\"");
  FILE* log = std::fopen(KORVAN_LOG_PATH, "wb");
  std::fputs("12345", log);
  std::fclose(log);
  Expect(Run(), 0,
         {"  Korvan_CLT = REG_SZ \"\"C:\\doctor\\korvan-companion.exe\"\", the program exists, quoted\n",
          "  C:\\SKF_Korvan.log: 5 bytes, this user can append to it\n"});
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
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi;
  char cmd[] = "C:\\doctor\\korvan-companion.exe";
  ASSERT_TRUE(CreateProcessA(nullptr, cmd, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  harness::Run r;
  for (int i = 0; i < 100; ++i) {
    r = Run();
    if (r.out.find("companion: running") != std::string::npos) break;
    Sleep(100);
  }
  Expect(r, 0,
         {"  Korvan_CLT = REG_SZ \"C:\\doctor\\korvan-companion.exe\", the program exists, not quoted\n"
          "  section KorvanPin: exists\n  lock KorvanPinLock: not created\n  companion: running\n"});
  // The lock, held by an operation of another process, then free.
  HANDLE lock = CreateMutexA(nullptr, TRUE, KORVAN_PIN_LOCK);
  Expect(Run(), 0, {"  lock KorvanPinLock: held by another thread or process\n"});
  ReleaseMutex(lock);
  Expect(Run(), 0, {"  lock KorvanPinLock: free\n"});
  CloseHandle(lock);
  harness::RunProgram("C:\\doctor\\korvan-companion.exe", "--stop");
  WaitForSingleObject(pi.hProcess, 30000);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  harness::DeleteLog();
}

// The doctor needs no DLL beside it; a command that uses the DLL says that
// it is missing, in the system's words.
TEST_F(Doctor, RunsWithoutTheDllThatOtherCommandsNeed) {
  Copy("test_vendor.dll", "vendor_a.dll");
  harness::SetModuleList("vendor_a.dll");
  Expect(Run(), 0, {"Verdict: SKF_EnumDev would pick vendor_a.dll"});
  harness::Run r = harness::RunProgram(std::string(kDir) + "\\korvan-cli.exe", "list", kCwd);
  EXPECT_EQ(1u, r.exitCode);
  EXPECT_NE(std::string::npos,
            r.err.find("korvan-cli: cannot load C:\\doctor\\SKF_USBKeyAPI_Korvan.dll: Module not found (error 126)"))
      << r.err;
}

TEST_F(Doctor, JsonHasTheSameFacts) {
  Copy("test_vendor_nowait.dll", "vendor_nowait.dll");
  Copy("test_vendor.dll", "vendor_a.dll");
  harness::SetModuleList("vendor_nowait.dll vendor_a.dll");
  Expect(Run("--json"), 0,
         {"  \"moduleList\": {\n    \"registry\": {\n      \"keyExists\": true,\n      \"exists\": true,\n"
          "      \"type\": \"REG_SZ\",\n      \"value\": \"vendor_nowait.dll vendor_a.dll\"\n    },\n",
          "      \"missingRequired\": [\n        \"SKF_WaitForDevEvent\"\n      ],\n",
          "        \"resultText\": \"0x00000000 SAR_OK\",\n        \"size\": 18,\n        \"devices\": [\n"
          "          \"KORVAN-DEMO-0001\"\n        ]\n",
          "  \"pick\": {\n    \"found\": true,\n    \"entry\": \"vendor_a.dll\",\n    \"index\": 2,\n"
          "    \"device\": \"KORVAN-DEMO-0001\",\n"},
         {"Verdict:"});
}

}  // namespace
