// RSA, ECC, key agreement and session keys. Signed data, signatures and
// wrapped keys are dumped; key blobs and plaintexts never are.
#include "dispatch/adaptations.h"
#include "exports.h"

SKF_EXPORT ULONG WINAPI SKF_GenExtRSAKey(DEVHANDLE hDev, ULONG ulBitsLen, RSAPRIVATEKEYBLOB* pBlob) {
  WriteLog("SKF_GenExtRSAKey begin, hDev=" HX ", ulBitsLen=%lx", Hx(hDev), Ul(ulBitsLen));
  return Forward(&SKFAPI::SKF_GenExtRSAKey, EndRet("SKF_GenExtRSAKey end ok dwRet = %d"), hDev,
                 ulBitsLen, pBlob);
}

SKF_EXPORT ULONG WINAPI SKF_GenRSAKeyPair(HCONTAINER hContainer, ULONG ulBitsLen,
                                          RSAPUBLICKEYBLOB* pBlob) {
  WriteLog("SKF_GenRSAKeyPair begin, hContainer=" HX ", ulBitsLen=%lx", Hx(hContainer), Ul(ulBitsLen));
  return Forward(&SKFAPI::SKF_GenRSAKeyPair, EndRet("SKF_GenRSAKeyPair end ok dwRet = %d"),
                 hContainer, ulBitsLen, pBlob);
}

SKF_EXPORT ULONG WINAPI SKF_ImportRSAKeyPair(HCONTAINER hContainer, ULONG ulSymAlgId,
                                             BYTE* pbWrappedKey, ULONG ulWrappedKeyLen,
                                             BYTE* pbEncryptedData, ULONG ulEncryptedDataLen) {
  WriteLog("SKF_ImportRSAKeyPair begin, hContainer=" HX ", ulSymAlgId=%lx, ulWrappedKeyLen=%lx, "
           "ulEncryptedDataLen=%lx",
           Hx(hContainer), Ul(ulSymAlgId), Ul(ulWrappedKeyLen), Ul(ulEncryptedDataLen));
  WriteLogKeyData(pbWrappedKey, ulWrappedKeyLen);
  WriteLogKeyData(pbEncryptedData, ulEncryptedDataLen);
  return Forward(&SKFAPI::SKF_ImportRSAKeyPair, EndRet("SKF_ImportRSAKeyPair end ok dwRet = %d"),
                 hContainer, ulSymAlgId, pbWrappedKey, ulWrappedKeyLen, pbEncryptedData,
                 ulEncryptedDataLen);
}

SKF_EXPORT ULONG WINAPI SKF_RSASignData(HCONTAINER hContainer, BYTE* pbData, ULONG ulDataLen,
                                        BYTE* pbSignature, ULONG* pulSignLen) {
  WriteLog("SKF_RSASignData begin, hContainer=" HX ", ulDataLen=%lx", Hx(hContainer), Ul(ulDataLen));
  WriteLogData(pbData, ulDataLen);
  return Forward(&SKFAPI::SKF_RSASignData, EndRet("SKF_RSASignData end ok dwRet = %d"),
                 hContainer, pbData, ulDataLen, pbSignature, pulSignLen);
}

SKF_EXPORT ULONG WINAPI SKF_RSAVerify(DEVHANDLE hDev, RSAPUBLICKEYBLOB* pRSAPubKeyBlob,
                                      BYTE* pbData, ULONG ulDataLen, BYTE* pbSignature,
                                      ULONG ulSignLen) {
  WriteLog("SKF_RSAVerify begin, hDev=" HX ", ulDataLen=%lx, ulSignLen=%lx", Hx(hDev), Ul(ulDataLen),
           Ul(ulSignLen));
  WriteLogData(pbData, ulDataLen);
  WriteLogData(pbSignature, ulSignLen);
  return Forward(&SKFAPI::SKF_RSAVerify, EndRet("SKF_RSAVerify end ok dwRet = %d"), hDev,
                 pRSAPubKeyBlob, pbData, ulDataLen, pbSignature, ulSignLen);
}

SKF_EXPORT ULONG WINAPI SKF_RSAExportSessionKey(HCONTAINER hContainer, ULONG ulAlgId,
                                                RSAPUBLICKEYBLOB* pPubKey, BYTE* pbData,
                                                ULONG* pulDataLen, HANDLE* phSessionKey) {
  WriteLog("SKF_RSAExportSessionKey begin, hContainer=" HX ", ulAlgId=%lx", Hx(hContainer), Ul(ulAlgId));
  return Forward(&SKFAPI::SKF_RSAExportSessionKey,
                 EndOut("SKF_RSAExportSessionKey end ok, phSessionKey=" HX, phSessionKey),
                 hContainer, ulAlgId, pPubKey, pbData, pulDataLen, phSessionKey);
}

