// Every forwarding export against the test vendor: the words it hands on,
// the result it returns, its log lines and dumps, and what it keeps out of
// the log.
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "calls.h"
#include "fixture.h"
#include "gtest/gtest.h"
#include "tools/korvan-cli/log_reader.h"

namespace fwd {
namespace {

using harness::Hex;

const ULONG kH = 0xA1B2C3D4;  // the first handle of every call: "a1b2c3d4"

// Recognisable secrets: none of them may reach the log in any form.
const char kOldPin[] = "PIN-Old-7391";
const char kNewPin[] = "PIN-New-8462";
const char kAdminPin[] = "PIN-Adm-1357";
const char kUserPin[] = "PIN-Usr-2468";
const std::string kKey("\x4b\x9e\x13\x77\x5a\xc2\x08\xf1\x6d\x3b\x99\x04\xe7\x21\xba\x5c", 16);
const std::string kPlain = "PlainText-Secret";  // what goes into an encryption
const std::string kPlainOut = "Decrypted-Secret";  // what comes out of a decryption
// A raw command that carries a PIN, and a response that carries key bytes.
const std::string kPinCommand("\x00\x20\x00\x01\x08PIN-Cmd-5791", 17);
const std::string kSecretResponse = "Response-Secret";

std::string H(const std::string& bytes) { return Hex(bytes.data(), bytes.size()); }

// A data buffer in a row's lines after the call, and a key buffer among its
// dumps before the call (the other entries there are data): with dumps on a
// data buffer's line is its hex dump, else and for a key always its length.
const std::string kDataTag = "\x7f" "data:", kKeyTag = "\x7f" "key:";
std::string D(const std::string& bytes) { return kDataTag + bytes; }
std::string K(const std::string& bytes) { return kKeyTag + bytes; }
std::string BufferLine(const std::string& tag, const std::string& bytes, bool dumps) {
  return dumps && tag == kDataTag ? H(bytes) : "data length = " + std::to_string(bytes.size());
}
// A line of a row as the log holds it.
std::string LineOf(const std::string& entry, bool dumps) {
  for (const std::string& tag : {kDataTag, kKeyTag})
    if (entry.compare(0, tag.size(), tag) == 0) return BufferLine(tag, entry.substr(tag.size()), dumps);
  return entry;
}

// A cipher parameter block's bytes: the IV counting up from `first`, then
// its three words.
std::string Block(BYTE first, ULONG ivLen, ULONG padding, ULONG feedBits) {
  BLOCKCIPHERPARAM p;
  for (int i = 0; i < MAX_IV_LEN; ++i) p.IV[i] = static_cast<BYTE>(first + i);
  p.IVLen = ivLen;
  p.PaddingType = padding;
  p.FeedBitLen = feedBits;
  return std::string(reinterpret_cast<const char*>(&p), sizeof p);
}

struct Row {
  const char* name;
  FARPROC fn;
  const char* entry;  // the vendor entry point it reaches; null: none ever
  std::vector<Arg> args;
  std::string begin;
  std::vector<std::string> before;  // data buffers (or K(key)) logged before the call
  std::vector<std::string> after;   // lines after the call; "{r}": the result, D(bytes): a data buffer
  bool ok = false;                  // the vendor succeeds (else a distinctive failure)
};

#define F(name) #name, reinterpret_cast<FARPROC>(&name)

const Row kRows[] = {
    {F(SKF_ConnectDev), "SKF_ConnectDev", {Tx("NO-SUCH"), Ou(0xD0000002)},
     "SKF_ConnectDev begin, szName=NO-SUCH", {}, {"SKF_ConnectDev end, ok phDev=d0000002"}},
    {F(SKF_DisConnectDev), "SKF_DisConnectDev", {Wd(kH)},
     "SKF_DisConnectDev begin, hDev=a1b2c3d4", {}, {"SKF_DisConnectDev end ok dwRet = {r}"}},
    {F(SKF_GetDevState), "SKF_GetDevState", {Tx("NO-SUCH"), Ou(0xD0000002)},
     "SKF_GetDevState begin, szDevName=NO-SUCH", {}, {"SKF_GetDevState end ok, pulDevState=d0000002"}},
    {F(SKF_SetLabel), "SKF_SetLabel", {Wd(kH), Tx("LABEL-7")},
     "SKF_SetLabel begin, hDev=a1b2c3d4, szLabel=LABEL-7", {}, {"SKF_SetLabel end ok dwRet = {r}"}},
    {F(SKF_GetDevInfo), "SKF_GetDevInfo", {Wd(kH), Zero(sizeof(DEVINFO))},
     "SKF_GetDevInfo begin, hDev=a1b2c3d4", {}, {"SKF_GetDevInfo end ok dwRet = {r}"}},
    {F(SKF_LockDev), "SKF_LockDev", {Wd(kH), Wd(0x22220002)},
     "SKF_LockDev begin, hDev=a1b2c3d4, ulTimeOut=22220002", {}, {"SKF_LockDev end ok dwRet = {r}"}},
    {F(SKF_UnlockDev), "SKF_UnlockDev", {Wd(kH)},
     "SKF_UnlockDev begin, hDev=a1b2c3d4", {}, {"SKF_UnlockDev end ok dwRet = {r}"}},
    {F(SKF_Transmit), "SKF_Transmit", {Wd(kH), In(kPinCommand), Wd(17), OB(kSecretResponse), Ln(64)},
     "SKF_Transmit begin, hDev=a1b2c3d4", {}, {"SKF_Transmit end ok dwRet = {r}"}},
    {F(SKF_ChangeDevAuthKey), "SKF_ChangeDevAuthKey", {Wd(kH), In(kKey), Wd(16)},
     "SKF_ChangeDevAuthKey begin, hDev=a1b2c3d4", {}, {"SKF_ChangeDevAuthKey end ok dwRet = {r}"}},
    {F(SKF_DevAuth), "SKF_DevAuth", {Wd(kH), In("AUTHDATA"), Wd(8)},
     "SKF_DevAuth begin, hDev=a1b2c3d4", {}, {"SKF_DevAuth end ok dwRet = {r}"}},
    {F(SKF_ChangePIN), "SKF_ChangePIN", {Wd(kH), Wd(0x22220002), Tx(kOldPin), Tx(kNewPin), Ou(5)},
     "SKF_ChangePIN begin, hApplication=a1b2c3d4, ulPINType=22220002", {},
     {"SKF_ChangePIN end ok dwRet = {r}"}},
    {F(SKF_GetPINInfo), "SKF_GetPINInfo",
     {Wd(kH), Wd(0x22220002), Ou(0xD0000003), Ou(0xD0000004), Ou(0xD0000005)},
     "SKF_GetPINInfo begin, hApplication=a1b2c3d4, ulPINType=22220002", {},
     {"SKF_GetPINInfo end ok, pulMaxRetryCount=d0000003, pulRemainRetryCount=d0000004, "
      "pbDefaultPin=d0000005"}},
    {F(SKF_UnblockPIN), "SKF_UnblockPIN", {Wd(kH), Tx(kAdminPin), Tx(kUserPin), Ou(4)},
     "SKF_UnblockPIN begin, hApplication=a1b2c3d4", {}, {"SKF_UnblockPIN end ok dwRet = {r}"}},
    {F(SKF_ClearSecureState), "SKF_ClearSecureState", {Wd(kH)},
     "SKF_ClearSecureState begin, hApplication=a1b2c3d4", {},
     {"SKF_ClearSecureState end ok dwRet = {r}"}},
    {F(SKF_CreateApplication), "SKF_CreateApplication",
     {Wd(kH), Tx("APP-1"), Tx(kAdminPin), Wd(0x44440004), Tx(kUserPin), Wd(0x66660006),
      Wd(0x77770007), Ou(0xD0000008)},
     "SKF_CreateApplication begin, hDev=a1b2c3d4, szAppName=APP-1, dwAdminPinRetryCount=44440004, "
     "dwUserPinRetryCount=66660006, dwCreateFileRights=77770007",
     {}, {"SKF_CreateApplication end ok, phApplication=d0000008"}},
    {F(SKF_EnumApplication), "SKF_EnumApplication", {Wd(kH), OB(std::string("APP-1\0\0", 7)), Ln(64)},
     "SKF_EnumApplication begin, hDev=a1b2c3d4", {}, {"SKF_EnumApplication end ok dwRet = {r}"}},
    {F(SKF_DeleteApplication), "SKF_DeleteApplication", {Wd(kH), Tx("APP-2")},
     "SKF_DeleteApplication begin, hDev=a1b2c3d4, szAppName=APP-2", {},
     {"SKF_DeleteApplication end ok dwRet = {r}"}},
    {F(SKF_OpenApplication), "SKF_OpenApplication", {Wd(kH), Tx("APP-3"), Ou(0xD0000003)},
     "SKF_OpenApplication begin, hDev=a1b2c3d4, szAppName=APP-3", {},
     {"SKF_OpenApplication end ok, phApplication=d0000003"}},
    {F(SKF_CloseApplication), "SKF_CloseApplication", {Wd(kH)},
     "SKF_CloseApplication begin, hApplication=a1b2c3d4", {},
     {"SKF_CloseApplication end ok dwRet = {r}"}},
    {F(SKF_CreateFile), "SKF_CreateFile",
     {Wd(kH), Tx("FILE-1"), Wd(0x33330003), Wd(0x44440004), Wd(0x55550005)},
     "SKF_CreateFile begin, hApplication=a1b2c3d4, szFileName=FILE-1, ulFileSize=33330003, "
     "ulReadRights=44440004, ulWriteRights=55550005",
     {}, {"SKF_CreateFile end ok dwRet = {r}"}},
    {F(SKF_DeleteFile), "SKF_DeleteFile", {Wd(kH), Tx("FILE-2")},
     "SKF_DeleteFile begin, hApplication=a1b2c3d4, szFileName=FILE-2", {},
     {"SKF_DeleteFile end ok dwRet = {r}"}},
    {F(SKF_EnumFiles), "SKF_EnumFiles", {Wd(kH), OB(std::string("FILE-1\0\0", 8)), Ln(64)},
     "SKF_EnumFiles begin, hApplication=a1b2c3d4", {}, {"SKF_EnumFiles end ok dwRet = {r}"}},
    {F(SKF_GetFileInfo), "SKF_GetFileInfo", {Wd(kH), Tx("FILE-3"), Zero(sizeof(FILEATTRIBUTE))},
     "SKF_GetFileInfo begin, hApplication=a1b2c3d4, szFileName=FILE-3", {},
     {"SKF_GetFileInfo end ok dwRet = {r}"}},
    {F(SKF_ReadFile), "SKF_ReadFile",
     {Wd(kH), Tx("FILE-4"), Wd(0x33330003), Wd(0x44440004), OB("FILEDATA"), Ln(64)},
     "SKF_ReadFile begin, hApplication=a1b2c3d4, szFileName=FILE-4, ulOffset=33330003, "
     "ulSize=44440004",
     {}, {"SKF_ReadFile end ok dwRet = {r}"}},
    {F(SKF_WriteFile), "SKF_WriteFile", {Wd(kH), Tx("FILE-5"), Wd(0x33330003), In("\x57\x52\x49"), Wd(3)},
     "SKF_WriteFile begin, hApplication=a1b2c3d4, szFileName=FILE-5, ulOffset=33330003, ulSize=3",
     {"\x57\x52\x49"}, {"SKF_WriteFile end ok dwRet = {r}"}},
    {F(SKF_CreateContainer), "SKF_CreateContainer", {Wd(kH), Tx("CON-1"), Ou(0xD0000003)},
     "SKF_CreateContainer begin, hApplication=a1b2c3d4, szContainerName=CON-1", {},
     {"SKF_CreateContainer end ok, phContainer=d0000003"}},
    {F(SKF_DeleteContainer), "SKF_DeleteContainer", {Wd(kH), Tx("CON-2")},
     "SKF_DeleteContainer begin, hApplication=a1b2c3d4, szContainerName=CON-2", {},
     {"SKF_DeleteContainer end ok dwRet = {r}"}},
    {F(SKF_OpenContainer), "SKF_OpenContainer", {Wd(kH), Tx("CON-3"), Ou(0xD0000003)},
     "SKF_OpenContainer begin, hApplication=a1b2c3d4, szContainerName=CON-3", {},
     {"SKF_OpenContainer end ok, phContainer=d0000003"}},
    {F(SKF_CloseContainer), "SKF_CloseContainer", {Wd(kH)},
     "SKF_CloseContainer begin, hContainer=a1b2c3d4", {}, {"SKF_CloseContainer end ok dwRet = {r}"}},
    {F(SKF_EnumContainer), "SKF_EnumContainer", {Wd(kH), OB(std::string("CON-1\0\0", 7)), Ln(64)},
     "SKF_EnumContainer begin, hApplication=a1b2c3d4", {}, {"SKF_EnumContainer end ok dwRet = {r}"}},
    {F(SKF_GetContianerProperty), "SKF_GetContianerProperty", {Wd(kH), Ou(0xD0000002)},
     "SKF_GetContianerProperty begin, hContainer=a1b2c3d4", {},
     {"SKF_GetContianerProperty end ok, pulConProperty=d0000002"}},
    {F(SKF_ImportCertificate), "SKF_ImportCertificate",
     {Wd(kH), Wd(0x22220002), In("\x30\x82\x01\x0a\x02"), Wd(5)},
     "SKF_ImportCertificate begin, hContainer=a1b2c3d4, bSignFlag=22220002, ulCertLen=5",
     {"\x30\x82\x01\x0a\x02"}, {"SKF_ImportCertificate end ok dwRet = {r}"}},
    {F(SKF_ExportCertificate), "SKF_ExportCertificate", {Wd(kH), Wd(1), OB("\x30\x82\x03"), Ln(64)},
     "SKF_ExportCertificate begin, hContainer=a1b2c3d4, bSignFlag=1", {},
     {"SKF_ExportCertificate end ok dwRet = {r}"}},
    {F(SKF_GenRandom), "SKF_GenRandom", {Wd(kH), Zero(16), Wd(16)},
     "SKF_GenRandom begin, hDev=a1b2c3d4, ulRandomLen=10", {}, {"SKF_GenRandom end ok dwRet = {r}"},
     true},
    {F(SKF_GenExtRSAKey), "SKF_GenExtRSAKey", {Wd(kH), Wd(0x800), Zero(sizeof(RSAPRIVATEKEYBLOB))},
     "SKF_GenExtRSAKey begin, hDev=a1b2c3d4, ulBitsLen=800", {}, {"SKF_GenExtRSAKey end ok dwRet = {r}"}},
    {F(SKF_GenRSAKeyPair), "SKF_GenRSAKeyPair", {Wd(kH), Wd(0x400), Zero(sizeof(RSAPUBLICKEYBLOB))},
     "SKF_GenRSAKeyPair begin, hContainer=a1b2c3d4, ulBitsLen=400", {},
     {"SKF_GenRSAKeyPair end ok dwRet = {r}"}},
    {F(SKF_ImportRSAKeyPair), "SKF_ImportRSAKeyPair",
     {Wd(kH), Wd(0x22220002), In("\xaa\xbb"), Wd(2), In("\xcc\xdd\xee"), Wd(3)},
     "SKF_ImportRSAKeyPair begin, hContainer=a1b2c3d4, ulSymAlgId=22220002, ulWrappedKeyLen=2, "
     "ulEncryptedDataLen=3",
     {K("\xaa\xbb"), K("\xcc\xdd\xee")}, {"SKF_ImportRSAKeyPair end ok dwRet = {r}"}},
    {F(SKF_RSASignData), "SKF_RSASignData", {Wd(kH), In("\x11\x22\x33\x44"), Wd(4), OB("SIG"), Ln(64)},
     "SKF_RSASignData begin, hContainer=a1b2c3d4, ulDataLen=4", {"\x11\x22\x33\x44"},
     {"SKF_RSASignData end ok dwRet = {r}"}},
    {F(SKF_RSAVerify), "SKF_RSAVerify",
     {Wd(kH), Zero(sizeof(RSAPUBLICKEYBLOB)), In("\x12\x34"), Wd(2), In("\x56\x78\x9a"), Wd(3)},
     "SKF_RSAVerify begin, hDev=a1b2c3d4, ulDataLen=2, ulSignLen=3", {"\x12\x34", "\x56\x78\x9a"},
     {"SKF_RSAVerify end ok dwRet = {r}"}},
    {F(SKF_RSAExportSessionKey), "SKF_RSAExportSessionKey",
     {Wd(kH), Wd(0x22220002), Zero(sizeof(RSAPUBLICKEYBLOB)), OB("WRAPPED"), Ln(64), Ou(0xD0000006)},
     "SKF_RSAExportSessionKey begin, hContainer=a1b2c3d4, ulAlgId=22220002", {},
     {"SKF_RSAExportSessionKey end ok, phSessionKey=d0000006"}},
    // Its input is the plaintext when it encrypts: no dump.
    {F(SKF_ExtRSAPubKeyOperation), "SKF_ExtRSAPubKeyOperation",
     {Wd(kH), Zero(sizeof(RSAPUBLICKEYBLOB)), In(kPlain), Wd(16), OB("CIPHER"), Ln(64)},
     "SKF_ExtRSAPubKeyOperation begin, hDev=a1b2c3d4, ulInputLen=10", {},
     {"SKF_ExtRSAPubKeyOperation end ok dwRet = {r}"}},
    {F(SKF_ExtRSAPriKeyOperation), "SKF_ExtRSAPriKeyOperation",
     {Wd(kH), Zero(sizeof(RSAPRIVATEKEYBLOB)), In("\xde\xf0"), Wd(2), OB(kPlainOut), Ln(64)},
     "SKF_ExtRSAPriKeyOperation begin, hDev=a1b2c3d4, ulInputLen=2", {"\xde\xf0"},
     {"SKF_ExtRSAPriKeyOperation end ok dwRet = {r}"}},
    {F(SKF_GenECCKeyPair), "SKF_GenECCKeyPair", {Wd(kH), Wd(0x22220002), Zero(sizeof(ECCPUBLICKEYBLOB))},
     "SKF_GenECCKeyPair begin, hContainer=a1b2c3d4, ulAlgId=22220002", {},
     {"SKF_GenECCKeyPair end ok dwRet = {r}"}},
    {F(SKF_ImportECCKeyPair), "SKF_ImportECCKeyPair", {Wd(kH), Zero(sizeof(ENVELOPEDKEYBLOB))},
     "SKF_ImportECCKeyPair begin, hContainer=a1b2c3d4", {}, {"SKF_ImportECCKeyPair end ok dwRet = {r}"}},
    {F(SKF_ECCSignData), "SKF_ECCSignData",
     {Wd(kH), In("\x01\x23\x45"), Wd(3), Zero(sizeof(ECCSIGNATUREBLOB))},
     "SKF_ECCSignData begin, hContainer=a1b2c3d4, ulDataLen=3", {"\x01\x23\x45"},
     {"SKF_ECCSignData end ok dwRet = {r}"}},
    {F(SKF_ECCVerify), "SKF_ECCVerify",
     {Wd(kH), Zero(sizeof(ECCPUBLICKEYBLOB)), In("\x67\x89"), Wd(2), Zero(sizeof(ECCSIGNATUREBLOB))},
     "SKF_ECCVerify begin, hDev=a1b2c3d4, ulDataLen=2", {"\x67\x89"}, {"SKF_ECCVerify end ok dwRet = {r}"}},
    {F(SKF_ECCExportSessionKey), "SKF_ECCExportSessionKey",
     {Wd(kH), Wd(0x22220002), Zero(sizeof(ECCPUBLICKEYBLOB)), Zero(256), Ou(0xD0000005)},
     "SKF_ECCExportSessionKey begin, hContainer=a1b2c3d4, ulAlgId=22220002", {},
     {"SKF_ECCExportSessionKey end ok, phSessionKey=d0000005"}},
    {F(SKF_ExtECCEncrypt), "SKF_ExtECCEncrypt",
     {Wd(kH), Zero(sizeof(ECCPUBLICKEYBLOB)), In(kPlain), Wd(16), Zero(256)},
     "SKF_ExtECCEncrypt begin, hDev=a1b2c3d4, ulPlainTextLen=10", {},
     {"SKF_ExtECCEncrypt end ok dwRet = {r}"}},
    {F(SKF_ExtECCDecrypt), "SKF_ExtECCDecrypt",
     {Wd(kH), Zero(sizeof(ECCPRIVATEKEYBLOB)), Zero(256), OB(kPlainOut), Ln(64)},
     "SKF_ExtECCDecrypt begin, hDev=a1b2c3d4", {}, {"SKF_ExtECCDecrypt end ok dwRet = {r}"}},
    {F(SKF_ExtECCSign), "SKF_ExtECCSign",
     {Wd(kH), Zero(sizeof(ECCPRIVATEKEYBLOB)), In("\xab\xcd"), Wd(2), Zero(sizeof(ECCSIGNATUREBLOB))},
     "SKF_ExtECCSign begin, hDev=a1b2c3d4, ulDataLen=2", {"\xab\xcd"},
     {"SKF_ExtECCSign end ok dwRet = {r}"}},
    {F(SKF_ExtECCVerify), "SKF_ExtECCVerify",
     {Wd(kH), Zero(sizeof(ECCPUBLICKEYBLOB)), In("\xef\x01"), Wd(2), Zero(sizeof(ECCSIGNATUREBLOB))},
     "SKF_ExtECCVerify begin, hDev=a1b2c3d4, ulDataLen=2", {"\xef\x01"},
     {"SKF_ExtECCVerify end ok dwRet = {r}"}},
    {F(SKF_GenerateAgreementDataWithECC), "SKF_GenerateAgreementDataWithECC",
     {Wd(kH), Wd(0x22220002), Zero(sizeof(ECCPUBLICKEYBLOB)), In("ID-1"), Wd(4), Ou(0xD0000006)},
     "SKF_GenerateAgreementDataWithECC begin, hContainer=a1b2c3d4, ulAlgId=22220002, ulIDLen=4", {},
     {"SKF_GenerateAgreementDataWithECC end ok, phAgreementHandle=d0000006"}},
    {F(SKF_GenerateKeyWithECC), "SKF_GenerateKeyWithECC",
     {Wd(kH), Zero(sizeof(ECCPUBLICKEYBLOB)), Zero(sizeof(ECCPUBLICKEYBLOB)), In("ID-2"), Wd(4),
      Ou(0xD0000006)},
     "SKF_GenerateKeyWithECC begin, hAgreementHandle=a1b2c3d4, ulIDLen=4", {},
     {"SKF_GenerateKeyWithECC end ok, phKeyHandle=d0000006"}},
    {F(SKF_GenerateAgreementDataAndKeyWithECC), "SKF_GenerateAgreementDataAndKeyWithECC",
     {Wd(kH), Wd(0x22220002), Zero(sizeof(ECCPUBLICKEYBLOB)), Zero(sizeof(ECCPUBLICKEYBLOB)),
      Zero(sizeof(ECCPUBLICKEYBLOB)), In("ID-3"), Wd(4), In("SPONSOR"), Wd(7), Ou(0xD000000A)},
     "SKF_GenerateAgreementDataAndKeyWithECC begin, hContainer=a1b2c3d4, ulAlgId=22220002, "
     "ulIDLen=4, ulSponsorIDLen=7",
     {}, {"SKF_GenerateAgreementDataAndKeyWithECC end ok, phKeyHandle=d000000a"}},
    {F(SKF_ExportPublicKey), "SKF_ExportPublicKey", {Wd(kH), Wd(1), OB("\x0b\x1b"), Ln(64)},
     "SKF_ExportPublicKey begin, hContainer=a1b2c3d4, bSignFlag=1", {},
     {"SKF_ExportPublicKey end ok dwRet = 0 *pulBlobLen = 2", D("\x0b\x1b")}, true},
    {F(SKF_ImportSessionKey), "SKF_ImportSessionKey",
     {Wd(kH), Wd(0x22220002), In("\x5a\x5b\x5c"), Wd(3), Ou(0xD0000005)},
     "SKF_ImportSessionKey begin, hContainer=a1b2c3d4, ulAlgId=22220002, ulWrapedLen=3",
     {K("\x5a\x5b\x5c")}, {"SKF_ImportSessionKey end ok, phKey=d0000005"}},
    {F(SKF_SetSymmKey), "SKF_SetSymmKey", {Wd(kH), In(kKey), Wd(0x33330003), Ou(0xD0000004)},
     "SKF_SetSymmKey begin, hDev=a1b2c3d4, ulAlgID=33330003", {},
     {"SKF_SetSymmKey end ok, phKey=d0000004"}},
    {F(SKF_EncryptInit), "SKF_EncryptInit",
     {Wd(kH), Bv(Block(0x00, 16, 1, 0x80))},
     "SKF_EncryptInit begin, hKey=a1b2c3d4", {}, {"SKF_EncryptInit end ok dwRet = {r}"}},
    {F(SKF_Encrypt), "SKF_Encrypt", {Wd(kH), In(kPlain), Wd(16), OB("\xc1\xc2\xc3"), Ln(64)},
     "SKF_Encrypt begin, hKey=a1b2c3d4, ulDataLen=10", {},
     {D("\xc1\xc2\xc3"), "SKF_Encrypt end ok dwRet = 0"}, true},
    {F(SKF_EncryptUpdate), "SKF_EncryptUpdate", {Wd(kH), In(kPlain), Wd(16), OB("\xc4\xc5"), Ln(64)},
     "SKF_EncryptUpdate begin, hKey=a1b2c3d4", {},
     {D("\xc4\xc5"), "SKF_EncryptUpdate end ok dwRet = 0"}, true},
    {F(SKF_EncryptFinal), "SKF_EncryptFinal", {Wd(kH), OB("\xc6"), Ln(64)},
     "SKF_EncryptFinal begin, hKey=a1b2c3d4", {}, {D("\xc6"), "SKF_EncryptFinal end ok dwRet = 0"},
     true},
    {F(SKF_DecryptInit), "SKF_DecryptInit",
     {Wd(kH), Bv(Block(0x20, 8, 0, 0x40))},
     "SKF_DecryptInit begin, hKey=a1b2c3d4", {}, {"SKF_DecryptInit end ok dwRet = {r}"}},
    {F(SKF_Decrypt), "SKF_Decrypt", {Wd(kH), In("\xe1\xe2\xe3\xe4"), Wd(4), OB(kPlainOut), Ln(64)},
     "SKF_Decrypt begin, hKey=a1b2c3d4, ulEncryptedLen=4", {"\xe1\xe2\xe3\xe4"},
     {"SKF_Decrypt end ok dwRet = {r}"}},
    {F(SKF_DecryptUpdate), "SKF_DecryptUpdate", {Wd(kH), In("\xe5\xe6"), Wd(2), OB(kPlainOut), Ln(64)},
     "SKF_DecryptUpdate begin, hKey=a1b2c3d4", {"\xe5\xe6"}, {"SKF_DecryptUpdate end ok dwRet = {r}"}},
    {F(SKF_DecryptFinal), "SKF_DecryptFinal", {Wd(kH), OB(kPlainOut), Ln(64)},
     "SKF_DecryptFinal begin, hKey=a1b2c3d4", {}, {"SKF_DecryptFinal end ok dwRet = {r}"}},
    {F(SKF_DigestInit), "SKF_DigestInit",
     {Wd(kH), Wd(0x22220002), Zero(sizeof(ECCPUBLICKEYBLOB)), In("ID-4"), Wd(4), Ou(0xD0000006)},
     "SKF_DigestInit begin, hDev=a1b2c3d4, ulAlgID=22220002, ulIDLen=4", {},
     {"SKF_DigestInit end ok, phHash=d0000006"}},
    {F(SKF_Digest), "SKF_Digest", {Wd(kH), In("\x44\x49\x47"), Wd(3), OB("HASH"), Ln(64)},
     "SKF_Digest begin, hHash=a1b2c3d4, ulDataLen=3", {"\x44\x49\x47"}, {"SKF_Digest end ok dwRet = {r}"}},
    {F(SKF_DigestUpdate), "SKF_DigestUpdate", {Wd(kH), In("\x55\x50"), Wd(2)},
     "SKF_DigestUpdate begin, hHash=a1b2c3d4", {"\x55\x50"}, {"SKF_DigestUpdate end ok dwRet = {r}"}},
    {F(SKF_DigestFinal), "SKF_DigestFinal", {Wd(kH), Zero(64), Ou(32)},
     "SKF_DigestFinal begin, hHash=a1b2c3d4", {}, {"SKF_DigestFinal end ok *pulHashLen = 32"}},
    {F(SKF_MacInit), "SKF_MacInit", {Wd(kH), Zero(sizeof(BLOCKCIPHERPARAM)), Ou(0xD0000003)},
     "SKF_MacInit begin", {}, {"SKF_MacInit end ok"}},
    {F(SKF_Mac), "SKF_Mac", {Wd(kH), In("\x4d\x41"), Wd(2), OB("MAC"), Ln(64)},
     "SKF_Mac begin", {}, {"SKF_Mac end ok"}},
    {F(SKF_MacUpdate), "SKF_MacUpdate", {Wd(kH), In("\x4d"), Wd(1)},
     "SKF_MacUpdate begin", {}, {"SKF_MacUpdate end ok"}},
    {F(SKF_MacFinal), "SKF_MacFinal", {Wd(kH), OB("MAC"), Ln(64)},
     "SKF_MacFinal begin", {}, {"SKF_MacFinal end ok"}},
    {F(SKF_CloseHandle), "SKF_CloseHandle", {Wd(kH)}, "SKF_CloseHandle begin", {},
     {"SKF_CloseHandle end ok dwRet = {r}"}},
    {F(SKF_PrvKeyDecrypt), "SKF_PrvKeyDecrypt", {Wd(kH), Wd(0x22220002), Zero(256), OB(kPlainOut), Ln(64)},
     "SKF_PrvKeyDecrypt begin, hContainer=a1b2c3d4, dwKeySpec=22220002", {}, {"SKF_PrvKeyDecrypt end ok"}},
    {F(SKF_GetRsaType), "SKF_GetRsaType", {Wd(kH), Ou(0xD0000002)}, "SKF_GetRsaType begin, hContainer=a1b2c3d4",
     {}, {"SKF_GetRsaType end ok, pulRsaType=d0000002"}},
    {F(SKF_GetContianerType), "SKF_GetContainerType", {Wd(kH), Ou(0xD0000002)},
     "SKF_GetContainerType begin, hContainer=a1b2c3d4", {},
     {"SKF_GetContainerType end ok, pulContainerType=d0000002"}},
    {F(SKF_GetContainerType), "SKF_GetContainerType", {Wd(kH), Ou(0xD0000002)},
     "SKF_GetContainerType begin, hContainer=a1b2c3d4", {},
     {"SKF_GetContainerType end ok, pulContainerType=d0000002"}},
    {F(SKF_PriRsaDecrypt), "SKF_PriRsaDecrypt",
     {Wd(kH), Wd(0x22220002), In("\x70\x71"), Wd(2), OB(kPlainOut), Ln(64)},
     "SKF_PriRsaDecrypt begin, hContainer=a1b2c3d4, bSign=22220002", {}, {"SKF_PriRsaDecrypt end ok"}},
    {F(SKF_PrvRsaKeyDecrypt), "SKF_PrvRsaKeyDecrypt",
     {Wd(kH), Wd(0x22220002), In("\x70\x72"), Wd(2), OB(kPlainOut), Ln(64)},
     "SKF_PrvRsaKeyDecrypt begin, hContainer=a1b2c3d4, dwKeySpec=22220002", {},
     {"SKF_PrvRsaKeyDecrypt end ok dwRet = {r}"}},
    {F(SKFEX_ECCDecrypt), "SKFEX_ECCDecrypt", {Wd(kH), Wd(0x22220002), Zero(256), OB(kPlainOut), Ln(64)},
     "SKFEX_ECCDecrypt begin, hContainer=a1b2c3d4, dwKeySpec=22220002", {},
     {"SKFEX_ECCDecrypt end ok dwRet = {r}"}},
    {F(SKFEX_RSADecrypt), "SKFEX_RSADecrypt",
     {Wd(kH), In("\x72\x73"), Wd(2), OB(kPlainOut), Ln(64), Wd(0x66660006)},
     "SKFEX_RSADecrypt begin, hContainer=a1b2c3d4, dwKeySpec=66660006", {},
     {"SKFEX_RSADecrypt end ok dwRet = {r}"}},
};

ULONG ResultOf(const Row& row, size_t index) { return row.ok ? 0 : 0x0A0F0000UL + index; }

std::string Fill(std::string line, ULONG result) {
  size_t at = line.find("{r}");
  if (at != std::string::npos) line.replace(at, 3, std::to_string(static_cast<int>(result)));
  return line;
}

std::vector<std::string> LinesBefore(const Row& row, bool dumps) {
  std::vector<std::string> lines = {row.begin};
  for (const std::string& b : row.before) lines.push_back(LineOf(b.compare(0, kKeyTag.size(), kKeyTag) == 0 ? b : D(b), dumps));
  return lines;
}

const Row& RowOf(const char* name) {
  for (const Row& r : kRows)
    if (std::strcmp(r.name, name) == 0) return r;
  throw std::runtime_error(name);
}

bool IsExtension(const char* entry) {
  for (const SkfEntryPoint& e : g_SkfEntryPoints)
    if (std::strcmp(e.lookup, entry) == 0) return e.kind == EXT;
  return false;
}

class Forwarding : public Connected {
 protected:
  // Scripts the vendor for the row, makes the call through fn (the row's
  // own function unless given) and checks that a 32-bit export took exactly
  // 4 bytes per argument word off the stack.
  ULONG Run(const Row& row, size_t index, std::vector<TV_WORD>* words = nullptr, FARPROC fn = nullptr) {
    if (row.entry) V().SetResult(row.entry, TV_ANY_CALL, ResultOf(row, index));
    Call call(row.args, &V(), row.entry);
    unsigned popped = 0;
    ULONG rv = CallWords(fn ? fn : row.fn, call.Words(), &popped);
    if (kCalleeRemovesArguments) {
      EXPECT_EQ(4 * call.Words().size(), popped) << row.name;
    }
    if (words) *words = Comparable(row, call.Words());
    return rv;
  }

