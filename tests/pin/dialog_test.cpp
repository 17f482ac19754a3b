// The PIN entry dialog: its template as built, and the live dialog driven
// through its real window.
#include <cstdlib>
#include <cstring>
#include <string>

#include "dispatch/skfapi.h"
#include "gtest/gtest.h"
#include "pin/pin_dialog.h"
#include "ui.h"

namespace {

const WORD kChinesePrc = MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED);

// 只能使用8～16位的数字、字母或其组合作为USBKey密码，请重新输入！
const wchar_t kWarnText[] =
    L"\u53ea\u80fd\u4f7f\u7528" L"8\uff5e" L"16\u4f4d\u7684\u6570\u5b57\u3001\u5b57\u6bcd\u6216\u5176\u7ec4"
    L"\u5408\u4f5c\u4e3a" L"USBKey\u5bc6\u7801\uff0c\u8bf7\u91cd\u65b0\u8f93\u5165\uff01";

struct Item {
  DWORD id;
  WORD atom;             // 0x80 button, 0x81 edit, 0x82 static
  const wchar_t* class_name;
  std::wstring text;     // "#102" for the icon ordinal
  short x, y, cx, cy;
  DWORD style;
};

const Item kItems[] = {
    {1, 0x80, L"Button", L"\u786e\u5b9a[&O]", 74, 55, 50, 14, 0x50010000},
    {2, 0x80, L"Button", L"\u53d6\u6d88[&C]", 129, 55, 50, 14, 0x50010000},
    {0xFFFFFFFF, 0x82, L"Static",
     L"\u60a8\u597d\uff0c\u73b0\u5728\u9700\u8981\u9a8c\u8bc1\u60a8\u7684USBKey\u5bc6\u7801", 36, 14, 129, 8,
     0x50020000},
    {1000, 0x81, L"Edit", L"", 74, 36, 106, 14, 0x508100A0},
    {0xFFFFFFFF, 0x82, L"Static", L"USBKey\u5bc6\u7801\uff1a", 11, 38, 49, 8, 0x50020000},
    {0xFFFFFFFF, 0x82, L"Static", L"#102", 7, 11, 20, 20, 0x50000003},
};

// Reads the parts of an extended dialog template.
struct Reader {
  const BYTE* p;
  WORD Word() { WORD v; std::memcpy(&v, p, 2); p += 2; return v; }
  DWORD Dword() { DWORD v; std::memcpy(&v, p, 4); p += 4; return v; }
  std::wstring SzOrOrd() {
    WORD first = Word();
    if (first == 0) return L"";
    if (first == 0xFFFF) return L"#" + std::to_wstring(Word());
    std::wstring s(1, first);
    for (WORD c; (c = Word()) != 0;) s += c;
    return s;
  }
  void Align(const BYTE* base) { while ((p - base) % 4) ++p; }
};

class PinDialog : public ::testing::Test {
 protected:
  void SetUp() override { g_hInstance = GetModuleHandleA(nullptr); }
  void TearDown() override { g_hInstance = nullptr; }
};

// The Simplified Chinese code page, or the one of the locale the run asks
// for: Western (1252) or Traditional Chinese (950), where the dialog's texts
// must read the same.
TEST(PinLocale, TestsRunUnderTheCodePageOfTheirLocale) {
  const char* locale = std::getenv("KORVAN_LC_ALL");
  std::string name = locale ? locale : "";
  UINT want = name == "en_US.UTF-8" ? 1252u : name == "zh_TW.UTF-8" ? 950u : 936u;
  EXPECT_EQ(want, GetACP());
}

TEST_F(PinDialog, TemplateHoldsItsStyleSizeCaptionFontAndSixControls) {
  HRSRC res = FindResourceExW(g_hInstance, MAKEINTRESOURCEW(5) /* RT_DIALOG */, MAKEINTRESOURCEW(101), kChinesePrc);
  ASSERT_NE(nullptr, res);
  const BYTE* base = static_cast<const BYTE*>(LockResource(LoadResource(g_hInstance, res)));
  Reader r{base};
  EXPECT_EQ(1, r.Word());       // extended template
  EXPECT_EQ(0xFFFF, r.Word());
  EXPECT_EQ(0u, r.Dword());     // help id
  EXPECT_EQ(0u, r.Dword());     // extended style
  EXPECT_EQ(0x90C80AC0u, r.Dword());
  ASSERT_EQ(6, r.Word());
  EXPECT_EQ(0, (short)r.Word());
  EXPECT_EQ(0, (short)r.Word());
  EXPECT_EQ(187, (short)r.Word());
  EXPECT_EQ(77, (short)r.Word());
  EXPECT_EQ(L"", r.SzOrOrd());  // menu
  EXPECT_EQ(L"", r.SzOrOrd());  // class
  EXPECT_EQ(std::wstring(ui::kDialogCaption), r.SzOrOrd());
  EXPECT_EQ(9, r.Word());
  EXPECT_EQ(0, r.Word());        // weight
  EXPECT_EQ(0, *r.p++);          // italic
  EXPECT_EQ(0, *r.p++);          // character set
  EXPECT_EQ(L"\u5b8b\u4f53", r.SzOrOrd());  // 宋体
  for (const Item& want : kItems) {
    SCOPED_TRACE(ui::Utf8(want.text));
    r.Align(base);
    EXPECT_EQ(0u, r.Dword());  // help id
    EXPECT_EQ(0u, r.Dword());  // extended style
    EXPECT_EQ(want.style, r.Dword());
    EXPECT_EQ(want.x, (short)r.Word());
    EXPECT_EQ(want.y, (short)r.Word());
    EXPECT_EQ(want.cx, (short)r.Word());
    EXPECT_EQ(want.cy, (short)r.Word());
    EXPECT_EQ(want.id, r.Dword());
    EXPECT_EQ(L"#" + std::to_wstring(want.atom), r.SzOrOrd());
    EXPECT_EQ(want.text, r.SzOrOrd());
    EXPECT_EQ(0, r.Word());  // no creation data
  }
}

