#include "enum_dev.h"

#include <cstring>

#include "dispatch/forward.h"
#include "all_tokens.h"
#include "enum_probe.h"
#include "module_list.h"

namespace {

const EnumLogTexts kEnumDevTexts = {
    "SKF_EnumDev  szDLLPath i = %d  || %s",
    "Korvan_SKF_EnumDev Start j = %d",
    "Korvan_SKF_EnumDev End  dwRet = %ld  nTempListSize = %ld",
    "SKF_EnumDev FreeSKFAPI  j = %d",
};

}  // namespace

ULONG EnumFirstDevice(BOOL bPresent, LPSTR szNameList, ULONG* pulSize) {
  std::vector<std::string> list = ReadModuleList(true);
  EnsureRoutingMode();
  if (!szNameList) {
    WriteLog("SKF_EnumDev NULL ok");
    *pulSize = ENUM_BUFFER_SIZE;
    return SAR_OK;
  }
  // The incoming size is the capacity of the caller's buffer.
  const ULONG capacity = *pulSize;
  *pulSize = 0;
  if (AllTokenRouting()) return EnumAllTokens(list, bPresent, szNameList, capacity, pulSize);

  SKFAPI& rec = g_SKFAPITable[0];
  VendorNames names;
  for (size_t i = 0; i < list.size(); ++i) {
    int len = ProbeEntry(&rec, list[i], static_cast<int>(i), bPresent, kEnumDevTexts, &names);
    if (len <= 0) continue;

    KeepFoundDevice(&rec, list[i], names.bytes);
    WriteLog("SKF_EnumDev ok  i = %d", static_cast<int>(i));
    // The name, its NUL and the NUL that ends the list.
    const ULONG needed = static_cast<ULONG>(len) + 2;
    *pulSize = needed;
    if (capacity < needed) {
      WriteLog("SKF_EnumDev buffer too small  ulSize = %ld  needed = %ld", capacity, needed);
      return SAR_BUFFER_TOO_SMALL;
    }
    std::memcpy(szNameList, names.bytes, len + 1);
    szNameList[len + 1] = '\0';
    WriteLog("SKF_EnumDev ok1");
    WriteLog("SKF_EnumDev ok");
    return SAR_OK;
  }
  return SAR_FAIL;
}
