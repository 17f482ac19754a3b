// korvan-cli in both routing modes, with two copies of the test vendor that
// each have a demo token of their own.
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "gtest/gtest.h"
#include "harness.h"
#include "support/exe_folder.h"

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

// list: each name, a tab and its library; --names the names alone, each of
// which info takes as it is (a script's way from list to info).
TEST_F(RoutingCli, ListShowsEachDeviceWithItsLibrary) {
  const struct {
    const char* routing;
    std::string printed;
    std::vector<std::string> names;
  } cases[] = {
      {nullptr, "KORVAN-DEMO-0001\tvendor_a.dll\n", {"KORVAN-DEMO-0001"}},
      {ROUTING_ALL, "KORVAN-DEMO-0001\tvendor_a.dll\nKORVAN-DEMO-B\tvendor_b.dll\n",
       {"KORVAN-DEMO-0001", "KORVAN-DEMO-B"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.routing ? c.routing : "unset");
    if (c.routing) harness::SetRegString(MODULE_LIST_KEY, ROUTING_VALUE, c.routing);
    harness::Run r = Cli("list");
    EXPECT_EQ(0u, r.exitCode) << r.err;
    EXPECT_EQ(c.printed, r.out);
    std::string names;
    for (const std::string& n : c.names) names += n + "\n";
    r = Cli("list --names");
    EXPECT_EQ(0u, r.exitCode) << r.err;
    EXPECT_EQ(names, r.out);
    for (const std::string& n : c.names) {
      const harness::Run info = Cli("info " + n);
      EXPECT_EQ(0u, info.exitCode) << n << "\n" << info.out << info.err;
    }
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
  EXPECT_NE(std::string::npos, json.out.find("\"takenFrom\": \"registry\"")) << json.out;
  EXPECT_NE(std::string::npos, json.out.find("\"name\": \"KORVAN-DEMO-B\",\n        \"entry\": \"vendor_b.dll\"")) << json.out;

  // A value of the wrong type: the text names its type and what the DLL does
  // with it (ignores it: first token, as list shows), as the JSON does.
  const DWORD one = 1;
  harness::SetRegValue(MODULE_LIST_KEY, ROUTING_VALUE, REG_DWORD, &one, sizeof one);
  harness::Run wrong = Cli("doctor --load");
  EXPECT_NE(std::string::npos,
            wrong.out.find("Routing\n  KorvanRouting is REG_DWORD (01 00 00 00), not REG_SZ: the DLL ignores it\n"))
      << wrong.out;
  EXPECT_NE(std::string::npos, wrong.out.find("  so first token (the first listed library with a token serves every "
                                              "call)\n")) << wrong.out;
  EXPECT_EQ(std::string::npos, wrong.out.find("not set")) << wrong.out;
  EXPECT_EQ(std::string::npos, wrong.out.find("would list")) << wrong.out;
  json = Cli("doctor --json --load");
  EXPECT_NE(std::string::npos, json.out.find("\"type\": \"REG_DWORD\"")) << json.out;
  EXPECT_NE(std::string::npos, json.out.find("\"mode\": \"first\"")) << json.out;
  EXPECT_NE(std::string::npos, json.out.find("\"takenFrom\": \"none\"")) << json.out;
  EXPECT_NE(std::string::npos, json.out.find("\"ignored\": [\n      \"registry\"")) << json.out;
  EXPECT_EQ("KORVAN-DEMO-0001\n", Cli("list --names").out);
}

// korvan-cli log on the DLL's log: in all-token mode each call of the token
// names its library and the handles it issued, and the summary counts the
// calls of each library; a first-token log shows neither.
TEST_F(RoutingCli, LogShowsTheLibraryOfEachCall) {
  for (const char* routing : {ROUTING_ALL, ROUTING_FIRST}) {
    SCOPED_TRACE(routing);
    harness::DeleteLog();
    harness::SetRegString(MODULE_LIST_KEY, ROUTING_VALUE, routing);
    const bool all = std::string(routing) == ROUTING_ALL;
    const char* token = all ? "KORVAN-DEMO-B" : "KORVAN-DEMO-0001";
    ASSERT_EQ(0u, Cli(std::string("info ") + token).exitCode);
    harness::Run r = Cli("log");
    EXPECT_EQ(0u, r.exitCode) << r.err;
    std::istringstream lines(r.out);
    std::string line;
    int connects = 0, served = 0;
    while (std::getline(lines, line)) {
      if (line.find("  SKF_") == std::string::npos) continue;
      const bool library = line.find("  library ") != std::string::npos;
      if (!all) {
        EXPECT_FALSE(library) << line;
      } else if (line.find("SKF_ConnectDev(szName=KORVAN-DEMO-B)") != std::string::npos) {
        ++connects;
        EXPECT_NE(std::string::npos, line.find("  library 1 vendor_b.dll, handle ")) << line;
        EXPECT_NE(std::string::npos, line.find(" = library 1 handle ")) << line;
      } else if (line.find("(hDev=") != std::string::npos) {
        ++served;
        EXPECT_NE(std::string::npos, line.find("  library 1 vendor_b.dll")) << line;
      }
    }
    if (all) {
      EXPECT_EQ(1, connects) << r.out;
      EXPECT_LE(1, served) << r.out;
    }
    harness::Run summary = Cli("log --summary");
    const std::string libraries =
        "\nlibraries (the calls each served, in all-token routing):\n  library 1 vendor_b.dll: ";
    EXPECT_EQ(all, summary.out.find(libraries) != std::string::npos) << summary.out;
    // The enumerations: every library that listed a token, or the one picked.
    const std::string walked = all ? "tried vendor_a.dll vendor_b.dll -> tokens listed from vendor_a.dll vendor_b.dll\n"
                                   : "tried vendor_a.dll -> picked vendor_a.dll\n";
    EXPECT_NE(std::string::npos, summary.out.find(walked)) << summary.out;
    EXPECT_EQ(std::string::npos, summary.out.find("belong to no call")) << summary.out;
  }
  harness::DeleteLog();
}

// The demo personality of the test vendor, with which all-token mode and
// the wait can be tried by hand: a token connects by its own name only, and
// TV_DEMO_PRESENCE_<basename> makes one copy's token come and go with a file.
TEST_F(RoutingCli, DemoTokensComeAndGoWithTheirFile) {
  const char kPresent[] = "C:\\token-b.present";
  DeleteFileA(kPresent);
  SetEnvironmentVariableA("TV_DEMO_PRESENCE_vendor_b", kPresent);
  harness::SetRegString(MODULE_LIST_KEY, ROUTING_VALUE, ROUTING_ALL);
  const struct {
    bool present;
    const char* names;
  } steps[] = {{false, "KORVAN-DEMO-0001\n"}, {true, "KORVAN-DEMO-0001\nKORVAN-DEMO-B\n"}, {false, "KORVAN-DEMO-0001\n"}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.present);
    if (step.present) {
      FILE* f = std::fopen(kPresent, "wb");
      ASSERT_NE(nullptr, f);
      std::fclose(f);
    } else {
      DeleteFileA(kPresent);
    }
    EXPECT_EQ(step.names, Cli("list --names").out);
    EXPECT_EQ(step.present ? 0u : 1u, Cli("info KORVAN-DEMO-B").exitCode);
  }
  SetEnvironmentVariableA("TV_DEMO_PRESENCE_vendor_b", nullptr);
}

// SKF_GetDevState of the demo vendor, loaded on its own: present for its
// token while it is there, absent for it when pulled and for other names.
TEST(DemoVendor, GetDevStateWritesTheState) {
  const std::string dir = "C:\\demo-state";
  CreateDirectoryA(dir.c_str(), nullptr);
  const std::string dll = dir + "\\demo_state.dll", present = dir + "\\present";
  ASSERT_TRUE(CopyFileA((ExeFolder() + "\\test_vendor.dll").c_str(), dll.c_str(), FALSE));
  // The vendor reads the C runtime's environment, which this process shares.
  _putenv("TV_DEMO=1");
  _putenv(("TV_DEMO_PRESENCE_demo_state=" + present).c_str());
  HMODULE h = LoadLibraryA(dll.c_str());
  _putenv("TV_DEMO=");
  _putenv("TV_DEMO_PRESENCE_demo_state=");
  ASSERT_NE(nullptr, h);
  auto state = reinterpret_cast<PFN_SKF_GetDevState>(GetProcAddress(h, "SKF_GetDevState"));
  ASSERT_NE(nullptr, state);
  const auto of = [&](const char* name) {
    ULONG s = 0x7777;
    EXPECT_EQ(static_cast<ULONG>(SAR_OK), state(const_cast<LPSTR>(name), &s)) << name;
    return s;
  };
  EXPECT_EQ(DEV_ABSENT_STATE, of("KORVAN-DEMO-0001"));
  FILE* f = std::fopen(present.c_str(), "wb");
  ASSERT_NE(nullptr, f);
  std::fclose(f);
  EXPECT_EQ(DEV_PRESENT_STATE, of("KORVAN-DEMO-0001"));
  EXPECT_EQ(DEV_ABSENT_STATE, of("OTHER"));
  EXPECT_EQ(static_cast<ULONG>(SAR_INVALIDPARAMERR), state(const_cast<LPSTR>("KORVAN-DEMO-0001"), nullptr));
  // A connect by a name it does not have, or to its token when pulled, fails.
  auto connect = reinterpret_cast<PFN_SKF_ConnectDev>(GetProcAddress(h, "SKF_ConnectDev"));
  ASSERT_NE(nullptr, connect);
  DEVHANDLE dev = nullptr;
  EXPECT_EQ(static_cast<ULONG>(SAR_OK), connect(const_cast<LPSTR>("KORVAN-DEMO-0001"), &dev));
  EXPECT_NE(nullptr, dev);
  EXPECT_EQ(static_cast<ULONG>(SAR_DEVICE_REMOVED), connect(const_cast<LPSTR>("OTHER"), &dev));
  DeleteFileA(present.c_str());
  EXPECT_EQ(static_cast<ULONG>(SAR_DEVICE_REMOVED), connect(const_cast<LPSTR>("KORVAN-DEMO-0001"), &dev));
  FreeLibrary(h);
  DeleteFileA(present.c_str());
  DeleteFileA(dll.c_str());
  RemoveDirectoryA(dir.c_str());
}

}  // namespace
