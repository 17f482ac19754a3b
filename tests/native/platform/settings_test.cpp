// The module list and korvan.conf: the order entries are tried in, and
// every file or folder that anyone but root could have written refused by
// name.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/posix/posix.h"
#include "platform_fixture.h"
#include "support/names.h"
#include "support/names_posix.h"

namespace {

using platform::posix::ReadModuleListFrom;
using platform::posix::ReadRouterSettingsFrom;

// Builds the settings folder korvan with its modules.d below the test's own folder. Reads made
// with 0 expect root as the owner, and the files made here belong to the user running the tests,
// so those tests, like the chown calls, need root.
class ModuleListTest : public TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    etc_ = At("korvan");
    modules_ = etc_ + "/modules.d";
    mkdir(etc_.c_str(), 0755);
    mkdir(modules_.c_str(), 0755);
  }
  // Write sets the mode with chmod, so the umask cannot weaken a case such as 0664.
  void Module(const std::string& name, const std::string& text, unsigned mode = 0644) {
    Write(modules_ + "/" + name, text, mode);
  }
  // The list is empty, with the one refusal given.
  void ExpectRefusedAlone(const std::string& refusal) {
    const platform::ModuleList list = ReadModuleListFrom(etc_, 0);
    EXPECT_TRUE(list.entries.empty());
    ASSERT_EQ(list.refusals.size(), 1u);
    EXPECT_EQ(list.refusals[0], refusal);
  }
  std::vector<std::string> Paths(const platform::ModuleList& list) {
    std::vector<std::string> paths;
    for (const auto& e : list.entries) paths.push_back(e.path);
    return paths;
  }
  std::string etc_, modules_;
};

// 30-a comes first with priority 10. 05-d and 20-b name none, get 50 and go by file name; 10-c has
// 60 and comes last, although its name sorts before 20-b. notes.txt and .hidden.module are passed
// over without a refusal.
TEST_F(ModuleListTest, PriorityFirstThenFileName) {
  Module("20-b.module", "module: /opt/b/libb.so\n");
  Module("10-c.module", "# maker C\nmodule: /opt/c/libc.so\npriority: 60\n");
  // The spaces around the key and the value and the carriage return must not end up in the path.
  Module("30-a.module", "  module :  /opt/a/liba.so  \r\npriority: 10\n");
  Module("05-d.module", "module: /opt/d/libd.so\n");
  Module("notes.txt", "module: /opt/x/libx.so\n");
  Module(".hidden.module", "module: /opt/h/libh.so\n");
  const platform::ModuleList list = ReadModuleListFrom(etc_, 0);
  EXPECT_EQ(Paths(list),
            (std::vector<std::string>{"/opt/a/liba.so", "/opt/d/libd.so", "/opt/b/libb.so", "/opt/c/libc.so"}));
  EXPECT_TRUE(list.refusals.empty());
  ASSERT_EQ(list.entries.size(), 4u);
  EXPECT_EQ(list.entries[0].source, modules_ + "/30-a.module");
  EXPECT_EQ(list.entries[1].priority, 50);
}

