// Random numbers, symmetric keys and ciphers, digests and MACs. Key values
// and plaintexts never reach the log: only ciphertexts and hashed data are
// dumped.
#include "dispatch/forward.h"
#include "exports.h"

SKF_EXPORT ULONG WINAPI SKF_GenRandom(DEVHANDLE hDev, BYTE* pbRandom, ULONG ulRandomLen) {
  WriteLog("SKF_GenRandom begin, hDev=" HX ", ulRandomLen=%lx", Hx(hDev), Ul(ulRandomLen));
  return Forward(&SKFAPI::SKF_GenRandom, EndRet("SKF_GenRandom end ok dwRet = %d"), hDev,
                 pbRandom, ulRandomLen);
}

SKF_EXPORT ULONG WINAPI SKF_SetSymmKey(DEVHANDLE hDev, BYTE* pbKey, ULONG ulAlgID, HANDLE* phKey) {
  WriteLog("SKF_SetSymmKey begin, hDev=" HX ", ulAlgID=%lx", Hx(hDev), Ul(ulAlgID));
  return Forward(&SKFAPI::SKF_SetSymmKey, EndOut("SKF_SetSymmKey end ok, phKey=" HX, phKey), hDev,
                 pbKey, ulAlgID, phKey);
}

// The parameter block travels by value, all 44 bytes of it behind the key.
SKF_EXPORT ULONG WINAPI SKF_EncryptInit(HANDLE hKey, BLOCKCIPHERPARAM EncryptParam) {
  WriteLog("SKF_EncryptInit begin, hKey=" HX, Hx(hKey));
  return Forward(&SKFAPI::SKF_EncryptInit, EndRet("SKF_EncryptInit end ok dwRet = %d"), hKey,
                 EncryptParam);
}

SKF_EXPORT ULONG WINAPI SKF_Encrypt(HANDLE hKey, BYTE* pbData, ULONG ulDataLen,
                                    BYTE* pbEncryptedData, ULONG* pulEncryptedLen) {
  WriteLog("SKF_Encrypt begin, hKey=" HX ", ulDataLen=%lx", Hx(hKey), Ul(ulDataLen));
  return Forward(&SKFAPI::SKF_Encrypt,
                 EndDumpRet("SKF_Encrypt end ok dwRet = %d", pbEncryptedData, pulEncryptedLen),
                 hKey, pbData, ulDataLen, pbEncryptedData, pulEncryptedLen);
}

SKF_EXPORT ULONG WINAPI SKF_EncryptUpdate(HANDLE hKey, BYTE* pbData, ULONG ulDataLen,
                                          BYTE* pbEncryptedData, ULONG* pulEncryptedLen) {
  WriteLog("SKF_EncryptUpdate begin, hKey=" HX, Hx(hKey));
  return Forward(&SKFAPI::SKF_EncryptUpdate,
                 EndDumpRet("SKF_EncryptUpdate end ok dwRet = %d", pbEncryptedData,
                            pulEncryptedLen),
                 hKey, pbData, ulDataLen, pbEncryptedData, pulEncryptedLen);
}

SKF_EXPORT ULONG WINAPI SKF_EncryptFinal(HANDLE hKey, BYTE* pbEncryptedData,
                                         ULONG* pulEncryptedDataLen) {
  WriteLog("SKF_EncryptFinal begin, hKey=" HX, Hx(hKey));
  return Forward(&SKFAPI::SKF_EncryptFinal,
                 EndDumpRet("SKF_EncryptFinal end ok dwRet = %d", pbEncryptedData,
                            pulEncryptedDataLen),
                 hKey, pbEncryptedData, pulEncryptedDataLen);
}

SKF_EXPORT ULONG WINAPI SKF_DecryptInit(HANDLE hKey, BLOCKCIPHERPARAM DecryptParam) {
  WriteLog("SKF_DecryptInit begin, hKey=" HX, Hx(hKey));
  return Forward(&SKFAPI::SKF_DecryptInit, EndRet("SKF_DecryptInit end ok dwRet = %d"), hKey,
                 DecryptParam);
}

SKF_EXPORT ULONG WINAPI SKF_Decrypt(HANDLE hKey, BYTE* pbEncryptedData, ULONG ulEncryptedLen,
                                    BYTE* pbData, ULONG* pulDataLen) {
  WriteLog("SKF_Decrypt begin, hKey=" HX ", ulEncryptedLen=%lx", Hx(hKey), Ul(ulEncryptedLen));
  WriteLogData(pbEncryptedData, ulEncryptedLen);
  return Forward(&SKFAPI::SKF_Decrypt, EndRet("SKF_Decrypt end ok dwRet = %d"), hKey,
                 pbEncryptedData, ulEncryptedLen, pbData, pulDataLen);
}

