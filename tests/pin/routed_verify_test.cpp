// The PIN cache in all-token mode: two copies of the test vendor stand for
// two makers' tokens, open at once, both numbering their handles alike. A
// PIN verified on one token's application is offered to that application
// and PIN type only: never to the other token (it would cost that token a
// retry), nor to another PIN type or application.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "dispatch/skfapi.h"
#include "gtest/gtest.h"
#include "harness.h"
#include "pin_env.h"
#include "ui.h"

namespace {

const ULONG kIncorrect = 0x0A000024;
const ULONG kAdmin = 0;
const ULONG kUser = 1;

// One token's handles, as the application holds them.
struct Token {
  char name[16];
  DEVHANDLE dev = nullptr;
  HAPPLICATION app = nullptr, other = nullptr;
};

class RoutedVerify : public ::testing::Test {
 protected:
  void SetUp() override {
    pinenv::StopCompanions();
    pinenv::DeleteRunValue();
    ResetCore();
    g_hInstance = GetModuleHandleA(nullptr);
    for (harness::Vendor* v : {&a_, &b_}) {
      v->Reset();
      v->SetOutDword("SKF_ConnectDev", TV_ANY_CALL, 2, 1);
      v->SetOutDword("SKF_OpenApplication", TV_ANY_CALL, 3, 1);
    }
    std::strcpy(ta_.name, "TOKEN-A");
    std::strcpy(tb_.name, "TOKEN-B");
    a_.SetDeviceNames({ta_.name});
    b_.SetDeviceNames({tb_.name});
    a_.SetPin(kPinA, 9);
    b_.SetPin(kPinB, 9);
    harness::SetModuleList("vendor_a.dll vendor_b.dll");
    harness::SetRegString(MODULE_LIST_KEY, ROUTING_VALUE, ROUTING_ALL);
    cache_.reset(new pinenv::OwnSection);
    ASSERT_TRUE(cache_->ok());
    char list[64];
    ULONG size = sizeof list;
    ASSERT_EQ(SAR_OK, SKF_EnumDev(TRUE, list, &size));
    for (Token* t : {&ta_, &tb_}) {
      ASSERT_EQ(SAR_OK, SKF_ConnectDev(t->name, &t->dev));
      ASSERT_EQ(SAR_OK, SKF_OpenApplication(t->dev, const_cast<LPSTR>("APP"), &t->app));
      ASSERT_EQ(SAR_OK, SKF_OpenApplication(t->dev, const_cast<LPSTR>("OTHER"), &t->other));
    }
    a_.ClearCalls();
    b_.ClearCalls();
  }
  void TearDown() override {
    std::string log = harness::ReadLog();
    for (const char* pin : {kPinA, kPinB}) EXPECT_EQ(std::string::npos, log.find(pin)) << pin << " in the log";
    cache_.reset();
    pinenv::StopCompanions();
    pinenv::DeleteRunValue();
    ResetCore();
  }

  // The PINs a vendor was asked to verify, in order.
  static std::vector<std::string> Verified(harness::Vendor& v) {
    std::vector<std::string> got;
    std::vector<harness::Vendor::Call> calls = v.Calls();
    for (size_t i = 0; i < calls.size(); ++i)
      if (calls[i].name == "SKF_VerifyPIN") got.push_back(v.Capture(static_cast<int>(i), 3));
    return got;
  }

  // A verification without a PIN that must not take the cached one: the
  // dialog asks, and is cancelled.
  static void ExpectAsked(HAPPLICATION app, ULONG type) {
    ui::Script s([](ui::Script& s) {
      HWND dlg = s.Expect(ui::kDialogCaption, ui::kDialog);
      if (dlg) s.Close(dlg, IDCANCEL);
    });
    ULONG count = 0;
    EXPECT_EQ(kIncorrect, SKF_VerifyPIN(app, type, const_cast<LPSTR>(""), &count));
    EXPECT_EQ("", ui::Joined(s.Finish()));
  }

  // A verification without a PIN that takes the cached one, without a window.
  static void ExpectFromCache(HAPPLICATION app) {
    ui::Script watch;
    ULONG count = 0;
    EXPECT_EQ(SAR_OK, SKF_VerifyPIN(app, kUser, nullptr, &count));
    EXPECT_EQ("", ui::Joined(watch.Finish()));
  }

