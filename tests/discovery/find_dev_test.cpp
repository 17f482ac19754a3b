// Connecting by name in a process that has not enumerated: the selecting
// exports look the name up in the module list.
#include <algorithm>
#include <memory>
#include <string>

#include "core_fixture.h"

namespace {

using harness::LogMessages;
using Lines = std::vector<std::string>;

typedef ULONG(WINAPI* SelectFn)(LPSTR, ULONG*);

const struct {
  const char* name;
  SelectFn fn;
} kSelecting[] = {
    {"SKF_ConnectDev", reinterpret_cast<SelectFn>(&SKF_ConnectDev)},
    {"SKF_GetDevState", &SKF_GetDevState},
};

class FindDevTest : public CoreTest {
 protected:
  // vendor_a answers without devices, vendor_b lists two, vendor_c one.
  std::unique_ptr<harness::Vendor> a{new harness::Vendor("vendor_a.dll")};
  std::unique_ptr<harness::Vendor> b{new harness::Vendor("vendor_b.dll")};
  std::unique_ptr<harness::Vendor> c{new harness::Vendor("vendor_c.dll")};

  void SetUp() override {
    CoreTest::SetUp();
    a->SetDevices("\0\0", 2, SAR_OK);
    b->SetDeviceNames({"TOKEN-B1", "TOKEN-B2"});
    c->SetDeviceNames({"TOKEN-C1"});
    for (harness::Vendor* v : {a.get(), b.get(), c.get()}) {
      v->SetResult("SKF_ConnectDev", TV_ANY_CALL, 0x0B0B0001);
      v->SetResult("SKF_GetDevState", TV_ANY_CALL, 0x0B0B0001);
      v->SetOutDword("SKF_ConnectDev", TV_ANY_CALL, 2, 0xC0FFEE);
      v->SetOutDword("SKF_GetDevState", TV_ANY_CALL, 2, 0xC0FFEE);
    }
    harness::SetModuleList("missing.dll vendor_a.dll vendor_b.dll vendor_c.dll");
  }
  // A found library stays loaded, as after SKF_EnumDev: every reference
  // goes, for the tests that follow.
  void TearDown() override {
    a.reset();
    b.reset();
    c.reset();
    for (const char* file : {"vendor_a.dll", "vendor_b.dll", "vendor_c.dll"})
      for (int i = 0; i < 1000 && GetModuleHandleA(file); ++i) FreeLibrary(GetModuleHandleA(file));
    CoreTest::TearDown();
  }
  harness::Vendor* VendorOf(const char* file) {
    if (!file) return nullptr;
    return std::string(file) == "vendor_b.dll" ? b.get() : c.get();
  }
};

TEST_F(FindDevTest, ANameIsLookedUpWhenNoRecordIsCurrent) {
  const struct {
    const char* name;
    const char* found;  // the library that lists it; null: none
  } cases[] = {
      {"TOKEN-B2", "vendor_b.dll"},  // not only a first name
      {"TOKEN-B1", "vendor_b.dll"},
      {"TOKEN-C1", "vendor_c.dll"},  // a library that lists others is passed over
      {"token-c1", nullptr},         // names compare exactly
      {"TOKEN-X", nullptr},
  };
  for (const auto& s : kSelecting) {
    for (const auto& t : cases) {
      SCOPED_TRACE(std::string(s.name) + " " + t.name);
      ResetCore();
      harness::SetModuleList("missing.dll vendor_a.dll vendor_b.dll vendor_c.dll");
      for (harness::Vendor* v : {a.get(), b.get(), c.get()}) v->ClearCalls();
      ULONG out = 0x5A5A;
      ULONG rv = s.fn(const_cast<LPSTR>(t.name), &out);
      harness::Vendor* found = VendorOf(t.found);
      Lines lines = LogMessages();
      ASSERT_GE(lines.size(), 2u);
      EXPECT_EQ(std::string("Korvan_FindDev begin, szName=") + t.name, lines[1]);
      // vendor_a has no device; vendor_b and vendor_c do, but may not list the name.
      const int passedOver = !found ? 3 : found == b.get() ? 1 : 2;
      EXPECT_EQ(passedOver, std::count(lines.begin(), lines.end(), "Korvan_FindDev FreeSKFAPI  j = 0"));
      EXPECT_EQ(1u, a->CallsOf("SKF_EnumDev").size());
      EXPECT_EQ(TRUE, static_cast<BOOL>(a->CallsOf("SKF_EnumDev")[0].words[0])) << "present devices";
      if (!found) {
        EXPECT_EQ(SAR_NOTSUPPORTYETERR, rv);
        EXPECT_EQ(0x5A5Au, out);
        EXPECT_EQ(nullptr, CurrentRecord());
        EXPECT_EQ("Korvan_FindDev end, not found", lines.back());
        EXPECT_STREQ("", g_szLastDLLPath);
        for (harness::Vendor* v : {b.get(), c.get()}) EXPECT_TRUE(v->CallsOf(s.name).empty());
        continue;
      }
      // Kept in record 0 under the name, as SKF_EnumDev keeps what it finds,
      // made current, and the call forwarded.
      EXPECT_EQ(0x0B0B0001u, rv);
      EXPECT_EQ(0xC0FFEEu, out);
      EXPECT_EQ(Record(0), CurrentRecord());
      EXPECT_STREQ(t.name, Record(0)->szDevName);
      EXPECT_STREQ(t.found, Record(0)->szDLLPath);
      EXPECT_EQ(GetModuleHandleA(t.found), Record(0)->hModule);
      EXPECT_STREQ(t.found, g_szLastDLLPath);
      auto calls = found->CallsOf(s.name);
      ASSERT_EQ(1u, calls.size());
      EXPECT_EQ(reinterpret_cast<TV_WORD>(t.name), calls[0].words[0]);
      EXPECT_EQ(reinterpret_cast<TV_WORD>(&out), calls[0].words[1]);
      if (found == b.get()) {
        EXPECT_TRUE(c->Calls().empty()) << "the walk ends at the first library";
      }
    }
  }
}

TEST_F(FindDevTest, TheLookupIsLoggedLikeAnEnumeration) {
  DEVHANDLE h = nullptr;
  EXPECT_EQ(0x0B0B0001u, SKF_ConnectDev(const_cast<LPSTR>("TOKEN-C1"), &h));
  EXPECT_EQ((Lines{"SKF_ConnectDev begin, szName=TOKEN-C1", "Korvan_FindDev begin, szName=TOKEN-C1",
                   "szDLLPaths ", "Korvan_FindDev  szDLLPath i = 0  || missing.dll",
                   "Korvan_FindDev  szDLLPath i = 1  || vendor_a.dll", "Korvan_FindDev Start j = 0",
                   "Korvan_FindDev End  dwRet = 0  nTempListSize = 2", "Korvan_FindDev FreeSKFAPI  j = 0",
                   "Korvan_FindDev  szDLLPath i = 2  || vendor_b.dll", "Korvan_FindDev Start j = 0",
                   "Korvan_FindDev End  dwRet = 0  nTempListSize = 19", "Korvan_FindDev FreeSKFAPI  j = 0",
                   "Korvan_FindDev  szDLLPath i = 3  || vendor_c.dll", "Korvan_FindDev Start j = 0",
                   "Korvan_FindDev End  dwRet = 0  nTempListSize = 10", "Korvan_FindDev ok  i = 3",
                   "SKF_ConnectDev end, ok phDev=c0ffee"}),
            LogMessages());
  EXPECT_EQ(nullptr, GetModuleHandleA("missing.dll"));
  b.reset();
  EXPECT_EQ(nullptr, GetModuleHandleA("vendor_b.dll")) << "a library passed over is released";
}

// Where a record is current, or a record holds the name, nothing is looked
// up: the call goes where it went before.
TEST_F(FindDevTest, NoLookupWhenTheCallHasSomewhereToGo) {
  for (const auto& s : kSelecting) {
    SCOPED_TRACE(s.name);
    ResetCore();
    harness::SetModuleList("vendor_b.dll vendor_c.dll");
    LoadRecord0("vendor_c.dll", "TOKEN-C1");
    c->ClearCalls();
    b->ClearCalls();
    ULONG out = 0;
    // A record holds the name.
    EXPECT_EQ(0x0B0B0001u, s.fn(const_cast<LPSTR>("TOKEN-C1"), &out));
    EXPECT_EQ(Record(0), CurrentRecord());
    // A record is current: another name goes to it, as before.
    EXPECT_EQ(0x0B0B0001u, s.fn(const_cast<LPSTR>("TOKEN-B1"), &out));
    EXPECT_EQ(2u, c->CallsOf(s.name).size());
    EXPECT_TRUE(b->Calls().empty());
    for (const std::string& line : LogMessages()) EXPECT_EQ(std::string::npos, line.find("Korvan_FindDev")) << line;
  }
  // No name at all: nothing to look up.
  ResetCore();
  DEVHANDLE h = nullptr;
  EXPECT_EQ(SAR_NOTSUPPORTYETERR, SKF_ConnectDev(nullptr, &h));
  EXPECT_EQ((Lines{"SKF_ConnectDev begin, szName=(null)"}), LogMessages());
}

// An empty name makes an empty record current (no vendor lists an empty
// name, so nothing is looked up for it); a record without a library is
// nowhere to go, so a later name is still looked up.
TEST_F(FindDevTest, AnEmptyNameLeavesTheLookupOpen) {
  for (const auto& s : kSelecting) {
    SCOPED_TRACE(s.name);
    ResetCore();
    harness::SetModuleList("vendor_a.dll vendor_c.dll");
    ULONG out = 0;
    EXPECT_EQ(SAR_NOTSUPPORTYETERR, s.fn(const_cast<LPSTR>(""), &out));
    EXPECT_EQ(Record(0), CurrentRecord());
    EXPECT_EQ(1u, LogMessages().size()) << "no lookup of an empty name";
    c->ClearCalls();
    EXPECT_EQ(0x0B0B0001u, s.fn(const_cast<LPSTR>("TOKEN-C1"), &out));
    EXPECT_EQ(Record(0), CurrentRecord());
    EXPECT_STREQ("TOKEN-C1", Record(0)->szDevName);
    EXPECT_EQ(1u, c->CallsOf(s.name).size());
  }
}

// After a successful SKF_EnumDev the lookup tries the remembered library
// first, as the enumeration does: here it is no longer in the registry list.
TEST_F(FindDevTest, TheLookupTriesTheRememberedLibraryFirst) {
  for (const auto& s : kSelecting) {
    SCOPED_TRACE(s.name);
    ResetCore();
    harness::SetModuleList("vendor_b.dll");
    char list[64];
    ULONG size = sizeof list;
    ASSERT_EQ(SAR_OK, SKF_EnumDev(TRUE, list, &size));
    ASSERT_STREQ("vendor_b.dll", g_szLastDLLPath);
    harness::SetModuleList("vendor_c.dll");
    harness::DeleteLog();
    b->ClearCalls();
    ULONG out = 0;
    EXPECT_EQ(0x0B0B0001u, s.fn(const_cast<LPSTR>("TOKEN-B2"), &out));
    EXPECT_EQ(Record(0), CurrentRecord());
    EXPECT_STREQ("TOKEN-B2", Record(0)->szDevName);
    EXPECT_EQ(1u, b->CallsOf(s.name).size());
    Lines lines = LogMessages();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ("Korvan_FindDev  szDLLPath i = 0  || vendor_b.dll", lines[3]);
  }
}

// Every record either holds a loaded library with its path, entry points
// and a device name, or is empty; record 0's path never names an entry that
// a walk tried and dropped.
void ExpectTableKeepsItsRules(const char* step) {
  SCOPED_TRACE(step);
  for (int i = 0; i < SKF_TABLE_SIZE; ++i) {
    const SKFAPI& r = *Record(i);
    SCOPED_TRACE("record " + std::to_string(i));
    if (r.hModule) {
      EXPECT_EQ(r.hModule, GetModuleHandleA(r.szDLLPath));
      EXPECT_STRNE("", r.szDevName);
      EXPECT_NE(nullptr, r.SKF_ConnectDev);
      continue;
    }
    EXPECT_STREQ("", r.szDLLPath);
    EXPECT_STREQ("", r.szDevName);
    for (int slot = 0; slot < SKF_SLOT_COUNT; ++slot) EXPECT_EQ(nullptr, GetSlot(&r, slot)) << "slot " << slot;
  }
  if (CurrentRecord()) {
    EXPECT_GE(CurrentRecordIndex(), 0);
    EXPECT_LT(CurrentRecordIndex(), SKF_TABLE_SIZE);
  }
}

// Enumerations and lookups that find a device, and those that do not, one
// after the other, as a host may call them.
TEST_F(FindDevTest, WalksKeepTheTableInShape) {
  char list[64];
  ULONG size = sizeof list;
  DEVHANDLE h = nullptr;
  harness::SetModuleList("vendor_c.dll");
  ASSERT_EQ(SAR_OK, SKF_EnumDev(TRUE, list, &size));
  ExpectTableKeepsItsRules("enumerated");

  // A lookup that finds nothing leaves the enumerated token where it was.
  harness::SetModuleList("vendor_a.dll vendor_b.dll missing.dll");
  EXPECT_EQ(SAR_NOTSUPPORTYETERR, SKF_ConnectDev(const_cast<LPSTR>("TOKEN-X"), &h));
  ExpectTableKeepsItsRules("lookup not found");
  EXPECT_STREQ("TOKEN-C1", Record(0)->szDevName);
  EXPECT_STREQ("vendor_c.dll", Record(0)->szDLLPath);
  EXPECT_EQ(0x0B0B0001u, SKF_ConnectDev(const_cast<LPSTR>("TOKEN-C1"), &h));

  // An enumeration that finds nothing leaves no token behind.
  c->SetDevices("\0\0", 2, SAR_OK);
  g_szLastDLLPath[0] = '\0';
  harness::SetModuleList("vendor_c.dll vendor_a.dll missing.dll");
  size = sizeof list;
  EXPECT_EQ(SAR_FAIL, SKF_EnumDev(TRUE, list, &size));
  ExpectTableKeepsItsRules("enumeration not found");
  EXPECT_EQ(Record(0), CurrentRecord());
  EXPECT_EQ(SAR_NOTSUPPORTYETERR, SKF_DisConnectDev(h));

  // The empty record that is current is nowhere to go: the name is looked up.
  EXPECT_EQ(SAR_NOTSUPPORTYETERR, SKF_ConnectDev(const_cast<LPSTR>(""), &h));
  harness::SetModuleList("vendor_b.dll");
  EXPECT_EQ(0x0B0B0001u, SKF_ConnectDev(const_cast<LPSTR>("TOKEN-B2"), &h));
  ExpectTableKeepsItsRules("lookup found");
  EXPECT_EQ(Record(0), CurrentRecord());
  EXPECT_STREQ("vendor_b.dll", Record(0)->szDLLPath);
}

}  // namespace
