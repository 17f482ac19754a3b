#include "enum_dev.h"

#include <cstring>

#include "dispatch/forward.h"
#include "all_tokens.h"
#include "enum_probe.h"
#include "module_list.h"
#include "support/log_texts.h"

namespace {

const EnumLogTexts kEnumDevTexts = {
    "SKF_EnumDev" LOG_WALK_ENTRY "%d" LOG_WALK_ENTRY_MARK "%s",
    LOG_VENDOR_PART "SKF_EnumDev" LOG_WALK_START "%d",
    LOG_VENDOR_PART "SKF_EnumDev" LOG_WALK_VENDOR_END "%ld  nTempListSize = %ld",
    "SKF_EnumDev" LOG_WALK_RELEASE "%d",
};
const char kEnumOk[] = "SKF_EnumDev" LOG_WALK_PICK "%d";
const char kEnumTooSmall[] = "SKF_EnumDev" LOG_TOO_SMALL "  ulSize = %ld  needed = %ld";

// The lines of a list handed to the caller.
void LogListGiven() {
  WriteLog("SKF_EnumDev" LOG_WALK_OK1);
  WriteLog("SKF_EnumDev" LOG_WALK_OK);
}

// SKF_EnumDev in all-token mode, after its begin line and the list: the
// union list into szNameList of capacity bytes, its size in *pulSize.
ULONG EnumAllTokens(const std::vector<std::string>& list, BOOL bPresent, LPSTR szNameList, ULONG capacity,
                    ULONG* pulSize) {
  TokenWalk walk = WalkAllTokens(list, bPresent, kEnumDevTexts, kEnumOk);
  if (walk.devices.empty()) return SAR_FAIL;
  ULONG needed = 1;
  for (const TokenDevice& d : walk.devices) needed += static_cast<ULONG>(d.name.size()) + 1;
  *pulSize = needed;
  if (capacity < needed) {
    WriteLog(kEnumTooSmall, capacity, needed);
    return SAR_BUFFER_TOO_SMALL;
  }
  size_t at = 0;
  for (const TokenDevice& d : walk.devices) {
    std::memcpy(szNameList + at, d.name.c_str(), d.name.size() + 1);
    at += d.name.size() + 1;
  }
  szNameList[at] = '\0';
  LogListGiven();
  return SAR_OK;
}

}  // namespace

ULONG EnumFirstDevice(BOOL bPresent, LPSTR szNameList, ULONG* pulSize) {
  std::vector<std::string> list = ReadModuleList(true);
  EnsureRoutingMode();
  if (!szNameList) {
    WriteLog("SKF_EnumDev" LOG_WALK_NULL_OK);
    *pulSize = ENUM_BUFFER_SIZE;
    return SAR_OK;
  }
  // The incoming size is the capacity of the caller's buffer.
  const ULONG capacity = *pulSize;
  *pulSize = 0;
  if (AllTokenRouting()) return EnumAllTokens(list, bPresent, szNameList, capacity, pulSize);

  // Each entry is tried in a record of its own; only a library with devices
  // reaches record 0.
  SKFAPI trial = {};
  VendorNames names;
  for (size_t i = 0; i < list.size(); ++i) {
    int len = ProbeEntry(&trial, list[i], static_cast<int>(i), bPresent, kEnumDevTexts, &names);
    if (len <= 0) continue;

    KeepFoundDevice(trial, list[i], names.bytes);
    WriteLog(kEnumOk, static_cast<int>(i));
    // The name, its NUL and the NUL that ends the list.
    const ULONG needed = static_cast<ULONG>(len) + 2;
    *pulSize = needed;
    if (capacity < needed) {
      WriteLog(kEnumTooSmall, capacity, needed);
      return SAR_BUFFER_TOO_SMALL;
    }
    std::memcpy(szNameList, names.bytes, len + 1);
    szNameList[len + 1] = '\0';
    LogListGiven();
    return SAR_OK;
  }
  // No token: the device found before, if any, is gone from record 0.
  if (!list.empty()) PutRecord(0, nullptr, nullptr);
  return SAR_FAIL;
}
