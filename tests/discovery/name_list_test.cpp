// What SKF_EnumDev and the per-thread enumeration have in common: which
// vendor answer counts as a device, and how a list reaches the caller's
// buffer, run as one table against both.
#include <algorithm>
#include <memory>

#include "core_fixture.h"
#include "discovery/enum_dev_ex.h"

namespace {

using harness::LogMessages;
using Lines = std::vector<std::string>;

std::string Names(const std::vector<std::string>& names) { return harness::NameList(names); }

typedef ULONG (*EnumFn)(BOOL, LPSTR, ULONG*);

struct Enumeration {
  const char* name;
  EnumFn fn;
  const SKFAPI* (*record0)();  // its first record, as it is now
  const char* releaseLine;
  const char* tooSmallLine;  // the start of the line
  bool allNames;             // lists every name, not only the first
};

const Enumeration kEnumerations[] = {
    {"SKF_EnumDev", [](BOOL b, LPSTR s, ULONG* p) { return SKF_EnumDev(b, s, p); }, [] { return Record(0); },
     "SKF_EnumDev FreeSKFAPI  j = 0", "SKF_EnumDev buffer too small", false},
    {"SKF_EnumDev_Ex", [](BOOL b, LPSTR s, ULONG* p) { return EnumThreadDevices(b, s, p); }, []() -> const SKFAPI* { return &tls_SKFAPITable[0]; },
     "SKF_EnumDev_Ex FreeSKFAPI  j = 0", "SKF_EnumDev_Ex buffer too small", true},
};

// Two pages, the second without access: a buffer that ends at the second
// page faults on the first byte written behind it.
class GuardedBuffer {
 public:
  GuardedBuffer() {
    base_ = static_cast<char*>(VirtualAlloc(nullptr, 2 * kPage, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD old;
    if (!base_ || !VirtualProtect(base_ + kPage, kPage, PAGE_NOACCESS, &old)) ADD_FAILURE() << "no guard page";
  }
  ~GuardedBuffer() { VirtualFree(base_, 0, MEM_RELEASE); }
  // n bytes of 0x7e right before the page without access.
  char* EndingAtGuard(size_t n) {
    std::memset(base_, 0x7e, kPage);
    return base_ + kPage - n;
  }

 private:
  static const size_t kPage = 4096;
  char* base_ = nullptr;
};

// A library with the GM/T 0016 names only: enumeration needs nothing else.
const char kVendor[] = "test_vendor_std.dll";

class NameListTest : public CoreTest {
 protected:
  std::unique_ptr<harness::Vendor> owner{new harness::Vendor(kVendor)};
  harness::Vendor& vendor = *owner;
  void SetUp() override {
    CoreTest::SetUp();
    harness::SetModuleList(kVendor);
  }
  // Each SKF_EnumDev that finds a device loads it once more into record 0
  // and keeps it loaded: every reference goes, for the tests that follow.
  void TearDown() override {
    CoreTest::TearDown();
    owner.reset();
    harness::FreeLeftovers(kVendor);
  }
};

TEST_F(NameListTest, WhatCountsAsADevice) {
  const std::string n259(259, 'N');
  const struct {
    const char* what;
    std::string vendorList;
    ULONG vendorSize, vendorResult;
    std::string first;  // the name listed; empty: no device
  } cases[] = {
      {"size 2", std::string("\0\0", 2), 2, SAR_OK, ""},
      {"size 3", std::string("T\0\0", 3), 3, SAR_OK, "T"},
      {"a failure with names", Names({"T1", "T2"}), 7, 0x0A000005, ""},
      {"an empty first name", std::string("\0\0\0", 3), 3, SAR_OK, ""},
      {"the longest name a record holds", n259 + std::string("\0\0", 2), 261, SAR_OK, n259},
      {"a first name too long for a record", std::string(260, 'N') + std::string("\0\0", 2), 262, SAR_OK, ""},
      {"no NUL in the whole buffer", std::string(1024, 'U'), 1024, SAR_OK, ""},
      {"a size beyond the buffer", std::string("T\0\0", 3), 5000, SAR_OK, "T"},
  };
  for (const Enumeration& e : kEnumerations) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(e.name) + ": " + c.what);
      harness::DeleteLog();
      g_szLastDLLPath[0] = '\0';  // one entry tried, not the remembered one as well
      vendor.SetDevices(c.vendorList.data(), c.vendorSize, c.vendorResult);
      std::vector<char> buf(1024, '\x7e');
      ULONG size = static_cast<ULONG>(buf.size());
      ULONG rv = e.fn(FALSE, buf.data(), &size);
      Lines lines = LogMessages();
      bool released = std::count(lines.begin(), lines.end(), std::string(e.releaseLine)) == 1;
      if (c.first.empty()) {
        EXPECT_EQ(SAR_FAIL, rv);
        EXPECT_EQ(0u, size);
        EXPECT_EQ(std::vector<char>(1024, '\x7e'), buf) << "the caller's buffer is left alone";
        EXPECT_TRUE(released);
        EXPECT_EQ(nullptr, e.record0()->hModule);
        EXPECT_EQ(nullptr, e.record0()->SKF_EnumDev) << "a released record is cleared";
      } else {
        std::string list = Names({c.first});
        EXPECT_EQ(SAR_OK, rv);
        ASSERT_EQ(list.size(), size);
        EXPECT_EQ(list, std::string(buf.data(), size));
        EXPECT_FALSE(released);
        EXPECT_EQ(GetModuleHandleA(kVendor), e.record0()->hModule);
        EXPECT_EQ(c.first, e.record0()->szDevName);
      }
    }
  }
}

