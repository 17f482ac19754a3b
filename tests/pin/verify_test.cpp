// PIN verification end to end: the given, cached or typed PIN reaches the
// test vendor's PIN model; the cache, the message boxes and the dialog are
// the real ones.
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "core_fixture.h"
#include "dispatch/skfapi.h"
#include "gtest/gtest.h"
#include "harness.h"
#include "pin/pin_binding.h"
#include "pin/pin_cache.h"
#include "pin/verify_pin.h"
#include "pin_env.h"
#include "ui.h"

namespace {

const ULONG kIncorrect = 0x0A000024;
const ULONG kLocked = 0x0A000025;  // the test vendor's answer at 0 tries left
const ULONG kNotSupported = 0x0A000003;
HAPPLICATION const kApp = reinterpret_cast<HAPPLICATION>(0x5A17);

// 对不起，您输入的USBKey密码不正确，还有 N 次重试机会，请重新输入！
std::wstring RetryText(int n) {
  return L"\u5bf9\u4e0d\u8d77\uff0c\u60a8\u8f93\u5165\u7684USBKey\u5bc6\u7801\u4e0d\u6b63\u786e\uff0c"
         L"\u8fd8\u6709 " + std::to_wstring(n) + L" \u6b21\u91cd\u8bd5\u673a\u4f1a\uff0c\u8bf7\u91cd\u65b0\u8f93\u5165\uff01";
}
// 对不起，您的USBKey已被锁，请带好您的USBKey办理证书恢复手续！
const wchar_t kLockedText[] =
    L"\u5bf9\u4e0d\u8d77\uff0c\u60a8\u7684USBKey\u5df2\u88ab\u9501\uff0c\u8bf7\u5e26\u597d\u60a8\u7684"
    L"USBKey\u529e\u7406\u8bc1\u4e66\u6062\u590d\u624b\u7eed\uff01";

std::string Begin() { return "SKF_VerifyPIN begin, hApplication=5a17, ulPINType=1"; }
std::string End(ULONG rv) { return "SKF_VerifyPIN end ok dwRet = " + std::to_string((int)rv); }
// The PIN dialog's lines: it opens, and it ends with a PIN.
const char kOpen[] = "SKF_VerifyPIN, InputPin_show_w32 open";
const char kTyped[] = "SKF_VerifyPIN, InputPin_show_w32 ok";

bool HasIcon(HWND box, LPCWSTR which) {
  HWND icon = GetDlgItem(box, 0x0440);  // the message box's icon control
  return icon && (HICON)SendMessageW(icon, STM_GETICON, 0, 0) == LoadIconW(nullptr, which);
}

// A current module: a copy of the test vendor in record 0, connected; and a
// cache section of the test's own. Every PIN a test uses is searched for in
// the log at the end.
class Verify : public ::testing::Test {
 protected:
  void SetUp() override {
    pinenv::StopCompanions();
    pinenv::DeleteRunValue();
    ResetCore();
    g_hInstance = GetModuleHandleA(nullptr);
    SKFAPI rec = {};
    std::strcpy(rec.szDLLPath, (ExeFolder() + "\\vendor_a.dll").c_str());
    ASSERT_EQ(1, LoadSKFAPI(&rec));
    std::strcpy(rec.szDevName, "PinToken");
    PublishRecord(0, rec);
    vendor_.reset(new harness::Vendor("vendor_a.dll"));
    DEVHANDLE dev = nullptr;
    ASSERT_EQ(0u, SKF_ConnectDev(const_cast<LPSTR>("PinToken"), &dev));
    ASSERT_EQ(Record(0), CurrentRecord());
    // kApp as the application opened through the DLL, which binds PINs to it.
    vendor_->SetOutDword("SKF_OpenApplication", TV_ANY_CALL, 3, reinterpret_cast<TV_WORD>(kApp));
    HAPPLICATION app = nullptr;
    ASSERT_EQ(0u, SKF_OpenApplication(dev, const_cast<LPSTR>("PinApp"), &app));
    ASSERT_EQ(kApp, app);
    cache_.reset(new pinenv::OwnSection);
    ASSERT_TRUE(cache_->ok());
    vendor_->ClearCalls();
    harness::DeleteLog();
  }
  void TearDown() override {
    std::string log = harness::ReadLog();
    for (const std::string& pin : pins_) EXPECT_EQ(std::string::npos, log.find(pin)) << pin << " in the log";
    vendor_.reset();
    cache_.reset();
    pinenv::StopCompanions();
    pinenv::DeleteRunValue();
    ResetCore();
  }
  // A PIN for this test, remembered for the log search.
  const char* Pin(const char* pin) {
    pins_.push_back(pin);
    return pin;
  }
  // A PIN in the cache as a verification on kApp of that PIN type leaves it.
  void PutCached(const char* pin, ULONG type = 1) {
    if (!*pin) return cache_->Put("");
    ASSERT_EQ(0, WritePinCacheFor(BindingOfApplication(kApp, type), pin));
  }
  // The PINs the vendor was asked to verify, in order.
  std::vector<std::string> Verified() {
    std::vector<std::string> got;
    std::vector<harness::Vendor::Call> calls = vendor_->Calls();
    for (size_t i = 0; i < calls.size(); ++i)
      if (calls[i].name == "SKF_VerifyPIN") got.push_back(vendor_->Capture((int)i, 3));
    return got;
  }
  std::vector<std::string> LogLines() { return harness::LogMessages(); }