TEST_F(PinDialog, IconIsOne48By48ImageIn256Colours) {
  HRSRC res = FindResourceExW(g_hInstance, MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */, MAKEINTRESOURCEW(102),
                              kChinesePrc);
  ASSERT_NE(nullptr, res);
  const BYTE* p = static_cast<const BYTE*>(LockResource(LoadResource(g_hInstance, res)));
  WORD head[3];
  std::memcpy(head, p, 6);
  EXPECT_EQ(1, head[1]);  // icon
  ASSERT_EQ(1, head[2]);  // one image
  const BYTE* e = p + 6;  // width, height, colour count (0: 256), reserved, planes, bits
  EXPECT_EQ(48, e[0]);
  EXPECT_EQ(48, e[1]);
  EXPECT_EQ(0, e[2]);
  WORD bits;
  std::memcpy(&bits, e + 6, 2);
  EXPECT_EQ(8, bits);
}

// The live dialog: its controls in order with their texts and places, the
// focus in the edit control, the icon drawn.
TEST_F(PinDialog, ShowsItsControlsAndTakesTheFocusInTheEdit) {
  DWORD caller = GetCurrentThreadId();
  ui::Script s([&](ui::Script& s) {
    HWND dlg = s.Expect(ui::kDialogCaption, ui::kDialog);
    if (!dlg) return;
    HWND child = GetWindow(dlg, GW_CHILD);
    for (const Item& want : kItems) {
      std::string what = ui::Utf8(want.text) + ": ";
      if (!child) {
        s.Check(false, what + "missing");
        break;
      }
      wchar_t cls[64], text[256];
      GetClassNameW(child, cls, 64);
      GetWindowTextW(child, text, 256);
      s.Check(_wcsicmp(want.class_name, cls) == 0, what + "class " + ui::Utf8(cls));
      s.Eq((int)want.id, GetDlgCtrlID(child) == 0xFFFF ? -1 : GetDlgCtrlID(child), what + "id");
      if (want.text != L"#102")
        s.Eq(want.text, std::wstring(text), what + "text " + ui::Utf8(text));
      else
        s.Check(SendMessageW(child, STM_GETICON, 0, 0) != 0, what + "no icon");
      RECT du = {want.x, want.y, want.cx, want.cy};  // origin, then width and height
      MapDialogRect(dlg, &du);
      RECT at;
      GetWindowRect(child, &at);
      MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT*>(&at), 2);
      // An icon control takes the size of its icon; everything else its template size.
      bool sized = want.text == L"#102" || (du.right == at.right - at.left && du.bottom == at.bottom - at.top);
      s.Check(du.left == at.left && du.top == at.top && sized,
              what + "placed at " + std::to_string(at.left) + "," + std::to_string(at.top) + " size " +
                  std::to_string(at.right - at.left) + "x" + std::to_string(at.bottom - at.top));
      child = GetWindow(child, GW_HWNDNEXT);
    }
    GUITHREADINFO gui;
    std::memset(&gui, 0, sizeof gui);
    gui.cbSize = sizeof gui;
    GetGUIThreadInfo(caller, &gui);
    s.Check(gui.hwndFocus == GetDlgItem(dlg, 1000), "focus not in the edit control");
    s.Check(GetWindow(dlg, GW_OWNER) == nullptr, "dialog has an owner");
    s.Close(dlg, IDCANCEL);
  });
  char pin[64] = "keep";
  EXPECT_EQ(-1, InputPin_show_w32(pin));
  EXPECT_EQ(ui::Joined({}), ui::Joined(s.Finish()));
}

