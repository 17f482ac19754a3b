// korvan-cli for Linux, run as a program: its test build (korvan-cli-test)
// has every fixed place under KORVAN_CLI_TEST_ROOT, as the router's test
// build of the same root (KORVAN_CLI_ROUTER) has them; each test fills it
// with the module list, settings, log and runtime folder it is about. The
// test vendor's demo mode (TV_DEMO) gives each copy a token of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

extern char** environ;

namespace {

const std::string kRoot = KORVAN_CLI_TEST_ROOT;
const std::string kBin = KORVAN_BINARY_DIR;
const std::string kEtc = kRoot + "/etc/korvan";
const std::string kModules = kEtc + "/modules.d";
const std::string kLibs = kRoot + "/libs";
const std::string kRouter = KORVAN_CLI_ROUTER;
const std::string kState = kRoot + "/state";
const std::string kRuntime = kRoot + "/run/user/" + std::to_string(geteuid());

struct Ran {
  int status = -1;
  std::string out;
};

void WriteFile(const std::string& path, const std::string& text, mode_t mode = 0644) {
  std::ofstream(path, std::ios::binary) << text;
  chmod(path.c_str(), mode);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Asks the companion that a test's router started, if any, to end (the
// stop request of its protocol: op, an empty binding, no PIN).
void StopCompanion() {
  const std::string socketPath = kRuntime + "/korvan-companion.sock";
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    const char stop[] = {'Q', 0, 0, 0};
    if (send(fd, stop, sizeof stop, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof stop)) {
      char answer[2];
      recv(fd, answer, sizeof answer, 0);
    }
  }
  if (fd >= 0) close(fd);
}

class CliTest : public ::testing::Test {
 public:
  void TearDown() override { StopCompanion(); }
  void SetUp() override {
    StopCompanion();
    std::system(("rm -rf '" + kRoot + "'").c_str());
    for (const std::string& d :
         {kRoot, kRoot + "/etc", kEtc, kModules, kLibs, kState, kRoot + "/run", kRoot + "/run/user", kRuntime})
      ASSERT_EQ(0, mkdir(d.c_str(), 0755)) << d;
    chmod(kRuntime.c_str(), 0700);
    env_ = {"TV_DEMO=1", "TV_DEMO_TOKEN_libvendor_a=TOKEN-A", "TV_DEMO_TOKEN_libvendor_b=TOKEN-B",
            "KORVAN_CLI_LANG=en",
            "PATH=/usr/bin:/bin", "ASAN_OPTIONS=detect_leaks=0"};
  }

  // A copy of a built library in the test's library folder.
  std::string Lib(const std::string& built, const std::string& as = std::string()) {
    const std::string to = kLibs + "/" + (as.empty() ? built : as);
    WriteFile(to, ReadFile(kBin + "/" + built), 0755);
    return to;
  }

  void Module(const std::string& file, const std::string& library, int priority = -1) {
    WriteFile(kModules + "/" + file,
              "# test\nmodule: " + library + "\n" + (priority < 0 ? "" : "priority: " + std::to_string(priority) + "\n"));
  }

  // Runs the tool with args, its output and errors as one text.
  Ran Cli(const std::vector<std::string>& args) {
    int pipefd[2];
    EXPECT_EQ(0, pipe(pipefd));
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, pipefd[1], 1);
    posix_spawn_file_actions_adddup2(&fa, pipefd[1], 2);
    posix_spawn_file_actions_addclose(&fa, pipefd[0]);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    const std::string program = kBin + "/korvan-cli-test";
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env_) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    // The interrupt signals as a terminal leaves them, whatever this test
    // was started with (a shell's background job ignores SIGINT).
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, sig);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    pid_ = -1;
    EXPECT_EQ(0, posix_spawn(&pid_, program.c_str(), &fa, &attr, argv.data(), envp.data()));
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    close(pipefd[1]);
    readFd_ = pipefd[0];
    Ran r;
    if (!background_) Finish(&r);
    return r;
  }

  // The output until the program ends, or until it has run 30 seconds
  // (then it is killed).
  // In the background: the output until it holds text (what the program
  // says once it is ready), kept for Finish.
  void ReadUntil(const std::string& text) {
    char buf[4096];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (pending_.find(text) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      struct pollfd p = {readFd_, POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) == 0) break;
      const ssize_t n = read(readFd_, buf, sizeof buf);
      if (n <= 0) break;
      pending_.append(buf, static_cast<size_t>(n));
    }
    ASSERT_NE(std::string::npos, pending_.find(text)) << pending_.substr(0, 400);
  }

  void Finish(Ran* r) {
    r->out = pending_;
    pending_.clear();
    char buf[4096];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      struct pollfd p = {readFd_, POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) == 0) {
        kill(pid_, SIGKILL);
        ADD_FAILURE() << "killed after 30 seconds";
      }
      const ssize_t n = read(readFd_, buf, sizeof buf);
      if (n <= 0) break;
      r->out.append(buf, static_cast<size_t>(n));
    }
    close(readFd_);
    int st = 0;
    waitpid(pid_, &st, 0);
    r->status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }

  std::vector<std::string> env_;
  bool background_ = false;
  std::string pending_;
  pid_t pid_ = -1;
  int readFd_ = -1;
};

