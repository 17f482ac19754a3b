// What a few vendor libraries need done their way for container enumeration,
// certificate export and public-key export. The library is told by the path
// in the first record (in all-token mode: in the record of the library that
// issued the handle), compared whole and case-sensitively on every call; a
// path with a directory part or in other letter case gets plain forwarding.
// Every vendor call goes through the current record, read afresh (in
// all-token mode: the issuing library's record). The exports of the three
// calls write their begin lines and choose by the questions below.
#pragma once

#include "forward.h"

// The library keeps its container list in an application file.
bool ContainersListedInFile(HAPPLICATION hApplication);
// A failed signature certificate is tried once more as the encryption one.
bool CertificateRetriesOtherPair(HCONTAINER hContainer);
// A failed public key is tried once more with the other pair: the signature
// key as the encryption key, or the encryption key as the signature key.
bool SignKeyRetriesEncryptionPair(HCONTAINER hContainer);
bool EncryptionKeyRetriesSignPair(HCONTAINER hContainer);
// The library hands out a public key only after its certificate was read.
bool KeyNeedsCertificateFirst(HCONTAINER hContainer);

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
void RestoreCapacity(ULONG* pulLen, ULONG capacity);

// The container list as the application file holds it, with the end line
// "SKF_EnumContainer end ok dwRet = %ld". The file's size is asked through
// getFileInfo, the caller's own export, so that the query shows in the log.
ULONG EnumContainerFromFile(HAPPLICATION hApplication, LPSTR szContainerName, ULONG* pulSize,
                            ULONG capacity, PFN_SKF_GetFileInfo getFileInfo);

// One public-key export with the "Korvan_" end line and no dump; a failure
// is tried once more with the other key pair.
ULONG ExportPublicKeyWithRetry(HCONTAINER hContainer, BOOL first, BOOL second, BYTE* pbBlob,
                               ULONG* pulBlobLen, ULONG capacity);

// "SKF_ExportPublicKey end ok dwRet = %d *pulBlobLen = %d".
inline auto EndPublicKey(const ULONG* pulBlobLen) {
  return [pulBlobLen](ULONG rv) {
    WriteLog("SKF_ExportPublicKey end ok dwRet = %ld *pulBlobLen = %d", Ul(rv), Out(pulBlobLen));
  };
}

// The certificate of the same pair first, into a buffer of our own; its
// failure ends the call. A failed signature key is tried once more as the
// encryption key, without another end line.
ULONG ExportPublicKeyAfterCertificate(HCONTAINER hContainer, BOOL bSignFlag, BYTE* pbBlob,
                                      ULONG* pulBlobLen, ULONG capacity);
