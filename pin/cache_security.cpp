#include "cache_security.h"

#include <aclapi.h>
#include <sddl.h>

#include <string>

namespace {

// The SID of the user the process runs as, in a buffer of its own.
class UserSid {
 public:
  UserSid() {
    HANDLE token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
    DWORD size = sizeof buf_;
    if (GetTokenInformation(token, TokenUser, buf_, size, &size))
      sid_ = reinterpret_cast<TOKEN_USER*>(buf_)->User.Sid;
    CloseHandle(token);
  }
  PSID sid() const { return sid_; }

 private:
  // TOKEN_USER and its SID: a SID has at most 68 bytes.
  alignas(8) BYTE buf_[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  PSID sid_ = nullptr;
};

bool IsSystem(PSID sid) {
  BYTE buf[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof buf;
  return CreateWellKnownSid(WinLocalSystemSid, nullptr, buf, &size) && EqualSid(sid, buf);
}

// Every ACE allows the user or SYSTEM, or denies; nothing else.
bool OnlyUserAndSystem(PACL dacl, PSID user) {
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    ACE_HEADER* ace;
    if (!GetAce(dacl, i, reinterpret_cast<void**>(&ace))) return false;
    if (ace->AceType == ACCESS_DENIED_ACE_TYPE) continue;
    if (ace->AceType != ACCESS_ALLOWED_ACE_TYPE) return false;
    PSID who = &reinterpret_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart;
    if (!EqualSid(who, user) && !IsSystem(who)) return false;
  }
  return true;
}

// A label below medium marks an object made from a sandbox. Systems that
// know no labels answer with an error: no label then.
bool LabelBelowMedium(HANDLE object) {
  PACL sacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (GetSecurityInfo(object, SE_KERNEL_OBJECT, LABEL_SECURITY_INFORMATION, nullptr, nullptr, nullptr, &sacl,
                      &sd) != ERROR_SUCCESS)
    return false;
  bool low = false;
  for (DWORD i = 0; sacl && i < sacl->AceCount; ++i) {
    ACE_HEADER* ace;
    if (!GetAce(sacl, i, reinterpret_cast<void**>(&ace)) || ace->AceType != SYSTEM_MANDATORY_LABEL_ACE_TYPE)
      continue;
    PSID level = &reinterpret_cast<SYSTEM_MANDATORY_LABEL_ACE*>(ace)->SidStart;
    UCHAR n = *GetSidSubAuthorityCount(level);
    if (n && *GetSidSubAuthority(level, n - 1) < SECURITY_MANDATORY_MEDIUM_RID) low = true;
  }
  LocalFree(sd);
  return low;
}

}  // namespace

OwnerOnlySecurity::OwnerOnlySecurity() {
  sa_.nLength = sizeof sa_;
  sa_.lpSecurityDescriptor = nullptr;
  sa_.bInheritHandle = FALSE;
  UserSid user;
  LPWSTR sid = nullptr;
  if (!user.sid() || !ConvertSidToStringSidW(user.sid(), &sid)) return;
  std::wstring me(sid);
  LocalFree(sid);
  std::wstring sddl = L"O:" + me + L"D:P(A;;GA;;;" + me + L")(A;;GA;;;SY)S:(ML;;NWNR;;;ME)";
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr))
    sa_.lpSecurityDescriptor = sd;
}

OwnerOnlySecurity::~OwnerOnlySecurity() {
  if (sa_.lpSecurityDescriptor) LocalFree(sa_.lpSecurityDescriptor);
}

bool IsOwnerOnly(HANDLE object) {
  UserSid user;
  if (!user.sid()) return false;
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (GetSecurityInfo(object, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                      nullptr, &dacl, nullptr, &sd) != ERROR_SUCCESS)
    return false;
  bool ok = owner && EqualSid(owner, user.sid()) && dacl && OnlyUserAndSystem(dacl, user.sid());
  LocalFree(sd);
  return ok && !LabelBelowMedium(object);
}

namespace {

// "DOMAIN\\name (S-1-...)", or the SID alone when it names no account.
std::string AccountOf(PSID sid) {
  std::string text;
  char name[256], domain[256];
  DWORD n = sizeof name, d = sizeof domain;
  SID_NAME_USE use;
  if (LookupAccountSidA(nullptr, sid, name, &n, domain, &d, &use)) text = std::string(domain[0] ? domain : "") + (domain[0] ? "\\" : "") + name + " ";
  LPSTR s = nullptr;
  if (ConvertSidToStringSidA(sid, &s)) {
    text += "(" + std::string(s) + ")";
    LocalFree(s);
  }
  return text.empty() ? "an unreadable account" : text;
}

const char* LevelName(DWORD rid) {
  if (rid < SECURITY_MANDATORY_LOW_RID) return "untrusted";
  if (rid < SECURITY_MANDATORY_MEDIUM_RID) return "low";
  if (rid < SECURITY_MANDATORY_HIGH_RID) return "medium";
  if (rid < SECURITY_MANDATORY_SYSTEM_RID) return "high";
  return "system";
}

}  // namespace

std::string DescribeOwnership(HANDLE object) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (GetSecurityInfo(object, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                      nullptr, &dacl, nullptr, &sd) != ERROR_SUCCESS)
    return "its owner cannot be read";
  std::string text = "owner " + (owner ? AccountOf(owner) : std::string("none"));
  UserSid user;
  if (owner && user.sid() && !EqualSid(owner, user.sid())) text += ", another account than this process's";
  if (!dacl) {
    text += ", open to everyone (no DACL)";
  } else {
    std::string open;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
      ACE_HEADER* ace;
      if (!GetAce(dacl, i, reinterpret_cast<void**>(&ace)) || ace->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
      open += (open.empty() ? "" : ", ") + AccountOf(&reinterpret_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart);
    }
    text += ", open to " + (open.empty() ? std::string("nobody") : open);
  }
  LocalFree(sd);
  PACL sacl = nullptr;
  sd = nullptr;
  if (GetSecurityInfo(object, SE_KERNEL_OBJECT, LABEL_SECURITY_INFORMATION, nullptr, nullptr, nullptr, &sacl, &sd) ==
      ERROR_SUCCESS) {
    for (DWORD i = 0; sacl && i < sacl->AceCount; ++i) {
      ACE_HEADER* ace;
      if (!GetAce(sacl, i, reinterpret_cast<void**>(&ace)) || ace->AceType != SYSTEM_MANDATORY_LABEL_ACE_TYPE) continue;
      PSID level = &reinterpret_cast<SYSTEM_MANDATORY_LABEL_ACE*>(ace)->SidStart;
      UCHAR n = *GetSidSubAuthorityCount(level);
      if (n) text += std::string(", integrity ") + LevelName(*GetSidSubAuthority(level, n - 1));
    }
    LocalFree(sd);
  }
  return text;
}
