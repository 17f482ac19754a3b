/*
 * SKF_USBKeyAPI_Korvan.h: the interface of SKF_USBKeyAPI_Korvan.dll and,
 * on Linux, of libskf_korvan.so.
 *
 * The GM/T 0016-2012 smart-token interface (SKF): its types, structures,
 * result codes and every function the DLL exports, with the DLL's own
 * extensions. Usable from C (C99 and later on Linux, C89 and later on
 * Windows) and C++. Link with libSKF_USBKeyAPI_Korvan.dll.a (MinGW) or
 * SKF_USBKeyAPI_Korvan.lib (MSVC); on Linux with -lskf_korvan
 * (pkg-config skf-korvan).
 *
 * Every function returns a result code (SAR_OK on success). Handles are
 * opaque values of the token maker's library, pointer-sized as in the
 * standard. Name lists are multi-strings: each ANSI name ends in a NUL and
 * the list ends in one more NUL; sizes count every NUL.
 *
 * With SKF_TYPES_ONLY defined before the include, only the types, structures
 * and codes are declared: for code that defines functions of these names
 * itself, such as a token maker's SKF library.
 */
#ifndef SKF_USBKEYAPI_KORVAN_H
#define SKF_USBKEYAPI_KORVAN_H

#ifdef _WIN32
#include <windows.h>
#else
/* Elsewhere the GM/T 0016 base types themselves: fixed widths whatever the
 * platform's long is, HANDLE a pointer, and no calling-convention
 * decoration. */
#include <stdint.h>
typedef int8_t INT8;
typedef int16_t INT16;
typedef int32_t INT32;
typedef int64_t INT64;
typedef uint8_t UINT8;
typedef uint16_t UINT16;
typedef uint32_t UINT32;
typedef uint64_t UINT64;
typedef int32_t BOOL;
typedef uint8_t BYTE;
typedef char CHAR;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef int32_t LONG;
/* Stays 32 bits where long is 64. A length or result word must therefore be declared ULONG: the
   address of an unsigned long is a pointer to another type and size. */
typedef uint32_t ULONG;
typedef uint32_t UINT;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef uint32_t FLAGS;
/* Not const, even for names and PINs that are only read, so a C++ caller needs a cast or a
   writable copy to pass a string literal. */
typedef CHAR *LPSTR;
typedef void *HANDLE;
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#ifndef WINAPI
#define WINAPI
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Handle types. */
typedef HANDLE DEVHANDLE;
/* The handle types are all the same pointer type, so the compiler does not notice an application
   handle passed where a container handle is due. */
typedef HANDLE HAPPLICATION;
typedef HANDLE HCONTAINER;

/* Result codes. */
#define SAR_OK                        0x00000000UL
/* The failure codes run without a gap from here to 0x0A000032. The UL suffix makes the constants
   64 bits wide where long is, but each value fits a 32-bit ULONG, so comparing a result with them
   works unchanged. */
#define SAR_FAIL                      0x0A000001UL
#define SAR_UNKNOWNERR                0x0A000002UL
#define SAR_NOTSUPPORTYETERR          0x0A000003UL
#define SAR_FILEERR                   0x0A000004UL
#define SAR_INVALIDHANDLEERR          0x0A000005UL
#define SAR_INVALIDPARAMERR           0x0A000006UL
#define SAR_READFILEERR               0x0A000007UL
#define SAR_WRITEFILEERR              0x0A000008UL
#define SAR_NAMELENERR                0x0A000009UL
#define SAR_KEYUSAGEERR               0x0A00000AUL
#define SAR_MODULUSLENERR             0x0A00000BUL
#define SAR_NOTINITIALIZEERR          0x0A00000CUL
#define SAR_OBJERR                    0x0A00000DUL
#define SAR_MEMORYERR                 0x0A00000EUL
#define SAR_TIMEOUTERR                0x0A00000FUL
#define SAR_INDATALENERR              0x0A000010UL
#define SAR_INDATAERR                 0x0A000011UL
#define SAR_GENRANDERR                0x0A000012UL
#define SAR_HASHOBJERR                0x0A000013UL
#define SAR_HASHERR                   0x0A000014UL
#define SAR_GENRSAKEYERR              0x0A000015UL
#define SAR_RSAMODULUSLENERR          0x0A000016UL
#define SAR_CSPIMPRTPUBKEYERR         0x0A000017UL
#define SAR_RSAENCERR                 0x0A000018UL
#define SAR_RSADECERR                 0x0A000019UL
#define SAR_HASHNOTEQUALERR           0x0A00001AUL
#define SAR_KEYNOTFOUNTERR            0x0A00001BUL
#define SAR_CERTNOTFOUNTERR           0x0A00001CUL
#define SAR_NOTEXPORTERR              0x0A00001DUL
#define SAR_DECRYPTPADERR             0x0A00001EUL
#define SAR_MACLENERR                 0x0A00001FUL
#define SAR_BUFFER_TOO_SMALL          0x0A000020UL
#define SAR_KEYINFOTYPEERR            0x0A000021UL
#define SAR_NOT_EVENTERR              0x0A000022UL
#define SAR_DEVICE_REMOVED            0x0A000023UL
#define SAR_PIN_INCORRECT             0x0A000024UL
#define SAR_PIN_LOCKED                0x0A000025UL
#define SAR_PIN_INVALID               0x0A000026UL
#define SAR_PIN_LEN_RANGE             0x0A000027UL
#define SAR_USER_ALREADY_LOGGED_IN    0x0A000028UL
#define SAR_USER_PIN_NOT_INITIALIZED  0x0A000029UL
#define SAR_USER_TYPE_INVALID         0x0A00002AUL
#define SAR_APPLICATION_NAME_INVALID  0x0A00002BUL
#define SAR_APPLICATION_EXISTS        0x0A00002CUL
#define SAR_USER_NOT_LOGGED_IN        0x0A00002DUL
#define SAR_APPLICATION_NOT_EXISTS    0x0A00002EUL
#define SAR_FILE_ALREADY_EXIST        0x0A00002FUL
#define SAR_NO_ROOM                   0x0A000030UL
#define SAR_FILE_NOT_EXIST            0x0A000031UL
#define SAR_REACH_MAX_CONTAINER_COUNT 0x0A000032UL