// The input of a public-key operation is the plaintext when the operation
// encrypts (a session key being wrapped, say), so it is not dumped.
SKF_EXPORT ULONG WINAPI SKF_ExtRSAPubKeyOperation(DEVHANDLE hDev, RSAPUBLICKEYBLOB* pRSAPubKeyBlob,
                                                  BYTE* pbInput, ULONG ulInputLen,
                                                  BYTE* pbOutput, ULONG* pulOutputLen) {
  WriteLog("SKF_ExtRSAPubKeyOperation begin, hDev=" HX ", ulInputLen=%lx", Hx(hDev), Ul(ulInputLen));
  return Forward(&SKFAPI::SKF_ExtRSAPubKeyOperation,
                 EndRet("SKF_ExtRSAPubKeyOperation end ok dwRet = %d"), hDev, pRSAPubKeyBlob,
                 pbInput, ulInputLen, pbOutput, pulOutputLen);
}

SKF_EXPORT ULONG WINAPI SKF_ExtRSAPriKeyOperation(DEVHANDLE hDev, RSAPRIVATEKEYBLOB* pRSAPriKeyBlob,
                                                  BYTE* pbInput, ULONG ulInputLen,
                                                  BYTE* pbOutput, ULONG* pulOutputLen) {
  WriteLog("SKF_ExtRSAPriKeyOperation begin, hDev=" HX ", ulInputLen=%lx", Hx(hDev), Ul(ulInputLen));
  WriteLogData(pbInput, ulInputLen);
  return Forward(&SKFAPI::SKF_ExtRSAPriKeyOperation,
                 EndRet("SKF_ExtRSAPriKeyOperation end ok dwRet = %d"), hDev, pRSAPriKeyBlob,
                 pbInput, ulInputLen, pbOutput, pulOutputLen);
}

SKF_EXPORT ULONG WINAPI SKF_GenECCKeyPair(HCONTAINER hContainer, ULONG ulAlgId,
                                          ECCPUBLICKEYBLOB* pBlob) {
  WriteLog("SKF_GenECCKeyPair begin, hContainer=" HX ", ulAlgId=%lx", Hx(hContainer), Ul(ulAlgId));
  return Forward(&SKFAPI::SKF_GenECCKeyPair, EndRet("SKF_GenECCKeyPair end ok dwRet = %d"),
                 hContainer, ulAlgId, pBlob);
}

SKF_EXPORT ULONG WINAPI SKF_ImportECCKeyPair(HCONTAINER hContainer,
                                             PENVELOPEDKEYBLOB pEnvelopedKeyBlob) {
  WriteLog("SKF_ImportECCKeyPair begin, hContainer=" HX, Hx(hContainer));
  return Forward(&SKFAPI::SKF_ImportECCKeyPair, EndRet("SKF_ImportECCKeyPair end ok dwRet = %d"),
                 hContainer, pEnvelopedKeyBlob);
}

SKF_EXPORT ULONG WINAPI SKF_ECCSignData(HCONTAINER hContainer, BYTE* pbData, ULONG ulDataLen,
                                        PECCSIGNATUREBLOB pSignature) {
  WriteLog("SKF_ECCSignData begin, hContainer=" HX ", ulDataLen=%lx", Hx(hContainer), Ul(ulDataLen));
  WriteLogData(pbData, ulDataLen);
  return Forward(&SKFAPI::SKF_ECCSignData, EndRet("SKF_ECCSignData end ok dwRet = %d"),
                 hContainer, pbData, ulDataLen, pSignature);
}

SKF_EXPORT ULONG WINAPI SKF_ECCVerify(DEVHANDLE hDev, ECCPUBLICKEYBLOB* pECCPubKeyBlob,
                                      BYTE* pbData, ULONG ulDataLen, PECCSIGNATUREBLOB pSignature) {
  WriteLog("SKF_ECCVerify begin, hDev=" HX ", ulDataLen=%lx", Hx(hDev), Ul(ulDataLen));
  WriteLogData(pbData, ulDataLen);
  return Forward(&SKFAPI::SKF_ECCVerify, EndRet("SKF_ECCVerify end ok dwRet = %d"), hDev,
                 pECCPubKeyBlob, pbData, ulDataLen, pSignature);
}

