// SKF_VerifyPIN on Linux: a given PIN that the token accepts is cached in
// the user's companion, bound to the library, the token's serial number
// and name, the application and the PIN type; an empty PIN takes the
// cached one for exactly that binding; a refusal clears the cache. Without
// a cached PIN the prompt asks through pinentry (here a small script that
// speaks its protocol and follows a plan), and without pinentry the call
// answers as a cancelled prompt does, the log saying why. No PIN ever
// reaches the log.
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pin/pin_texts.h"
#include "router_env.h"
#include "support/log_texts.h"
#include "support/names_posix.h"

namespace rt {
namespace {

const char kPin[] = "Kv7391pin";
const char kWrong[] = "Wr0ng4823";
const std::string kPinentry = std::string(KORVAN_TEST_ROOT) + "/usr/bin/" KORVAN_PINENTRY_PROGRAM;
const std::string kPlan = std::string(KORVAN_TEST_ROOT) + "/pinentry.plan";
const std::string kTranscript = std::string(KORVAN_TEST_ROOT) + "/pinentry.transcript";

// A pinentry that greets, records each command it is sent, and answers
// GETPIN and CONFIRM by the next line of the plan: "pin:TEXT" (the text
// entered), "cancel", "yes" or "no"; MESSAGE and everything else with OK.
void InstallPinentry(const std::vector<std::string>& plan) {
  std::ofstream(kPinentry) << "#!/bin/sh\n"
                           << "plan='" << kPlan << "'; transcript='" << kTranscript << "'\n"
                           << "next() { answer=$(head -n 1 \"$plan\"); sed -i 1d \"$plan\"; }\n"
                           << "echo 'OK pleased to meet you'\n"
                           << "while IFS= read -r line; do\n"
                           << "  echo \"$line\" >> \"$transcript\"\n"
                           << "  case \"$line\" in\n"
                           << "    GETPIN) next; case \"$answer\" in\n"
                           << "      pin:*) echo \"D ${answer#pin:}\"; echo OK ;;\n"
                           << "      *) echo 'ERR 83886179 Operation cancelled <Pinentry>' ;; esac ;;\n"
                           << "    CONFIRM) next; if [ \"$answer\" = yes ]; then echo OK; "
                           << "else echo 'ERR 83886194 Not confirmed <Pinentry>'; fi ;;\n"
                           << "    BYE) echo OK; exit 0 ;;\n"
                           << "    *) echo OK ;;\n"
                           << "  esac\n"
                           << "done\n";
  chmod(kPinentry.c_str(), 0755);
  std::ofstream plans(kPlan);
  for (const std::string& p : plan) plans << p << "\n";
  unlink(kTranscript.c_str());
}

std::string Transcript() {
  std::ifstream in(kTranscript);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class Pin : public TwoMakers {
 protected:
  void SetUp() override {
    TwoMakers::SetUp();
    unlink(kPinentry.c_str());
    for (Vendor* v : {&A(), &B()}) Script(v, "SERIAL-1");
    A().SetDevices({"TOKEN-A"});
    ASSERT_EQ(SAR_OK, EnumRouted(nullptr));
    ASSERT_EQ(SAR_OK, SKF_ConnectDev(const_cast<LPSTR>("TOKEN-A"), &dev_));
    ASSERT_EQ(SAR_OK, SKF_OpenApplication(dev_, const_cast<LPSTR>("APP"), &app_));
    // No PIN from an earlier test: a refusal clears the cache.
    A().SetPin(kPin, 6);
    ULONG tries = 0;
    SKF_VerifyPIN(app_, USER_TYPE, const_cast<LPSTR>(kWrong), &tries);
    A().SetPin(kPin, 6);
    A().ClearCalls();
    ClearLog();
  }
  void TearDown() override {
    SKF_DisConnectDev(dev_);
    // Whatever a test did, no PIN is in the log.
    const std::string log = ReadLog();
    for (const char* pin : {kPin, kWrong}) EXPECT_EQ(std::string::npos, log.find(pin)) << pin;
    EXPECT_EQ(std::string::npos, log.find(Hex(kPin, 4)));
    unlink(kPinentry.c_str());
  }
  static void Script(Vendor* v, const char* serial) {
    DEVINFO info;
    std::memset(&info, 0, sizeof info);
    std::strcpy(info.SerialNumber, serial);
    v->SetOutBytes("SKF_GetDevInfo", TV_ANY_CALL, 2, &info, sizeof info, 0, 0);
  }
  // The PINs the library received in SKF_VerifyPIN.
  static std::vector<std::string> PinsSent(Vendor& v) {
    std::vector<std::string> pins;
    const std::vector<Vendor::Call> all = v.Calls(true);
    for (size_t i = 0; i < all.size(); ++i)
      if (all[i].name == "SKF_VerifyPIN") pins.push_back(v.Capture(static_cast<int>(i), 3));
    return pins;
  }
  ULONG Verify(HAPPLICATION app, const char* pin, ULONG type = USER_TYPE, ULONG* tries = nullptr) {
    ULONG local = 0;
    return SKF_VerifyPIN(app, type, const_cast<LPSTR>(pin), tries ? tries : &local);
  }

  DEVHANDLE dev_ = nullptr;
  HAPPLICATION app_ = nullptr;
};

// The cached PIN serves its own binding, and no other: another PIN type,
// another application, another token's serial number or name, another
// maker's library. Without pinentry those ask in vain: the call answers
// as a cancelled prompt, the vendor is not asked, and the log says why.
TEST_F(Pin, TheCachedPinServesExactlyItsBinding) {
  ASSERT_EQ(SAR_OK, Verify(app_, kPin));
  ASSERT_EQ(SAR_OK, Verify(app_, ""));
  ASSERT_EQ(SAR_OK, Verify(app_, nullptr));
  EXPECT_EQ((std::vector<std::string>{kPin, kPin, kPin}), PinsSent(A()));

  struct Case {
    const char* what;
    ULONG type;
    const char* app;
    const char* serial;  // of the token opened again
    const char* name;
    bool otherMaker;
  } cases[] = {
      {"the admin PIN", ADMIN_TYPE, "APP", nullptr, nullptr, false},
      {"another application", USER_TYPE, "APP2", nullptr, nullptr, false},
      {"another serial number", USER_TYPE, "APP", "SERIAL-2", "TOKEN-A", false},
      {"another token name", USER_TYPE, "APP", "SERIAL-1", "TOKEN-A2", false},
      {"another maker's library", USER_TYPE, "APP", "SERIAL-1", "TOKEN-A", true},
      {"the same binding again", USER_TYPE, "APP", "SERIAL-1", "TOKEN-A", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool same = std::string(c.what) == "the same binding again";
    DEVHANDLE dev = dev_;
    if (c.serial) {
      Vendor& v = c.otherMaker ? B() : A();
      Script(&v, c.serial);
      A().SetDevices(c.otherMaker ? std::vector<std::string>{} : std::vector<std::string>{c.name});
      B().SetDevices(c.otherMaker ? std::vector<std::string>{c.name} : std::vector<std::string>{});
      ASSERT_EQ(SAR_OK, EnumRouted(nullptr));
      ASSERT_EQ(SAR_OK, SKF_ConnectDev(const_cast<LPSTR>(c.name), &dev));
      v.SetPin(kPin, 6);
    }
    HAPPLICATION app = nullptr;
    ASSERT_EQ(SAR_OK, SKF_OpenApplication(dev, const_cast<LPSTR>(c.app), &app));
    A().ClearCalls();
    B().ClearCalls();
    ClearLog();
    const ULONG rv = Verify(app, "", c.type);
    if (same) {
      EXPECT_EQ(SAR_OK, rv);
      EXPECT_EQ(std::vector<std::string>{kPin}, PinsSent(A()));
    } else {
      EXPECT_EQ(SAR_PIN_INCORRECT, rv);
      EXPECT_TRUE(PinsSent(A()).empty() && PinsSent(B()).empty()) << "no PIN was offered";
      const std::string log = ReadLog();
      EXPECT_NE(std::string::npos, log.find(LOG_DIALOG_NOT_SHOWN)) << log;
      EXPECT_NE(std::string::npos, log.find("no pinentry installed")) << log;
    }
    SKF_CloseApplication(app);
    if (dev != dev_) SKF_DisConnectDev(dev);
    // The next case's token, and this test's own again at the end.
    Script(&A(), "SERIAL-1");
    Script(&B(), "SERIAL-1");
    if (c.serial) {
      A().SetDevices({"TOKEN-A"});
      B().SetDevices({});
      ASSERT_EQ(SAR_OK, EnumRouted(nullptr));
      if (RoutingMode() == Mode::kFirst) ASSERT_EQ(SAR_OK, SKF_ConnectDev(const_cast<LPSTR>("TOKEN-A"), &dev_));
      else ASSERT_EQ(SAR_OK, SKF_ConnectDev(const_cast<LPSTR>("TOKEN-A"), &dev_));
      ASSERT_EQ(SAR_OK, SKF_OpenApplication(dev_, const_cast<LPSTR>("APP"), &app_));
      A().SetPin(kPin, 6);
    }
  }
}

// A PIN the token refuses clears the cache: the next empty PIN has none.
TEST_F(Pin, ARefusalClearsTheCache) {
  ASSERT_EQ(SAR_OK, Verify(app_, kPin));
  ULONG tries = 0;
  EXPECT_EQ(SAR_PIN_INCORRECT, Verify(app_, kWrong, USER_TYPE, &tries));
  EXPECT_EQ(5u, tries);
  A().ClearCalls();
  EXPECT_EQ(SAR_PIN_INCORRECT, Verify(app_, ""));
  EXPECT_TRUE(PinsSent(A()).empty());
}

// The prompt through pinentry, with the Windows dialog's texts: a PIN
// entered is verified and cached; a cancel asks the vendor nothing; a
// refusal offers another try (CONFIRM), and a locked token is told with a
// message (MESSAGE).
TEST_F(Pin, ThePromptThroughPinentry) {
  struct Case {
    const char* what;
    std::vector<std::string> plan;
    ULONG tries;  // the token's tries left at the start
    ULONG result;
    std::vector<std::string> sent;  // the PINs the vendor received
    std::vector<std::string> commands;  // the pinentry commands that must come, in order
    bool cached;  // the PIN is cached afterwards
  } cases[] = {
      {"entered", {std::string("pin:") + kPin}, 6, SAR_OK, {kPin}, {"GETPIN"}, true},
      {"cancelled", {"cancel"}, 6, SAR_PIN_INCORRECT, {}, {"GETPIN"}, false},
      {"refused, then entered again", {std::string("pin:") + kWrong, "yes", std::string("pin:") + kPin}, 6, SAR_OK,
       {kWrong, kPin}, {"GETPIN", "CONFIRM", "GETPIN"}, true},
      {"refused, no other try", {std::string("pin:") + kWrong, "no"}, 6, SAR_PIN_INCORRECT, {kWrong},
       {"GETPIN", "CONFIRM"}, false},
      {"refused and locked", {std::string("pin:") + kWrong}, 1, SAR_PIN_LOCKED, {kWrong}, {"GETPIN", "MESSAGE"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    A().SetPin(kPin, c.tries);
    InstallPinentry(c.plan);
    A().ClearCalls();
    // A null PIN: the full flow (an empty text gets a refusal back at once).
    EXPECT_EQ(c.result, Verify(app_, nullptr));
    EXPECT_EQ(c.sent, PinsSent(A()));
    const std::string transcript = Transcript();
    size_t at = 0;
    for (const std::string& command : c.commands) {
      at = transcript.find("\n" + command + "\n", at);
      ASSERT_NE(std::string::npos, at) << command << " in:\n" << transcript;
      ++at;
    }
    EXPECT_NE(std::string::npos, transcript.find("SETTITLE " KORVAN_PIN_TITLE_UTF8 "\n")) << transcript;
    if (c.commands.back() == "MESSAGE") {
      EXPECT_NE(std::string::npos, transcript.find("SETDESC " KORVAN_PIN_LOCKED_UTF8 "\n")) << transcript;
    }
    if (c.plan[0] == "cancel") {
      EXPECT_NE(std::string::npos, ReadLog().find(LOG_DIALOG_CANCELLED));
    }
    // Whether the PIN is cached now: an empty PIN without pinentry.
    unlink(kPinentry.c_str());
    A().SetPin(kPin, 6);
    A().ClearCalls();
    EXPECT_EQ(c.cached ? SAR_OK : SAR_PIN_INCORRECT, Verify(app_, ""));
    EXPECT_EQ(c.cached, !PinsSent(A()).empty());
    // Afresh for the next case.
    ULONG tries = 0;
    Verify(app_, kWrong, USER_TYPE, &tries);
  }
}

// The routed prompt through a real pinentry-tty on a pseudo-terminal (the
// router tells it the terminal from GPG_TTY): the user sees the dialog's
// prompt, types the PIN, and the token receives it.
TEST_F(Pin, ARealPinentryOnATerminal) {
  const char kPinentryTty[] = "/usr/bin/pinentry-tty";
  if (access(kPinentryTty, X_OK) != 0) GTEST_SKIP() << kPinentryTty << " is not installed";
  ASSERT_EQ(0, symlink(kPinentryTty, kPinentry.c_str()));
  int master = -1, slave = -1;
  ASSERT_EQ(0, openpty(&master, &slave, nullptr, nullptr, nullptr));
  const std::string tty = ttyname(slave);
  setenv("GPG_TTY", tty.c_str(), 1);
  setenv("LC_ALL", "C.UTF-8", 1);
  std::string screen;
  std::thread user([&] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (screen.find(KORVAN_PIN_PROMPT_UTF8) == std::string::npos && std::chrono::steady_clock::now() < until) {
      struct pollfd p = {master, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[512];
      const ssize_t n = read(master, buf, sizeof buf);
      if (n > 0) screen.append(buf, static_cast<size_t>(n));
    }
    const std::string keys = std::string(kPin) + "\n";
    (void)!write(master, keys.data(), keys.size());
  });
  const ULONG rv = Verify(app_, nullptr);
  user.join();
  unsetenv("GPG_TTY");
  unsetenv("LC_ALL");
  close(master);
  close(slave);
  EXPECT_EQ(SAR_OK, rv);
  EXPECT_EQ(std::vector<std::string>{kPin}, PinsSent(A()));
  EXPECT_NE(std::string::npos, screen.find(KORVAN_PIN_DESCRIPTION_UTF8)) << screen;
}

}  // namespace
}  // namespace rt