/* Algorithm identifiers. */
#define SGD_SM1_ECB   0x00000101UL
/* A block cipher identifier is a cipher byte over a mode bit: 01, 02, 04, 08 and 10 hex stand for
   ECB, CBC, CFB, OFB and MAC. SGD_SMS4_CBC is thus 0x400 | 0x02 = 0x402. */
#define SGD_SM1_CBC   0x00000102UL
#define SGD_SM1_CFB   0x00000104UL
#define SGD_SM1_OFB   0x00000108UL
#define SGD_SM1_MAC   0x00000110UL
#define SGD_SSF33_ECB 0x00000201UL
#define SGD_SSF33_CBC 0x00000202UL
#define SGD_SSF33_CFB 0x00000204UL
#define SGD_SSF33_OFB 0x00000208UL
#define SGD_SSF33_MAC 0x00000210UL
#define SGD_SMS4_ECB  0x00000401UL
#define SGD_SMS4_CBC  0x00000402UL
#define SGD_SMS4_CFB  0x00000404UL
#define SGD_SMS4_OFB  0x00000408UL
#define SGD_SMS4_MAC  0x00000410UL
#define SGD_RSA       0x00010000UL
/* The SM2 uses set bits in the same byte that tells the block ciphers apart: 0x20100 & 0x100 is
   nonzero, as it is for SGD_SM1_ECB. Compare whole identifiers, or look at the family bits 0x10000
   and 0x20000 first. */
#define SGD_SM2_1     0x00020100UL /* signature */
#define SGD_SM2_2     0x00020200UL /* key exchange */
#define SGD_SM2_3     0x00020400UL /* encryption */
/* The digest values reuse the low bits that are modes in the block cipher identifiers, so 0x01 is
   SM3 here but the ECB bit in 0x101. A value can be read only by knowing which kind of algorithm
   it is for. */
#define SGD_SM3       0x00000001UL
#define SGD_SHA1      0x00000002UL
#define SGD_SHA256    0x00000004UL

/* PIN types, access rights and device states. */
#define ADMIN_TYPE 0
/* The administrator is type 0, so a ulPINType left zeroed selects the administrator PIN and not
   the user's. */
#define USER_TYPE 1
#define SECURE_NEVER_ACCOUNT  0x00000000UL
#define SECURE_ADM_ACCOUNT    0x00000001UL
#define SECURE_USER_ACCOUNT   0x00000010UL
/* Has the bits of both accounts set: 0xFF & 0x01 and 0xFF & 0x10 are nonzero, so a bit test for
   either account also accepts anyone. Administrator and user together, without the rest, are 0x11. */
#define SECURE_ANYONE_ACCOUNT 0x000000FFUL
#define DEV_ABSENT_STATE  0x00000000UL
#define DEV_PRESENT_STATE 0x00000001UL
#define DEV_UNKNOW_STATE  0x00000002UL

/* Events that SKF_WaitForDevEvent reports in *pulEvent. */
#define DEV_EVENT_INSERTED 1
#define DEV_EVENT_REMOVED 2

/* Sizes of the structures' fields. */
#define MAX_IV_LEN 32
/* FILEATTRIBUTE writes its name length as a plain 32, so a change here does not reach that
   structure. */
