// All-token mode in-process: two copies of the test vendor stand for two
// makers, each with a token of its own, both handing out the same small
// handle values. Through the router both tokens are open at once; each
// library must receive exactly what a client of that library alone sends.
#include <atomic>
#include <cinttypes>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "discovery/all_tokens.h"
#include "discovery/wait_dev_event.h"
#include "exports/exports.h"
#include "dispatch/forward.h"
#include "dispatch/routing.h"
#include "gtest/gtest.h"
#include "harness.h"
#include "tools/korvan-cli/log_reader.h"

namespace {

using harness::Vendor;

// The buffers both runs pass, so that the pointers the vendors see agree.
char g_nameA[] = "TOKEN-A";
char g_nameB[] = "TOKEN-B";
char g_app[] = "APP";
char g_con[] = "CON";
BYTE g_data[32] = {1, 2, 3};
ECCSIGNATUREBLOB g_sig;

// The functions of a client sequence: the router's exports or one library's.
struct Api {
  PFN_SKF_ConnectDev ConnectDev;
  PFN_SKF_DisConnectDev DisConnectDev;
  PFN_SKF_OpenApplication OpenApplication;
  PFN_SKF_CloseApplication CloseApplication;
  PFN_SKF_OpenContainer OpenContainer;
  PFN_SKF_CloseContainer CloseContainer;
  PFN_SKF_ECCSignData ECCSignData;
};

Api Routed() {
  return {SKF_ConnectDev, SKF_DisConnectDev, SKF_OpenApplication, SKF_CloseApplication,
          SKF_OpenContainer, SKF_CloseContainer, SKF_ECCSignData};
}

template <typename T>
void Bind(HMODULE m, T& fn, const char* name) {
  fn = reinterpret_cast<T>(GetProcAddress(m, name));
  ASSERT_NE(nullptr, fn) << name;
}

Api Direct(const Vendor& v) {
  Api a{};
  Bind(v.module, a.ConnectDev, "SKF_ConnectDev");
  Bind(v.module, a.DisConnectDev, "SKF_DisConnectDev");
  Bind(v.module, a.OpenApplication, "SKF_OpenApplication");
  Bind(v.module, a.CloseApplication, "SKF_CloseApplication");
  Bind(v.module, a.OpenContainer, "SKF_OpenContainer");
  Bind(v.module, a.CloseContainer, "SKF_CloseContainer");
  Bind(v.module, a.ECCSignData, "SKF_ECCSignData");
  return a;
}

// One token's session: its name and the handles its client holds.
struct Session {
  char* name;
  DEVHANDLE dev = nullptr;
  HAPPLICATION app = nullptr;
  HCONTAINER con = nullptr;
};

enum Op { kConnect, kOpenApp, kOpenCon, kSign, kCloseCon, kCloseApp, kDisconnect };

ULONG Step(const Api& api, Session& s, Op op) {
  switch (op) {
    case kConnect: return api.ConnectDev(s.name, &s.dev);
    case kOpenApp: return api.OpenApplication(s.dev, g_app, &s.app);
    case kOpenCon: return api.OpenContainer(s.app, g_con, &s.con);
    case kSign: return api.ECCSignData(s.con, g_data, sizeof g_data, &g_sig);
    case kCloseCon: return api.CloseContainer(s.con);
    case kCloseApp: return api.CloseApplication(s.app);
    case kDisconnect: return api.DisConnectDev(s.dev);
  }
  return SAR_FAIL;
}

// What a library received, without the enumeration's probes; the words of
// a handle out-parameter are left out: the router passes a word of its own.
std::vector<std::string> Received(Vendor& v) {
  std::vector<std::string> out;
  for (const Vendor::Call& c : v.Calls()) {
    if (c.name == "SKF_EnumDev") continue;
    std::string line = c.name;
    int slot = -1;
    for (const SkfEntryPoint& e : g_SkfEntryPoints)
      if (c.name == e.lookup && slot < 0) slot = e.slot;
    for (size_t i = 0; i < c.words.size(); ++i) {
      bool outHandle = slot >= 0 && i < SKF_MAX_PARAMS && g_SkfSlotParams[slot].p[i].role == kHandleOut;
      line += outHandle ? " out" : " " + std::to_string(c.words[i]);
    }
    out.push_back(line);
  }
  return out;
}

class AllTokens : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    for (Vendor* v : {&a_, &b_}) {
      v->Reset();
      // Both makers number their handles alike.
      v->SetOutDword("SKF_ConnectDev", TV_ANY_CALL, 2, 1);
      v->SetOutDword("SKF_OpenApplication", TV_ANY_CALL, 3, 1);
      v->SetOutDword("SKF_OpenContainer", TV_ANY_CALL, 3, 1);
    }
    a_.SetDeviceNames({g_nameA});
    b_.SetDeviceNames({g_nameB});
    harness::SetModuleList("vendor_a.dll vendor_b.dll");
    harness::SetRegString(MODULE_LIST_KEY, ROUTING_VALUE, ROUTING_ALL);
  }

  // SKF_EnumDev through the router: its result, size and list.
  ULONG Enum(std::string* list, ULONG capacity = 1024) {
    std::vector<char> buf(capacity + 1, '\x7f');
    ULONG size = capacity;
    ULONG rv = SKF_EnumDev(TRUE, buf.data(), &size);
    if (list) *list = rv == SAR_OK ? std::string(buf.data(), size) : std::to_string(size);
    return rv;
  }

  void OpenBoth(Session& sa, Session& sb) {
    ASSERT_EQ(SAR_OK, Enum(nullptr));
    for (Op op : {kConnect, kOpenApp, kOpenCon})
      for (Session* s : {&sa, &sb}) ASSERT_EQ(SAR_OK, Step(Routed(), *s, op)) << op;
  }

  Vendor a_{"vendor_a.dll"};
  Vendor b_{"vendor_b.dll"};
};

