// bench-routing: what routing a call through SKF_USBKeyAPI_Korvan.dll costs.
//
// One forwarded export, SKF_GenRandom with 16 bytes, is timed through the
// DLL and directly against the test vendor (with its call record off). In
// the same run two floors of the log work of one such call (its begin and
// end lines, each with its timestamp line) are timed: the old way, four
// opens, appends and closes of the C runtime's text stream, one per line,
// and the log writer's way, two entries of one write each. The ratios say
// what a routed call costs against each.
//
// Usage: bench-routing [ROUTED_CALLS [DIRECT_CALLS]]
// It sets the module list in the registry to "test_vendor.dll" while it
// runs and puts the previous value back; it appends to C:\SKF_Korvan.log.
#include <windows.h>

#include <share.h>
#include <sys/timeb.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dispatch/entry_points.h"
#include "support/exe_folder.h"
#include "support/log.h"
#include "support/names.h"
#include "test_vendor/test_vendor.h"
#include "tools/bench-common/timing.h"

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

using bench::Median;
using bench::Now;
using bench::PerCall;

// The log lines as earlier versions wrote them: each line an open, append
// and close of the text-mode stream.
void OldLine(const char* format, ...) {
  FILE* f = _fsopen(KORVAN_LOG_PATH, "a+t", _SH_DENYNO);
  if (!f) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(f, format, args);
  va_end(args);
  std::fputs("\n", f);
  std::fclose(f);
}

void OldTimestamp() {
  struct __timeb64 now;
  _ftime64(&now);
  LogClock c = ReadLogClock(now.time, now.millitm);
  OldLine("Times: [%02d:%02d:%02d-%02d]\n", c.hour, c.minute, c.second, c.millisecond);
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

  // The three are timed in turns, a slice of each per round, so that a
  // change of the machine's load during the run reaches all of them alike;
  // each ratio is the median of the rounds' ratios.
  const int kRounds = 20;
  const long slice = routedCalls / kRounds > 0 ? routedCalls / kRounds : 1;
  BYTE random[16];
  std::vector<double> routedMs, oldMs, newMs, oldRatio, newRatio;
  for (int round = 0; round < kRounds; ++round) {
    double routedCall = PerCall(slice, [&] { routed(hDev, random, sizeof random); });
    double oldFloor = PerCall(slice, [&] {
      OldLine("SKF_GenRandom begin, hDev=%x, ulRandomLen=%x", 0x1001u, 16u);
      OldTimestamp();
      OldLine("SKF_GenRandom end ok dwRet = %d", 0);
      OldTimestamp();
    });
    double newFloor = PerCall(slice, [&] {
      WriteLog("SKF_GenRandom begin, hDev=%x, ulRandomLen=%x", 0x1001u, 16u);
      WriteLog("SKF_GenRandom end ok dwRet = %d", 0);
    });
    routedMs.push_back(routedCall);
    oldMs.push_back(oldFloor);
    newMs.push_back(newFloor);
    oldRatio.push_back(routedCall / oldFloor);
    newRatio.push_back(routedCall / newFloor);
  }
  double directCall = PerCall(directCalls, [&] { direct(hDev, random, sizeof random); });
  double routedCall = Median(routedMs), oldFloor = Median(oldMs), newFloor = Median(newMs);

  std::printf("routed call (through the DLL):    %12.0f calls/s  %9.3f us/call  (%ld calls)\n",
              1 / routedCall, routedCall * 1e6, slice * kRounds);
  std::printf("direct call (test vendor):        %12.0f calls/s  %9.3f us/call  (%ld calls)\n",
              1 / directCall, directCall * 1e6, directCalls);
  std::printf("old log floor of one call:        %12.0f per s    %9.3f us/call  (4 opens, appends, closes)\n",
              1 / oldFloor, oldFloor * 1e6);
  std::printf("new log floor of one call:        %12.0f per s    %9.3f us/call  (2 entries, one write each)\n",
              1 / newFloor, newFloor * 1e6);
  std::printf("routed / old floor:               %.3f  (rounds %.3f to %.3f)\n", Median(oldRatio),
              *std::min_element(oldRatio.begin(), oldRatio.end()), *std::max_element(oldRatio.begin(), oldRatio.end()));
  std::printf("routed / new floor:               %.3f  (rounds %.3f to %.3f)\n", Median(newRatio),
              *std::min_element(newRatio.begin(), newRatio.end()), *std::max_element(newRatio.begin(), newRatio.end()));
  return 0;
}