#define MAX_FILE_NAME_SIZE 32
#define MAX_FILE_CONTAINER_NAME_SIZE 64
/* In bytes: 256 bytes hold a 2048-bit modulus, the longest these blobs can carry. */
#define MAX_RSA_MODULUS_LEN 256
#define MAX_RSA_EXPONENT_LEN 4
/* In bits, unlike the RSA limits above. The structures divide by 8, which gives 64 bytes a
   coordinate; a 256-bit curve such as SM2 needs only 32 of them. */
#define ECC_MAX_XCOORDINATE_BITS_LEN 512
#define ECC_MAX_YCOORDINATE_BITS_LEN 512
#define ECC_MAX_MODULUS_BITS_LEN 512

/* Structures are byte-packed. */
#pragma pack(push, 1)

typedef struct Struct_Version {
  BYTE major;
  BYTE minor;
} VERSION;

/* Packed, this takes 294 bytes: 198 up to the end of FirmwareVersion, 32 for the eight ULONGs and
   64 reserved. Both sides of the call must agree on the packing, or each field from AlgSymCap on
   is read from the wrong place. */
typedef struct Struct_DEVINFO {
  VERSION Version;
  /* The text fields have a fixed width, and nothing in the type promises a NUL in a full one. Read
     at most the size of the array. */
  CHAR Manufacturer[64];
  CHAR Issuer[64];
  CHAR Label[32];
  CHAR SerialNumber[32];
  VERSION HWVersion;
  VERSION FirmwareVersion;
  /* Lies at offset 198, which is no multiple of 4. Go through the structure or memcpy; a plain
     ULONG pointer to it may fault on processors that need alignment. */
  ULONG AlgSymCap;
  ULONG AlgAsymCap;
  ULONG AlgHashCap;
  /* The algorithm that the host must use to compute the data for SKF_DevAuth. */
  ULONG DevAuthAlgId;
  ULONG TotalSpace;
  ULONG FreeSpace;
  ULONG MaxECCBufferSize;
  ULONG MaxBufferSize;
  BYTE Reserved[64];
} DEVINFO, *PDEVINFO;

/* The size is fixed at 268 bytes whatever the key length: a 1024-bit key fills 128 of the 256
   modulus bytes, and BitLen tells how much counts. */
typedef struct Struct_RSAPUBLICKEYBLOB {
  ULONG AlgID;
  ULONG BitLen;
  BYTE Modulus[MAX_RSA_MODULUS_LEN];
  BYTE PublicExponent[MAX_RSA_EXPONENT_LEN];
} RSAPUBLICKEYBLOB, *PRSAPUBLICKEYBLOB;

/* The first 268 bytes are laid out as in RSAPUBLICKEYBLOB; the private parts follow, 1164 bytes in
   all. The blob holds the key in the clear, so its holder should wipe it after use. */
typedef struct Struct_RSAPRIVATEKEYBLOB {
  ULONG AlgID;
  ULONG BitLen;
  BYTE Modulus[MAX_RSA_MODULUS_LEN];
  BYTE PublicExponent[MAX_RSA_EXPONENT_LEN];
  BYTE PrivateExponent[MAX_RSA_MODULUS_LEN];
  /* A prime has half the bits of the modulus, so 128 bytes are enough for it and for the exponents
     and coefficient that go with it. */
  BYTE Prime1[MAX_RSA_MODULUS_LEN / 2];
  BYTE Prime2[MAX_RSA_MODULUS_LEN / 2];
  BYTE Prime1Exponent[MAX_RSA_MODULUS_LEN / 2];
  BYTE Prime2Exponent[MAX_RSA_MODULUS_LEN / 2];
  BYTE Coefficient[MAX_RSA_MODULUS_LEN / 2];
} RSAPRIVATEKEYBLOB, *PRSAPRIVATEKEYBLOB;

typedef struct Struct_ECCPUBLICKEYBLOB {
  ULONG BitLen;
  BYTE XCoordinate[ECC_MAX_XCOORDINATE_BITS_LEN / 8];
  BYTE YCoordinate[ECC_MAX_YCOORDINATE_BITS_LEN / 8];
} ECCPUBLICKEYBLOB, *PECCPUBLICKEYBLOB;

typedef struct Struct_ECCPRIVATEKEYBLOB {
  ULONG BitLen;
  BYTE PrivateKey[ECC_MAX_MODULUS_BITS_LEN / 8];
} ECCPRIVATEKEYBLOB, *PECCPRIVATEKEYBLOB;