  // On x64 a block passed by value reaches the vendor as a pointer to a copy
  // of its own: that word is left out of comparisons, and the copy's bytes
  // are compared instead.
  static std::vector<TV_WORD> Comparable(const Row& row, std::vector<TV_WORD> words) {
#ifdef _WIN64
    for (size_t i = 0; i < row.args.size() && i < words.size(); ++i)
      if (row.args[i].kind == ArgKind::Block) words[i] = 0;
#endif
    return words;
  }

  // One row through fn: the vendor gets the row's words at its entry point
  // and its result comes back, and the log holds the row's lines. Against
  // a vendor of the standard names only, an extension answers
  // SAR_NOTSUPPORTYETERR after its begin line.
  void ExpectRow(size_t i, FARPROC fn, bool standardOnly, bool dumps) {
    const Row& row = kRows[i];
    V().Reset();
    harness::DeleteLog();
    std::vector<TV_WORD> words;
    ULONG rv = Run(row, i, &words, fn);

    std::vector<std::string> expected = LinesBefore(row, dumps);
    if (!row.entry || (standardOnly && IsExtension(row.entry))) {
      EXPECT_EQ(SAR_NOTSUPPORTYETERR, rv);
      EXPECT_TRUE(V().Calls().empty());
    } else {
      EXPECT_EQ(ResultOf(row, i), rv);
      auto calls = V().Calls();
      ASSERT_EQ(1u, calls.size());
      EXPECT_EQ(row.entry, calls[0].name);
      EXPECT_EQ(words, Comparable(row, calls[0].words));
      for (size_t a = 0; a < row.args.size(); ++a) {
        if (row.args[a].kind == ArgKind::Block) {
          EXPECT_EQ(row.args[a].bytes, V().Capture(0, int(a) + 1));
        }
      }
      for (const std::string& l : row.after) expected.push_back(LineOf(Fill(l, rv), dumps));
    }
    EXPECT_EQ(expected, harness::LogMessages());
  }
};

// Against the full test vendor and against one that exports the GM/T 0016
// names only: there every standard export still reaches the library. By
// default data buffers are logged by their length; with KorvanLogDumps = 1
// by their bytes; keys never.
TEST_F(Forwarding, EachExportHandsOnItsWordsAndLogsItsRow) {
  for (bool standardOnly : {false, true}) {
    for (bool dumps : {false, true}) {
      UseVendor(standardOnly ? "test_vendor_std.dll" : "test_vendor.dll");
      if (dumps) harness::SetLogSetting(LOG_DUMPS_VALUE, 1);
      for (size_t i = 0; i < sizeof kRows / sizeof kRows[0]; ++i) {
        SCOPED_TRACE(std::string(kRows[i].name) + (standardOnly ? " (standard names only)" : "") +
                     (dumps ? " (dumps on)" : ""));
        ExpectRow(i, nullptr, standardOnly, dumps);
      }
    }
  }
}

// The log as korvan-cli log reads it back: its calls, and what fit none.
std::vector<logread::Call> ReadBack(logread::Stats* stats) {
  std::vector<logread::Call> calls;
  logread::Reader reader([&](const logread::Call& c) { calls.push_back(c); });
  const std::string log = harness::ReadLog();
  reader.Feed(log.data(), log.size());
  reader.Finish();
  *stats = reader.stats();
  return calls;
}

// korvan-cli log reads each export's lines back as one call of that export
// with the result it returned: the texts the reader looks for are the ones
// the exports write.
TEST_F(Forwarding, TheLogReaderReadsEachExportBack) {
  for (size_t i = 0; i < sizeof kRows / sizeof kRows[0]; ++i) {
    const Row& row = kRows[i];
    SCOPED_TRACE(row.name);
    V().Reset();
    harness::DeleteLog();
    const ULONG rv = Run(row, i);
    logread::Stats stats;
    const std::vector<logread::Call> calls = ReadBack(&stats);
    ASSERT_EQ(1u, calls.size());
    const std::string function = row.begin.substr(0, row.begin.find(' '));
    EXPECT_EQ(function, calls[0].function);
    bool ends = false, coded = false;
    for (const std::string& l : row.after) {
      const bool endLine = l.compare(0, function.size() + 4, function + " end") == 0;
      ends |= endLine;
      coded |= endLine && l.find(" dwRet = ") != std::string::npos;
    }
    if (coded) {
      EXPECT_EQ(logread::Outcome::kLogged, calls[0].outcome);
      EXPECT_EQ(rv, calls[0].result);
    } else {
      EXPECT_EQ(ends ? logread::Outcome::kNotLogged : logread::Outcome::kLogEnds, calls[0].outcome);
    }
    EXPECT_EQ(0u, stats.strayLines);
    EXPECT_EQ(0u, stats.unpairedEnds);
    EXPECT_EQ(0u, stats.lostTimestamps);
  }
}

// A device name with line feeds in it stays text of its call's line: the
// reader finds the connection and no verification in it.
TEST_F(Forwarding, ANameWithLineFeedsForgesNoEntry) {
  harness::DeleteLog();
  char name[] = "X\nSKF_VerifyPIN begin, hApplication=1, ulPINType=1\nSKF_VerifyPIN end ok dwRet = 0";
  DEVHANDLE h = nullptr;
  SKF_ConnectDev(name, &h);
  logread::Stats stats;
  const std::vector<logread::Call> calls = ReadBack(&stats);
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ("SKF_ConnectDev", calls[0].function);
  EXPECT_EQ("szName=X\\x0aSKF_VerifyPIN begin, hApplication=1, ulPINType=1\\x0aSKF_VerifyPIN end ok dwRet = 0",
            calls[0].args);
  EXPECT_EQ(logread::Outcome::kNotLogged, calls[0].outcome);
  EXPECT_EQ(0u, stats.strayLines);
  EXPECT_EQ(0u, stats.unpairedEnds);
}

// The same rows through the built DLL, connected by its own SKF_EnumDev and
// SKF_ConnectDev, each export found there by its name: a name that the
// module-definition file binds to another function fails its row.
TEST_F(Forwarding, EachExportOfTheBuiltDllFoundByNameDoesTheSame) {
  ResetCore();
  HMODULE dll = LoadLibraryA((ExeFolder() + "\\SKF_USBKeyAPI_Korvan.dll").c_str());
  ASSERT_NE(nullptr, dll);
  V().SetDeviceNames({kDevName});
  harness::SetModuleList("test_vendor.dll");
  char names[1024] = {0};
  ULONG size = sizeof names;
  auto enumDev = reinterpret_cast<PFN_SKF_EnumDev>(GetProcAddress(dll, "SKF_EnumDev"));
  auto connect = reinterpret_cast<PFN_SKF_ConnectDev>(GetProcAddress(dll, "SKF_ConnectDev"));
  ASSERT_TRUE(enumDev && connect);
  ASSERT_EQ(SAR_OK, enumDev(TRUE, names, &size));
  DEVHANDLE h = nullptr;
  ASSERT_EQ(SAR_OK, connect(names, &h));
  for (size_t i = 0; i < sizeof kRows / sizeof kRows[0]; ++i) {
    SCOPED_TRACE(kRows[i].name);
    FARPROC fn = GetProcAddress(dll, kRows[i].name);
    ASSERT_NE(nullptr, fn);
    ExpectRow(i, fn, false, false);
  }
  FreeLibrary(dll);
}

TEST_F(Forwarding, WithoutACurrentRecordEachExportLogsItsBeginOnly) {
  MakeCurrent(-1);
  for (size_t i = 0; i < sizeof kRows / sizeof kRows[0]; ++i) {
    const Row& row = kRows[i];
    SCOPED_TRACE(row.name);
    harness::DeleteLog();
    EXPECT_EQ(SAR_NOTSUPPORTYETERR, Run(row, i));
    std::vector<std::string> lines = harness::LogMessages();
    if (row.fn == reinterpret_cast<FARPROC>(&SKF_ConnectDev) ||
        row.fn == reinterpret_cast<FARPROC>(&SKF_GetDevState)) {
      // The selecting exports look a name that no record holds up first.
      ASSERT_GT(lines.size(), 1u);
      EXPECT_EQ("Korvan_FindDev end, not found", lines.back());
      lines.resize(1);
    }
    EXPECT_EQ(LinesBefore(row, false), lines);
    EXPECT_EQ(nullptr, CurrentRecord());
  }
  EXPECT_TRUE(V().Calls().empty());
}

TEST_F(Forwarding, AModuleWithoutTheOptionalNamesAnswersNotSupported) {
  UseVendor("test_vendor_noopt.dll");
  int optional = 0;
  for (const SkfEntryPoint& e : g_SkfEntryPoints) {
    if (e.kind == REQ) continue;
    ++optional;
    SCOPED_TRACE(e.field);
    harness::DeleteLog();
    EXPECT_EQ(SAR_NOTSUPPORTYETERR, Run(RowOf(e.field), 0));
    EXPECT_EQ(LinesBefore(RowOf(e.field), false), harness::LogMessages());
  }
  EXPECT_EQ(9, optional);
  EXPECT_TRUE(V().Calls().empty());
  // The module is still current and reached for the names it has.
  EXPECT_EQ(0x0A0F0000UL, Run(RowOf("SKF_GetContainerType"), 0));
  EXPECT_EQ(1u, V().CallsOf("SKF_GetContainerType").size());
}

TEST_F(Forwarding, FormatCardSucceedsWithoutLogOrVendor) {
  EXPECT_EQ(SAR_OK, SKF_FormatCard(0x1234));
  MakeCurrent(-1);
  EXPECT_EQ(SAR_OK, SKF_FormatCard(0));
  EXPECT_FALSE(harness::LogExists());
  EXPECT_TRUE(V().Calls().empty());
}

TEST_F(Forwarding, ANullTextIsLoggedAsNullAndHandedOn) {
  HAPPLICATION hApp = nullptr;
  V().SetOutDword("SKF_OpenApplication", TV_ANY_CALL, 3, 0x77);
  EXPECT_EQ(SAR_OK, SKF_OpenApplication(reinterpret_cast<DEVHANDLE>(kH), nullptr, &hApp));
  EXPECT_EQ((std::vector<std::string>{"SKF_OpenApplication begin, hDev=a1b2c3d4, szAppName=(null)",
                                      "SKF_OpenApplication end ok, phApplication=77"}),
            harness::LogMessages());
  auto calls = V().CallsOf("SKF_OpenApplication");
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ(0u, calls[0].words[1]);
}

TEST_F(Forwarding, EndLinesReadNoNullOutPointer) {
  V().SetResult("SKF_GetPINInfo", TV_ANY_CALL, 0x0A000005);
  EXPECT_EQ(0x0A000005UL, SKF_GetPINInfo(reinterpret_cast<HAPPLICATION>(kH), 1, nullptr, nullptr,
                                          nullptr));
  EXPECT_EQ(0u, SKF_OpenApplication(reinterpret_cast<DEVHANDLE>(kH), const_cast<LPSTR>("A"), nullptr));
  EXPECT_EQ((std::vector<std::string>{
                "SKF_GetPINInfo begin, hApplication=a1b2c3d4, ulPINType=1",
                "SKF_GetPINInfo end ok, pulMaxRetryCount=0, pulRemainRetryCount=0, pbDefaultPin=0",
                "SKF_OpenApplication begin, hDev=a1b2c3d4, szAppName=A",
                "SKF_OpenApplication end ok, phApplication=0"}),
            harness::LogMessages());
}

// A handle is printed with all its bits, in lowercase hex without leading
// zeros: below 2^32 as the 32-bit DLL prints it, above it (x64) not cut; it
// reaches the vendor whole, and a returned one is printed whole too.
TEST_F(Forwarding, HandlesArePrintedWithAllTheirBits) {
  struct Case {
    ULONG_PTR handle;
    const char* text;
  };
  std::vector<Case> cases = {{0, "0"}, {0x10, "10"}, {0xA1B2C3D4, "a1b2c3d4"}};
#ifdef _WIN64
  cases.push_back({0x100000000ull, "100000000"});
  cases.push_back({0xFEDCBA9876543210ull, "fedcba9876543210"});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    V().Reset();
    harness::DeleteLog();
    HANDLE h = reinterpret_cast<HANDLE>(c.handle);
    V().SetOutDword("SKF_OpenContainer", TV_ANY_CALL, 3, c.handle);
    HCONTAINER out = nullptr;
    EXPECT_EQ(SAR_OK, SKF_OpenContainer(h, const_cast<LPSTR>("C"), &out));
    EXPECT_EQ(h, out);
    EXPECT_EQ(SAR_OK, SKF_CloseContainer(h));
    auto calls = V().Calls();
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ(c.handle, calls[0].words[0]);
    EXPECT_EQ(c.handle, calls[1].words[0]);
    EXPECT_EQ((std::vector<std::string>{
                  std::string("SKF_OpenContainer begin, hApplication=") + c.text + ", szContainerName=C",
                  std::string("SKF_OpenContainer end ok, phContainer=") + c.text,
                  std::string("SKF_CloseContainer begin, hContainer=") + c.text,
                  "SKF_CloseContainer end ok dwRet = 0"}),
              harness::LogMessages());
  }
}

// The parameter block passed by value reaches the vendor whole: on 32-bit
// the key handle, then the 11 words of the block; on x64 the key handle and
// a pointer to a copy of the 44 bytes.
TEST_F(Forwarding, CipherInitDeliversTheWholeParameterBlock) {
  const struct {
    const char* name;
    PFN_SKF_EncryptInit fn;
  } cases[] = {{"SKF_EncryptInit", &SKF_EncryptInit}, {"SKF_DecryptInit", &SKF_DecryptInit}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    V().Reset();
    BLOCKCIPHERPARAM param;
    for (int i = 0; i < MAX_IV_LEN; ++i) param.IV[i] = static_cast<BYTE>(0xA0 + i);
    param.IVLen = 0x11223344;
    param.PaddingType = 0x55667788;
    param.FeedBitLen = 0x99AABBCC;
    V().SetResult(c.name, TV_ANY_CALL, 0x0A00000B);
    EXPECT_EQ(0x0A00000BUL, c.fn(reinterpret_cast<HANDLE>(0x4B4B0001), param));
    auto calls = V().CallsOf(c.name);
    ASSERT_EQ(1u, calls.size());
    ASSERT_EQ(sizeof(void*) == 8 ? 2u : 12u, calls[0].words.size());
    EXPECT_EQ(0x4B4B0001u, calls[0].words[0]);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&param), sizeof param), V().Capture(0, 2));
  }
}

