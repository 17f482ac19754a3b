// korvan-companion for Linux: this user's PIN cache, a daemon that holds
// one PIN with what it was verified on (an opaque binding) in memory that is
// locked (never swapped), left out of core dumps and cleared on exit, and
// answers on a UNIX socket in the user's runtime folder to processes of the
// same user only. Started on demand by the library (--daemon) or by the
// user unit that the package installs (in the foreground).
//
//   korvan-companion [--daemon] [--socket=PATH]   run
//   korvan-companion --stop [--socket=PATH]       clear the PIN and end the running one
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/posix/companion_protocol.h"
#include "platform/posix/posix.h"

using namespace platform::posix;

namespace {

volatile sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

// The cached PIN and its binding, in one locked page.
struct Secret {
  size_t bindingLen;
  unsigned char binding[kMaxBinding];
  size_t pinLen;
  char pin[64];
};
Secret* g_secret = nullptr;

bool LockSecret() {
  void* page = mmap(nullptr, sizeof(Secret), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) return false;
  if (mlock(page, sizeof(Secret)) != 0) {
    munmap(page, sizeof(Secret));
    return false;
  }
  madvise(page, sizeof(Secret), MADV_DONTDUMP);
  g_secret = static_cast<Secret*>(page);
  explicit_bzero(g_secret, sizeof(Secret));
  return true;
}

void ClearSecret() {
  if (g_secret) explicit_bzero(g_secret, sizeof(Secret));
}

// One request of a connected client of this user; the answer's status.
void Serve(int fd) {
  unsigned char head[3];
  unsigned char answer[2 + 64] = {kStatusRefused, 0};
  size_t answerLen = 2;
  unsigned char binding[kMaxBinding];
  char pin[64] = {0};
  unsigned char pinLen = 0;
  size_t bindingLen = 0;
  if (!PeerIsSameUser(fd) || !ReadExactly(fd, head, 3)) return;
  bindingLen = head[1] | (size_t(head[2]) << 8);
  if (bindingLen > kMaxBinding || !ReadExactly(fd, binding, bindingLen) || !ReadExactly(fd, &pinLen, 1) ||
      pinLen > 63 || !ReadExactly(fd, pin, pinLen)) {
    explicit_bzero(pin, sizeof pin);
    return;
  }
  switch (head[0]) {
    case kOpPing:
      answer[0] = kStatusOk;
      break;
    case kOpStore:
      if (pinLen == 0) break;
      ClearSecret();
      std::memcpy(g_secret->binding, binding, bindingLen);
      g_secret->bindingLen = bindingLen;
      std::memcpy(g_secret->pin, pin, pinLen);
      g_secret->pinLen = pinLen;
      answer[0] = kStatusOk;
      break;
    case kOpFetch:
      answer[0] = kStatusNone;
      if (g_secret->pinLen && g_secret->bindingLen == bindingLen &&
          std::memcmp(g_secret->binding, binding, bindingLen) == 0) {
        answer[0] = kStatusOk;
        answer[1] = static_cast<unsigned char>(g_secret->pinLen);
        std::memcpy(answer + 2, g_secret->pin, g_secret->pinLen);
        answerLen = 2 + g_secret->pinLen;
      }
      break;
    case kOpClear:
      ClearSecret();
      answer[0] = kStatusOk;
      break;
    case kOpStop:
      ClearSecret();
      answer[0] = kStatusOk;
      g_stop = 1;
      break;
    default:
      break;
  }
  WriteExactly(fd, answer, answerLen);
  explicit_bzero(answer, sizeof answer);
  explicit_bzero(pin, sizeof pin);
}

int Listen(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (path.empty() || path[0] != '/' || slash == std::string::npos ||
      path.size() >= sizeof(sockaddr_un().sun_path)) {
    std::fprintf(stderr, "korvan-companion: no usable socket path\n");
    return -1;
  }
  const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
  if (!FolderIsOwnAlone(folder)) {
    std::fprintf(stderr, "korvan-companion: %s is not this user's alone\n", folder.c_str());
    return -1;
  }
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode) || st.st_uid != geteuid()) {
      std::fprintf(stderr, "korvan-companion: %s is in the way\n", path.c_str());
      return -1;
    }
    unlink(path.c_str());  // a socket left behind: the running one was asked first
  }
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size());
  const mode_t old = umask(077);
  const bool bound = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  umask(old);
  if (!bound || listen(fd, 16) != 0) {
    std::fprintf(stderr, "korvan-companion: cannot listen on %s: %s\n", path.c_str(), std::strerror(errno));
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  std::string socketPath;
  bool daemonize = false, stop = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--daemon") {
      daemonize = true;
    } else if (a == "--stop") {
      stop = true;
    } else if (a.rfind("--socket=", 0) == 0) {
      socketPath = a.substr(9);
    } else {
      std::fprintf(stderr, "usage: korvan-companion [--daemon] [--stop] [--socket=PATH]\n");
      return 2;
    }
  }
  if (socketPath.empty()) socketPath = CompanionSocketPath();
  if (stop) {
    // The running one answers once it has cleared the PIN; it ends right after.
    return StopCompanionAt(socketPath) ? 0 : 1;
  }
  // No core dump, and no other process of the user may read this one's memory.
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  if (CompanionAnswersAt(socketPath)) return 0;  // one runs already
  // As a daemon: the first process ends once the daemon listens (0) or has
  // failed to (1), so that whoever started it knows which.
  int ready[2] = {-1, -1};
  if (daemonize) {
    if (pipe2(ready, O_CLOEXEC) != 0) return 1;
    const pid_t child = fork();
    if (child < 0) return 1;
    if (child > 0) {
      close(ready[1]);
      char status = 1;
      const bool told = read(ready[0], &status, 1) == 1;
      _exit(told && status == 0 ? 0 : 1);
    }
    close(ready[0]);
    setsid();
  }
  const bool locked = LockSecret();
  if (!locked) std::fprintf(stderr, "korvan-companion: cannot lock memory for the PIN: %s\n", std::strerror(errno));
  const int listener = locked ? Listen(socketPath) : -1;
  if (daemonize) {
    const char status = listener >= 0 ? 0 : 1;
    (void)!write(ready[1], &status, 1);
    close(ready[1]);
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      if (null > 2) close(null);
    }
  }
  if (listener < 0) return 1;
  struct sigaction sa = {};
  sa.sa_handler = OnSignal;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
  while (!g_stop) {
    struct pollfd pfd = {listener, POLLIN, 0};
    if (poll(&pfd, 1, 500) <= 0) continue;
    const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    Serve(client);
    close(client);
  }
  ClearSecret();
  close(listener);
  unlink(socketPath.c_str());
  return 0;
}