// Each cause of a library the router does not use, in a module list of
// its own: the doctor names it in words, and no token is found.
TEST_F(CliTest, DoctorNamesEachCauseInWords) {
  struct Case {
    const char* name;
    std::function<void(CliTest*)> make;
    std::string words;
    std::string json;  // in the JSON document: the problem's name, or the refusal
  };
  const std::vector<Case> cases = {
      {"a .module writable by its group",
       [](CliTest* t) {
         t->Module("a.module", t->Lib("libvendor_a.so"));
         chmod((kModules + "/a.module").c_str(), 0664);
       },
       "not used: " + kModules + "/a.module: is writable by its group",
       "\"refused\": [\n      \"" + kModules + "/a.module: is writable by its group\""},
      {"a .module owned by another user",
       [](CliTest* t) {
         t->Module("a.module", t->Lib("libvendor_a.so"));
         ASSERT_EQ(0, chown((kModules + "/a.module").c_str(), 65534, 65534));
       },
       "not used: " + kModules + "/a.module: is not owned by root",
       "\"" + kModules + "/a.module: is not owned by root\""},
      {"a .module that is a symbolic link",
       [](CliTest* t) {
         WriteFile(kRoot + "/elsewhere.module", "module: " + t->Lib("libvendor_a.so") + "\n");
         ASSERT_EQ(0, symlink((kRoot + "/elsewhere.module").c_str(), (kModules + "/a.module").c_str()));
       },
       "not used: " + kModules + "/a.module: is a symbolic link",
       "\"" + kModules + "/a.module: is a symbolic link\""},
      {"a modules.d that others may write",
       [](CliTest* t) {
         t->Module("a.module", t->Lib("libvendor_a.so"));
         chmod(kModules.c_str(), 0777);
       },
       "not used: " + kModules + ": is writable by others",
       "\"" + kModules + ": is writable by others\""},
      {"a missing library file",
       [](CliTest* t) { t->Module("a.module", kLibs + "/libgone.so"); },
       "file: no library file at " + kLibs + "/libgone.so",
       "\"problem\": \"missing\""},
      {"a library that others may write",
       [](CliTest* t) {
         const std::string lib = t->Lib("libvendor_a.so");
         chmod(lib.c_str(), 0666);
         t->Module("a.module", lib);
       },
       "file: may be replaced by others (the library is writable by its group or others): the router does not "
       "load it",
       "\"problem\": \"replaceable\""},
      {"a missing dependency",
       [](CliTest* t) { t->Module("a.module", t->Lib("vendor_dep/test_vendor_origin.so", "origin.so")); },
       "needs tv_helper.so (needed by " + kLibs + "/origin.so), which is in none of the folders the dynamic "
       "loader searches: " + kLibs + ", ",
       "\"problem\": \"missingDependency\",\n          \"detail\": \"tv_helper.so (needed by " + kLibs + "/origin.so)\",\n          \"searched\": [\n            \"" + kLibs + "\""},
      {"an undefined required entry point",
       [](CliTest* t) { t->Module("a.module", t->Lib("test_vendor_nolate.so")); },
       "required entry point SKF_GetContainerType: not defined by the library itself",
       "\"problem\": \"missingRequired\",\n          \"detail\": \"SKF_GetContainerType\""},
      {"a library for another machine",
       [](CliTest* t) {
         std::string bytes = ReadFile(kBin + "/libvendor_a.so");
         bytes[18] = static_cast<char>(183), bytes[19] = 0;  // e_machine: EM_AARCH64
         WriteFile(kLibs + "/arm.so", bytes, 0755);
         t->Module("a.module", kLibs + "/arm.so");
       },
       "architecture: a library for 64-bit ARM, not for x86-64",
       "\"problem\": \"otherMachine\",\n          \"detail\": \"64-bit ARM\""},
      {"a file that is no library",
       [](CliTest* t) {
         WriteFile(kLibs + "/text.so", "not an ELF file\n", 0755);
         t->Module("a.module", kLibs + "/text.so");
       },
       "file: " + kLibs + "/text.so is not a shared library",
       "\"problem\": \"notALibrary\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.make(this);
    const Ran r = Cli({"doctor", "--load"});
    EXPECT_NE(std::string::npos, r.out.find(c.words)) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("Verdict: no token would be found")) << r.out;
    EXPECT_EQ(1, r.status);
    const Ran json = Cli({"doctor", "--load", "--json"});
    EXPECT_NE(std::string::npos, json.out.find(c.json)) << json.out;
    EXPECT_NE(std::string::npos, json.out.find("\"picked\": null")) << json.out;
  }
}