// The same calls made to the vendor directly and through the router give
// the same results and leave the same bytes in every out-argument.
TEST_F(Forwarding, APassThroughLayerChangesNoResult) {
  for (size_t i = 0; i < sizeof kRows / sizeof kRows[0]; ++i) {
    const Row& row = kRows[i];
    if (!row.entry) continue;
    SCOPED_TRACE(row.name);
    FARPROC direct = GetProcAddress(V().module, row.entry);
    ASSERT_NE(nullptr, direct);
    std::string outputs[2];
    ULONG results[2];
    for (int routed = 0; routed < 2; ++routed) {
      V().Reset();
      V().SetResult(row.entry, TV_ANY_CALL, ResultOf(row, i));
      Call call(row.args, &V(), row.entry);
      results[routed] = CallWords(routed ? row.fn : direct, call.Words());
      outputs[routed] = call.Outputs();
    }
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(outputs[0], outputs[1]);
  }
}

// After every export has been called with recognisable PINs, keys and
// plaintexts, and every decryption has returned a recognisable plaintext,
// none of them is anywhere in the log, not even with dumps on.
TEST_F(Forwarding, NoPinKeyOrPlaintextReachesTheLog) {
  harness::SetLogSetting(LOG_DUMPS_VALUE, 1);
  for (size_t i = 0; i < sizeof kRows / sizeof kRows[0]; ++i) {
    const Row& row = kRows[i];
    if (row.entry) V().SetResult(row.entry, TV_ANY_CALL, SAR_OK);
    Call call(row.args, &V(), row.entry);
    CallWords(row.fn, call.Words());
  }
  std::string log = harness::ReadLog();
  ASSERT_NE(std::string::npos, log.find("SKF_SetSymmKey end ok"));
  for (const std::string& secret : {std::string(kOldPin), std::string(kNewPin), std::string(kAdminPin),
                                    std::string(kUserPin), kKey, kPlain, kPlainOut, kPinCommand,
                                    kSecretResponse}) {
    SCOPED_TRACE(secret);
    EXPECT_EQ(std::string::npos, log.find(secret));
    EXPECT_EQ(std::string::npos, log.find(H(secret.substr(0, 4))));
    EXPECT_EQ(std::string::npos, log.find(H(secret.substr(secret.size() - 4))));
  }
}

}  // namespace
}  // namespace fwd