TEST_F(AllTokens, ListsEveryLibrarysDevicesOnceInListOrder) {
  const struct {
    const char* what;
    std::vector<std::string> a, b;
    ULONG capacity;
    ULONG rv;
    std::string list;  // the list, or the size when the call fails
  } cases[] = {
      {"both", {"A1", "A2"}, {"B1"}, 1024, SAR_OK, std::string("A1\0A2\0B1\0\0", 10)},
      {"a name of both goes to the first", {"A1", "X"}, {"X", "B1"}, 1024, SAR_OK, std::string("A1\0X\0B1\0\0", 9)},
      {"only the second", {}, {"B1"}, 1024, SAR_OK, std::string("B1\0\0", 4)},
      {"exactly the size", {"A1"}, {"B1"}, 7, SAR_OK, std::string("A1\0B1\0\0", 7)},
      {"one byte short", {"A1"}, {"B1"}, 6, SAR_BUFFER_TOO_SMALL, "7"},
      {"none", {}, {}, 1024, SAR_FAIL, "0"},
  };
  for (const auto& c : cases) {
    ResetCore();
    SetUp();
    a_.SetDeviceNames(c.a);
    b_.SetDeviceNames(c.b);
    std::string list;
    EXPECT_EQ(c.rv, Enum(&list, c.capacity)) << c.what;
    EXPECT_EQ(c.list, list) << c.what;
  }
}

TEST_F(AllTokens, EachLibraryKeepsARecordAndServesItsNames) {
  a_.SetDeviceNames({"A1", "X"});
  b_.SetDeviceNames({"X", "B1"});
  ASSERT_EQ(SAR_OK, Enum(nullptr));
  EXPECT_STREQ("vendor_a.dll", Record(0)->szDLLPath);
  EXPECT_STREQ("vendor_b.dll", Record(1)->szDLLPath);
  EXPECT_NE(nullptr, Record(1)->hModule);
  const struct {
    const char* name;
    int record;
  } cases[] = {{"A1", 0}, {"X", 0}, {"B1", 1}, {"nobody", -1}};
  for (const auto& c : cases) EXPECT_EQ(c.record, RecordOfToken(c.name)) << c.name;

  // Connect and state by name go to the library that listed the name.
  ULONG state = 0;
  a_.SetOutDword("SKF_GetDevState", TV_ANY_CALL, 2, 0x11);
  b_.SetOutDword("SKF_GetDevState", TV_ANY_CALL, 2, 0x22);
  char b1[] = "B1";
  EXPECT_EQ(SAR_OK, SKF_GetDevState(b1, &state));
  EXPECT_EQ(0x22u, state);
  EXPECT_TRUE(a_.CallsOf("SKF_GetDevState").empty());
  // First-token mode with the same libraries lists the first one's only.
  ResetCore();
  harness::SetModuleList("vendor_a.dll vendor_b.dll");
  std::string list;
  ASSERT_EQ(SAR_OK, Enum(&list));
  EXPECT_EQ(std::string("A1\0\0", 4), list);
}

// The interleaved client sequence: both tokens open, signing on each,
// A's container closed while B goes on, A disconnected; each library got
// exactly what its own client alone sends, and A's stale handles reach no
// library.
TEST_F(AllTokens, EachLibraryGetsWhatItsOwnClientSends) {
  const std::vector<std::pair<int, Op>> script = {
      {0, kConnect}, {1, kConnect}, {0, kOpenApp}, {1, kOpenApp}, {0, kOpenCon}, {1, kOpenCon},
      {0, kSign},    {1, kSign},    {0, kCloseCon}, {1, kSign},   {0, kDisconnect}, {1, kSign},
      {1, kCloseCon}, {1, kCloseApp}, {1, kDisconnect},
  };
  // Each library alone, with a client of its own.
  std::vector<std::string> direct[2];
  Vendor* vendors[2] = {&a_, &b_};
  for (int t = 0; t < 2; ++t) {
    Session s{t ? g_nameB : g_nameA};
    Api api = Direct(*vendors[t]);
    for (const auto& step : script)
      if (step.first == t) {
        ASSERT_EQ(SAR_OK, Step(api, s, step.second));
      }
    direct[t] = Received(*vendors[t]);
    vendors[t]->ClearCalls();
  }

  // Both through the router at once.
  Session s[2] = {{g_nameA}, {g_nameB}};
  ASSERT_EQ(SAR_OK, Enum(nullptr));
  for (const auto& step : script) ASSERT_EQ(SAR_OK, Step(Routed(), s[step.first], step.second)) << step.second;
  // Besides that, right after each connect, the DLL reads the token's
  // serial number once, for the binding of cached PINs.
  auto withoutSerialRead = [](std::vector<std::string> calls) {
    for (size_t i = 1; i < calls.size(); ++i)
      if (calls[i].rfind("SKF_GetDevInfo ", 0) == 0 && calls[i - 1].rfind("SKF_ConnectDev ", 0) == 0)
        calls.erase(calls.begin() + static_cast<std::ptrdiff_t>(i));
    return calls;
  };
  EXPECT_EQ(direct[0], withoutSerialRead(Received(a_)));
  EXPECT_EQ(direct[1], withoutSerialRead(Received(b_)));
  EXPECT_EQ(1u, a_.CallsOf("SKF_GetDevInfo").size());
  EXPECT_EQ(1u, b_.CallsOf("SKF_GetDevInfo").size());
  EXPECT_EQ(6u, direct[0].size());

  // The application's handles are the router's: distinct, not the vendors'.
  EXPECT_NE(s[0].dev, s[1].dev);
  EXPECT_NE(s[0].app, s[1].app);
  EXPECT_NE(s[0].con, s[1].con);
  EXPECT_NE(reinterpret_cast<HANDLE>(1), s[1].dev);

  // A's handles are stale now: every use answers SAR_INVALIDHANDLEERR and
  // reaches no library.
  a_.ClearCalls();
  b_.ClearCalls();
  for (Op op : {kSign, kCloseCon, kCloseApp, kDisconnect, kOpenCon})
    EXPECT_EQ(SAR_INVALIDHANDLEERR, Step(Routed(), s[0], op)) << op;
  EXPECT_TRUE(Received(a_).empty());
  EXPECT_TRUE(Received(b_).empty());

  // The log says which library and which library handle each new handle is.
  std::string log = harness::ReadLog();
  char line[256];
  snprintf(line, sizeof line, "Korvan_Route SKF_OpenApplication phApplication=%" PRIxPTR " is library 1 handle 1 of vendor_b.dll",
           reinterpret_cast<uintptr_t>(s[1].app));
  EXPECT_NE(std::string::npos, log.find(line)) << line;
  EXPECT_NE(std::string::npos, log.find("is no open handle"));
}

