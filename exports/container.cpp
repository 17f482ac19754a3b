// Containers and certificates. Enumeration and certificate export are in
// adaptations.cpp: some vendor libraries need them done differently.
#include "exports.h"
#include "forward.h"

SKF_EXPORT ULONG WINAPI SKF_CreateContainer(HAPPLICATION hApplication, LPSTR szContainerName,
                                            HCONTAINER* phContainer) {
  WriteLog("SKF_CreateContainer begin, hApplication=" HX ", szContainerName=%s", Hx(hApplication),
           szContainerName);
  return Forward(&SKFAPI::SKF_CreateContainer,
                 EndOut("SKF_CreateContainer end ok, phContainer=" HX, phContainer), hApplication,
                 szContainerName, phContainer);
}

SKF_EXPORT ULONG WINAPI SKF_DeleteContainer(HAPPLICATION hApplication, LPSTR szContainerName) {
  WriteLog("SKF_DeleteContainer begin, hApplication=" HX ", szContainerName=%s", Hx(hApplication),
           szContainerName);
  return Forward(&SKFAPI::SKF_DeleteContainer, EndRet("SKF_DeleteContainer end ok dwRet = %d"),
                 hApplication, szContainerName);
}

SKF_EXPORT ULONG WINAPI SKF_OpenContainer(HAPPLICATION hApplication, LPSTR szContainerName,
                                          HCONTAINER* phContainer) {
  WriteLog("SKF_OpenContainer begin, hApplication=" HX ", szContainerName=%s", Hx(hApplication),
           szContainerName);
  return Forward(&SKFAPI::SKF_OpenContainer,
                 EndOut("SKF_OpenContainer end ok, phContainer=" HX, phContainer), hApplication,
                 szContainerName, phContainer);
}

SKF_EXPORT ULONG WINAPI SKF_CloseContainer(HCONTAINER hContainer) {
  WriteLog("SKF_CloseContainer begin, hContainer=" HX, Hx(hContainer));
  return Forward(&SKFAPI::SKF_CloseContainer, EndRet("SKF_CloseContainer end ok dwRet = %d"),
                 hContainer);
}

SKF_EXPORT ULONG WINAPI SKF_GetContianerProperty(HCONTAINER hContainer, ULONG* pulConProperty) {
  WriteLog("SKF_GetContianerProperty begin, hContainer=" HX, Hx(hContainer));
  return Forward(&SKFAPI::SKF_GetContianerProperty,
                 EndOut("SKF_GetContianerProperty end ok, pulConProperty=%x", pulConProperty),
                 hContainer, pulConProperty);
}

SKF_EXPORT ULONG WINAPI SKF_ImportCertificate(HCONTAINER hContainer, BOOL bSignFlag, BYTE* pbCert,
                                              ULONG ulCertLen) {
  WriteLog("SKF_ImportCertificate begin, hContainer=" HX ", bSignFlag=%x, ulCertLen=%lx",
           Hx(hContainer), bSignFlag, ulCertLen);
  WriteLogHex(pbCert, ulCertLen);
  return Forward(&SKFAPI::SKF_ImportCertificate, EndRet("SKF_ImportCertificate end ok dwRet = %d"),
                 hContainer, bSignFlag, pbCert, ulCertLen);
}

SKF_EXPORT ULONG WINAPI SKF_GetContainerType(HCONTAINER hContainer, ULONG* pulContainerType) {
  WriteLog("SKF_GetContainerType begin, hContainer=" HX, Hx(hContainer));
  return Forward(&SKFAPI::SKF_GetContainerType,
                 EndOut("SKF_GetContainerType end ok, pulContainerType=%x", pulContainerType),
                 hContainer, pulContainerType);
}

// The misspelt name that some applications call: the same call in every
// respect, to the vendor's correctly spelt entry point.
SKF_EXPORT ULONG WINAPI SKF_GetContianerType(HCONTAINER hContainer, ULONG* pulContainerType) {
  return SKF_GetContainerType(hContainer, pulContainerType);
}
