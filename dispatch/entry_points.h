// The one list of vendor entry points: record slot, field name, the exported
// name it is resolved from, its place in the resolve order, whether a vendor
// library must export it, its 32-bit argument words (the stdcall facts; the
// x64 build does not use them) and its parameters. The SKFAPI record, the
// loader, the test vendor's exports and the tests are all generated from
// this list.
//
// Kinds: REQ is a GM/T 0016 function that must be exported or the library is
// not used; OPT is a GM/T 0016 function that may be missing; EXT is a maker's
// extension outside GM/T 0016, which may be missing too. An export whose
// entry point is missing answers SAR_NOTSUPPORTYETERR after its begin line.
#pragma once

#include "skf_types.h"

#define SKF_ENTRY_POINTS(X) \
  X(0,  SKF_WaitForDevEvent,       "SKF_WaitForDevEvent",       1,  REQ, 3,  (LPSTR szDevName, ULONG* pulDevNameLen, ULONG* pulEvent)) \
  X(1,  SKF_CancelWaitForDevEvent, "SKF_CancelWaitForDevEvent", 2,  REQ, 0,  ()) \
  X(2,  SKF_EnumDev,               "SKF_EnumDev",               3,  REQ, 3,  (BOOL bPresent, LPSTR szNameList, ULONG* pulSize)) \
  X(3,  SKF_ConnectDev,            "SKF_ConnectDev",            4,  REQ, 2,  (LPSTR szName, DEVHANDLE* phDev)) \
  X(4,  SKF_DisConnectDev,         "SKF_DisConnectDev",         5,  REQ, 1,  (DEVHANDLE hDev)) \
  X(5,  SKF_GetDevState,           "SKF_GetDevState",           6,  REQ, 2,  (LPSTR szDevName, ULONG* pulDevState)) \
  X(6,  SKF_SetLabel,              "SKF_SetLabel",              7,  REQ, 2,  (DEVHANDLE hDev, LPSTR szLabel)) \
  X(7,  SKF_GetDevInfo,            "SKF_GetDevInfo",            8,  REQ, 2,  (DEVHANDLE hDev, DEVINFO* pDevInfo)) \
  X(8,  SKF_LockDev,               "SKF_LockDev",               9,  REQ, 2,  (DEVHANDLE hDev, ULONG ulTimeOut)) \
  X(9,  SKF_UnlockDev,             "SKF_UnlockDev",             10, REQ, 1,  (DEVHANDLE hDev)) \
  X(10, SKF_Transmit,              "SKF_Transmit",              84, OPT, 5,  (DEVHANDLE hDev, BYTE* pbCommand, ULONG ulCommandLen, BYTE* pbData, ULONG* pulDataLen)) \
  X(11, SKF_ChangeDevAuthKey,      "SKF_ChangeDevAuthKey",      11, REQ, 3,  (DEVHANDLE hDev, BYTE* pbKeyValue, ULONG ulKeyLen)) \
  X(12, SKF_DevAuth,               "SKF_DevAuth",               12, REQ, 3,  (DEVHANDLE hDev, BYTE* pbAuthData, ULONG ulLen)) \
  X(13, SKF_ChangePIN,             "SKF_ChangePIN",             13, REQ, 5,  (HAPPLICATION hApplication, ULONG ulPINType, LPSTR szOldPin, LPSTR szNewPin, ULONG* pulRetryCount)) \
  X(14, SKF_GetPINInfo,            "SKF_GetPINInfo",            14, REQ, 5,  (HAPPLICATION hApplication, ULONG ulPINType, ULONG* pulMaxRetryCount, ULONG* pulRemainRetryCount, BOOL* pbDefaultPin)) \
  X(15, SKF_VerifyPIN,             "SKF_VerifyPIN",             15, REQ, 4,  (HAPPLICATION hApplication, ULONG ulPINType, LPSTR szPIN, ULONG* pulRetryCount)) \
  X(16, SKF_UnblockPIN,            "SKF_UnblockPIN",            16, REQ, 4,  (HAPPLICATION hApplication, LPSTR szAdminPIN, LPSTR szNewUserPIN, ULONG* pulRetryCount)) \
  X(17, SKF_ClearSecureState,      "SKF_ClearSecureState",      17, REQ, 1,  (HAPPLICATION hApplication)) \
  X(18, SKF_CreateApplication,     "SKF_CreateApplication",     22, REQ, 8,  (DEVHANDLE hDev, LPSTR szAppName, LPSTR szAdminPin, DWORD dwAdminPinRetryCount, LPSTR szUserPin, DWORD dwUserPinRetryCount, DWORD dwCreateFileRights, HAPPLICATION* phApplication)) \
  X(19, SKF_EnumApplication,       "SKF_EnumApplication",       18, REQ, 3,  (DEVHANDLE hDev, LPSTR szAppName, ULONG* pulSize)) \
  X(20, SKF_DeleteApplication,     "SKF_DeleteApplication",     19, REQ, 2,  (DEVHANDLE hDev, LPSTR szAppName)) \
  X(21, SKF_OpenApplication,       "SKF_OpenApplication",       20, REQ, 3,  (DEVHANDLE hDev, LPSTR szAppName, HAPPLICATION* phApplication)) \
  X(22, SKF_CloseApplication,      "SKF_CloseApplication",      21, REQ, 1,  (HAPPLICATION hApplication)) \
  X(23, SKF_CreateFile,            "SKF_CreateFile",            23, REQ, 5,  (HAPPLICATION hApplication, LPSTR szFileName, ULONG ulFileSize, ULONG ulReadRights, ULONG ulWriteRights)) \
  X(24, SKF_DeleteFile,            "SKF_DeleteFile",            24, REQ, 2,  (HAPPLICATION hApplication, LPSTR szFileName)) \
  X(25, SKF_EnumFiles,             "SKF_EnumFiles",             25, REQ, 3,  (HAPPLICATION hApplication, LPSTR szFileList, ULONG* pulSize)) \
  X(26, SKF_GetFileInfo,           "SKF_GetFileInfo",           26, REQ, 3,  (HAPPLICATION hApplication, LPSTR szFileName, FILEATTRIBUTE* pFileInfo)) \
  X(27, SKF_ReadFile,              "SKF_ReadFile",              27, REQ, 6,  (HAPPLICATION hApplication, LPSTR szFileName, ULONG ulOffset, ULONG ulSize, BYTE* pbOutData, ULONG* pulOutLen)) \
  X(28, SKF_WriteFile,             "SKF_WriteFile",             28, REQ, 5,  (HAPPLICATION hApplication, LPSTR szFileName, ULONG ulOffset, BYTE* pbData, ULONG ulSize)) \
  X(29, SKF_CreateContainer,       "SKF_CreateContainer",       29, REQ, 3,  (HAPPLICATION hApplication, LPSTR szContainerName, HCONTAINER* phContainer)) \
  X(30, SKF_DeleteContainer,       "SKF_DeleteContainer",       30, REQ, 2,  (HAPPLICATION hApplication, LPSTR szContainerName)) \
  X(31, SKF_OpenContainer,         "SKF_OpenContainer",         31, REQ, 3,  (HAPPLICATION hApplication, LPSTR szContainerName, HCONTAINER* phContainer)) \
  X(32, SKF_CloseContainer,        "SKF_CloseContainer",        32, REQ, 1,  (HCONTAINER hContainer)) \
  X(33, SKF_EnumContainer,         "SKF_EnumContainer",         33, REQ, 3,  (HAPPLICATION hApplication, LPSTR szContainerName, ULONG* pulSize)) \
  X(34, SKF_GetContianerProperty,  "SKF_GetContianerProperty",  34, EXT, 2,  (HCONTAINER hContainer, ULONG* pulConProperty)) \
  X(35, SKF_ImportCertificate,     "SKF_ImportCertificate",     35, REQ, 4,  (HCONTAINER hContainer, BOOL bSignFlag, BYTE* pbCert, ULONG ulCertLen)) \
  X(36, SKF_ExportCertificate,     "SKF_ExportCertificate",     36, REQ, 4,  (HCONTAINER hContainer, BOOL bSignFlag, BYTE* pbCert, ULONG* pulCertLen)) \
  X(37, SKF_GenRandom,             "SKF_GenRandom",             37, REQ, 3,  (DEVHANDLE hDev, BYTE* pbRandom, ULONG ulRandomLen)) \
  X(38, SKF_GenExtRSAKey,          "SKF_GenExtRSAKey",          39, REQ, 3,  (DEVHANDLE hDev, ULONG ulBitsLen, RSAPRIVATEKEYBLOB* pBlob)) \
  X(39, SKF_GenRSAKeyPair,         "SKF_GenRSAKeyPair",         38, REQ, 3,  (HCONTAINER hContainer, ULONG ulBitsLen, RSAPUBLICKEYBLOB* pBlob)) \
  X(40, SKF_ImportRSAKeyPair,      "SKF_ImportRSAKeyPair",      40, REQ, 6,  (HCONTAINER hContainer, ULONG ulSymAlgId, BYTE* pbWrappedKey, ULONG ulWrappedKeyLen, BYTE* pbEncryptedData, ULONG ulEncryptedDataLen)) \
  X(41, SKF_RSASignData,           "SKF_RSASignData",           41, REQ, 5,  (HCONTAINER hContainer, BYTE* pbData, ULONG ulDataLen, BYTE* pbSignature, ULONG* pulSignLen)) \
  X(42, SKF_RSAVerify,             "SKF_RSAVerify",             42, REQ, 6,  (DEVHANDLE hDev, RSAPUBLICKEYBLOB* pRSAPubKeyBlob, BYTE* pbData, ULONG ulDataLen, BYTE* pbSignature, ULONG ulSignLen)) \
  X(43, SKF_RSAExportSessionKey,   "SKF_RSAExportSessionKey",   43, REQ, 6,  (HCONTAINER hContainer, ULONG ulAlgId, RSAPUBLICKEYBLOB* pPubKey, BYTE* pbData, ULONG* pulDataLen, HANDLE* phSessionKey)) \
  X(44, SKF_ExtRSAPubKeyOperation, "SKF_ExtRSAPubKeyOperation", 44, REQ, 6,  (DEVHANDLE hDev, RSAPUBLICKEYBLOB* pRSAPubKeyBlob, BYTE* pbInput, ULONG ulInputLen, BYTE* pbOutput, ULONG* pulOutputLen)) \
  X(45, SKF_ExtRSAPriKeyOperation, "SKF_ExtRSAPriKeyOperation", 45, REQ, 6,  (DEVHANDLE hDev, RSAPRIVATEKEYBLOB* pRSAPriKeyBlob, BYTE* pbInput, ULONG ulInputLen, BYTE* pbOutput, ULONG* pulOutputLen)) \
  X(46, SKF_GenECCKeyPair,         "SKF_GenECCKeyPair",         54, REQ, 3,  (HCONTAINER hContainer, ULONG ulAlgId, ECCPUBLICKEYBLOB* pBlob)) \
  X(47, SKF_ImportECCKeyPair,      "SKF_ImportECCKeyPair",      55, REQ, 2,  (HCONTAINER hContainer, PENVELOPEDKEYBLOB pEnvelopedKeyBlob)) \
  X(48, SKF_ECCSignData,           "SKF_ECCSignData",           56, REQ, 4,  (HCONTAINER hContainer, BYTE* pbData, ULONG ulDataLen, PECCSIGNATUREBLOB pSignature)) \
  X(49, SKF_ECCVerify,             "SKF_ECCVerify",             57, REQ, 5,  (DEVHANDLE hDev, ECCPUBLICKEYBLOB* pECCPubKeyBlob, BYTE* pbData, ULONG ulDataLen, PECCSIGNATUREBLOB pSignature)) \
  X(50, SKF_ECCExportSessionKey,   "SKF_ECCExportSessionKey",   53, REQ, 5,  (HCONTAINER hContainer, ULONG ulAlgId, ECCPUBLICKEYBLOB* pPubKey, PECCCIPHERBLOB pData, HANDLE* phSessionKey)) \
  X(51, SKF_ExtECCEncrypt,         "SKF_ExtECCEncrypt",         52, REQ, 5,  (DEVHANDLE hDev, ECCPUBLICKEYBLOB* pECCPubKeyBlob, BYTE* pbPlainText, ULONG ulPlainTextLen, PECCCIPHERBLOB pCipherText)) \
  X(52, SKF_ExtECCDecrypt,         "SKF_ExtECCDecrypt",         51, REQ, 5,  (DEVHANDLE hDev, ECCPRIVATEKEYBLOB* pECCPriKeyBlob, PECCCIPHERBLOB pCipherText, BYTE* pbPlainText, ULONG* pulPlainTextLen)) \
  X(53, SKF_ExtECCSign,            "SKF_ExtECCSign",            50, REQ, 5,  (DEVHANDLE hDev, ECCPRIVATEKEYBLOB* pECCPriKeyBlob, BYTE* pbData, ULONG ulDataLen, PECCSIGNATUREBLOB pSignature)) \
  X(54, SKF_ExtECCVerify,          "SKF_ExtECCVerify",          49, REQ, 5,  (DEVHANDLE hDev, ECCPUBLICKEYBLOB* pECCPubKeyBlob, BYTE* pbData, ULONG ulDataLen, PECCSIGNATUREBLOB pSignature)) \
  X(55, SKF_GenerateAgreementDataWithECC, "SKF_GenerateAgreementDataWithECC", 48, REQ, 6, (HCONTAINER hContainer, ULONG ulAlgId, ECCPUBLICKEYBLOB* pTempECCPubKeyBlob, BYTE* pbID, ULONG ulIDLen, HANDLE* phAgreementHandle)) \
  X(56, SKF_GenerateKeyWithECC,    "SKF_GenerateKeyWithECC",    47, REQ, 6,  (HANDLE hAgreementHandle, ECCPUBLICKEYBLOB* pECCPubKeyBlob, ECCPUBLICKEYBLOB* pTempECCPubKeyBlob, BYTE* pbID, ULONG ulIDLen, HANDLE* phKeyHandle)) \
  X(57, SKF_GenerateAgreementDataAndKeyWithECC, "SKF_GenerateAgreementDataAndKeyWithECC", 46, REQ, 10, (HANDLE hContainer, ULONG ulAlgId, ECCPUBLICKEYBLOB* pSponsorECCPubKeyBlob, ECCPUBLICKEYBLOB* pSponsorTempECCPubKeyBlob, ECCPUBLICKEYBLOB* pTempECCPubKeyBlob, BYTE* pbID, ULONG ulIDLen, BYTE* pbSponsorID, ULONG ulSponsorIDLen, HANDLE* phKeyHandle)) \
  X(58, SKF_ExportPublicKey,       "SKF_ExportPublicKey",       59, REQ, 4,  (HCONTAINER hContainer, BOOL bSignFlag, BYTE* pbBlob, ULONG* pulBlobLen)) \
  X(59, SKF_ImportSessionKey,      "SKF_ImportSessionKey",      58, REQ, 5,  (HCONTAINER hContainer, ULONG ulAlgId, BYTE* pbWrapedData, ULONG ulWrapedLen, HANDLE* phKey)) \
  X(60, SKF_SetSymmKey,            "SKF_SetSymmKey",            68, REQ, 4,  (DEVHANDLE hDev, BYTE* pbKey, ULONG ulAlgID, HANDLE* phKey)) \
  X(61, SKF_EncryptInit,           "SKF_EncryptInit",           69, REQ, 12, (HANDLE hKey, BLOCKCIPHERPARAM EncryptParam)) \
  X(62, SKF_Encrypt,               "SKF_Encrypt",               70, REQ, 5,  (HANDLE hKey, BYTE* pbData, ULONG ulDataLen, BYTE* pbEncryptedData, ULONG* pulEncryptedLen)) \
  X(63, SKF_EncryptUpdate,         "SKF_EncryptUpdate",         71, REQ, 5,  (HANDLE hKey, BYTE* pbData, ULONG ulDataLen, BYTE* pbEncryptedData, ULONG* pulEncryptedLen)) \
  X(64, SKF_EncryptFinal,          "SKF_EncryptFinal",          72, REQ, 3,  (HANDLE hKey, BYTE* pbEncryptedData, ULONG* pulEncryptedDataLen)) \
  X(65, SKF_DecryptInit,           "SKF_DecryptInit",           73, REQ, 12, (HANDLE hKey, BLOCKCIPHERPARAM DecryptParam)) \
  X(66, SKF_Decrypt,               "SKF_Decrypt",               74, REQ, 5,  (HANDLE hKey, BYTE* pbEncryptedData, ULONG ulEncryptedLen, BYTE* pbData, ULONG* pulDataLen)) \
  X(67, SKF_DecryptUpdate,         "SKF_DecryptUpdate",         75, REQ, 5,  (HANDLE hKey, BYTE* pbEncryptedData, ULONG ulEncryptedLen, BYTE* pbData, ULONG* pulDataLen)) \
  X(68, SKF_DecryptFinal,          "SKF_DecryptFinal",          76, REQ, 3,  (HANDLE hKey, BYTE* pbDecryptedData, ULONG* pulDecryptedDataLen)) \
  X(69, SKF_DigestInit,            "SKF_DigestInit",            60, REQ, 6,  (DEVHANDLE hDev, ULONG ulAlgID, ECCPUBLICKEYBLOB* pPubKey, BYTE* pucID, ULONG ulIDLen, HANDLE* phHash)) \
  X(70, SKF_Digest,                "SKF_Digest",                61, REQ, 5,  (HANDLE hHash, BYTE* pbData, ULONG ulDataLen, BYTE* pbHashData, ULONG* pulHashLen)) \
  X(71, SKF_DigestUpdate,          "SKF_DigestUpdate",          62, REQ, 3,  (HANDLE hHash, BYTE* pbData, ULONG ulDataLen)) \
  X(72, SKF_DigestFinal,           "SKF_DigestFinal",           63, REQ, 3,  (HANDLE hHash, BYTE* pHashData, ULONG* pulHashLen)) \
  X(73, SKF_MacInit,               "SKF_MacInit",               64, REQ, 3,  (HANDLE hKey, BLOCKCIPHERPARAM* pMacParam, HANDLE* phMac)) \
  X(74, SKF_Mac,                   "SKF_Mac",                   65, REQ, 5,  (HANDLE hMac, BYTE* pbData, ULONG ulDataLen, BYTE* pbMacData, ULONG* pulMacLen)) \
  X(75, SKF_MacUpdate,             "SKF_MacUpdate",             66, REQ, 3,  (HANDLE hMac, BYTE* pbData, ULONG ulDataLen)) \
  X(76, SKF_MacFinal,              "SKF_MacFinal",              67, REQ, 3,  (HANDLE hMac, BYTE* pbMacData, ULONG* pulMacDataLen)) \
  X(77, SKF_CloseHandle,           "SKF_CloseHandle",           85, OPT, 1,  (HANDLE hHandle)) \
  X(78, SKF_PrvKeyDecrypt,         "SKF_PrvKeyDecrypt",         81, EXT, 5,  (HCONTAINER hContainer, ULONG dwKeySpec, PECCCIPHERBLOB pCipherText, BYTE* pbPlainText, ULONG* pulPlainTextLen)) \
  X(79, SKF_GetRsaType,            "SKF_GetRsaType",            86, EXT, 2,  (HCONTAINER hContainer, ULONG* pulRsaType)) \
  X(80, SKF_PriRsaDecrypt,         "SKF_PriRsaDecrypt",         82, EXT, 6,  (HCONTAINER hContainer, ULONG bSign, BYTE* pbIn, ULONG ulInLen, BYTE* pbOut, ULONG* pulOutLen)) \
  X(81, SKF_PrvRsaKeyDecrypt,      "SKF_PrvRsaKeyDecrypt",      83, EXT, 6,  (HCONTAINER hContainer, ULONG dwKeySpec, BYTE* pbIn, ULONG ulInLen, BYTE* pbOut, ULONG* pulOutLen)) \
  X(82, SKF_GetContainerType,      "SKF_GetContainerType",      77, REQ, 2,  (HCONTAINER hContainer, ULONG* pulContainerType)) \
  X(83, SKFEX_RSADecrypt,          "SKFEX_RSADecrypt",          79, EXT, 6,  (HCONTAINER hContainer, BYTE* pbIn, ULONG ulInLen, BYTE* pbOut, ULONG* pulOutLen, ULONG dwKeySpec)) \
  X(84, SKFEX_ECCDecrypt,          "SKFEX_ECCDecrypt",          78, EXT, 5,  (HCONTAINER hContainer, ULONG dwKeySpec, PECCCIPHERBLOB pCipherText, BYTE* pbPlainText, ULONG* pulPlainTextLen)) \
  X(85, SKF_VerifyPINExt,          "SKF_VerifyPIN",             80, REQ, 4,  (HAPPLICATION hApplication, ULONG ulPINType, LPSTR szPIN, ULONG* pulRetryCount))

// Function pointer type of each slot.
#define SKF_DECLARE_PFN(slot, field, lookup, step, kind, nargs, params) \
  typedef ULONG(WINAPI* PFN_##field) params;
SKF_ENTRY_POINTS(SKF_DECLARE_PFN)
#undef SKF_DECLARE_PFN

enum SkfEntryKind { REQ, OPT, EXT };

// Slot numbers by field name: SLOT_SKF_EnumDev == 2.
enum SkfSlot {
#define SKF_DECLARE_SLOT(slot, field, lookup, step, kind, nargs, params) SLOT_##field = slot,
  SKF_ENTRY_POINTS(SKF_DECLARE_SLOT)
#undef SKF_DECLARE_SLOT
  SKF_SLOT_COUNT
};
static_assert(SKF_SLOT_COUNT == 86, "the record has 86 entry points");

struct SkfEntryPoint {
  int slot;
  const char* field;
  const char* lookup;  // exported name it is resolved from
  int step;            // 1..86: the resolve order
  SkfEntryKind kind;
  int nargs;           // 32-bit argument words
};

// The list in slot order.
extern const SkfEntryPoint g_SkfEntryPoints[SKF_SLOT_COUNT];