/* Cipher is CipherLen bytes long; the structure declares the first. */
typedef struct Struct_ECCCIPHERBLOB {
  BYTE XCoordinate[ECC_MAX_XCOORDINATE_BITS_LEN / 8];
  BYTE YCoordinate[ECC_MAX_XCOORDINATE_BITS_LEN / 8];
  BYTE HASH[32];
  /* The caller's memory must reach past the structure: 164 bytes come before Cipher, so a blob
     needs 164 + CipherLen bytes. With 16 bytes of cipher that is 180, while sizeof gives 165. */
  ULONG CipherLen;
  BYTE Cipher[1];
} ECCCIPHERBLOB, *PECCCIPHERBLOB;

/* The two numbers stand side by side in fixed 64-byte fields. This is not the DER form that
   certificates and many other libraries use, so a signature must be converted on the way in or
   out. */
typedef struct Struct_ECCSIGNATUREBLOB {
  BYTE r[ECC_MAX_XCOORDINATE_BITS_LEN / 8];
  BYTE s[ECC_MAX_XCOORDINATE_BITS_LEN / 8];
} ECCSIGNATUREBLOB, *PECCSIGNATUREBLOB;

typedef struct Struct_BLOCKCIPHERPARAM {
  BYTE IV[MAX_IV_LEN];
  /* How many bytes of IV count; it must not exceed MAX_IV_LEN. ECB uses no IV. */
  ULONG IVLen;
  ULONG PaddingType;
  ULONG FeedBitLen;
} BLOCKCIPHERPARAM, *PBLOCKCIPHERPARAM;

typedef struct SKF_ENVELOPEDKEYBLOB {
  ULONG Version;
  ULONG ulSymmAlgID;
  ULONG ulBits;
  /* The private key encrypted with ulSymmAlgID. The symmetric key for it travels in ECCCipherBlob,
     itself encrypted to a public key. */
  BYTE cbEncryptedPriKey[64];
  ECCPUBLICKEYBLOB PubKey;
  /* Must stay last, because its cipher bytes run on past the end of the structure. The whole takes
     372 + CipherLen bytes: 388 for a wrapped 16-byte key. */
  ECCCIPHERBLOB ECCCipherBlob;
} ENVELOPEDKEYBLOB, *PENVELOPEDKEYBLOB;

typedef struct Struct_FILEATTRIBUTE {
  CHAR FileName[32];
  ULONG FileSize;
  /* Takes the SECURE_ values, as the rights given to SKF_CreateFile do. */
  ULONG ReadRights;
  ULONG WriteRights;
} FILEATTRIBUTE, *PFILEATTRIBUTE;

#pragma pack(pop)

#ifndef SKF_TYPES_ONLY

/* Device management. */
ULONG WINAPI SKF_WaitForDevEvent(LPSTR szDevName, ULONG *pulDevNameLen, ULONG *pulEvent);
/* Takes no argument, so it cannot single out one wait. The waiting call blocks its thread, so the
   cancel has to come from another. */
ULONG WINAPI SKF_CancelWaitForDevEvent(void);
/* Called twice as a rule: with a null szNameList it only reports the size, then it fills a buffer
   of that size. The names A and BC take 6 bytes: 2, 3 and the closing NUL. The list can grow
   between the calls, so the second may still find the buffer too small. */
ULONG WINAPI SKF_EnumDev(BOOL bPresent, LPSTR szNameList, ULONG *pulSize);
/* szName is one entry of the list from SKF_EnumDev. The handle is given back with
   SKF_DisConnectDev. */
ULONG WINAPI SKF_ConnectDev(LPSTR szName, DEVHANDLE *phDev);
ULONG WINAPI SKF_DisConnectDev(DEVHANDLE hDev);
ULONG WINAPI SKF_GetDevState(LPSTR szDevName, ULONG *pulDevState);
ULONG WINAPI SKF_SetLabel(DEVHANDLE hDev, LPSTR szLabel);
ULONG WINAPI SKF_GetDevInfo(DEVHANDLE hDev, DEVINFO *pDevInfo);
/* Holds the device against other users until SKF_UnlockDev, so each path after a successful lock,
   failures included, must reach the unlock. */
ULONG WINAPI SKF_LockDev(DEVHANDLE hDev, ULONG ulTimeOut);
ULONG WINAPI SKF_UnlockDev(DEVHANDLE hDev);
ULONG WINAPI SKF_Transmit(DEVHANDLE hDev, BYTE *pbCommand, ULONG ulCommandLen, BYTE *pbData,
                          ULONG *pulDataLen);
/* Answers SAR_OK and does nothing else. */
ULONG WINAPI SKF_FormatCard(ULONG ulReserved);

/* Access control. */
ULONG WINAPI SKF_ChangeDevAuthKey(DEVHANDLE hDev, BYTE *pbKeyValue, ULONG ulKeyLen);
/* pbAuthData answers a challenge: fetch a random value with SKF_GenRandom first, then encrypt it
   under the device key with the algorithm in DEVINFO's DevAuthAlgId. */
