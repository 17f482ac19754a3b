// Device selection and the device exports that forward plainly.
#include "forward.h"

SKF_EXPORT ULONG WINAPI SKF_ConnectDev(LPSTR szName, DEVHANDLE* phDev) {
  WriteLog("SKF_ConnectDev begin, szName=%s", szName);
  SelectSKFAPI(szName);
  return Forward(&SKFAPI::SKF_ConnectDev, [&](ULONG) {
    WriteLog("SKF_ConnectDev end, ok phDev=%x", Out(phDev));
  }, szName, phDev);
}

SKF_EXPORT ULONG WINAPI SKF_DisConnectDev(DEVHANDLE hDev) {
  WriteLog("SKF_DisConnectDev begin, hDev=%x", Hx(hDev));
  return Forward(&SKFAPI::SKF_DisConnectDev, [&](ULONG rv) {
    WriteLog("SKF_DisConnectDev end ok dwRet = %d", rv);
  }, hDev);
}

SKF_EXPORT ULONG WINAPI SKF_GetDevState(LPSTR szDevName, ULONG* pulDevState) {
  WriteLog("SKF_GetDevState begin, szDevName=%s", szDevName);
  SelectSKFAPI(szDevName);
  return Forward(&SKFAPI::SKF_GetDevState, [&](ULONG) {
    WriteLog("SKF_GetDevState end ok, pulDevState=%x", Out(pulDevState));
  }, szDevName, pulDevState);
}

// Formatting is not offered: the call succeeds without touching any token.
SKF_EXPORT ULONG WINAPI SKF_FormatCard(ULONG) { return SAR_OK; }
