// Choosing the current record by device name, and the forwarding rule as
// the device exports apply it.
#include <string>

#include "core_fixture.h"

namespace {

using harness::LogMessages;
using Lines = std::vector<std::string>;

LPSTR S(const char* s) { return const_cast<LPSTR>(s); }

class SelectionTest : public CoreTest {
 protected:
  harness::Vendor vendor{"vendor_a.dll"};
  void SetUp() override {
    CoreTest::SetUp();
    LoadRecord0("vendor_a.dll", "TOKEN-A");
  }
};

TEST_F(SelectionTest, ConnectSelectsByExactNameAndForwardsBothArguments) {
  struct Case {
    const char* name;
    int current;  // the current place after the call, -1 for none
    ULONG result;
  } cases[] = {
      {"TOKEN-A", 0, 0x0B0B0001},
      {"token-a", -1, SAR_NOTSUPPORTYETERR},   // letter case differs
      {"TOKEN-A ", -1, SAR_NOTSUPPORTYETERR},  // so does a trailing blank
      {"TOKEN", -1, SAR_NOTSUPPORTYETERR},
      {"", 1, SAR_NOTSUPPORTYETERR},  // the first empty record
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeCurrent(-1);
    vendor.Reset();
    vendor.SetResult("SKF_ConnectDev", TV_ANY_CALL, 0x0B0B0001);
    vendor.SetOutDword("SKF_ConnectDev", TV_ANY_CALL, 2, 0x00C0FFEE);
    harness::DeleteLog();
    DEVHANDLE h = nullptr;
    EXPECT_EQ(c.result, SKF_ConnectDev(S(c.name), &h));
    EXPECT_EQ(c.current, CurrentRecordIndex());
    if (c.current == 0) {
      auto calls = vendor.Calls();
      ASSERT_EQ(1u, calls.size());
      EXPECT_EQ("SKF_ConnectDev", calls[0].name);
      EXPECT_EQ(reinterpret_cast<TV_WORD>(c.name), calls[0].words[0]);
      EXPECT_EQ(reinterpret_cast<TV_WORD>(&h), calls[0].words[1]);
      EXPECT_EQ(reinterpret_cast<DEVHANDLE>(0x00C0FFEE), h);
      EXPECT_EQ((Lines{std::string("SKF_ConnectDev begin, szName=") + c.name,
                       "SKF_ConnectDev end, ok phDev=c0ffee"}),
                LogMessages());
    } else {
      EXPECT_EQ(0, vendor.CallCount());
      Lines lines = LogMessages();
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(std::string("SKF_ConnectDev begin, szName=") + c.name, lines.front());
      if (c.current < 0) {
        // Without a current record the name is looked up in the module list
        // (here the built-in names, none of them present).
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(std::string("Korvan_FindDev begin, szName=") + c.name, lines[1]);
        EXPECT_EQ("Korvan_FindDev end, not found", lines.back());
      } else {
        EXPECT_EQ(1u, lines.size());
      }
    }
  }
}

TEST_F(SelectionTest, UnknownNameKeepsTheCurrentRecordAndCallsIt) {
  DEVHANDLE h;
  ASSERT_EQ(SAR_OK, SKF_ConnectDev(S("TOKEN-A"), &h));
  vendor.ClearCalls();
  EXPECT_EQ(SAR_OK, SKF_ConnectDev(S("OTHER"), &h));
  EXPECT_EQ(Record(0), CurrentRecord());
  auto calls = vendor.CallsOf("SKF_ConnectDev");
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ("OTHER", vendor.Capture(0, 1)) << "the caller's name goes to the vendor unchanged";
}

TEST_F(SelectionTest, EmptyNameMakesAnEmptyRecordCurrentUntilTheTokenIsNamed) {
  DEVHANDLE h;
  ASSERT_EQ(SAR_OK, SKF_ConnectDev(S("TOKEN-A"), &h));
  EXPECT_EQ(SAR_NOTSUPPORTYETERR, SKF_ConnectDev(S(""), &h));
  EXPECT_EQ(Record(1), CurrentRecord());
  EXPECT_EQ(SAR_NOTSUPPORTYETERR, SKF_DisConnectDev(h));
  ULONG state;
  EXPECT_EQ(SAR_OK, SKF_GetDevState(S("TOKEN-A"), &state));
  EXPECT_EQ(SAR_OK, SKF_DisConnectDev(h));
}

TEST_F(SelectionTest, GetDevStateSelectsAndDisconnectKeepsTheSelection) {
  vendor.SetOutDword("SKF_GetDevState", TV_ANY_CALL, 2, 0x2);
  vendor.SetResult("SKF_DisConnectDev", TV_ANY_CALL, 0x0A00000D);
  ULONG state = 0;
  EXPECT_EQ(SAR_OK, SKF_GetDevState(S("TOKEN-A"), &state));
  EXPECT_EQ(Record(0), CurrentRecord());
  EXPECT_EQ(2u, state);
  EXPECT_EQ(0x0A00000DUL, SKF_DisConnectDev(reinterpret_cast<DEVHANDLE>(0x1234)));
  EXPECT_EQ(Record(0), CurrentRecord());
  auto calls = vendor.CallsOf("SKF_DisConnectDev");
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ(0x1234u, calls[0].words[0]);
  EXPECT_EQ((Lines{"SKF_GetDevState begin, szDevName=TOKEN-A", "SKF_GetDevState end ok, pulDevState=2",
                   "SKF_DisConnectDev begin, hDev=1234",
                   "SKF_DisConnectDev end ok dwRet = 167772173"}),
            LogMessages());
}

TEST_F(SelectionTest, NullOutPointersAreHandedOnAndNeverRead) {
  vendor.SetOutDword("SKF_ConnectDev", TV_ANY_CALL, 2, 0x77);
  vendor.SetOutDword("SKF_GetDevState", TV_ANY_CALL, 2, 0x77);
  EXPECT_EQ(SAR_OK, SKF_ConnectDev(S("TOKEN-A"), nullptr));
  EXPECT_EQ(SAR_OK, SKF_GetDevState(S("TOKEN-A"), nullptr));
  EXPECT_EQ(0u, vendor.Calls()[0].words[1]);
  EXPECT_EQ(0u, vendor.Calls()[1].words[1]);
  EXPECT_EQ((Lines{"SKF_ConnectDev begin, szName=TOKEN-A", "SKF_ConnectDev end, ok phDev=0",
                   "SKF_GetDevState begin, szDevName=TOKEN-A", "SKF_GetDevState end ok, pulDevState=0"}),
            LogMessages());
  // A null name selects nothing and is handed on as it is.
  EXPECT_EQ(SAR_OK, SKF_ConnectDev(nullptr, nullptr));
  EXPECT_EQ(Record(0), CurrentRecord());
}

}  // namespace
