// What a cached PIN is bound to, across tokens that look alike: two makers'
// libraries (two copies of the test vendor) that both list a token
// "SAMENAME", both numbering their handles alike, and two tokens of one
// library and name told apart by their serial numbers. A PIN verified on
// one token is never offered to another.
#include <algorithm>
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
const char kSameName[] = "SAMENAME";
const char kPin[] = "Sam3Nam3Pin";

class Binding : public ::testing::Test {
 protected:
  void SetUp() override {
    pinenv::StopCompanions();
    pinenv::DeleteRunValue();
    ResetCore();
    g_hInstance = GetModuleHandleA(nullptr);
    cache_.reset(new pinenv::OwnSection);
    ASSERT_TRUE(cache_->ok());
  }
  void TearDown() override {
    EXPECT_EQ(std::string::npos, harness::ReadLog().find(kPin)) << "the PIN is in the log";
    cache_.reset();
    ResetCore();
  }

  // A token SAMENAME of that serial number, PIN kPin, with the handles 1.
  static void Token(harness::Vendor& v, const std::vector<std::string>& names, const char* serial) {
    v.Reset();
    v.SetDeviceNames(names);
    v.SetOutDword("SKF_ConnectDev", TV_ANY_CALL, 2, 1);
    v.SetOutDword("SKF_OpenApplication", TV_ANY_CALL, 3, 1);
    DEVINFO info = {};
    std::strcpy(info.SerialNumber, serial);
    v.SetOutBytes("SKF_GetDevInfo", TV_ANY_CALL, 2, &info, sizeof info, 0, 0);
    v.SetPin(kPin, 9);
  }

  // A fresh process's view of one library: connects to SAMENAME and opens
  // its application "APP".
  static HAPPLICATION OpenThrough(const char* library) {
    ResetCore();
    g_hInstance = GetModuleHandleA(nullptr);
    harness::SetModuleList(library);
    DEVHANDLE dev = nullptr;
    HAPPLICATION app = nullptr;
    EXPECT_EQ(SAR_OK, SKF_ConnectDev(const_cast<LPSTR>(kSameName), &dev));
    EXPECT_EQ(SAR_OK, SKF_OpenApplication(dev, const_cast<LPSTR>("APP"), &app));
    return app;
  }

  static size_t Verifications(harness::Vendor& v) { return v.CallsOf("SKF_VerifyPIN").size(); }

  harness::Vendor a_{"vendor_a.dll"};
  harness::Vendor b_{"vendor_b.dll"};
  std::unique_ptr<pinenv::OwnSection> cache_;
};

TEST_F(Binding, APinVerifiedOnOneTokenIsNotOfferedToAnotherOfTheSameName) {
  const struct {
    const char* what;
    const char* library;  // of the second token
    const char* serial;
    bool offered;
  } cases[] = {
      {"the same token again", "vendor_a.dll", "A-0001", true},
      {"another maker's token", "vendor_b.dll", "A-0001", false},
      {"another token of the same library", "vendor_a.dll", "A-0002", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    cache_->Put("");
    Token(a_, {kSameName}, "A-0001");
    HAPPLICATION first = OpenThrough("vendor_a.dll");
    ULONG count = 0;
    ASSERT_EQ(SAR_OK, SKF_VerifyPIN(first, USER_TYPE, const_cast<LPSTR>(kPin), &count));
    ASSERT_EQ(kPin, cache_->Pin());

    harness::Vendor& second = std::string(c.library) == "vendor_a.dll" ? a_ : b_;
    Token(second, {kSameName}, c.serial);
    HAPPLICATION app = OpenThrough(c.library);
    ASSERT_EQ(first, app) << "both libraries' handles have the same value";
    ui::Script s([&](ui::Script& s) {
      if (c.offered) return;
      HWND dlg = s.Expect(ui::kDialogCaption, ui::kDialog);
      if (dlg) s.Close(dlg, IDCANCEL);
    });
    EXPECT_EQ(c.offered ? SAR_OK : kIncorrect, SKF_VerifyPIN(app, USER_TYPE, nullptr, &count));
    EXPECT_EQ("", ui::Joined(s.Finish()));
    EXPECT_EQ(c.offered ? 1u : 0u, Verifications(second)) << "the cached PIN went to the token";
  }
}

// All-token mode with both libraries listing SAMENAME: the enumeration says
// so, and a connect by that name reaches neither library, since the DLL
// cannot know which token is meant; a name that one library lists alone
// still connects.
TEST_F(Binding, AllTokensRefuseANameThatTwoLibrariesList) {
  Token(a_, {kSameName, "A-ONLY"}, "A-0001");
  Token(b_, {kSameName}, "B-0001");
  harness::SetModuleList("vendor_a.dll vendor_b.dll");
  harness::SetRegString(MODULE_LIST_KEY, ROUTING_VALUE, ROUTING_ALL);
  char list[64];
  ULONG size = sizeof list;
  ASSERT_EQ(SAR_OK, SKF_EnumDev(TRUE, list, &size));
  EXPECT_EQ(std::string("SAMENAME\0A-ONLY\0\0", 17), std::string(list, size));
  const std::vector<std::string> lines = harness::LogMessages();
  auto logged = [&](const std::string& line) {
    for (const std::string& l : lines)
      if (l == line) return true;
    return false;
  };
  EXPECT_TRUE(logged("SKF_EnumDev name listed by more than one library: SAMENAME  || vendor_a.dll, vendor_b.dll"));

  for (const char* connect : {"after the enumeration", "in a process that enumerated nothing"}) {
    SCOPED_TRACE(connect);
    a_.ClearCalls();
    b_.ClearCalls();
    harness::DeleteLog();
    DEVHANDLE dev = nullptr;
    EXPECT_EQ(SAR_NOTSUPPORTYETERR, SKF_ConnectDev(const_cast<LPSTR>(kSameName), &dev));
    EXPECT_EQ(nullptr, dev);
    EXPECT_TRUE(a_.CallsOf("SKF_ConnectDev").empty());
    EXPECT_TRUE(b_.CallsOf("SKF_ConnectDev").empty());
    const std::vector<std::string> after = harness::LogMessages();
    if (std::string(connect) != "after the enumeration") {
      EXPECT_NE(after.end(), std::find(after.begin(), after.end(),
                                       "Korvan_FindDev name listed by more than one library: SAMENAME  || "
                                       "vendor_a.dll, vendor_b.dll"));
    }
    EXPECT_NE(after.end(), std::find(after.begin(), after.end(),
                                     "Korvan_FindDev refused, the name is listed by more than one library: SAMENAME  "
                                     "|| vendor_a.dll, vendor_b.dll"));
    EXPECT_EQ(SAR_OK, SKF_ConnectDev(const_cast<LPSTR>("A-ONLY"), &dev));
    EXPECT_EQ(1u, a_.CallsOf("SKF_ConnectDev").size());
    // The same in a fresh process, which looks the name up first.
    ResetCore();
    harness::SetModuleList("vendor_a.dll vendor_b.dll");
    harness::SetRegString(MODULE_LIST_KEY, ROUTING_VALUE, ROUTING_ALL);
  }
}

}  // namespace
