// Containers and certificates. Enumeration and certificate export take the
// vendor adaptations: some vendor libraries need them done differently.
#include "dispatch/adaptations.h"
#include "exports.h"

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
           Hx(hContainer), bSignFlag, Ul(ulCertLen));
  WriteLogData(pbCert, ulCertLen);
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

SKF_EXPORT ULONG WINAPI SKF_EnumContainer(HAPPLICATION hApplication, LPSTR szContainerName,
                                          ULONG* pulSize) {
  WriteLog("SKF_EnumContainer begin, hApplication=" HX, Hx(hApplication));
  ULONG capacity = CapacityOf(pulSize);
  if (szContainerName && ContainersListedInFile(hApplication))
    return EnumContainerFromFile(hApplication, szContainerName, pulSize, capacity, SKF_GetFileInfo);
  return Forward(&SKFAPI::SKF_EnumContainer, EndRet("SKF_EnumContainer end ok dwRet = %d"),
                 hApplication, szContainerName, pulSize);
}

SKF_EXPORT ULONG WINAPI SKF_ExportCertificate(HCONTAINER hContainer, BOOL bSignFlag, BYTE* pbCert,
                                              ULONG* pulCertLen) {
  WriteLog("SKF_ExportCertificate begin, hContainer=" HX ", bSignFlag=%x", Hx(hContainer), bSignFlag);
  bool retry = bSignFlag && CertificateRetriesOtherPair(hContainer);
  ULONG capacity = CapacityOf(pulCertLen);
  auto end = EndRet("SKF_ExportCertificate end ok dwRet = %d");
  bool called;
  ULONG rv = ForwardTracked(&called, &SKFAPI::SKF_ExportCertificate, end, hContainer, bSignFlag,
                            pbCert, pulCertLen);
  if (!called || !retry || rv == SAR_OK) return rv;
  RestoreCapacity(pulCertLen, capacity);
  return Forward(&SKFAPI::SKF_ExportCertificate, end, hContainer, FALSE, pbCert, pulCertLen);
}
