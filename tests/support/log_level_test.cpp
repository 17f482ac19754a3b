// KorvanLogLevel: 2 (or no value) writes every call, 1 only failed calls and
// the router's own events, 0 nothing. A failed call at level 1 leaves the
// very lines that level 2 writes for it; a successful one leaves nothing.
#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "exports/exports.h"
#include "harness.h"
#include "support/log.h"
#include "support/log_texts.h"

namespace {

using harness::Vendor;

const ULONG kFailure = 0x0A000001;

class LogLevelTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    calls_ = 0;
    vendor_.reset(new Vendor("test_vendor.dll"));
    vendor_->SetDeviceNames({"TOKEN"});
    vendor_->SetOutDword("SKF_ConnectDev", TV_ANY_CALL, 2, 0x1001);
  }
  void TearDown() override {
    vendor_.reset();
    CoreTest::TearDown();
  }

  // Enumerates and connects at level 2, then starts an empty log at `level`
  // (-1: no value).
  void Connect(int level, bool allTokens = false) {
    harness::SetModuleList("test_vendor.dll");
    if (allTokens) harness::SetRegString(MODULE_LIST_KEY, ROUTING_VALUE, ROUTING_ALL);
    char names[64] = {0};
    ULONG size = sizeof names;
    ASSERT_EQ(SAR_OK, SKF_EnumDev(TRUE, names, &size));
    ASSERT_EQ(SAR_OK, SKF_ConnectDev(names, &hDev_));
    SetLevel(level);
  }
  static void SetLevel(int level) {
    if (level < 0)
      harness::DeleteRegValue(MODULE_LIST_KEY, LOG_LEVEL_VALUE);
    else
      harness::SetLogSetting(LOG_LEVEL_VALUE, static_cast<DWORD>(level));
    harness::DeleteLog();
  }

  // The vendor answers the next SKF_GenRandom with result.
  ULONG GenRandom(ULONG result) {
    vendor_->SetResult("SKF_GenRandom", calls_++, result);
    BYTE random[16];
    return SKF_GenRandom(hDev_, random, sizeof random);
  }

  std::unique_ptr<Vendor> vendor_;
  DEVHANDLE hDev_ = nullptr;
  int calls_ = 0;
};

// Each level's log of a successful and of a failed forwarded call, against
// what the default writes for the same call.
TEST_F(LogLevelTest, EachLevelsLogOfASuccessfulAndAFailedCall) {
  const bool kFull = true, kNothing = false;
  struct Case {
    int level;
    ULONG result;
    bool full;  // the lines of the default, or none at all
  } const cases[] = {
      {2, SAR_OK, kFull}, {2, kFailure, kFull},   {1, SAR_OK, kNothing}, {1, kFailure, kFull},
      {0, SAR_OK, kNothing}, {0, kFailure, kNothing}, {7, kFailure, kFull},  // above 2: every call
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("level " + std::to_string(c.level) + ", result " + std::to_string(c.result));
    TearDown();
    SetUp();
    Connect(-1);
    ASSERT_EQ(c.result, GenRandom(c.result));
    const std::vector<std::string> full = harness::LogMessages();
    ASSERT_EQ(2u, full.size());
    EXPECT_EQ(0u, full[0].rfind("SKF_GenRandom begin, hDev=", 0));
    EXPECT_EQ("SKF_GenRandom end ok dwRet = " + std::to_string(static_cast<int>(c.result)), full[1]);

    SetLevel(c.level);
    SetLastError(0x2345);
    ASSERT_EQ(c.result, GenRandom(c.result));
    EXPECT_EQ(0x2345u, GetLastError());
    if (c.full) {
      EXPECT_EQ(full, harness::LogMessages());
    } else {
      EXPECT_FALSE(harness::LogExists()) << harness::ReadLog();
    }
  }
}

// At level 1 successful calls leave nothing between failed ones, and each
// failed call's lines come whole, with their timestamps, in their order.
TEST_F(LogLevelTest, OnlyTheFailedCallsOfASequence) {
  Connect(2);
  GenRandom(kFailure);
  GenRandom(kFailure + 1);
  const std::string failures = harness::ReadLog();
  ASSERT_NE("", failures);

  SetLevel(1);
  GenRandom(SAR_OK);
  GenRandom(kFailure);
  GenRandom(SAR_OK);
  GenRandom(SAR_OK);
  GenRandom(kFailure + 1);
  GenRandom(SAR_OK);
  std::string log = harness::ReadLog();
  // The timestamps differ from the run at level 2: compare without them.
  auto withoutTimes = [](std::string s) {
    for (size_t at; (at = s.find(LOG_TIMESTAMP)) != std::string::npos;) s.erase(at, s.find("\r\n", at) - at);
    return s;
  };
  EXPECT_EQ(withoutTimes(failures), withoutTimes(log));
}

// The router's own events are written at level 1 even for calls that
// succeed: the walk of an enumeration, and a handle refused in all-token
// mode (with the begin line of the call it refused).
TEST_F(LogLevelTest, TheRoutersEventsAtLevelOne) {
  struct Case {
    const char* what;
    bool allTokens;
    void (*call)();
    const char* expected;  // a line the log must hold
  } const cases[] = {
      {"the walk of an enumeration", false,
       [] {
         char names[64];
         ULONG size = sizeof names;
         EXPECT_EQ(SAR_OK, SKF_EnumDev(TRUE, names, &size));
       },
       "Korvan_SKF_EnumDev Start j = 0"},
      {"a refused handle", true,
       [] {
         BYTE random[16];
         EXPECT_EQ(SAR_INVALIDHANDLEERR, SKF_GenRandom(reinterpret_cast<DEVHANDLE>(0x7777), random, sizeof random));
       },
       "Korvan_Route SKF_GenRandom hDev=7777 is no open handle"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    Connect(2, c.allTokens);
    c.call();
    const std::vector<std::string> full = harness::LogMessages();
    ASSERT_NE(full.end(), std::find(full.begin(), full.end(), c.expected)) << harness::ReadLog();

    SetLevel(1);
    c.call();
    EXPECT_EQ(full, harness::LogMessages());
  }
}

}  // namespace
