// The router under many threads, with two copies of the test vendor that
// track the handles they hand out: which copy got which handle, every open
// and close, a call that comes after its handle's close, and a close that
// comes while a call on the handle is still inside the library.
#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core_fixture.h"
#include "dispatch/forward.h"
#include "dispatch/routing.h"
#include "exports/exports.h"
#include "gtest/gtest.h"
#include "harness.h"
#include "tools/korvan-cli/log_reader.h"

namespace {

using harness::Vendor;

char g_nameA[] = "TOKEN-A";
char g_nameB[] = "TOKEN-B";
char g_app[] = "APP";
char g_con[] = "CON";
BYTE g_data[32] = {1, 2, 3};

TV_HANDLE_FACTS Facts(Vendor& v) {
  TV_HANDLE_FACTS f;
  v.GetHandleFacts(&f);
  return f;
}

class Threads : public CoreTest {
 protected:
  void SetUpMode(const char* mode, ULONG delayMs) {
    for (Vendor* v : {&a_, &b_}) {
      v->Reset();
      v->SetRecording(0);
      v->TrackHandles(1, delayMs);
    }
    a_.SetDeviceNames({g_nameA});
    b_.SetDeviceNames({g_nameB});
    harness::SetModuleList("vendor_a.dll vendor_b.dll");
    harness::SetRegString(MODULE_LIST_KEY, ROUTING_VALUE, mode);
    ULONG size = 0;
    ASSERT_EQ(SAR_OK, SKF_EnumDev(TRUE, nullptr, &size));
  }

  // A's device, application and container, through the router.
  void OpenA(DEVHANDLE* dev, HAPPLICATION* app, HCONTAINER* con) {
    ASSERT_EQ(SAR_OK, SKF_ConnectDev(g_nameA, dev));
    ASSERT_EQ(SAR_OK, SKF_OpenApplication(*dev, g_app, app));
    ASSERT_EQ(SAR_OK, SKF_OpenContainer(*app, g_con, con));
  }

  Vendor a_{"vendor_a.dll"};
  Vendor b_{"vendor_b.dll"};
};

// Four threads sign with a container while a fifth closes it after 0 to
// 1.5 ms, round after round, the library keeping each call inside for a
// millisecond: the close reaches the library only once the calls in it
// have left, no call on the container reaches it after its close, and
// every caller gets the library's answer or SAR_INVALIDHANDLEERR.
TEST_F(Threads, ACloseDuringCallsReachesTheLibraryAfterThem) {
  SetUpMode(ROUTING_ALL, 1);
  DEVHANDLE dev;
  HAPPLICATION app;
  HCONTAINER con;
  OpenA(&dev, &app, &con);
  ASSERT_EQ(SAR_OK, SKF_CloseContainer(con));
  std::mt19937 random(7);
  std::atomic<int> wrongAnswers{0};
  for (int round = 0; round < 60; ++round) {
    ASSERT_EQ(SAR_OK, SKF_OpenContainer(app, g_con, &con));
    std::atomic<bool> closed{false};
    std::vector<std::thread> users;
    for (int u = 0; u < 4; ++u)
      users.emplace_back([&] {
        ECCSIGNATUREBLOB sig;
        for (;;) {
          const bool after = closed.load();
          ULONG rv = SKF_ECCSignData(con, g_data, sizeof g_data, &sig);
          if (rv != SAR_OK && rv != SAR_INVALIDHANDLEERR) ++wrongAnswers;
          if (rv == SAR_OK && after) ++wrongAnswers;  // after the close returned
          if (rv == SAR_INVALIDHANDLEERR) return;
        }
      });
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 1500));
    EXPECT_EQ(SAR_OK, SKF_CloseContainer(con));
    closed = true;
    for (auto& t : users) t.join();
  }
  EXPECT_EQ(0, wrongAnswers.load());
  const TV_HANDLE_FACTS f = Facts(a_);
  EXPECT_EQ(0u, f.early) << "closes while a call was inside the library";
  EXPECT_EQ(0u, f.late) << "calls after the close";
  EXPECT_EQ(0u, f.foreign);
  EXPECT_EQ(2u, f.open) << "the device and the application";
}

