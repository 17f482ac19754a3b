// Container enumeration, certificate export and public-key export, which a
// few vendor libraries need done their way. The library is told by the path
// in the first record (in all-token mode: in the record of the library that
// issued the handle), compared whole and case-sensitively on every call; a
// path with a directory part or in other letter case gets plain forwarding.
// Every vendor call goes through the current record, read afresh (in
// all-token mode: the issuing library's record).
#include <cstring>
#include <memory>
#include <new>

#include "exports.h"
#include "forward.h"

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

bool FirstRecordIs(HANDLE h, HandleKinds kinds, const char* name) {
  const SKFAPI* rec = AdaptedRecord(h, kinds);
  return rec && std::strcmp(rec->szDLLPath, name) == 0;
}

// Whether the record serving the handle has the entry point now.
template <typename Pfn>
bool HasEntry(HANDLE h, HandleKinds kinds, Pfn SKFAPI::*slot) {
  SKFAPI* cur = ServingRecord(h, kinds);
  return cur && cur->*slot;
}

// Forward, telling also whether the vendor was reached.
template <typename Pfn, typename End, typename... Args>
ULONG ForwardTracked(bool* called, Pfn SKFAPI::*slot, End end, Args... args) {
  *called = false;
  return Forward(slot, [called, &end](ULONG rv) {
    *called = true;
    end(rv);
  }, args...);
}

// Puts the capacity the caller gave back into the length word before a
// retry: the failed call may have stored a required size larger than the
// buffer there, and the retry must not be told the buffer is that large.
void RestoreCapacity(ULONG* pulLen, ULONG capacity) {
  if (pulLen) *pulLen = capacity;
}

// The container list as the application file holds it.
ULONG EnumContainerFromFile(HAPPLICATION hApplication, LPSTR szContainerName, ULONG* pulSize,
                            ULONG capacity) {
  if (!HasEntry(hApplication, kApp, &SKFAPI::SKF_ReadFile)) return SAR_NOTSUPPORTYETERR;

  char szFileName[32] = {0};
  std::memcpy(szFileName, kContainerListFile, sizeof kContainerListFile);
  FILEATTRIBUTE attr;
  std::memset(&attr, 0, sizeof attr);
  std::unique_ptr<BYTE[]> list(new (std::nothrow) BYTE[kContainerListMax]());
  if (!list) return SAR_FAIL;
  ULONG ulReadLen = kContainerListMax;

  // Through our own export, so that the query shows in the log.
  if (SKF_GetFileInfo(hApplication, szFileName, &attr) != SAR_OK) return SAR_NOTSUPPORTYETERR;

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

// One public-key export with the "Korvan_" end line and no dump; a failure
// is tried once more with the other key pair.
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

// "SKF_ExportPublicKey end ok dwRet = %d *pulBlobLen = %d".
auto EndPublicKey(const ULONG* pulBlobLen) {
  return [pulBlobLen](ULONG rv) {
    WriteLog("SKF_ExportPublicKey end ok dwRet = %ld *pulBlobLen = %d", rv, Out(pulBlobLen));
  };
}

// For the library that hands out a key only after its certificate was read:
// the certificate of the same pair first, into a buffer of our own; its
// failure ends the call. A failed signature key is tried once more as the
// encryption key, without another end line.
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

}  // namespace

SKF_EXPORT ULONG WINAPI SKF_EnumContainer(HAPPLICATION hApplication, LPSTR szContainerName,
                                          ULONG* pulSize) {
  WriteLog("SKF_EnumContainer begin, hApplication=" HX, Hx(hApplication));
  ULONG capacity = CapacityOf(pulSize);
  if (szContainerName && FirstRecordIs(hApplication, kApp, kFileListLibrary))
    return EnumContainerFromFile(hApplication, szContainerName, pulSize, capacity);
  return Forward(&SKFAPI::SKF_EnumContainer, EndRet("SKF_EnumContainer end ok dwRet = %d"),
                 hApplication, szContainerName, pulSize);
}

SKF_EXPORT ULONG WINAPI SKF_ExportCertificate(HCONTAINER hContainer, BOOL bSignFlag, BYTE* pbCert,
                                              ULONG* pulCertLen) {
  WriteLog("SKF_ExportCertificate begin, hContainer=" HX ", bSignFlag=%x", Hx(hContainer), bSignFlag);
  bool retry = bSignFlag && (FirstRecordIs(hContainer, kCon, kCertRetryLibrary1) ||
                            FirstRecordIs(hContainer, kCon, kCertRetryLibrary2));
  ULONG capacity = CapacityOf(pulCertLen);
  auto end = EndRet("SKF_ExportCertificate end ok dwRet = %d");
  bool called;
  ULONG rv = ForwardTracked(&called, &SKFAPI::SKF_ExportCertificate, end, hContainer, bSignFlag,
                            pbCert, pulCertLen);
  if (!called || !retry || rv == SAR_OK) return rv;
  RestoreCapacity(pulCertLen, capacity);
  return Forward(&SKFAPI::SKF_ExportCertificate, end, hContainer, FALSE, pbCert, pulCertLen);
}

SKF_EXPORT ULONG WINAPI SKF_ExportPublicKey(HCONTAINER hContainer, BOOL bSignFlag, BYTE* pbBlob,
                                            ULONG* pulBlobLen) {
  WriteLog("SKF_ExportPublicKey begin, hContainer=" HX ", bSignFlag=%x", Hx(hContainer), bSignFlag);
  ULONG capacity = CapacityOf(pulBlobLen);

  if (bSignFlag && FirstRecordIs(hContainer, kCon, kCertRetryLibrary2))
    return ExportPublicKeyWithRetry(hContainer, bSignFlag, FALSE, pbBlob, pulBlobLen, capacity);
  if (!bSignFlag && FirstRecordIs(hContainer, kCon, kKeyRetryLibrary))
    return ExportPublicKeyWithRetry(hContainer, FALSE, TRUE, pbBlob, pulBlobLen, capacity);

  ULONG rv = FirstRecordIs(hContainer, kCon, kCertFirstLibrary)
                 ? ExportPublicKeyAfterCertificate(hContainer, bSignFlag, pbBlob, pulBlobLen, capacity)
                 : Forward(&SKFAPI::SKF_ExportPublicKey, EndPublicKey(pulBlobLen), hContainer,
                           bSignFlag, pbBlob, pulBlobLen);
  // Only a successful export's blob, and never past the caller's buffer.
  DumpOutput(rv, pbBlob, pulBlobLen, capacity);
  return rv;
}
