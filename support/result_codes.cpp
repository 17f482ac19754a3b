#include "result_codes.h"

#include <cstdio>

namespace {

// Every result code that GM/T 0016-2012 defines, in code order.
const ResultCode kResultCodes[] = {
    {0x00000000, "SAR_OK", "success"},
    {0x0A000001, "SAR_FAIL", "failed; from SKF_EnumDev: no listed library reports a token"},
    {0x0A000002, "SAR_UNKNOWNERR", "unknown error"},
    {0x0A000003, "SAR_NOTSUPPORTYETERR", "not supported: no listed library has a token of that name, or its library lacks the function"},
    {0x0A000004, "SAR_FILEERR", "file error"},
    {0x0A000005, "SAR_INVALIDHANDLEERR", "invalid handle"},
    {0x0A000006, "SAR_INVALIDPARAMERR", "invalid parameter"},
    {0x0A000007, "SAR_READFILEERR", "cannot read the file"},
    {0x0A000008, "SAR_WRITEFILEERR", "cannot write the file"},
    {0x0A000009, "SAR_NAMELENERR", "name too long"},
    {0x0A00000A, "SAR_KEYUSAGEERR", "key not meant for this use"},
    {0x0A00000B, "SAR_MODULUSLENERR", "wrong modulus length"},
    {0x0A00000C, "SAR_NOTINITIALIZEERR", "not initialized"},
    {0x0A00000D, "SAR_OBJERR", "wrong object"},
    {0x0A00000E, "SAR_MEMORYERR", "out of memory"},
    {0x0A00000F, "SAR_TIMEOUTERR", "timed out"},
    {0x0A000010, "SAR_INDATALENERR", "wrong input data length"},
    {0x0A000011, "SAR_INDATAERR", "wrong input data"},
    {0x0A000012, "SAR_GENRANDERR", "random number generation failed"},
    {0x0A000013, "SAR_HASHOBJERR", "wrong hash object"},
    {0x0A000014, "SAR_HASHERR", "hash failed"},
    {0x0A000015, "SAR_GENRSAKEYERR", "RSA key generation failed"},
    {0x0A000016, "SAR_RSAMODULUSLENERR", "wrong RSA modulus length"},
    {0x0A000017, "SAR_CSPIMPRTPUBKEYERR", "public key import failed"},
    {0x0A000018, "SAR_RSAENCERR", "RSA encryption failed"},
    {0x0A000019, "SAR_RSADECERR", "RSA decryption failed"},
    {0x0A00001A, "SAR_HASHNOTEQUALERR", "hashes differ"},
    {0x0A00001B, "SAR_KEYNOTFOUNTERR", "key not found"},
    {0x0A00001C, "SAR_CERTNOTFOUNTERR", "certificate not found"},
    {0x0A00001D, "SAR_NOTEXPORTERR", "not exportable"},
    {0x0A00001E, "SAR_DECRYPTPADERR", "wrong padding after decryption"},
    {0x0A00001F, "SAR_MACLENERR", "wrong MAC length"},
    {0x0A000020, "SAR_BUFFER_TOO_SMALL", "buffer too small"},
    {0x0A000021, "SAR_KEYINFOTYPEERR", "wrong key type"},
    {0x0A000022, "SAR_NOT_EVENTERR", "no event: the wait was cancelled"},
    {0x0A000023, "SAR_DEVICE_REMOVED", "token removed"},
    {0x0A000024, "SAR_PIN_INCORRECT", "wrong PIN"},
    {0x0A000025, "SAR_PIN_LOCKED", "PIN locked"},
    {0x0A000026, "SAR_PIN_INVALID", "PIN not valid"},
    {0x0A000027, "SAR_PIN_LEN_RANGE", "PIN length out of range"},
    {0x0A000028, "SAR_USER_ALREADY_LOGGED_IN", "already logged in"},
    {0x0A000029, "SAR_USER_PIN_NOT_INITIALIZED", "user PIN not set"},
    {0x0A00002A, "SAR_USER_TYPE_INVALID", "wrong PIN type"},
    {0x0A00002B, "SAR_APPLICATION_NAME_INVALID", "invalid application name"},
    {0x0A00002C, "SAR_APPLICATION_EXISTS", "application exists already"},
    {0x0A00002D, "SAR_USER_NOT_LOGGED_IN", "not logged in"},
    {0x0A00002E, "SAR_APPLICATION_NOT_EXISTS", "no such application"},
    {0x0A00002F, "SAR_FILE_ALREADY_EXIST", "file exists already"},
    {0x0A000030, "SAR_NO_ROOM", "no room left on the token"},
    {0x0A000031, "SAR_FILE_NOT_EXIST", "no such file"},
    {0x0A000032, "SAR_REACH_MAX_CONTAINER_COUNT", "no room for another container"},
};

const ResultCode* Find(uint32_t code) {
  for (const ResultCode& r : kResultCodes)
    if (r.code == code) return &r;
  return nullptr;
}

}  // namespace

const ResultCode* ResultCodeTable(size_t* count) {
  *count = sizeof kResultCodes / sizeof kResultCodes[0];
  return kResultCodes;
}

const char* ResultCodeName(uint32_t code) {
  const ResultCode* r = Find(code);
  return r ? r->name : nullptr;
}

const char* ResultCodeMeaning(uint32_t code) {
  const ResultCode* r = Find(code);
  return r ? r->meaning : "not a GM/T 0016 code: the vendor's own";
}

std::string DescribeResult(uint32_t code) {
  char buf[48];
  const char* name = ResultCodeName(code);
  std::snprintf(buf, sizeof buf, "0x%08X %s", static_cast<unsigned>(code), name ? name : "unknown");
  return buf;
}

std::string ExplainResult(uint32_t code) { return DescribeResult(code) + ": " + ResultCodeMeaning(code); }
