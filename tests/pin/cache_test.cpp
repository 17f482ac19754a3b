// The PIN cache against a section of the test's own, and the start of the
// companion when the section is missing.
#include <windows.h>
#include <sddl.h>

#include <cstring>
#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "harness.h"
#include "pin/pin_cache.h"
#include "pin_env.h"

namespace {

const std::string kZeros64(64, '\0');

std::string Padded(const std::string& pin) { return pin + std::string(64 - pin.size(), '\0'); }

// A buffer filled with a marker, to see whether a read left it alone.
struct Marked {
  char b[64];
  Marked() { std::memset(b, 'M', sizeof b); }
  bool untouched() const { return std::string(b, 64) == std::string(64, 'M'); }
};

// A hold of the cache lock in the section as another process's operation
// would take it, let go of by Release() (or never).
class Hold {
 public:
  explicit Hold(pinenv::OwnSection& section, LONG tag = 0x7A6) : lock_(&TailOf(section.view())->lock), tag_(tag) {
    while (InterlockedCompareExchange(lock_, tag_, 0) != 0) Sleep(1);
  }
  void Release() { InterlockedCompareExchange(lock_, 0, tag_); }
  bool Kept() const { return *lock_ == tag_; }

 private:
  volatile LONG* lock_;
  LONG tag_;
};

// A section as someone else would make it: the name, not the companion's
// security. sddl empty: no security given at all; "null": a null DACL.
class ForeignSection {
 public:
  explicit ForeignSection(const std::string& sddl) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    SECURITY_DESCRIPTOR open;
    if (sddl == "null") {
      InitializeSecurityDescriptor(&open, SECURITY_DESCRIPTOR_REVISION);
      SetSecurityDescriptorDacl(&open, TRUE, nullptr, FALSE);
    } else if (!sddl.empty()) {
      ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr);
    }
    SECURITY_ATTRIBUTES sa = {sizeof sa, sddl == "null" ? &open : sd, FALSE};
    section_ = CreateFileMappingA(INVALID_HANDLE_VALUE, sa.lpSecurityDescriptor ? &sa : nullptr, PAGE_READWRITE,
                                  0, KORVAN_PIN_SECTION_BYTES, KORVAN_PIN_SECTION);
    if (sd) LocalFree(sd);
    if (section_) view_ = static_cast<char*>(MapViewOfFile(section_, FILE_MAP_WRITE, 0, 0, 0));
  }
  ~ForeignSection() {
    if (view_) UnmapViewOfFile(view_);
    if (section_) CloseHandle(section_);
  }
  bool ok() const { return view_ != nullptr; }
  void Put(const std::string& pin) { std::memset(view_, 0, 64), std::memcpy(view_, pin.data(), pin.size()); }
  std::string Bytes() const { return std::string(view_, 64); }

 private:
  HANDLE section_ = nullptr;
  char* view_ = nullptr;
};

std::string UserSid() {
  HANDLE token;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
  char buf[256];
  DWORD size = sizeof buf;
  GetTokenInformation(token, TokenUser, buf, size, &size);
  CloseHandle(token);
  LPSTR s = nullptr;
  ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buf)->User.Sid, &s);
  std::string r = s;
  LocalFree(s);
  return r;
}

class PinCache : public ::testing::Test {
 protected:
  void SetUp() override {
    pinenv::StopCompanions();
    pinenv::DeleteRunValue();
  }
  void TearDown() override {
    pinenv::StopCompanions();
    pinenv::DeleteRunValue();
  }
};

TEST_F(PinCache, WritesReadAndClearsTheWholeLayout) {
  pinenv::OwnSection section;
  ASSERT_TRUE(section.ok());
  struct Case {
    const char* name;
    std::string first, second;  // written one after the other
  } cases[] = {
      {"four characters", "", "Ab12"},
      {"63 characters", "", std::string(63, 'q')},
      {"shorter after longer", std::string(40, 'L'), "s7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.first.empty()) {
      ASSERT_EQ(0, WritePinCache(c.first.c_str()));
    }
    ASSERT_EQ(0, WritePinCache(c.second.c_str()));
    EXPECT_EQ(Padded(c.second), section.Bytes());
    char pin[64];
    std::memset(pin, 'M', sizeof pin);
    ASSERT_EQ(0, ReadPinCache(pin));
    EXPECT_EQ(Padded(c.second), std::string(pin, 64));

    ASSERT_EQ(0, ClearPinCache());
    EXPECT_EQ(kZeros64, section.Bytes());
    Marked after;
    EXPECT_EQ(-1, ReadPinCache(after.b));
    EXPECT_TRUE(after.untouched());
  }
}

