#include "find_dev.h"

#include <string>

#include "all_tokens.h"
#include "dispatch/routing.h"
#include "enum_probe.h"
#include "module_list.h"
#include "support/log.h"
#include "support/log_texts.h"

namespace {

const EnumLogTexts kFindDevTexts = {
    LOG_LOOKUP LOG_WALK_ENTRY "%d" LOG_WALK_ENTRY_MARK "%s",
    LOG_LOOKUP LOG_WALK_START "%d",
    LOG_LOOKUP LOG_WALK_VENDOR_END "%ld  nTempListSize = %ld",
    LOG_LOOKUP LOG_WALK_RELEASE "%d",
};

const char kFindBegin[] = LOG_LOOKUP LOG_BEGIN ", szName=%s";
const char kFindOk[] = LOG_LOOKUP LOG_WALK_PICK "%d";
const char kFindNone[] = LOG_LOOKUP LOG_LOOKUP_NOT_FOUND;

// A token to connect to must be plugged in: the vendors are asked for the
// present devices, as SKF_EnumDev(TRUE, ...) asks them.
const BOOL kPresentOnly = TRUE;

bool FindDevByName(const char* szName) {
  WriteLog(kFindBegin, szName);
  std::vector<std::string> list = ReadModuleList(true);
  // Entries are tried in a record of their own: a lookup that finds nothing
  // leaves the table as it was.
  SKFAPI trial = {};
  VendorNames names;
  for (size_t i = 0; i < list.size(); ++i) {
    if (ProbeEntry(&trial, list[i], static_cast<int>(i), kPresentOnly, kFindDevTexts, &names, szName) <= 0)
      continue;
    KeepFoundDevice(trial, list[i], szName);
    WriteLog(kFindOk, static_cast<int>(i));
    return true;
  }
  WriteLog(kFindNone);
  return false;
}

}  // namespace

NamedRecord LookUpDeviceName(const char* szName) {
  EnsureRoutingMode();
  return ActiveRouter().LookUpName(szName);
}

NamedRecord FirstTokenRouter::LookUpName(const char* szName) const {
  if (szName) {
    SelectSKFAPI(szName);
    // A current record that holds a library takes the call; an empty one is
    // nowhere to go. No vendor lists an empty name, so it is not looked up.
    if (!HoldsLibrary(CurrentRecord()) && *szName && FindDevByName(szName)) SelectSKFAPI(szName);
  }
  NamedRecord named;
  named.index = CurrentRecordIndex();
  named.record = CurrentRecord();
  return named;
}

// The record that serves the name, from the last walk or else from a walk
// now.
NamedRecord AllTokenRouter::LookUpName(const char* szName) const {
  int k = RecordOfToken(szName);
  if (k < 0 && szName) {
    // A name not listed yet: the present tokens are walked for it, as a
    // connect without an enumeration first does in first-token mode.
    WriteLog(kFindBegin, szName);
    WalkAllTokens(ReadModuleList(true), kPresentOnly, kFindDevTexts, kFindOk);
    k = RecordOfToken(szName);
    if (k < 0) WriteLog(kFindNone);
  }
  // A name that two libraries list could mean either token: refused, and
  // answered as a name that no library serves.
  std::string paths;
  if (k >= 0 && NameOfSeveralLibraries(szName, &paths)) {
    WriteLog(LOG_LOOKUP LOG_NAME_REFUSED "%s  || %s", szName, paths.c_str());
    k = -1;
  }
  NamedRecord named;
  if (k >= 0) {
    named.index = k;
    named.record = Record(k);
  }
  return named;
}
