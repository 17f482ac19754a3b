// Through the built DLL, as an application uses it: enumerate, connect with
// the returned name, and reach the token's library with the arguments as
// the application passed them.
#include "dispatch/entry_points.h"
#include "gtest/gtest.h"
#include "harness.h"

namespace {

TEST(EndToEnd, EnumerateConnectAndReachTheVendor) {
  harness::DeleteLog();
  harness::Vendor vendor("vendor_c.dll");
  vendor.SetDeviceNames({"TOKEN-C1", "TOKEN-C2"});
  vendor.SetOutDword("SKF_ConnectDev", TV_ANY_CALL, 2, 0xD00D);
  vendor.SetResult("SKF_ConnectDev", TV_ANY_CALL, 0);
  harness::SetModuleList("vendor_a.dll vendor_c.dll");

  HMODULE dll = LoadLibraryA("SKF_USBKeyAPI_Korvan.dll");
  ASSERT_NE(nullptr, dll);
  auto enumDev = reinterpret_cast<PFN_SKF_EnumDev>(GetProcAddress(dll, "SKF_EnumDev"));
  auto connect = reinterpret_cast<PFN_SKF_ConnectDev>(GetProcAddress(dll, "SKF_ConnectDev"));

  ULONG size = 0;
  ASSERT_EQ(SAR_OK, enumDev(TRUE, nullptr, &size));
  ASSERT_EQ(1024u, size);
  std::string names(size, '\x7e');
  ASSERT_EQ(SAR_OK, enumDev(TRUE, &names[0], &size));
  EXPECT_EQ(std::string("TOKEN-C1\0\0", 10), names.substr(0, size));

  HANDLE hDev = nullptr;
  EXPECT_EQ(SAR_OK, connect(&names[0], &hDev));
  EXPECT_EQ(reinterpret_cast<HANDLE>(0xD00D), hDev);
  auto calls = vendor.CallsOf("SKF_ConnectDev");
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ(reinterpret_cast<TV_WORD>(&names[0]), calls[0].words[0]);
  EXPECT_EQ(reinterpret_cast<TV_WORD>(&hDev), calls[0].words[1]);
  FreeLibrary(dll);
}

}  // namespace