// --version: this program's version and the library it loaded, by the
// name its file carries; --help speaks of the library.
TEST_F(CliTest, VersionNamesTheLibraryLoaded) {
  const Ran r = Cli({"--library", kRouter, "--version"});
  EXPECT_EQ(0, r.status) << r.out;
  EXPECT_EQ(0u, r.out.find("korvan-cli 1.")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("\nlibskf_korvan_clitest.so (" + kRouter + ")\n")) << r.out;
  // --help names the library, not the Windows DLL.
  const Ran help = Cli({"--help"});
  EXPECT_EQ(0, help.status);
  EXPECT_EQ(0u, help.out.find("A user of libskf_korvan.so")) << help.out;
  EXPECT_EQ(std::string::npos, help.out.find(".dll")) << help.out;
}

// An empty module list, said as such.
TEST_F(CliTest, DoctorSaysTheModuleListIsEmpty) {
  const Ran r = Cli({"doctor"});
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.out.find("no .module file in " + kModules + " names a library")) << r.out;
}

// Two makers' libraries: the priority decides the order, each is loaded
// and asked, the first with a token is picked; the JSON document says the
// same.
TEST_F(CliTest, DoctorAsksEachLibraryInPriorityOrder) {
  Module("a.module", Lib("libvendor_a.so"));
  Module("b.module", Lib("libvendor_b.so"), 10);
  Ran r = Cli({"doctor", "--load"});
  EXPECT_EQ(0, r.status) << r.out;
  const std::string b = kLibs + "/libvendor_b.so", a = kLibs + "/libvendor_a.so";
  EXPECT_NE(std::string::npos, r.out.find("    1. " + b + " (priority 10, from " + kModules + "/b.module)")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("    2. " + a + " (priority 50, from " + kModules + "/a.module)")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("devices: TOKEN-A")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("Verdict: SKF_EnumDev would pick " + b + " (entry 1) and return TOKEN-B"))
      << r.out;
  // As root without --load, nothing is loaded.
  r = Cli({"doctor"});
  EXPECT_NE(std::string::npos, r.out.find("runs as root")) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("devices:")) << r.out;

  r = Cli({"doctor", "--load", "--json"});
  EXPECT_EQ(0, r.status) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("\"picked\": 0")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("\"devices\": [\n        \"TOKEN-A\"\n      ]")) << r.out;
}

