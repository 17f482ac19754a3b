// Applications and files. The PINs of a new application are forwarded but
// never logged.
#include "dispatch/forward.h"
#include "exports.h"
#include "pin/pin_binding.h"

SKF_EXPORT ULONG WINAPI SKF_CreateApplication(DEVHANDLE hDev, LPSTR szAppName, LPSTR szAdminPin,
                                              DWORD dwAdminPinRetryCount, LPSTR szUserPin,
                                              DWORD dwUserPinRetryCount, DWORD dwCreateFileRights,
                                              HAPPLICATION* phApplication) {
  WriteLog("SKF_CreateApplication begin, hDev=" HX ", szAppName=%s, dwAdminPinRetryCount=%lx, "
           "dwUserPinRetryCount=%lx, dwCreateFileRights=%lx",
           Hx(hDev), szAppName, Ul(dwAdminPinRetryCount), Ul(dwUserPinRetryCount), Ul(dwCreateFileRights));
  return Forward(&SKFAPI::SKF_CreateApplication,
                 Then(EndOut("SKF_CreateApplication end ok, phApplication=" HX, phApplication),
                      NoteOpened(hDev, szAppName, phApplication)),
                 hDev,
                 szAppName, szAdminPin, dwAdminPinRetryCount, szUserPin, dwUserPinRetryCount,
                 dwCreateFileRights, phApplication);
}

SKF_EXPORT ULONG WINAPI SKF_EnumApplication(DEVHANDLE hDev, LPSTR szAppName, ULONG* pulSize) {
  WriteLog("SKF_EnumApplication begin, hDev=" HX, Hx(hDev));
  return Forward(&SKFAPI::SKF_EnumApplication, EndRet("SKF_EnumApplication end ok dwRet = %d"),
                 hDev, szAppName, pulSize);
}

SKF_EXPORT ULONG WINAPI SKF_DeleteApplication(DEVHANDLE hDev, LPSTR szAppName) {
  WriteLog("SKF_DeleteApplication begin, hDev=" HX ", szAppName=%s", Hx(hDev), szAppName);
  return Forward(&SKFAPI::SKF_DeleteApplication,
                 EndRet("SKF_DeleteApplication end ok dwRet = %d"), hDev, szAppName);
}

SKF_EXPORT ULONG WINAPI SKF_OpenApplication(DEVHANDLE hDev, LPSTR szAppName,
                                            HAPPLICATION* phApplication) {
  WriteLog("SKF_OpenApplication begin, hDev=" HX ", szAppName=%s", Hx(hDev), szAppName);
  return Forward(&SKFAPI::SKF_OpenApplication,
                 Then(EndOut("SKF_OpenApplication end ok, phApplication=" HX, phApplication),
                      NoteOpened(hDev, szAppName, phApplication)),
                 hDev, szAppName, phApplication);
}

SKF_EXPORT ULONG WINAPI SKF_CloseApplication(HAPPLICATION hApplication) {
  WriteLog("SKF_CloseApplication begin, hApplication=" HX, Hx(hApplication));
  return Forward(&SKFAPI::SKF_CloseApplication,
                 Then(EndRet("SKF_CloseApplication end ok dwRet = %d"), NoteClosed(hApplication)), hApplication);
}

SKF_EXPORT ULONG WINAPI SKF_CreateFile(HAPPLICATION hApplication, LPSTR szFileName,
                                       ULONG ulFileSize, ULONG ulReadRights, ULONG ulWriteRights) {
  WriteLog("SKF_CreateFile begin, hApplication=" HX ", szFileName=%s, ulFileSize=%lx, "
           "ulReadRights=%lx, ulWriteRights=%lx",
           Hx(hApplication), szFileName, Ul(ulFileSize), Ul(ulReadRights), Ul(ulWriteRights));
  return Forward(&SKFAPI::SKF_CreateFile, EndRet("SKF_CreateFile end ok dwRet = %d"),
                 hApplication, szFileName, ulFileSize, ulReadRights, ulWriteRights);
}

SKF_EXPORT ULONG WINAPI SKF_DeleteFile(HAPPLICATION hApplication, LPSTR szFileName) {
  WriteLog("SKF_DeleteFile begin, hApplication=" HX ", szFileName=%s", Hx(hApplication), szFileName);
  return Forward(&SKFAPI::SKF_DeleteFile, EndRet("SKF_DeleteFile end ok dwRet = %d"),
                 hApplication, szFileName);
}

SKF_EXPORT ULONG WINAPI SKF_EnumFiles(HAPPLICATION hApplication, LPSTR szFileList,
                                      ULONG* pulSize) {
  WriteLog("SKF_EnumFiles begin, hApplication=" HX, Hx(hApplication));
  return Forward(&SKFAPI::SKF_EnumFiles, EndRet("SKF_EnumFiles end ok dwRet = %d"), hApplication,
                 szFileList, pulSize);
}

SKF_EXPORT ULONG WINAPI SKF_GetFileInfo(HAPPLICATION hApplication, LPSTR szFileName,
                                        FILEATTRIBUTE* pFileInfo) {
  WriteLog("SKF_GetFileInfo begin, hApplication=" HX ", szFileName=%s", Hx(hApplication), szFileName);
  return Forward(&SKFAPI::SKF_GetFileInfo, EndRet("SKF_GetFileInfo end ok dwRet = %d"),
                 hApplication, szFileName, pFileInfo);
}

SKF_EXPORT ULONG WINAPI SKF_ReadFile(HAPPLICATION hApplication, LPSTR szFileName, ULONG ulOffset,
                                     ULONG ulSize, BYTE* pbOutData, ULONG* pulOutLen) {
  WriteLog("SKF_ReadFile begin, hApplication=" HX ", szFileName=%s, ulOffset=%lx, ulSize=%lx",
           Hx(hApplication), szFileName, Ul(ulOffset), Ul(ulSize));
  return Forward(&SKFAPI::SKF_ReadFile, EndRet("SKF_ReadFile end ok dwRet = %d"), hApplication,
                 szFileName, ulOffset, ulSize, pbOutData, pulOutLen);
}

SKF_EXPORT ULONG WINAPI SKF_WriteFile(HAPPLICATION hApplication, LPSTR szFileName, ULONG ulOffset,
                                      BYTE* pbData, ULONG ulSize) {
  WriteLog("SKF_WriteFile begin, hApplication=" HX ", szFileName=%s, ulOffset=%lx, ulSize=%lx",
           Hx(hApplication), szFileName, Ul(ulOffset), Ul(ulSize));
  WriteLogData(pbData, ulSize);
  return Forward(&SKFAPI::SKF_WriteFile, EndRet("SKF_WriteFile end ok dwRet = %d"), hApplication,
                 szFileName, ulOffset, pbData, ulSize);
}
