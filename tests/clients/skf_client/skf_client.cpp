// A standard SKF application: it knows its token's name, connects without
// enumerating, authenticates to the device, signs with a container's key and
// closes everything. It runs against any library that exports the GM/T 0016
// functions (the router or a vendor library directly) and prints each
// result and out-value, then the test vendor's record of the calls it got.
//
// usage: skf_client LIBRARY VENDOR
//   LIBRARY  the library the application calls (file in this folder)
//   VENDOR   the test vendor copy that holds the token (scripted here)
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dispatch/entry_points.h"
#include "test_vendor/test_vendor.h"

namespace {

const char kToken[] = "CLIENT-TOKEN-2";  // the second name of the vendor's list
const char kPin[] = "Pin-Cl13nt-77";
const unsigned char kAuthKey[16] = {0x5c, 0x13, 0x9e, 0x77, 0x01, 0xfa, 0x42, 0xd8,
                                    0x6b, 0x20, 0xc4, 0x3f, 0x88, 0x19, 0xe5, 0x0a};
const ULONG kSm1Ecb = 0x00000101;

std::string Folder() {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string s(path, n);
  return s.substr(0, s.find_last_of('\\'));
}

std::string Hex(const void* data, size_t len) {
  std::string s;
  char b[4];
  for (size_t i = 0; i < len; ++i) {
    std::snprintf(b, sizeof b, "%02x", static_cast<const unsigned char*>(data)[i]);
    s += b;
  }
  return s;
}

HMODULE g_lib = nullptr;

template <typename T>
T Get(const char* name) {
  T fn = reinterpret_cast<T>(GetProcAddress(g_lib, name));
  if (!fn) {
    std::printf("missing %s\n", name);
    std::exit(2);
  }
  return fn;
}

#define CALL(name) Get<PFN_##name>(#name)

// The application's own buffers, by the name the record shows for them.
std::map<TV_WORD, std::string> g_tags;
template <typename T>
T* Tag(T* p, const char* name) {
  g_tags[static_cast<TV_WORD>(reinterpret_cast<uintptr_t>(p))] = name;
  return p;
}

// One step's line: the call has been made when its out-values are formatted.
void Step(const char* name, ULONG rv, const std::function<std::string()>& out = nullptr) {
  std::string text = out ? out() : std::string();
  std::printf("%s rv=%08lx%s%s\n", name, rv, text.empty() ? "" : " ", text.c_str());
}

// The scripted token: two names, handles and data of its own, one PIN.
void ScriptVendor(HMODULE vendor) {
  auto devices = reinterpret_cast<PFN_TV_SetDevices>(GetProcAddress(vendor, "TV_SetDevices"));
  auto dword = reinterpret_cast<PFN_TV_SetOutDword>(GetProcAddress(vendor, "TV_SetOutDword"));
  auto bytes = reinterpret_cast<PFN_TV_SetOutBytes>(GetProcAddress(vendor, "TV_SetOutBytes"));
  auto pin = reinterpret_cast<PFN_TV_SetPin>(GetProcAddress(vendor, "TV_SetPin"));
  static const char kList[] = "CLIENT-TOKEN-1\0CLIENT-TOKEN-2\0";
  devices(kList, sizeof kList, 0);
  dword("SKF_ConnectDev", TV_ANY_CALL, 2, 0x1001);
  static const unsigned char kRandom[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  bytes("SKF_GenRandom", TV_ANY_CALL, 2, kRandom, sizeof kRandom, 0, 0);
  dword("SKF_SetSymmKey", TV_ANY_CALL, 4, 0x4001);
  static const unsigned char kCipher[8] = {0xc1, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8};
  bytes("SKF_Encrypt", TV_ANY_CALL, 4, kCipher, sizeof kCipher, 5, sizeof kCipher);
  dword("SKF_OpenApplication", TV_ANY_CALL, 3, 0x2001);
  pin(kPin, 6);
  dword("SKF_OpenContainer", TV_ANY_CALL, 3, 0x3001);
  RSAPUBLICKEYBLOB key = {};
  key.AlgID = 0x00010000;
  key.BitLen = 1024;
  for (int i = 0; i < 128; ++i) key.Modulus[MAX_RSA_MODULUS_LEN - 128 + i] = static_cast<BYTE>(0x80 + i);
  key.PublicExponent[3] = 1;
  key.PublicExponent[1] = 1;
  bytes("SKF_ExportPublicKey", TV_ANY_CALL, 3, &key, sizeof key, 4, sizeof key);
  unsigned char sig[128];
  for (int i = 0; i < 128; ++i) sig[i] = static_cast<unsigned char>(0xff - i);
  bytes("SKF_RSASignData", TV_ANY_CALL, 4, sig, sizeof sig, 5, sizeof sig);
}

// Every call the vendor got: its name, then each argument word as the
// captured text or buffer where the vendor keeps one, the application's
// buffer by name, or its value.
void PrintRecord(HMODULE vendor) {
  auto count = reinterpret_cast<PFN_TV_CallCount>(GetProcAddress(vendor, "TV_CallCount"));
  auto call = reinterpret_cast<PFN_TV_GetCall>(GetProcAddress(vendor, "TV_GetCall"));
  auto capture = reinterpret_cast<PFN_TV_GetCapture>(GetProcAddress(vendor, "TV_GetCapture"));
  for (int i = 0; i < count(); ++i) {
    char name[64];
    TV_WORD words[16];
    int n = call(i, name, sizeof name, words, 16);
    std::string line = std::string("vendor ") + name;
    for (int k = 0; k < n && k < 16; ++k) {
      char buf[4096];
      int got = capture(i, k + 1, buf, sizeof buf);
      auto tag = g_tags.find(words[k]);
      if (got >= 0)
        line += " =" + Hex(buf, got < static_cast<int>(sizeof buf) ? got : sizeof buf);
      else if (tag != g_tags.end())
        line += " &" + tag->second;
      else {
        char v[24];
        std::snprintf(v, sizeof v, " %llx", static_cast<unsigned long long>(words[k]));
        line += v;
      }
    }
    std::printf("%s\n", line.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: skf_client LIBRARY VENDOR\n");
    return 2;
  }
  HMODULE vendor = LoadLibraryA((Folder() + "\\" + argv[2]).c_str());
  g_lib = LoadLibraryA((Folder() + "\\" + argv[1]).c_str());
  if (!vendor || !g_lib) {
    std::printf("cannot load %s or %s\n", argv[1], argv[2]);
    return 2;
  }
  ScriptVendor(vendor);

  char token[sizeof kToken];
  std::memcpy(Tag(token, "token"), kToken, sizeof kToken);
  DEVHANDLE hDev = nullptr;
  Step("SKF_ConnectDev", CALL(SKF_ConnectDev)(token, Tag(&hDev, "hDev")), [&] { return "hDev=" + Hex(&hDev, sizeof hDev); });

  // Device authentication: a random challenge encrypted under the
  // authentication key, the session key closed again.
  Step("SKF_LockDev", CALL(SKF_LockDev)(hDev, 0xFFFFFFFF));
  BYTE random[8] = {};
  Step("SKF_GenRandom", CALL(SKF_GenRandom)(hDev, Tag(random, "random"), sizeof random),
       [&] { return Hex(random, sizeof random); });
  BYTE authKey[16];
  std::memcpy(Tag(authKey, "authKey"), kAuthKey, sizeof authKey);
  HANDLE hKey = nullptr;
  Step("SKF_SetSymmKey", CALL(SKF_SetSymmKey)(hDev, authKey, kSm1Ecb, Tag(&hKey, "hKey")),
       [&] { return "hKey=" + Hex(&hKey, sizeof hKey); });
  BLOCKCIPHERPARAM param = {};
  for (int i = 0; i < MAX_IV_LEN; ++i) param.IV[i] = static_cast<BYTE>(0xa0 + i);
  param.IVLen = 16;
  param.PaddingType = 0;
  param.FeedBitLen = 0x51;
  Step("SKF_EncryptInit", CALL(SKF_EncryptInit)(hKey, param));
  BYTE cipher[32] = {};
  ULONG cipherLen = sizeof cipher;
  Step("SKF_Encrypt",
       CALL(SKF_Encrypt)(hKey, random, sizeof random, Tag(cipher, "cipher"), Tag(&cipherLen, "cipherLen")),
       [&] { return Hex(cipher, cipherLen <= sizeof cipher ? cipherLen : 0); });
  Step("SKF_DevAuth", CALL(SKF_DevAuth)(hDev, cipher, cipherLen));
  Step("SKF_CloseHandle", CALL(SKF_CloseHandle)(hKey));
  Step("SKF_UnlockDev", CALL(SKF_UnlockDev)(hDev));

  // Signing with the container's key.
  char appName[] = "CLIENT-APP";
  HAPPLICATION hApp = nullptr;
  Step("SKF_OpenApplication", CALL(SKF_OpenApplication)(hDev, Tag(appName, "appName"), Tag(&hApp, "hApp")),
       [&] { return "hApp=" + Hex(&hApp, sizeof hApp); });
  char pin[sizeof kPin];
  std::memcpy(Tag(pin, "pin"), kPin, sizeof kPin);
  ULONG retry = 0x77;
  Step("SKF_VerifyPIN", CALL(SKF_VerifyPIN)(hApp, USER_TYPE, pin, Tag(&retry, "retry")),
       [&] { return "retry=" + Hex(&retry, sizeof retry); });
  char conName[] = "CLIENT-CON";
  HCONTAINER hCon = nullptr;
  Step("SKF_OpenContainer", CALL(SKF_OpenContainer)(hApp, Tag(conName, "conName"), Tag(&hCon, "hCon")),
       [&] { return "hCon=" + Hex(&hCon, sizeof hCon); });
  BYTE blob[sizeof(RSAPUBLICKEYBLOB)] = {};
  ULONG blobLen = sizeof blob;
  Step("SKF_ExportPublicKey",
       CALL(SKF_ExportPublicKey)(hCon, TRUE, Tag(blob, "blob"), Tag(&blobLen, "blobLen")),
       [&] { return "len=" + std::to_string(blobLen) + " " + Hex(blob, blobLen <= sizeof blob ? blobLen : 0); });
  BYTE digest[32];
  for (int i = 0; i < 32; ++i) digest[i] = static_cast<BYTE>(i * 7);
  BYTE sig[256] = {};
  ULONG sigLen = sizeof sig;
  Step("SKF_RSASignData",
       CALL(SKF_RSASignData)(hCon, Tag(digest, "digest"), sizeof digest, Tag(sig, "sig"), Tag(&sigLen, "sigLen")),
       [&] { return "len=" + std::to_string(sigLen) + " " + Hex(sig, sigLen <= sizeof sig ? sigLen : 0); });
  Step("SKF_CloseContainer", CALL(SKF_CloseContainer)(hCon));
  Step("SKF_CloseApplication", CALL(SKF_CloseApplication)(hApp));
  Step("SKF_DisConnectDev", CALL(SKF_DisConnectDev)(hDev));

  PrintRecord(vendor);
  return 0;
}
