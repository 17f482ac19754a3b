// The companion client as a real process: the section it keeps, who may
// open it, one instance only, and its end on request or at logoff.
#include <aclapi.h>
#include <sddl.h>

#include <cstring>
#include <string>
#include <utility>

#include "companion/companion.h"
#include "gtest/gtest.h"
#include "pin/cache_security.h"
#include "pin/pin_cache.h"
#include "pin_env.h"

namespace {

class Companion : public ::testing::Test {
 protected:
  void SetUp() override {
    pinenv::StopCompanions();
    ASSERT_FALSE(pinenv::SectionExists());
    ASSERT_EQ(static_cast<DWORD>(STILL_ACTIVE), pinenv::RunCompanion("", false, &process_));
    ASSERT_TRUE(pinenv::WaitSection(true));
  }
  void TearDown() override {
    pinenv::StopCompanions();
    if (process_) CloseHandle(process_);
  }
  bool Ended() { return WaitForSingleObject(process_, 60000) == WAIT_OBJECT_0; }
  HANDLE process_ = nullptr;
};

std::string StringSid(PSID sid) {
  LPSTR s = nullptr;
  if (!ConvertSidToStringSidA(sid, &s)) return "?";
  std::string r = s;
  LocalFree(s);
  return r;
}

std::string OwnUserSid() {
  HANDLE token;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
  char buf[256];
  DWORD size = sizeof buf;
  GetTokenInformation(token, TokenUser, buf, size, &size);
  CloseHandle(token);
  return StringSid(reinterpret_cast<TOKEN_USER*>(buf)->User.Sid);
}

// The mandatory label of an object: its level's RID and its policy, or
// {0, 0} without one.
std::pair<DWORD, DWORD> Label(HANDLE h) {
  PACL sacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  std::pair<DWORD, DWORD> label(0, 0);
  if (GetSecurityInfo(h, SE_KERNEL_OBJECT, LABEL_SECURITY_INFORMATION, nullptr, nullptr, nullptr, &sacl, &sd) !=
      ERROR_SUCCESS)
    return label;
  for (DWORD i = 0; sacl && i < sacl->AceCount; ++i) {
    ACE_HEADER* ace;
    if (!GetAce(sacl, i, reinterpret_cast<void**>(&ace)) || ace->AceType != SYSTEM_MANDATORY_LABEL_ACE_TYPE) continue;
    auto* ml = reinterpret_cast<SYSTEM_MANDATORY_LABEL_ACE*>(ace);
    PSID level = &ml->SidStart;
    label = {*GetSidSubAuthority(level, *GetSidSubAuthorityCount(level) - 1), ml->Mask};
  }
  LocalFree(sd);
  return label;
}

TEST_F(Companion, KeepsAnEmptyCacheOpenToItsUserAndSystemOnly) {
  char pin[64];
  EXPECT_EQ(-1, ReadPinCache(pin));
  EXPECT_EQ(0, WritePinCache("C0mpanion"));
  ASSERT_EQ(0, ReadPinCache(pin));
  EXPECT_STREQ("C0mpanion", pin);

  HANDLE h = OpenFileMappingA(READ_CONTROL, FALSE, KORVAN_PIN_SECTION);
  ASSERT_NE(nullptr, h);
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  PSID owner = nullptr;
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
            GetSecurityInfo(h, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                            nullptr, &dacl, nullptr, &sd));
  // Medium, and no reading or writing from below it (a sandbox of the same user).
  EXPECT_EQ(std::make_pair(static_cast<DWORD>(SECURITY_MANDATORY_MEDIUM_RID),
                           static_cast<DWORD>(SYSTEM_MANDATORY_LABEL_NO_WRITE_UP | SYSTEM_MANDATORY_LABEL_NO_READ_UP)),
            Label(h));
  CloseHandle(h);
  ASSERT_NE(nullptr, owner);
  EXPECT_EQ(OwnUserSid(), StringSid(owner));
  ASSERT_NE(nullptr, dacl);  // a null DACL would let everybody in
  std::vector<std::string> allowed;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    ACE_HEADER* ace;
    ASSERT_TRUE(GetAce(dacl, i, reinterpret_cast<void**>(&ace)));
    ASSERT_EQ(ACCESS_ALLOWED_ACE_TYPE, ace->AceType);
    allowed.push_back(StringSid(&reinterpret_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart));
  }
  LocalFree(sd);
  EXPECT_EQ((std::vector<std::string>{OwnUserSid(), "S-1-5-18"}), allowed);
}

