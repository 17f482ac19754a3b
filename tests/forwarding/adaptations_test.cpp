// Container enumeration, certificate export and public-key export for the
// vendor libraries that need them done their way, told by the path in the
// first record of the module table.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "fixture.h"
#include "gtest/gtest.h"

namespace fwd {
namespace {

const ULONG kFail1 = 0x0A00001B;
const ULONG kFail2 = 0x0A00001C;
const HAPPLICATION kApp = reinterpret_cast<HAPPLICATION>(0xA1);
const HCONTAINER kCon = reinterpret_cast<HCONTAINER>(0xC0);

std::string Dec(ULONG v) { return std::to_string(static_cast<int>(v)); }

// The bSignFlag word of each call of one vendor function, in order.
std::vector<ULONG> Flags(harness::Vendor& v, const char* name) {
  std::vector<ULONG> flags;
  for (auto& c : v.CallsOf(name)) flags.push_back(c.words[1]);
  return flags;
}

std::vector<std::string> Names(harness::Vendor& v) {
  std::vector<std::string> names;
  for (auto& c : v.Calls()) names.push_back(c.name);
  return names;
}

// ---- the container list from the application file ----

class ContainerFile : public Connected {
 protected:
  void SetUp() override {
    Connected::SetUp();
    UseVendor("gm3k_for_bjca.dll");
  }
  // What the vendor says of the file and reads from it.
  void ScriptFile(const std::string& content, ULONG fileSize, ULONG reported, ULONG readResult = SAR_OK) {
    FILEATTRIBUTE attr;
    std::memset(&attr, 0, sizeof attr);
    std::strcpy(attr.FileName, "BJCAENVSN");
    attr.FileSize = fileSize;
    V().SetOutBytes("SKF_GetFileInfo", TV_ANY_CALL, 3, &attr, sizeof attr, 0, 0);
    V().SetOutBytes("SKF_ReadFile", TV_ANY_CALL, 5, content.data(), static_cast<ULONG>(content.size()), 6,
                    reported);
    V().SetResult("SKF_ReadFile", TV_ANY_CALL, readResult);
  }
  std::vector<std::string> FileLines(ULONG readResult) {
    return {"SKF_EnumContainer begin, hApplication=a1",
            "SKF_GetFileInfo begin, hApplication=a1, szFileName=BJCAENVSN",
            "SKF_GetFileInfo end ok dwRet = 0", "SKF_EnumContainer end ok dwRet = " + Dec(readResult)};
  }
};

TEST_F(ContainerFile, TheListIsTheFilesBytesWithinTheCallersBuffer) {
  const std::string list("CON-A\0CON-B\0", 12);
  const std::string ten("0123456789");
  const struct {
    const char* what;
    std::string content;
    ULONG reported;
    ULONG readResult;
    ULONG capacity;
    bool nullSize;
    ULONG result;
    ULONG size;          // *pulSize afterwards
    std::string copied;  // the caller's buffer afterwards; empty: untouched
  } cases[] = {
      {"the list and one zero byte", list, 12, SAR_OK, 64, false, SAR_OK, 12, list + '\0'},
      {"a failed read still hands over its bytes", "CON-A", 5, 0x0A00000F, 64, false, 0x0A00000F, 5,
       std::string("CON-A\0", 6)},
      {"exactly fits with the zero", ten, 10, SAR_OK, 11, false, SAR_OK, 10, ten + '\0'},
      {"one byte short", ten, 10, SAR_OK, 10, false, SAR_BUFFER_TOO_SMALL, 11, ""},
      {"no size word", ten, 10, SAR_OK, 64, true, SAR_BUFFER_TOO_SMALL, 0, ""},
      {"vendor reports 0xFFFFFFFF", list, 0xFFFFFFFF, SAR_OK, 64, false, SAR_BUFFER_TOO_SMALL, 204801, ""},
      {"failed read that does not fit", ten, 100, 0x0A00000F, 64, false, 0x0A00000F, 101, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    V().Reset();
    harness::DeleteLog();
    ScriptFile(c.content, 0x77, c.reported, c.readResult);
    std::string buf(256, '\xEE');
    ULONG size = c.capacity;
    EXPECT_EQ(c.result, SKF_EnumContainer(kApp, &buf[0], c.nullSize ? nullptr : &size));
    if (!c.nullSize) {
      EXPECT_EQ(c.size, size);
    }
    std::string expected = c.copied + std::string(256 - c.copied.size(), '\xEE');
    EXPECT_EQ(harness::Hex(expected.data(), 256), harness::Hex(buf.data(), 256));
    EXPECT_EQ(FileLines(c.readResult), harness::LogMessages());

    EXPECT_EQ((std::vector<std::string>{"SKF_GetFileInfo", "SKF_ReadFile"}), Names(V()));
    auto read = V().CallsOf("SKF_ReadFile");
    ASSERT_EQ(1u, read.size());
    EXPECT_EQ(0xA1u, read[0].words[0]);
    EXPECT_EQ(0u, read[0].words[2]);     // offset
    EXPECT_EQ(0x77u, read[0].words[3]);  // the file's size
    EXPECT_EQ("BJCAENVSN", V().Capture(1, 2));
    EXPECT_EQ("BJCAENVSN", V().Capture(0, 2));
  }
}

// The read states the 204800 bytes of our buffer as its capacity and asks
// for no more than that, whatever size the token reports for the file, and
// a longer file is cut there.
TEST_F(ContainerFile, AFileLargerThanTheBufferIsReadUpToTheBuffer) {
  std::string content(300000, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('A' + i % 26);
  for (ULONG fileSize : {300000UL, 204801UL, 0xFFFFFFFFUL}) {
    SCOPED_TRACE(fileSize);
    V().Reset();
    ScriptFile(content, fileSize, 300000);
    std::string buf(204801 + 16, '\xEE');
    ULONG size = 204801;
    EXPECT_EQ(SAR_OK, SKF_EnumContainer(kApp, &buf[0], &size));
    EXPECT_EQ(204800u, size);
    EXPECT_EQ(0, std::memcmp(buf.data(), content.data(), 204800));
    EXPECT_EQ('\0', buf[204800]);
    EXPECT_EQ('\xEE', buf[204801]);
    auto read = V().CallsOf("SKF_ReadFile");
    ASSERT_EQ(1u, read.size());
    EXPECT_EQ(204800u, read[0].words[3]) << "the size asked for";
  }
}

TEST_F(ContainerFile, ASizeQueryGoesToTheVendorsEnumeration) {
  ULONG size = 0;
  V().SetOutDword("SKF_EnumContainer", TV_ANY_CALL, 3, 40);
  EXPECT_EQ(SAR_OK, SKF_EnumContainer(kApp, nullptr, &size));
  EXPECT_EQ(40u, size);
  EXPECT_EQ((std::vector<std::string>{"SKF_EnumContainer"}), Names(V()));
  EXPECT_EQ((std::vector<std::string>{"SKF_EnumContainer begin, hApplication=a1",
                                      "SKF_EnumContainer end ok dwRet = 0"}),
            harness::LogMessages());
}

TEST_F(ContainerFile, WithoutTheFileTheAnswerIsNotSupported) {
  V().SetResult("SKF_GetFileInfo", TV_ANY_CALL, 0x0A000031);
  std::string buf(16, '\xEE');
  ULONG size = 16;
  EXPECT_EQ(SAR_NOTSUPPORTYETERR, SKF_EnumContainer(kApp, &buf[0], &size));
  EXPECT_EQ(16u, size);
  EXPECT_EQ(std::string(16, '\xEE'), buf);
  EXPECT_EQ((std::vector<std::string>{"SKF_EnumContainer begin, hApplication=a1",
                                      "SKF_GetFileInfo begin, hApplication=a1, szFileName=BJCAENVSN",
                                      "SKF_GetFileInfo end ok dwRet = 167772209"}),
            harness::LogMessages());
  EXPECT_EQ((std::vector<std::string>{"SKF_GetFileInfo"}), Names(V()));
}

TEST_F(ContainerFile, WithoutAReadEntryPointTheAnswerIsNotSupported) {
  EditRecord(CurrentRecordIndex(), [](SKFAPI& r) { SetSlot(&r, SLOT_SKF_ReadFile, nullptr); });
  char buf[16];
  ULONG size = sizeof buf;
  EXPECT_EQ(SAR_NOTSUPPORTYETERR, SKF_EnumContainer(kApp, buf, &size));
  EXPECT_EQ((std::vector<std::string>{"SKF_EnumContainer begin, hApplication=a1"}), harness::LogMessages());
  EXPECT_TRUE(V().Calls().empty());
}

// The path tested is the first record's; the calls go to the current one.
TEST(AdaptationRecords, ThePathIsTheFirstRecordsAndTheCallsGoToTheCurrentOne) {
  const struct {
    const char* first;    // loaded into record 0
    const char* current;  // loaded into record 2 and connected
    bool fromFile;
  } cases[] = {{"gm3k_for_bjca.dll", "vendor_a.dll", true}, {"vendor_b.dll", "gm3k_for_bjca.dll", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    ResetCore();
    harness::Vendor first(c.first), current(c.current);
    LoadRecord(0, c.first, "FIRST");
    LoadRecord(2, c.current, "CURRENT");
    ConnectTo("CURRENT");
    first.Reset();
    current.Reset();
    char buf[64];
    ULONG size = sizeof buf;
    SKF_EnumContainer(kApp, buf, &size);
    EXPECT_TRUE(first.Calls().empty());
    std::vector<std::string> expected = {"SKF_EnumContainer"};
    if (c.fromFile) expected = {"SKF_GetFileInfo", "SKF_ReadFile"};
    EXPECT_EQ(expected, Names(current));
    ResetCore();
  }
}

// ---- certificate export ----

class Adapted : public Connected {};

TEST_F(Adapted, CertificateExportRetriesWithTheEncryptionPair) {
  const struct {
    const char* library;
    BOOL flag;
    std::vector<ULONG> results;  // of the vendor's calls, in order
    std::vector<ULONG> flags;    // bSignFlag of the vendor's calls
    ULONG result;
  } cases[] = {
      {"SKFAPI20289.dll", 1, {kFail1, SAR_OK}, {1, 0}, SAR_OK},
      {"SKFAPI20289.dll", 1, {SAR_OK}, {1}, SAR_OK},
      {"SKFAPI20289.dll", 2, {kFail1, kFail2}, {2, 0}, kFail2},
      {"SKFAPI20289.dll", 0, {kFail1}, {0}, kFail1},
      {"EsecuSKF_TWCX.dll", 1, {kFail1, kFail2}, {1, 0}, kFail2},
      {"EsecuSKF_TWCX.dll", 0, {kFail1}, {0}, kFail1},
      {"SKFAPI20059.dll", 1, {kFail1}, {1}, kFail1},
      {"vendor_a.dll", 1, {kFail1}, {1}, kFail1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.library) + " flag " + std::to_string(c.flag));
    UseVendor(c.library);
    for (size_t i = 0; i < c.results.size(); ++i)
      V().SetResult("SKF_ExportCertificate", static_cast<int>(i), c.results[i]);
    BYTE cert[64];
    ULONG len = sizeof cert;
    EXPECT_EQ(c.result, SKF_ExportCertificate(kCon, c.flag, cert, &len));
    EXPECT_EQ(c.flags, Flags(V(), "SKF_ExportCertificate"));
    std::vector<std::string> lines = {"SKF_ExportCertificate begin, hContainer=c0, bSignFlag=" +
                                      std::to_string(c.flag)};
    for (size_t i = 0; i < c.flags.size(); ++i)
      lines.push_back("SKF_ExportCertificate end ok dwRet = " + Dec(c.results[i]));
    EXPECT_EQ(lines, harness::LogMessages());
    for (auto& call : V().CallsOf("SKF_ExportCertificate")) {
      EXPECT_EQ(reinterpret_cast<TV_WORD>(cert), call.words[2]);
      EXPECT_EQ(reinterpret_cast<TV_WORD>(&len), call.words[3]);
    }
  }
}

// ---- public-key export ----

struct KeyScript {
  ULONG result;
  std::string blob;  // written into the caller's buffer
  ULONG reported;    // stored through the length word
};

TEST_F(Adapted, PublicKeyExportFollowsTheLibrarysBranch) {
  const std::string blob("\x0b\x1b", 2);
  const KeyScript ok = {SAR_OK, blob, 2}, fail1 = {kFail1, blob, 2}, fail2 = {kFail2, blob, 2};
  const struct {
    const char* library;
    BOOL flag;
    std::vector<KeyScript> keys;
    ULONG certResult;
    std::vector<ULONG> certFlags;  // bSignFlag of the certificate exports
    std::vector<ULONG> keyFlags;   // bSignFlag of the key exports
    ULONG result;
    std::vector<std::string> after;  // log lines after the begin line
  } cases[] = {
      {"EsecuSKF_TWCX.dll", 1, {ok}, 0, {}, {1}, SAR_OK, {"Korvan_SKF_ExportPublicKey end ok dwRet = 0"}},
      {"EsecuSKF_TWCX.dll", 1, {fail1, ok}, 0, {}, {1, 0}, SAR_OK,
       {"Korvan_SKF_ExportPublicKey end ok dwRet = " + Dec(kFail1),
        "Korvan_SKF_ExportPublicKey end ok dwRet = 0"}},
      {"EsecuSKF_TWCX.dll", 1, {fail1, fail2}, 0, {}, {1, 0}, kFail2,
       {"Korvan_SKF_ExportPublicKey end ok dwRet = " + Dec(kFail1),
        "Korvan_SKF_ExportPublicKey end ok dwRet = " + Dec(kFail2)}},
      {"EsecuSKF_TWCX.dll", 0, {ok}, 0, {}, {0}, SAR_OK,
       {"SKF_ExportPublicKey end ok dwRet = 0 *pulBlobLen = 2", " 0b 1b"}},
      {"SKFAPI20059.dll", 0, {fail1, ok}, 0, {}, {0, 1}, SAR_OK,
       {"Korvan_SKF_ExportPublicKey end ok dwRet = " + Dec(kFail1),
        "Korvan_SKF_ExportPublicKey end ok dwRet = 0"}},
      {"SKFAPI20059.dll", 0, {ok}, 0, {}, {0}, SAR_OK, {"Korvan_SKF_ExportPublicKey end ok dwRet = 0"}},
      {"SKFAPI20059.dll", 1, {fail1}, 0, {}, {1}, kFail1,
       {"SKF_ExportPublicKey end ok dwRet = " + Dec(kFail1) + " *pulBlobLen = 2"}},
      {"SKF_RSAHDAPP.dll", 1, {ok}, kFail2, {1}, {}, kFail2, {}},
      {"SKF_RSAHDAPP.dll", 1, {{kFail1, "", 0x300}, {SAR_OK, "\x0c\x1c\x2c", 3}}, 0, {1}, {1, 0}, SAR_OK,
       {"SKF_ExportPublicKey end ok dwRet = " + Dec(kFail1) + " *pulBlobLen = 768", " 0c 1c 2c"}},
      {"SKF_RSAHDAPP.dll", 1, {fail1, fail2}, 0, {1}, {1, 0}, kFail2,
       {"SKF_ExportPublicKey end ok dwRet = " + Dec(kFail1) + " *pulBlobLen = 2"}},
      {"SKF_RSAHDAPP.dll", 0, {ok}, 0, {0}, {0}, SAR_OK,
       {"SKF_ExportPublicKey end ok dwRet = 0 *pulBlobLen = 2", " 0b 1b"}},
      {"SKF_RSAHDAPP.dll", 0, {fail1}, 0, {0}, {0}, kFail1,
       {"SKF_ExportPublicKey end ok dwRet = " + Dec(kFail1) + " *pulBlobLen = 2"}},
      {"vendor_a.dll", 1, {fail1}, 0, {}, {1}, kFail1,
       {"SKF_ExportPublicKey end ok dwRet = " + Dec(kFail1) + " *pulBlobLen = 2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.library) + " flag " + std::to_string(c.flag) + " results " +
                 std::to_string(c.keys.size()));
    UseVendor(c.library);
    harness::SetLogSetting(LOG_DUMPS_VALUE, 1);
    for (size_t i = 0; i < c.keys.size(); ++i) {
      const KeyScript& k = c.keys[i];
      V().SetResult("SKF_ExportPublicKey", static_cast<int>(i), k.result);
      V().SetOutBytes("SKF_ExportPublicKey", static_cast<int>(i), 3, k.blob.data(),
                      static_cast<ULONG>(k.blob.size()), 4, k.reported);
    }
    V().SetResult("SKF_ExportCertificate", TV_ANY_CALL, c.certResult);
    BYTE key[64] = {0};
    ULONG len = sizeof key;
    EXPECT_EQ(c.result, SKF_ExportPublicKey(kCon, c.flag, key, &len));
    EXPECT_EQ(c.certFlags, Flags(V(), "SKF_ExportCertificate"));
    EXPECT_EQ(c.keyFlags, Flags(V(), "SKF_ExportPublicKey"));
    std::vector<std::string> lines = {"SKF_ExportPublicKey begin, hContainer=c0, bSignFlag=" +
                                      std::to_string(c.flag)};
    lines.insert(lines.end(), c.after.begin(), c.after.end());
    EXPECT_EQ(lines, harness::LogMessages());
    // The certificate goes into a buffer of our own, never the caller's.
    for (auto& call : V().CallsOf("SKF_ExportCertificate")) {
      EXPECT_EQ(0xC0u, call.words[0]);
      EXPECT_NE(reinterpret_cast<TV_WORD>(key), call.words[2]);
      EXPECT_NE(reinterpret_cast<TV_WORD>(&len), call.words[3]);
    }
    for (auto& call : V().CallsOf("SKF_ExportPublicKey")) {
      EXPECT_EQ(reinterpret_cast<TV_WORD>(key), call.words[2]);
      EXPECT_EQ(reinterpret_cast<TV_WORD>(&len), call.words[3]);
    }
  }
}

// A failed first call may leave a required size larger than the buffer in
// the length word; the retry is told the caller's capacity again.
TEST_F(Adapted, ARetryIsGivenTheCallersCapacityAgain) {
  const struct {
    const char* library;
    const char* entry;
    PFN_SKF_ExportCertificate fn;
    BOOL flag;
  } cases[] = {
      {"SKFAPI20289.dll", "SKF_ExportCertificate", &SKF_ExportCertificate, 1},
      {"EsecuSKF_TWCX.dll", "SKF_ExportCertificate", &SKF_ExportCertificate, 1},
      {"EsecuSKF_TWCX.dll", "SKF_ExportPublicKey", &SKF_ExportPublicKey, 1},
      {"SKFAPI20059.dll", "SKF_ExportPublicKey", &SKF_ExportPublicKey, 0},
      {"SKF_RSAHDAPP.dll", "SKF_ExportPublicKey", &SKF_ExportPublicKey, 1},
  };
  const std::string big(200, 'K');
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.library) + " " + c.entry);
    UseVendor(c.library);
    V().SetResult(c.entry, 0, kFail1);
    V().SetOutBytes(c.entry, 0, 3, "", 0, 4, 0x5000);
    V().SetOutBytes(c.entry, 1, 3, big.data(), static_cast<ULONG>(big.size()), 4, 32);
    std::string buf(256, '\xEE');
    ULONG len = 32;
    EXPECT_EQ(SAR_OK, c.fn(kCon, c.flag, reinterpret_cast<BYTE*>(&buf[0]), &len));
    EXPECT_EQ(2u, V().CallsOf(c.entry).size());
    EXPECT_EQ(std::string(32, 'K') + std::string(224, '\xEE'), buf);
  }
}

// ---- names that only look like the adapted libraries ----

TEST(AdaptationPaths, ADirectoryOrAnotherLetterCaseGetsPlainForwarding) {
  const char* libraries[] = {"gm3k_for_bjca.dll", "SKFAPI20289.dll", "EsecuSKF_TWCX.dll", "SKFAPI20059.dll",
                             "SKF_RSAHDAPP.dll"};
  for (const char* lib : libraries) {
    std::string upper(lib);
    std::transform(upper.begin(), upper.end(), upper.begin(), [](char ch) { return std::toupper(ch); });
    for (const std::string& path : {ExeFolder() + "\\" + lib, upper}) {
      SCOPED_TRACE(path);
      ResetCore();
      harness::Vendor v(lib);
      LoadRecord(0, path);
      ConnectTo();
      v.Reset();
      harness::DeleteLog();
      v.SetResult("SKF_ExportCertificate", TV_ANY_CALL, kFail1);
      v.SetResult("SKF_ExportPublicKey", TV_ANY_CALL, kFail1);
      char list[64];
      ULONG size = sizeof list;
      BYTE buf[64];
      ULONG len = sizeof buf;
      SKF_EnumContainer(kApp, list, &size);
      EXPECT_EQ(kFail1, SKF_ExportCertificate(kCon, 1, buf, &len));
      EXPECT_EQ(kFail1, SKF_ExportPublicKey(kCon, 1, buf, &len));
      EXPECT_EQ(kFail1, SKF_ExportPublicKey(kCon, 0, buf, &len));
      EXPECT_EQ((std::vector<std::string>{"SKF_EnumContainer", "SKF_ExportCertificate", "SKF_ExportPublicKey",
                                          "SKF_ExportPublicKey"}),
                Names(v));
      EXPECT_EQ((std::vector<std::string>{
                    "SKF_EnumContainer begin, hApplication=a1", "SKF_EnumContainer end ok dwRet = 0",
                    "SKF_ExportCertificate begin, hContainer=c0, bSignFlag=1",
                    "SKF_ExportCertificate end ok dwRet = " + Dec(kFail1),
                    "SKF_ExportPublicKey begin, hContainer=c0, bSignFlag=1",
                    "SKF_ExportPublicKey end ok dwRet = " + Dec(kFail1) + " *pulBlobLen = 64",
                    "SKF_ExportPublicKey begin, hContainer=c0, bSignFlag=0",
                    "SKF_ExportPublicKey end ok dwRet = " + Dec(kFail1) + " *pulBlobLen = 64"}),
                harness::LogMessages());
      ResetCore();
    }
  }
}

}  // namespace
}  // namespace fwd