// korvan.conf's settings and the log's place, in words.
TEST_F(CliTest, DoctorSaysSettingsAndWhereTheLogGoes) {
  WriteFile(kEtc + "/korvan.conf", "routing: all\nlog-level: 1\nlog-max-kb: 512\nlog-dumps: 1\n");
  Ran r = Cli({"doctor"});
  for (const std::string& words :
       {std::string("routing: all (the tokens of every listed library)"), std::string("log-level: 1, failures"),
        std::string("log-max-kb: 512; log-dumps: on"), "Log: " + kState + "/korvan/skf.log",
        "in the user's state folder, since this process may not write the system log folder " + kRoot +
            "/var/log/korvan"})
    EXPECT_NE(std::string::npos, r.out.find(words)) << words << "\n" << r.out;

  // A system log folder this process may write takes the log.
  ASSERT_EQ(0, mkdir((kRoot + "/var").c_str(), 0755));
  ASSERT_EQ(0, mkdir((kRoot + "/var/log").c_str(), 0755));
  ASSERT_EQ(0, mkdir((kRoot + "/var/log/korvan").c_str(), 0755));
  WriteFile(kRoot + "/var/log/korvan/skf.log", std::string(100, 'x'));
  WriteFile(kEtc + "/korvan.conf", "routing: sideways\n");
  r = Cli({"doctor"});
  for (const std::string& words :
       {"Log: " + kRoot + "/var/log/korvan/skf.log", std::string("in the system log folder"),
        std::string("exists, 100 bytes"), "not used: " + kEtc + "/korvan.conf: routing is neither all nor first",
        std::string("routing: first")})
    EXPECT_NE(std::string::npos, r.out.find(words)) << words << "\n" << r.out;
}

// The companion's socket and the PIN prompt.
TEST_F(CliTest, DoctorSaysWhetherTheCompanionRunsAndPinentryIsThere) {
  Ran r = Cli({"doctor"});
  EXPECT_NE(std::string::npos, r.out.find("companion's socket: " + kRuntime + "/korvan-companion.sock")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("no companion runs (no socket)")) << r.out;
  const bool pinentry = access("/usr/bin/pinentry", X_OK) == 0 || access("/bin/pinentry", X_OK) == 0;
  EXPECT_NE(std::string::npos, r.out.find(pinentry ? "PIN prompt: /" : "PIN prompt: no pinentry")) << r.out;

  WriteFile(kRuntime + "/korvan-companion.sock", "");
  r = Cli({"doctor"});
  EXPECT_NE(std::string::npos, r.out.find("the socket is there, but no companion of this user answers: not a socket"))
      << r.out;

  chmod(kRuntime.c_str(), 0777);
  r = Cli({"doctor"});
  EXPECT_NE(std::string::npos, r.out.find(kRuntime + " is not a folder of this user's alone")) << r.out;
}

// list and info against a maker's library as the library given: each name
// with the library of the module list that serves it.
TEST_F(CliTest, ListAndInfoNameTheServingLibrary) {
  const std::string a = Lib("libvendor_a.so"), b = Lib("libvendor_b.so");
  Module("a.module", a);
  Module("b.module", b);
  for (const std::string& lib : {a, b}) {
    const std::string token = lib == a ? "TOKEN-A" : "TOKEN-B";
    Ran r = Cli({"--library", lib, "list"});
    EXPECT_EQ(0, r.status) << r.out;
    EXPECT_EQ(token + "\t" + lib + "\n", r.out);
    r = Cli({"--library", lib, "list", "--names"});
    EXPECT_EQ(token + "\n", r.out);
    r = Cli({"--library", lib, "info", token});
    EXPECT_EQ(0, r.status) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("Manufacturer     Test Vendor Ltd")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("SerialNumber     0000000000000001")) << r.out;
  }
  Ran r = Cli({"--library", kLibs + "/libnone.so", "list"});
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.out.find("cannot load " + kLibs + "/libnone.so")) << r.out;
}

// The log of this user's processes, read from its place: the rotated part
// first, then the current one, as one log.
TEST_F(CliTest, LogReadsTheLinuxLogFromItsPlace) {
  ASSERT_EQ(0, mkdir((kState + "/korvan").c_str(), 0700));
  WriteFile(kState + "/korvan/skf.1.log",
            "SKF_EnumDev begin, bPresent=1\nTimes: [10:15:02-417]\n\nSKF_EnumDev end ok dwRet = 0\n"
            "Times: [10:15:02-430]\n\nSKF_ConnectDev begin, szName=TOKEN-A\nTimes: [10:15:03-000]\n\n");
  WriteFile(kState + "/korvan/skf.log",
            "SKF_ConnectDev end failed dwRet = 167772193\nTimes: [10:15:03-020]\n\n");
  Ran r = Cli({"log"});
  EXPECT_EQ(0, r.status) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("10:15:02.417  SKF_EnumDev(bPresent=1)")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("10:15:03.000  SKF_ConnectDev(szName=TOKEN-A)")) << r.out;
  EXPECT_LT(r.out.find("SKF_EnumDev"), r.out.find("SKF_ConnectDev")) << r.out;
  r = Cli({"log", "--errors"});
  EXPECT_EQ(std::string::npos, r.out.find("SKF_EnumDev(")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("SKF_ConnectDev(szName=TOKEN-A)")) << r.out;

  r = Cli({"log", kState + "/none.log"});
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.out.find(kState + "/none.log")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("No such file or directory")) << r.out;
}

