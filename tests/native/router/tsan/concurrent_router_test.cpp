// The router's test build under ThreadSanitizer: eight threads forward
// calls through their own sessions while two enumerate and a token comes
// and goes. Every handle the test vendor's copies hand out is tracked: no
// call may reach a library with a handle it did not issue or has closed,
// no close may overtake a call still inside, and every handle is closed at
// the end. Any report of the sanitizer ends the run (halt_on_error).
// The program's first argument is the routing mode: in all-token mode the
// sessions use both makers' tokens and the second maker's token comes and
// goes; in first-token mode the sessions use the first maker's token while
// the other's comes and goes behind it.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "../router_env.h"

namespace rt {
namespace {

// How long the threads run; the sanitizer makes each call many times
// slower, and the run stays within a few seconds on two cores.
const auto kRunFor = std::chrono::milliseconds(2500);

class Concurrent : public TwoMakers {};

// One session from connect to disconnect: what the application would do.
void Session(const char* name) {
  DEVHANDLE dev = nullptr;
  if (SKF_ConnectDev(const_cast<LPSTR>(name), &dev) != SAR_OK) return;
  HAPPLICATION app = nullptr;
  if (SKF_OpenApplication(dev, const_cast<LPSTR>("APP"), &app) == SAR_OK) {
    HCONTAINER con = nullptr;
    if (SKF_OpenContainer(app, const_cast<LPSTR>("CON"), &con) == SAR_OK) {
      BYTE data[32] = {1, 2, 3};
      ECCSIGNATUREBLOB sig;
      SKF_ECCSignData(con, data, sizeof data, &sig);
      // Every other session leaves its container to the device's close.
      if (reinterpret_cast<uintptr_t>(con) & 1) SKF_CloseContainer(con);
    }
    SKF_ClearSecureState(app);
    SKF_CloseApplication(app);
  }
  DEVINFO info;
  SKF_GetDevInfo(dev, &info);
  SKF_DisConnectDev(dev);
}

TEST_F(Concurrent, ForwardingEnumerationAndATokenThatComesAndGoes) {
  const bool all = RoutingMode() == Mode::kAll;
  A().SetDevices({"TOKEN-A"});
  B().SetDevices({"TOKEN-B"});
  for (Vendor* v : {&A(), &B()}) {
    v->SetRecording(false);
    // A call with a handle stays inside the library a little, so that
    // closes and calls overlap.
    v->Track(true, 1);
  }
  ASSERT_EQ(SAR_OK, EnumRouted(nullptr));

  std::atomic<bool> stop(false);
  std::atomic<int> sessions(0);
  std::vector<std::thread> threads;
  // All-token mode: two of the eight share a session, one signing with
  // its container while the other closes the device under it, which the
  // router must hold back until the call has left the library. (In
  // first-token mode the library alone judges its handles.)
  const int independent = all ? 6 : 8;
  for (int t = 0; t < independent; ++t)
    threads.emplace_back([&, t] {
      const char* name = all && (t & 1) ? "TOKEN-B" : "TOKEN-A";
      while (!stop.load()) {
        Session(name);
        ++sessions;
      }
    });
  std::atomic<HCONTAINER> shared(nullptr);
  if (all) {
    threads.emplace_back([&] {
      while (!stop.load()) {
        DEVHANDLE dev = nullptr;
        HAPPLICATION app = nullptr;
        HCONTAINER con = nullptr;
        if (SKF_ConnectDev(const_cast<LPSTR>("TOKEN-A"), &dev) != SAR_OK) continue;
        if (SKF_OpenApplication(dev, const_cast<LPSTR>("APP"), &app) == SAR_OK &&
            SKF_OpenContainer(app, const_cast<LPSTR>("CON"), &con) == SAR_OK)
          shared = con;
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        SKF_DisConnectDev(dev);
        ++sessions;
      }
    });
    threads.emplace_back([&] {
      while (!stop.load()) {
        BYTE data[32] = {4, 5, 6};
        ECCSIGNATUREBLOB sig;
        if (HCONTAINER con = shared.load()) SKF_ECCSignData(con, data, sizeof data, &sig);
        else std::this_thread::yield();
      }
    });
  }
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([&] {
      while (!stop.load()) {
        EnumRouted(nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  threads.emplace_back([&] {
    for (bool present = false; !stop.load(); present = !present) {
      B().SetDevices(present ? std::vector<std::string>{"TOKEN-B"} : std::vector<std::string>{});
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    B().SetDevices({"TOKEN-B"});
  });
  std::this_thread::sleep_for(kRunFor);
  stop = true;
  for (std::thread& t : threads) t.join();

  EXPECT_GT(sessions.load(), 8);
  ULONG opened[2] = {};
  for (Vendor* v : {&A(), &B()}) {
    SCOPED_TRACE(v->path());
    const TV_HANDLE_FACTS f = v->Facts();
    opened[v == &B()] = f.opened;
    std::printf("%s: %lu calls, %lu handles opened, %lu closed\n", v->path().c_str(),
                static_cast<unsigned long>(f.calls), static_cast<unsigned long>(f.opened),
                static_cast<unsigned long>(f.closed));
    EXPECT_EQ(0u, f.foreign) << "calls with a handle of another library";
    EXPECT_EQ(0u, f.late) << "calls with a handle after its close";
    EXPECT_EQ(0u, f.early) << "closes while a call on the handle was inside";
    EXPECT_EQ(0u, f.open) << "handles left open";
    v->Track(false);
    v->SetRecording(true);
  }
  EXPECT_GT(opened[0], 0u);
  if (all) {
    EXPECT_GT(opened[1], 0u) << "the second maker's token served too";
  }
}

}  // namespace
}  // namespace rt

int main(int argc, char** argv) {
  rt::Mode mode;
  if (!rt::TakeModeArgument(&argc, argv, &mode)) {
    std::fprintf(stderr, "usage: %s first|all [GoogleTest options]\n", argv[0]);
    return 2;
  }
  rt::PrepareRoot(mode);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