ULONG WINAPI SKF_DevAuth(DEVHANDLE hDev, BYTE *pbAuthData, ULONG ulLen);
/* pulRetryCount is an output: the tries left after a wrong old PIN. At zero the PIN is locked. */
ULONG WINAPI SKF_ChangePIN(HAPPLICATION hApplication, ULONG ulPINType, LPSTR szOldPin,
                           LPSTR szNewPin, ULONG *pulRetryCount);
ULONG WINAPI SKF_GetPINInfo(HAPPLICATION hApplication, ULONG ulPINType, ULONG *pulMaxRetryCount,
                            ULONG *pulRemainRetryCount, BOOL *pbDefaultPin);
/* A null or empty szPIN takes the cached PIN or asks the user in a dialog. */
ULONG WINAPI SKF_VerifyPIN(HAPPLICATION hApplication, ULONG ulPINType, LPSTR szPIN,
                           ULONG *pulRetryCount);
/* The same without any window: only the given PIN is verified. */
ULONG WINAPI SKF_VerifyPIN4KV(HAPPLICATION hApplication, ULONG ulPINType, LPSTR szPIN,
                              ULONG *pulRetryCount);
/* The PIN checked here is the administrator's, so the tries reported in pulRetryCount are the
   administrator's and not those of the user PIN being reset. */
ULONG WINAPI SKF_UnblockPIN(HAPPLICATION hApplication, LPSTR szAdminPIN, LPSTR szNewUserPIN,
                            ULONG *pulRetryCount);
ULONG WINAPI SKF_ClearSecureState(HAPPLICATION hApplication);

/* Applications. */
ULONG WINAPI SKF_CreateApplication(DEVHANDLE hDev, LPSTR szAppName, LPSTR szAdminPin,
                                   DWORD dwAdminPinRetryCount, LPSTR szUserPin,
                                   DWORD dwUserPinRetryCount, DWORD dwCreateFileRights,
                                   HAPPLICATION *phApplication);
/* Despite its name szAppName is an output here: it receives a multi-string, sized by pulSize as in
   SKF_EnumDev. */
ULONG WINAPI SKF_EnumApplication(DEVHANDLE hDev, LPSTR szAppName, ULONG *pulSize);
ULONG WINAPI SKF_DeleteApplication(DEVHANDLE hDev, LPSTR szAppName);
ULONG WINAPI SKF_OpenApplication(DEVHANDLE hDev, LPSTR szAppName, HAPPLICATION *phApplication);
ULONG WINAPI SKF_CloseApplication(HAPPLICATION hApplication);

/* Files. */
ULONG WINAPI SKF_CreateFile(HAPPLICATION hApplication, LPSTR szFileName, ULONG ulFileSize,
                            ULONG ulReadRights, ULONG ulWriteRights);
ULONG WINAPI SKF_DeleteFile(HAPPLICATION hApplication, LPSTR szFileName);
ULONG WINAPI SKF_EnumFiles(HAPPLICATION hApplication, LPSTR szFileList, ULONG *pulSize);
ULONG WINAPI SKF_GetFileInfo(HAPPLICATION hApplication, LPSTR szFileName,
                             FILEATTRIBUTE *pFileInfo);
/* ulSize is how much to read. pulOutLen must hold the capacity of pbOutData on entry and holds the
   bytes actually read on return. */
ULONG WINAPI SKF_ReadFile(HAPPLICATION hApplication, LPSTR szFileName, ULONG ulOffset,
                          ULONG ulSize, BYTE *pbOutData, ULONG *pulOutLen);
/* The range from ulOffset to ulOffset + ulSize must lie within the size fixed by SKF_CreateFile. */
ULONG WINAPI SKF_WriteFile(HAPPLICATION hApplication, LPSTR szFileName, ULONG ulOffset,
                           BYTE *pbData, ULONG ulSize);

/* Containers and certificates. */
ULONG WINAPI SKF_CreateContainer(HAPPLICATION hApplication, LPSTR szContainerName,
                                 HCONTAINER *phContainer);
ULONG WINAPI SKF_DeleteContainer(HAPPLICATION hApplication, LPSTR szContainerName);
ULONG WINAPI SKF_OpenContainer(HAPPLICATION hApplication, LPSTR szContainerName,
                               HCONTAINER *phContainer);
ULONG WINAPI SKF_CloseContainer(HCONTAINER hContainer);
/* szContainerName receives the multi-string of names; it is not a filter. */
ULONG WINAPI SKF_EnumContainer(HAPPLICATION hApplication, LPSTR szContainerName,
                               ULONG *pulSize);