SKF_EXPORT ULONG WINAPI SKF_ECCExportSessionKey(HCONTAINER hContainer, ULONG ulAlgId,
                                                ECCPUBLICKEYBLOB* pPubKey, PECCCIPHERBLOB pData,
                                                HANDLE* phSessionKey) {
  WriteLog("SKF_ECCExportSessionKey begin, hContainer=" HX ", ulAlgId=%lx", Hx(hContainer), Ul(ulAlgId));
  return Forward(&SKFAPI::SKF_ECCExportSessionKey,
                 EndOut("SKF_ECCExportSessionKey end ok, phSessionKey=" HX, phSessionKey),
                 hContainer, ulAlgId, pPubKey, pData, phSessionKey);
}

SKF_EXPORT ULONG WINAPI SKF_ExtECCEncrypt(DEVHANDLE hDev, ECCPUBLICKEYBLOB* pECCPubKeyBlob,
                                          BYTE* pbPlainText, ULONG ulPlainTextLen,
                                          PECCCIPHERBLOB pCipherText) {
  WriteLog("SKF_ExtECCEncrypt begin, hDev=" HX ", ulPlainTextLen=%lx", Hx(hDev), Ul(ulPlainTextLen));
  return Forward(&SKFAPI::SKF_ExtECCEncrypt, EndRet("SKF_ExtECCEncrypt end ok dwRet = %d"), hDev,
                 pECCPubKeyBlob, pbPlainText, ulPlainTextLen, pCipherText);
}

SKF_EXPORT ULONG WINAPI SKF_ExtECCDecrypt(DEVHANDLE hDev, ECCPRIVATEKEYBLOB* pECCPriKeyBlob,
                                          PECCCIPHERBLOB pCipherText, BYTE* pbPlainText,
                                          ULONG* pulPlainTextLen) {
  WriteLog("SKF_ExtECCDecrypt begin, hDev=" HX, Hx(hDev));
  return Forward(&SKFAPI::SKF_ExtECCDecrypt, EndRet("SKF_ExtECCDecrypt end ok dwRet = %d"), hDev,
                 pECCPriKeyBlob, pCipherText, pbPlainText, pulPlainTextLen);
}

SKF_EXPORT ULONG WINAPI SKF_ExtECCSign(DEVHANDLE hDev, ECCPRIVATEKEYBLOB* pECCPriKeyBlob,
                                       BYTE* pbData, ULONG ulDataLen,
                                       PECCSIGNATUREBLOB pSignature) {
  WriteLog("SKF_ExtECCSign begin, hDev=" HX ", ulDataLen=%lx", Hx(hDev), Ul(ulDataLen));
  WriteLogData(pbData, ulDataLen);
  return Forward(&SKFAPI::SKF_ExtECCSign, EndRet("SKF_ExtECCSign end ok dwRet = %d"), hDev,
                 pECCPriKeyBlob, pbData, ulDataLen, pSignature);
}

SKF_EXPORT ULONG WINAPI SKF_ExtECCVerify(DEVHANDLE hDev, ECCPUBLICKEYBLOB* pECCPubKeyBlob,
                                         BYTE* pbData, ULONG ulDataLen,
                                         PECCSIGNATUREBLOB pSignature) {
  WriteLog("SKF_ExtECCVerify begin, hDev=" HX ", ulDataLen=%lx", Hx(hDev), Ul(ulDataLen));
  WriteLogData(pbData, ulDataLen);
  return Forward(&SKFAPI::SKF_ExtECCVerify, EndRet("SKF_ExtECCVerify end ok dwRet = %d"), hDev,
                 pECCPubKeyBlob, pbData, ulDataLen, pSignature);
}

SKF_EXPORT ULONG WINAPI SKF_GenerateAgreementDataWithECC(HCONTAINER hContainer, ULONG ulAlgId,
                                                         ECCPUBLICKEYBLOB* pTempECCPubKeyBlob,
                                                         BYTE* pbID, ULONG ulIDLen,
                                                         HANDLE* phAgreementHandle) {
  WriteLog("SKF_GenerateAgreementDataWithECC begin, hContainer=" HX ", ulAlgId=%lx, ulIDLen=%lx",
           Hx(hContainer), Ul(ulAlgId), Ul(ulIDLen));
  return Forward(
      &SKFAPI::SKF_GenerateAgreementDataWithECC,
      EndOut("SKF_GenerateAgreementDataWithECC end ok, phAgreementHandle=" HX, phAgreementHandle),
      hContainer, ulAlgId, pTempECCPubKeyBlob, pbID, ulIDLen, phAgreementHandle);
}