  std::unique_ptr<harness::Vendor> vendor_;
  std::unique_ptr<pinenv::OwnSection> cache_;
  std::vector<std::string> pins_;
};

TEST_F(Verify, CachedPinIsAcceptedWithoutAWindow) {
  const char* pin = Pin("Kc7cache1");
  PutCached(pin);
  vendor_->SetPin(pin, 5);
  ui::Script watch;
  for (LPSTR given : {static_cast<LPSTR>(nullptr), const_cast<LPSTR>("")}) {
    ULONG count = 0;
    EXPECT_EQ(0u, SKF_VerifyPIN(kApp, 1, given, &count));
  }
  EXPECT_EQ("", ui::Joined(watch.Finish()));
  EXPECT_EQ((std::vector<std::string>{pin, pin}), Verified());
  EXPECT_EQ(pin, cache_->Pin());
  std::vector<std::string> once = {"SKF_VerifyPIN begin", Begin(), End(0)};
  std::vector<std::string> twice = once;
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_EQ(twice, LogLines());
}

// A section that someone else made, with a planted PIN: the PIN is not
// taken from it, so it never reaches the token; the dialog asks instead.
TEST_F(Verify, APlantedPinInASquattedSectionNeverReachesTheVendor) {
  cache_.reset();
  pinenv::Squatter squatter(std::string("section ") + Pin("00000000"));
  ASSERT_TRUE(squatter.ready());
  vendor_->SetPin(Pin("R1ghtPin99"), 5);
  ui::Script s([](ui::Script& s) {
    HWND dlg = s.Expect(ui::kDialogCaption, ui::kDialog);
    if (dlg) s.Close(dlg, IDCANCEL);
  });
  ULONG count = 0;
  EXPECT_EQ(kIncorrect, SKF_VerifyPIN(kApp, 1, nullptr, &count));
  EXPECT_EQ("", ui::Joined(s.Finish()));
  EXPECT_TRUE(Verified().empty());
}

// A verification without a PIN that the cached PIN was not verified for
// asks instead: it never goes to another PIN type, application or token.
TEST_F(Verify, ACachedPinGoesOnlyWhereItWasVerified) {
  const char* user = Pin("Us3rPin88");
  const ULONG kAdmin = 0;
  vendor_->Reset();
  vendor_->SetOutDword("SKF_ConnectDev", 0, 2, 0x1001);
  vendor_->SetOutDword("SKF_ConnectDev", 1, 2, 0x1002);
  vendor_->SetOutDword("SKF_OpenApplication", 0, 3, 0x2001);
  vendor_->SetOutDword("SKF_OpenApplication", 1, 3, 0x2002);
  vendor_->SetOutDword("SKF_OpenApplication", 2, 3, 0x2003);
  vendor_->SetPin(user, 9);
  DEVHANDLE a = nullptr, b = nullptr;
  HAPPLICATION appA = nullptr, otherAppA = nullptr, appB = nullptr;
  ASSERT_EQ(0u, SKF_ConnectDev(const_cast<LPSTR>("PinToken"), &a));
  ASSERT_EQ(0u, SKF_OpenApplication(a, const_cast<LPSTR>("APP"), &appA));
  ASSERT_EQ(0u, SKF_OpenApplication(a, const_cast<LPSTR>("OTHER_APP"), &otherAppA));
  // The second token of the same library, as the lookup by name leaves the record.
  EditRecord(0, [](SKFAPI& r) { std::strcpy(r.szDevName, "OtherToken"); });
  ASSERT_EQ(0u, SKF_ConnectDev(const_cast<LPSTR>("OtherToken"), &b));
  ASSERT_EQ(0u, SKF_OpenApplication(b, const_cast<LPSTR>("APP"), &appB));
  ASSERT_TRUE(a != b && appA != appB && appA != otherAppA);
  ULONG count = 0;
  ASSERT_EQ(0u, SKF_VerifyPIN(appA, 1, const_cast<LPSTR>(user), &count));
  struct Case {
    const char* name;
    HAPPLICATION app;
    ULONG type;
  } cases[] = {
      {"the admin PIN of the same application", appA, kAdmin},
      {"another application of the same token", otherAppA, 1},
      {"the same application on another token", appB, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui::Script s([](ui::Script& s) {
      HWND dlg = s.Expect(ui::kDialogCaption, ui::kDialog);
      if (dlg) s.Close(dlg, IDCANCEL);
    });
    EXPECT_EQ(kIncorrect, SKF_VerifyPIN(c.app, c.type, const_cast<LPSTR>(""), &count));
    EXPECT_EQ("", ui::Joined(s.Finish()));
  }
  EXPECT_EQ((std::vector<std::string>{user}), Verified());
  // Where it was verified it still goes, without asking.
  ui::Script watch;
  EXPECT_EQ(0u, SKF_VerifyPIN(appA, 1, nullptr, &count));
  EXPECT_EQ("", ui::Joined(watch.Finish()));
  EXPECT_EQ((std::vector<std::string>{user, user}), Verified());
}

// A PIN the token refused is never offered again.
TEST_F(Verify, APinTheTokenRefusedIsNotOfferedAgain) {
  const char* old = Pin("0ldPin999");
  PutCached(old);
  vendor_->SetPin(Pin("N3wPin999"), 5);
  // Another program of the user changed the PIN: the cached one is refused.
  ui::Script s([](ui::Script& s) {
    HWND box = s.Expect(ui::kDialogCaption, ui::kBox);
    if (box) s.Close(box, IDCANCEL);
    HWND dlg = s.Expect(ui::kDialogCaption, ui::kDialog);
    if (dlg) s.Close(dlg, IDCANCEL);
  });
  ULONG count = 0;
  EXPECT_EQ(kIncorrect, SKF_VerifyPIN(kApp, 1, nullptr, &count));
  EXPECT_EQ(kIncorrect, SKF_VerifyPIN(kApp, 1, nullptr, &count));
  EXPECT_EQ("", ui::Joined(s.Finish()));
  EXPECT_EQ((std::vector<std::string>{old}), Verified());
}

TEST_F(Verify, RefusedCachedPinShowsTheTriesLeftAndCancelEnds) {
  const char* wrong = Pin("Wr0ngCache");
  PutCached(wrong);
  vendor_->SetPin(Pin("R1ghtPin99"), 4);
  ui::Script s([](ui::Script& s) {
    HWND box = s.Expect(ui::kDialogCaption, ui::kBox);
    if (!box) return;
    s.Eq(RetryText(3), ui::BoxText(box), "retry text " + ui::Utf8(ui::BoxText(box)));
    HWND cancel = GetDlgItem(box, IDCANCEL);
    s.Check(GetDlgItem(box, IDOK) && cancel, "not OK and Cancel");
    s.Check(cancel && (GetWindowLongW(cancel, GWL_STYLE) & 0x0F) == BS_DEFPUSHBUTTON, "Cancel not the default");
    s.Check(HasIcon(box, (LPCWSTR)IDI_WARNING), "not the warning icon");
    s.Check(GetWindow(box, GW_OWNER) == nullptr, "box has an owner");
    s.Close(box, IDCANCEL);
  });
  ULONG count = 0;
  EXPECT_EQ(kIncorrect, SKF_VerifyPIN(kApp, 1, nullptr, &count));
  EXPECT_EQ("", ui::Joined(s.Finish()));
  EXPECT_EQ(3u, count);
  EXPECT_EQ((std::vector<std::string>{wrong}), Verified());
  EXPECT_EQ(std::string(64, '\0'), cache_->Bytes());
  EXPECT_EQ((std::vector<std::string>{"SKF_VerifyPIN begin", Begin(), End(kIncorrect)}), LogLines());
}

TEST_F(Verify, GivenPinRefusedThenOkAndATypedPinIsCached) {
  const char* given = Pin("Giv3nWrong");
  const char* typed = Pin("Typ3dRight");
  PutCached(Pin("Older0ne"));
  vendor_->SetPin(typed, 3);
  ui::Script s([](ui::Script& s) {
    HWND box = s.Expect(ui::kDialogCaption, ui::kBox);
    if (!box) return;
    s.Eq(RetryText(2), ui::BoxText(box), "retry text " + ui::Utf8(ui::BoxText(box)));
    s.Close(box, IDOK);
    HWND dlg = s.Expect(ui::kDialogCaption, ui::kDialog);
    if (!dlg) return;
    ui::Type(dlg, L"Typ3dRight");
    s.Close(dlg, IDOK);
  });
  ULONG count = 0;
  EXPECT_EQ(0u, SKF_VerifyPIN(kApp, 1, const_cast<LPSTR>(given), &count));
  EXPECT_EQ("", ui::Joined(s.Finish()));
  EXPECT_EQ((std::vector<std::string>{given, typed}), Verified());
  EXPECT_EQ(typed, cache_->Pin());
  // Each try ends with the token's answer; the retry is a call of its own
  // in the log, from the dialog on.
  EXPECT_EQ((std::vector<std::string>{"SKF_VerifyPIN begin", Begin(), End(kIncorrect), "SKF_VerifyPIN begin", kOpen,
                                      kTyped, Begin(), End(0)}),
            LogLines());
}

TEST_F(Verify, NoTriesLeftShowsTheLockedMessageOnce) {
  vendor_->SetPin(Pin("NeverTyped1"), 1);
  ui::Script s([](ui::Script& s) {
    HWND box = s.Expect(ui::kDialogCaption, ui::kBox);
    if (!box) return;
    s.Eq(std::wstring(kLockedText), ui::BoxText(box), "locked text " + ui::Utf8(ui::BoxText(box)));
    s.Check(GetDlgItem(box, IDCANCEL) == nullptr, "locked box has Cancel");
    s.Check(HasIcon(box, (LPCWSTR)IDI_ERROR), "not the error icon");
    s.Close(box, IDOK);
  });
  ULONG count = 99;
  EXPECT_EQ(kLocked, SKF_VerifyPIN(kApp, 1, const_cast<LPSTR>(Pin("L0ckWrong")), &count));
  EXPECT_EQ("", ui::Joined(s.Finish()));  // no dialog, no second box
  EXPECT_EQ(0u, count);
  EXPECT_EQ(End(kLocked), LogLines().back());
}

// What the user sees after a refusal, by the tries left that the vendor
// reports: the retry message from 15 down to 1, the locked message at 0,
// nothing for any other count or when the vendor leaves the count alone.
// The box is closed with Cancel (retry) or OK (locked); either way the
// verification ends with the vendor's code and no further window.
TEST_F(Verify, WhatARefusalShowsByTheTriesLeft) {
  enum Shown { kNothing, kRetry, kLockedBox };
  struct Case {
    const char* name;
    bool set;  // whether the vendor writes the count
    ULONG count;
    Shown shown;
  } cases[] = {
      {"0 tries", true, 0, kLockedBox},       {"1 try", true, 1, kRetry},
      {"2 tries", true, 2, kRetry},           {"15 tries", true, 15, kRetry},
      {"16 tries", true, 16, kNothing},       {"a huge count", true, 0xFFFFFFFF, kNothing},
      {"left untouched", false, kIncorrect, kNothing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vendor_->Reset();
    vendor_->SetResult("SKF_VerifyPIN", TV_ANY_CALL, 0x0A00002F);
    if (c.set) vendor_->SetOutDword("SKF_VerifyPIN", TV_ANY_CALL, 4, c.count);
    PutCached("Some0ther");
    harness::DeleteLog();
    ui::Script s([&](ui::Script& s) {
      if (c.shown == kNothing) return;
      HWND box = s.Expect(ui::kDialogCaption, ui::kBox);
      if (!box) return;
      if (c.shown == kRetry) {
        s.Eq(RetryText(static_cast<int>(c.count)), ui::BoxText(box), "retry text " + ui::Utf8(ui::BoxText(box)));
        s.Close(box, IDCANCEL);
      } else {
        s.Eq(std::wstring(kLockedText), ui::BoxText(box), "locked text " + ui::Utf8(ui::BoxText(box)));
        s.Close(box, IDOK);
      }
    });
    ULONG count = 0;
    EXPECT_EQ(0x0A00002Fu, SKF_VerifyPIN(kApp, 1, const_cast<LPSTR>(Pin("Unt0uched")), &count));
    EXPECT_EQ("", ui::Joined(s.Finish()));
    EXPECT_EQ(c.count, count);
    EXPECT_EQ(1u, Verified().size()) << "asked once";
    EXPECT_EQ(std::string(64, '\0'), cache_->Bytes());
    EXPECT_EQ(End(0x0A00002F), LogLines().back());
  }
}

// The empty text asks (with an empty cache) like null, but a refusal comes
// back at once: no message box, the token's answer in the end line.
TEST_F(Verify, EmptyTextRefusedReturnsAtOnce) {
  vendor_->SetPin(Pin("Right5678"), 6);
  ui::Script s([](ui::Script& s) {
    HWND dlg = s.Expect(ui::kDialogCaption, ui::kDialog);
    if (!dlg) return;
    ui::Type(dlg, L"Empt7Wrong");
    s.Close(dlg, IDOK);
  });
  Pin("Empt7Wrong");
  ULONG count = 0;
  EXPECT_EQ(kIncorrect, SKF_VerifyPIN(kApp, 1, const_cast<LPSTR>(""), &count));
  EXPECT_EQ("", ui::Joined(s.Finish()));
  EXPECT_EQ(5u, count);
  EXPECT_EQ((std::vector<std::string>{"SKF_VerifyPIN begin", kOpen, kTyped, Begin(), End(kIncorrect)}), LogLines());
}

// The dialog ends without a PIN, or is never shown (no module to take it
// from): nothing reaches the vendor, and the log tells the three apart.
TEST_F(Verify, DialogWithoutAPinGivesPinIncorrect) {
  struct Case {
    const char* name;
    int button;  // 0: no dialog
    const char* line;
  } cases[] = {
      {"cancelled", IDCANCEL, "SKF_VerifyPIN, InputPin_show_w32 error 4294967295l"},
      {"confirmed empty", IDOK, "SKF_VerifyPIN, InputPin_show_w32 null 0l"},
      {"not shown", 0, "SKF_VerifyPIN, InputPin_show_w32 not shown, error 6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    harness::DeleteLog();
    g_hInstance = c.button ? GetModuleHandleA(nullptr) : nullptr;
    ui::Script s([&](ui::Script& s) {
      if (!c.button) return;
      HWND dlg = s.Expect(ui::kDialogCaption, ui::kDialog);
      if (dlg) s.Close(dlg, c.button);
    });
    ULONG count = 0;
    EXPECT_EQ(kIncorrect, SKF_VerifyPIN(kApp, 1, nullptr, &count));
    EXPECT_EQ("", ui::Joined(s.Finish()));
    EXPECT_EQ(kIncorrect, count);
    EXPECT_TRUE(Verified().empty());
    EXPECT_EQ((std::vector<std::string>{"SKF_VerifyPIN begin", kOpen, c.line}), LogLines());
  }
}

// No module current: the PIN is found, then SAR_NOTSUPPORTYETERR without an end line.
TEST_F(Verify, NoCurrentModuleAnswersNotSupported) {
  MakeCurrent(-1);
  const char* pin = Pin("N0Module1");
  struct Case {
    const char* name;
    bool cached;
  } cases[] = {{"cached PIN", true}, {"typed PIN", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PutCached(c.cached ? pin : "");
    harness::DeleteLog();
    ui::Script s([&](ui::Script& s) {
      if (c.cached) return;
      HWND dlg = s.Expect(ui::kDialogCaption, ui::kDialog);
      if (!dlg) return;
      ui::Type(dlg, L"N0Module1");
      s.Close(dlg, IDOK);
    });
    ULONG count = 0;
    EXPECT_EQ(kNotSupported, SKF_VerifyPIN(kApp, 1, nullptr, &count));
    EXPECT_EQ("", ui::Joined(s.Finish()));
    std::vector<std::string> lines = {"SKF_VerifyPIN begin", Begin()};
    if (!c.cached) lines.insert(lines.begin() + 1, {kOpen, kTyped});
    EXPECT_EQ(lines, LogLines());
  }
  EXPECT_TRUE(Verified().empty());
}

// A caller without a count: the flow runs on a count of its own.
TEST_F(Verify, NullRetryCountIsNeverWrittenThrough) {
  vendor_->SetPin(Pin("NullC0unt"), 3);
  ui::Script s([](ui::Script& s) {
    HWND box = s.Expect(ui::kDialogCaption, ui::kBox);
    if (!box) return;
    s.Eq(RetryText(2), ui::BoxText(box), "retry text");
    s.Close(box, IDCANCEL);
  });
  EXPECT_EQ(kIncorrect, SKF_VerifyPIN(kApp, 1, const_cast<LPSTR>(Pin("Wr0ngNull")), nullptr));
  EXPECT_EQ("", ui::Joined(s.Finish()));
  ui::Script watch;
  EXPECT_EQ(kIncorrect, SKF_VerifyPIN4KV(kApp, 1, const_cast<LPSTR>("Wr0ngNull"), nullptr));
  EXPECT_EQ(0u, SKF_VerifyPIN4KV(kApp, 1, const_cast<LPSTR>("NullC0unt"), nullptr));
  EXPECT_EQ("", ui::Joined(watch.Finish()));
}

// A PIN that cannot fit the 64-byte buffer is refused before any vendor call.
TEST_F(Verify, OverlongPinIsRefusedWithoutAVendorCall) {
  const std::string longest(63, 'k'), overlong(64, 'k');
  vendor_->SetPin(longest.c_str(), 3);
  struct Case {
    const char* name;
    PFN_SKF_VerifyPIN verify;
    const char* begin;
  } cases[] = {{"SKF_VerifyPIN", SKF_VerifyPIN, "SKF_VerifyPIN begin"},
               {"SKF_VerifyPIN4KV", SKF_VerifyPIN4KV, "SKF_VerifyPINExt begin"}};
  ui::Script watch;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vendor_->ClearCalls();
    harness::DeleteLog();
    ULONG count = 0;
    EXPECT_EQ(kIncorrect, c.verify(kApp, 1, const_cast<LPSTR>(overlong.c_str()), &count));
    EXPECT_TRUE(Verified().empty());
    EXPECT_EQ((std::vector<std::string>{c.begin}), LogLines());
    EXPECT_EQ(0u, c.verify(kApp, 1, const_cast<LPSTR>(longest.c_str()), &count));
    EXPECT_EQ((std::vector<std::string>{longest}), Verified());
    EXPECT_EQ(longest, cache_->Pin());
  }
  EXPECT_EQ("", ui::Joined(watch.Finish()));
}

// SKF_VerifyPIN4KV never shows a window and verifies only a given PIN,
// through the second entry point resolved from the vendor's SKF_VerifyPIN.
TEST_F(Verify, VerifyPIN4KVTakesOnlyAGivenPinAndShowsNothing) {
  const char* right = Pin("KvR1ght88");
  const char* wrong = Pin("KvWr0ng88");
  vendor_->SetPin(right, 5);
  ui::Script watch;
  // Without a PIN: refused, even with one in the cache.
  PutCached(Pin("KvCached7"));
  for (LPSTR none : {static_cast<LPSTR>(nullptr), const_cast<LPSTR>("")}) {
    harness::DeleteLog();
    ULONG count = 0;
    EXPECT_EQ(kIncorrect, SKF_VerifyPIN4KV(kApp, 1, none, &count));
    EXPECT_EQ(kIncorrect, count);
    EXPECT_EQ((std::vector<std::string>{"SKF_VerifyPINExt begin"}), LogLines());
  }
  EXPECT_TRUE(Verified().empty());
  EXPECT_EQ("KvCached7", cache_->Pin());

  // Refused: the cache is cleared, no message.
  harness::DeleteLog();
  ULONG count = 0;
  EXPECT_EQ(kIncorrect, SKF_VerifyPIN4KV(kApp, 1, const_cast<LPSTR>(wrong), &count));
  EXPECT_EQ(4u, count);
  EXPECT_EQ(std::string(64, '\0'), cache_->Bytes());
  EXPECT_EQ((std::vector<std::string>{"SKF_VerifyPINExt begin",
                                      "SKF_VerifyPINExt begin, hApplication=5a17, ulPINType=1",
                                      "SKF_VerifyPINExt end ok dwRet = 167772196"}),
            LogLines());

  // Accepted through the second entry point alone; the next SKF_VerifyPIN
  // without a PIN takes it from the cache.
  EditRecord(CurrentRecordIndex(), [](SKFAPI& r) { r.SKF_VerifyPIN = nullptr; });
  EXPECT_EQ(0u, SKF_VerifyPIN4KV(kApp, 1, const_cast<LPSTR>(right), &count));
  EXPECT_EQ(right, cache_->Pin());
  EditRecord(CurrentRecordIndex(), [](SKFAPI& r) { r.SKF_VerifyPIN = r.SKF_VerifyPINExt; });
  EXPECT_EQ(0u, SKF_VerifyPIN(kApp, 1, nullptr, &count));
  EXPECT_EQ((std::vector<std::string>{wrong, right, right}), Verified());

  EditRecord(CurrentRecordIndex(), [](SKFAPI& r) { r.SKF_VerifyPINExt = nullptr; });
  EXPECT_EQ(kNotSupported, SKF_VerifyPIN4KV(kApp, 1, const_cast<LPSTR>(right), &count));
  EXPECT_EQ("", ui::Joined(watch.Finish()));
}

// Without the section a verification starts the companion (named by the Run
// value), asks with the dialog and caches nothing; the next one finds the
// cache the companion made.
// Whichever way the PIN comes, a verification that finds no cache starts
// the companion that the Run value names.
TEST_F(Verify, MissingCacheStartsTheCompanion) {
  cache_.reset();
  ASSERT_FALSE(pinenv::SectionExists());
  pinenv::SetRunValue(pinenv::CompanionPath());
  const char* pin = Pin("C0mpStart");
  const struct {
    const char* name;
    PFN_SKF_VerifyPIN verify;
    LPSTR given;
    bool typed;
    ULONG result;
  } cases[] = {
      {"typed into the dialog", SKF_VerifyPIN, nullptr, true, 0},
      {"given", SKF_VerifyPIN, const_cast<LPSTR>(pin), false, 0},
      {"given to SKF_VerifyPIN4KV", SKF_VerifyPIN4KV, const_cast<LPSTR>(pin), false, 0},
      {"none to SKF_VerifyPIN4KV", SKF_VerifyPIN4KV, nullptr, false, kIncorrect},
  };
  ULONG count = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pinenv::StopCompanions();
    ASSERT_TRUE(pinenv::WaitSection(false));
    vendor_->SetPin(pin, 5);
    ui::Script s([&](ui::Script& s) {
      if (!c.typed) return;
      HWND dlg = s.Expect(ui::kDialogCaption, ui::kDialog);
      if (!dlg) return;
      ui::Type(dlg, L"C0mpStart");
      s.Close(dlg, IDOK);
    });
    EXPECT_EQ(c.result, c.verify(kApp, 1, c.given, &count));
    EXPECT_EQ("", ui::Joined(s.Finish()));
    ASSERT_TRUE(pinenv::WaitSection(true)) << "no companion started";
    EXPECT_EQ(1u, pinenv::CompanionPids().size());
  }
  // The companion's cache is empty (the PIN was accepted before it existed):
  // a given PIN fills it, and a call without one then needs no dialog.
  EXPECT_EQ(0u, SKF_VerifyPIN(kApp, 1, const_cast<LPSTR>(pin), &count));
  ui::Script watch;
  EXPECT_EQ(0u, SKF_VerifyPIN(kApp, 1, nullptr, &count));
  EXPECT_EQ("", ui::Joined(watch.Finish()));
  EXPECT_EQ(1u, pinenv::CompanionPids().size());
  pinenv::StopCompanions();
  EXPECT_TRUE(pinenv::WaitSection(false));
}

}  // namespace

namespace {

// A verification without a PIN that must not take a cached one: the
// dialog asks and is cancelled, and no PIN reaches the vendor.
void ExpectAsked(HAPPLICATION app, ULONG type = 1) {
  ui::Script s([](ui::Script& s) {
    HWND dlg = s.Expect(ui::kDialogCaption, ui::kDialog);
    if (dlg) s.Close(dlg, IDCANCEL);
  });
  ULONG count = 0;
  EXPECT_EQ(kIncorrect, SKF_VerifyPIN(app, type, nullptr, &count));
  EXPECT_EQ("", ui::Joined(s.Finish()));
}

// One that takes the cached PIN, without a window.
void ExpectFromCache(HAPPLICATION app) {
  ui::Script watch;
  ULONG count = 0;
  EXPECT_EQ(0u, SKF_VerifyPIN(app, 1, nullptr, &count));
  EXPECT_EQ("", ui::Joined(watch.Finish()));
}

}  // namespace

// PIN bytes written into the PIN area without a binding (by another
// process, around the DLL) are offered to no one, not even where the
// binding they replaced was made.
TEST_F(Verify, APinWrittenOverABoundOneIsNotOffered) {
  PutCached(Pin("B0undPin1"));
  vendor_->SetPin(Pin("Plant3dPin"), 5);
  std::string tail(cache_->view() + KORVAN_PIN_SECTION_SIZE, sizeof(PinCacheTail));
  cache_->Put("Plant3dPin");
  ASSERT_EQ(tail, std::string(cache_->view() + KORVAN_PIN_SECTION_SIZE, sizeof(PinCacheTail))) << "the binding stays";
  ExpectAsked(kApp);
  EXPECT_TRUE(Verified().empty());
}

// Every application handle the DLL hands out binds the PINs verified on
// it, however many are open: opened or created, the first of many keeps
// its PIN; a handle the DLL never handed out gets no PIN from the cache
// and leaves none in it.
TEST_F(Verify, EveryApplicationHandedOutKeepsItsBinding) {
  const char* pin = Pin("Ev3ryApp1");
  vendor_->SetPin(pin, 9);
  DEVHANDLE dev = nullptr;
  ASSERT_EQ(0u, SKF_ConnectDev(const_cast<LPSTR>("PinToken"), &dev));
  ULONG count = 0;
  ASSERT_EQ(0u, SKF_VerifyPIN(kApp, 1, const_cast<LPSTR>(pin), &count));
  // Many more applications after it, each a value of its own.
  for (int i = 0; i < 100; ++i) {
    vendor_->SetOutDword("SKF_OpenApplication", TV_ANY_CALL, 3, 0x6000 + i);
    HAPPLICATION other = nullptr;
    ASSERT_EQ(0u, SKF_OpenApplication(dev, const_cast<LPSTR>(("APP" + std::to_string(i)).c_str()), &other));
  }
  ExpectFromCache(kApp);
  // An application the DLL created binds like an opened one.
  vendor_->SetOutDword("SKF_CreateApplication", TV_ANY_CALL, 8, 0x7001);
  HAPPLICATION created = nullptr;
  ASSERT_EQ(0u, SKF_CreateApplication(dev, const_cast<LPSTR>("NEW_APP"), const_cast<LPSTR>("admin"), 6,
                                      const_cast<LPSTR>("user"), 6, 0, &created));
  ASSERT_EQ(reinterpret_cast<HAPPLICATION>(0x7001), created);
  ExpectAsked(created);
  ASSERT_EQ(0u, SKF_VerifyPIN(created, 1, const_cast<LPSTR>(pin), &count));
  ExpectFromCache(created);
  ExpectAsked(kApp);
  // A value the DLL never handed out.
  HAPPLICATION const stranger = reinterpret_cast<HAPPLICATION>(0x7ABC);
  ExpectAsked(stranger);
  ASSERT_EQ(0u, SKF_VerifyPIN(stranger, 1, const_cast<LPSTR>(pin), &count));
  ExpectFromCache(created);
  ExpectAsked(stranger);
}

// The calls after which a cached PIN no longer holds clear it once the
// vendor has answered; other calls, and those of another application or
// PIN type, leave it.
TEST_F(Verify, APinChangeUnblockOrLogoutClearsTheApplicationsPin) {
  HAPPLICATION const other = reinterpret_cast<HAPPLICATION>(0x5A18);
  vendor_->SetOutDword("SKF_OpenApplication", TV_ANY_CALL, 3, reinterpret_cast<TV_WORD>(other));
  DEVHANDLE dev = nullptr;
  HAPPLICATION opened = nullptr;
  ASSERT_EQ(0u, SKF_ConnectDev(const_cast<LPSTR>("PinToken"), &dev));
  ASSERT_EQ(0u, SKF_OpenApplication(dev, const_cast<LPSTR>("OtherApp"), &opened));
  ASSERT_EQ(other, opened);
  LPSTR oldPin = const_cast<LPSTR>(Pin("0ldPin123"));
  LPSTR newPin = const_cast<LPSTR>(Pin("N3wPin456"));
  ULONG tries = 0;
  const struct {
    const char* what;
    const char* function;
    ULONG vendorAnswer;
    std::function<ULONG()> call;
    bool cleared;
  } cases[] = {
      {"a PIN change", "SKF_ChangePIN", SAR_OK, [&] { return SKF_ChangePIN(kApp, 1, oldPin, newPin, &tries); }, true},
      {"a refused PIN change", "SKF_ChangePIN", kIncorrect,
       [&] { return SKF_ChangePIN(kApp, 1, oldPin, newPin, &tries); }, true},
      {"a change of the admin PIN", "SKF_ChangePIN", SAR_OK,
       [&] { return SKF_ChangePIN(kApp, 0, oldPin, newPin, &tries); }, false},
      {"a PIN change of another application", "SKF_ChangePIN", SAR_OK,
       [&] { return SKF_ChangePIN(other, 1, oldPin, newPin, &tries); }, false},
      {"an unblock", "SKF_UnblockPIN", SAR_OK, [&] { return SKF_UnblockPIN(kApp, oldPin, newPin, &tries); }, true},
      {"a refused unblock", "SKF_UnblockPIN", kIncorrect,
       [&] { return SKF_UnblockPIN(kApp, oldPin, newPin, &tries); }, false},
      {"a logout", "SKF_ClearSecureState", SAR_OK, [&] { return SKF_ClearSecureState(kApp); }, true},
      {"a logout the token fails", "SKF_ClearSecureState", 0x0A000001, [&] { return SKF_ClearSecureState(kApp); },
       true},
      {"a logout of another application", "SKF_ClearSecureState", SAR_OK,
       [&] { return SKF_ClearSecureState(other); }, false},
      {"a disconnect", "SKF_DisConnectDev", SAR_OK, [&] { return SKF_DisConnectDev(dev); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PutCached(oldPin);
    vendor_->Reset();
    vendor_->SetResult(c.function, TV_ANY_CALL, c.vendorAnswer);
    EXPECT_EQ(c.vendorAnswer, c.call());
    EXPECT_EQ(c.cleared ? std::string() : std::string(oldPin), cache_->Pin());
  }
  // A logout clears the admin PIN too.
  PutCached(oldPin, 0);
  EXPECT_EQ(0u, SKF_ClearSecureState(kApp));
  EXPECT_EQ("", cache_->Pin());
}
