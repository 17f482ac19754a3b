#include "harness.h"

#include "gtest/gtest.h"

TEST(Smoke, LogsConnect) {
  harness::DeleteLog();
  HMODULE dll = LoadLibraryA("SKF_USBKeyAPI_Korvan.dll");
  ASSERT_NE(nullptr, dll);
  typedef ULONG(WINAPI * Connect)(LPSTR, HANDLE*);
  Connect c = reinterpret_cast<Connect>(GetProcAddress(dll, "SKF_ConnectDev"));
  ASSERT_NE(nullptr, c);
  HANDLE h = nullptr;
  EXPECT_EQ(0x0A000003UL, c(const_cast<LPSTR>("x"), &h));
  auto lines = harness::LogMessages();
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ("SKF_ConnectDev begin, szName=x", lines[0]);
  harness::Vendor v("test_vendor.dll");
}