  static constexpr const char* kPinA = "A-Pin-4711";
  static constexpr const char* kPinB = "B-Pin-0815";
  harness::Vendor a_{"vendor_a.dll"};
  harness::Vendor b_{"vendor_b.dll"};
  Token ta_, tb_;
  std::unique_ptr<pinenv::OwnSection> cache_;
};

TEST_F(RoutedVerify, ACachedPinGoesOnlyToTheTokenApplicationAndTypeItWasVerifiedOn) {
  ASSERT_NE(ta_.app, tb_.app) << "the router's handles differ although both libraries gave 1";
  ULONG count = 0;
  ASSERT_EQ(SAR_OK, SKF_VerifyPIN(ta_.app, kUser, const_cast<LPSTR>(kPinA), &count));
  EXPECT_EQ(kPinA, cache_->Pin());
  const struct {
    const char* what;
    HAPPLICATION app;
    ULONG type;
  } cases[] = {
      {"the application of the same name on the other token", tb_.app, kUser},
      {"another application of the other token", tb_.other, kUser},
      {"the admin PIN of the same application", ta_.app, kAdmin},
      {"another application of the same token", ta_.other, kUser},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectAsked(c.app, c.type);
  }
  EXPECT_EQ((std::vector<std::string>{kPinA}), Verified(a_));
  EXPECT_TRUE(Verified(b_).empty()) << "B's library never got A's PIN";
  ExpectFromCache(ta_.app);
  EXPECT_EQ((std::vector<std::string>{kPinA, kPinA}), Verified(a_));

  // B's own PIN, once verified, replaces A's: from then on only B's
  // application gets a PIN from the cache.
  ASSERT_EQ(SAR_OK, SKF_VerifyPIN(tb_.app, kUser, const_cast<LPSTR>(kPinB), &count));
  ExpectAsked(ta_.app, kUser);
  ExpectFromCache(tb_.app);
  EXPECT_EQ((std::vector<std::string>{kPinA, kPinA}), Verified(a_));
  EXPECT_EQ((std::vector<std::string>{kPinB, kPinB}), Verified(b_));
}

// An application keeps the token it was opened on for the binding, however
// many connects come after it: with both tokens' devices long pushed out of
// what the DLL remembers of connects, A's PIN still goes to A only.
TEST_F(RoutedVerify, TheBindingHoldsAfterManyLaterConnects) {
  for (int i = 0; i < 40; ++i) {
    DEVHANDLE dev = nullptr;
    ASSERT_EQ(SAR_OK, SKF_ConnectDev(tb_.name, &dev));
    ASSERT_EQ(SAR_OK, SKF_DisConnectDev(dev));
  }
  ULONG count = 0;
  ASSERT_EQ(SAR_OK, SKF_VerifyPIN(ta_.app, kUser, const_cast<LPSTR>(kPinA), &count));
  ExpectAsked(tb_.app, kUser);
  ExpectFromCache(ta_.app);
  EXPECT_TRUE(Verified(b_).empty()) << "B's library never got A's PIN";
  EXPECT_EQ((std::vector<std::string>{kPinA, kPinA}), Verified(a_));
}

// A verification on a handle that is not open answers SAR_INVALIDHANDLEERR
// without a window and without a vendor call, also where a PIN was cached
// for it before it was closed.
TEST_F(RoutedVerify, AHandleThatIsNotOpenIsAnsweredWithoutAsking) {
  ULONG count = 0;
  ASSERT_EQ(SAR_OK, SKF_VerifyPIN(ta_.app, kUser, const_cast<LPSTR>(kPinA), &count));
  ASSERT_EQ(SAR_OK, SKF_CloseApplication(ta_.app));
  ASSERT_EQ(SAR_OK, SKF_DisConnectDev(tb_.dev));
  a_.ClearCalls();
  b_.ClearCalls();
  const struct {
    const char* what;
    HAPPLICATION app;
  } cases[] = {
      {"closed, with a PIN cached for it", ta_.app},
      {"of a disconnected device", tb_.app},
      {"garbage", reinterpret_cast<HAPPLICATION>(0x12345678)},
      {"a library's own value", reinterpret_cast<HAPPLICATION>(1)},
      {"zero", nullptr},
  };
  ui::Script watch;
  for (const auto& c : cases) {
    for (LPSTR none : {static_cast<LPSTR>(nullptr), const_cast<LPSTR>("")}) {
      count = 0;
      EXPECT_EQ(SAR_INVALIDHANDLEERR, SKF_VerifyPIN(c.app, kUser, none, &count)) << c.what;
    }
  }
  EXPECT_EQ("", ui::Joined(watch.Finish()));
  EXPECT_TRUE(a_.Calls().empty());
  EXPECT_TRUE(b_.Calls().empty());
  // The other application of A still takes a given PIN.
  EXPECT_EQ(SAR_OK, SKF_VerifyPIN(ta_.other, kUser, const_cast<LPSTR>(kPinA), &count));
}

// A live handle of another kind where the application belongs (a device or
// a container handle): the verification asks no one, reaches no library
// and answers SAR_INVALIDHANDLEERR, with or without a PIN given.
TEST_F(RoutedVerify, ALiveHandleOfAnotherKindShowsNoDialog) {
  a_.SetOutDword("SKF_OpenContainer", TV_ANY_CALL, 3, 1);
  HCONTAINER con = nullptr;
  ASSERT_EQ(SAR_OK, SKF_OpenContainer(ta_.app, const_cast<LPSTR>("CON"), &con));
  ui::Script watch;
  for (HANDLE h : {ta_.dev, tb_.dev, con}) {
    for (const char* pin : {static_cast<const char*>(nullptr), "", kPinA}) {
      ULONG count = 0;
      EXPECT_EQ(SAR_INVALIDHANDLEERR, SKF_VerifyPIN(h, kUser, const_cast<LPSTR>(pin), &count)) << (pin ? pin : "null");
    }
  }
  EXPECT_EQ("", ui::Joined(watch.Finish()));
  EXPECT_TRUE(Verified(a_).empty());
  EXPECT_TRUE(Verified(b_).empty());
}

// SKF_VerifyPIN4KV's routing line names the call as its begin and end
// lines do, so that the log reader keeps the three together.
TEST_F(RoutedVerify, TheRoutingLineOfVerifyPin4KVNamesItAsItsOtherLines) {
  ULONG count = 0;
  ASSERT_EQ(SAR_OK, SKF_VerifyPIN4KV(tb_.app, kUser, const_cast<LPSTR>(kPinB), &count));
  const std::string log = harness::ReadLog();
  EXPECT_NE(std::string::npos, log.find("SKF_VerifyPINExt begin")) << log;
  EXPECT_NE(std::string::npos, log.find("Korvan_Route SKF_VerifyPINExt hApplication=")) << log;
  EXPECT_EQ(std::string::npos, log.find("SKF_VerifyPIN2")) << log;
}

}  // namespace
