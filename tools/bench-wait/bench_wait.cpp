// bench-wait: how long SKF_WaitForDevEvent takes to return after the test
// vendor's device list changes, and after SKF_CancelWaitForDevEvent.
// Loads the built DLL and the test vendor (vendor_a.dll) from its own
// directory, and sets the module list in the registry to vendor_a.dll.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dispatch/entry_points.h"
#include "support/exe_folder.h"
#include "support/names.h"
#include "test_vendor/test_vendor.h"

namespace {

PFN_SKF_WaitForDevEvent g_wait;
PFN_SKF_CancelWaitForDevEvent g_cancel;
PFN_TV_SetDevices g_setDevices;
PFN_TV_CallCount g_callCount;
LARGE_INTEGER g_freq;

double NowMs() {
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return 1000.0 * static_cast<double>(t.QuadPart) / static_cast<double>(g_freq.QuadPart);
}

HMODULE LoadOrExit(const std::string& path) {
  HMODULE m = LoadLibraryA(path.c_str());
  if (!m) {
    std::fprintf(stderr, "cannot load %s (error %lu)\n", path.c_str(), GetLastError());
    std::exit(2);
  }
  return m;
}

void SetToken(bool present) {
  static const char list[] = "BENCH-TOKEN\0";
  if (present)
    g_setDevices(list, sizeof list, 0);
  else
    g_setDevices("\0", 1, 0);
}

struct Run {
  HANDLE thread = nullptr;
  ULONG rv = 0, len = 0, event = 0;
  char name[260];
  double returnedAt = 0;
  static DWORD WINAPI Body(void* p) {
    Run* r = static_cast<Run*>(p);
    r->len = sizeof r->name;
    r->rv = g_wait(r->name, &r->len, &r->event);
    r->returnedAt = NowMs();
    return 0;
  }
  void Start() { thread = CreateThread(nullptr, 0, Body, this, 0, nullptr); }
  void Join() {
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }
};

// Waits until the vendor has answered n more enumerations.
void WaitForVendorCalls(int n) {
  int target = g_callCount() + n;
  while (g_callCount() < target) Sleep(1);
}

void Report(const char* what, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  double median = ms.size() % 2 ? ms[ms.size() / 2] : (ms[ms.size() / 2 - 1] + ms[ms.size() / 2]) / 2;
  std::printf("%-28s n=%-3u median %7.1f ms   max %7.1f ms   (poll period 500 ms)\n", what,
              static_cast<unsigned>(ms.size()), median, ms.back());
}

}  // namespace

int main(int argc, char** argv) {
  int changes = argc > 1 ? std::atoi(argv[1]) : 20;
  int cancels = argc > 2 ? std::atoi(argv[2]) : 10;
  QueryPerformanceFrequency(&g_freq);
  std::string dir = ExeFolder();

  HKEY key;
  const char list[] = "vendor_a.dll";
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, MODULE_LIST_KEY, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != 0 ||
      RegSetValueExA(key, MODULE_LIST_VALUE, 0, REG_SZ, reinterpret_cast<const BYTE*>(list), sizeof list) != 0) {
    std::fprintf(stderr, "cannot set the module list in the registry\n");
    return 2;
  }
  RegCloseKey(key);

  HMODULE vendor = LoadOrExit(dir + "\\vendor_a.dll");
  HMODULE dll = LoadOrExit(dir + "\\SKF_USBKeyAPI_Korvan.dll");
  g_setDevices = reinterpret_cast<PFN_TV_SetDevices>(GetProcAddress(vendor, "TV_SetDevices"));
  g_callCount = reinterpret_cast<PFN_TV_CallCount>(GetProcAddress(vendor, "TV_CallCount"));
  g_wait = reinterpret_cast<PFN_SKF_WaitForDevEvent>(GetProcAddress(dll, "SKF_WaitForDevEvent"));
  g_cancel = reinterpret_cast<PFN_SKF_CancelWaitForDevEvent>(GetProcAddress(dll, "SKF_CancelWaitForDevEvent"));
  if (!g_setDevices || !g_callCount || !g_wait || !g_cancel) {
    std::fprintf(stderr, "missing exports\n");
    return 2;
  }
  srand(GetTickCount());

  // Each change comes at a random point of the poll period.
  std::vector<double> changeMs;
  bool present = false;
  SetToken(present);
  for (int i = 0; i < changes; ++i) {
    Run r;
    r.Start();
    WaitForVendorCalls(1);  // the snapshot at the start of the wait
    Sleep(rand() % 500);
    double t0 = NowMs();
    present = !present;
    SetToken(present);
    r.Join();
    if (r.rv != 0 || r.event != (present ? 1u : 2u)) {
      std::fprintf(stderr, "unexpected result 0x%08lX, event %lu\n", r.rv, r.event);
      return 1;
    }
    changeMs.push_back(r.returnedAt - t0);
  }

  std::vector<double> cancelMs;
  for (int i = 0; i < cancels; ++i) {
    Run r;
    r.Start();
    WaitForVendorCalls(2);  // polling has begun
    Sleep(rand() % 500);
    double t0 = NowMs();
    g_cancel();
    r.Join();
    if (r.rv != 0x0A000022) {
      std::fprintf(stderr, "unexpected result 0x%08lX after a cancel\n", r.rv);
      return 1;
    }
    cancelMs.push_back(r.returnedAt - t0);
  }

  Report("change to return:", changeMs);
  Report("cancel to return:", cancelMs);
  return 0;
}