ULONG WINAPI SKF_GetContainerType(HCONTAINER hContainer, ULONG *pulContainerType);
/* The same as SKF_GetContainerType, under the name's older spelling. */
ULONG WINAPI SKF_GetContianerType(HCONTAINER hContainer, ULONG *pulContainerType);
/* The spelling is the exported name. Correcting it here would break linking for callers. */
ULONG WINAPI SKF_GetContianerProperty(HCONTAINER hContainer, ULONG *pulConProperty);
/* bSignFlag chooses between the two certificates of a container: TRUE for the signing one, FALSE
   for the encryption one. */
ULONG WINAPI SKF_ImportCertificate(HCONTAINER hContainer, BOOL bSignFlag, BYTE *pbCert,
                                   ULONG ulCertLen);
ULONG WINAPI SKF_ExportCertificate(HCONTAINER hContainer, BOOL bSignFlag, BYTE *pbCert,
                                   ULONG *pulCertLen);

/* RSA. */
ULONG WINAPI SKF_GenRandom(DEVHANDLE hDev, BYTE *pbRandom, ULONG ulRandomLen);
/* Takes a device and not a container: the key pair is handed to the caller, private part included,
   and is not kept in the token. */
ULONG WINAPI SKF_GenExtRSAKey(DEVHANDLE hDev, ULONG ulBitsLen, RSAPRIVATEKEYBLOB *pBlob);
/* Unlike SKF_GenExtRSAKey, this makes the pair inside the container and hands out only the public
   half. */
ULONG WINAPI SKF_GenRSAKeyPair(HCONTAINER hContainer, ULONG ulBitsLen, RSAPUBLICKEYBLOB *pBlob);
/* Two layers: pbWrappedKey is a symmetric key encrypted to the container's signing key, and
   pbEncryptedData is the private key encrypted under that symmetric key with ulSymAlgId. The
   signing pair must therefore exist before the import. */
ULONG WINAPI SKF_ImportRSAKeyPair(HCONTAINER hContainer, ULONG ulSymAlgId, BYTE *pbWrappedKey,
                                  ULONG ulWrappedKeyLen, BYTE *pbEncryptedData,
                                  ULONG ulEncryptedDataLen);
/* The signature is as long as the modulus, so a 2048-bit key needs 256 bytes at pbSignature. */
ULONG WINAPI SKF_RSASignData(HCONTAINER hContainer, BYTE *pbData, ULONG ulDataLen,
                             BYTE *pbSignature, ULONG *pulSignLen);
ULONG WINAPI SKF_RSAVerify(DEVHANDLE hDev, RSAPUBLICKEYBLOB *pRSAPubKeyBlob, BYTE *pbData,
                           ULONG ulDataLen, BYTE *pbSignature, ULONG ulSignLen);
/* Makes one session key and returns it in two forms: a handle for use here, and pbData, encrypted
   to pPubKey, for the other party. The handle is released with SKF_CloseHandle. */
ULONG WINAPI SKF_RSAExportSessionKey(HCONTAINER hContainer, ULONG ulAlgId,
                                     RSAPUBLICKEYBLOB *pPubKey, BYTE *pbData, ULONG *pulDataLen,
                                     HANDLE *phSessionKey);
ULONG WINAPI SKF_ExtRSAPubKeyOperation(DEVHANDLE hDev, RSAPUBLICKEYBLOB *pRSAPubKeyBlob,
                                       BYTE *pbInput, ULONG ulInputLen, BYTE *pbOutput,
                                       ULONG *pulOutputLen);
ULONG WINAPI SKF_ExtRSAPriKeyOperation(DEVHANDLE hDev, RSAPRIVATEKEYBLOB *pRSAPriKeyBlob,
                                       BYTE *pbInput, ULONG ulInputLen, BYTE *pbOutput,
                                       ULONG *pulOutputLen);

/* ECC. */
ULONG WINAPI SKF_GenECCKeyPair(HCONTAINER hContainer, ULONG ulAlgId, ECCPUBLICKEYBLOB *pBlob);
/* Opened with the container's signing key, which must be generated first with SKF_GenECCKeyPair. */
ULONG WINAPI SKF_ImportECCKeyPair(HCONTAINER hContainer, PENVELOPEDKEYBLOB pEnvelopedKeyBlob);
/* pbData is the digest to be signed, not the message. For SM2 that is the 32-byte SM3 result from
   a digest started with the signer's public key and ID. */
ULONG WINAPI SKF_ECCSignData(HCONTAINER hContainer, BYTE *pbData, ULONG ulDataLen,
                             PECCSIGNATUREBLOB pSignature);
ULONG WINAPI SKF_ECCVerify(DEVHANDLE hDev, ECCPUBLICKEYBLOB *pECCPubKeyBlob, BYTE *pbData,
                           ULONG ulDataLen, PECCSIGNATUREBLOB pSignature);
