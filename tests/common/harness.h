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

// The diagnostic log, read as raw bytes.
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

// A program (of the build directory, unless given with its folder) run as a
// child process with a command line tail, in a working directory: its exit
// code and what it printed on standard output and standard error, CR LF
// turned into LF.
struct Run {
  DWORD exitCode = 0xFFFFFFFF;
  std::string out, err;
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