// The log of an all-token run read back as korvan-cli log reads it: every
// call names the library that served it, each new handle the library handle
// it stands for, and a call with a stale handle reads as the DLL's own
// SAR_INVALIDHANDLEERR, not a library's.
TEST_F(AllTokens, TheLogReaderNamesTheLibraryOfEachCall) {
  Session s[2] = {{g_nameA}, {g_nameB}};
  ASSERT_EQ(SAR_OK, Enum(nullptr));
  harness::DeleteLog();
  const std::vector<std::pair<int, Op>> script = {
      {0, kConnect}, {1, kConnect}, {0, kOpenApp}, {1, kOpenApp}, {0, kOpenCon},
      {1, kOpenCon}, {0, kSign},    {1, kSign},    {0, kDisconnect}, {1, kCloseCon},
  };
  for (const auto& step : script) ASSERT_EQ(SAR_OK, Step(Routed(), s[step.first], step.second)) << step.second;
  for (Op op : {kSign, kCloseApp}) ASSERT_EQ(SAR_INVALIDHANDLEERR, Step(Routed(), s[0], op)) << op;

  std::vector<logread::Call> calls;
  logread::Reader reader([&](const logread::Call& c) { calls.push_back(c); });
  const std::string log = harness::ReadLog();
  reader.Feed(log.data(), log.size());
  reader.Finish();
  EXPECT_EQ(0u, reader.stats().strayLines);
  EXPECT_EQ(0u, reader.stats().unpairedEnds);
  ASSERT_EQ(script.size() + 2, calls.size());

  const char* libraries[2] = {"library 0 vendor_a.dll", "library 1 vendor_b.dll"};
  auto hex = [](const void* h) {
    char text[32];
    snprintf(text, sizeof text, "%" PRIxPTR, reinterpret_cast<uintptr_t>(h));
    return std::string(text);
  };
  for (size_t i = 0; i < script.size(); ++i) {
    const int t = script[i].first;
    const logread::Call& c = calls[i];
    SCOPED_TRACE(c.function + "(" + c.args + ")");
    std::string route = libraries[t];
    // The handle each opening call issued, as the vendors number theirs: 1.
    const void* issued = script[i].second == kConnect   ? s[t].dev
                         : script[i].second == kOpenApp ? s[t].app
                         : script[i].second == kOpenCon ? s[t].con
                                                        : nullptr;
    if (issued) route += ", handle " + hex(issued) + " = library " + std::to_string(t) + " handle 1";
    EXPECT_EQ(route, logread::DescribeRoute(c));
    EXPECT_FALSE(c.Failed());
  }
  for (size_t i = script.size(); i < calls.size(); ++i) {
    const logread::Call& c = calls[i];
    SCOPED_TRACE(c.function + "(" + c.args + ")");
    EXPECT_EQ(logread::Outcome::kInferred, c.outcome);
    EXPECT_EQ(SAR_INVALIDHANDLEERR, c.result);
    EXPECT_EQ("", logread::DescribeRoute(c));
    EXPECT_NE(std::string::npos, c.note.find("is no open handle: answered by the DLL")) << c.note;
  }
  EXPECT_EQ("SKF_ECCSignData", calls[script.size()].function);
  EXPECT_EQ("SKF_CloseApplication", calls[script.size() + 1].function);
}