ULONG WINAPI SKF_ECCExportSessionKey(HCONTAINER hContainer, ULONG ulAlgId,
                                     ECCPUBLICKEYBLOB *pPubKey, PECCCIPHERBLOB pData,
                                     HANDLE *phSessionKey);
/* No parameter tells the size of pCipherText, so the caller must allocate for it beforehand. SM2
   cipher bytes are as many as the plaintext's: 20 bytes of text need 164 + 20 = 184. */
ULONG WINAPI SKF_ExtECCEncrypt(DEVHANDLE hDev, ECCPUBLICKEYBLOB *pECCPubKeyBlob,
                               BYTE *pbPlainText, ULONG ulPlainTextLen,
                               PECCCIPHERBLOB pCipherText);
ULONG WINAPI SKF_ExtECCDecrypt(DEVHANDLE hDev, ECCPRIVATEKEYBLOB *pECCPriKeyBlob,
                               PECCCIPHERBLOB pCipherText, BYTE *pbPlainText,
                               ULONG *pulPlainTextLen);
ULONG WINAPI SKF_ExtECCSign(DEVHANDLE hDev, ECCPRIVATEKEYBLOB *pECCPriKeyBlob, BYTE *pbData,
                            ULONG ulDataLen, PECCSIGNATUREBLOB pSignature);
ULONG WINAPI SKF_ExtECCVerify(DEVHANDLE hDev, ECCPUBLICKEYBLOB *pECCPubKeyBlob, BYTE *pbData,
                              ULONG ulDataLen, PECCSIGNATUREBLOB pSignature);
/* First of three steps. The initiator gets a temporary public key to send and an agreement handle
   to keep; the responder answers with SKF_GenerateAgreementDataAndKeyWithECC; the initiator
   finishes with SKF_GenerateKeyWithECC. */
ULONG WINAPI SKF_GenerateAgreementDataWithECC(HCONTAINER hContainer, ULONG ulAlgId,
                                              ECCPUBLICKEYBLOB *pTempECCPubKeyBlob, BYTE *pbID,
                                              ULONG ulIDLen, HANDLE *phAgreementHandle);
/* The responder's step. The two sponsor keys are inputs from the initiator, while
   pTempECCPubKeyBlob is an output that must be sent back, or the initiator cannot derive the same
   key. */
ULONG WINAPI SKF_GenerateAgreementDataAndKeyWithECC(
    HANDLE hContainer, ULONG ulAlgId, ECCPUBLICKEYBLOB *pSponsorECCPubKeyBlob,
    ECCPUBLICKEYBLOB *pSponsorTempECCPubKeyBlob, ECCPUBLICKEYBLOB *pTempECCPubKeyBlob,
    BYTE *pbID, ULONG ulIDLen, BYTE *pbSponsorID, ULONG ulSponsorIDLen, HANDLE *phKeyHandle);
/* Both public keys and the ID are the responder's; the initiator's own values come from
   hAgreementHandle. */
ULONG WINAPI SKF_GenerateKeyWithECC(HANDLE hAgreementHandle, ECCPUBLICKEYBLOB *pECCPubKeyBlob,
                                    ECCPUBLICKEYBLOB *pTempECCPubKeyBlob, BYTE *pbID,
                                    ULONG ulIDLen, HANDLE *phKeyHandle);
/* What pbBlob receives depends on the container: an RSAPUBLICKEYBLOB of 268 bytes or an
   ECCPUBLICKEYBLOB of 132. Find out the type before casting. */
ULONG WINAPI SKF_ExportPublicKey(HCONTAINER hContainer, BOOL bSignFlag, BYTE *pbBlob,
                                 ULONG *pulBlobLen);
ULONG WINAPI SKF_ImportSessionKey(HCONTAINER hContainer, ULONG ulAlgId, BYTE *pbWrapedData,
                                  ULONG ulWrapedLen, HANDLE *phKey);

/* Symmetric keys, digests and MACs. */
ULONG WINAPI SKF_SetSymmKey(DEVHANDLE hDev, BYTE *pbKey, ULONG ulAlgID, HANDLE *phKey);
/* The parameters go by value, all 44 bytes of them, so the packing must match on both sides here
   too. SKF_MacInit takes a pointer instead. */
ULONG WINAPI SKF_EncryptInit(HANDLE hKey, BLOCKCIPHERPARAM EncryptParam);
ULONG WINAPI SKF_Encrypt(HANDLE hKey, BYTE *pbData, ULONG ulDataLen, BYTE *pbEncryptedData,
                         ULONG *pulEncryptedLen);
