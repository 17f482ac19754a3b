// The router's log on Linux: the Windows line format with LF line ends,
// whole entries however many threads write at once, and the caller's errno
// as it was.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "router_env.h"

namespace rt {
namespace {

class Log : public TwoMakers {
 protected:
  void SetUp() override {
    TwoMakers::SetUp();
    A().SetDevices({"TOKEN-A"});
    ASSERT_EQ(SAR_OK, EnumRouted(nullptr));
    ASSERT_EQ(SAR_OK, SKF_ConnectDev(const_cast<LPSTR>("TOKEN-A"), &dev_));
    ClearLog();
  }
  void TearDown() override { SKF_DisConnectDev(dev_); }
  DEVHANDLE dev_ = nullptr;
};

// Each entry is its message line, the time line "Times: [hh:mm:ss-ms]" and
// an empty line, each ending in LF alone.
TEST_F(Log, EntriesHaveTheWindowsLinesWithLineFeeds) {
  ASSERT_EQ(SAR_OK, SKF_SetLabel(dev_, const_cast<LPSTR>("LABEL-1")));
  const std::string log = ReadLog();
  EXPECT_EQ(std::string::npos, log.find('\r'));
  const std::regex entry(
      "SKF_SetLabel begin, hDev=[0-9a-f]+, szLabel=LABEL-1\nTimes: \\[\\d\\d:\\d\\d:\\d\\d-\\d+\\]\n\n"
      "(Korvan_Route [^\n]*\nTimes: \\[[^\n]*\\]\n\n)?"
      "SKF_SetLabel end ok dwRet = 0\nTimes: \\[\\d\\d:\\d\\d:\\d\\d-\\d+\\]\n\n");
  EXPECT_TRUE(std::regex_match(log, entry)) << log;
}

// Eight threads, or eight processes, log long entries at once: every entry
// arrives whole, as its three lines, and none is lost.
TEST_F(Log, EntriesOfManyThreadsAndProcessesStayWhole) {
  const int kWriters = 8, kCalls = 40;
  auto write = [this](int t) {
    // Longer than an entry's inline buffer, so that it grows on the heap.
    const std::string label = "T" + std::to_string(t) + "-" + std::string(1500, static_cast<char>('a' + t));
    for (int i = 0; i < kCalls; ++i) SKF_SetLabel(dev_, const_cast<LPSTR>(label.c_str()));
  };
  for (bool processes : {false, true}) {
    SCOPED_TRACE(processes ? "processes" : "threads");
    ClearLog();
    if (processes) {
      std::vector<pid_t> children;
      for (int t = 0; t < kWriters; ++t) {
        const pid_t pid = fork();
        if (pid == 0) {
          write(t);
          _exit(0);
        }
        children.push_back(pid);
      }
      for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      }
    } else {
      std::vector<std::thread> threads;
      for (int t = 0; t < kWriters; ++t) threads.emplace_back(write, t);
      for (std::thread& t : threads) t.join();
    }
    std::istringstream in(ReadLog());
    std::string line;
    std::vector<int> begins(kWriters, 0);
    int lineNo = 0;
    const std::regex time("Times: \\[\\d\\d:\\d\\d:\\d\\d-\\d+\\]");
    while (std::getline(in, line)) {
      const int at = lineNo++ % 3;
      if (at == 1) {
        ASSERT_TRUE(std::regex_match(line, time)) << "line " << lineNo << ": " << line.substr(0, 80);
        continue;
      }
      if (at == 2) {
        ASSERT_EQ("", line) << "line " << lineNo;
        continue;
      }
      if (line.rfind("SKF_SetLabel begin", 0) != 0) continue;
      const size_t label = line.find("szLabel=T");
      ASSERT_NE(std::string::npos, label) << line.substr(0, 80);
      const int t = line[label + 9] - '0';
      ASSERT_TRUE(t >= 0 && t < kWriters);
      EXPECT_EQ("-" + std::string(1500, static_cast<char>('a' + t)), line.substr(label + 10)) << "line " << lineNo;
      ++begins[t];
    }
    for (int t = 0; t < kWriters; ++t) EXPECT_EQ(kCalls, begins[t]) << "writer " << t;
  }
}

// The log keeps the caller's errno, whatever the call and its result.
TEST_F(Log, TheCallersErrnoStays) {
  struct Case {
    const char* what;
    ULONG (*call)(DEVHANDLE dev);
  } cases[] = {
      {"enumeration", [](DEVHANDLE) { return EnumRouted(nullptr); }},
      {"a forwarded call", [](DEVHANDLE d) { return SKF_SetLabel(d, const_cast<LPSTR>("L")); }},
      {"a failing call", [](DEVHANDLE) { return SKF_ConnectDev(const_cast<LPSTR>("NO-SUCH"), nullptr); }},
      {"a handle not open", [](DEVHANDLE) { return SKF_DisConnectDev(reinterpret_cast<DEVHANDLE>(0x999)); }},
      {"the cancel", [](DEVHANDLE) { return SKF_CancelWaitForDevEvent(); }},
      {"a verification, with the companion and the prompt",
       [](DEVHANDLE d) {
         HAPPLICATION app = nullptr;
         SKF_OpenApplication(d, const_cast<LPSTR>("APP"), &app);
         ULONG tries = 0;
         return SKF_VerifyPIN(app, USER_TYPE, nullptr, &tries);
       }},
  };
  // With the log written, and with a folder where the log file should be,
  // so that every attempt to open it fails.
  for (bool writable : {true, false}) {
    if (!writable) {
      ClearLog();
      ASSERT_EQ(0, mkdir(LogFile().c_str(), 0755));
    }
    for (const Case& c : cases) {
      for (int value : {0, EDOM, ENOENT}) {
        SCOPED_TRACE(std::string(c.what) + " " + std::to_string(value) + (writable ? "" : ", no log"));
        errno = value;
        c.call(dev_);
        EXPECT_EQ(value, errno);
      }
    }
    if (writable) {
      EXPECT_FALSE(ReadLog().empty());
    }
  }
  rmdir(LogFile().c_str());
}

}  // namespace
}  // namespace rt