// Values that no open handle of the right kind has: the answer is
// SAR_INVALIDHANDLEERR and no library is called.
TEST_F(AllTokens, RefusesEveryHandleThatIsNotOpen) {
  Session sa{g_nameA}, sb{g_nameB};
  OpenBoth(sa, sb);
  HANDLE closedKey = nullptr;
  a_.SetOutDword("SKF_SetSymmKey", TV_ANY_CALL, 4, 1);
  BYTE key[16] = {0};
  ASSERT_EQ(SAR_OK, SKF_SetSymmKey(sa.dev, key, 1, &closedKey));
  ASSERT_EQ(SAR_OK, SKF_CloseHandle(closedKey));
  a_.ClearCalls();
  b_.ClearCalls();
  DEVINFO info;
  const struct {
    const char* what;
    std::function<ULONG()> call;
  } cases[] = {
      {"zero", [] { return SKF_UnlockDev(nullptr); }},
      {"a vendor's own value", [] { return SKF_UnlockDev(reinterpret_cast<DEVHANDLE>(1)); }},
      {"garbage", [] { return SKF_UnlockDev(reinterpret_cast<DEVHANDLE>(0x12345678)); }},
      {"a container as a device", [&] { return SKF_GetDevInfo(sa.con, &info); }},
      {"a device as an application", [&] { return SKF_CloseApplication(sb.dev); }},
      {"a closed key", [&] { return SKF_EncryptUpdate(closedKey, g_data, 16, g_data, nullptr); }},
      {"a closed key closed again", [&] { return SKF_CloseHandle(closedKey); }},
      {"a container to SKF_CloseHandle", [&] { return SKF_CloseHandle(sb.con); }},
  };
  for (const auto& c : cases) EXPECT_EQ(SAR_INVALIDHANDLEERR, c.call()) << c.what;
  EXPECT_TRUE(Received(a_).empty());
  EXPECT_TRUE(Received(b_).empty());
  // Nothing refused ended a live handle.
  EXPECT_EQ(SAR_OK, Step(Routed(), sb, kSign));
}

// Closing ends the handle in the table even when the library's close fails,
// and closing a parent ends what was opened through it.
TEST_F(AllTokens, ClosesEndHandlesWhateverTheLibraryAnswers) {
  Session sa{g_nameA}, sb{g_nameB};
  OpenBoth(sa, sb);
  a_.SetResult("SKF_CloseContainer", TV_ANY_CALL, SAR_FAIL);
  EXPECT_EQ(SAR_FAIL, Step(Routed(), sa, kCloseCon)) << "the library's answer";
  EXPECT_EQ(SAR_INVALIDHANDLEERR, Step(Routed(), sa, kSign));
  // The application's close ends a container opened through it.
  ASSERT_EQ(SAR_OK, Step(Routed(), sa, kOpenCon));
  ASSERT_EQ(SAR_OK, Step(Routed(), sa, kCloseApp));
  EXPECT_EQ(SAR_INVALIDHANDLEERR, Step(Routed(), sa, kSign));
  EXPECT_EQ(1u, a_.CallsOf("SKF_CloseApplication").size());
  EXPECT_EQ(SAR_OK, Step(Routed(), sb, kSign));
  EXPECT_EQ(3u, RouterHandles().LiveOf(1));
}

// A token pulled during use: its calls get its library's answer until it
// is disconnected, then SAR_INVALIDHANDLEERR; the other keeps working, and
// the pulled one's library stays loaded while its handles are open.
TEST_F(AllTokens, APulledTokenLeavesTheOtherWorking) {
  Session sa{g_nameA}, sb{g_nameB};
  OpenBoth(sa, sb);
  a_.SetDeviceNames({});
  const ULONG kRemoved = 0x0A000023;  // SAR_DEVICE_REMOVED
  a_.SetResult("SKF_ECCSignData", TV_ANY_CALL, kRemoved);
  std::string list;
  ASSERT_EQ(SAR_OK, Enum(&list));
  EXPECT_EQ(std::string("TOKEN-B\0\0", 9), list);
  EXPECT_NE(nullptr, Record(0)->hModule);
  EXPECT_EQ(kRemoved, Step(Routed(), sa, kSign));
  EXPECT_EQ(SAR_OK, Step(Routed(), sb, kSign));
  EXPECT_EQ(SAR_OK, Step(Routed(), sa, kDisconnect));
  EXPECT_EQ(SAR_INVALIDHANDLEERR, Step(Routed(), sa, kSign));
  EXPECT_EQ(0u, RouterHandles().LiveOf(0));
  EXPECT_EQ(SAR_OK, Step(Routed(), sb, kSign));
}

// One thread closes and opens B's container over and over while another
// signs with it: every answer is the library's own or
// SAR_INVALIDHANDLEERR, and A's library never sees a call.
TEST_F(AllTokens, CloseAndUseOnTwoThreads) {
  Session sa{g_nameA}, sb{g_nameB};
  OpenBoth(sa, sb);
  a_.ClearCalls();
  for (Vendor* v : {&a_, &b_}) v->SetRecording(0);
  HCONTAINER volatile shared = sb.con;
  volatile bool done = false;
  std::vector<ULONG> answers;
  std::thread user([&] {
    while (!done) answers.push_back(SKF_ECCSignData(shared, g_data, sizeof g_data, &g_sig));
  });
  for (int i = 0; i < 300; ++i) {
    Session s = sb;
    s.con = shared;
    SKF_CloseContainer(s.con);
    ASSERT_EQ(SAR_OK, Step(Routed(), s, kOpenCon));
    shared = s.con;
  }
  done = true;
  user.join();
  for (ULONG rv : answers) ASSERT_TRUE(rv == SAR_OK || rv == SAR_INVALIDHANDLEERR) << rv;
  a_.SetRecording(1);
  EXPECT_EQ(SAR_OK, Step(Routed(), sa, kSign));
  EXPECT_EQ(1u, Received(a_).size()) << "A got only its own call";
  EXPECT_EQ(6u, RouterHandles().Live()) << "each session's device, application and container";
}

