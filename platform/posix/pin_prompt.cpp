// The PIN prompt and the messages through pinentry, spoken to in its
// Assuan protocol over a socket pair (so that a pinentry that dies cannot
// raise SIGPIPE in the host). The program is looked for in fixed system
// folders only; it gets a small environment of its own (the display and
// the terminal it is to show on, the language) and never the host's
// stderr. The PIN passes through buffers that are cleared before they are
// given back.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/posix/posix.h"
#include "support/names_posix.h"

namespace platform {
namespace posix {

namespace {

// The environment a pinentry needs to reach the user, from the host's.
const char* const kPassedEnvironment[] = {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "XDG_RUNTIME_DIR",
                                          "DBUS_SESSION_BUS_ADDRESS", "LANG", "LC_ALL", "LC_CTYPE",
                                          "LC_MESSAGES", "TERM", "HOME"};

// Assuan's escaping of a parameter: %, CR and LF as %XX.
std::string Escape(const std::string& text) {
  std::string out;
  static const char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : text) {
    if (c == '%' || c == '\r' || c == '\n') {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A running pinentry and the line protocol with it.
class Pinentry {
 public:
  Pinentry() = default;
  Pinentry(const Pinentry&) = delete;
  Pinentry& operator=(const Pinentry&) = delete;
  ~Pinentry() {
    if (fd_ >= 0) {
      Send("BYE");
      close(fd_);
    }
    if (pid_ > 0)
      while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
      }
    explicit_bzero(&buffer_[0], buffer_.size());
  }

  bool Start(const std::string& program, const PromptSession& session, std::string* why) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
      *why = std::string("no socket pair: ") + std::strerror(errno);
      return false;
    }
    std::vector<std::string> env;
    for (const std::string& e : session.environment) env.push_back(e);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pair[1], 0);
    posix_spawn_file_actions_adddup2(&actions, pair[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
    const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pair[1]);
    fd_ = pair[0];
    if (rc != 0) {
      pid_ = -1;
      *why = program + " cannot be started: " + std::strerror(rc);
      return false;
    }
    std::string line;
    if (!ReadLine(&line) || line.compare(0, 2, "OK") != 0) {
      *why = program + " did not greet";
      return false;
    }
    for (const std::string& option : session.options) Command("OPTION " + option, nullptr);
    return true;
  }

  // Sends a command; its final line ("OK ..." or "ERR ...") in *status and
  // the data of its D lines, unescaped, in *data (when not null).
  bool Command(const std::string& command, std::string* status, std::string* data = nullptr) {
    if (!Send(command)) return false;
    for (;;) {
      std::string line;
      if (!ReadLine(&line)) return false;
      if (line.compare(0, 2, "D ") == 0) {
        if (data) Unescape(line.c_str() + 2, data);
        explicit_bzero(&line[0], line.size());
        continue;
      }
      if (line.compare(0, 2, "OK") == 0 || line.compare(0, 3, "ERR") == 0) {
        if (status) *status = line;
        return true;
      }
      // Status and comment lines ("S ...", "# ...") carry nothing asked for.
    }
  }

