// The per-thread enumeration: what it lists, which records hold what, and
// that it leaves the process-wide table and the remembered module alone.
#include <thread>

#include "core_fixture.h"
#include "discovery/enum_dev_ex.h"

namespace {

using harness::LogMessages;
using Lines = std::vector<std::string>;

std::string Names(const std::vector<std::string>& names) { return harness::NameList(names); }

class EnumDevExTest : public CoreTest {
 protected:

  // The list in a caller's buffer of 1024 bytes with guard bytes behind it.
  struct Result {
    ULONG rv;
    ULONG size;
    std::string list;
    bool guardIntact;
  };
  static Result Enumerate() {
    std::vector<char> buf(1024 + 16, '\x7e');
    Result r;
    r.size = 0xDEAD;
    r.rv = EnumThreadDevices(TRUE, buf.data(), &r.size);
    r.list = std::string(buf.data(), r.size <= 1024 ? r.size : 0);
    r.guardIntact = std::string(buf.data() + 1024, 16) == std::string(16, '\x7e');
    return r;
  }
};

TEST_F(EnumDevExTest, SizeQueryLoadsNothing) {
  harness::Vendor a("vendor_a.dll");
  a.SetDeviceNames({"TOKEN-A"});
  harness::SetModuleList("vendor_a.dll");
  ULONG size = 7;
  EXPECT_EQ(SAR_OK, EnumThreadDevices(TRUE, nullptr, &size));
  EXPECT_EQ(1024u, size);
  EXPECT_TRUE(a.CallsOf("SKF_EnumDev").empty());
  EXPECT_EQ(nullptr, tls_SKFAPITable[0].hModule);
  EXPECT_EQ((Lines{"SKF_EnumDev_Ex begin, bPresent=1", "szDLLPaths ", "SKF_EnumDev_Ex NULL ok"}), LogMessages());
}

TEST_F(EnumDevExTest, EveryNameOfTheFirstVendorWithDevicesGetsARecord) {
  // Process-wide state as a connected application leaves it.
  harness::Vendor a("vendor_a.dll"), b("vendor_b.dll"), c("vendor_c.dll");
  c.SetDeviceNames({"TOKEN-C"});
  LoadRecord0("vendor_c.dll", "TOKEN-C");
  MakeCurrent(0);
  std::strcpy(g_szLastDLLPath, "vendor_c.dll");
  const std::vector<const SKFAPI*> tableBefore = RecordsNow();

  const struct {
    const char* what;
    std::vector<std::string> a, b;
    ULONG rv;
    std::string list;
  } outcomes[] = {
      {"devices", {"A", "BC"}, {"OTHER"}, SAR_OK, std::string("A\0BC\0\0", 6)},
      {"none", {}, {}, SAR_FAIL, ""},
  };
  for (const auto& o : outcomes) {
    SCOPED_TRACE(o.what);
    harness::DeleteLog();
    harness::SetModuleList("missing.dll vendor_a.dll vendor_b.dll");
    a.SetDeviceNames(o.a);
    b.SetDeviceNames(o.b);
    b.ClearCalls();
    Result r = Enumerate();
    EXPECT_EQ(o.rv, r.rv);
    EXPECT_EQ(o.list, r.list);
    EXPECT_EQ(o.list.size(), r.size);

    EXPECT_EQ(tableBefore, RecordsNow());
    EXPECT_EQ(Record(0), CurrentRecord());
    EXPECT_STREQ("vendor_c.dll", g_szLastDLLPath);
    EXPECT_TRUE(c.CallsOf("SKF_EnumDev").empty()) << "the remembered module is not tried";
  }

  // The first outcome in detail.
  harness::DeleteLog();
  a.SetDeviceNames({"A", "BC"});
  b.SetDeviceNames({"OTHER"});
  b.ClearCalls();
  ASSERT_EQ(SAR_OK, Enumerate().rv);
  const SKFAPI* records = tls_SKFAPITable;
  for (int k : {0, 1}) {
    EXPECT_EQ(GetModuleHandleA("vendor_a.dll"), records[k].hModule) << k;
    EXPECT_STREQ("vendor_a.dll", records[k].szDLLPath) << k;
    EXPECT_NE(nullptr, records[k].SKF_EnumDev) << k;
  }
  EXPECT_STREQ("A", records[0].szDevName);
  EXPECT_STREQ("BC", records[1].szDevName);
  EXPECT_EQ(nullptr, records[2].hModule);
  EXPECT_TRUE(b.CallsOf("SKF_EnumDev").empty()) << "the later vendor with devices is not asked";
  EXPECT_EQ((Lines{"SKF_EnumDev_Ex begin, bPresent=1", "szDLLPaths ",
                   "SKF_EnumDev_Ex  szDLLPath i = 0  || missing.dll",
                   "SKF_EnumDev_Ex  szDLLPath i = 1  || vendor_a.dll", "Korvan_SKF_EnumDevEx Start j = 0",
                   "Korvan_SKF_EnumDevEx End  dwRet = 0  nTempListSize = 6", "SKF_EnumDev_Ex ok  i = 1",
                   "SKF_EnumDev_Ex ok1", "SKF_EnumDev_Ex ok"}),
            LogMessages());
}

TEST_F(EnumDevExTest, VendorWithoutDevicesIsReleasedAndTheNextTried) {
  {
    harness::Vendor b("vendor_b.dll");
    b.SetDeviceNames({"TOKEN-B"});
    harness::SetModuleList("vendor_a.dll vendor_b.dll");
    ASSERT_EQ(SAR_OK, Enumerate().rv);
    EXPECT_EQ((Lines{"SKF_EnumDev_Ex begin, bPresent=1", "szDLLPaths ",
                     "SKF_EnumDev_Ex  szDLLPath i = 0  || vendor_a.dll", "Korvan_SKF_EnumDevEx Start j = 0",
                     "Korvan_SKF_EnumDevEx End  dwRet = 0  nTempListSize = 0", "SKF_EnumDev_Ex FreeSKFAPI  j = 0",
                     "SKF_EnumDev_Ex  szDLLPath i = 1  || vendor_b.dll", "Korvan_SKF_EnumDevEx Start j = 0",
                     "Korvan_SKF_EnumDevEx End  dwRet = 0  nTempListSize = 9", "SKF_EnumDev_Ex ok  i = 1",
                     "SKF_EnumDev_Ex ok1", "SKF_EnumDev_Ex ok"}),
              LogMessages());
  }
  EXPECT_EQ(nullptr, GetModuleHandleA("vendor_a.dll")) << "the vendor without devices was unloaded";
}

TEST_F(EnumDevExTest, TheWalkStopsWhereTheListOrTheTableEnds) {
  harness::Vendor a("vendor_a.dll");
  harness::SetModuleList("vendor_a.dll");
  std::vector<std::string> ten, eight;
  for (int i = 0; i < 10; ++i) ten.push_back("TOKEN-" + std::to_string(i));
  eight.assign(ten.begin(), ten.begin() + 8);
  const std::string n255(255, 'N'), x255(255, 'X'), y255(255, 'Y');
  // Four names of 255 characters fill all 1024 bytes, the last NUL in the
  // last byte: no room is left for the end of the list.
  const std::string full = n255 + '\0' + x255 + '\0' + y255 + '\0' + std::string(255, 'Z') + '\0';
  const std::string unterminated = n255 + '\0' + x255 + '\0' + std::string(1024 - 512, 'U');
  const struct {
    const char* what;
    std::string vendorList;
    std::string list;
  } cases[] = {
      {"ten names: the first eight", Names(ten), Names(eight)},
      {"the buffer filled to its last byte", full, Names({n255, x255, y255})},
      {"no NUL before the end of the buffer", unterminated, Names({n255, x255})},
      {"a later name too long for a record", std::string("A\0", 2) + std::string(300, 'L') + std::string(2, '\0'),
       Names({"A"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    a.SetDevices(c.vendorList.data(), static_cast<ULONG>(c.vendorList.size()), SAR_OK);
    Result r = Enumerate();
    ASSERT_EQ(SAR_OK, r.rv);
    EXPECT_EQ(c.list, r.list);
    EXPECT_TRUE(r.guardIntact) << "nothing is written past the 1024 bytes";
    size_t listed = 0;
    for (size_t pos = 0; pos < c.list.size() && c.list[pos]; pos += std::strlen(&c.list[pos]) + 1) ++listed;
    for (size_t k = 0; k < SKF_TABLE_SIZE; ++k)
      EXPECT_EQ(k < listed, tls_SKFAPITable[k].hModule != nullptr) << "record " << k;
  }
}

TEST_F(EnumDevExTest, RepeatedCallsHoldNoMoreThanOneReferencePerRecord) {
  harness::SetModuleList("vendor_a.dll");
  {
    harness::Vendor a("vendor_a.dll");
    a.SetDeviceNames({"T1", "T2", "T3"});
    for (int i = 0; i < 50; ++i) ASSERT_EQ(SAR_OK, Enumerate().rv);
    a.SetDeviceNames({"T1"});
    ASSERT_EQ(SAR_OK, Enumerate().rv);
    EXPECT_EQ(nullptr, tls_SKFAPITable[1].hModule) << "records past the names are released";
  }
  EXPECT_EQ(1, harness::FreeLeftovers("vendor_a.dll")) << "only record 0 still holds the vendor";
  ClearSKFAPI(&tls_SKFAPITable[0]);
}

TEST_F(EnumDevExTest, EachThreadHasATableOfItsOwn) {
  harness::Vendor a("vendor_a.dll");
  a.SetDeviceNames({"TOKEN-A"});
  harness::SetModuleList("vendor_a.dll");
  HMODULE other = nullptr;
  std::thread t([&] {
    Result r = Enumerate();
    EXPECT_EQ(SAR_OK, r.rv);
    other = tls_SKFAPITable[0].hModule;
    FreeSKFAPI(tls_SKFAPITable[0]);
  });
  t.join();
  EXPECT_EQ(GetModuleHandleA("vendor_a.dll"), other);
  EXPECT_EQ(nullptr, tls_SKFAPITable[0].hModule);
  EXPECT_STREQ("", tls_SKFAPITable[0].szDevName);
}

}  // namespace
