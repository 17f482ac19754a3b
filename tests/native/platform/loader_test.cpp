// Loading vendor libraries: absolute paths only, every entry point found in
// the vendor's own file and nowhere else, two copies as two makers with
// state of their own, and the test vendor's demo personality per copy.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "dispatch/entry_points.h"
#include "platform/platform.h"
#include "platform_fixture.h"
#include "test_vendor/test_vendor.h"

namespace {

const std::string kBin = KORVAN_BINARY_DIR;

struct Listed {
  const char* lookup;
  SkfEntryKind kind;
};
const Listed kListed[] = {
#define TV_LISTED(slot, field, lookup, step, kind, nargs, params) {lookup, kind},
    SKF_ENTRY_POINTS(TV_LISTED)
#undef TV_LISTED
};

template <typename T>
T Entry(platform::Library lib, const char* name) {
  return reinterpret_cast<T>(platform::FindOwnSymbol(lib, name));
}

TEST(LoaderTest, RefusesWhatIsNotAnAbsolutePath) {
  for (const char* path : {"test_vendor.so", "./test_vendor.so", "sub/test_vendor.so", ""}) {
    SCOPED_TRACE(path);
    std::string why;
    EXPECT_EQ(platform::LoadLibraryAt(path, &why), nullptr);
    EXPECT_EQ(why, "not an absolute path");
  }
  std::string why;
  EXPECT_EQ(platform::LoadLibraryAt(nullptr, &why), nullptr);
  EXPECT_EQ(platform::LoadLibraryAt((kBin + "/no_such_vendor.so").c_str(), &why), nullptr);
  EXPECT_NE(why.find("no_such_vendor.so"), std::string::npos) << why;
}

TEST(LoaderTest, FindsEveryEntryPointOfTheListInTheVendor) {
  std::string why;
  platform::Library full = platform::LoadLibraryAt((kBin + "/test_vendor.so").c_str(), &why);
  platform::Library noopt = platform::LoadLibraryAt((kBin + "/test_vendor_noopt.so").c_str(), &why);
  ASSERT_NE(full, nullptr) << why;
  ASSERT_NE(noopt, nullptr) << why;
  for (const Listed& e : kListed) {
    SCOPED_TRACE(e.lookup);
    EXPECT_NE(platform::FindOwnSymbol(full, e.lookup), nullptr);
    EXPECT_EQ(platform::FindOwnSymbol(noopt, e.lookup) != nullptr, e.kind == REQ);
  }
  EXPECT_EQ(platform::FindOwnSymbol(full, "SKF_NoSuchFunction"), nullptr);
  // Nothing but the version script's names: the second slot of
  // SKF_VerifyPIN is a function of the vendor, but no export.
  EXPECT_EQ(dlsym(full, "SKF_VerifyPINExt"), nullptr);
  EXPECT_NE(dlsym(full, "TV_Reset"), nullptr);
}

TEST(LoaderTest, AnEntryPointFromADependencyIsNotTheVendors) {
  std::string why;
  platform::Library lib = platform::LoadLibraryAt((kBin + "/vendor_dep/test_vendor_borrow.so").c_str(), &why);
  ASSERT_NE(lib, nullptr) << why;
  ASSERT_NE(dlsym(lib, "SKF_GenRandom"), nullptr) << "the dependency defines it, which dlsym finds";
  EXPECT_EQ(platform::FindOwnSymbol(lib, "SKF_GenRandom"), nullptr);
  EXPECT_NE(platform::FindOwnSymbol(lib, "SKF_EnumDev"), nullptr);
}

TEST(LoaderTest, TwoCopiesAreTwoMakers) {
  std::string why;
  platform::Library a = platform::LoadLibraryAt((kBin + "/libvendor_a.so").c_str(), &why);
  platform::Library b = platform::LoadLibraryAt((kBin + "/libvendor_b.so").c_str(), &why);
  ASSERT_NE(a, nullptr) << why;
  ASSERT_NE(b, nullptr) << why;
  ASSERT_NE(a, b);
  static const char kList[] = "TOKEN-A\0";
  Entry<PFN_TV_Reset>(a, "TV_Reset")();
  Entry<PFN_TV_Reset>(b, "TV_Reset")();
  Entry<PFN_TV_SetDevices>(a, "TV_SetDevices")(kList, sizeof kList, 0);
  char names[64] = {0};
  ULONG size = sizeof names;
  EXPECT_EQ(Entry<PFN_SKF_EnumDev>(a, "SKF_EnumDev")(TRUE, names, &size), SAR_OK);
  EXPECT_EQ(std::string(names, size), std::string(kList, sizeof kList));
  size = sizeof names;
  EXPECT_EQ(Entry<PFN_SKF_EnumDev>(b, "SKF_EnumDev")(TRUE, names, &size), SAR_OK);
  EXPECT_EQ(size, 0u) << "the other maker lists nothing";
  EXPECT_EQ(Entry<PFN_TV_CallCount>(a, "TV_CallCount")(), 1);
  EXPECT_EQ(Entry<PFN_TV_CallCount>(b, "TV_CallCount")(), 1);
}

// The parameters as a Linux caller passes them reach the vendor's record
// whole: 32-bit values cleared of the register's upper half, and the
// cipher parameter block that travels by value.
TEST(LoaderTest, TheVendorRecordsWhatTheCallerPassed) {
  std::string why;
  platform::Library lib = platform::LoadLibraryAt((kBin + "/test_vendor.so").c_str(), &why);
  ASSERT_NE(lib, nullptr) << why;
  Entry<PFN_TV_Reset>(lib, "TV_Reset")();
  HANDLE key = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x7fff12345678ULL));
  BLOCKCIPHERPARAM param = {};
  std::memset(param.IV, 0x5a, sizeof param.IV);
  param.IVLen = 16;
  param.PaddingType = 1;
  param.FeedBitLen = 0x80;
  EXPECT_EQ(Entry<PFN_SKF_EncryptInit>(lib, "SKF_EncryptInit")(key, param), SAR_OK);
  EXPECT_EQ(Entry<PFN_SKF_LockDev>(lib, "SKF_LockDev")(key, 0xfedcba98u), SAR_OK);
  TV_WORD words[4] = {0};
  char name[64] = {0};
  ASSERT_EQ(Entry<PFN_TV_GetCall>(lib, "TV_GetCall")(0, name, sizeof name, words, 4), 2);
  EXPECT_STREQ(name, "SKF_EncryptInit");
  EXPECT_EQ(words[0], reinterpret_cast<TV_WORD>(key));
  BLOCKCIPHERPARAM seen = {};
  ASSERT_EQ(Entry<PFN_TV_GetCapture>(lib, "TV_GetCapture")(0, 2, &seen, sizeof seen), int(sizeof seen));
  EXPECT_EQ(std::memcmp(&seen, &param, sizeof seen), 0);
  ASSERT_EQ(Entry<PFN_TV_GetCall>(lib, "TV_GetCall")(1, name, sizeof name, words, 4), 2);
  EXPECT_EQ(words[1], 0xfedcba98u);
}

