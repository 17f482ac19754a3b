#include "enum_dev.h"

#include <cstring>

#include "all_tokens.h"
#include "dispatch/forward.h"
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
const char kEnumDev[] = "SKF_EnumDev";

}  // namespace

ULONG EnumerateDevices(BOOL bPresent, LPSTR szNameList, ULONG* pulSize) {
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
  return ActiveRouter().EnumerateDevices(list, bPresent, szNameList, capacity, pulSize);
}

ULONG FirstTokenRouter::EnumerateDevices(const std::vector<std::string>& list, BOOL bPresent, LPSTR szNameList,
                                         ULONG capacity, ULONG* pulSize) const {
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
    std::string made(names.bytes, static_cast<size_t>(len) + 1);
    made.push_back('\0');
    return HandOverNameList(kEnumDev, made, szNameList, capacity, pulSize);
  }
  // No token: the device found before, if any, is gone from record 0.
  if (!list.empty()) PutRecord(0, nullptr, nullptr);
  return SAR_FAIL;
}

// The union list of every library's devices.
ULONG AllTokenRouter::EnumerateDevices(const std::vector<std::string>& list, BOOL bPresent, LPSTR szNameList,
                                       ULONG capacity, ULONG* pulSize) const {
  TokenWalk walk = WalkAllTokens(list, bPresent, kEnumDevTexts, kEnumOk);
  if (walk.devices.empty()) return SAR_FAIL;
  std::string made;
  for (const TokenDevice& d : walk.devices) made.append(d.name).push_back('\0');
  made.push_back('\0');
  return HandOverNameList(kEnumDev, made, szNameList, capacity, pulSize);
}
