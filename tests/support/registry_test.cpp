// ReadRegString against Wine's real registry.
#include <windows.h>

#include <string>

#include "gtest/gtest.h"
#include "harness.h"
#include "support/registry.h"

namespace {

const char kKey[] = "SOFTWARE\\Korvan\\RegTest";

void SetValue(HKEY root, const char* key, const char* name, DWORD type, const void* data, DWORD size) {
  HKEY h;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(root, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &h, nullptr));
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(h, name, 0, type, static_cast<const BYTE*>(data), size));
  RegCloseKey(h);
}

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetValue(HKEY_LOCAL_MACHINE, kKey, "sz", REG_SZ, "C:\\Program Files\\Maker\\a b.dll", 31);
    SetValue(HKEY_LOCAL_MACHINE, kKey, "noNul", REG_SZ, "abc.dll", 7);
    SetValue(HKEY_LOCAL_MACHINE, kKey, "nulInside", REG_SZ, "ab\0cd\0", 6);
    SetValue(HKEY_LOCAL_MACHINE, kKey, "empty", REG_SZ, "", 0);
    SetValue(HKEY_LOCAL_MACHINE, kKey, "expand", REG_EXPAND_SZ, "%SystemRoot%\\x.dll", 19);
    const DWORD dword = 0x00434241;  // "ABC" if taken as text
    SetValue(HKEY_LOCAL_MACHINE, kKey, "dword", REG_DWORD, &dword, sizeof dword);
    SetValue(HKEY_LOCAL_MACHINE, kKey, "multi", REG_MULTI_SZ, "a.dll\0b.dll\0", 13);
    SetValue(HKEY_LOCAL_MACHINE, kKey, "binary", REG_BINARY, "abc\0", 4);
    long_.assign(5000, 'x');
    long_ += ".dll";
    SetValue(HKEY_LOCAL_MACHINE, kKey, "long", REG_SZ, long_.c_str(), static_cast<DWORD>(long_.size() + 1));
  }
  std::string long_;
};

TEST_F(RegistryTest, ReadsOnlyStringValues) {
  struct Case {
    const char* what;
    const char* key;
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"REG_SZ", kKey, "sz", "C:\\Program Files\\Maker\\a b.dll"},
      {"REG_SZ without terminating NUL", kKey, "noNul", "abc.dll"},
      {"REG_SZ with a NUL inside", kKey, "nulInside", "ab"},
      {"REG_SZ of size 0", kKey, "empty", ""},
      {"long REG_SZ", kKey, "long", long_},
      {"REG_EXPAND_SZ is not expanded", kKey, "expand", ""},
      {"REG_DWORD", kKey, "dword", ""},
      {"REG_MULTI_SZ", kKey, "multi", ""},
      {"REG_BINARY", kKey, "binary", ""},
      {"missing value", kKey, "absent", ""},
      {"missing key", "SOFTWARE\\Korvan\\NoSuchKey", "sz", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, ReadRegString(kRootLocalMachine, c.key, c.name)) << c.what;
}

TEST_F(RegistryTest, RootIndexSelectsTheRoot) {
  const char key[] = "Software\\Korvan\\RootTest";
  const struct {
    unsigned index;
    HKEY root;
    const char* text;
  } roots[] = {
      {0, HKEY_CLASSES_ROOT, "classes"},
      {1, HKEY_CURRENT_USER, "user"},
      {2, HKEY_LOCAL_MACHINE, "machine"},
  };
  for (const auto& r : roots) SetValue(r.root, key, "which", REG_SZ, r.text, static_cast<DWORD>(strlen(r.text) + 1));
  for (const auto& r : roots) EXPECT_EQ(r.text, ReadRegString(r.index, key, "which")) << "index " << r.index;
  // HKEY_USERS holds the default user's keys.
  SetValue(HKEY_USERS, ".DEFAULT\\Software\\Korvan\\RootTest", "which", REG_SZ, "users", 6);
  EXPECT_EQ("users", ReadRegString(3, ".DEFAULT\\Software\\Korvan\\RootTest", "which"));
  // An index above 9 selects no root, also for a value that exists.
  for (unsigned index : {10u, 11u, 0x80000002u, 0xFFFFFFFFu})
    EXPECT_EQ("", ReadRegString(index, kKey, "sz")) << "index " << index;
}

TEST_F(RegistryTest, CodePageText) {
  // Stored as Unicode, read as the ANSI text of the system code page.
  const wchar_t text[] = L"\x4E2D\x6587.dll";  // two CJK characters, no NUL stored
  HKEY h;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &h, nullptr));
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(h, L"cjk", 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                                          static_cast<DWORD>(wcslen(text) * sizeof(wchar_t))));
  RegCloseKey(h);
  char expected[32];
  const int n = WideCharToMultiByte(CP_ACP, 0, text, -1, expected, sizeof expected, nullptr, nullptr);
  ASSERT_GT(n, 0);
  EXPECT_EQ(expected, ReadRegString(kRootLocalMachine, kKey, "cjk"));
}

// The value of the next handle the process gets. Handle slots are reused
// lowest first, so a handle left open moves it.
HANDLE NextHandle() {
  HANDLE h = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  CloseHandle(h);
  return h;
}

TEST_F(RegistryTest, LeavesNoHandleOpen) {
  const char* names[] = {"sz", "noNul", "empty", "dword", "multi", "absent"};
  for (const char* name : names) ReadRegString(kRootLocalMachine, kKey, name);  // the root's own handle is cached
  const HANDLE before = NextHandle();
  DWORD countBefore = 0, countAfter = 0;
  GetProcessHandleCount(GetCurrentProcess(), &countBefore);
  for (int i = 0; i < 50; ++i)
    for (const char* name : names) ReadRegString(kRootLocalMachine, kKey, name);
  GetProcessHandleCount(GetCurrentProcess(), &countAfter);
  EXPECT_EQ(before, NextHandle());
  EXPECT_EQ(countBefore, countAfter);
}

}  // namespace
