// The test build of the router (libskf_korvan_test.so) in a process of its
// own: its fixed places below the test root, made afresh by main() for one
// routing mode, the two test-vendor copies that stand for two makers,
// reached through their control functions in the instance the router
// loads, and the log the router writes.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "include/SKF_USBKeyAPI_Korvan.h"
#include "test_vendor/test_vendor.h"

namespace rt {

enum class Mode { kFirst, kAll };
// The mode this process was started in (korvan.conf says it; the router
// reads it once per process).
Mode RoutingMode();
const char* ModeName(Mode mode);
// Parses the program's first argument ("first" or "all"), removing it.
bool TakeModeArgument(int* argc, char** argv, Mode* mode);
// Makes the test root afresh: the settings folder with korvan.conf for
// mode and the log's dumps on, an empty module list, the log's system folder, the companion's
// runtime folder and an empty pinentry folder.
void PrepareRoot(Mode mode);

// The built files.
std::string BuildFile(const std::string& name);
const char kVendorA[] = "libvendor_a.so";
const char kVendorB[] = "libvendor_b.so";

// One .module file of the list.
struct Module {
  std::string file;     // its name below modules.d, with the suffix
  std::string library;  // absolute path
  int priority = -1;    // none when negative
};
// Replaces the module list with these files.
void SetModules(const std::vector<Module>& modules);
std::string ModulesDir();

// The log of this process: its entries' messages (the text after the
// time and process fields), and the whole file.
std::string LogFile();
std::string ReadLog();
std::vector<std::string> LogMessages();
void ClearLog();

// A test vendor copy, opened by its path: the same instance the router
// loads, whose state lives as long as this object keeps it loaded.
class Vendor {
 public:
  explicit Vendor(const std::string& file);
  ~Vendor();
  Vendor(const Vendor&) = delete;
  Vendor& operator=(const Vendor&) = delete;
  const std::string& path() const { return path_; }
  // An entry point of the library itself (the direct call).
  void* Symbol(const char* name) const;
  template <typename F>
  F Fn(const char* name) const {
    return reinterpret_cast<F>(Symbol(name));
  }

  void Reset() { reset_(); }
  void SetResult(const char* name, int nth, ULONG result) { setResult_(name, nth, result); }
  void SetOutDword(const char* name, int nth, int arg, TV_WORD value) { setOutDword_(name, nth, arg, value); }
  void SetOutBytes(const char* name, int nth, int arg, const void* data, ULONG len, int lenArg, ULONG reported) {
    setOutBytes_(name, nth, arg, data, len, lenArg, reported);
  }
  // The device list: each name once, as a multi-string.
  void SetDevices(const std::vector<std::string>& names, ULONG result = SAR_OK);
  void SetPin(const char* pin, ULONG tries) { setPin_(pin, tries); }
  void SetRecording(bool on) { setRecording_(on ? 1 : 0); }
  void Track(bool on, ULONG delayMs = 0) { track_(on ? 1 : 0, delayMs); }
  TV_HANDLE_FACTS Facts() const;

  struct Call {
    std::string name;
    std::vector<TV_WORD> words;
  };
  // The record without the enumeration's own calls (SKF_EnumDev).
  std::vector<Call> Calls(bool withEnum = false) const;
  // What argument arg (1-based) of the ith recorded call pointed to; the
  // index counts every call, SKF_EnumDev included.
  std::string Capture(int i, int arg) const;
  // The index of the last call of name in the record, or -1.
  int Last(const char* name) const;
  void ClearCalls() { clearCalls_(); }

 private:
  std::string path_;
  void* lib_ = nullptr;
  PFN_TV_Reset reset_;
  PFN_TV_SetResult setResult_;
  PFN_TV_SetOutDword setOutDword_;
  PFN_TV_SetOutBytes setOutBytes_;
  PFN_TV_SetDevices setDevices_;
  PFN_TV_SetPin setPin_;
  PFN_TV_CallCount callCount_;
  PFN_TV_GetCall getCall_;
  PFN_TV_GetCapture getCapture_;
  PFN_TV_ClearCalls clearCalls_;
  PFN_TV_SetRecording setRecording_;
  PFN_TV_TrackHandles track_;
  PFN_TV_GetHandleFacts facts_;
};

// The multi-string of names, and the names of one.
std::string MultiString(const std::vector<std::string>& names);
std::vector<std::string> Names(const char* list, size_t size);

// SKF_EnumDev through the router into a buffer of capacity bytes: the
// result, and the names listed.
ULONG EnumRouted(std::vector<std::string>* names, ULONG capacity = 1024);

// The two makers' copies, loaded for the whole process, and a test that
// starts with both reset, listed as A (priority 10) then B (priority 20),
// and an empty log.
Vendor& VendorA();
Vendor& VendorB();
class TwoMakers : public ::testing::Test {
 protected:
  void SetUp() override;
  Vendor& A() { return VendorA(); }
  Vendor& B() { return VendorB(); }
  // The usual list: a.module and b.module.
  void ListBoth(int priorityA = 10, int priorityB = 20);
};

// Lowercase hex of bytes.
std::string Hex(const void* data, size_t n);

}  // namespace rt