namespace fwd {
namespace {

// The adapted branches, like plain forwarding, reach no vendor and write
// their begin line only while no module is current.
TEST_F(Adapted, WithoutACurrentRecordTheAdaptedBranchesLogTheirBeginOnly) {
  const struct {
    const char* library;
    BOOL flag;
  } cases[] = {{"gm3k_for_bjca.dll", 1}, {"SKFAPI20289.dll", 1}, {"EsecuSKF_TWCX.dll", 1},
               {"SKFAPI20059.dll", 0}, {"SKF_RSAHDAPP.dll", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.library);
    UseVendor(c.library);
    MakeCurrent(-1);
    char list[64];
    ULONG size = sizeof list;
    BYTE buf[64];
    ULONG len = sizeof buf;
    EXPECT_EQ(SAR_NOTSUPPORTYETERR, SKF_EnumContainer(kApp, list, &size));
    EXPECT_EQ(SAR_NOTSUPPORTYETERR, SKF_ExportCertificate(kCon, c.flag, buf, &len));
    EXPECT_EQ(SAR_NOTSUPPORTYETERR, SKF_ExportPublicKey(kCon, c.flag, buf, &len));
    std::string flag = std::to_string(c.flag);
    EXPECT_EQ((std::vector<std::string>{"SKF_EnumContainer begin, hApplication=a1",
                                        "SKF_ExportCertificate begin, hContainer=c0, bSignFlag=" + flag,
                                        "SKF_ExportPublicKey begin, hContainer=c0, bSignFlag=" + flag}),
              harness::LogMessages());
    EXPECT_TRUE(V().Calls().empty());
    EXPECT_EQ(64u, size);
    EXPECT_EQ(64u, len);
  }
}

}  // namespace
}  // namespace fwd
