#include "enum_dev_ex.h"

#include <cstring>

#include "dispatch/forward.h"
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

ULONG SKF_EnumDev_Ex(BOOL bPresent, LPSTR szNameList, ULONG* pulSize) {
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
  // are dropped once the records are filled anew, so that a thread polling
  // for hours holds at most one reference per record. Dropping them only
  // afterwards keeps a library that is found again from being unloaded and
  // loaded once more at every poll.
  HMODULE previous[SKF_TABLE_SIZE];
  for (int k = 0; k < SKF_TABLE_SIZE; ++k) {
    previous[k] = records[k].hModule;
    ClearSKFAPI(&records[k]);
  }
  struct DropPrevious {
    HMODULE* modules;
    ~DropPrevious() {
      for (int k = 0; k < SKF_TABLE_SIZE; ++k)
        if (modules[k]) FreeLibrary(modules[k]);
    }
  } dropPrevious{previous};

  VendorNames names;
  for (size_t j = 0; j < list.size(); ++j) {
    int len = ProbeEntry(&records[0], list[j], static_cast<int>(j), bPresent, kEnumDevExTexts, &names);
    if (len <= 0) continue;

    // Name k goes with record k. The walk ends at an empty name, at a name
    // that is not terminated inside the vendor's 1024 bytes or does not fit
    // a record, and after the eighth name (one record each). The list is
    // made here first and reaches the caller only when it fits.
    char made[ENUM_BUFFER_SIZE + 1];
    ULONG size = 0;
    for (int k = 0; k < SKF_TABLE_SIZE; ++k) {
      std::memcpy(records[k].szDevName, names.bytes + size, len + 1);
      std::memcpy(made + size, records[k].szDevName, len + 1);
      size += len + 1;
      len = NameLengthAt(names.bytes, ENUM_BUFFER_SIZE, size);
      if (len <= 0 || k + 1 == SKF_TABLE_SIZE) break;
      std::memcpy(records[k + 1].szDLLPath, records[0].szDLLPath, SKF_PATH_MAX);
      // A record that does not load still gets its name listed.
      LoadSKFAPI(&records[k + 1]);
    }
    made[size++] = '\0';
    WriteLog("SKF_EnumDev_Ex" LOG_WALK_PICK "%d", static_cast<int>(j));
    *pulSize = size;
    if (capacity < size) {
      WriteLog("SKF_EnumDev_Ex" LOG_TOO_SMALL "  ulSize = %ld  needed = %ld", capacity, size);
      return SAR_BUFFER_TOO_SMALL;
    }
    std::memcpy(szNameList, made, size);
    WriteLog("SKF_EnumDev_Ex" LOG_WALK_OK1);
    WriteLog("SKF_EnumDev_Ex" LOG_WALK_OK);
    return SAR_OK;
  }
  return SAR_FAIL;
}
