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

bool FirstRecordIs(const char* name) { return std::strcmp(g_SKFAPITable[0].szDLLPath, name) == 0; }

// Whether the current record has the entry point now.
template <typename Pfn>
bool HasEntry(Pfn SKFAPI::*slot) {
  SKFAPI* cur = g_pCurSKFAPI;
  return cur && cur->*slot;
}

}  // namespace

bool ContainersListedInFile() { return FirstRecordIs(kFileListLibrary); }
bool CertificateRetriesOtherPair() {
  return FirstRecordIs(kCertRetryLibrary1) || FirstRecordIs(kCertRetryLibrary2);
}
bool SignKeyRetriesEncryptionPair() { return FirstRecordIs(kCertRetryLibrary2); }
bool EncryptionKeyRetriesSignPair() { return FirstRecordIs(kKeyRetryLibrary); }
bool KeyNeedsCertificateFirst() { return FirstRecordIs(kCertFirstLibrary); }

void RestoreCapacity(ULONG* pulLen, ULONG capacity) {
  if (pulLen) *pulLen = capacity;
}

ULONG EnumContainerFromFile(HAPPLICATION hApplication, LPSTR szContainerName, ULONG* pulSize,
                            ULONG capacity, PFN_SKF_GetFileInfo getFileInfo) {
  if (!HasEntry(&SKFAPI::SKF_ReadFile)) return SAR_NOTSUPPORTYETERR;

  char szFileName[32] = {0};
  std::memcpy(szFileName, kContainerListFile, sizeof kContainerListFile);
  FILEATTRIBUTE attr;
  std::memset(&attr, 0, sizeof attr);
  std::unique_ptr<BYTE[]> list(new (std::nothrow) BYTE[kContainerListMax]());
  if (!list) return SAR_FAIL;
  ULONG ulReadLen = kContainerListMax;

  if (getFileInfo(hApplication, szFileName, &attr) != SAR_OK) return SAR_NOTSUPPORTYETERR;

  ULONG rv = Forward(&SKFAPI::SKF_ReadFile, NoEnd(), hApplication, static_cast<LPSTR>(szFileName),
                     0UL, attr.FileSize, list.get(), &ulReadLen);
  WriteLog("SKF_EnumContainer end ok dwRet = %ld", rv);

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
  if (!HasEntry(&SKFAPI::SKF_ExportPublicKey)) return SAR_NOTSUPPORTYETERR;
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
  if (!HasEntry(&SKFAPI::SKF_ExportCertificate) || !HasEntry(&SKFAPI::SKF_ExportPublicKey))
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