// Through the router, with two makers' libraries in the module list: in
// first-token mode the first library's token, in all-token mode both, each
// with the library that serves it; info reaches either.
TEST_F(CliTest, ListAndInfoThroughTheRouter) {
  const std::string a = Lib("libvendor_a.so"), b = Lib("libvendor_b.so");
  Module("a.module", a, 10);
  Module("b.module", b);
  struct Case {
    const char* routing;
    std::string listed;
  };
  for (const Case& c : {Case{"first", "TOKEN-A\t" + a + "\n"},
                        Case{"all", "TOKEN-A\t" + a + "\nTOKEN-B\t" + b + "\n"}}) {
    SCOPED_TRACE(c.routing);
    WriteFile(kEtc + "/korvan.conf", std::string("routing: ") + c.routing + "\n");
    Ran r = Cli({"--library", kRouter, "list"});
    EXPECT_EQ(0, r.status) << r.out;
    EXPECT_EQ(c.listed, r.out);
    r = Cli({"--library", kRouter, "info", "TOKEN-A"});
    EXPECT_EQ(0, r.status) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("Manufacturer     Test Vendor Ltd")) << r.out;
  }
  Ran r = Cli({"--library", kRouter, "info", "TOKEN-B"});
  EXPECT_EQ(0, r.status) << r.out;
}

// The log the router writes for this user, read back from its place with
// no file named: the calls of a list, one line each.
TEST_F(CliTest, LogReadsWhatTheRouterWrote) {
  Module("a.module", Lib("libvendor_a.so"));
  ASSERT_EQ(0, Cli({"--library", kRouter, "list", "--names"}).status);
  ASSERT_EQ(0, access((kState + "/korvan/skf.log").c_str(), F_OK)) << "the router wrote no log";
  Ran r = Cli({"log"});
  EXPECT_EQ(0, r.status) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("SKF_EnumDev(")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("0x00000000 SAR_OK")) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("stray")) << r.out;
  r = Cli({"log", "--errors"});
  EXPECT_EQ(std::string::npos, r.out.find("SKF_EnumDev(")) << r.out;
}

// verify-pin through the router: the right PIN is accepted (and the
// doctor then finds the companion the router started), a wrong one
// refused.
TEST_F(CliTest, VerifyPinThroughTheRouter) {
  Module("a.module", Lib("libvendor_a.so"));
  Ran r = Cli({"--library", kRouter, "verify-pin", "DEMO_APP", "--pin", "12345678"});
  EXPECT_EQ(0, r.status) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("SKF_VerifyPIN4KV")) << r.out;
  // The router started this user's companion to cache the PIN.
  r = Cli({"doctor"});
  EXPECT_NE(std::string::npos, r.out.find("a companion of this user answers there: PINs are cached")) << r.out;
  r = Cli({"--library", kRouter, "verify-pin", "DEMO_APP", "--pin", "00000000"});
  EXPECT_EQ(1, r.status) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("SAR_PIN_INCORRECT")) << r.out;
}

