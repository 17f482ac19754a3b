// Through the built DLL as an application uses it: enumerate, connect, and
// reach the token's library; and the command-line user on the demo token.
#include <cstring>
#include <string>
#include <vector>

#include "fixture.h"
#include "gtest/gtest.h"

namespace fwd {
namespace {

struct RoutedDll : ::testing::Test {
  HMODULE dll = nullptr;
  void SetUp() override {
    harness::DeleteLog();
    dll = LoadLibraryA((ExeFolder() + "\\SKF_USBKeyAPI_Korvan.dll").c_str());
    ASSERT_NE(nullptr, dll);
  }
  void TearDown() override {
    harness::ClearModuleList();
    harness::ClearLogSettings();
    if (dll) FreeLibrary(dll);
  }
  template <typename T>
  T Export(const char* name) {
    return reinterpret_cast<T>(GetProcAddress(dll, name));
  }
  void EnumerateAndConnect(harness::Vendor& v, const char* list) {
    v.SetDeviceNames({"E2E-TOKEN"});
    harness::SetModuleList(list);
    char names[1024] = {0};
    ULONG size = sizeof names;
    ASSERT_EQ(SAR_OK, Export<PFN_SKF_EnumDev>("SKF_EnumDev")(TRUE, names, &size));
    DEVHANDLE h = nullptr;
    ASSERT_EQ(SAR_OK, Export<PFN_SKF_ConnectDev>("SKF_ConnectDev")(names, &h));
  }
};

TEST_F(RoutedDll, ForwardsTheParameterBlockAndTheOutputDump) {
  // Set before the DLL's first entry, which reads it.
  harness::SetLogSetting(LOG_DUMPS_VALUE, 1);
  harness::Vendor v("vendor_b.dll");
  EnumerateAndConnect(v, "vendor_b.dll");
  v.ClearCalls();
  harness::DeleteLog();

  BLOCKCIPHERPARAM param;
  for (int i = 0; i < MAX_IV_LEN; ++i) param.IV[i] = static_cast<BYTE>(i);
  param.IVLen = 16;
  param.PaddingType = 1;
  param.FeedBitLen = 0x80;
  EXPECT_EQ(SAR_OK, Export<PFN_SKF_EncryptInit>("SKF_EncryptInit")(reinterpret_cast<HANDLE>(0x51), param));
  auto init = v.CallsOf("SKF_EncryptInit");
  ASSERT_EQ(1u, init.size());
  ASSERT_EQ(sizeof(void*) == 8 ? 2u : 12u, init[0].words.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&param), sizeof param), v.Capture(0, 2));

  v.SetOutBytes("SKF_Encrypt", TV_ANY_CALL, 4, "\xc1\xc2\xc3\xc4", 4, 5, 0xFFFFFFFF);
  BYTE plain[3] = {'a', 'b', 'c'};
  BYTE cipher[3];
  ULONG len = sizeof cipher;
  EXPECT_EQ(SAR_OK, Export<PFN_SKF_Encrypt>("SKF_Encrypt")(reinterpret_cast<HANDLE>(0x51), plain, 3, cipher, &len));
  EXPECT_EQ((std::vector<std::string>{"SKF_EncryptInit begin, hKey=51", "SKF_EncryptInit end ok dwRet = 0",
                                      "SKF_Encrypt begin, hKey=51, ulDataLen=3", " c1 c2 c3",
                                      "SKF_Encrypt end ok dwRet = 0"}),
            harness::LogMessages());
}

// Enumeration puts the module into the first record under its listed
// name, so the file-based container list applies in the real DLL.
TEST_F(RoutedDll, TheContainerListComesFromTheFileForThatLibrary) {
  harness::Vendor v("gm3k_for_bjca.dll");
  EnumerateAndConnect(v, "vendor_missing.dll gm3k_for_bjca.dll");
  FILEATTRIBUTE attr = {};
  attr.FileSize = 9;
  v.SetOutBytes("SKF_GetFileInfo", TV_ANY_CALL, 3, &attr, sizeof attr, 0, 0);
  v.SetOutBytes("SKF_ReadFile", TV_ANY_CALL, 5, "C1\0C2\0\0", 7, 6, 7);
  harness::DeleteLog();
  char list[64];
  std::memset(list, 0x7e, sizeof list);
  ULONG size = sizeof list;
  EXPECT_EQ(SAR_OK, Export<PFN_SKF_EnumContainer>("SKF_EnumContainer")(reinterpret_cast<HAPPLICATION>(0xA7), list,
                                                                 &size));
  EXPECT_EQ(7u, size);
  EXPECT_EQ(std::string("C1\0C2\0\0\0\x7e", 9), std::string(list, 9));
  EXPECT_TRUE(v.CallsOf("SKF_EnumContainer").empty());
  EXPECT_EQ((std::vector<std::string>{"SKF_EnumContainer begin, hApplication=a7",
                                      "SKF_GetFileInfo begin, hApplication=a7, szFileName=BJCAENVSN",
                                      "SKF_GetFileInfo end ok dwRet = 0", "SKF_EnumContainer end ok dwRet = 0"}),
            harness::LogMessages());
}

// ---- korvan-cli on the test vendor's demo token ----

// Runs korvan-cli with the arguments and returns what it printed.
std::string RunCli(const std::string& args, DWORD* exitCode) {
  harness::Run r = harness::RunProgram("korvan-cli.exe", args);
  *exitCode = r.exitCode;
  return r.out + r.err;
}

TEST(Cli, ShowsWhatTheTokenHolds) {
  harness::SetModuleList("vendor_c.dll");
  SetEnvironmentVariableA("TV_DEMO", "1");
  const char kCert[] =
      " 30 82 01 0a 02 82 01 01 00 c4 4b 6f 72 76 61 6e 20 64 65 6d 6f 20 63 65 72 74 02 03 01 00 01\n";
  const struct {
    std::string args;
    std::string printed;  // expected to be contained in the output
    DWORD exitCode;
  } cases[] = {
      {"apps", "DEMO_APP\n", 0},
      {"containers DEMO_APP", "SIGN_CON\nENC_CON\n", 0},
      {"cert DEMO_APP SIGN_CON",
       std::string("sign certificate (31 bytes):") + kCert + "enc certificate (31 bytes):" + kCert, 0},
      {"info KORVAN-DEMO-0001", "Manufacturer     Test Vendor Ltd\nIssuer           Demo Issuer\n", 0},
      {"cert DEMO_APP SIGN_CON --out C:\\korvan-demo",
       "sign certificate: 31 bytes to C:\\korvan-demo.sign.cer\n"
       "enc certificate: 31 bytes to C:\\korvan-demo.enc.cer\n",
       0},
      {"containers", "", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    DWORD exitCode = 99;
    std::string out = RunCli(c.args, &exitCode);
    EXPECT_EQ(c.exitCode, exitCode) << out;
    EXPECT_NE(std::string::npos, out.find(c.printed)) << out;
  }
  WIN32_FILE_ATTRIBUTE_DATA fa;
  ASSERT_TRUE(GetFileAttributesExA("C:\\korvan-demo.enc.cer", GetFileExInfoStandard, &fa));
  EXPECT_EQ(31u, fa.nFileSizeLow);
  SetEnvironmentVariableA("TV_DEMO", nullptr);
  harness::ClearModuleList();
}

}  // namespace
}  // namespace fwd
