// SKF_EnumDev and the module list it reads: which source gives the list,
// which vendor is kept, and what reaches the caller.
#include <algorithm>
#include <string>

#include "core_fixture.h"
#include "tools/korvan-config/config_encode.h"

namespace {

using harness::LogMessages;
using Lines = std::vector<std::string>;

// The entries an enumeration tried, from its szDLLPath lines.
Lines TriedEntries() {
  Lines tried;
  const std::string mark = "  || ";
  for (const std::string& line : LogMessages())
    if (line.rfind("SKF_EnumDev  szDLLPath i = ", 0) == 0) tried.push_back(line.substr(line.find(mark) + mark.size()));
  return tried;
}

std::string ConfigLine() {
  for (const std::string& line : LogMessages())
    if (line.rfind("szDLLPaths ", 0) == 0) return line;
  return "(none)";
}

const Lines kBuiltIn = {"SKF_AHMIX.dll", "SKF_APP_HSIC.dll", "ShuttleCsp11_3003.dll", "SKF_HT_AH.dll",
                        "SKF_HT_AH_30626.dll"};

class EnumDevTest : public CoreTest {
 protected:
  std::string exeDir = ExeFolder();
  std::string mainIni = exeDir + "\\" CONFIG_FILE;
  std::string toolDir = exeDir + "\\" CONFIG_FOLDER;
  std::string toolIni = toolDir + "\\" CONFIG_FILE;

  void TearDown() override {
    ClearConfig();
    CoreTest::TearDown();
  }

  void ClearConfig() {
    DeleteFileA(mainIni.c_str());
    DeleteFileA(toolIni.c_str());
    RemoveDirectoryA(toolDir.c_str());
  }

  static void WriteIni(const std::string& path, const char* value) {
    if (value)
      ASSERT_TRUE(WritePrivateProfileStringA(CONFIG_SECTION, CONFIG_KEY, value, path.c_str()));
    else
      ASSERT_TRUE(WritePrivateProfileStringA("Other", "key", "x", path.c_str()));
  }

