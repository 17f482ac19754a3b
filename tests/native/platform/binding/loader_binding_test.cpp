// Whether a vendor library that calls its own SKF_* functions reaches its
// own code when the process already has the router's exports of the same
// names in its global scope: this program stands for the router (it
// exports SKF_EnumDev), and test_vendor_selfcall's SKF_ConnectDev calls its
// own SKF_EnumDev through the symbol. Loaded as plain dlopen(RTLD_NOW |
// RTLD_LOCAL) loads it, that call comes here; loaded through the platform
// loader, it stays in the vendor. A program of its own, without GoogleTest:
// the address sanitizer's runtime refuses the loader's binding.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "test_vendor/test_vendor.h"

static int g_routerEnumDevCalls = 0;

// The stand-in for the router's export.
extern "C" __attribute__((visibility("default"))) ULONG SKF_EnumDev(BOOL, LPSTR, ULONG*) {
  ++g_routerEnumDevCalls;
  return 0;
}

namespace {

int g_failures = 0;

void Expect(bool ok, const char* what) {
  std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
  if (!ok) ++g_failures;
}

// A copy of the library under a name of its own, so that each load is a
// library of its own.
std::string CopyOfVendor(const char* name) {
  const std::string from = KORVAN_BINARY_DIR "/test_vendor_selfcall.so";
  const std::string to = std::string("/tmp/") + name + "-" + std::to_string(getpid()) + ".so";
  FILE* in = std::fopen(from.c_str(), "rb");
  FILE* out = std::fopen(to.c_str(), "wb");
  if (!in || !out) return std::string();
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) std::fwrite(buf, 1, n, out);
  std::fclose(in);
  std::fclose(out);
  return to;
}

// Connects through the library and tells whether its own SKF_EnumDev was
// called (the vendor records it) and whether the router's was.
void ConnectThrough(void* library, void* (*find)(void*, const char*), bool* vendorGotIt, bool* routerGotIt) {
  typedef ULONG (*Connect)(LPSTR, DEVHANDLE*);
  Connect connect = reinterpret_cast<Connect>(find(library, "SKF_ConnectDev"));
  PFN_TV_CallCount count = reinterpret_cast<PFN_TV_CallCount>(find(library, "TV_CallCount"));
  PFN_TV_GetCall get = reinterpret_cast<PFN_TV_GetCall>(find(library, "TV_GetCall"));
  *vendorGotIt = *routerGotIt = false;
  if (!connect || !count || !get) return;
  const int routerBefore = g_routerEnumDevCalls;
  char name[] = "TOKEN";
  DEVHANDLE h = nullptr;
  connect(name, &h);
  for (int i = 0; i < count(); ++i) {
    char call[64] = {0};
    get(i, call, sizeof call, nullptr, 0);
    if (std::strcmp(call, "SKF_EnumDev") == 0) *vendorGotIt = true;
  }
  *routerGotIt = g_routerEnumDevCalls != routerBefore;
}

void* PlainSymbol(void* library, const char* name) { return dlsym(library, name); }

}  // namespace

int main() {
  const std::string plainPath = CopyOfVendor("selfcall-plain");
  const std::string routedPath = CopyOfVendor("selfcall-routed");
  Expect(!plainPath.empty() && !routedPath.empty(), "the vendor copies are made");

  // Without the loader's binding: the vendor's own call re-enters the router.
  void* plain = dlopen(plainPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  bool vendorGotIt = false, routerGotIt = false;
  Expect(plain != nullptr, "plain dlopen loads the vendor");
  if (plain) ConnectThrough(plain, PlainSymbol, &vendorGotIt, &routerGotIt);
  Expect(routerGotIt && !vendorGotIt,
         "with RTLD_NOW | RTLD_LOCAL alone, the vendor's call to its own SKF_EnumDev reaches the router");

  // Through the loader: the call stays in the vendor.
  std::string why;
  void* routed = platform::LoadLibraryAt(routedPath.c_str(), &why);
  Expect(routed != nullptr, "the platform loader loads the vendor");
  if (routed) ConnectThrough(routed, platform::FindOwnSymbol, &vendorGotIt, &routerGotIt);
  Expect(vendorGotIt && !routerGotIt,
         "through the platform loader, the vendor's call to its own SKF_EnumDev stays in the vendor");
  // And the router's own name is never taken for the vendor's.
  Expect(platform::FindOwnSymbol(routed, "SKF_EnumDev") != reinterpret_cast<void*>(&SKF_EnumDev),
         "the vendor's SKF_EnumDev is not the router's");

  unlink(plainPath.c_str());
  unlink(routedPath.c_str());
  std::printf("%d failure(s)\n", g_failures);
  return g_failures == 0 ? 0 : 1;
}