// The adaptations follow the library that serves the call: a certificate
// export that fails on the signature pair is tried again with the other
// pair only for the library that needs it, whichever record is first.
TEST_F(AllTokens, AdaptationsGoByTheServingLibrary) {
  Vendor retry("SKFAPI20289.dll");
  retry.Reset();
  retry.SetDeviceNames({"TOKEN-R"});
  retry.SetOutDword("SKF_ConnectDev", TV_ANY_CALL, 2, 1);
  retry.SetOutDword("SKF_OpenApplication", TV_ANY_CALL, 3, 1);
  retry.SetOutDword("SKF_OpenContainer", TV_ANY_CALL, 3, 1);
  harness::SetModuleList("vendor_a.dll SKFAPI20289.dll");
  char nameR[] = "TOKEN-R";
  Session sa{g_nameA}, sr{nameR};
  ASSERT_EQ(SAR_OK, Enum(nullptr));
  for (Op op : {kConnect, kOpenApp, kOpenCon})
    for (Session* s : {&sa, &sr}) ASSERT_EQ(SAR_OK, Step(Routed(), *s, op));
  for (Vendor* v : {&a_, &retry}) v->SetResult("SKF_ExportCertificate", 0, SAR_FAIL);
  BYTE cert[64];
  ULONG len = sizeof cert;
  EXPECT_EQ(SAR_OK, SKF_ExportCertificate(sr.con, TRUE, cert, &len));
  EXPECT_EQ(2u, retry.CallsOf("SKF_ExportCertificate").size());
  len = sizeof cert;
  EXPECT_EQ(SAR_FAIL, SKF_ExportCertificate(sa.con, TRUE, cert, &len));
  EXPECT_EQ(1u, a_.CallsOf("SKF_ExportCertificate").size());
}

TEST_F(AllTokens, MoreLibrariesWithDevicesThanRecordsAreNamed) {
  const char* files[] = {"vendor_a.dll", "vendor_b.dll", "vendor_c.dll", "gm3k_for_bjca.dll",
                         "SKFAPI20289.dll", "EsecuSKF_TWCX.dll", "SKFAPI20059.dll", "SKF_RSAHDAPP.dll",
                         "test_vendor.dll"};
  std::vector<std::unique_ptr<Vendor>> vendors;
  std::string modules;
  for (int i = 0; i < 9; ++i) {
    vendors.emplace_back(new Vendor(files[i]));
    vendors.back()->Reset();
    vendors.back()->SetDeviceNames({"DEV" + std::to_string(i)});
    modules += std::string(files[i]) + " ";
  }
  harness::SetModuleList(modules);
  std::string list;
  ASSERT_EQ(SAR_OK, Enum(&list));
  EXPECT_EQ(std::string("DEV0\0DEV1\0DEV2\0DEV3\0DEV4\0DEV5\0DEV6\0DEV7\0\0", 41), list);
  EXPECT_NE(std::string::npos, harness::ReadLog().find("SKF_EnumDev no record left  i = 8  || test_vendor.dll"));
  EXPECT_EQ(-1, RecordOfToken("DEV8"));
}

// Libraries that report no device, or that are not there, take no record:
// eight of them before the one with a token leave it a record to list it.
TEST_F(AllTokens, LibrariesWithoutDevicesTakeNoRecord) {
  a_.SetDeviceNames({});
  std::string modules;
  for (int i = 0; i < 7; ++i) modules += "SKF_Missing" + std::to_string(i) + ".dll ";
  harness::SetModuleList(modules + "vendor_a.dll vendor_b.dll");
  std::string list;
  ASSERT_EQ(SAR_OK, Enum(&list));
  EXPECT_EQ(std::string(g_nameB) + std::string(2, '\0'), list);
  EXPECT_EQ(std::string::npos, harness::ReadLog().find("no record left"));
  EXPECT_LE(0, RecordOfToken(g_nameB));
}

// The setting: exactly "all" in either letter case turns all-token mode on,
// read from the DLL's own registry view, else from the other one; anything
// else leaves first-token mode, and the first reading holds for the process.
TEST(RoutingSetting, IsReadOncePerProcessFromEitherView) {
  const struct {
    const char* what;
    const char* own;
    const char* other;
    bool all;
  } cases[] = {
      {"unset", nullptr, nullptr, false},
      {"all", "all", nullptr, true},
      {"ALL", "ALL", nullptr, true},
      {"first", "first", nullptr, false},
      {"unknown", "everything", nullptr, false},
      {"the other view", nullptr, "all", true},
      {"the own view first", "first", "all", false},
  };
  for (const auto& c : cases) {
    ResetCore();
    if (c.other) harness::SetOtherViewString(MODULE_LIST_KEY, ROUTING_VALUE, c.other);
    if (c.own) harness::SetRegString(MODULE_LIST_KEY, ROUTING_VALUE, c.own);
    ULONG size = 0;
    SKF_EnumDev(TRUE, nullptr, &size);
    EXPECT_EQ(c.all, ChosenRouter() == &TheAllTokenRouter()) << c.what;
    harness::SetRegString(MODULE_LIST_KEY, ROUTING_VALUE, c.all ? "first" : "all");
    SKF_EnumDev(TRUE, nullptr, &size);
    EXPECT_EQ(c.all, ChosenRouter() == &TheAllTokenRouter()) << c.what << ": kept";
    harness::DeleteOtherViewValue(MODULE_LIST_KEY, ROUTING_VALUE);
  }
  ResetCore();
}

}  // namespace