  ULONG Enumerate(std::string* names = nullptr, ULONG* size = nullptr) {
    char buf[1024];
    std::memset(buf, 0x7E, sizeof buf);
    ULONG n = 0xDEAD;
    ULONG rv = SKF_EnumDev(TRUE, buf, &n);
    if (names) *names = std::string(buf, n < 1024 ? n : 0);
    if (size) *size = n;
    return rv;
  }
};

// Which source gives the list: the registry value (REG_SZ only), else the
// Config.ini of the DetectionTool2 folder when that file exists, else the
// one beside the program, else the built-in names. The szDLLPaths line
// shows the raw Config.ini value read last.
TEST_F(EnumDevTest, WhichSourceGivesTheList) {
  const std::string encoded = EncodeConfigValue("missing_p.dll   missing_q.dll");
  ASSERT_FALSE(encoded.empty());
  const char* const kNoFile = nullptr;
  const std::string kNoKey = "(a file without the key)";
  const std::string kTooLong = " " + std::string(260, 'x') + " ";
  struct Case {
    const char* name;
    DWORD regType;  // 0: no registry value
    const char* regText;
    const char* mainIni;  // null: no file
    const char* toolIni;  // null: no file
    const char* readBefore;  // a Config.ini value that an earlier enumeration read
    Lines tried;
    std::string configLine;
  } cases[] = {
      {"the registry value, split at blanks; Config.ini is not read", REG_SZ, "missing_x.dll  missing_y.dll ",
       "UNREAD", kNoFile, nullptr, {"missing_x.dll", "missing_y.dll"}, "szDLLPaths "},
      {"a registry value of another type is ignored", REG_EXPAND_SZ, "missing_x.dll", "RAW-MAIN", kNoFile, nullptr,
       kBuiltIn, "szDLLPaths RAW-MAIN"},
      {"the DetectionTool2 file wins", 0, nullptr, "RAW-MAIN", "RAW-TOOL", nullptr, kBuiltIn,
       "szDLLPaths RAW-TOOL"},
      {"the DetectionTool2 file wins even without the key", 0, nullptr, "RAW-MAIN", kNoKey.c_str(), nullptr,
       kBuiltIn, "szDLLPaths "},
      {"an encoded value gives its list", 0, nullptr, encoded.c_str(), kNoFile, nullptr,
       {"missing_p.dll", "missing_q.dll"}, "szDLLPaths " + encoded},
      {"an undecodable value gives the built-in names", 0, nullptr, "not base64 of a list", kNoFile, nullptr,
       kBuiltIn, "szDLLPaths not base64 of a list"},
      {"an empty value gives the built-in names", 0, nullptr, "", kNoFile, nullptr, kBuiltIn, "szDLLPaths "},
      {"a registry value of blanks is no list: Config.ini gives it", REG_SZ, "   ", encoded.c_str(), kNoFile, nullptr,
       {"missing_p.dll", "missing_q.dll"}, "szDLLPaths " + encoded},
      {"a registry value of entries too long to load is no list either", REG_SZ, kTooLong.c_str(), encoded.c_str(),
       kNoFile, nullptr, {"missing_p.dll", "missing_q.dll"}, "szDLLPaths " + encoded},
      {"no Config.ini gives the built-in names", 0, nullptr, kNoFile, kNoFile, nullptr, kBuiltIn, "szDLLPaths "},
      {"the registry value, once set, wins; the line shows the value read last", REG_SZ, "missing_r.dll",
       encoded.c_str(), kNoFile, encoded.c_str(), {"missing_r.dll"}, "szDLLPaths " + encoded},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearConfig();
    ResetCore();
    if (c.readBefore) {
      WriteIni(mainIni, c.readBefore);
      Enumerate();
      harness::DeleteLog();
    }
    if (c.regType) harness::SetRegValue(MODULE_LIST_KEY, MODULE_LIST_VALUE, c.regType, c.regText,
                                        static_cast<DWORD>(std::strlen(c.regText) + 1));
    if (c.mainIni) WriteIni(mainIni, c.mainIni == kNoKey ? nullptr : c.mainIni);
    if (c.toolIni) {
      CreateDirectoryA(toolDir.c_str(), nullptr);
      WriteIni(toolIni, c.toolIni == kNoKey ? nullptr : c.toolIni);
    }
    ULONG size = 0xDEAD;
    EXPECT_EQ(SAR_FAIL, Enumerate(nullptr, &size));
    EXPECT_EQ(0u, size);
    EXPECT_EQ(c.tried, TriedEntries());
    EXPECT_EQ(c.configLine, ConfigLine()) << "the log shows the value as stored, not the list";
  }
}

// The decoder's refusal of a value is written to the log in its own words,
// before the line with the value; nothing reaches the host's output.
TEST_F(EnumDevTest, TheDecodersRefusalGoesToTheLog) {
  WriteIni(mainIni, "6kxF6s5qDN4p");  // 9 bytes: not whole blocks
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(SAR_FAIL, Enumerate());
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
  EXPECT_EQ("", testing::internal::GetCapturedStderr());
  const Lines log = LogMessages();
  const Lines expected = {"datalen is error:inlen%8!=0", "szDLLPaths 6kxF6s5qDN4p"};
  EXPECT_NE(log.end(), std::search(log.begin(), log.end(), expected.begin(), expected.end())) << harness::ReadLog();
}

TEST_F(EnumDevTest, AtMost24EntriesAreTried) {
  std::string list;
  for (int i = 0; i < 30; ++i) list += "missing" + std::to_string(i) + ".dll ";
  harness::SetModuleList(list);
  Enumerate();
  Lines tried = TriedEntries();
  ASSERT_EQ(24u, tried.size());
  EXPECT_EQ("missing23.dll", tried.back());
}

TEST_F(EnumDevTest, FirstVendorWithDevicesIsKeptInRecordZero) {
  {
    harness::Vendor none("vendor_a.dll"), two("vendor_b.dll");
    none.SetDevices("\0\0", 2, SAR_OK);  // answers, but lists no name
    two.SetDeviceNames({"TOKEN-B1", "TOKEN-B2"});
    harness::SetModuleList("unloadable.dll vendor_a.dll vendor_b.dll vendor_c.dll");
    std::string names;
    ULONG size;
    ASSERT_EQ(SAR_OK, Enumerate(&names, &size));
    EXPECT_EQ(std::string("TOKEN-B1\0\0", 10), names);
    EXPECT_EQ(10u, size);
    EXPECT_EQ(GetModuleHandleA("vendor_b.dll"), Record(0)->hModule);
    EXPECT_STREQ("TOKEN-B1", Record(0)->szDevName);
    EXPECT_STREQ("vendor_b.dll", Record(0)->szDLLPath);
    EXPECT_EQ(nullptr, CurrentRecord()) << "enumeration selects nothing";
    EXPECT_EQ(nullptr, GetModuleHandleA("vendor_c.dll")) << "entries after the success are not tried";
    auto calls = two.CallsOf("SKF_EnumDev");
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(TRUE, static_cast<BOOL>(calls[0].words[0]));
  }
  EXPECT_EQ(nullptr, GetModuleHandleA("vendor_a.dll")) << "the vendor without devices was released";
  EXPECT_NE(nullptr, GetModuleHandleA("vendor_b.dll")) << "the vendor with devices stays loaded";

  EXPECT_EQ((Lines{"SKF_EnumDev begin, bPresent=1", "szDLLPaths ",
                   "SKF_EnumDev  szDLLPath i = 0  || unloadable.dll",
                   "SKF_EnumDev  szDLLPath i = 1  || vendor_a.dll", "Korvan_SKF_EnumDev Start j = 0",
                   "Korvan_SKF_EnumDev End  dwRet = 0  nTempListSize = 2", "SKF_EnumDev FreeSKFAPI  j = 0",
                   "SKF_EnumDev  szDLLPath i = 2  || vendor_b.dll", "Korvan_SKF_EnumDev Start j = 0",
                   "Korvan_SKF_EnumDev End  dwRet = 0  nTempListSize = 19", "SKF_EnumDev ok  i = 2",
                   "SKF_EnumDev ok1", "SKF_EnumDev ok"}),
            LogMessages());
}

// The test vendor of the other architecture cannot be loaded into this
// process: it counts as a library that does not load, and the walk goes on.
TEST_F(EnumDevTest, AVendorLibraryOfTheOtherArchitectureIsSkipped) {
  const std::string other = harness::OtherArchDir();
  if (other.empty()) GTEST_SKIP() << "built without the other architecture";
  const std::string foreign = other + "\\test_vendor.dll";
  ASSERT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(foreign.c_str())) << foreign;
  harness::Vendor own("vendor_b.dll");
  own.SetDeviceNames({"TOKEN-B1"});
  harness::SetModuleList(foreign + " vendor_b.dll");
  std::string names;
  ASSERT_EQ(SAR_OK, Enumerate(&names));
  EXPECT_EQ(std::string("TOKEN-B1\0\0", 10), names);
  EXPECT_STREQ("vendor_b.dll", Record(0)->szDLLPath);
  EXPECT_EQ((Lines{foreign, "vendor_b.dll"}), TriedEntries());
  EXPECT_EQ(nullptr, GetModuleHandleA(foreign.c_str()));
}

