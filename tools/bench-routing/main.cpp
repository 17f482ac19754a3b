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
#include <cstring>
#include <string>
#include <vector>

#include "dispatch/entry_points.h"
#include "support/exe_folder.h"
#include "support/log.h"
#include "support/names.h"
#include "test_vendor/test_vendor.h"
#include "tools/bench-common/timing.h"

namespace {

// A value beside the module list, set while the bench runs and put back
// afterwards (or removed when there was none).
struct SavedValue {
  const char* name;
  bool had = false;
  std::vector<BYTE> old;
  DWORD type = 0;
  HKEY key = nullptr;
  SavedValue(const char* valueName, DWORD valueType, const void* data, DWORD size) : name(valueName) {
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, MODULE_LIST_KEY, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr,
                        &key, nullptr) != ERROR_SUCCESS) {
      key = nullptr;
      return;
    }
    DWORD oldSize = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &oldSize) == ERROR_SUCCESS) {
      old.resize(oldSize);
      had = RegQueryValueExA(key, name, nullptr, &type, old.data(), &oldSize) == ERROR_SUCCESS;
    }
    RegSetValueExA(key, name, 0, valueType, static_cast<const BYTE*>(data), size);
  }
  SavedValue(const SavedValue&) = delete;
  SavedValue& operator=(const SavedValue&) = delete;
  ~SavedValue() {
    if (!key) return;
    if (had)
      RegSetValueExA(key, name, 0, type, old.data(), static_cast<DWORD>(old.size()));
    else
      RegDeleteValueA(key, name);
    RegCloseKey(key);
  }
};

struct ModuleList : SavedValue {
  explicit ModuleList(const char* list)
      : SavedValue(MODULE_LIST_VALUE, REG_SZ, list, static_cast<DWORD>(strlen(list) + 1)) {}
};

// The log level for a while; the DLL takes it up within a second, so the
// caller waits that long after setting it and after putting it back.
struct LogLevelSetting : SavedValue {
  static DWORD value;
  explicit LogLevelSetting(DWORD level) : SavedValue(LOG_LEVEL_VALUE, REG_DWORD, &(value = level), sizeof value) {
    Sleep(1100);
  }
};
DWORD LogLevelSetting::value = 0;

// The system calls of the routed call's log entries, counted from Wine's
// relay log of this program run again with KORVAN_BENCH_COUNT set: it
// makes kCountedCalls routed calls between two markers, and every call of
// an ntdll Nt function between them is counted (calls inside ntdll itself
// do not show). Prints nothing when not under Wine or without a relay log.
const char kCountEnv[] = "KORVAN_BENCH_COUNT";
const char kCountBegin[] = "korvan-bench: counted calls begin";
const char kCountEnd[] = "korvan-bench: counted calls end";
const int kCountedCalls = 40;

// A Windows path as the unix name Wine gives it, quoted for the shell.
std::string UnixName(const char* path) {
  typedef char*(CDECL * UnixNameFn)(const WCHAR*);
  UnixNameFn unixName = reinterpret_cast<UnixNameFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
  WCHAR wide[MAX_PATH];
  if (!unixName || !MultiByteToWideChar(CP_ACP, 0, path, -1, wide, MAX_PATH)) return "";
  char* name = unixName(wide);
  if (!name) return "";
  std::string quoted = std::string("'") + name + "'";
  HeapFree(GetProcessHeap(), 0, name);
  return quoted;
}