class WritableVendorTest : public TempFolder {};

// Code that anyone may replace is not loaded: a library writable by its
// group or others, or in such a folder unless the folder is sticky.
TEST_F(WritableVendorTest, RefusesALibraryOthersMayReplace) {
  const std::string sub = At("vendor");
  ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
  const std::string copy = sub + "/libwritable.so";
  ASSERT_EQ(std::system(("cp '" + kBin + "/test_vendor.so' '" + copy + "'").c_str()), 0);
  struct Case {
    unsigned fileMode, folderMode;
    const char* because;  // empty: loaded
  };
  const Case cases[] = {
      {0666, 0755, "the library is writable by its group or others"},
      {0664, 0755, "the library is writable by its group or others"},
      {0644, 0777, "its folder is writable by its group or others"},
      {0644, 0775, "its folder is writable by its group or others"},
      {0644, 01777, ""},
      {0755, 0755, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.fileMode) + " in " + std::to_string(c.folderMode));
    ASSERT_EQ(chmod(copy.c_str(), c.fileMode), 0);
    ASSERT_EQ(chmod(sub.c_str(), c.folderMode), 0);
    std::string why;
    platform::Library lib = platform::LoadLibraryAt(copy.c_str(), &why);
    EXPECT_EQ(lib != nullptr, *c.because == 0) << why;
    if (*c.because) {
      EXPECT_EQ(why, c.because);
    }
    platform::ReleaseLibrary(lib);
  }
}

class DemoVendorTest : public TempFolder {};

// With TV_DEMO each copy starts with a token, named per copy by
// TV_DEMO_TOKEN_<its file name up to the first dot>.
TEST_F(DemoVendorTest, EachCopyHasItsOwnToken) {
  const std::string copy = At("libdemo_maker.so");
  ASSERT_EQ(std::system(("cp '" + kBin + "/test_vendor.so' '" + copy + "'").c_str()), 0);
  setenv("TV_DEMO", "1", 1);
  setenv("TV_DEMO_TOKEN_libdemo_maker", "MAKER-TOKEN-7", 1);
  std::string why;
  platform::Library lib = platform::LoadLibraryAt(copy.c_str(), &why);
  unsetenv("TV_DEMO");
  unsetenv("TV_DEMO_TOKEN_libdemo_maker");
  ASSERT_NE(lib, nullptr) << why;
  char names[64] = {0};
  ULONG size = sizeof names;
  EXPECT_EQ(Entry<PFN_SKF_EnumDev>(lib, "SKF_EnumDev")(TRUE, names, &size), SAR_OK);
  EXPECT_EQ(std::string(names, size), std::string("MAKER-TOKEN-7\0\0", 15));
  char pin[] = "12345678";
  ULONG retry = 0;
  EXPECT_EQ(Entry<PFN_SKF_VerifyPIN>(lib, "SKF_VerifyPIN")(nullptr, USER_TYPE, pin, &retry), SAR_OK);
}

}  // namespace