TEST_F(Companion, RefusesASecondInstance) {
  EXPECT_EQ(1u, pinenv::RunCompanion("", true));
  EXPECT_EQ(1u, pinenv::CompanionPids().size());
  EXPECT_TRUE(pinenv::SectionExists());
}

TEST_F(Companion, StopClearsTheCacheAndLetsTheSectionGo) {
  ASSERT_EQ(0, WritePinCache("St0pMe12"));
  // Held open here for a moment, to see what the companion leaves behind.
  HANDLE h = OpenFileMappingA(FILE_MAP_READ, FALSE, KORVAN_PIN_SECTION);
  ASSERT_NE(nullptr, h);
  const char* view = static_cast<const char*>(MapViewOfFile(h, FILE_MAP_READ, 0, 0, 0));
  ASSERT_NE(nullptr, view);

  EXPECT_EQ(0u, pinenv::RunCompanion(KORVAN_COMPANION_STOP_SWITCH, true));
  // Ended, not only about to: an installer replaces or deletes its file next.
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process_, 0)) << "--stop returned before the instance had ended";
  EXPECT_TRUE(Ended());
  EXPECT_EQ(std::string(64, '\0'), std::string(view, 64));
  UnmapViewOfFile(view);
  CloseHandle(h);
  EXPECT_FALSE(pinenv::SectionExists());
  EXPECT_EQ(1u, pinenv::RunCompanion(KORVAN_COMPANION_STOP_SWITCH, true));  // none left to stop
}

TEST_F(Companion, EndsAtLogoff) {
  ASSERT_EQ(0, WritePinCache("L0goff12"));
  HWND w = nullptr;
  for (int t = 0; t < 30000 && !w; t += 50, Sleep(50))
    w = FindWindowW(KORVAN_COMPANION_WINDOW_CLASS, nullptr);
  ASSERT_NE(nullptr, w);
  EXPECT_FALSE(IsWindowVisible(w));
  EXPECT_EQ(TRUE, SendMessageW(w, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF));
  SendMessageW(w, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
  EXPECT_TRUE(Ended());
  EXPECT_FALSE(pinenv::SectionExists());
}

}  // namespace

namespace {

// A "--stop" that still holds the stop event signalled when a new
// companion starts (an upgrade stops the old one and starts the new one at
// once) must not end the new one: it resets the event and keeps the cache.
TEST(CompanionStart, KeepsRunningWhenTheStopEventIsStillSignalled) {
  pinenv::StopCompanions();
  OwnerOnlySecurity security;
  ASSERT_NE(nullptr, security.attributes());
  HANDLE stop = CreateEventA(security.attributes(), TRUE, TRUE, KORVAN_COMPANION_STOP);
  ASSERT_NE(nullptr, stop);
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(stop, 0)) << "signalled before the start";
  HANDLE process = nullptr;
  ASSERT_EQ(static_cast<DWORD>(STILL_ACTIVE), pinenv::RunCompanion("", false, &process));
  EXPECT_TRUE(pinenv::WaitSection(true));
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(process, 2000)) << "the companion ended";
  EXPECT_TRUE(pinenv::SectionExists());
  EXPECT_EQ(0, WritePinCache("Still4Here"));
  CloseHandle(stop);
  pinenv::StopCompanions();
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process, 30000));
  CloseHandle(process);
}

}  // namespace
