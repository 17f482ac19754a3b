// The PIN store through a real korvan-companion: a PIN is offered for
// exactly the binding it was stored with, nothing without a companion, and
// no word with a process of another user, either way.
#include <dirent.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/posix/companion_protocol.h"
#include "platform/posix/posix.h"
#include "platform_fixture.h"

namespace {

using namespace platform::posix;

const char kCompanion[] = KORVAN_COMPANION_BUILT;

class CompanionTest : public TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    runtime_ = At("run");
    ASSERT_EQ(mkdir(runtime_.c_str(), 0700), 0);
    socket_ = runtime_ + "/companion.sock";
  }
  void TearDown() override {
    if (StopCompanionAt(socket_))
      for (int i = 0; i < 100 && access(socket_.c_str(), F_OK) == 0; ++i) usleep(20000);
    TempFolder::TearDown();
  }
  std::string runtime_, socket_;
};

std::string Bytes(const char* s, size_t n) { return std::string(s, n); }

int ConnectRaw(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

TEST_F(CompanionTest, OffersAPinOnlyForItsBinding) {
  char pin[64] = "untouched";
  EXPECT_EQ(StorePinAt(socket_, "lib|serial|name", "123456"), -1) << "no companion: nothing stored";
  EXPECT_EQ(FetchPinAt(socket_, "lib|serial|name", pin), -1);
  EXPECT_STREQ(pin, "untouched");

  ASSERT_TRUE(StartCompanionAt(kCompanion, socket_));
  struct stat st;
  ASSERT_EQ(stat(socket_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u) << "the socket is the user's alone";
  ASSERT_TRUE(StartCompanionAt(kCompanion, socket_)) << "a second start finds the running one";

  // Bindings are bytes: ones that differ only after a zero byte are others.
  const std::string binding = Bytes("lib\0serial-1\0name", 17);
  ASSERT_EQ(StorePinAt(socket_, binding, "12345678"), 0);
  struct Case {
    std::string binding;
    bool offered;
  };
  const Case cases[] = {
      {binding, true},
      {Bytes("lib\0serial-2\0name", 17), false},
      {Bytes("lib\0serial-1\0nam", 16), false},
      {Bytes("lib\0serial-1\0name\0", 18), false},
      {"lib", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.binding.size());
    char found[64] = "untouched";
    EXPECT_EQ(FetchPinAt(socket_, c.binding, found), c.offered ? 0 : -1);
    EXPECT_STREQ(found, c.offered ? "12345678" : "untouched");
  }
  // A PIN of the longest length, then one too long.
  const std::string longest(63, '7');
  ASSERT_EQ(StorePinAt(socket_, binding, longest.c_str()), 0);
  EXPECT_EQ(FetchPinAt(socket_, binding, pin), 0);
  EXPECT_EQ(std::string(pin), longest);
  EXPECT_EQ(StorePinAt(socket_, binding, std::string(64, '8').c_str()), -1);
  EXPECT_EQ(StorePinAt(socket_, std::string(kMaxBinding + 1, 'b'), "1"), -1);
  EXPECT_EQ(StorePinAt(socket_, binding, ""), -1) << "an empty PIN is no PIN";

  ASSERT_EQ(ClearPinsAt(socket_), 0);
  std::strcpy(pin, "untouched");
  EXPECT_EQ(FetchPinAt(socket_, binding, pin), -1);
  EXPECT_STREQ(pin, "untouched");

  ASSERT_TRUE(StopCompanionAt(socket_));
  for (int i = 0; i < 100 && access(socket_.c_str(), F_OK) == 0; ++i) usleep(20000);
  EXPECT_NE(access(socket_.c_str(), F_OK), 0) << "the companion removes its socket as it ends";
  EXPECT_FALSE(CompanionAnswersAt(socket_));
}

// The companion started from a host outlives it, so it takes none of the
// host's files along (a socket or pipe held open would never close).
TEST_F(CompanionTest, TakesNoneOfTheHostsFilesAlong) {
  int host[2];
  ASSERT_EQ(pipe(host), 0);  // without O_CLOEXEC, as a careless host opens them
  ASSERT_TRUE(StartCompanionAt(kCompanion, socket_));
  const int fd = ConnectRaw(socket_);
  ASSERT_GE(fd, 0);
  struct ucred cred;
  socklen_t len = sizeof cred;
  ASSERT_EQ(getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len), 0);
  close(fd);
  struct stat pipeStat;
  ASSERT_EQ(fstat(host[1], &pipeStat), 0);
  const std::string fds = "/proc/" + std::to_string(cred.pid) + "/fd";
  DIR* d = opendir(fds.c_str());
  ASSERT_NE(d, nullptr);
  int open = 0;
  while (struct dirent* e = readdir(d)) {
    struct stat st;
    if (e->d_name[0] == '.' || stat((fds + "/" + e->d_name).c_str(), &st) != 0) continue;
    ++open;
    EXPECT_FALSE(st.st_ino == pipeStat.st_ino && st.st_dev == pipeStat.st_dev) << "fd " << e->d_name;
  }
  closedir(d);
  EXPECT_GT(open, 0);
  close(host[0]);
  close(host[1]);
}

TEST_F(CompanionTest, RefusesAFolderOthersMayEnter) {
  chmod(runtime_.c_str(), 0755);
  EXPECT_FALSE(StartCompanionAt(kCompanion, socket_));
  EXPECT_NE(access(socket_.c_str(), F_OK), 0);
}

// Runs fn in a child as user 65534; its exit status.
template <typename Fn>
int AsOtherUser(Fn fn) {
  const pid_t child = fork();
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(99);
    _exit(fn());
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
}


TEST_F(CompanionTest, SpeaksToTheSameUserOnly) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run processes of another user";
  // A companion of user 65534; root may connect (it passes the folder's
  // permissions) but is another user.
  ASSERT_EQ(chown(runtime_.c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  const std::string program = kCompanion;
  const std::string sock = socket_;
  ASSERT_EQ(AsOtherUser([&] { return StartCompanionAt(program, sock) ? 0 : 1; }), 0);
  ASSERT_EQ(AsOtherUser([&] { return StorePinAt(sock, "b", "4321") == 0 ? 0 : 1; }), 0);
  ASSERT_EQ(AsOtherUser([&] {
              char pin[64] = {0};
              return FetchPinAt(sock, "b", pin) == 0 && std::string(pin) == "4321" ? 0 : 1;
            }),
            0)
      << "its own user is served";

  // The companion answers root's raw request with nothing.
  const int fd = ConnectRaw(socket_);
  ASSERT_GE(fd, 0);
  const unsigned char fetch[] = {kOpFetch, 1, 0, 'b', 0};
  // The companion may already have closed it: no SIGPIPE for this process.
  const ssize_t sent = send(fd, fetch, sizeof fetch, MSG_NOSIGNAL);
  EXPECT_TRUE(sent == ssize_t(sizeof fetch) || (sent < 0 && (errno == EPIPE || errno == ECONNRESET))) << sent;
  unsigned char answer[8];
  EXPECT_LE(read(fd, answer, sizeof answer), 0) << "closed (or reset) without an answer";
  close(fd);
  // Root's client refuses that companion before it says anything.
  char pin[64] = "untouched";
  EXPECT_EQ(FetchPinAt(socket_, "b", pin), -1);
  EXPECT_STREQ(pin, "untouched");

  AsOtherUser([&] { return StopCompanionAt(sock) ? 0 : 1; });
}

// A socket that another user's process holds is never told a PIN: the
// client checks the listener's credentials before it sends a byte.
TEST_F(CompanionTest, NeverTellsAPinToAnotherUsersSocket) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run processes of another user";
  ASSERT_EQ(chown(runtime_.c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  int ready[2], told[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(told), 0);
  const std::string sock = socket_;
  const pid_t listener = fork();
  if (listener == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(99);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, sock.c_str(), sizeof addr.sun_path - 1);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 4) != 0) _exit(97);
    (void)!write(ready[1], "r", 1);
    const int client = accept(fd, nullptr, nullptr);
    char buf[256];
    ssize_t total = 0, n;
    while ((n = read(client, buf, sizeof buf)) > 0) total += n;
    (void)!write(told[1], &total, sizeof total);
    _exit(0);
  }
  char r;
  ASSERT_EQ(read(ready[0], &r, 1), 1);
  EXPECT_EQ(StorePinAt(socket_, "b", "secret-pin"), -1);
  ssize_t total = -1;
  ASSERT_EQ(read(told[0], &total, sizeof total), ssize_t(sizeof total));
  EXPECT_EQ(total, 0) << "bytes sent to another user's socket";
  waitpid(listener, nullptr, 0);
}

}  // namespace
