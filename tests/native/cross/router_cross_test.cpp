// The router of a cross build (aarch64 under qemu-user) in one process per
// routing mode: its test build loaded with dlopen as an application loads
// it, and two copies of the test vendor, listed in the test root's
// modules.d, standing for two makers that number their handles alike.
// Checks the enumeration over both libraries, a forwarded call's 32-bit
// out-values and number argument, a cipher parameter block passed by value
// (which the aarch64 convention passes as a pointer to the caller's copy),
// the handle each library gets back, and the log's lines. No GoogleTest: the cross build has only the router, the
// test vendor and this program.
//
// usage: router_cross_test first|all
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dispatch/entry_points.h"
#include "include/SKF_USBKeyAPI_Korvan.h"
#include "support/names.h"
#include "support/names_posix.h"
#include "test_vendor/test_vendor.h"

namespace {

int g_passed = 0;
int g_failed = 0;

void Check(bool ok, const std::string& what) {
  if (ok) {
    ++g_passed;
  } else {
    ++g_failed;
    std::printf("FAILED: %s\n", what.c_str());
  }
}

template <typename T>
std::string Hex(T v) {
  std::ostringstream s;
  s << "0x" << std::hex << static_cast<unsigned long long>(v);
  return s.str();
}

// A list of names with its NULs shown.
std::string Printable(const std::string& list) {
  std::string out;
  for (char c : list) out += c ? std::string(1, c) : std::string("\\0");
  return out;
}

void MakeFolder(const std::string& path) {
  mkdir(path.c_str(), 0755);
  chmod(path.c_str(), 0755);  // whatever the umask: the router refuses a writable one
}

void WriteFile(const std::string& path, const std::string& text) {
  unlink(path.c_str());
  std::ofstream(path) << text;
  chmod(path.c_str(), 0644);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The test root as this mode needs it: both libraries listed (A first by
// priority), the routing setting, and an empty log folder the router may
// write.
void PrepareRoot(const std::string& mode) {
  for (const char* dir : {"", "/etc", "/etc/korvan", "/etc/korvan/modules.d", "/var", "/var/log", "/var/log/korvan"})
    MakeFolder(std::string(KORVAN_TEST_ROOT) + dir);
  WriteFile(KORVAN_MODULES_DIR "/a" KORVAN_MODULE_SUFFIX,
            KORVAN_KEY_MODULE ": " KORVAN_BINARY_DIR "/libvendor_a.so\n" KORVAN_KEY_PRIORITY ": 10\n");
  WriteFile(KORVAN_MODULES_DIR "/b" KORVAN_MODULE_SUFFIX, KORVAN_KEY_MODULE ": " KORVAN_BINARY_DIR "/libvendor_b.so\n");
  WriteFile(KORVAN_CONF_FILE, KORVAN_KEY_ROUTING ": " + mode + "\n");
  unlink(KORVAN_LOG_SYSTEM_DIR "/" KORVAN_LOG_NAME);
  unlink(KORVAN_LOG_SYSTEM_DIR "/" KORVAN_LOG_ROTATED_NAME);
}

void* Open(const char* path) {
  void* m = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!m) {
    std::printf("cannot load %s: %s\n", path, dlerror());
    std::exit(2);
  }
  return m;
}

template <typename T>
T Sym(void* m, const char* name) {
  void* p = dlsym(m, name);
  if (!p) {
    std::printf("no %s: %s\n", name, dlerror());
    std::exit(2);
  }
  return reinterpret_cast<T>(p);
}

// One copy of the test vendor through its control functions.
struct Vendor {
  explicit Vendor(const char* path) : m(Open(path)) {
    Sym<PFN_TV_Reset>(m, "TV_Reset")();
  }
  void Devices(const char* list, ULONG len) { Sym<PFN_TV_SetDevices>(m, "TV_SetDevices")(list, len, SAR_OK); }
  void Out(const char* name, int arg, TV_WORD value) {
    Sym<PFN_TV_SetOutDword>(m, "TV_SetOutDword")(name, TV_ANY_CALL, arg, value);
  }
  // The calls received other than the enumeration's, each with its words.
  std::vector<std::pair<std::string, std::vector<TV_WORD>>> Calls() {
    std::vector<std::pair<std::string, std::vector<TV_WORD>>> out;
    const int n = Sym<PFN_TV_CallCount>(m, "TV_CallCount")();
    for (int i = 0; i < n; ++i) {
      char name[64] = {};
      TV_WORD words[16] = {};
      const int k = Sym<PFN_TV_GetCall>(m, "TV_GetCall")(i, name, sizeof name, words, 16);
      if (k >= 0) out.push_back({name, std::vector<TV_WORD>(words, words + k)});
    }
    return out;
  }
  // The bytes that argument arg of the first call of name pointed to.
  std::string Captured(const char* name, int arg) {
    const int n = Sym<PFN_TV_CallCount>(m, "TV_CallCount")();
    for (int i = 0; i < n; ++i) {
      char got[64] = {};
      TV_WORD words[16];
      Sym<PFN_TV_GetCall>(m, "TV_GetCall")(i, got, sizeof got, words, 16);
      if (std::strcmp(got, name) != 0) continue;
      char buf[256];
      const int k = Sym<PFN_TV_GetCapture>(m, "TV_GetCapture")(i, arg, buf, sizeof buf);
      return k < 0 ? std::string() : std::string(buf, k < int(sizeof buf) ? k : int(sizeof buf));
    }
    return std::string();
  }
  bool Enumerated() {
    const int n = Sym<PFN_TV_CallCount>(m, "TV_CallCount")();
    for (int i = 0; i < n; ++i) {
      char name[64] = {};
      TV_WORD words[16];
      Sym<PFN_TV_GetCall>(m, "TV_GetCall")(i, name, sizeof name, words, 16);
      if (std::strcmp(name, "SKF_EnumDev") == 0) return true;
    }
    return false;
  }
  void* m;
};

// The router's functions this test calls.
struct Router {
  explicit Router(void* m)
      : EnumDev(Sym<PFN_SKF_EnumDev>(m, "SKF_EnumDev")),
        ConnectDev(Sym<PFN_SKF_ConnectDev>(m, "SKF_ConnectDev")),
        DisConnectDev(Sym<PFN_SKF_DisConnectDev>(m, "SKF_DisConnectDev")),
        OpenApplication(Sym<PFN_SKF_OpenApplication>(m, "SKF_OpenApplication")),
        CloseApplication(Sym<PFN_SKF_CloseApplication>(m, "SKF_CloseApplication")),
        GetPINInfo(Sym<PFN_SKF_GetPINInfo>(m, "SKF_GetPINInfo")),
        SetSymmKey(Sym<PFN_SKF_SetSymmKey>(m, "SKF_SetSymmKey")),
        EncryptInit(Sym<PFN_SKF_EncryptInit>(m, "SKF_EncryptInit")),
        CloseHandle(Sym<PFN_SKF_CloseHandle>(m, "SKF_CloseHandle")) {}
  PFN_SKF_EnumDev EnumDev;
  PFN_SKF_ConnectDev ConnectDev;
  PFN_SKF_DisConnectDev DisConnectDev;
  PFN_SKF_OpenApplication OpenApplication;
  PFN_SKF_CloseApplication CloseApplication;
  PFN_SKF_GetPINInfo GetPINInfo;
  PFN_SKF_SetSymmKey SetSymmKey;
  PFN_SKF_EncryptInit EncryptInit;
  PFN_SKF_CloseHandle CloseHandle;
};

// Both makers hand out these values; in all-token mode the application
// gets the router's own instead.
const TV_WORD kVendorDev = 0x11;
const TV_WORD kVendorApp = 0x22;
const TV_WORD kVendorKey = 0x44;

// One token's session through the router: connect, open the application,
// read its PIN facts, which its library scripted as max/remain/default, and
// start an encryption with a session key.
struct Session {
  DEVHANDLE dev = nullptr;
  HAPPLICATION app = nullptr;
  HANDLE key = nullptr;
};

// The block every session passes: an IV that fills its array, and numbers
// whose bytes all differ, so that a shifted or truncated copy shows.
BLOCKCIPHERPARAM Block() {
  BLOCKCIPHERPARAM p;
  for (int i = 0; i < 32; ++i) p.IV[i] = static_cast<BYTE>(0xA0 + i);
  p.IVLen = 0x11223344;
  p.PaddingType = 0x55667788;
  p.FeedBitLen = 0x99AABBCC;
  return p;
}

Session Open(Router& r, const char* token, ULONG max, ULONG remain) {
  Session s;
  char name[16];
  std::snprintf(name, sizeof name, "%s", token);
  Check(r.ConnectDev(name, &s.dev) == SAR_OK && s.dev, std::string("SKF_ConnectDev ") + token);
  char app[] = "APP";
  Check(r.OpenApplication(s.dev, app, &s.app) == SAR_OK && s.app, std::string("SKF_OpenApplication ") + token);
  ULONG gotMax = 0xDEAD, gotRemain = 0xDEAD;
  BOOL def = -5;
  Check(r.GetPINInfo(s.app, USER_TYPE, &gotMax, &gotRemain, &def) == SAR_OK, std::string("SKF_GetPINInfo ") + token);
  Check(gotMax == max && gotRemain == remain && def == TRUE,
        std::string("out-values of ") + token + ": " + Hex(gotMax) + " " + Hex(gotRemain) + " " + Hex(def));
  BYTE key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  Check(r.SetSymmKey(s.dev, key, SGD_SMS4_CBC, &s.key) == SAR_OK && s.key, std::string("SKF_SetSymmKey ") + token);
  Check(r.EncryptInit(s.key, Block()) == SAR_OK, std::string("SKF_EncryptInit ") + token);
  return s;
}

// What a library received, in order: each call with its handle word and,
// for SKF_GetPINInfo, the PIN type.
std::string Received(Vendor& v) {
  std::string out;
  for (const auto& c : v.Calls()) {
    if (c.first == "SKF_EnumDev") continue;
    out += c.first;
    if (c.first != "SKF_ConnectDev" && !c.second.empty()) out += " " + Hex(c.second[0]);
    if (c.first == "SKF_GetPINInfo" && c.second.size() > 1) out += " " + Hex(c.second[1]);
    out += ";";
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc == 2 ? argv[1] : "";
  if (mode != ROUTING_FIRST && mode != ROUTING_ALL) {
    std::printf("usage: router_cross_test " ROUTING_FIRST "|" ROUTING_ALL "\n");
    return 2;
  }
  const bool all = mode == ROUTING_ALL;
  PrepareRoot(mode);

  // The router loads the same files: each copy keeps its state once.
  Vendor a(KORVAN_BINARY_DIR "/libvendor_a.so");
  Vendor b(KORVAN_BINARY_DIR "/libvendor_b.so");
  // In first-token mode maker A, tried first, has no token.
  if (all)
    a.Devices("TOKEN-A\0", 9);
  else
    a.Devices("\0", 2);
  b.Devices("TOKEN-B\0", 9);
  for (Vendor* v : {&a, &b}) {
    v->Out("SKF_ConnectDev", 2, kVendorDev);
    v->Out("SKF_OpenApplication", 3, kVendorApp);
    v->Out("SKF_GetPINInfo", 5, TRUE);
    v->Out("SKF_SetSymmKey", 4, kVendorKey);
  }
  a.Out("SKF_GetPINInfo", 3, 3);
  a.Out("SKF_GetPINInfo", 4, 2);
  b.Out("SKF_GetPINInfo", 3, 10);
  b.Out("SKF_GetPINInfo", 4, 7);

  Router r(Open(KORVAN_BINARY_DIR "/libskf_korvan_test.so"));

  // The enumeration, as an application makes it: the size (the router
  // answers 1024 without asking), then the names.
  ULONG size = 0;
  Check(r.EnumDev(TRUE, nullptr, &size) == SAR_OK, "SKF_EnumDev size");
  std::vector<char> names(size + 8, 'x');
  ULONG cap = static_cast<ULONG>(names.size());
  Check(r.EnumDev(TRUE, names.data(), &cap) == SAR_OK, "SKF_EnumDev names");
  const std::string want = all ? std::string("TOKEN-A\0TOKEN-B\0\0", 17) : std::string("TOKEN-B\0\0", 9);
  std::string got(names.data(), cap < names.size() ? cap : names.size());
  Check(size == 1024 && cap == want.size() && got == want, "SKF_EnumDev lists " + Printable(got) + " of size " +
                                                std::to_string(size) + "/" + std::to_string(cap));
  Check(a.Enumerated() && b.Enumerated(), "both libraries were asked for their tokens");

  Session sb = Open(r, "TOKEN-B", 10, 7);
  Session sa;
  if (all) {
    sa = Open(r, "TOKEN-A", 3, 2);
    // Equal vendor values, told apart by the router's own handles.
    Check(sa.dev != sb.dev && sa.app != sb.app, "the two tokens' handles differ");
  } else {
    // First-token mode passes the library's handles through unchanged.
    Check(sb.dev == reinterpret_cast<DEVHANDLE>(kVendorDev) && sb.app == reinterpret_cast<HAPPLICATION>(kVendorApp),
          "first-token handles are the library's: " + Hex(reinterpret_cast<TV_WORD>(sb.dev)));
  }
  Check(r.CloseHandle(sb.key) == SAR_OK && r.CloseApplication(sb.app) == SAR_OK && r.DisConnectDev(sb.dev) == SAR_OK,
        "closing TOKEN-B");
  if (all) {
    // A closed handle reaches no library.
    ULONG m = 0, rem = 0;
    BOOL def = 0;
    Check(r.GetPINInfo(sb.app, USER_TYPE, &m, &rem, &def) == SAR_INVALIDHANDLEERR, "a closed handle is refused");
    Check(r.CloseHandle(sa.key) == SAR_OK && r.CloseApplication(sa.app) == SAR_OK &&
              r.DisConnectDev(sa.dev) == SAR_OK,
          "closing TOKEN-A");
  }

  // Each library received its own values and no other library's calls.
  // (The router reads the device's facts once it is connected.)
  const std::string session = "SKF_ConnectDev;SKF_GetDevInfo " + Hex(kVendorDev) + ";SKF_OpenApplication " +
                              Hex(kVendorDev) + ";SKF_GetPINInfo " + Hex(kVendorApp) + " 0x1;SKF_SetSymmKey " +
                              Hex(kVendorDev) + ";SKF_EncryptInit " + Hex(kVendorKey) + ";SKF_CloseHandle " +
                              Hex(kVendorKey) + ";SKF_CloseApplication " + Hex(kVendorApp) + ";SKF_DisConnectDev " +
                              Hex(kVendorDev) + ";";
  const std::string gotB = Received(b), gotA = Received(a);
  Check(gotB == session, "TOKEN-B's library received: " + gotB);
  Check(gotA == (all ? session : std::string()), "TOKEN-A's library received: " + gotA);
  // The block by value, byte for byte as the application passed it.
  const BLOCKCIPHERPARAM block = Block();
  const std::string blockBytes(reinterpret_cast<const char*>(&block), sizeof block);
  for (Vendor* v : all ? std::vector<Vendor*>{&a, &b} : std::vector<Vendor*>{&b})
    Check(v->Captured("SKF_EncryptInit", 2) == blockBytes,
          "the cipher block a library received: " + std::to_string(v->Captured("SKF_EncryptInit", 2).size()) +
              " bytes");

  // The log, in the folder the process may write, with the out-values as
  // the router read them.
  const std::string log = ReadFile(KORVAN_LOG_SYSTEM_DIR "/" KORVAN_LOG_NAME);
  for (const char* line :
       {"SKF_EnumDev begin", "SKF_GetPINInfo begin, hApplication=",
        "SKF_GetPINInfo end ok, pulMaxRetryCount=a, pulRemainRetryCount=7, pbDefaultPin=1"})
    Check(log.find(line) != std::string::npos, std::string("the log has \"") + line + "\"");

  std::printf("%s: %d passed, %d failed\n", mode.c_str(), g_passed, g_failed);
  return g_failed == 0 ? 0 : 1;
}
