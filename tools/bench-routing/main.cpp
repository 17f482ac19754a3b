// bench-routing: what routing a call through SKF_USBKeyAPI_Korvan.dll costs.
//
// One forwarded export, SKF_GenRandom with 16 bytes, is timed through the
// DLL and directly against the test vendor (with its call record off), and
// the log's own file work for one such call (its begin and end lines: two
// WriteLog calls, each an open, append and close of the log twice) is timed
// in the same run. The routed call should cost the direct call plus that
// file work; the ratio printed last says how close it comes.
//
// Usage: bench-routing [ROUTED_CALLS [DIRECT_CALLS]]
// It sets the module list in the registry to "test_vendor.dll" while it
// runs and puts the previous value back; it appends to C:\SKF_Korvan.log.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dispatch/entry_points.h"
#include "support/exe_folder.h"
#include "support/log.h"
#include "support/names.h"
#include "test_vendor/test_vendor.h"

namespace {

// The module list value, kept to be put back afterwards.
struct ModuleList {
  bool had = false;
  std::vector<BYTE> old;
  DWORD type = 0;
  HKEY key = nullptr;

  explicit ModuleList(const char* list) {
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, MODULE_LIST_KEY, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr,
                        &key, nullptr) != ERROR_SUCCESS) {
      key = nullptr;
      return;
    }
    DWORD size = 0;
    if (RegQueryValueExA(key, MODULE_LIST_VALUE, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
      old.resize(size);
      had = RegQueryValueExA(key, MODULE_LIST_VALUE, nullptr, &type, old.data(), &size) == ERROR_SUCCESS;
    }
    RegSetValueExA(key, MODULE_LIST_VALUE, 0, REG_SZ, reinterpret_cast<const BYTE*>(list),
                   static_cast<DWORD>(strlen(list) + 1));
  }
  ~ModuleList() {
    if (!key) return;
    if (had)
      RegSetValueExA(key, MODULE_LIST_VALUE, 0, type, old.data(), static_cast<DWORD>(old.size()));
    else
      RegDeleteValueA(key, MODULE_LIST_VALUE);
    RegCloseKey(key);
  }
};

double Now() {
  static LARGE_INTEGER freq = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return static_cast<double>(t.QuadPart) / static_cast<double>(freq.QuadPart);
}

// Seconds per call of fn over n calls.
template <typename Fn>
double PerCall(long n, Fn fn) {
  double start = Now();
  for (long i = 0; i < n; ++i) fn();
  return (Now() - start) / static_cast<double>(n);
}

}  // namespace

int main(int argc, char** argv) {
  long routedCalls = argc > 1 ? std::atol(argv[1]) : 5000;
  long directCalls = argc > 2 ? std::atol(argv[2]) : 1000000;
  if (routedCalls <= 0 || directCalls <= 0) {
    std::fprintf(stderr, "usage: bench-routing [ROUTED_CALLS [DIRECT_CALLS]]\n");
    return 2;
  }
  std::string dir = ExeFolder();
  HMODULE vendor = LoadLibraryA((dir + "\\test_vendor.dll").c_str());
  HMODULE dll = LoadLibraryA((dir + "\\SKF_USBKeyAPI_Korvan.dll").c_str());
  if (!vendor || !dll) {
    std::fprintf(stderr, "bench-routing: needs test_vendor.dll and SKF_USBKeyAPI_Korvan.dll beside it\n");
    return 2;
  }
  auto tvReset = reinterpret_cast<PFN_TV_Reset>(GetProcAddress(vendor, "TV_Reset"));
  auto tvDevices = reinterpret_cast<PFN_TV_SetDevices>(GetProcAddress(vendor, "TV_SetDevices"));
  auto tvRecording = reinterpret_cast<PFN_TV_SetRecording>(GetProcAddress(vendor, "TV_SetRecording"));
  auto direct = reinterpret_cast<PFN_SKF_GenRandom>(GetProcAddress(vendor, "SKF_GenRandom"));
  auto enumDev = reinterpret_cast<PFN_SKF_EnumDev>(GetProcAddress(dll, "SKF_EnumDev"));
  auto connect = reinterpret_cast<PFN_SKF_ConnectDev>(GetProcAddress(dll, "SKF_ConnectDev"));
  auto routed = reinterpret_cast<PFN_SKF_GenRandom>(GetProcAddress(dll, "SKF_GenRandom"));
  if (!tvReset || !tvDevices || !tvRecording || !direct || !enumDev || !connect || !routed) {
    std::fprintf(stderr, "bench-routing: an export is missing\n");
    return 2;
  }
  tvReset();
  static const char kDevices[] = "BENCH-TOKEN\0";
  tvDevices(kDevices, sizeof kDevices, 0);

  DEVHANDLE hDev = nullptr;
  {
    ModuleList list("test_vendor.dll");
    char names[1024] = {0};
    ULONG size = sizeof names;
    ULONG rv = enumDev(TRUE, names, &size);
    if (rv == SAR_OK) rv = connect(names, &hDev);
    if (rv != SAR_OK) {
      std::fprintf(stderr, "bench-routing: no token through the DLL (0x%08lX)\n", rv);
      return 1;
    }
  }
  tvRecording(0);

  BYTE random[16];
  double routedCall = PerCall(routedCalls, [&] { routed(hDev, random, sizeof random); });
  double directCall = PerCall(directCalls, [&] { direct(hDev, random, sizeof random); });
  double logWork = PerCall(routedCalls, [&] {
    WriteLog("SKF_GenRandom begin, hDev=%x, ulRandomLen=%x", 0x1001u, 16u);
    WriteLog("SKF_GenRandom end ok dwRet = %d", 0);
  });

  std::printf("routed call (through the DLL):    %12.0f calls/s  %9.3f us/call  (%ld calls)\n",
              1 / routedCall, routedCall * 1e6, routedCalls);
  std::printf("direct call (test vendor):        %12.0f calls/s  %9.3f us/call  (%ld calls)\n",
              1 / directCall, directCall * 1e6, directCalls);
  std::printf("log file work of one call:        %12.0f per s    %9.3f us/call  (4 opens, appends, closes)\n",
              1 / logWork, logWork * 1e6);
  std::printf("routed / (direct + log file work): %.3f\n", routedCall / (directCall + logWork));
  return 0;
}
