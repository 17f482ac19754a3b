// Closing of key, hash and MAC handles, and the vendor extensions outside
// GM/T 0016: the key type query and the private-key decryption variants.
// A library may lack any of them; the export then answers
// SAR_NOTSUPPORTYETERR after its begin line.
#include "dispatch/forward.h"
#include "exports.h"

SKF_EXPORT ULONG WINAPI SKF_CloseHandle(HANDLE hHandle) {
  WriteLog("SKF_CloseHandle begin");
  return Forward(&SKFAPI::SKF_CloseHandle, EndRet("SKF_CloseHandle end ok dwRet = %d"), hHandle);
}

SKF_EXPORT ULONG WINAPI SKF_GetRsaType(HCONTAINER hContainer, ULONG* pulRsaType) {
  WriteLog("SKF_GetRsaType begin, hContainer=" HX, Hx(hContainer));
  return Forward(&SKFAPI::SKF_GetRsaType, EndOut("SKF_GetRsaType end ok, pulRsaType=%x", pulRsaType),
                 hContainer, pulRsaType);
}

SKF_EXPORT ULONG WINAPI SKF_PrvKeyDecrypt(HCONTAINER hContainer, ULONG dwKeySpec,
                                          PECCCIPHERBLOB pCipherText, BYTE* pbPlainText,
                                          ULONG* pulPlainTextLen) {
  WriteLog("SKF_PrvKeyDecrypt begin, hContainer=" HX ", dwKeySpec=%lx", Hx(hContainer), Ul(dwKeySpec));
  return Forward(&SKFAPI::SKF_PrvKeyDecrypt, EndText("SKF_PrvKeyDecrypt end ok"), hContainer,
                 dwKeySpec, pCipherText, pbPlainText, pulPlainTextLen);
}

SKF_EXPORT ULONG WINAPI SKF_PriRsaDecrypt(HCONTAINER hContainer, ULONG bSign, BYTE* pbIn,
                                          ULONG ulInLen, BYTE* pbOut, ULONG* pulOutLen) {
  WriteLog("SKF_PriRsaDecrypt begin, hContainer=" HX ", bSign=%lx", Hx(hContainer), Ul(bSign));
  return Forward(&SKFAPI::SKF_PriRsaDecrypt, EndText("SKF_PriRsaDecrypt end ok"), hContainer,
                 bSign, pbIn, ulInLen, pbOut, pulOutLen);
}

SKF_EXPORT ULONG WINAPI SKF_PrvRsaKeyDecrypt(HCONTAINER hContainer, ULONG dwKeySpec, BYTE* pbIn,
                                             ULONG ulInLen, BYTE* pbOut, ULONG* pulOutLen) {
  WriteLog("SKF_PrvRsaKeyDecrypt begin, hContainer=" HX ", dwKeySpec=%lx", Hx(hContainer), Ul(dwKeySpec));
  return Forward(&SKFAPI::SKF_PrvRsaKeyDecrypt, EndRet("SKF_PrvRsaKeyDecrypt end ok dwRet = %d"),
                 hContainer, dwKeySpec, pbIn, ulInLen, pbOut, pulOutLen);
}

SKF_EXPORT ULONG WINAPI SKFEX_ECCDecrypt(HCONTAINER hContainer, ULONG dwKeySpec,
                                         PECCCIPHERBLOB pCipherText, BYTE* pbPlainText,
                                         ULONG* pulPlainTextLen) {
  WriteLog("SKFEX_ECCDecrypt begin, hContainer=" HX ", dwKeySpec=%lx", Hx(hContainer), Ul(dwKeySpec));
  return Forward(&SKFAPI::SKFEX_ECCDecrypt, EndRet("SKFEX_ECCDecrypt end ok dwRet = %d"),
                 hContainer, dwKeySpec, pCipherText, pbPlainText, pulPlainTextLen);
}

// The key pair selector comes last here, after the buffers.
SKF_EXPORT ULONG WINAPI SKFEX_RSADecrypt(HCONTAINER hContainer, BYTE* pbIn, ULONG ulInLen,
                                         BYTE* pbOut, ULONG* pulOutLen, ULONG dwKeySpec) {
  WriteLog("SKFEX_RSADecrypt begin, hContainer=" HX ", dwKeySpec=%lx", Hx(hContainer), Ul(dwKeySpec));
  return Forward(&SKFAPI::SKFEX_RSADecrypt, EndRet("SKFEX_RSADecrypt end ok dwRet = %d"),
                 hContainer, pbIn, ulInLen, pbOut, pulOutLen, dwKeySpec);
}
