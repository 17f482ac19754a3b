// A standard SKF application in a process of its own, once against the
// standard-only test vendor directly and once through the built DLL: every
// result, out-value and call that reaches the vendor must be the same.
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "harness.h"

namespace {

using Lines = std::vector<std::string>;

Lines Split(const std::string& text) {
  Lines lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The application's own lines, and the vendor's record ("vendor ...").
struct Outcome {
  Lines steps, record;
};

Outcome RunClient(const char* library) {
  harness::Run r = harness::RunProgram("skf_client.exe", std::string(library) + " test_vendor_std.dll");
  EXPECT_EQ(0u, r.exitCode) << r.out << r.err;
  Outcome o;
  for (const std::string& line : Split(r.out)) (line.rfind("vendor ", 0) == 0 ? o.record : o.steps).push_back(line);
  return o;
}

TEST(ClientSequence, ThroughTheDllAsDirectlyAgainstTheLibrary) {
  harness::DeleteLog();
  harness::SetModuleList("vendor_a.dll test_vendor_std.dll");
  Outcome direct = RunClient("test_vendor_std.dll");
  Outcome routed = RunClient("SKF_USBKeyAPI_Korvan.dll");
  harness::ClearModuleList();

  // The sequence ran to its end, and every step succeeded directly.
  ASSERT_EQ(17u, direct.steps.size()) << ::testing::PrintToString(direct.steps);
  for (const std::string& step : direct.steps) EXPECT_NE(std::string::npos, step.find(" rv=00000000")) << step;
  // One known difference: SKF_VerifyPIN sets the count to 0x0A000024 before
  // it asks the vendor, which leaves it alone when it accepts the PIN.
  Lines expected = direct.steps;
  for (std::string& step : expected)
    if (step.rfind("SKF_VerifyPIN ", 0) == 0) step = "SKF_VerifyPIN rv=00000000 retry=2400000a";
  EXPECT_EQ(expected, routed.steps);

  // The vendor got the same calls with the same words, the name looked up
  // first through its device list, and the token's serial number read once
  // right after the connect (for the binding of cached PINs); the key
  // handle was closed in the vendor.
  ASSERT_GE(routed.record.size(), 3u);
  EXPECT_EQ(0u, routed.record[0].rfind("vendor SKF_EnumDev 1 ", 0)) << routed.record[0];
  EXPECT_EQ(0u, routed.record[1].rfind("vendor SKF_ConnectDev ", 0)) << routed.record[1];
  EXPECT_EQ(0u, routed.record[2].rfind("vendor SKF_GetDevInfo 1001 ", 0)) << routed.record[2];
  Lines passedOn(routed.record.begin() + 1, routed.record.end());
  passedOn.erase(passedOn.begin() + 1);
  EXPECT_EQ(direct.record, passedOn);
  EXPECT_NE(direct.record.end(), std::find(direct.record.begin(), direct.record.end(), "vendor SKF_CloseHandle 4001"));

  // What the log shows of it, and what it never shows.
  std::string log = harness::ReadLog();
  EXPECT_NE(std::string::npos, log.find("Korvan_FindDev ok  i = 1"));
  EXPECT_NE(std::string::npos, log.find("SKF_CloseHandle end ok dwRet = 0"));
  for (const std::string& secret : {std::string("Pin-Cl13nt-77"), harness::Hex("\x5c\x13\x9e\x77", 4)})
    EXPECT_EQ(std::string::npos, log.find(secret)) << secret;
}

}  // namespace