// Cancel, Escape and the close box all end the dialog with nothing handed back.
TEST_F(PinDialog, CancelledEveryWayLeavesTheBufferAlone) {
  struct Case {
    const char* name;
    void (*cancel)(HWND dlg);
  } cases[] = {
      {"Cancel button", [](HWND dlg) { ui::Press(dlg, IDCANCEL); }},
      {"Escape", [](HWND dlg) { PostMessageW(GetDlgItem(dlg, 1000), WM_KEYDOWN, VK_ESCAPE, 0); }},
      {"close box", [](HWND dlg) { PostMessageW(dlg, WM_SYSCOMMAND, SC_CLOSE, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui::Script s([&](ui::Script& s) {
      HWND dlg = s.Expect(ui::kDialogCaption, ui::kDialog);
      if (!dlg) return;
      ui::Type(dlg, L"Typed123");
      c.cancel(dlg);
      s.Check(ui::WaitGone(dlg), "still open");
    });
    char pin[64] = "keep";
    EXPECT_EQ(-1, InputPin_show_w32(pin));
    EXPECT_STREQ("keep", pin);
    EXPECT_EQ("", ui::Joined(s.Finish()));
  }
}

// What OK hands back: exactly the typed text, up to the edit control's limit.
TEST_F(PinDialog, OkHandsBackTheTypedText) {
  struct Case {
    const char* name;
    std::wstring typed;
    const char* want;
  } cases[] = {
      {"nothing typed", L"", ""},
      {"letters of both cases and digits", L"AbZz09mQ", "AbZz09mQ"},
      {"a short text", L"7", "7"},
      {"17 characters: the last is not taken", L"abcdefgh12345678X", "abcdefgh12345678"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui::Script s([&](ui::Script& s) {
      HWND dlg = s.Expect(ui::kDialogCaption, ui::kDialog);
      if (!dlg) return;
      ui::Type(dlg, c.typed);
      s.Eq(c.typed.substr(0, 16), ui::ItemText(dlg, 1000), "edit text");
      s.Close(dlg, IDOK);
    });
    char pin[64];
    std::memset(pin, 'M', sizeof pin);
    EXPECT_EQ(0, InputPin_show_w32(pin));
    EXPECT_STREQ(c.want, pin);
    EXPECT_EQ("", ui::Joined(s.Finish()));
  }
}

// A character other than a digit or a Latin letter: the warning, owned by
// the dialog, which stays open with the text; a corrected text goes through.
TEST_F(PinDialog, RefusedCharacterWarnsAndKeepsTheDialog) {
  const std::wstring refused[] = {L"ab 12", L"ab!12", L"ab\u4e2d12", L"ab_12", L"\u00e91234"};
  for (const std::wstring& typed : refused) {
    SCOPED_TRACE(ui::Utf8(typed));
    ui::Script s([&](ui::Script& s) {
      HWND dlg = s.Expect(ui::kDialogCaption, ui::kDialog);
      if (!dlg) return;
      ui::Type(dlg, typed);
      ui::Press(dlg, IDOK);
      HWND box = s.Expect(ui::kWarnCaption, ui::kBox);
      if (!box) return;
      s.Eq(std::wstring(kWarnText), ui::BoxText(box), "warning text " + ui::Utf8(ui::BoxText(box)));
      s.Check(GetWindow(box, GW_OWNER) == dlg, "warning not owned by the dialog");
      s.Check(GetDlgItem(box, IDCANCEL) == nullptr, "warning has a Cancel button");
      s.Close(box, IDOK);
      s.Check(IsWindow(dlg) && IsWindowVisible(dlg), "dialog ended");
      s.Eq(typed, ui::ItemText(dlg, 1000), "text changed");
      ui::SetEdit(dlg, L"");
      ui::Type(dlg, L"Fix3d");
      s.Close(dlg, IDOK);
    });
    char pin[64] = "";
    EXPECT_EQ(0, InputPin_show_w32(pin));
    EXPECT_STREQ("Fix3d", pin);
    EXPECT_EQ("", ui::Joined(s.Finish()));
  }
}

// No module handle, or a module without the dialog: not shown, which is not
// a cancel, and the last error says why.
TEST_F(PinDialog, WithoutAModuleHandleNoDialog) {
  const struct {
    const char* name;
    HINSTANCE module;
  } cases[] = {{"no module", nullptr}, {"no dialog resource", GetModuleHandleA("kernel32.dll")}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_hInstance = c.module;
    ui::Script watch;
    char pin[64] = "keep";
    SetLastError(0);
    EXPECT_EQ(INPUT_PIN_NOT_SHOWN, InputPin_show_w32(pin));
    EXPECT_NE(0u, GetLastError());
    EXPECT_STREQ("keep", pin);
    EXPECT_EQ("", ui::Joined(watch.Finish()));
  }
}

}  // namespace