// An application closed while a container is being opened through it: the
// container the library opened gets no handle of the DLL, so it is closed
// at the library before the opener hears SAR_INVALIDHANDLEERR, and the
// application's close follows.
TEST_F(Threads, AHandleOpenedThroughAClosingParentIsClosedAtTheLibrary) {
  SetUpMode(ROUTING_ALL, 200);
  a_.SetRecording(1);
  DEVHANDLE dev;
  HAPPLICATION app;
  HCONTAINER con;
  OpenA(&dev, &app, &con);
  ASSERT_EQ(SAR_OK, SKF_CloseContainer(con));
  a_.ClearCalls();
  HCONTAINER late = nullptr;
  ULONG opened = 0;
  std::thread opener([&] { opened = SKF_OpenContainer(app, g_con, &late); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(SAR_OK, SKF_CloseApplication(app));
  opener.join();
  EXPECT_EQ(SAR_INVALIDHANDLEERR, opened);
  std::vector<std::string> order;
  for (const Vendor::Call& c : a_.Calls()) order.push_back(c.name);
  EXPECT_EQ((std::vector<std::string>{"SKF_OpenContainer", "SKF_CloseContainer", "SKF_CloseApplication"}), order);
  const TV_HANDLE_FACTS f = Facts(a_);
  EXPECT_EQ(0u, f.early);
  EXPECT_EQ(0u, f.late);
  EXPECT_EQ(1u, f.open) << "the device only";
  EXPECT_EQ(SAR_OK, SKF_DisConnectDev(dev));
  EXPECT_EQ(0u, Facts(a_).open);
}

// Eight threads forward (devices, applications and containers opened and
// closed, random numbers, device information, calls on a container that
// another thread closes and opens again) while two enumerate and A's token
// comes and goes, in both modes. All tokens: no call reaches a library
// other than the one that issued its handle, none comes after its
// handle's close, and once every handle is closed no library handle is
// left open. First token: every call reaches one library or none, so that
// the libraries together count exactly the calls that reached one. Both:
// the log reads back whole.
class Stress : public Threads, public ::testing::WithParamInterface<const char*> {};

TEST_P(Stress, ForwardingBesideEnumerationsAndTokensThatComeAndGo) {
  const bool all = std::strcmp(GetParam(), ROUTING_ALL) == 0;
  harness::SetLogSetting(LOG_MAX_KB_VALUE, 256 * 1024);  // one file for the whole run
  SetUpMode(GetParam(), 0);
  const int kForwarders = 8, kRounds = 300;
  // The container the forwarders share, replaced now and then by one of them.
  std::atomic<HCONTAINER> shared{nullptr};
  DEVHANDLE sharedDev = nullptr;
  HAPPLICATION sharedApp = nullptr;
  if (all) {
    HCONTAINER con;
    OpenA(&sharedDev, &sharedApp, &con);
    shared = con;
  }
  const ULONG callsBeforeA = Facts(a_).calls;
  const ULONG callsBefore = callsBeforeA + Facts(b_).calls;
  std::atomic<long> calls{0}, reached{0}, wrong{0}, randoms{0};
  std::atomic<ULONG> wrongCode{0};
  std::atomic<int> forwarding{kForwarders};
  // A call's answer: from its library, or the router's own when it reached
  // none (no record: SAR_NOTSUPPORTYETERR; all tokens, a handle closed by
  // another thread: SAR_INVALIDHANDLEERR). All tokens: a handle of the
  // router's reaches its library or is refused.
  auto count = [&](ULONG rv, bool mayFail = false) {
    ++calls;
    const bool refused = rv == SAR_NOTSUPPORTYETERR || (all && rv == SAR_INVALIDHANDLEERR);
    if (!refused) ++reached;
    if (all && !mayFail && rv != SAR_OK && rv != SAR_INVALIDHANDLEERR) {
      ++wrong;
      wrongCode = rv;
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kForwarders; ++t)
    threads.emplace_back([&, t] {
      char* name = t % 2 ? g_nameB : g_nameA;
      BYTE random[16];
      DEVINFO info;
      ECCSIGNATUREBLOB sig;
      for (int r = 0; r < kRounds; ++r) {
        DEVHANDLE dev = nullptr;
        HAPPLICATION app = nullptr;
        HCONTAINER con = nullptr;
        // A's token may be out: then the connect fails, as the library or
        // the lookup answers.
        ULONG rv = SKF_ConnectDev(name, &dev);
        count(rv, true);
        if (rv != SAR_OK) continue;
        ++reached;  // the DLL reads the token's serial number after a connect
        count(SKF_GenRandom(dev, random, sizeof random));
        ++randoms;
        count(SKF_GetDevInfo(dev, &info));
        count(SKF_OpenApplication(dev, g_app, &app));
        count(SKF_OpenContainer(app, g_con, &con));
        count(SKF_ECCSignData(con, g_data, sizeof g_data, &sig));
        if (all) {
          count(SKF_ECCSignData(shared.load(), g_data, sizeof g_data, &sig));
          if (t == 0 && r % 10 == 0) {
            HCONTAINER next = nullptr;
            count(SKF_OpenContainer(sharedApp, g_con, &next));
            count(SKF_CloseContainer(shared.exchange(next)));
          }
        }
        count(SKF_CloseContainer(con));
        count(SKF_CloseApplication(app));
        count(SKF_DisConnectDev(dev));
      }
      --forwarding;
    });
  for (int e = 0; e < 2; ++e)
    threads.emplace_back([&] {
      std::vector<char> list(1024);
      while (forwarding.load() > 0) {
        ULONG size = static_cast<ULONG>(list.size());
        SKF_EnumDev(TRUE, list.data(), &size);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
  threads.emplace_back([&] {
    for (int i = 0; forwarding.load() > 0; ++i) {
      if (i % 2)
        a_.SetDeviceNames({g_nameA});
      else
        a_.SetDeviceNames({});
      std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
  });
  for (auto& th : threads) th.join();
  EXPECT_EQ(static_cast<ULONG>(reached.load()), Facts(a_).calls + Facts(b_).calls - callsBefore);
  if (all) {
    EXPECT_EQ(SAR_OK, SKF_CloseContainer(shared.load()));
    EXPECT_EQ(SAR_OK, SKF_DisConnectDev(sharedDev));
  }
  std::printf("%ld calls, %ld reached a library\n", calls.load(), reached.load());
  const TV_HANDLE_FACTS fa = Facts(a_), fb = Facts(b_);
  // The run did its work, whatever the machine's speed. With all tokens
  // every round on B's token, which never leaves, connected, and A's
  // library served calls too; with the first token, which library serves
  // depends on when the enumerations saw A's token.
  EXPECT_GT(reached.load(), 0);
  if (all) {
    EXPECT_GE(randoms.load(), kForwarders / 2 * kRounds);
    EXPECT_GT(fa.calls - callsBeforeA, 0u) << "A's library served no call";
  }
  if (all) {
    EXPECT_EQ(0, wrong.load()) << "the last: " << std::hex << wrongCode.load();
    for (const TV_HANDLE_FACTS& f : {fa, fb}) {
      EXPECT_EQ(0u, f.foreign) << "calls with another library's handle";
      EXPECT_EQ(0u, f.late) << "calls after the handle's close";
      EXPECT_EQ(0u, f.early) << "closes during a call on the handle";
      EXPECT_EQ(0u, f.open) << "library handles left open";
    }
    EXPECT_EQ(0u, RouterHandles().Live());
  }
  // The log: every entry whole (its message lines, then its timestamp
  // line), and none lost.
  const std::string log = harness::ReadLog();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ('\n', log.back());
  EXPECT_EQ(std::string::npos, log.find('\0'));
  long begins = 0, stampsInARow = 0;
  bool lastWasStamp = true;
  size_t at = 0;
  while (at < log.size()) {
    size_t end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(at, end - at);
    const bool stamp = logread::ParseTimestamp(line.data(), line.size()) >= 0;
    if (stamp && lastWasStamp) ++stampsInARow;
    lastWasStamp = stamp;
    if (line.rfind("SKF_GenRandom begin, hDev=", 0) == 0) ++begins;
    at = end + 1;
  }
  EXPECT_EQ(0, stampsInARow) << "a timestamp line without its message";
  EXPECT_EQ(randoms.load(), begins) << "SKF_GenRandom's begin lines";
}

INSTANTIATE_TEST_SUITE_P(BothModes, Stress, ::testing::Values(ROUTING_ALL, ROUTING_FIRST));

}  // namespace