namespace {

// The wait in all-token mode reports a second maker's token coming and the
// first one going, although the number of tokens present stays above 0.
TEST_F(AllTokens, WaitSeesEveryLibrarysTokens) {
  SetWaitPollInterval(20);
  struct Waited {
    ULONG rv = 0, len = 0, event = 0;
    char name[SKF_PATH_MAX] = {};
  };
  auto waitWhile = [&](std::function<void()> change) {
    Waited w;
    volatile bool done = false;
    std::thread t([&w, &done] {
      w.len = sizeof w.name;
      w.rv = SKF_WaitForDevEvent(w.name, &w.len, &w.event);
      done = true;
    });
    // The first snapshot and a poll, then the change; a wait that misses it
    // is cancelled after a while.
    int from = b_.CallCount();
    for (int i = 0; i < 500 && b_.CallCount() < from + 2; ++i) Sleep(5);
    change();
    for (int i = 0; i < 400 && !done; ++i) Sleep(5);
    if (!done) SKF_CancelWaitForDevEvent();
    t.join();
    return w;
  };
  b_.SetDeviceNames({});
  Waited in = waitWhile([&] { b_.SetDeviceNames({g_nameB}); });
  EXPECT_EQ(SAR_OK, in.rv);
  EXPECT_EQ(DEV_EVENT_INSERTED, in.event);
  EXPECT_STREQ(g_nameB, in.name);
  Waited out = waitWhile([&] { a_.SetDeviceNames({}); });
  EXPECT_EQ(SAR_OK, out.rv);
  EXPECT_EQ(DEV_EVENT_REMOVED, out.event);
  EXPECT_STREQ(g_nameA, out.name);
  // The polls left the records alone.
  for (const SKFAPI* rec : RecordsNow()) EXPECT_EQ(nullptr, rec->hModule);
  SetWaitPollInterval(WAIT_POLL_INTERVAL_MS);
}

}  // namespace

