#include "enum_dev_ex.h"

#include <cstring>

#include "device_names.h"
#include "dispatch/forward.h"
#include "dispatch/module_ref.h"
#include "enum_probe.h"
#include "module_list.h"
#include "support/log_texts.h"

thread_local SKFAPI tls_SKFAPITable[SKF_TABLE_SIZE];

namespace {

const EnumLogTexts kEnumDevExTexts = {
    "SKF_EnumDev_Ex" LOG_WALK_ENTRY "%d" LOG_WALK_ENTRY_MARK "%s",
    LOG_VENDOR_PART "SKF_EnumDevEx" LOG_WALK_START "%d",
    LOG_VENDOR_PART "SKF_EnumDevEx" LOG_WALK_VENDOR_END "%ld  nTempListSize = %ld",
    "SKF_EnumDev_Ex" LOG_WALK_RELEASE "%d",
};

}  // namespace

void ReleaseThreadSKFAPITable() {
  for (SKFAPI& rec : tls_SKFAPITable) ReleaseRecord(&rec);
}

ULONG EnumThreadDevices(BOOL bPresent, LPSTR szNameList, ULONG* pulSize) {
  WriteLog("SKF_EnumDev_Ex begin, bPresent=%x", bPresent);
  if (!pulSize) return SAR_INVALIDPARAMERR;
  std::vector<std::string> list = ReadModuleList(false);
  if (!szNameList) {
    *pulSize = ENUM_BUFFER_SIZE;
    WriteLog("SKF_EnumDev_Ex" LOG_WALK_NULL_OK);
    return SAR_OK;
  }
  // The incoming size is the capacity of the caller's buffer.
  const ULONG capacity = *pulSize;
  *pulSize = 0;

  SKFAPI* records = tls_SKFAPITable;
  // The references that the records hold from this thread's previous call
  // are dropped when this call ends, once the records are filled anew, so
  // that a thread polling for hours holds at most one reference per record.
  // Dropping them only then keeps a library that is found again from being
  // unloaded and loaded once more at every poll.
  ModuleRef previous[SKF_TABLE_SIZE];
  for (int k = 0; k < SKF_TABLE_SIZE; ++k) {
    previous[k] = ModuleRef(records[k].hModule);
    ClearSKFAPI(&records[k]);
  }

  VendorNames names;
  for (size_t j = 0; j < list.size(); ++j) {
    if (ProbeEntry(&records[0], list[j], static_cast<int>(j), bPresent, kEnumDevExTexts, &names) <= 0) continue;

    // Name k goes with record k, which holds a reference of its own to the
    // library; a record that does not load still gets its name listed. The
    // list is made here first and reaches the caller only when it fits.
    const std::vector<std::string> devices = VendorDeviceNames(names.bytes, ENUM_BUFFER_SIZE, SKF_TABLE_SIZE);
    std::string made;
    for (size_t k = 0; k < devices.size(); ++k) {
      SKFAPI& rec = records[k];
      if (k > 0) {
        std::strcpy(rec.szDLLPath, records[0].szDLLPath);
        LoadSKFAPI(&rec);
      }
      std::strcpy(rec.szDevName, devices[k].c_str());
      made.append(devices[k]).push_back('\0');
    }
    made.push_back('\0');
    WriteLog("SKF_EnumDev_Ex" LOG_WALK_PICK "%d", static_cast<int>(j));
    return HandOverNameList("SKF_EnumDev_Ex", made, szNameList, capacity, pulSize);
  }
  return SAR_FAIL;
}