TEST_F(PinCache, RefusesWhatDoesNotFitTheLayout) {
  pinenv::OwnSection section;
  ASSERT_TRUE(section.ok());
  // A 64-character PIN has no room for its terminator: not stored.
  ASSERT_EQ(0, WritePinCache("keep1"));
  EXPECT_EQ(-1, WritePinCache(std::string(64, 'x').c_str()));
  EXPECT_EQ(Padded("keep1"), section.Bytes());

  // 64 bytes without a zero byte (a foreign writer): an empty cache, never
  // a 64-character PIN.
  section.Put(std::string(64, 'Z'));
  Marked pin;
  EXPECT_EQ(-1, ReadPinCache(pin.b));
  EXPECT_TRUE(pin.untouched());
}

TEST_F(PinCache, WithoutTheSectionNothingIsStoredOrStarted) {
  ASSERT_FALSE(pinenv::SectionExists());
  pinenv::SetRunValue(pinenv::CompanionPath());
  EXPECT_EQ(-1, WritePinCache("abc123"));
  EXPECT_EQ(-1, ClearPinCache());
  EXPECT_TRUE(pinenv::CompanionPids().empty());
}

// What the Run value names decides whether the read starts the companion.
TEST_F(PinCache, MissingSectionStartsWhatTheRunValueNames) {
  std::string exe = pinenv::CompanionPath();
  // The same file behind a path of a chosen length: "Z:\x\..\.\.\...\file".
  auto padded = [&](size_t length) {
    std::string tail = exe.substr(2);  // after "Z:"
    std::string path = exe.substr(0, 2);
    size_t missing = length - path.size() - tail.size();
    if (missing % 2) path += "\\x\\..", missing -= 5;
    while (missing) path += "\\.", missing -= 2;
    return path + tail;
  };
  struct Case {
    const char* name;
    bool set;
    std::string value;
    bool starts;
    size_t length;  // of a padded value; 0 for the others
  } cases[] = {
      {"no value", false, "", false, 0},
      {"the companion", true, exe, true, 0},
      {"a missing file", true, ExeFolder() + "\\no-such-companion.exe", false, 0},
      {"quoted path", true, "\"" + exe + "\"", true, 0},
      {"opening quote only", true, "\"" + exe, false, 0},
      {"closing quote only", true, exe + "\"", false, 0},
      {"259 characters", true, padded(259), true, 259},
      {"260 characters", true, padded(260), false, 260},
      {"400 characters", true, padded(400), false, 400},
      // The quotes are not part of the path's length.
      {"259 characters in quotes", true, "\"" + padded(259) + "\"", true, 261},
      {"260 characters in quotes", true, "\"" + padded(260) + "\"", false, 262},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.length) {
      ASSERT_EQ(c.length, c.value.size());
    }
    if (c.set) {
      pinenv::SetRunValue(c.value);
    } else {
      pinenv::DeleteRunValue();
    }
    Marked pin;
    EXPECT_EQ(-1, ReadPinCache(pin.b));
    EXPECT_TRUE(pin.untouched());
    // The shell has created the process by the time the read returns.
    EXPECT_EQ(c.starts ? 1u : 0u, pinenv::CompanionPids().size());
    if (c.starts) {
      EXPECT_TRUE(pinenv::WaitSection(true));
      // With the companion running the cache is there and empty; no second start.
      Marked again;
      EXPECT_EQ(-1, ReadPinCache(again.b));
      EXPECT_TRUE(again.untouched());
      EXPECT_EQ(1u, pinenv::CompanionPids().size());
    }
    pinenv::StopCompanions();
  }
}

