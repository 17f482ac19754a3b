// Fixtures of the forwarding tests: a test vendor copy loaded into the
// module table and made current the way enumeration and SKF_ConnectDev do
// it, and a caller that pushes any number of argument words.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "exports/exports.h"
#include "core_fixture.h"
#include "dispatch/skfapi.h"
#include "gtest/gtest.h"
#include "harness.h"

namespace fwd {

extern const char kDevName[];

// Loads the file (bare name, or a path) into record rec under the device
// name dev, as enumeration leaves it; the path stays as given.
void LoadRecord(int rec, const std::string& path, const std::string& dev = kDevName);

// SKF_ConnectDev with the name, through the router.
void ConnectTo(const std::string& dev = kDevName);

// Calls a function with the words as its arguments (at most 16): pushed for
// a 32-bit stdcall callee, which removes them itself, or placed in the x64
// argument registers and slots. Stores how many bytes of arguments the
// callee removed from the stack: always 0 on x64, where the caller does.
ULONG CallWords(FARPROC fn, const std::vector<TV_WORD>& words, unsigned* popped = nullptr);
#ifdef _WIN64
const bool kCalleeRemovesArguments = false;
#else
const bool kCalleeRemovesArguments = true;
#endif

// A table and a log that start empty, with test_vendor.dll loaded into
// record 0 and current.
class Connected : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Loads another copy into record 0 (the path as given) and connects to it.
  void UseVendor(const std::string& file, const std::string& path = "");
  harness::Vendor& V() { return *vendor_; }

 private:
  std::unique_ptr<harness::Vendor> vendor_;
};

template <typename T>
TV_WORD W(T v) {
  return static_cast<TV_WORD>((uintptr_t)v);
}

}  // namespace fwd