TEST_F(ModuleListTest, RefusesFilesItCannotTrust) {
  struct Case {
    const char* what;
    const char* text;
    unsigned mode;
    bool otherOwner;
    const char* because;
  };
  // 0664 is 0644 with the group's write bit added, 0646 with that of others. A module line without
  // a path counts as a first module, so the line after it is refused as a second.
  const Case cases[] = {
      {"writable by its group", "module: /opt/a/liba.so\n", 0664, false, "is writable by its group"},
      {"writable by others", "module: /opt/a/liba.so\n", 0646, false, "is writable by others"},
      {"not root's", "module: /opt/a/liba.so\n", 0644, true, "is not owned by root"},
      {"relative path", "module: liba.so\n", 0644, false, "not an absolute path"},
      {"no module line", "priority: 3\n", 0644, false, "names no module"},
      {"two modules", "module: /a.so\nmodule: /b.so\n", 0644, false, "more than one module"},
      {"a module line without a path, then one", "module:\nmodule: /b.so\n", 0644, false, "more than one module"},
      {"priority not a number", "module: /a.so\npriority: 1e3\n", 0644, false, "priority that is no number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Module("10-bad.module", c.text, c.mode);
    if (c.otherOwner) {
      ASSERT_EQ(chown((modules_ + "/10-bad.module").c_str(), 65534, 65534), 0);
    }
    // A valid neighbour shows that a refused file costs only its own entry.
    Module("20-good.module", "module: /opt/good/libgood.so\n");
    const platform::ModuleList list = ReadModuleListFrom(etc_, 0);
    EXPECT_EQ(Paths(list), std::vector<std::string>{"/opt/good/libgood.so"});
    ASSERT_EQ(list.refusals.size(), 1u);
    EXPECT_NE(list.refusals[0].find(modules_ + "/10-bad.module: "), std::string::npos) << list.refusals[0];
    EXPECT_NE(list.refusals[0].find(c.because), std::string::npos) << list.refusals[0];
    // Writing to an existing file keeps its owner; without the unlink, the file given to 65534
    // would be refused for its owner in the cases that follow.
    unlink((modules_ + "/10-bad.module").c_str());
  }
}

TEST_F(ModuleListTest, RefusesASymbolicLinkToAGoodFile) {
  Write(At("elsewhere.module"), "module: /opt/a/liba.so\n");
  ASSERT_EQ(symlink(At("elsewhere.module").c_str(), (modules_ + "/10-link.module").c_str()), 0);
  ExpectRefusedAlone(modules_ + "/10-link.module: is a symbolic link");
}

TEST_F(ModuleListTest, RefusesTheWholeListInAFolderItCannotTrust) {
  struct Case {
    const char* what;
    bool modulesFolder;  // else the settings folder above it
    unsigned mode;
    bool otherOwner;
    const char* because;
  };
  const Case cases[] = {
      {"modules.d writable by others", true, 0757, false, "modules.d: is writable by others"},
      {"modules.d writable by its group", true, 0775, false, "modules.d: is writable by its group"},
      {"modules.d not root's", true, 0755, true, "modules.d: is not owned by root"},
      {"settings folder writable by others", false, 0777, false, "korvan: is writable by others"},
  };
  // This module is valid throughout, but a refused folder above it empties the list and gives one
  // refusal, for the folder and not for the file.
  Module("10-good.module", "module: /opt/good/libgood.so\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = c.modulesFolder ? modules_ : etc_;
    chmod(folder.c_str(), c.mode);
    if (c.otherOwner) {
      ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
    }
    const platform::ModuleList list = ReadModuleListFrom(etc_, 0);
    EXPECT_TRUE(list.entries.empty());
    ASSERT_EQ(list.refusals.size(), 1u);
    EXPECT_NE(list.refusals[0].find(c.because), std::string::npos) << list.refusals[0];
    // Puts the mode and the owner back, or the next case would also meet the ones set here.
    chmod(folder.c_str(), 0755);
    ASSERT_EQ(chown(folder.c_str(), 0, 0), 0);
  }
  // A symbolic link in place of modules.d.
  ASSERT_EQ(rename(modules_.c_str(), At("real.d").c_str()), 0);
  // The real folder keeps its mode, owner and valid module, so only the link in its place can be
  // the reason.
  ASSERT_EQ(symlink(At("real.d").c_str(), modules_.c_str()), 0);
  ExpectRefusedAlone(modules_ + ": is a symbolic link");
}

TEST_F(ModuleListTest, RouterSettings) {
  struct Case {
    const char* text;
    unsigned mode;
    bool allTokens;
    unsigned long maxKb;
    bool dumps;
    int level;
    const char* refusal;  // part of the one refusal, or empty
  };
  // A refused value leaves its default: "routing: every" gives false and "log-level: 3" gives 2,
  // as an empty file does. With mode 0666 the whole file is ignored, so even the valid "routing:
  // all" has no effect.
  const Case cases[] = {
      {"", 0644, false, 0, false, 2, ""},
      {"routing: all\nlog-max-kb: 512\nlog-dumps: 1\nlog-level: 1\n", 0644, true, 512, true, 1, ""},
      {"routing: first\nlog-level: 0\n", 0644, false, 0, false, 0, ""},
      {"routing: every\n", 0644, false, 0, false, 2, "routing is neither all nor first"},
      {"log-level: 3\n", 0644, false, 0, false, 2, "log-level has a value out of its range"},
      {"routing: all\n", 0666, false, 0, false, 2, "is writable by others"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Write(etc_ + "/korvan.conf", c.text, c.mode);
    const platform::RouterSettings s = ReadRouterSettingsFrom(etc_, 0);
    EXPECT_EQ(s.allTokens, c.allTokens);
    EXPECT_EQ(s.logMaxKb, c.maxKb);
    EXPECT_EQ(s.logDumps, c.dumps);
    EXPECT_EQ(s.logLevel, c.level);
    if (*c.refusal) {
      ASSERT_EQ(s.refusals.size(), 1u);
      EXPECT_NE(s.refusals[0].find(c.refusal), std::string::npos) << s.refusals[0];
    } else {
      EXPECT_TRUE(s.refusals.empty());
    }
  }
  unlink((etc_ + "/korvan.conf").c_str());
  EXPECT_TRUE(ReadRouterSettingsFrom(etc_, 0).refusals.empty()) << "no korvan.conf: the defaults, no refusal";
}

// The files the package installs into /etc/korvan: korvan.conf with every
// key commented out at its default (uncommented, it changes nothing), and
// the modules.d example, which as installed loads nothing and, copied to a
// .module file, is a valid entry.
TEST_F(ModuleListTest, PackagedFiles) {
  const std::string packaged = std::string(KORVAN_SOURCE_DIR) + "/installer/debian/";
  std::string conf, line;
  int keys = 0;
  // Read gives an empty text for a file it cannot open, and the count of keys below then fails
  // with 0.
  std::istringstream in(Read(packaged + "korvan.conf"));
  while (std::getline(in, line)) {
    // "#key: value" is a commented setting; "# text" is a comment.
    if (line.size() > 1 && line[0] == '#' && line[1] != ' ' && line.find(':') != std::string::npos) {
      line.erase(0, 1);
      ++keys;
    }
    conf += line + "\n";
  }
  EXPECT_EQ(keys, 4) << "routing, log-max-kb, log-dumps and log-level";
  Write(etc_ + "/korvan.conf", conf);
  // The running user is passed as the expected owner, so this test works without root.
  const platform::RouterSettings s = ReadRouterSettingsFrom(etc_, geteuid());
  const platform::RouterSettings defaults;
  EXPECT_TRUE(s.refusals.empty()) << s.refusals[0];
  EXPECT_EQ(s.allTokens, defaults.allTokens);
  // An absent log-max-kb reads as 0, as the RouterSettings cases show, but the packaged file
  // spells the number out, so it is compared with the constant.
  EXPECT_EQ(s.logMaxKb, static_cast<unsigned long>(KORVAN_LOG_DEFAULT_MAX_KB));
  EXPECT_EQ(s.logDumps, defaults.logDumps);
  EXPECT_EQ(s.logLevel, defaults.logLevel);

  const std::string example = Read(packaged + "example.module.disabled");
  // The name ends in .disabled, not .module, so the file is skipped. It stays beside maker.module,
  // which has the same text, and the second list still has one entry.
  Module("example.module.disabled", example);
  platform::ModuleList list = ReadModuleListFrom(etc_, geteuid());
  EXPECT_TRUE(list.entries.empty());
  EXPECT_TRUE(list.refusals.empty());
  Module("maker.module", example);
  list = ReadModuleListFrom(etc_, geteuid());
  EXPECT_TRUE(list.refusals.empty());
  ASSERT_EQ(list.entries.size(), 1u);
  EXPECT_EQ(list.entries[0].path, "/opt/maker/lib/libmaker_skf.so");
  EXPECT_EQ(list.entries[0].priority, KORVAN_DEFAULT_PRIORITY);
}

// Root, and a process with AT_SECURE, read no environment at all; another
// user's process reads its own.
TEST(UserEnvTest, NoneForRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run a child as another user";
  // Set before the fork, so that the child inherits it.
  setenv("KORVAN_TEST_ENV", "/tmp/elsewhere", 1);
  EXPECT_EQ(platform::posix::UserEnv("KORVAN_TEST_ENV"), nullptr);
  const pid_t child = fork();
  if (child == 0) {
    // The group goes first: after setuid the process has no right left to change it. Exit code 2
    // means the change of user failed, 1 a wrong value.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    const char* v = platform::posix::UserEnv("KORVAN_TEST_ENV");
    // _exit ends the child without running the exit handlers or flushing the output buffers it
    // copied from the test program.
    _exit(v && std::string(v) == "/tmp/elsewhere" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a user's process reads its environment";
  unsetenv("KORVAN_TEST_ENV");
}

}  // namespace