namespace {

// Whether a function reached the library once, with that library's own
// value for its handle (every library here numbers its handles 1).
bool ReachedWithOwnValue(Vendor& v, const char* function) {
  std::vector<Vendor::Call> calls = v.CallsOf(function);
  return calls.size() == 1 && calls[0].words[0] == 1;
}

// The module list changes under open handles: a library that a later
// enumeration no longer asks (it is no longer listed nor the remembered
// one) or that reports no device keeps its record, stays loaded and serves
// its handles with its own values; a library listed anew takes a free
// record, not the one in use.
TEST_F(AllTokens, ALibraryLeftOutOfALaterListKeepsServingItsHandles) {
  Session sa{g_nameA}, sb{g_nameB};
  OpenBoth(sa, sb);
  const HMODULE moduleA = Record(0)->hModule;
  Vendor c("vendor_c.dll");
  c.Reset();
  c.SetOutDword("SKF_ConnectDev", TV_ANY_CALL, 2, 1);
  // The remembered library (the first that had a device last time) is
  // asked first, listed or not.
  const struct {
    const char* what;
    const char* modules;
    std::vector<std::string> aNames, bNames, cNames;
    ULONG rv;
    std::string list;
  } cases[] = {
      {"A pulled and no longer listed", "vendor_b.dll", {}, {g_nameB}, {}, SAR_OK, std::string("TOKEN-B\0\0", 9)},
      {"A back but not listed, C listed anew", "vendor_c.dll vendor_b.dll", {g_nameA}, {g_nameB}, {"TOKEN-C"},
       SAR_OK, std::string("TOKEN-B\0TOKEN-C\0\0", 17)},
      {"no library asked has a device", "vendor_c.dll", {g_nameA}, {}, {}, SAR_FAIL, "0"},
      {"A listed again, without a device", "vendor_a.dll vendor_b.dll", {}, {g_nameB}, {}, SAR_OK,
       std::string("TOKEN-B\0\0", 9)},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    harness::SetModuleList(k.modules);
    a_.SetDeviceNames(k.aNames);
    b_.SetDeviceNames(k.bNames);
    c.SetDeviceNames(k.cNames);
    std::string list;
    EXPECT_EQ(k.rv, Enum(&list));
    EXPECT_EQ(k.list, list);
    EXPECT_EQ(moduleA, Record(0)->hModule);
    EXPECT_STREQ("vendor_a.dll", Record(0)->szDLLPath);
    for (Vendor* v : {&a_, &b_}) v->ClearCalls();
    EXPECT_EQ(SAR_OK, Step(Routed(), sa, kSign));
    EXPECT_EQ(SAR_OK, Step(Routed(), sb, kSign));
    EXPECT_TRUE(ReachedWithOwnValue(a_, "SKF_ECCSignData"));
    EXPECT_TRUE(ReachedWithOwnValue(b_, "SKF_ECCSignData"));
  }
  // C took a record of its own while it had a device.
  EXPECT_STREQ("vendor_c.dll", Record(2)->szDLLPath);
  EXPECT_EQ(3u, RouterHandles().LiveOf(0));
  // Closing A's handles still reaches A.
  a_.ClearCalls();
  EXPECT_EQ(SAR_OK, Step(Routed(), sa, kDisconnect));
  EXPECT_TRUE(ReachedWithOwnValue(a_, "SKF_DisConnectDev"));
  EXPECT_EQ(0u, RouterHandles().LiveOf(0));
}

// Two threads close the same handle at once, over and over: one close
// reaches the library, the other answers SAR_INVALIDHANDLEERR, so that the
// library never gets a second close of a value it may have handed out again.
// The closes go through the forwarding itself: the export's begin line,
// which takes the log file in turns, would keep the two threads apart.
TEST_F(AllTokens, TwoThreadsClosingOneHandleReachTheLibraryOnce) {
  Session sa{g_nameA}, sb{g_nameB};
  OpenBoth(sa, sb);
  b_.SetOutDword("SKF_SetSymmKey", TV_ANY_CALL, 4, 1);
  b_.ClearCalls();
  const int kRounds = 1000;
  // Each round both threads wait until both have arrived, then close.
  std::atomic<int> round{0}, arrived{0}, answered{0};
  std::atomic<HANDLE> key{nullptr};
  std::vector<ULONG> answers[2];
  auto closer = [&](int me) {
    for (int r = 1; r <= kRounds; ++r) {
      while (round.load() < r) std::this_thread::yield();
      ++arrived;
      while (arrived.load() < 2 * r) {
      }
      answers[me].push_back(Forward(&SKFAPI::SKF_CloseHandle, NoEnd(), key.load()));
      ++answered;
    }
  };
  std::thread t0(closer, 0), t1(closer, 1);
  BYTE raw[16] = {0};
  for (int r = 1; r <= kRounds; ++r) {
    HANDLE h = nullptr;
    EXPECT_EQ(SAR_OK, SKF_SetSymmKey(sb.dev, raw, 1, &h));  // no return: the threads wait for every round
    key = h;
    round = r;
    while (answered.load() < 2 * r) std::this_thread::yield();
  }
  t0.join();
  t1.join();
  int ok = 0, refused = 0;
  for (int r = 0; r < kRounds; ++r) {
    ULONG x = answers[0][r], y = answers[1][r];
    ok += (x == SAR_OK) + (y == SAR_OK);
    refused += (x == SAR_INVALIDHANDLEERR) + (y == SAR_INVALIDHANDLEERR);
  }
  EXPECT_EQ(kRounds, ok);
  EXPECT_EQ(kRounds, refused);
  EXPECT_EQ(static_cast<size_t>(kRounds), b_.CallsOf("SKF_CloseHandle").size());
  EXPECT_TRUE(a_.CallsOf("SKF_CloseHandle").empty());
  EXPECT_EQ(6u, RouterHandles().Live());
}

// A handle value that another process got reaches no library here. Two
// fresh processes of this test program open the same handles in the same
// order, so that their tables hold the same slots and generations: the
// first prints its values, the second tries them on every kind of call.
const char kForeignRole[] = "KORVAN_TEST_FOREIGN_ROLE";
const char kForeignValues[] = "KORVAN_TEST_FOREIGN_VALUES";

std::string Env(const char* name) {
  char buf[512];
  DWORD n = GetEnvironmentVariableA(name, buf, sizeof buf);
  return n > 0 && n < sizeof buf ? std::string(buf, n) : std::string();
}

TEST_F(AllTokens, AHandleOfAnotherProcessReachesNoLibrary) {
  const std::string role = Env(kForeignRole);
  if (role.empty()) {
    const std::string self = "test_routing.exe";
    const std::string args = "--gtest_color=no --gtest_filter=AllTokens.AHandleOfAnotherProcessReachesNoLibrary";
    SetEnvironmentVariableA(kForeignRole, "print");
    harness::Run printed = harness::RunProgram(self, args);
    SetEnvironmentVariableA(kForeignRole, nullptr);
    ASSERT_EQ(0u, printed.exitCode) << printed.what << "\n" << printed.out;
    size_t at = printed.out.find("foreign values: ");
    ASSERT_NE(std::string::npos, at) << printed.out;
    std::string values = printed.out.substr(at + 16, printed.out.find('\n', at) - at - 16);
    SetEnvironmentVariableA(kForeignRole, "try");
    SetEnvironmentVariableA(kForeignValues, values.c_str());
    harness::Run tried = harness::RunProgram(self, args);
    SetEnvironmentVariableA(kForeignRole, nullptr);
    SetEnvironmentVariableA(kForeignValues, nullptr);
    EXPECT_EQ(0u, tried.exitCode) << tried.what << "\n" << tried.out;
    EXPECT_NE(std::string::npos, tried.out.find("[  PASSED  ] 1 test")) << tried.out;
    return;
  }
  // Each child: the same handles in the same order.
  Session sa{g_nameA}, sb{g_nameB};
  OpenBoth(sa, sb);
  a_.SetOutDword("SKF_SetSymmKey", TV_ANY_CALL, 4, 1);
  HANDLE key = nullptr;
  BYTE raw[16] = {0};
  ASSERT_EQ(SAR_OK, SKF_SetSymmKey(sa.dev, raw, 1, &key));
  HANDLE mine[] = {sa.dev, sa.app, sa.con, sb.dev, sb.app, sb.con, key};
  if (role == "print") {
    std::string line;
    for (HANDLE h : mine) line += std::to_string(reinterpret_cast<uintptr_t>(h)) + " ";
    std::printf("foreign values: %s\n", line.c_str());
    return;
  }
  std::vector<uintptr_t> theirs;
  std::istringstream in(Env(kForeignValues));
  for (unsigned long long v; in >> v;) theirs.push_back(static_cast<uintptr_t>(v));
  ASSERT_EQ(7u, theirs.size());
  auto H = [&](int i) { return reinterpret_cast<HANDLE>(theirs[i]); };
  for (Vendor* v : {&a_, &b_}) v->ClearCalls();
  DEVINFO info;
  BYTE cert[64];
  ULONG len = sizeof cert;
  const struct {
    const char* what;
    std::function<ULONG()> call;
  } cases[] = {
      {"A's device", [&] { return SKF_GetDevInfo(H(0), &info); }},
      {"A's application", [&] { return SKF_ClearSecureState(H(1)); }},
      {"A's container", [&] { return SKF_ECCSignData(H(2), g_data, sizeof g_data, &g_sig); }},
      {"B's device", [&] { return SKF_LockDev(H(3), 0); }},
      {"B's application closed", [&] { return SKF_CloseApplication(H(4)); }},
      {"B's container", [&] { return SKF_ExportCertificate(H(5), TRUE, cert, &len); }},
      {"the key", [&] { return SKF_EncryptUpdate(H(6), g_data, 16, g_data, nullptr); }},
      {"the key closed", [&] { return SKF_CloseHandle(H(6)); }},
      {"B's device disconnected", [&] { return SKF_DisConnectDev(H(3)); }},
  };
  for (const auto& c : cases) EXPECT_EQ(SAR_INVALIDHANDLEERR, c.call()) << c.what;
  EXPECT_TRUE(Received(a_).empty());
  EXPECT_TRUE(Received(b_).empty());
  // Nothing here was ended by them.
  EXPECT_EQ(7u, RouterHandles().Live());
  EXPECT_EQ(SAR_OK, Step(Routed(), sa, kSign));
  EXPECT_EQ(SAR_OK, Step(Routed(), sb, kSign));
}

// The container list from a file follows the library that serves the
// application, the second one here; the first one's application gets the
// plain enumeration.
TEST_F(AllTokens, TheContainerFileGoesByTheApplicationsLibrary) {
  Vendor file("gm3k_for_bjca.dll");
  file.Reset();
  file.SetDeviceNames({"TOKEN-F"});
  file.SetOutDword("SKF_ConnectDev", TV_ANY_CALL, 2, 1);
  file.SetOutDword("SKF_OpenApplication", TV_ANY_CALL, 3, 1);
  FILEATTRIBUTE attr;
  std::memset(&attr, 0, sizeof attr);
  std::strcpy(attr.FileName, "BJCAENVSN");
  attr.FileSize = 12;
  file.SetOutBytes("SKF_GetFileInfo", TV_ANY_CALL, 3, &attr, sizeof attr, 0, 0);
  const std::string listed("CON-F\0CON-G\0", 12);
  file.SetOutBytes("SKF_ReadFile", TV_ANY_CALL, 5, listed.data(), 12, 6, 12);
  harness::SetModuleList("vendor_a.dll gm3k_for_bjca.dll");
  char nameF[] = "TOKEN-F";
  Session sa{g_nameA}, sf{nameF};
  ASSERT_EQ(SAR_OK, Enum(nullptr));
  for (Op op : {kConnect, kOpenApp})
    for (Session* s : {&sa, &sf}) ASSERT_EQ(SAR_OK, Step(Routed(), *s, op));
  a_.ClearCalls();
  file.ClearCalls();
  char names[64];
  ULONG size = sizeof names;
  EXPECT_EQ(SAR_OK, SKF_EnumContainer(sf.app, names, &size));
  EXPECT_EQ(listed, std::string(names, size));
  EXPECT_TRUE(ReachedWithOwnValue(file, "SKF_GetFileInfo"));
  EXPECT_TRUE(ReachedWithOwnValue(file, "SKF_ReadFile"));
  EXPECT_TRUE(file.CallsOf("SKF_EnumContainer").empty());
  size = sizeof names;
  EXPECT_EQ(SAR_OK, SKF_EnumContainer(sa.app, names, &size));
  EXPECT_TRUE(ReachedWithOwnValue(a_, "SKF_EnumContainer"));
  EXPECT_TRUE(a_.CallsOf("SKF_ReadFile").empty());
}

}  // namespace

