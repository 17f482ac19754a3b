// The PIN store: a client of this user's companion (korvan-companion) over
// its UNIX socket. Nothing is stored and nothing found when no companion of
// this user answers; a socket held by another user's process is never
// told a PIN.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/posix/companion_protocol.h"
#include "platform/posix/posix.h"
#include "support/names_posix.h"

extern char** environ;

namespace platform {
namespace posix {

namespace {

// How long one exchange with the companion may take, and how long a start
// waits for the new companion's socket.
const int kExchangeMs = 2000;
const int kStartWaitMs = 3000;

// A connection to the companion of this user at path, or -1.
int Connect(const std::string& path) {
  if (path.empty() || path.size() >= sizeof(sockaddr_un().sun_path)) return -1;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size());
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || !PeerIsSameUser(fd)) {
    close(fd);
    return -1;
  }
  return fd;
}

// One request and its answer; the status, or -1 when there was no answer.
int Exchange(const std::string& path, uint8_t op, const std::string& binding, const char* pin, char* pinOut) {
  if (binding.size() > kMaxBinding) return -1;
  const size_t pinLen = pin ? strnlen(pin, kPinMax + 1) : 0;
  if (pinLen > kPinMax) return -1;
  unsigned char request[kMaxRequest];
  size_t n = 0;
  request[n++] = op;
  request[n++] = static_cast<unsigned char>(binding.size() & 0xff);
  request[n++] = static_cast<unsigned char>(binding.size() >> 8);
  std::memcpy(request + n, binding.data(), binding.size());
  n += binding.size();
  request[n++] = static_cast<unsigned char>(pinLen);
  if (pinLen) std::memcpy(request + n, pin, pinLen);
  n += pinLen;
  const int fd = Connect(path);
  int status = -1;
  unsigned char head[2];
  if (fd >= 0 && WriteExactly(fd, request, n) && ReadExactly(fd, head, 2) && head[1] <= kPinMax) {
    char answer[kPinMax + 1] = {0};
    if (ReadExactly(fd, answer, head[1])) {
      status = head[0];
      if (status == kStatusOk && pinOut && op == kOpFetch) {
        std::memcpy(pinOut, answer, head[1]);
        pinOut[head[1]] = '\0';
      }
    }
    explicit_bzero(answer, sizeof answer);
  }
  explicit_bzero(request, sizeof request);
  if (fd >= 0) close(fd);
  return status;
}

}  // namespace

bool CompanionAnswersAt(const std::string& socket);

namespace {

bool WaitFor(const std::string& path, int ms) {
  for (int waited = 0; waited < ms; waited += 20) {
    if (CompanionAnswersAt(path)) return true;
    struct timespec pause = {0, 20 * 1000000};
    nanosleep(&pause, nullptr);
  }
  return false;
}

}  // namespace

std::string CompanionSocketPath() {
  std::string folder;
#ifndef KORVAN_TEST_ROOT
  if (const char* runtime = UserEnv("XDG_RUNTIME_DIR"))
    if (runtime[0] == '/') folder = runtime;
#endif
  if (folder.empty()) folder = KORVAN_RUNTIME_BASE "/" + std::to_string(geteuid());
  if (!FolderIsOwnAlone(folder)) return std::string();
  return folder + "/" KORVAN_COMPANION_SOCKET;
}

bool PeerIsSameUser(int fd) {
  struct ucred cred;
  socklen_t len = sizeof cred;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && len == sizeof cred && cred.uid == geteuid();
}

bool FolderIsOwnAlone(const std::string& folder) {
  struct stat st;
  return lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

bool ReadExactly(int fd, void* buf, size_t n) {
  char* p = static_cast<char*>(buf);
  while (n > 0) {
    struct pollfd pfd = {fd, POLLIN, 0};
    if (poll(&pfd, 1, kExchangeMs) <= 0) return false;
    const ssize_t got = read(fd, p, n);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

bool WriteExactly(int fd, const void* buf, size_t n) {
  const char* p = static_cast<const char*>(buf);
  while (n > 0) {
    const ssize_t put = send(fd, p, n, MSG_NOSIGNAL);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    p += put;
    n -= static_cast<size_t>(put);
  }
  return true;
}

int StorePinAt(const std::string& socket, const std::string& binding, const char* pin) {
  if (!pin || !*pin) return -1;
  return Exchange(socket, kOpStore, binding, pin, nullptr) == kStatusOk ? 0 : -1;
}

int FetchPinAt(const std::string& socket, const std::string& binding, char* pin) {
  char found[kPinMax + 1] = {0};
  const int status = Exchange(socket, kOpFetch, binding, nullptr, found);
  if (status == kStatusOk && found[0]) std::memcpy(pin, found, sizeof found);
  explicit_bzero(found, sizeof found);
  return status == kStatusOk && pin[0] ? 0 : -1;
}

int ClearPinsAt(const std::string& socket) {
  return Exchange(socket, kOpClear, std::string(), nullptr, nullptr) == kStatusOk ? 0 : -1;
}

bool CompanionAnswersAt(const std::string& socket) {
  return Exchange(socket, kOpPing, std::string(), nullptr, nullptr) == kStatusOk;
}

bool StopCompanionAt(const std::string& socket) {
  return Exchange(socket, kOpStop, std::string(), nullptr, nullptr) == kStatusOk;
}

bool StartCompanionAt(const std::string& program, const std::string& socket) {
  if (socket.empty()) return false;
  if (CompanionAnswersAt(socket)) return true;
  struct stat st;
  if (program.empty() || program[0] != '/' || stat(program.c_str(), &st) != 0) return false;
  // The companion detaches itself into a session of its own; this process
  // only reaps the short-lived first child.
  const std::string option = "--socket=" + socket;
  char* const argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("--daemon"),
                        const_cast<char*>(option.c_str()), nullptr};
  char* const noEnvironment[] = {nullptr};
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  // None of the host's files goes along, its stdout and stderr neither: the
  // companion outlives the host, and says nothing into the host's output.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t child = 0;
  const int rc = posix_spawn(&child, program.c_str(), &actions, &attr, argv, noEnvironment);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return false;
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // It ends at once: 0 once its daemon runs (or found one running), else
  // it could not listen.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  return WaitFor(socket, kStartWaitMs);
}

KeepErrno::KeepErrno() : saved_(errno) {}
KeepErrno::~KeepErrno() { errno = saved_; }

}  // namespace posix

int StorePin(const std::string& binding, const char* pin) {
  posix::KeepErrno keep;
  return posix::StorePinAt(posix::CompanionSocketPath(), binding, pin);
}
int FetchPin(const std::string& binding, char* pin) {
  posix::KeepErrno keep;
  return posix::FetchPinAt(posix::CompanionSocketPath(), binding, pin);
}
int ClearPins() {
  posix::KeepErrno keep;
  return posix::ClearPinsAt(posix::CompanionSocketPath());
}
bool StartCompanion() {
  posix::KeepErrno keep;
  return posix::StartCompanionAt(KORVAN_COMPANION_PROGRAM, posix::CompanionSocketPath());
}

}  // namespace platform
