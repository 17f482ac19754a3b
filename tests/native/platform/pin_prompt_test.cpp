// The PIN prompt through a real pinentry-tty in a pseudo-terminal: the
// dialog's texts on the terminal, the PIN typed, a text that is no PIN
// refused with the warning and asked again, cancel and an empty answer,
// the messages, and no pinentry at all.
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "pin/pin_texts.h"
#include "platform/posix/posix.h"

namespace {

using platform::PromptResult;
using platform::posix::PromptSession;

const char kPinentryTty[] = "/usr/bin/pinentry-tty";

platform::PinPromptTexts DialogTexts() {
  platform::PinPromptTexts t;
  t.title = KORVAN_PIN_TITLE_UTF8;
  t.description = KORVAN_PIN_DESCRIPTION_UTF8;
  t.prompt = KORVAN_PIN_PROMPT_UTF8;
  t.ok = KORVAN_PIN_OK_UTF8;
  t.cancel = KORVAN_PIN_CANCEL_UTF8;
  t.warning = KORVAN_PIN_WARN_UTF8;
  return t;
}

// A user at a terminal: waits for each expected text on the screen, then
// types its answer. The screen as a whole is kept for the checks.
class Terminal {
 public:
  Terminal() {
    if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) master_ = slave_ = -1;
  }
  ~Terminal() {
    if (user_.joinable()) user_.join();
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
  }
  bool ok() const { return master_ >= 0; }
  PromptSession Session() const {
    PromptSession s;
    s.environment = {"LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
    s.options = {std::string("ttyname=") + ttyname(slave_), "ttytype=dumb", "lc-ctype=C.UTF-8"};
    return s;
  }
  // For each (text, keys): once text has appeared after what the last step
  // waited for, keys are typed.
  void Play(std::vector<std::pair<std::string, std::string>> steps) {
    user_ = std::thread([this, steps] {
      size_t seen = 0;
      for (const auto& step : steps) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        size_t at;
        while ((at = screen_.find(step.first, seen)) == std::string::npos &&
               std::chrono::steady_clock::now() < until)
          ReadSome();
        if (at == std::string::npos) return;
        seen = at + step.first.size();
        (void)!write(master_, step.second.data(), step.second.size());
      }
      // What the terminal shows until the prompt has ended.
      for (int i = 0; i < 5; ++i) ReadSome();
    });
  }
  std::string Screen() {
    if (user_.joinable()) user_.join();
    return screen_;
  }

 private:
  void ReadSome() {
    struct pollfd p = {master_, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) return;
    char buf[512];
    const ssize_t n = read(master_, buf, sizeof buf);
    if (n > 0) screen_.append(buf, static_cast<size_t>(n));
  }
  int master_ = -1, slave_ = -1;
  std::thread user_;
  std::string screen_;
};

class PinPromptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(kPinentryTty, X_OK) != 0) GTEST_SKIP() << "pinentry-tty is not installed (scripts/setup)";
    ASSERT_TRUE(term_.ok());
  }
  PromptResult Prompt(std::string* why = nullptr) {
    std::string ignored;
    return platform::posix::PromptPinWith(kPinentryTty, term_.Session(), DialogTexts(), pin_, why ? why : &ignored);
  }
  Terminal term_;
  char pin_[platform::kPinMax + 1] = "left over";
};

TEST_F(PinPromptTest, ShowsTheDialogsTextsAndTakesThePin) {
  term_.Play({{KORVAN_PIN_PROMPT_UTF8, "12345678\r"}});
  EXPECT_EQ(Prompt(), PromptResult::kEntered);
  EXPECT_STREQ(pin_, "12345678");
  const std::string screen = term_.Screen();
  EXPECT_NE(screen.find(KORVAN_PIN_DESCRIPTION_UTF8), std::string::npos) << screen;
  EXPECT_EQ(screen.find("12345678"), std::string::npos) << "the PIN is not echoed";
}

