#include "enum_dev.h"

#include <cstring>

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

}  // namespace

ULONG EnumFirstDevice(BOOL bPresent, LPSTR szNameList, ULONG* pulSize) {
  std::vector<std::string> list = ReadModuleList(true);
  if (!szNameList) {
    WriteLog("SKF_EnumDev" LOG_WALK_NULL_OK);
    *pulSize = ENUM_BUFFER_SIZE;
    return SAR_OK;
  }
  // The incoming size is the capacity of the caller's buffer.
  const ULONG capacity = *pulSize;
  *pulSize = 0;

  // Each entry is tried in a record of its own; only a library with devices
  // reaches record 0.
  SKFAPI trial = {};
  VendorNames names;
  for (size_t i = 0; i < list.size(); ++i) {
    int len = ProbeEntry(&trial, list[i], static_cast<int>(i), bPresent, kEnumDevTexts, &names);
    if (len <= 0) continue;

    KeepFoundDevice(trial, list[i], names.bytes);
    WriteLog("SKF_EnumDev" LOG_WALK_PICK "%d", static_cast<int>(i));
    // The name, its NUL and the NUL that ends the list.
    const ULONG needed = static_cast<ULONG>(len) + 2;
    *pulSize = needed;
    if (capacity < needed) {
      WriteLog("SKF_EnumDev" LOG_TOO_SMALL "  ulSize = %ld  needed = %ld", capacity, needed);
      return SAR_BUFFER_TOO_SMALL;
    }
    std::memcpy(szNameList, names.bytes, len + 1);
    szNameList[len + 1] = '\0';
    WriteLog("SKF_EnumDev" LOG_WALK_OK1);
    WriteLog("SKF_EnumDev" LOG_WALK_OK);
    return SAR_OK;
  }
  // No token: the device found before, if any, is gone from record 0.
  if (!list.empty()) PutRecord(0, nullptr, nullptr);
  return SAR_FAIL;
}