// The Run key has a view per architecture: a companion registered in the
// other one only (a 32-bit installer's, for an x64 application) is started
// too, and the own view's value comes first.
TEST_F(PinCache, MissingSectionStartsTheCompanionOfEitherRunView) {
  pinenv::DeleteRunValue();
  harness::SetOtherViewString(KORVAN_RUN_KEY, KORVAN_RUN_VALUE, pinenv::CompanionPath());
  Marked pin;
  EXPECT_EQ(-1, ReadPinCache(pin.b));
  EXPECT_EQ(1u, pinenv::CompanionPids().size());
  EXPECT_TRUE(pinenv::WaitSection(true));
  pinenv::StopCompanions();

  pinenv::SetRunValue(ExeFolder() + "\\no-such-companion.exe");
  EXPECT_EQ(-1, ReadPinCache(pin.b));
  EXPECT_TRUE(pinenv::CompanionPids().empty()) << "the own view's value is the one used";
  harness::DeleteOtherViewValue(KORVAN_RUN_KEY, KORVAN_RUN_VALUE);
}

// A section of the name that the companion did not make: nothing is read
// from it, written into it or started for it, whatever it holds.
TEST_F(PinCache, ForeignSectionIsNeitherReadNorWritten) {
  pinenv::SetRunValue(pinenv::CompanionPath());
  const std::string me = UserSid();
  struct Case {
    const char* name;
    std::string sddl;
  } cases[] = {
      {"no security given", ""},
      {"open to everybody (a null DACL)", "null"},
      {"closed to this user", "O:SYD:P(A;;GA;;;SY)"},
      {"open to everybody besides", "O:" + me + "D:P(A;;GA;;;" + me + ")(A;;GA;;;SY)(A;;GA;;;WD)"},
      {"owned by someone else", "O:SYD:P(A;;GA;;;" + me + ")(A;;GA;;;SY)"},
      {"labelled low (made from a sandbox)", "O:" + me + "D:P(A;;GA;;;" + me + ")(A;;GA;;;SY)S:(ML;;NW;;;LW)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ForeignSection section(c.sddl);
    ASSERT_TRUE(section.ok());
    section.Put("00000000");
    Marked pin;
    EXPECT_EQ(-1, ReadPinCache(pin.b));
    EXPECT_TRUE(pin.untouched());
    EXPECT_EQ(-1, WritePinCache("12345678"));
    EXPECT_EQ(-1, ClearPinCache());
    EXPECT_EQ(Padded("00000000"), section.Bytes());
    EXPECT_TRUE(pinenv::CompanionPids().empty());
  }
}

// A hold that lasts past any operation (its holder stopped in the middle,
// ended, or keeps it on purpose) does not switch the cache off: after a
// second it is taken over, and the holder's own release changes nothing.
TEST_F(PinCache, AHoldThatNeverEndsIsTakenOverAfterASecond) {
  pinenv::OwnSection section;
  ASSERT_TRUE(section.ok());
  section.Put("Held5678");
  Hold stuck(section);
  DWORD start = GetTickCount();
  EXPECT_EQ(0, WritePinCache("Fresh123"));
  EXPECT_GE(GetTickCount() - start, static_cast<DWORD>(KORVAN_PIN_LOCK_WAIT_MS) - 20);
  EXPECT_FALSE(stuck.Kept());
  EXPECT_EQ(0u, TailOf(section.view())->lock) << "the taker lets go";
  char pin[64];
  ASSERT_EQ(0, ReadPinCache(pin));
  EXPECT_STREQ("Fresh123", pin);
  stuck.Release();
  EXPECT_EQ(0, ClearPinCache());
}

// A writer in another process caught between its two steps (zero, then
// copy) holds the lock: a reader waits for it and never takes the half.
TEST_F(PinCache, ReaderNeverTakesAHalfWrittenPin) {
  pinenv::OwnSection section;
  ASSERT_TRUE(section.ok());
  Hold writer(section);
  section.Put("Half");
  char pin[64] = {0};
  int got = 1;
  std::thread reader([&] { got = ReadPinCache(pin); });
  Sleep(300);  // let the reader reach the section, if nothing holds it back
  section.Put("HalfAndWhole");
  writer.Release();
  reader.join();
  EXPECT_EQ(0, got);
  EXPECT_STREQ("HalfAndWhole", pin);
}

}  // namespace