 private:
  bool Send(const std::string& line) {
    const std::string text = line + "\n";
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = send(fd_, text.data() + done, text.size() - done, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

  // One line without its LF. Assuan lines are at most 1000 bytes.
  bool ReadLine(std::string* line) {
    for (;;) {
      const size_t lf = buffer_.find('\n');
      if (lf != std::string::npos) {
        line->assign(buffer_, 0, lf);
        explicit_bzero(&buffer_[0], lf + 1);
        buffer_.erase(0, lf + 1);
        return true;
      }
      if (buffer_.size() > 4096) return false;
      char chunk[512];
      const ssize_t n = read(fd_, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      buffer_.append(chunk, static_cast<size_t>(n));
      explicit_bzero(chunk, sizeof chunk);
    }
  }

  static void Unescape(const char* text, std::string* out) {
    for (const char* p = text; *p; ++p) {
      int hi, lo;
      if (*p == '%' && (hi = HexDigit(p[1])) >= 0 && (lo = HexDigit(p[2])) >= 0) {
        out->push_back(static_cast<char>(hi * 16 + lo));
        p += 2;
      } else {
        out->push_back(*p);
      }
    }
  }

  pid_t pid_ = -1;
  int fd_ = -1;
  std::string buffer_;
};

bool IsPin(const std::string& typed, size_t maxChars) {
  if (typed.empty() || typed.size() > maxChars || typed.size() > kPinMax) return false;
  for (char c : typed)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  return true;
}

void Describe(Pinentry& p, const std::string& title, const std::string& description) {
  p.Command("SETTITLE " + Escape(title), nullptr);
  p.Command("SETDESC " + Escape(description), nullptr);
}

}  // namespace

std::string FindPinentry() {
  for (const char* folder : KORVAN_PINENTRY_FOLDERS) {
    const std::string path = std::string(folder) + "/" KORVAN_PINENTRY_PROGRAM;
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111)) return path;
  }
  return std::string();
}

PromptSession SessionFromEnvironment() {
  PromptSession session;
  for (const char* name : kPassedEnvironment)
    if (const char* v = secure_getenv(name)) session.environment.push_back(std::string(name) + "=" + v);
  const char* tty = secure_getenv("GPG_TTY");
  if (!tty && isatty(0)) tty = ttyname(0);
  if (tty) session.options.push_back(std::string("ttyname=") + tty);
  if (const char* term = secure_getenv("TERM")) session.options.push_back(std::string("ttytype=") + term);
  if (const char* display = secure_getenv("DISPLAY")) session.options.push_back(std::string("display=") + display);
  const char* ctype = secure_getenv("LC_ALL");
  if (!ctype) ctype = secure_getenv("LC_CTYPE");
  if (!ctype) ctype = secure_getenv("LANG");
  if (ctype) session.options.push_back(std::string("lc-ctype=") + ctype);
  return session;
}

PromptResult PromptPinWith(const std::string& program, const PromptSession& session, const PinPromptTexts& texts,
                           char* pin, std::string* why) {
  pin[0] = '\0';
  if (program.empty()) {
    *why = "no pinentry installed (" KORVAN_PINENTRY_PROGRAM " in /usr/bin or /bin)";
    return PromptResult::kNotShown;
  }
  Pinentry p;
  if (!p.Start(program, session, why)) return PromptResult::kNotShown;
  Describe(p, texts.title, texts.description);
  p.Command("SETPROMPT " + Escape(texts.prompt), nullptr);
  if (!texts.ok.empty()) p.Command("SETOK " + Escape(texts.ok), nullptr);
  if (!texts.cancel.empty()) p.Command("SETCANCEL " + Escape(texts.cancel), nullptr);
  for (;;) {
    std::string status, typed;
    if (!p.Command("GETPIN", &status, &typed)) {
      explicit_bzero(&typed[0], typed.size());
      *why = program + " ended without an answer";
      return PromptResult::kNotShown;
    }
    if (status.compare(0, 3, "ERR") == 0) {
      explicit_bzero(&typed[0], typed.size());
      // 83886179: the user cancelled; anything else is a pinentry that
      // could not show itself (no display, no terminal).
      if (status.find(" 83886179") == 3) return PromptResult::kCancelled;
      *why = program + ": " + status;
      return PromptResult::kNotShown;
    }
    if (typed.empty()) return PromptResult::kEmpty;
    if (IsPin(typed, texts.maxChars)) {
      std::memcpy(pin, typed.data(), typed.size());
      pin[typed.size()] = '\0';
      explicit_bzero(&typed[0], typed.size());
      return PromptResult::kEntered;
    }
    explicit_bzero(&typed[0], typed.size());
    p.Command("SETERROR " + Escape(texts.warning), nullptr);
  }
}

bool ShowMessageWith(const std::string& program, const PromptSession& session, const std::string& title,
                     const std::string& text) {
  if (program.empty()) return false;
  Pinentry p;
  std::string why, status;
  if (!p.Start(program, session, &why)) return false;
  Describe(p, title, text);
  return p.Command("MESSAGE", &status) && status.compare(0, 2, "OK") == 0;
}

ConfirmResult ConfirmWith(const std::string& program, const PromptSession& session, const std::string& title,
                          const std::string& text, const std::string& ok, const std::string& cancel) {
  if (program.empty()) return ConfirmResult::kNotShown;
  Pinentry p;
  std::string why, status;
  if (!p.Start(program, session, &why)) return ConfirmResult::kNotShown;
  Describe(p, title, text);
  p.Command("SETOK " + Escape(ok), nullptr);
  p.Command("SETCANCEL " + Escape(cancel), nullptr);
  if (!p.Command("CONFIRM", &status)) return ConfirmResult::kNotShown;
  if (status.compare(0, 2, "OK") == 0) return ConfirmResult::kConfirmed;
  // The cancel's error, or "not confirmed" (83886194), is a no.
  if (status.find(" 83886179") == 3 || status.find(" 83886194") == 3) return ConfirmResult::kDeclined;
  return ConfirmResult::kNotShown;
}

}  // namespace posix

PromptResult PromptPin(const PinPromptTexts& texts, char* pin, std::string* why) {
  posix::KeepErrno keep;
  return posix::PromptPinWith(posix::FindPinentry(), posix::SessionFromEnvironment(), texts, pin, why);
}

bool ShowMessage(const std::string& title, const std::string& text) {
  posix::KeepErrno keep;
  return posix::ShowMessageWith(posix::FindPinentry(), posix::SessionFromEnvironment(), title, text);
}

ConfirmResult Confirm(const std::string& title, const std::string& text, const std::string& ok,
                      const std::string& cancel) {
  posix::KeepErrno keep;
  return posix::ConfirmWith(posix::FindPinentry(), posix::SessionFromEnvironment(), title, text, ok, cancel);
}

}  // namespace platform
