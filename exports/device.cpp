// Device selection, the device exports and access control. PIN arguments
// are forwarded but never logged.
#include "discovery/find_dev.h"
#include "dispatch/forward.h"
#include "exports.h"
#include "pin/pin_binding.h"
#include "pin/verify_pin.h"

SKF_EXPORT ULONG WINAPI SKF_ConnectDev(LPSTR szName, DEVHANDLE* phDev) {
  WriteLog("SKF_ConnectDev begin, szName=%s", szName);
  return ForwardByName(LookUpDeviceName(szName), &SKFAPI::SKF_ConnectDev,
                 Then(EndOut("SKF_ConnectDev end, ok phDev=" HX, phDev), NoteConnected(szName, phDev)), szName,
                 phDev);
}

SKF_EXPORT ULONG WINAPI SKF_DisConnectDev(DEVHANDLE hDev) {
  WriteLog("SKF_DisConnectDev begin, hDev=" HX, Hx(hDev));
  return Forward(&SKFAPI::SKF_DisConnectDev, EndRet("SKF_DisConnectDev end ok dwRet = %d"), hDev);
}

SKF_EXPORT ULONG WINAPI SKF_GetDevState(LPSTR szDevName, ULONG* pulDevState) {
  WriteLog("SKF_GetDevState begin, szDevName=%s", szDevName);
  return ForwardByName(LookUpDeviceName(szDevName), &SKFAPI::SKF_GetDevState,
                 EndOut("SKF_GetDevState end ok, pulDevState=%x", pulDevState), szDevName,
                 pulDevState);
}

SKF_EXPORT ULONG WINAPI SKF_SetLabel(DEVHANDLE hDev, LPSTR szLabel) {
  WriteLog("SKF_SetLabel begin, hDev=" HX ", szLabel=%s", Hx(hDev), szLabel);
  return Forward(&SKFAPI::SKF_SetLabel, EndRet("SKF_SetLabel end ok dwRet = %d"), hDev, szLabel);
}

SKF_EXPORT ULONG WINAPI SKF_GetDevInfo(DEVHANDLE hDev, DEVINFO* pDevInfo) {
  WriteLog("SKF_GetDevInfo begin, hDev=" HX, Hx(hDev));
  return Forward(&SKFAPI::SKF_GetDevInfo, EndRet("SKF_GetDevInfo end ok dwRet = %d"), hDev,
                 pDevInfo);
}

SKF_EXPORT ULONG WINAPI SKF_LockDev(DEVHANDLE hDev, ULONG ulTimeOut) {
  WriteLog("SKF_LockDev begin, hDev=" HX ", ulTimeOut=%lx", Hx(hDev), Ul(ulTimeOut));
  return Forward(&SKFAPI::SKF_LockDev, EndRet("SKF_LockDev end ok dwRet = %d"), hDev, ulTimeOut);
}

SKF_EXPORT ULONG WINAPI SKF_UnlockDev(DEVHANDLE hDev) {
  WriteLog("SKF_UnlockDev begin, hDev=" HX, Hx(hDev));
  return Forward(&SKFAPI::SKF_UnlockDev, EndRet("SKF_UnlockDev end ok dwRet = %d"), hDev);
}

// A raw command and its response may carry PINs or keys: neither is dumped.
SKF_EXPORT ULONG WINAPI SKF_Transmit(DEVHANDLE hDev, BYTE* pbCommand, ULONG ulCommandLen,
                                     BYTE* pbData, ULONG* pulDataLen) {
  WriteLog("SKF_Transmit begin, hDev=" HX, Hx(hDev));
  return Forward(&SKFAPI::SKF_Transmit, EndRet("SKF_Transmit end ok dwRet = %d"), hDev, pbCommand,
                 ulCommandLen, pbData, pulDataLen);
}

SKF_EXPORT ULONG WINAPI SKF_ChangeDevAuthKey(DEVHANDLE hDev, BYTE* pbKeyValue, ULONG ulKeyLen) {
  WriteLog("SKF_ChangeDevAuthKey begin, hDev=" HX, Hx(hDev));
  return Forward(&SKFAPI::SKF_ChangeDevAuthKey, EndRet("SKF_ChangeDevAuthKey end ok dwRet = %d"),
                 hDev, pbKeyValue, ulKeyLen);
}

SKF_EXPORT ULONG WINAPI SKF_DevAuth(DEVHANDLE hDev, BYTE* pbAuthData, ULONG ulLen) {
  WriteLog("SKF_DevAuth begin, hDev=" HX, Hx(hDev));
  return Forward(&SKFAPI::SKF_DevAuth, EndRet("SKF_DevAuth end ok dwRet = %d"), hDev, pbAuthData,
                 ulLen);
}

SKF_EXPORT ULONG WINAPI SKF_ChangePIN(HAPPLICATION hApplication, ULONG ulPINType, LPSTR szOldPin,
                                      LPSTR szNewPin, ULONG* pulRetryCount) {
  WriteLog("SKF_ChangePIN begin, hApplication=" HX ", ulPINType=%lx", Hx(hApplication), Ul(ulPINType));
  return Forward(&SKFAPI::SKF_ChangePIN,
                 Then(EndRet("SKF_ChangePIN end ok dwRet = %d"), ForgetPinAfter(kChangedPin, hApplication, ulPINType)),
                 hApplication, ulPINType, szOldPin, szNewPin, pulRetryCount);
}

SKF_EXPORT ULONG WINAPI SKF_GetPINInfo(HAPPLICATION hApplication, ULONG ulPINType,
                                       ULONG* pulMaxRetryCount, ULONG* pulRemainRetryCount,
                                       BOOL* pbDefaultPin) {
  WriteLog("SKF_GetPINInfo begin, hApplication=" HX ", ulPINType=%lx", Hx(hApplication), Ul(ulPINType));
  return Forward(&SKFAPI::SKF_GetPINInfo, [&](ULONG) {
    WriteLog("SKF_GetPINInfo end ok, pulMaxRetryCount=%x, pulRemainRetryCount=%x, pbDefaultPin=%x",
             Out(pulMaxRetryCount), Out(pulRemainRetryCount), Out(pbDefaultPin));
  }, hApplication, ulPINType, pulMaxRetryCount, pulRemainRetryCount, pbDefaultPin);
}

SKF_EXPORT ULONG WINAPI SKF_UnblockPIN(HAPPLICATION hApplication, LPSTR szAdminPIN,
                                       LPSTR szNewUserPIN, ULONG* pulRetryCount) {
  WriteLog("SKF_UnblockPIN begin, hApplication=" HX, Hx(hApplication));
  return Forward(&SKFAPI::SKF_UnblockPIN,
                 Then(EndRet("SKF_UnblockPIN end ok dwRet = %d"), ForgetPinAfter(kUnblockedPin, hApplication)),
                 hApplication, szAdminPIN, szNewUserPIN, pulRetryCount);
}

SKF_EXPORT ULONG WINAPI SKF_ClearSecureState(HAPPLICATION hApplication) {
  WriteLog("SKF_ClearSecureState begin, hApplication=" HX, Hx(hApplication));
  return Forward(&SKFAPI::SKF_ClearSecureState,
                 Then(EndRet("SKF_ClearSecureState end ok dwRet = %d"), ForgetPinAfter(kLoggedOut, hApplication)),
                 hApplication);
}

// Formatting is not offered: the call succeeds without touching any token.
SKF_EXPORT ULONG WINAPI SKF_FormatCard(ULONG) { return SAR_OK; }
