#include "enum_dev_ex.h"

#include <cstring>

#include "dispatch/forward.h"
#include "module_list.h"

#define ENUM_EX_BUFFER_SIZE 1024

thread_local SKFAPI tls_SKFAPITable[SKF_TABLE_SIZE];

namespace {

void Release(SKFAPI* rec) {
  FreeSKFAPI(*rec);
  ClearSKFAPI(rec);
}

}  // namespace

void ReleaseThreadSKFAPITable() {
  for (SKFAPI& rec : tls_SKFAPITable) Release(&rec);
}

ULONG SKF_EnumDev_Ex(BOOL bPresent, LPSTR szNameList, ULONG* pulSize) {
  // One byte more than the vendor is told, so a list always ends inside.
  char names[ENUM_EX_BUFFER_SIZE + 1];
  std::memset(names, 0, sizeof names);
  WriteLog("SKF_EnumDev_Ex begin, bPresent=%x", bPresent);
  if (!pulSize) return SAR_INVALIDPARAMERR;
  std::vector<std::string> list = ReadModuleList(false);
  if (!szNameList) {
    *pulSize = ENUM_EX_BUFFER_SIZE;
    WriteLog("SKF_EnumDev_Ex NULL ok");
    return SAR_OK;
  }
  *pulSize = 0;

  SKFAPI* T = tls_SKFAPITable;
  // The references that the records hold from this thread's previous call
  // are dropped once the records are filled anew, so that a thread polling
  // for hours holds at most one reference per record. Dropping them only
  // afterwards keeps a library that is found again from being unloaded and
  // loaded once more at every poll.
  HMODULE previous[SKF_TABLE_SIZE];
  for (int k = 0; k < SKF_TABLE_SIZE; ++k) {
    previous[k] = T[k].hModule;
    ClearSKFAPI(&T[k]);
  }
  struct DropPrevious {
    HMODULE* modules;
    ~DropPrevious() {
      for (int k = 0; k < SKF_TABLE_SIZE; ++k)
        if (modules[k]) FreeLibrary(modules[k]);
    }
  } dropPrevious{previous};

  for (size_t j = 0; j < list.size(); ++j) {
    const std::string& entry = list[j];
    WriteLog("SKF_EnumDev_Ex  szDLLPath i = %d  || %s", static_cast<int>(j), entry.c_str());
    std::strncpy(T[0].szDLLPath, entry.c_str(), SKF_PATH_MAX - 1);
    T[0].szDLLPath[SKF_PATH_MAX - 1] = '\0';
    if (LoadSKFAPI(&T[0]) != 1) continue;

    std::memset(names, 0, sizeof names);
    ULONG nTempListSize = ENUM_EX_BUFFER_SIZE;
    WriteLog("Korvan_SKF_EnumDevEx Start j = %d", 0);
    ULONG dwRet = T[0].SKF_EnumDev(bPresent, names, &nTempListSize);
    WriteLog("Korvan_SKF_EnumDevEx End  dwRet = %ld  nTempListSize = %ld", dwRet, nTempListSize);

    // A first name that is empty, unterminated or too long for a record
    // leaves nothing to list: the vendor counts as having no device.
    int len = FirstDeviceNameLength(dwRet, nTempListSize, names, ENUM_EX_BUFFER_SIZE);
    if (len <= 0) {
      Release(&T[0]);
      WriteLog("SKF_EnumDev_Ex FreeSKFAPI  j = %d", 0);
      continue;
    }

    // Name k goes with record k. The walk ends at an empty name, at a name
    // that is not terminated inside the vendor's 1024 bytes or does not fit
    // a record, and after the eighth name (one record each).
    size_t pos = 0;
    for (int k = 0; k < SKF_TABLE_SIZE; ++k) {
      std::memcpy(T[k].szDevName, names + pos, len + 1);
      std::memcpy(szNameList + *pulSize, T[k].szDevName, len + 1);
      *pulSize += len + 1;
      szNameList[*pulSize] = '\0';
      pos += len + 1;
      len = NameLengthAt(names, ENUM_EX_BUFFER_SIZE, pos);
      if (len <= 0 || k + 1 == SKF_TABLE_SIZE) break;
      std::memcpy(T[k + 1].szDLLPath, T[0].szDLLPath, SKF_PATH_MAX);
      // A record that does not load still gets its name listed.
      LoadSKFAPI(&T[k + 1]);
    }
    WriteLog("SKF_EnumDev_Ex ok  i = %d", static_cast<int>(j));
    WriteLog("SKF_EnumDev_Ex ok1");
    *pulSize += 1;
    WriteLog("SKF_EnumDev_Ex ok");
    return SAR_OK;
  }
  *pulSize = 0;
  return SAR_FAIL;
}