namespace {

// A name kept from an earlier session, in a fresh process that has not
// enumerated: the connect looks the name up and reaches the library that
// lists it, whose device then serves the calls.
TEST_F(AllTokens, ConnectsByANameNoEnumerationListedYet) {
  for (char* name : {g_nameB, g_nameA}) {
    ResetCore();
    SetUp();
    Session s{name};
    ASSERT_EQ(SAR_OK, Step(Routed(), s, kConnect)) << name;
    Vendor& serving = name == g_nameA ? a_ : b_;
    Vendor& other = name == g_nameA ? b_ : a_;
    ASSERT_EQ(1u, serving.CallsOf("SKF_ConnectDev").size()) << name;
    int connect = -1;
    const std::vector<Vendor::Call> calls = serving.Calls();
    for (size_t i = 0; i < calls.size(); ++i)
      if (calls[i].name == "SKF_ConnectDev") connect = static_cast<int>(i);
    ASSERT_LE(0, connect);
    EXPECT_EQ(name, serving.Capture(connect, 1));
    EXPECT_TRUE(other.CallsOf("SKF_ConnectDev").empty()) << name;
    BYTE random[8];
    EXPECT_EQ(SAR_OK, SKF_GenRandom(s.dev, random, sizeof random));
    EXPECT_EQ(1u, serving.CallsOf("SKF_GenRandom").size()) << name;
  }
}

// A's token pulled and the list enumerated again: the names map to the
// library that lists them now, not to a place in the list, so that B's
// name still reaches B's library (first in the new list, second in the
// module list) and A's is no longer listed.
TEST_F(AllTokens, AfterATokenIsPulledEachNameGoesToTheLibraryThatListsIt) {
  std::string list;
  ASSERT_EQ(SAR_OK, Enum(&list));
  a_.SetDeviceNames({});
  ASSERT_EQ(SAR_OK, Enum(&list));
  ASSERT_EQ(std::string("TOKEN-B\0\0", 9), list);
  a_.ClearCalls();
  b_.ClearCalls();
  Session sb{g_nameB};
  ASSERT_EQ(SAR_OK, Step(Routed(), sb, kConnect));
  EXPECT_EQ(1u, b_.CallsOf("SKF_ConnectDev").size());
  EXPECT_TRUE(a_.CallsOf("SKF_ConnectDev").empty());
  Session sa{g_nameA};
  EXPECT_EQ(SAR_NOTSUPPORTYETERR, Step(Routed(), sa, kConnect));
  EXPECT_TRUE(a_.CallsOf("SKF_ConnectDev").empty());
}

}  // namespace
