// The log file: whole entries from many threads and processes, only ever
// into the plain file of its name, the rotation at the cap, and the
// caller's errno kept.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/posix.h"
#include "platform_fixture.h"
#include "support/names_posix.h"

namespace {

using platform::posix::AppendLogEntryIn;

// Appends entries with AppendLogEntryIn in the fixture's folder, then judges the result by reading
// back the log and, where a cap was reached, its rotated neighbour. The cap passed with each call
// decides what a test sees: small caps force rotation after a few entries, large ones keep every
// entry in one file so that they can be counted. The single-threaded tests go through Append,
// while the concurrent ones call AppendLogEntryIn directly from their threads and check the files
// only after all writers have ended.
class LogFileTest : public TempFolder {
 protected:
  void Append(const std::string& entry, unsigned long long cap = 1 << 20) {
    AppendLogEntryIn(dir_, entry.data(), entry.size(), cap);
  }
  std::string Log() const { return Read(At(KORVAN_LOG_NAME)); }
};

TEST_F(LogFileTest, AppendsEntriesAsGivenAndKeepsErrno) {
  // EBADF is planted so that an errno leaked by a call inside the append would show; it is checked
  // before Log() touches any file.
  errno = EBADF;
  Append("SKF_EnumDev begin\nTimes: [01:02:03-04]\n\n");
  EXPECT_EQ(errno, EBADF);
  Append("SKF_EnumDev end dwRet = 0\n");
  EXPECT_EQ(Log(), "SKF_EnumDev begin\nTimes: [01:02:03-04]\n\nSKF_EnumDev end dwRet = 0\n");
  struct stat st;
  ASSERT_EQ(stat(At(KORVAN_LOG_NAME).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "a new log is the user's alone";
}

TEST_F(LogFileTest, WritesOnlyIntoThePlainFileOfItsName) {
  struct Case {
    const char* what;
    // Lambdas without captures convert to this pointer. An ASSERT that fails inside one returns
    // from the lambda only, not from the test.
    void (*make)(const std::string& log, const std::string& other);
  };
  const Case cases[] = {
      {"a symbolic link to another file",
       [](const std::string& log, const std::string& other) { ASSERT_EQ(symlink(other.c_str(), log.c_str()), 0); }},
      {"a dangling symbolic link",
       [](const std::string& log, const std::string& other) {
         ASSERT_EQ(symlink((other + ".missing").c_str(), log.c_str()), 0);
       }},
      {"a second hard link of another file",
       [](const std::string& log, const std::string& other) { ASSERT_EQ(link(other.c_str(), log.c_str()), 0); }},
      {"a folder", [](const std::string& log, const std::string&) { ASSERT_EQ(mkdir(log.c_str(), 0700), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string log = At(KORVAN_LOG_NAME), other = At("precious");
    Write(other, "keep\n");
    c.make(log, other);
    Append("an entry\n");
    // The hard link shares its inode with this file, so an entry appended under the log's name
    // would appear here too.
    EXPECT_EQ(Read(other), "keep\n");
    EXPECT_FALSE(Read(other + ".missing").size());
    // The next case needs the name free: symlink, link and mkdir all fail on an existing path. rm
    // removes a link itself, not its target.
    std::system(("rm -rf '" + log + "' '" + other + "' '" + other + ".missing'").c_str());
  }
}

TEST_F(LogFileTest, RotatesAtTheCap) {
  const std::string entry(40, 'x');
  // Each entry is 42 bytes: 40 fill characters, a digit and a newline. Two make 84, still under
  // the cap of 100, so both stay in the log.
  Append(entry + "1\n", 100);
  Append(entry + "2\n", 100);
  EXPECT_EQ(Log(), entry + "1\n" + entry + "2\n");
  // The third brings it to 123 bytes: it is the last of that file.
  Append(entry + "3\n", 100);
  EXPECT_EQ(Read(At(KORVAN_LOG_ROTATED_NAME)), entry + "1\n" + entry + "2\n" + entry + "3\n");
  // Rotation follows the write that reaches the cap, so the log has no content until the next
  // append.
  EXPECT_EQ(Log(), "");
  Append(entry + "4\n", 100);
  EXPECT_EQ(Log(), entry + "4\n");
}

// 4 processes of 4 threads, each entry several lines long: every entry is
// in the log, whole.
TEST_F(LogFileTest, EntriesOfThreadsAndProcessesStayWhole) {
  const int kProcesses = 4, kThreads = 4, kEntries = 200;
  // The 3200 entries come to about 1 MB, far below this cap, so no rotation can move some of them
  // out of the file that is counted.
  const unsigned long long kCap = 1ULL << 30;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    // Forked while this test has started no threads of its own; each child creates its threads
    // afterwards.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::vector<std::thread> threads;
      for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([this, p, t] {
          for (int i = 0; i < kEntries; ++i) {
            std::ostringstream e;
            e << "entry " << p << "." << t << "." << i << " begin\n" << std::string(300, 'a' + t) << "\nend\n\n";
            const std::string text = e.str();
            AppendLogEntryIn(dir_, text.data(), text.size(), kCap);
          }
        });
      for (auto& th : threads) th.join();
      // Ends the child here, without returning into the test runner it inherited or running the
      // parent's exit handlers.
      _exit(0);
    }
    children.push_back(child);
  }
  for (pid_t c : children) {
    int status = 0;
    ASSERT_EQ(waitpid(c, &status, 0), c);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::istringstream in(Log());
  std::string line;
  int entries = 0;
  while (std::getline(in, line)) {
    ASSERT_EQ(line.rfind("entry ", 0), 0u) << "an entry starts here, not: " << line.substr(0, 40);
    // The digit after the first dot is the thread: "entry 2.3.17 begin" gives 3, so its body must
    // be 300 times 'd'. A body from another thread would not match.
    const char fill = 'a' + (line[line.find('.') + 1] - '0');
    ASSERT_TRUE(std::getline(in, line));
    ASSERT_EQ(line, std::string(300, fill));
    ASSERT_TRUE(std::getline(in, line));
    ASSERT_EQ(line, "end");
    ASSERT_TRUE(std::getline(in, line));
    ASSERT_EQ(line, "");
    ++entries;
  }
  EXPECT_EQ(entries, kProcesses * kThreads * kEntries);
}

TEST_F(LogFileTest, RotationsUnderManyWritersKeepEntriesWhole) {
  // With a small cap, files rotate many times while 6 threads write: both
  // files hold whole entries only.
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([this, t] {
      for (int i = 0; i < 300; ++i) {
        // 103 characters and a newline, 104 bytes; the reading loop below expects 103 because
        // getline drops the newline.
        const std::string text = "w" + std::to_string(t) + " " + std::string(100, 'z') + "\n";
        AppendLogEntryIn(dir_, text.data(), text.size(), 2000);
      }
    });
  for (auto& th : threads) th.join();
  for (const char* name : {KORVAN_LOG_NAME, KORVAN_LOG_ROTATED_NAME}) {
    std::istringstream in(Read(At(name)));
    std::string line;
    while (std::getline(in, line)) ASSERT_EQ(line.size(), 103u) << name << ": " << line;
  }
  // A file is rotated only once it has reached the cap: 19 entries are 1976 bytes, the 20th makes
  // 2080. Entries are not counted here, as only the last rotated file is looked at.
  EXPECT_GE(Read(At(KORVAN_LOG_ROTATED_NAME)).size(), 2000u);
}

}  // namespace