SKF_EXPORT ULONG WINAPI SKF_GenerateKeyWithECC(HANDLE hAgreementHandle,
                                               ECCPUBLICKEYBLOB* pECCPubKeyBlob,
                                               ECCPUBLICKEYBLOB* pTempECCPubKeyBlob, BYTE* pbID,
                                               ULONG ulIDLen, HANDLE* phKeyHandle) {
  WriteLog("SKF_GenerateKeyWithECC begin, hAgreementHandle=" HX ", ulIDLen=%lx", Hx(hAgreementHandle),
           Ul(ulIDLen));
  return Forward(&SKFAPI::SKF_GenerateKeyWithECC,
                 EndOut("SKF_GenerateKeyWithECC end ok, phKeyHandle=" HX, phKeyHandle),
                 hAgreementHandle, pECCPubKeyBlob, pTempECCPubKeyBlob, pbID, ulIDLen, phKeyHandle);
}

SKF_EXPORT ULONG WINAPI SKF_GenerateAgreementDataAndKeyWithECC(
    HANDLE hContainer, ULONG ulAlgId, ECCPUBLICKEYBLOB* pSponsorECCPubKeyBlob,
    ECCPUBLICKEYBLOB* pSponsorTempECCPubKeyBlob, ECCPUBLICKEYBLOB* pTempECCPubKeyBlob, BYTE* pbID,
    ULONG ulIDLen, BYTE* pbSponsorID, ULONG ulSponsorIDLen, HANDLE* phKeyHandle) {
  WriteLog("SKF_GenerateAgreementDataAndKeyWithECC begin, hContainer=" HX ", ulAlgId=%lx, "
           "ulIDLen=%lx, ulSponsorIDLen=%lx",
           Hx(hContainer), Ul(ulAlgId), Ul(ulIDLen), Ul(ulSponsorIDLen));
  return Forward(&SKFAPI::SKF_GenerateAgreementDataAndKeyWithECC,
                 EndOut("SKF_GenerateAgreementDataAndKeyWithECC end ok, phKeyHandle=" HX,
                        phKeyHandle),
                 hContainer, ulAlgId, pSponsorECCPubKeyBlob, pSponsorTempECCPubKeyBlob,
                 pTempECCPubKeyBlob, pbID, ulIDLen, pbSponsorID, ulSponsorIDLen, phKeyHandle);
}

SKF_EXPORT ULONG WINAPI SKF_ImportSessionKey(HCONTAINER hContainer, ULONG ulAlgId,
                                             BYTE* pbWrapedData, ULONG ulWrapedLen, HANDLE* phKey) {
  WriteLog("SKF_ImportSessionKey begin, hContainer=" HX ", ulAlgId=%lx, ulWrapedLen=%lx",
           Hx(hContainer), Ul(ulAlgId), Ul(ulWrapedLen));
  WriteLogKeyData(pbWrapedData, ulWrapedLen);
  return Forward(&SKFAPI::SKF_ImportSessionKey,
                 EndOut("SKF_ImportSessionKey end ok, phKey=" HX, phKey), hContainer, ulAlgId,
                 pbWrapedData, ulWrapedLen, phKey);
}

// Public-key export takes the vendor adaptations.
SKF_EXPORT ULONG WINAPI SKF_ExportPublicKey(HCONTAINER hContainer, BOOL bSignFlag, BYTE* pbBlob,
                                            ULONG* pulBlobLen) {
  WriteLog("SKF_ExportPublicKey begin, hContainer=" HX ", bSignFlag=%x", Hx(hContainer), bSignFlag);
  ULONG capacity = CapacityOf(pulBlobLen);

  if (bSignFlag && SignKeyRetriesEncryptionPair(hContainer))
    return ExportPublicKeyWithRetry(hContainer, bSignFlag, FALSE, pbBlob, pulBlobLen, capacity);
  if (!bSignFlag && EncryptionKeyRetriesSignPair(hContainer))
    return ExportPublicKeyWithRetry(hContainer, FALSE, TRUE, pbBlob, pulBlobLen, capacity);

  ULONG rv = KeyNeedsCertificateFirst(hContainer)
                 ? ExportPublicKeyAfterCertificate(hContainer, bSignFlag, pbBlob, pulBlobLen, capacity)
                 : Forward(&SKFAPI::SKF_ExportPublicKey, EndPublicKey(pulBlobLen), hContainer,
                           bSignFlag, pbBlob, pulBlobLen);
  // Only a successful export's blob, and never past the caller's buffer.
  DumpOutput(rv, pbBlob, pulBlobLen, capacity);
  return rv;
}