SKF_EXPORT ULONG WINAPI SKF_DecryptUpdate(HANDLE hKey, BYTE* pbEncryptedData, ULONG ulEncryptedLen,
                                          BYTE* pbData, ULONG* pulDataLen) {
  WriteLog("SKF_DecryptUpdate begin, hKey=" HX, Hx(hKey));
  WriteLogData(pbEncryptedData, ulEncryptedLen);
  return Forward(&SKFAPI::SKF_DecryptUpdate, EndRet("SKF_DecryptUpdate end ok dwRet = %d"), hKey,
                 pbEncryptedData, ulEncryptedLen, pbData, pulDataLen);
}

SKF_EXPORT ULONG WINAPI SKF_DecryptFinal(HANDLE hKey, BYTE* pbDecryptedData,
                                         ULONG* pulDecryptedDataLen) {
  WriteLog("SKF_DecryptFinal begin, hKey=" HX, Hx(hKey));
  return Forward(&SKFAPI::SKF_DecryptFinal, EndRet("SKF_DecryptFinal end ok dwRet = %d"), hKey,
                 pbDecryptedData, pulDecryptedDataLen);
}

SKF_EXPORT ULONG WINAPI SKF_DigestInit(DEVHANDLE hDev, ULONG ulAlgID, ECCPUBLICKEYBLOB* pPubKey,
                                       BYTE* pucID, ULONG ulIDLen, HANDLE* phHash) {
  WriteLog("SKF_DigestInit begin, hDev=" HX ", ulAlgID=%lx, ulIDLen=%lx", Hx(hDev), Ul(ulAlgID), Ul(ulIDLen));
  return Forward(&SKFAPI::SKF_DigestInit, EndOut("SKF_DigestInit end ok, phHash=" HX, phHash),
                 hDev, ulAlgID, pPubKey, pucID, ulIDLen, phHash);
}

SKF_EXPORT ULONG WINAPI SKF_Digest(HANDLE hHash, BYTE* pbData, ULONG ulDataLen, BYTE* pbHashData,
                                   ULONG* pulHashLen) {
  WriteLog("SKF_Digest begin, hHash=" HX ", ulDataLen=%lx", Hx(hHash), Ul(ulDataLen));
  WriteLogData(pbData, ulDataLen);
  return Forward(&SKFAPI::SKF_Digest, EndRet("SKF_Digest end ok dwRet = %d"), hHash, pbData,
                 ulDataLen, pbHashData, pulHashLen);
}

SKF_EXPORT ULONG WINAPI SKF_DigestUpdate(HANDLE hHash, BYTE* pbData, ULONG ulDataLen) {
  WriteLog("SKF_DigestUpdate begin, hHash=" HX, Hx(hHash));
  WriteLogData(pbData, ulDataLen);
  return Forward(&SKFAPI::SKF_DigestUpdate, EndRet("SKF_DigestUpdate end ok dwRet = %d"), hHash,
                 pbData, ulDataLen);
}

SKF_EXPORT ULONG WINAPI SKF_DigestFinal(HANDLE hHash, BYTE* pHashData, ULONG* pulHashLen) {
  WriteLog("SKF_DigestFinal begin, hHash=" HX, Hx(hHash));
  return Forward(&SKFAPI::SKF_DigestFinal, [&](ULONG) {
    WriteLog("SKF_DigestFinal end ok *pulHashLen = %d", Out(pulHashLen));
  }, hHash, pHashData, pulHashLen);
}

SKF_EXPORT ULONG WINAPI SKF_MacInit(HANDLE hKey, BLOCKCIPHERPARAM* pMacParam, HANDLE* phMac) {
  WriteLog("SKF_MacInit begin");
  return Forward(&SKFAPI::SKF_MacInit, EndText("SKF_MacInit end ok"), hKey, pMacParam, phMac);
}

SKF_EXPORT ULONG WINAPI SKF_Mac(HANDLE hMac, BYTE* pbData, ULONG ulDataLen, BYTE* pbMacData,
                                ULONG* pulMacLen) {
  WriteLog("SKF_Mac begin");
  return Forward(&SKFAPI::SKF_Mac, EndText("SKF_Mac end ok"), hMac, pbData, ulDataLen, pbMacData,
                 pulMacLen);
}

SKF_EXPORT ULONG WINAPI SKF_MacUpdate(HANDLE hMac, BYTE* pbData, ULONG ulDataLen) {
  WriteLog("SKF_MacUpdate begin");
  return Forward(&SKFAPI::SKF_MacUpdate, EndText("SKF_MacUpdate end ok"), hMac, pbData, ulDataLen);
}

SKF_EXPORT ULONG WINAPI SKF_MacFinal(HANDLE hMac, BYTE* pbMacData, ULONG* pulMacDataLen) {
  WriteLog("SKF_MacFinal begin");
  return Forward(&SKFAPI::SKF_MacFinal, EndText("SKF_MacFinal end ok"), hMac, pbMacData,
                 pulMacDataLen);
}