TEST_F(EnumDevTest, SizeQueryAndNullSize) {
  harness::SetModuleList("vendor_a.dll");
  ULONG size = 0;
  EXPECT_EQ(SAR_OK, SKF_EnumDev(TRUE, nullptr, &size));
  EXPECT_EQ(1024u, size);
  EXPECT_EQ(nullptr, GetModuleHandleA("vendor_a.dll")) << "a size query loads nothing";
  EXPECT_EQ((Lines{"SKF_EnumDev begin, bPresent=1", "szDLLPaths ", "SKF_EnumDev NULL ok"}), LogMessages());

  char buf[64];
  EXPECT_EQ(SAR_INVALIDPARAMERR, SKF_EnumDev(TRUE, buf, nullptr));
  EXPECT_EQ(SAR_INVALIDPARAMERR, SKF_EnumDev(TRUE, nullptr, nullptr));
}

TEST_F(EnumDevTest, RememberedModuleIsTriedFirst) {
  harness::Vendor a("vendor_a.dll"), b("vendor_b.dll");
  b.SetDeviceNames({"TOKEN-B"});
  harness::SetModuleList("vendor_a.dll vendor_b.dll");
  ASSERT_EQ(SAR_OK, Enumerate());
  EXPECT_STREQ("vendor_b.dll", g_szLastDLLPath);

  harness::DeleteLog();
  ASSERT_EQ(SAR_OK, Enumerate());
  EXPECT_EQ((Lines{"vendor_b.dll"}), TriedEntries());

  // Once a module is remembered, the list never falls back to Config.ini.
  harness::ClearModuleList();
  b.SetDeviceNames({});
  harness::DeleteLog();
  EXPECT_EQ(SAR_FAIL, Enumerate());
  EXPECT_EQ((Lines{"vendor_b.dll"}), TriedEntries());
}

TEST_F(EnumDevTest, OneModuleIsNeverRemembered) {
  harness::Vendor g("GZCA_HLJ_SKF_API.dll");
  g.SetDeviceNames({"TOKEN-G"});
  harness::SetModuleList("GZCA_HLJ_SKF_API.dll");
  ASSERT_EQ(SAR_OK, Enumerate());
  EXPECT_STREQ("", g_szLastDLLPath);

  std::string full = ExeFolder() + "\\GZCA_HLJ_SKF_API.dll";
  harness::SetModuleList(full);
  ASSERT_EQ(SAR_OK, Enumerate());
  EXPECT_EQ(full, g_szLastDLLPath) << "a path that ends in the name is not that name";
}

TEST_F(EnumDevTest, ConnectWithTheReturnedNameReachesTheVendor) {
  harness::Vendor b("vendor_b.dll");
  b.SetDeviceNames({"TOKEN-B"});
  harness::SetModuleList("vendor_b.dll");
  char names[1024];
  ULONG size = sizeof names;
  ASSERT_EQ(SAR_OK, SKF_EnumDev(TRUE, names, &size));
  DEVHANDLE h;
  EXPECT_EQ(SAR_OK, SKF_ConnectDev(names, &h));
  EXPECT_EQ(Record(0), CurrentRecord());
}

}  // namespace
