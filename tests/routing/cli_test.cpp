// korvan-cli in both routing modes, with two copies of the test vendor that
// each have a demo token of their own.
#include <string>

#include "core_fixture.h"
#include "gtest/gtest.h"
#include "harness.h"

namespace {

class RoutingCli : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    SetEnvironmentVariableA("TV_DEMO", "1");
    SetEnvironmentVariableA("TV_DEMO_TOKEN_vendor_b", "KORVAN-DEMO-B");
    harness::SetModuleList("vendor_a.dll vendor_b.dll");
  }
  void TearDown() override {
    SetEnvironmentVariableA("TV_DEMO", nullptr);
    SetEnvironmentVariableA("TV_DEMO_TOKEN_vendor_b", nullptr);
    CoreTest::TearDown();
  }
  static harness::Run Cli(const std::string& args) { return harness::RunProgram("korvan-cli.exe", args); }
};

TEST_F(RoutingCli, ListShowsEachDeviceWithItsLibrary) {
  const struct {
    const char* routing;
    std::string printed;
  } cases[] = {
      {nullptr, "KORVAN-DEMO-0001\tvendor_a.dll\n"},
      {ROUTING_ALL, "KORVAN-DEMO-0001\tvendor_a.dll\nKORVAN-DEMO-B\tvendor_b.dll\n"},
  };
  for (const auto& c : cases) {
    if (c.routing) harness::SetRegString(MODULE_LIST_KEY, ROUTING_VALUE, c.routing);
    harness::Run r = Cli("list");
    EXPECT_EQ(0u, r.exitCode) << r.err;
    EXPECT_EQ(c.printed, r.out) << (c.routing ? c.routing : "unset");
  }
}

TEST_F(RoutingCli, DoctorNamesTheModeAndTheServingLibraries) {
  const struct {
    const char* routing;
    std::vector<std::string> said, unsaid;
  } cases[] = {
      {nullptr, {"Routing\n  KorvanRouting: not set: first token"}, {"would list"}},
      {"everything", {"  KorvanRouting = \"everything\": unknown (\"all\" or \"first\"), so first token\n"}, {"would list"}},
      {ROUTING_ALL,
       {"  KorvanRouting = \"all\": all tokens",
        "  SKF_EnumDev would list, each with the library serving it:\n"
        "    KORVAN-DEMO-0001: vendor_a.dll (entry 1)\n    KORVAN-DEMO-B: vendor_b.dll (entry 2)\n"},
       {"left out"}},
  };
  for (const auto& c : cases) {
    if (c.routing) harness::SetRegString(MODULE_LIST_KEY, ROUTING_VALUE, c.routing);
    harness::Run r = Cli("doctor --load");
    for (const std::string& s : c.said) EXPECT_NE(std::string::npos, r.out.find(s)) << s << "\n---\n" << r.out;
    for (const std::string& s : c.unsaid) EXPECT_EQ(std::string::npos, r.out.find(s)) << s << "\n---\n" << r.out;
  }
  // Inspect-only (the default when elevated) loads nothing, so it cannot say
  // which tokens would be listed, and says so.
  harness::Run inspected = Cli("doctor --inspect-only");
  EXPECT_NE(std::string::npos, inspected.out.find("  which tokens SKF_EnumDev would list shows only when the libraries "
                                                  "are loaded (--load)\n")) << inspected.out;
  EXPECT_EQ(std::string::npos, inspected.out.find("no token would be listed")) << inspected.out;
  harness::Run json = Cli("doctor --json --load");
  EXPECT_NE(std::string::npos, json.out.find("\"mode\": \"all\"")) << json.out;
  EXPECT_NE(std::string::npos, json.out.find("\"name\": \"KORVAN-DEMO-B\",\n        \"entry\": \"vendor_b.dll\"")) << json.out;
}

}  // namespace
