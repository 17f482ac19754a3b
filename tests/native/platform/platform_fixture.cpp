/*
 * Gives each test a new directory under /tmp, with helpers to write and read files, and deletes it
 * afterwards.
 */
#include "platform_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

void TempFolder::SetUp() {
  char templ[] = "/tmp/korvan-platform-XXXXXX";
  ASSERT_NE(mkdtemp(templ), nullptr);
  dir_ = templ;
  // mkdtemp creates the folder with mode 0700; this opens it to reading by other users.
  chmod(dir_.c_str(), 0755);
}

void TempFolder::TearDown() {
  if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
}

void TempFolder::Write(const std::string& path, const std::string& text, unsigned mode) {
  std::ofstream(path, std::ios::binary) << text;
  chmod(path.c_str(), mode);
}

std::string TempFolder::Read(const std::string& path) const {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
