// The built DLL as an application sees it: loaded with LoadLibraryA, its
// exports found by name and by ordinal.
#include "harness.h"
#include "SKF_USBKeyAPI_Korvan.h"

#include "gtest/gtest.h"

namespace {

typedef decltype(&SKF_ConnectDev) PFN_Connect;

struct BuiltDll : ::testing::Test {
  HMODULE dll = nullptr;
  void SetUp() override {
    harness::DeleteLog();
    dll = LoadLibraryA("SKF_USBKeyAPI_Korvan.dll");
    ASSERT_NE(nullptr, dll);
  }
  void TearDown() override { FreeLibrary(dll); }
};

TEST_F(BuiltDll, ExportsByNameAndOrdinal) {
  const struct {
    const char* name;
    int ordinal;
  } exports[] = {{"SKF_EnumDev", 28}, {"SKF_ConnectDev", 29}, {"SKF_DisConnectDev", 30},
                 {"SKF_GetDevState", 31}, {"SKF_FormatCard", 104}};
  for (const auto& e : exports) {
    FARPROC byName = GetProcAddress(dll, e.name);
    EXPECT_NE(nullptr, byName) << e.name;
    EXPECT_EQ(byName, GetProcAddress(dll, MAKEINTRESOURCEA(e.ordinal))) << e.name;
  }
  EXPECT_EQ(nullptr, GetProcAddress(dll, MAKEINTRESOURCEA(105)));
  EXPECT_EQ(nullptr, GetProcAddress(dll, "SKF_ConnectDev@8")) << "only undecorated names";
}

TEST_F(BuiltDll, ConnectToANameThatNoLibraryListsIsNotSupported) {
  PFN_Connect connect = reinterpret_cast<PFN_Connect>(GetProcAddress(dll, "SKF_ConnectDev"));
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
