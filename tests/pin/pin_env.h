// Fixtures of the PIN tests: a cache section of the test's own, the
// companion client as a real process, the Run value that names it.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace pinenv {

// "KorvanPin" created and held by the test itself, as the companion makes it
// (its size, owned by and open to this user only).
class OwnSection {
 public:
  OwnSection();
  ~OwnSection();
  bool ok() const { return view_ != nullptr; }
  void Put(const std::string& bytes);  // the 64 bytes: bytes, then zeros
  std::string Bytes() const;           // all 64 bytes
  std::string Pin() const;             // up to the first zero byte
  char* view() const { return view_; }

 private:
  HANDLE section_ = nullptr;
  char* view_ = nullptr;
};

// Someone else, in a process of its own (pin_squatter): makes its object
// (see squatter.h), and is ended when this goes.
class Squatter {
 public:
  explicit Squatter(const std::string& args);
  ~Squatter();
  bool ready() const { return ready_; }

 private:
  HANDLE process_ = nullptr;
  bool ready_ = false;
};

// The first 64 bytes of the section as anyone may read them; empty when
// there is no section.
std::string SectionBytes();

bool SectionExists();
// Polls for the section (generous timeout).
bool WaitSection(bool present);

std::string CompanionPath();  // korvan-companion.exe beside the test program
// Pids of running korvan-companion.exe processes.
std::vector<DWORD> CompanionPids();
// Runs the companion with a command line; waits for its end when wait is set.
// Returns the exit code (or STILL_ACTIVE when not waited for), -1 when it
// could not be started; that, a crash and a wait past the harness's deadline
// are test failures that say so.
DWORD RunCompanion(const std::string& args, bool wait, HANDLE* process = nullptr,
                   const std::string& path = CompanionPath());
// Stops every running instance (the --stop switch, then waits for each).
void StopCompanions();

// The Korvan_CLT value of the Run key.
void SetRunValue(const std::string& path);
void DeleteRunValue();

}  // namespace pinenv