// *pulSize on entry is the capacity of the caller's buffer. A list that
// does not fit is not written at all, and the size it needs comes back.
TEST_F(NameListTest, ACallerBufferIsNeverOverrun) {
  vendor.SetDeviceNames({"TOKEN-1", "TOKEN-22"});
  GuardedBuffer guard;
  for (const Enumeration& e : kEnumerations) {
    const std::string list = e.allNames ? Names({"TOKEN-1", "TOKEN-22"}) : Names({"TOKEN-1"});
    const ULONG needed = static_cast<ULONG>(list.size());
    for (ULONG capacity : {0UL, needed - 1, needed, 1024UL}) {
      SCOPED_TRACE(std::string(e.name) + ", capacity " + std::to_string(capacity));
      harness::DeleteLog();
      char* buf = guard.EndingAtGuard(capacity);
      ULONG size = capacity;
      ULONG rv = e.fn(TRUE, buf, &size);
      EXPECT_EQ(needed, size);
      Lines lines = LogMessages();
      if (capacity < needed) {
        EXPECT_EQ(SAR_BUFFER_TOO_SMALL, rv);
        EXPECT_EQ(std::string(capacity, '\x7e'), std::string(buf, capacity)) << "nothing is written";
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(std::string(e.tooSmallLine) + "  ulSize = " + std::to_string(capacity) +
                      "  needed = " + std::to_string(needed),
                  lines.back());
      } else {
        EXPECT_EQ(SAR_OK, rv);
        EXPECT_EQ(list, std::string(buf, needed));
        EXPECT_EQ(std::string(capacity - needed, '\x7e'), std::string(buf + needed, capacity - needed));
      }
      // Either way the device was found, as with a buffer that fits.
      EXPECT_STREQ("TOKEN-1", e.record0()->szDevName);
      EXPECT_EQ(GetModuleHandleA(kVendor), e.record0()->hModule);
    }
  }
}

TEST_F(NameListTest, TheSizeQueryIsUnchanged) {
  vendor.SetDeviceNames({"TOKEN-1"});
  for (const Enumeration& e : kEnumerations) {
    SCOPED_TRACE(e.name);
    for (ULONG incoming : {0UL, 5UL, 0xFFFFFFFFUL}) {
      ULONG size = incoming;
      EXPECT_EQ(SAR_OK, e.fn(TRUE, nullptr, &size));
      EXPECT_EQ(1024u, size);
    }
    EXPECT_EQ(nullptr, e.record0()->hModule) << "a size query loads nothing";
  }
  EXPECT_TRUE(vendor.CallsOf("SKF_EnumDev").empty());
}

}  // namespace