/* For data in pieces: one init, any number of updates, then SKF_EncryptFinal for what is still
   held back. SKF_Encrypt takes the place of updates and final when all the data is at hand. */
ULONG WINAPI SKF_EncryptUpdate(HANDLE hKey, BYTE *pbData, ULONG ulDataLen, BYTE *pbEncryptedData,
                               ULONG *pulEncryptedLen);
ULONG WINAPI SKF_EncryptFinal(HANDLE hKey, BYTE *pbEncryptedData, ULONG *pulEncryptedDataLen);
ULONG WINAPI SKF_DecryptInit(HANDLE hKey, BLOCKCIPHERPARAM DecryptParam);
ULONG WINAPI SKF_Decrypt(HANDLE hKey, BYTE *pbEncryptedData, ULONG ulEncryptedLen, BYTE *pbData,
                         ULONG *pulDataLen);
ULONG WINAPI SKF_DecryptUpdate(HANDLE hKey, BYTE *pbEncryptedData, ULONG ulEncryptedLen,
                               BYTE *pbData, ULONG *pulDataLen);
ULONG WINAPI SKF_DecryptFinal(HANDLE hKey, BYTE *pbDecryptedData, ULONG *pulDecryptedDataLen);
/* pPubKey and pucID matter only for SM3 ahead of an SM2 signature, where the signer's key and ID
   are hashed before the message. Signer and verifier must give the same ID, or the digests differ. */
ULONG WINAPI SKF_DigestInit(DEVHANDLE hDev, ULONG ulAlgID, ECCPUBLICKEYBLOB *pPubKey,
                            BYTE *pucID, ULONG ulIDLen, HANDLE *phHash);
ULONG WINAPI SKF_Digest(HANDLE hHash, BYTE *pbData, ULONG ulDataLen, BYTE *pbHashData,
                        ULONG *pulHashLen);
ULONG WINAPI SKF_DigestUpdate(HANDLE hHash, BYTE *pbData, ULONG ulDataLen);
ULONG WINAPI SKF_DigestFinal(HANDLE hHash, BYTE *pHashData, ULONG *pulHashLen);
/* Gives a handle of its own in phMac, which the other MAC calls take; hKey remains a separate
   handle to close. */
ULONG WINAPI SKF_MacInit(HANDLE hKey, BLOCKCIPHERPARAM *pMacParam, HANDLE *phMac);
ULONG WINAPI SKF_Mac(HANDLE hMac, BYTE *pbData, ULONG ulDataLen, BYTE *pbMacData,
                     ULONG *pulMacLen);
ULONG WINAPI SKF_MacUpdate(HANDLE hMac, BYTE *pbData, ULONG ulDataLen);
ULONG WINAPI SKF_MacFinal(HANDLE hMac, BYTE *pbMacData, ULONG *pulMacDataLen);
/* For session keys, digests, MACs and agreements. Devices, applications and containers have
   closing functions of their own. */
ULONG WINAPI SKF_CloseHandle(HANDLE hHandle);

/* Extensions for private-key decryption and key types. */
ULONG WINAPI SKF_PrvKeyDecrypt(HCONTAINER hContainer, ULONG dwKeySpec, PECCCIPHERBLOB pCipherText,
                               BYTE *pbPlainText, ULONG *pulPlainTextLen);
ULONG WINAPI SKF_GetRsaType(HCONTAINER hContainer, ULONG *pulRsaType);
ULONG WINAPI SKF_PriRsaDecrypt(HCONTAINER hContainer, ULONG bSign, BYTE *pbIn, ULONG ulInLen,
                               BYTE *pbOut, ULONG *pulOutLen);
ULONG WINAPI SKF_PrvRsaKeyDecrypt(HCONTAINER hContainer, ULONG dwKeySpec, BYTE *pbIn,
                                  ULONG ulInLen, BYTE *pbOut, ULONG *pulOutLen);
/* dwKeySpec comes last here but second in SKF_PrvRsaKeyDecrypt, so the two cannot be swapped by
   name alone. */
ULONG WINAPI SKFEX_RSADecrypt(HCONTAINER hContainer, BYTE *pbIn, ULONG ulInLen, BYTE *pbOut,
                              ULONG *pulOutLen, ULONG dwKeySpec);
/* Has the same parameters in the same order as SKF_PrvKeyDecrypt. The cipher's length is read from
   CipherLen in the blob, so that field must be set. */
ULONG WINAPI SKFEX_ECCDecrypt(HCONTAINER hContainer, ULONG dwKeySpec, PECCCIPHERBLOB pCipherText,
                              BYTE *pbPlainText, ULONG *pulPlainTextLen);

#endif /* SKF_TYPES_ONLY */

#ifdef __cplusplus
}
#endif

#endif /* SKF_USBKEYAPI_KORVAN_H */
