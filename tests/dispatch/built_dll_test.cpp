// The built DLL as an application sees it, loaded with LoadLibraryA. Its
// export table is checked in tests/forwarding/export_table_test.cpp.
#include "dispatch/entry_points.h"
#include "gtest/gtest.h"
#include "harness.h"

namespace {

struct BuiltDll : ::testing::Test {
  HMODULE dll = nullptr;
  void SetUp() override {
    harness::DeleteLog();
    dll = LoadLibraryA("SKF_USBKeyAPI_Korvan.dll");
    ASSERT_NE(nullptr, dll);
  }
  void TearDown() override { FreeLibrary(dll); }
};

TEST_F(BuiltDll, ConnectToANameThatNoLibraryListsIsNotSupported) {
  PFN_SKF_ConnectDev connect = reinterpret_cast<PFN_SKF_ConnectDev>(GetProcAddress(dll, "SKF_ConnectDev"));
  ASSERT_NE(nullptr, connect);
  HANDLE h = reinterpret_cast<HANDLE>(0x5A5A);
  EXPECT_EQ(0x0A000003UL, connect(const_cast<LPSTR>("TOKEN"), &h));
  EXPECT_EQ(reinterpret_cast<HANDLE>(0x5A5A), h);
  std::vector<std::string> lines = harness::LogMessages();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ("SKF_ConnectDev begin, szName=TOKEN", lines.front());
  EXPECT_EQ("Korvan_FindDev end, not found", lines.back());
  // The log entry has its timestamp line and the empty line after it.
  std::string log = harness::ReadLog();
  ASSERT_GT(log.size(), 40u);
  EXPECT_EQ("SKF_ConnectDev begin, szName=TOKEN\r\nTimes: [", log.substr(0, 44));
  EXPECT_EQ("]\r\n\r\n", log.substr(log.size() - 5));
}

}  // namespace