void CountSystemCallsPerEntry() {
  char self[MAX_PATH], temp[MAX_PATH], relay[MAX_PATH], done[MAX_PATH];
  if (!GetModuleFileNameA(nullptr, self, sizeof self) || !GetTempPathA(sizeof temp, temp) ||
      !GetTempFileNameA(temp, "rly", 0, relay) || !GetTempFileNameA(temp, "rld", 0, done))
    return;
  DeleteFileA(done);
  // Wine writes its relay log to the unix standard error, which a Windows
  // child inherits unredirected: the child runs from a unix shell.
  const std::string unixSelf = UnixName(self), unixRelay = UnixName(relay), unixDone = UnixName(done);
  std::string command = "/bin/sh -c \"WINEDEBUG=+relay " + std::string(kCountEnv) + "=1 wine " + unixSelf +
                        " >/dev/null 2>" + unixRelay + "; echo >" + unixDone + "\"";
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  bool finished = false;
  if (!unixSelf.empty() && !unixRelay.empty() && !unixDone.empty() &&
      CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    // The handle of a unix program does not tell when it has ended.
    for (DWORD start = GetTickCount(); GetTickCount() - start < 180000 && !finished; Sleep(50))
      finished = GetFileAttributesA(done) != INVALID_FILE_ATTRIBUTES;
  }
  if (finished) {
    std::vector<std::pair<std::string, int>> counts;
    int total = 0;
    bool inside = false;
    FILE* f = std::fopen(relay, "r");
    char line[4096];
    while (f && std::fgets(line, sizeof line, f)) {
      if (std::strstr(line, kCountBegin)) inside = true;
      if (std::strstr(line, kCountEnd)) break;
      const char* call = inside ? std::strstr(line, ":Call ntdll.Nt") : nullptr;
      if (!call) continue;
      call += std::strlen(":Call ntdll.");
      const std::string name(call, std::strcspn(call, "("));
      auto it = std::find_if(counts.begin(), counts.end(), [&](const std::pair<std::string, int>& c) {
        return c.first == name;
      });
      if (it == counts.end())
        counts.push_back({name, 1});
      else
        ++it->second;
      ++total;
    }
    if (f) std::fclose(f);
    if (total > 0) {
      const double entries = 2.0 * kCountedCalls;
      std::printf("system calls per log entry:       %.2f  (", total / entries);
      for (size_t i = 0; i < counts.size(); ++i)
        std::printf("%s%s %.2f", i ? ", " : "", counts[i].first.c_str(), counts[i].second / entries);
      std::printf(")\n");
    }
  }
  DeleteFileA(relay);
  DeleteFileA(done);
}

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
  BYTE random[16];

  if (GetEnvironmentVariableA(kCountEnv, nullptr, 0)) {
    routed(hDev, random, sizeof random);  // what happens once per process is not counted
    // The markers: a call that the relay log shows with its text and that
    // makes no system call of its own.
    lstrlenA(kCountBegin);
    for (int i = 0; i < kCountedCalls; ++i) routed(hDev, random, sizeof random);
    lstrlenA(kCountEnd);
    return 0;
  }

  // The three are timed in turns, a slice of each per round, so that a
  // change of the machine's load during the run reaches all of them alike;
  // each ratio is the median of the rounds' ratios.
  const int kRounds = 20;
  const long slice = routedCalls / kRounds > 0 ? routedCalls / kRounds : 1;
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

  // With the log off, and at level 1 (a successful call writes nothing),
  // the routed call against the direct one, in turns as above.
  std::vector<double> offRatio, failuresRatio;
  for (DWORD level : {0u, 1u}) {
    LogLevelSetting setting(level);
    for (int round = 0; round < kRounds; ++round) {
      double through = PerCall(directCalls / kRounds, [&] { routed(hDev, random, sizeof random); });
      double plain = PerCall(directCalls / kRounds, [&] { direct(hDev, random, sizeof random); });
      (level ? failuresRatio : offRatio).push_back(through / plain);
    }
  }
  Sleep(1100);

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
  std::printf("log off: routed / direct:         %.3f  (rounds %.3f to %.3f)\n", Median(offRatio),
              *std::min_element(offRatio.begin(), offRatio.end()), *std::max_element(offRatio.begin(), offRatio.end()));
  std::printf("level 1: routed / direct:         %.3f  (rounds %.3f to %.3f; a successful call writes nothing)\n",
              Median(failuresRatio), *std::min_element(failuresRatio.begin(), failuresRatio.end()),
              *std::max_element(failuresRatio.begin(), failuresRatio.end()));
  CountSystemCallsPerEntry();
  return 0;
}
