// The public header's types and structures as the platform compiles them:
// the GM/T 0016 widths and the byte-packed layouts that a maker's library
// was built against, field by field, since a shifted field reads another
// field's bytes without any compiler noticing.
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "include/SKF_USBKeyAPI_Korvan.h"

static_assert(sizeof(ULONG) == 4 && sizeof(DWORD) == 4 && sizeof(BOOL) == 4 && sizeof(LONG) == 4,
              "ULONG, DWORD, BOOL and LONG are 32-bit on every platform");
static_assert(std::is_unsigned<ULONG>::value && std::is_signed<BOOL>::value, "ULONG unsigned, BOOL signed");
static_assert(sizeof(BYTE) == 1 && sizeof(CHAR) == 1, "bytes");
static_assert(sizeof(HANDLE) == sizeof(void*) && sizeof(DEVHANDLE) == sizeof(void*) &&
                  sizeof(HAPPLICATION) == sizeof(void*) && sizeof(HCONTAINER) == sizeof(void*),
              "handles are pointers");

static_assert(sizeof(VERSION) == 2, "VERSION");
static_assert(offsetof(DEVINFO, Manufacturer) == 2 && offsetof(DEVINFO, Issuer) == 66 &&
                  offsetof(DEVINFO, Label) == 130 && offsetof(DEVINFO, SerialNumber) == 162 &&
                  offsetof(DEVINFO, HWVersion) == 194 && offsetof(DEVINFO, FirmwareVersion) == 196 &&
                  offsetof(DEVINFO, AlgSymCap) == 198 && offsetof(DEVINFO, MaxBufferSize) == 226 &&
                  offsetof(DEVINFO, Reserved) == 230 && sizeof(DEVINFO) == 294,
              "DEVINFO");
static_assert(offsetof(RSAPUBLICKEYBLOB, Modulus) == 8 && offsetof(RSAPUBLICKEYBLOB, PublicExponent) == 264 &&
                  sizeof(RSAPUBLICKEYBLOB) == 268,
              "RSAPUBLICKEYBLOB");
static_assert(offsetof(RSAPRIVATEKEYBLOB, PrivateExponent) == 268 && offsetof(RSAPRIVATEKEYBLOB, Prime1) == 524 &&
                  offsetof(RSAPRIVATEKEYBLOB, Coefficient) == 1036 && sizeof(RSAPRIVATEKEYBLOB) == 1164,
              "RSAPRIVATEKEYBLOB");
static_assert(offsetof(ECCPUBLICKEYBLOB, XCoordinate) == 4 && offsetof(ECCPUBLICKEYBLOB, YCoordinate) == 68 &&
                  sizeof(ECCPUBLICKEYBLOB) == 132,
              "ECCPUBLICKEYBLOB");
static_assert(offsetof(ECCPRIVATEKEYBLOB, PrivateKey) == 4 && sizeof(ECCPRIVATEKEYBLOB) == 68, "ECCPRIVATEKEYBLOB");
static_assert(offsetof(ECCCIPHERBLOB, HASH) == 128 && offsetof(ECCCIPHERBLOB, CipherLen) == 160 &&
                  offsetof(ECCCIPHERBLOB, Cipher) == 164 && sizeof(ECCCIPHERBLOB) == 165,
              "ECCCIPHERBLOB");
static_assert(offsetof(ECCSIGNATUREBLOB, s) == 64 && sizeof(ECCSIGNATUREBLOB) == 128, "ECCSIGNATUREBLOB");
static_assert(offsetof(BLOCKCIPHERPARAM, IVLen) == 32 && offsetof(BLOCKCIPHERPARAM, FeedBitLen) == 40 &&
                  sizeof(BLOCKCIPHERPARAM) == 44,
              "BLOCKCIPHERPARAM");
static_assert(offsetof(ENVELOPEDKEYBLOB, cbEncryptedPriKey) == 12 && offsetof(ENVELOPEDKEYBLOB, PubKey) == 76 &&
                  offsetof(ENVELOPEDKEYBLOB, ECCCipherBlob) == 208 && sizeof(ENVELOPEDKEYBLOB) == 373,
              "ENVELOPEDKEYBLOB");
static_assert(offsetof(FILEATTRIBUTE, FileSize) == 32 && offsetof(FILEATTRIBUTE, WriteRights) == 40 &&
                  sizeof(FILEATTRIBUTE) == 44,
              "FILEATTRIBUTE");
