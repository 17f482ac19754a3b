// SKF_EnumDev: the first listed vendor library that reports a device stays
// loaded in record 0, and its first device name is returned.
#include <cstring>

#include "dispatch/forward.h"
#include "module_list.h"

#define ENUM_BUFFER_SIZE 1024

SKF_EXPORT ULONG WINAPI SKF_EnumDev(BOOL bPresent, LPSTR szNameList, ULONG* pulSize) {
  WriteLog("SKF_EnumDev begin, bPresent=%x", bPresent);
  if (!pulSize) return SAR_INVALIDPARAMERR;
  std::vector<std::string> list = ReadModuleList(true);
  if (!szNameList) {
    WriteLog("SKF_EnumDev NULL ok");
    *pulSize = ENUM_BUFFER_SIZE;
    return SAR_OK;
  }
  *pulSize = 0;

  SKFAPI& rec = g_SKFAPITable[0];
  // One byte more than the vendor is told, so the list always ends inside.
  char names[ENUM_BUFFER_SIZE + 1];
  for (size_t i = 0; i < list.size(); ++i) {
    const std::string& entry = list[i];
    WriteLog("SKF_EnumDev  szDLLPath i = %d  || %s", static_cast<int>(i), entry.c_str());
    std::strncpy(rec.szDLLPath, entry.c_str(), SKF_PATH_MAX - 1);
    rec.szDLLPath[SKF_PATH_MAX - 1] = '\0';
    if (LoadSKFAPI(&rec) != 1) continue;

    std::memset(names, 0, sizeof names);
    ULONG nTempListSize = ENUM_BUFFER_SIZE;
    WriteLog("Korvan_SKF_EnumDev Start j = %d", 0);
    ULONG dwRet = rec.SKF_EnumDev(bPresent, names, &nTempListSize);
    WriteLog("Korvan_SKF_EnumDev End  dwRet = %ld  nTempListSize = %ld", dwRet, nTempListSize);

    int len = FirstDeviceNameLength(dwRet, nTempListSize, names, ENUM_BUFFER_SIZE);
    if (len <= 0) {
      FreeSKFAPI(rec);
      ClearSKFAPI(&rec);
      WriteLog("SKF_EnumDev FreeSKFAPI  j = %d", 0);
      continue;
    }

    if (std::strcmp(entry.c_str(), "GZCA_HLJ_SKF_API.dll") != 0)
      std::strcpy(g_szLastDLLPath, rec.szDLLPath);
    std::memcpy(rec.szDevName, names, len + 1);
    std::memcpy(szNameList, names, len + 1);
    *pulSize = len + 1;
    szNameList[*pulSize] = '\0';
    WriteLog("SKF_EnumDev ok  i = %d", static_cast<int>(i));
    WriteLog("SKF_EnumDev ok1");
    *pulSize += 1;
    WriteLog("SKF_EnumDev ok");
    return SAR_OK;
  }
  *pulSize = 0;
  return SAR_FAIL;
}
