// The ordinal column of the DLL's export table. Each entry point of
// dispatch/entry_points.h that the DLL exports under its field name has its
// ordinal here; the exports of the DLL's own, which have no entry point, also
// carry their argument words. The module-definition file is made from these
// two lists and the entry point list (cmake/exports.cmake).
#pragma once

// X(field name, ordinal)
#define KORVAN_EXPORT_ORDINALS(X) \
  X(SKF_WaitForDevEvent, 26) \
  X(SKF_CancelWaitForDevEvent, 27) \
  X(SKF_EnumDev, 28) \
  X(SKF_ConnectDev, 29) \
  X(SKF_DisConnectDev, 30) \
  X(SKF_GetDevState, 31) \
  X(SKF_SetLabel, 32) \
  X(SKF_GetDevInfo, 33) \
  X(SKF_LockDev, 34) \
  X(SKF_UnlockDev, 35) \
  X(SKF_Transmit, 36) \
  X(SKF_ChangeDevAuthKey, 37) \
  X(SKF_DevAuth, 38) \
  X(SKF_ChangePIN, 39) \
  X(SKF_GetPINInfo, 40) \
  X(SKF_VerifyPIN, 41) \
  X(SKF_UnblockPIN, 42) \
  X(SKF_ClearSecureState, 43) \
  X(SKF_CreateApplication, 44) \
  X(SKF_EnumApplication, 45) \
  X(SKF_DeleteApplication, 46) \
  X(SKF_OpenApplication, 47) \
  X(SKF_CloseApplication, 48) \
  X(SKF_CreateFile, 49) \
  X(SKF_DeleteFile, 50) \
  X(SKF_EnumFiles, 51) \
  X(SKF_GetFileInfo, 52) \
  X(SKF_ReadFile, 53) \
  X(SKF_WriteFile, 54) \
  X(SKF_CreateContainer, 55) \
  X(SKF_DeleteContainer, 56) \
  X(SKF_OpenContainer, 57) \
  X(SKF_CloseContainer, 58) \
  X(SKF_EnumContainer, 59) \
  X(SKF_GetContianerProperty, 60) \
  X(SKF_ImportCertificate, 61) \
  X(SKF_ExportCertificate, 62) \
  X(SKF_GenRandom, 63) \
  X(SKF_GenExtRSAKey, 64) \
  X(SKF_GenRSAKeyPair, 65) \
  X(SKF_ImportRSAKeyPair, 66) \
  X(SKF_RSASignData, 67) \
  X(SKF_RSAVerify, 68) \
  X(SKF_RSAExportSessionKey, 69) \
  X(SKF_ExtRSAPubKeyOperation, 70) \
  X(SKF_ExtRSAPriKeyOperation, 71) \
  X(SKF_GenECCKeyPair, 72) \
  X(SKF_ImportECCKeyPair, 73) \
  X(SKF_ECCSignData, 74) \
  X(SKF_ECCVerify, 75) \
  X(SKF_ECCExportSessionKey, 76) \
  X(SKF_ExtECCEncrypt, 77) \
  X(SKF_ExtECCDecrypt, 78) \
  X(SKF_ExtECCSign, 79) \
  X(SKF_ExtECCVerify, 80) \
  X(SKF_GenerateAgreementDataWithECC, 81) \
  X(SKF_GenerateKeyWithECC, 82) \
  X(SKF_GenerateAgreementDataAndKeyWithECC, 83) \
  X(SKF_ExportPublicKey, 84) \
  X(SKF_ImportSessionKey, 85) \
  X(SKF_SetSymmKey, 86) \
  X(SKF_EncryptInit, 87) \
  X(SKF_Encrypt, 88) \
  X(SKF_EncryptUpdate, 89) \
  X(SKF_EncryptFinal, 90) \
  X(SKF_DecryptInit, 91) \
  X(SKF_Decrypt, 92) \
  X(SKF_DecryptUpdate, 93) \
  X(SKF_DecryptFinal, 94) \
  X(SKF_DigestInit, 95) \
  X(SKF_Digest, 96) \
  X(SKF_DigestUpdate, 97) \
  X(SKF_DigestFinal, 98) \
  X(SKF_MacInit, 99) \
  X(SKF_Mac, 100) \
  X(SKF_MacUpdate, 101) \
  X(SKF_MacFinal, 102) \
  X(SKF_CloseHandle, 103) \
  X(SKF_PrvKeyDecrypt, 106) \
  X(SKF_GetRsaType, 107) \
  X(SKF_GetContainerType, 109) \
  X(SKF_PriRsaDecrypt, 110) \
  X(SKF_PrvRsaKeyDecrypt, 111) \
  X(SKFEX_ECCDecrypt, 112) \
  X(SKFEX_RSADecrypt, 113)

// X(export name, ordinal, argument words)
#define KORVAN_OWN_EXPORTS(X) \
  X(SKF_FormatCard,       104, 1) \
  X(SKF_GetContianerType, 108, 2) \
  X(SKF_VerifyPIN4KV,     114, 4)
