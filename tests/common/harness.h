// Shared test fixtures: the log file, the built DLL, the test vendor's
// control exports and a registry helper, all against the real Win32 of Wine.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "support/exe_folder.h"
#include "support/names.h"
#include "test_vendor/test_vendor.h"

namespace harness {

// The diagnostic log, read as raw bytes. DeleteLog removes the rotated one
// too.
// The bytes of a file; empty when it cannot be opened.
std::string ReadFileBytes(const char* path);
std::string ReadLog();
void DeleteLog();
bool LogExists();
// The log's message lines, without timestamp and empty lines, CR LF removed.
std::vector<std::string> LogMessages();

// A loaded copy of the test vendor, with its control exports.
struct Vendor {
  HMODULE module = nullptr;
  PFN_TV_Reset Reset = nullptr;
  PFN_TV_SetResult SetResult = nullptr;
  PFN_TV_SetOutDword SetOutDword = nullptr;
  PFN_TV_SetOutBytes SetOutBytes = nullptr;
  PFN_TV_SetDevices SetDevices = nullptr;
  PFN_TV_SetPin SetPin = nullptr;
  PFN_TV_CallCount CallCount = nullptr;
  PFN_TV_GetCall GetCall = nullptr;
  PFN_TV_GetCapture GetCapture = nullptr;
  PFN_TV_ClearCalls ClearCalls = nullptr;
  PFN_TV_SetRecording SetRecording = nullptr;
  PFN_TV_HoldEnumDev HoldEnumDev = nullptr;
  PFN_TV_TrackHandles TrackHandles = nullptr;
  PFN_TV_GetHandleFacts GetHandleFacts = nullptr;

  // Loads the copy by file name from the test program's directory.
  explicit Vendor(const std::string& file);
  ~Vendor();
  // Lets go of the copy; the control exports must not be used afterwards.
  void Unload();
  Vendor(const Vendor&) = delete;
  Vendor& operator=(const Vendor&) = delete;

  // A device list from names: each name with its NUL, then one more NUL.
  void SetDeviceNames(const std::vector<std::string>& names, ULONG result = 0);

  struct Call {
    std::string name;
    std::vector<TV_WORD> words;  // argument slots as the vendor received them
  };
  std::vector<Call> Calls();
  // Calls of one function only.
  std::vector<Call> CallsOf(const std::string& name);
  std::string Capture(int call, int arg);
};

// Frees every reference that is still held to the loaded library of that
// file name, and returns how many there were.
int FreeLeftovers(const char* file);

// Registry values under HKEY_LOCAL_MACHINE.
void SetRegValue(const char* key, const char* name, DWORD type, const void* data, DWORD size);
void SetRegString(const char* key, const char* name, const std::string& value);
void DeleteRegValue(const char* key, const char* name);

// The module list value that the enumeration reads first.
void SetModuleList(const std::string& list);
void ClearModuleList();

// How long a child process may take before the runner gives up on it:
// generous, for a busy 2-core machine where a Wine process start alone may
// take seconds.
const int kChildSeconds = 120;

// The name of a Windows exception code ("access violation" for 0xC0000005),
// or empty for a code that is not one we know.
std::string ExceptionName(DWORD code);
// Whether an exit code is the exception code that ended a crashed process:
// an NTSTATUS error (0xC0000000 and up, but not -1, which exit(-1) gives),
// a breakpoint or the code of a C++ exception that nothing caught.
bool IsCrashCode(DWORD code);
// The log's settings, REG_DWORD values beside the module list, in this
// program's registry view or the other one. The in-process log reads them
// anew at its next entry; a DLL loaded by the test within the second.
void SetLogSetting(const char* name, DWORD value, bool otherView = false);
// Removes both settings from both views.
void ClearLogSettings();

// A program (of the build directory, unless given with its folder) run as a
// child process with a command line tail, in a working directory: its exit
// code and what it printed on standard output and standard error, CR LF
// turned into LF.
struct Run {
  enum Ending { kNotStarted, kExited, kCrashed, kTimedOut };
  Ending ending = kNotStarted;
  DWORD exitCode = 0xFFFFFFFF;  // also when it did not start, or did not finish
  std::string out, err;
  // In words: "exit code 1", "crashed with 0xC0000005 access violation",
  // "did not finish in 120 s", "could not be started: ..." .
  std::string what;
};

// A child process, started at once. Its end is awaited by Finish, which
// says in a test failure what went wrong: a program that could not be
// started (with the system's error), one that did not finish in time (it is
// ended, and the output so far is shown) and one that crashed (with its
// exception code and name), unless a crash is what the test expects.
class Child {
 public:
  // capture: standard output and error into pipes, read while it runs;
  // otherwise it has none.
  Child(const std::string& exe, const std::string& args, const std::string& cwd = "C:\\", bool capture = true,
        HANDLE token = nullptr);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return process_ != nullptr; }
  HANDLE process() const { return process_; }
  // Waits for the end, up to seconds.
  Run Finish(int seconds = kChildSeconds, bool crashExpected = false);
  // Gives up the process handle to the caller, who closes it; Finish then
  // no longer applies.
  HANDLE Release();

 private:
  struct Reader;
  std::string cmd_;
  HANDLE process_ = nullptr;
  Reader* out_ = nullptr;
  Reader* err_ = nullptr;
  Run run_;
};

// With a token, the program runs as that token's user (CreateProcessAsUser).
Run RunProgram(const std::string& exe, const std::string& args, const std::string& cwd = "C:\\",
               HANDLE token = nullptr);
// A primary token of this process's user without elevation: the filtered
// token linked to an elevated one (Wine's default user is an elevated
// administrator), or this process's own when it is not elevated. Kept for
// the life of the process.
HANDLE LimitedToken();


// The build folder of the other Windows architecture (the x64 build for a
// 32-bit test program and back) as a Windows path, where its DLL, test
// vendor, korvan-cli and companion are; empty when this build was configured
// without it.
std::string OtherArchDir();
// The companion serves both architectures: the 32-bit one of either build.
std::string Companion32Path();
// A registry value under HKEY_LOCAL_MACHINE in the other architecture's view.
void SetOtherViewString(const char* key, const char* name, const std::string& value);
void DeleteOtherViewValue(const char* key, const char* name);

// Text helpers.
std::string Hex(const void* data, size_t len);  // " %02x" per byte
// A GM/T 0016 name list: each name with its NUL, then one more NUL.
std::string NameList(const std::vector<std::string>& names);

}  // namespace harness