TEST_F(PinPromptTest, RefusesATextThatIsNoPinAndAsksAgain) {
  struct Case {
    const char* what;
    const char* typed;
  };
  const Case cases[] = {{"a character other than letters and digits", "1234-5678\r"},
                        {"more than 16 characters", "12345678901234567\r"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Terminal term;
    term.Play({{KORVAN_PIN_PROMPT_UTF8, c.typed}, {KORVAN_PIN_WARN_UTF8, ""}, {KORVAN_PIN_PROMPT_UTF8, "abcDEF12\r"}});
    std::string why;
    char pin[platform::kPinMax + 1] = {0};
    EXPECT_EQ(platform::posix::PromptPinWith(kPinentryTty, term.Session(), DialogTexts(), pin, &why),
              PromptResult::kEntered);
    EXPECT_STREQ(pin, "abcDEF12");
    EXPECT_NE(term.Screen().find(KORVAN_PIN_WARN_UTF8), std::string::npos);
  }
}

TEST_F(PinPromptTest, CancelledAndEmpty) {
  term_.Play({{KORVAN_PIN_PROMPT_UTF8, "\x04"}});
  EXPECT_EQ(Prompt(), PromptResult::kCancelled);
  EXPECT_STREQ(pin_, "");
  Terminal again;
  again.Play({{KORVAN_PIN_PROMPT_UTF8, "\r"}});
  std::string why;
  EXPECT_EQ(platform::posix::PromptPinWith(kPinentryTty, again.Session(), DialogTexts(), pin_, &why),
            PromptResult::kEmpty);
}

TEST_F(PinPromptTest, NoPinentryIsNotShownAndSaysWhy) {
  struct Case {
    const char* program;
    const char* because;
  };
  const Case cases[] = {{"", "no pinentry installed"},
                        {"/bin/true", "did not greet"},
                        {"/nonexistent/pinentry", "cannot be started"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    std::string why;
    char pin[platform::kPinMax + 1] = "x";
    EXPECT_EQ(platform::posix::PromptPinWith(c.program, term_.Session(), DialogTexts(), pin, &why),
              PromptResult::kNotShown);
    EXPECT_NE(why.find(c.because), std::string::npos) << why;
    EXPECT_STREQ(pin, "");
  }
}

// A pinentry that answers GETPIN with an error other than the cancel (as
// one without a usable display does): not shown, and the log is told its
// error; only the cancel's error is a cancel.
TEST_F(PinPromptTest, AnErrorOtherThanTheCancelIsNotShown) {
  char script[] = "/tmp/korvan-fake-pinentry-XXXXXX";
  const int fd = mkstemp(script);
  ASSERT_GE(fd, 0);
  const std::string text =
      "#!/bin/sh\necho 'OK hello'\nwhile read l; do case \"$l\" in GETPIN) echo 'ERR 83918950 Inappropriate ioctl "
      "for device';; BYE) echo OK; exit 0;; *) echo OK;; esac; done\n";
  ASSERT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size()));
  close(fd);
  chmod(script, 0700);
  std::string why;
  EXPECT_EQ(platform::posix::PromptPinWith(script, term_.Session(), DialogTexts(), pin_, &why),
            PromptResult::kNotShown);
  EXPECT_NE(why.find("ERR 83918950"), std::string::npos) << why;
  unlink(script);
}

TEST_F(PinPromptTest, TheLockedMessageShowsItsText) {
  term_.Play({{KORVAN_PIN_LOCKED_UTF8, "\r"}});
  EXPECT_TRUE(platform::posix::ShowMessageWith(kPinentryTty, term_.Session(), KORVAN_PIN_TITLE_UTF8,
                                               KORVAN_PIN_LOCKED_UTF8));
  EXPECT_NE(term_.Screen().find(KORVAN_PIN_LOCKED_UTF8), std::string::npos);
  EXPECT_FALSE(platform::posix::ShowMessageWith("", term_.Session(), KORVAN_PIN_TITLE_UTF8, KORVAN_PIN_LOCKED_UTF8));
}

// The retry message, as the Windows message box: OK asks again, Cancel
// stops asking.
TEST_F(PinPromptTest, TheRetryMessageAsksWhetherToGoOn) {
  char retry[256];
  std::snprintf(retry, sizeof retry, KORVAN_PIN_RETRY_FORMAT_UTF8, 5);
  struct Case {
    const char* key;
    platform::ConfirmResult result;
  };
  const Case cases[] = {{"o", platform::ConfirmResult::kConfirmed}, {"c", platform::ConfirmResult::kDeclined}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    Terminal term;
    term.Play({{retry, ""}, {"]? ", c.key}});
    EXPECT_EQ(platform::posix::ConfirmWith(kPinentryTty, term.Session(), KORVAN_PIN_TITLE_UTF8, retry, "OK",
                                           KORVAN_PIN_CANCEL_UTF8),
              c.result);
    EXPECT_NE(term.Screen().find(retry), std::string::npos);
  }
  EXPECT_EQ(platform::posix::ConfirmWith("", term_.Session(), KORVAN_PIN_TITLE_UTF8, retry, "OK",
                                         KORVAN_PIN_CANCEL_UTF8),
            platform::ConfirmResult::kNotShown);
}

}  // namespace
