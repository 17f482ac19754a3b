// Which parameters of an entry point are handles, read from the parameter
// names of the entry point list at compile time: hDev, hApplication,
// hContainer, hKey, hAgreementHandle, hHash, hMac are handles passed in
// (hHandle: any handle that SKF_CloseHandle closes); phDev, phApplication,
// phContainer, phKey, phSessionKey, phKeyHandle, phAgreementHandle,
// phHash, phMac receive a new one. A parameter named like a handle that is
// none of these makes Unknown true, which the list's check refuses. No
// Win32 in here.
#pragma once

#include <cstddef>

#include "handle_table.h"

#define SKF_MAX_PARAMS 12

enum ParamRole : unsigned char { kPlainParam, kHandleIn, kHandleOut };

struct ParamInfo {
  ParamRole role = kPlainParam;
  HandleKinds kinds = 0;        // kHandleIn: the kinds it may be
  HandleKind kind = kNoHandle;  // kHandleOut: the kind it receives
  const char* name = nullptr;   // within the parameter list's text
  size_t nameLen = 0;
};

struct SlotParams {
  int count = 0;
  ParamInfo p[SKF_MAX_PARAMS];
  bool closes = false;   // the call ends its handle argument (and what is below it)
  bool unknown = false;  // a handle-like name that is not known
  int handleIns = 0;
};

namespace handle_roles {

constexpr bool IsSpace(char c) { return c == ' ' || c == '\t'; }
constexpr bool IsIdent(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
constexpr bool Equal(const char* a, size_t n, const char* b) {
  size_t i = 0;
  for (; i < n; ++i)
    if (b[i] != a[i]) return false;
  return b[i] == '\0';
}
constexpr bool Upper(char c) { return c >= 'A' && c <= 'Z'; }

struct NameKind {
  const char* name;
  HandleKinds in;
  HandleKind out;
};
constexpr NameKind kInNames[] = {
    {"hDev", KindBit(kDeviceHandle), kNoHandle},
    {"hApplication", KindBit(kApplicationHandle), kNoHandle},
    {"hContainer", KindBit(kContainerHandle), kNoHandle},
    {"hKey", KindBit(kKeyHandle), kNoHandle},
    {"hAgreementHandle", KindBit(kAgreementHandle), kNoHandle},
    {"hHash", KindBit(kHashHandle), kNoHandle},
    {"hMac", KindBit(kMacHandle), kNoHandle},
    {"hHandle", kCloseHandleKinds, kNoHandle},
};
constexpr NameKind kOutNames[] = {
    {"phDev", 0, kDeviceHandle},         {"phApplication", 0, kApplicationHandle},
    {"phContainer", 0, kContainerHandle}, {"phKey", 0, kKeyHandle},
    {"phSessionKey", 0, kKeyHandle},      {"phKeyHandle", 0, kKeyHandle},
    {"phAgreementHandle", 0, kAgreementHandle}, {"phHash", 0, kHashHandle},
    {"phMac", 0, kMacHandle},
};
// The exports that end the handle they are given.
constexpr const char* kClosing[] = {"SKF_DisConnectDev", "SKF_CloseApplication", "SKF_CloseContainer",
                                    "SKF_CloseHandle"};

// One parameter "TYPE [*] name" from text[b, e).
constexpr void Classify(const char* text, size_t b, size_t e, ParamInfo& info, bool& unknown) {
  while (e > b && IsSpace(text[e - 1])) --e;
  size_t n = e;
  while (n > b && IsIdent(text[n - 1])) --n;
  info.name = text + n;
  info.nameLen = e - n;
  bool pointer = false;
  for (size_t i = b; i < n; ++i) pointer = pointer || text[i] == '*';
  const char* name = text + n;
  const size_t len = e - n;
  const bool inLike = len >= 2 && name[0] == 'h' && Upper(name[1]);
  const bool outLike = len >= 3 && name[0] == 'p' && name[1] == 'h' && Upper(name[2]);
  if (inLike) {
    for (const NameKind& k : kInNames)
      if (Equal(name, len, k.name)) {
        info.role = kHandleIn;
        info.kinds = k.in;
      }
    if (info.role != kHandleIn || pointer) unknown = true;
  } else if (outLike) {
    for (const NameKind& k : kOutNames)
      if (Equal(name, len, k.name)) {
        info.role = kHandleOut;
        info.kind = k.out;
      }
    if (info.role != kHandleOut || !pointer) unknown = true;
  }
}

}  // namespace handle_roles

// The roles of a parameter list "(TYPE name, ...)" of the export `field`.
constexpr SlotParams ParseSlotParams(const char* field, const char* params) {
  SlotParams s;
  size_t fieldLen = 0;
  while (field[fieldLen]) ++fieldLen;
  for (const char* c : handle_roles::kClosing) s.closes = s.closes || handle_roles::Equal(field, fieldLen, c);
  size_t i = 0;
  while (params[i] && params[i] != '(') ++i;
  if (!params[i]) return s;
  ++i;
  size_t start = i;
  bool any = false;
  for (; params[i]; ++i) {
    const char ch = params[i];
    if (ch != ',' && ch != ')') {
      any = any || !handle_roles::IsSpace(ch);
      continue;
    }
    if (any) {
      if (s.count == SKF_MAX_PARAMS) {
        s.unknown = true;
        return s;
      }
      handle_roles::Classify(params, start, i, s.p[s.count], s.unknown);
      if (s.p[s.count].role == kHandleIn) ++s.handleIns;
      ++s.count;
    }
    any = false;
    start = i + 1;
    if (ch == ')') break;
  }
  // A closing export ends the one handle it is given.
  if (s.closes && s.handleIns != 1) s.unknown = true;
  return s;
}
