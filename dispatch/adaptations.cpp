#include "adaptations.h"

#include <cstring>
#include <memory>
#include <new>

namespace {

const char kFileListLibrary[] = "gm3k_for_bjca.dll";    // container list in a file
const char kCertRetryLibrary1[] = "SKFAPI20289.dll";    // certificate: retry encryption pair
const char kCertRetryLibrary2[] = "EsecuSKF_TWCX.dll";  // certificate and key: retry encryption pair
const char kKeyRetryLibrary[] = "SKFAPI20059.dll";      // key: retry signature pair
const char kCertFirstLibrary[] = "SKF_RSAHDAPP.dll";    // key export needs a certificate export first

const char kContainerListFile[] = "BJCAENVSN";
const ULONG kContainerListMax = 204800;
const ULONG kCertBufferSize = 4096;

const HandleKinds kApp = KindBit(kApplicationHandle);
const HandleKinds kCon = KindBit(kContainerHandle);

bool ServingRecordIs(HANDLE h, HandleKinds kinds, const char* name) {
  const SKFAPI* rec = ActiveRouter().AdaptedRecord(h, kinds);
  return rec && std::strcmp(rec->szDLLPath, name) == 0;
}

// Whether the record serving the handle has the entry point now.
template <typename Pfn>
bool HasEntry(HANDLE h, HandleKinds kinds, Pfn SKFAPI::*slot) {
  const SKFAPI* cur = ActiveRouter().ServingRecord(h, kinds);
  return cur && cur->*slot;
}

}  // namespace

bool ContainersListedInFile(HAPPLICATION hApplication) {
  return ServingRecordIs(hApplication, kApp, kFileListLibrary);
}
bool CertificateRetriesOtherPair(HCONTAINER hContainer) {
  return ServingRecordIs(hContainer, kCon, kCertRetryLibrary1) || ServingRecordIs(hContainer, kCon, kCertRetryLibrary2);
}
bool SignKeyRetriesEncryptionPair(HCONTAINER hContainer) {
  return ServingRecordIs(hContainer, kCon, kCertRetryLibrary2);
}
bool EncryptionKeyRetriesSignPair(HCONTAINER hContainer) { return ServingRecordIs(hContainer, kCon, kKeyRetryLibrary); }
bool KeyNeedsCertificateFirst(HCONTAINER hContainer) { return ServingRecordIs(hContainer, kCon, kCertFirstLibrary); }

void RestoreCapacity(ULONG* pulLen, ULONG capacity) {
  if (pulLen) *pulLen = capacity;
}

ULONG EnumContainerFromFile(HAPPLICATION hApplication, LPSTR szContainerName, ULONG* pulSize,
                            ULONG capacity, PFN_SKF_GetFileInfo getFileInfo) {
  if (!HasEntry(hApplication, kApp, &SKFAPI::SKF_ReadFile)) return SAR_NOTSUPPORTYETERR;

  char szFileName[32] = {0};
  std::memcpy(szFileName, kContainerListFile, sizeof kContainerListFile);
  FILEATTRIBUTE attr;
  std::memset(&attr, 0, sizeof attr);
  std::unique_ptr<BYTE[]> list(new (std::nothrow) BYTE[kContainerListMax]());
  if (!list) return SAR_FAIL;
  ULONG ulReadLen = kContainerListMax;

  if (getFileInfo(hApplication, szFileName, &attr) != SAR_OK) return SAR_NOTSUPPORTYETERR;

  // Never more than the buffer holds, whatever size the token reports.
  const ULONG ulAsked = attr.FileSize < kContainerListMax ? attr.FileSize : kContainerListMax;
  ULONG rv = Forward(&SKFAPI::SKF_ReadFile, NoEnd(), hApplication, static_cast<LPSTR>(szFileName),
                     0UL, ulAsked, list.get(), &ulReadLen);
  WriteLog("SKF_EnumContainer end ok dwRet = %ld", Ul(rv));

  // A vendor that reports more than the buffer holds cannot make us copy
  // past it; and the list with its terminating zero must fit the caller's.
  if (ulReadLen > kContainerListMax) ulReadLen = kContainerListMax;
  if (!pulSize || ulReadLen >= capacity) {
    if (pulSize) *pulSize = ulReadLen + 1;
    return rv != SAR_OK ? rv : SAR_BUFFER_TOO_SMALL;
  }
  *pulSize = ulReadLen;
  std::memcpy(szContainerName, list.get(), ulReadLen);
  szContainerName[ulReadLen] = '\0';
  return rv;
}

ULONG ExportPublicKeyWithRetry(HCONTAINER hContainer, BOOL first, BOOL second, BYTE* pbBlob,
                               ULONG* pulBlobLen, ULONG capacity) {
  if (!HasEntry(hContainer, kCon, &SKFAPI::SKF_ExportPublicKey)) return SAR_NOTSUPPORTYETERR;
  auto end = EndRet("Korvan_SKF_ExportPublicKey end ok dwRet = %d");
  bool called;
  ULONG rv = ForwardTracked(&called, &SKFAPI::SKF_ExportPublicKey, end, hContainer, first, pbBlob,
                            pulBlobLen);
  if (!called || rv == SAR_OK) return rv;
  RestoreCapacity(pulBlobLen, capacity);
  return Forward(&SKFAPI::SKF_ExportPublicKey, end, hContainer, second, pbBlob, pulBlobLen);
}

ULONG ExportPublicKeyAfterCertificate(HCONTAINER hContainer, BOOL bSignFlag, BYTE* pbBlob,
                                      ULONG* pulBlobLen, ULONG capacity) {
  if (!HasEntry(hContainer, kCon, &SKFAPI::SKF_ExportCertificate) ||
      !HasEntry(hContainer, kCon, &SKFAPI::SKF_ExportPublicKey))
    return SAR_NOTSUPPORTYETERR;
  BYTE cert[kCertBufferSize] = {0};
  ULONG ulCertLen = kCertBufferSize;
  ULONG rv = Forward(&SKFAPI::SKF_ExportCertificate, NoEnd(), hContainer, bSignFlag,
                     static_cast<BYTE*>(cert), &ulCertLen);
  if (rv != SAR_OK) return rv;
  bool called;
  rv = ForwardTracked(&called, &SKFAPI::SKF_ExportPublicKey, EndPublicKey(pulBlobLen), hContainer,
                      bSignFlag, pbBlob, pulBlobLen);
  if (!called || !bSignFlag || rv == SAR_OK) return rv;
  RestoreCapacity(pulBlobLen, capacity);
  return Forward(&SKFAPI::SKF_ExportPublicKey, NoEnd(), hContainer, FALSE, pbBlob, pulBlobLen);
}