// verify-pin --pin-stdin at a terminal: the PIN typed is not echoed, and
// an interrupt at the prompt gives the terminal its echo back.
TEST_F(CliTest, PinTypedAtATerminalIsNotEchoed) {
  Module("a.module", Lib("libvendor_a.so"));
  struct Case {
    const char* typed;
    int status;
  };
  for (const Case& c : {Case{"12345678\n", 0}, Case{"\x03", 128 + SIGINT}}) {
    SCOPED_TRACE(c.status);
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(0, grantpt(master));
    ASSERT_EQ(0, unlockpt(master));
    const std::string slave = ptsname(master);
    // A session of its own, whose controlling terminal the slave becomes.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&fa, fd, slave.c_str(), O_RDWR, 0);
    posix_spawn_file_actions_addclose(&fa, master);
    const std::string program = kBin + "/korvan-cli-test";
    const char* argv[] = {program.c_str(), "--library", kRouter.c_str(), "verify-pin", "DEMO_APP", "--pin-stdin", nullptr};
    std::vector<char*> envp;
    for (const std::string& e : env_) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    ASSERT_EQ(0, posix_spawn(&pid, program.c_str(), &fa, &attr, const_cast<char**>(argv), envp.data()));
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    // What the terminal shows, until the prompt and then to the end.
    std::string shown;
    char buf[512];
    auto readFor = [&](int ms, bool untilPrompt) {
      for (struct pollfd p = {master, POLLIN, 0}; poll(&p, 1, ms) > 0;) {
        const ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;
        shown.append(buf, static_cast<size_t>(n));
        if (untilPrompt && shown.find("PIN: ") != std::string::npos) break;
      }
    };
    readFor(10000, true);
    ASSERT_NE(std::string::npos, shown.find("PIN: ")) << shown;
    struct termios t;
    ASSERT_EQ(0, tcgetattr(master, &t));
    EXPECT_EQ(0u, t.c_lflag & ECHO) << "echo on at the prompt";
    ASSERT_EQ(static_cast<ssize_t>(std::strlen(c.typed)), write(master, c.typed, std::strlen(c.typed)));
    readFor(3000, false);
    int st = 0;
    ASSERT_EQ(pid, waitpid(pid, &st, 0));
    const int status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    EXPECT_EQ(c.status, status) << shown;
    EXPECT_EQ(std::string::npos, shown.find("12345678")) << shown;
    if (c.status == 0) EXPECT_NE(std::string::npos, shown.find("SKF_VerifyPIN")) << shown;
    ASSERT_EQ(0, tcgetattr(master, &t));
    EXPECT_NE(0u, t.c_lflag & ECHO) << "echo still off after the program";
    close(master);
  }
}

// wait against a maker's library itself: an interrupt ends the program,
// which says so. (The test vendor's own wait returns at once with no event.)
TEST_F(CliTest, WaitEndsOnInterrupt) {
  const std::string a = Lib("libvendor_a.so");
  background_ = true;
  Cli({"--library", a, "wait"});
  ReadUntil("waiting for a token");
  const auto sent = std::chrono::steady_clock::now();
  ASSERT_EQ(0, kill(pid_, SIGINT));
  Ran r;
  Finish(&r);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
  EXPECT_EQ(0, r.status) << r.out.substr(0, 400);
  EXPECT_EQ(0u, r.out.find("waiting for a token")) << r.out.substr(0, 400);
  EXPECT_EQ(r.out.size() - 15, r.out.rfind("wait cancelled\n")) << r.out.substr(r.out.size() > 400 ? r.out.size() - 400 : 0);
  EXPECT_LT(ms.count(), 5000);
}

// wait through the router: an insertion is reported; an interrupt cancels
// the wait in progress, and the program ends by itself, saying so.
TEST_F(CliTest, WaitReportsEventsAndEndsOnInterrupt) {
  Module("a.module", Lib("libvendor_a.so"));
  env_.push_back("TV_DEMO_INSERT_AFTER_MS=300");
  Ran r = Cli({"--library", kRouter, "wait", "1"});
  EXPECT_EQ(0, r.status) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("inserted: TOKEN-A")) << r.out;

  env_.pop_back();
  env_.push_back("TV_DEMO_INSERT_AFTER_MS=600000");
  background_ = true;
  Cli({"--library", kRouter, "wait"});
  ReadUntil("waiting for a token");
  const auto sent = std::chrono::steady_clock::now();
  ASSERT_EQ(0, kill(pid_, SIGINT));
  r = Ran();
  Finish(&r);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
  EXPECT_EQ(0, r.status) << r.out;
  EXPECT_EQ("waiting for a token to be inserted or removed (Ctrl+C ends)\nwait cancelled\n", r.out);
  EXPECT_LT(ms.count(), 5000);
}

}  // namespace
