// bench-routing on Linux: what routing a call through libskf_korvan.so
// costs, measured as the Windows bench-routing and bench-handles measure it.
//
// The router is its release build rooted at a bench folder of its own
// (libskf_korvan_bench.so: every fixed place below KORVAN_TEST_ROOT, the
// settings owned by whoever runs the bench), loaded with dlopen as an
// application would link it. The bench writes that folder's korvan.conf
// and modules.d itself, and copies the test vendor there.
//
// 1. One forwarded export, SKF_GenRandom of 16 bytes, through the router
//    at log level 2 against its two log floors, in twenty rounds of turns:
//    the old floor, the call's four lines (begin, its timestamp, end, its
//    timestamp) each an open, append and close of a C stdio stream, and the
//    new floor, the log writer's two entries of one write each (WriteLog of
//    this process's own copy of the core, into the same log file).
// 2. With log-level 0 and then 1 in korvan.conf, the routed call against
//    the direct call to the vendor, in rounds of turns.
// 3. In a child process of its own (the routing mode is read once per
//    process): the all-token enumeration SKF_EnumDev over k = 1, 2, 4, 8
//    copies of the test vendor listed in modules.d, each with a device,
//    without log lines (level 0), against its floor: for each library a
//    load, the lookup of every entry point and one vendor SKF_EnumDev (the
//    copies stay loaded by the bench, so a load is the loader's reference
//    count); once with every record free and once with the records kept
//    from the walk before; and the module list's read alone.
//
// Usage: bench-routing-posix VENDOR_SO [ROUTED_CALLS [DIRECT_CALLS]]
// A small count of each (as the CTest smoke does) still runs every part.
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "discovery/all_tokens.h"
#include "discovery/module_list.h"
#include "dispatch/entry_points.h"
#include "dispatch/routing.h"
#include "exports/exports.h"
#include "platform/platform.h"
#include "support/log.h"
#include "support/names_posix.h"
#include "test_vendor/test_vendor.h"
#include "tools/bench-common/timing.h"

namespace {

using bench::Median;
using bench::Now;
using bench::PerCall;

const int kRounds = 20;
const int kMaxK = 8;
const char kRouter[] = KORVAN_BENCH_ROUTER;  // the bench build of the router
const std::string kRoot = KORVAN_ROOT;

const char* const kLookups[] = {
#define BENCH_LOOKUP(slot, field, lookup, step, kind, nargs, params) lookup,
    SKF_ENTRY_POINTS(BENCH_LOOKUP)
#undef BENCH_LOOKUP
};

bool WriteFile(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return false;
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && ok;
}

bool CopyFile(const std::string& from, const std::string& to) {
  FILE* in = std::fopen(from.c_str(), "rb");
  if (!in) return false;
  std::string bytes;
  char buf[65536];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, in)) > 0;) bytes.append(buf, n);
  std::fclose(in);
  return WriteFile(to, bytes) && chmod(to.c_str(), 0755) == 0;
}

std::string Copy(int i) { return kRoot + "/lib/libvendor_" + std::to_string(i) + ".so"; }

// korvan.conf, and the module list of the first k copies.
void Settings(const char* routing, int level) {
  WriteFile(KORVAN_CONF_FILE, std::string("routing: ") + routing + "\nlog-level: " + std::to_string(level) + "\n");
}
void ModuleList(int k) {
  for (int i = 0; i < kMaxK; ++i) {
    const std::string name = KORVAN_MODULES_DIR "/" + std::to_string(10 + i) + "-vendor" KORVAN_MODULE_SUFFIX;
    if (i < k)
      WriteFile(name, KORVAN_KEY_MODULE ": " + Copy(i) + "\n");
    else
      std::remove(name.c_str());
  }
}

// A copy of the test vendor loaded by the bench, with a device of its own.
struct Vendor {
  void* lib;
  PFN_SKF_GenRandom genRandom;
  PFN_SKF_EnumDev enumDev;
};
Vendor LoadVendor(int i) {
  Vendor v = {dlopen(Copy(i).c_str(), RTLD_NOW | RTLD_LOCAL), nullptr, nullptr};
  if (!v.lib) {
    std::fprintf(stderr, "bench-routing-posix: %s\n", dlerror());
    std::exit(2);
  }
  reinterpret_cast<PFN_TV_Reset>(dlsym(v.lib, "TV_Reset"))();
  const std::string list = "BENCH-" + std::to_string(i) + std::string(2, '\0');
  reinterpret_cast<PFN_TV_SetDevices>(dlsym(v.lib, "TV_SetDevices"))(list.data(), static_cast<ULONG>(list.size()), 0);
  reinterpret_cast<PFN_TV_SetOutDword>(dlsym(v.lib, "TV_SetOutDword"))("SKF_ConnectDev", TV_ANY_CALL, 2, 0x1001);
  reinterpret_cast<PFN_TV_SetRecording>(dlsym(v.lib, "TV_SetRecording"))(0);
  v.genRandom = reinterpret_cast<PFN_SKF_GenRandom>(dlsym(v.lib, "SKF_GenRandom"));
  v.enumDev = reinterpret_cast<PFN_SKF_EnumDev>(dlsym(v.lib, "SKF_EnumDev"));
  return v;
}

// The log lines as the earlier Windows versions wrote them: each line an
// open, append and close of a stdio stream.
void OldLine(const char* format, ...) {
  FILE* f = std::fopen(KORVAN_LOG_SYSTEM_DIR "/" KORVAN_LOG_NAME, "a");
  if (!f) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(f, format, args);
  va_end(args);
  std::fputs("\n", f);
  std::fclose(f);
}

void OldTimestamp() {
  struct timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  const LogClock c = ReadLogClock(t.tv_sec, static_cast<int>(t.tv_nsec / 1000000));
  OldLine("Times: [%02d:%02d:%02d-%02d]\n", c.hour, c.minute, c.second, c.millisecond);
}

void PrintRatio(const char* what, const std::vector<double>& r, const char* note = "") {
  std::printf("%-34s%.3f  (rounds %.3f to %.3f%s)\n", what, Median(r), *std::min_element(r.begin(), r.end()),
              *std::max_element(r.begin(), r.end()), note);
}

// The routing mode is read once per process, at its first walk.
void ForgetRouter() {
  for (int i = 0; i < SKF_TABLE_SIZE; ++i) FreeSKFAPI(*Record(i));
  ForgetRecords();
  ForgetListedTokens();
}

// 3., in the child: this process's own copy of the core, all-token mode.
int Enumerations(int reps) {
  std::vector<Vendor> kept;
  for (int i = 0; i < kMaxK; ++i) kept.push_back(LoadVendor(i));
  Settings("all", 0);
  ForgetLogSettings();
  for (int k : {1, 2, 4, 8}) {
    ModuleList(k);
    std::vector<double> fresh, again, floor, listRead;
    char names[1024];
    for (int r = 0; r < reps; ++r) {
      ULONG size = sizeof names;
      double t0 = Now();
      ULONG rv = SKF_EnumDev(TRUE, names, &size);
      double t1 = Now();
      size = sizeof names;
      ULONG rv2 = SKF_EnumDev(TRUE, names, &size);
      double t2 = Now();
      if (rv != SAR_OK || rv2 != SAR_OK) {
        std::fprintf(stderr, "bench-routing-posix: SKF_EnumDev over %d libraries: 0x%08X\n", k, rv);
        return 1;
      }
      fresh.push_back(t1 - t0);
      again.push_back(t2 - t1);
      ForgetRouter();
      double f0 = Now();
      for (int i = 0; i < k; ++i) {
        std::string why;
        platform::Library lib = platform::LoadLibraryAt(Copy(i).c_str(), &why);
        for (const char* name : kLookups) platform::FindOwnSymbol(lib, name);
        ULONG listSize = sizeof names;
        reinterpret_cast<PFN_SKF_EnumDev>(platform::FindOwnSymbol(lib, "SKF_EnumDev"))(TRUE, names, &listSize);
        platform::ReleaseLibrary(lib);
      }
      double f1 = Now();
      ReadModuleList(true);
      double f2 = Now();
      floor.push_back(f1 - f0);
      listRead.push_back(f2 - f1);
    }
    // Each enumeration reads the module list first; the walk is the rest.
    const double walk = Median(fresh) - Median(listRead);
    std::printf("enumeration over %d libraries:     %8.1f us, records free (%.2f x the floor; without the module "
                "list's read %.2f x); %8.1f us, records kept (%.2f x); floor %8.1f us; the module list read alone "
                "%6.1f us\n",
                k, Median(fresh) * 1e6, Median(fresh) / Median(floor), walk / Median(floor), Median(again) * 1e6,
                Median(again) / Median(floor), Median(floor) * 1e6, Median(listRead) * 1e6);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const long routedCalls = argc > 2 ? std::atol(argv[2]) : 5000;
  const long directCalls = argc > 3 ? std::atol(argv[3]) : 1000000;
  if (argc < 2 || routedCalls <= 0 || directCalls <= 0) {
    std::fprintf(stderr, "usage: bench-routing-posix VENDOR_SO [ROUTED_CALLS [DIRECT_CALLS]]\n");
    return 2;
  }
  // The bench folder: settings that only this user may write, the copies,
  // the log folder, and nothing left from an earlier run.
  (void)!std::system(("rm -rf '" + kRoot + "'").c_str());
  for (const std::string& d : {kRoot, kRoot + "/etc", std::string(KORVAN_ETC_DIR), std::string(KORVAN_MODULES_DIR),
                               kRoot + "/lib", kRoot + "/var", kRoot + "/var/log", std::string(KORVAN_LOG_SYSTEM_DIR)})
    mkdir(d.c_str(), 0755);
  for (int i = 0; i < kMaxK; ++i)
    if (!CopyFile(argv[1], Copy(i))) {
      std::fprintf(stderr, "bench-routing-posix: cannot copy %s\n", argv[1]);
      return 2;
    }
  std::fflush(stdout);

  // 3. first, in a child that has not loaded the router.
  const pid_t child = fork();
  if (child == 0) {
    const int result = Enumerations(std::max(4L, std::min(400L, routedCalls / 12)));
    std::fflush(stdout);
    _exit(result);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;

  // 1. and 2.: first token, one copy, the full log.
  Vendor vendor = LoadVendor(0);
  ModuleList(1);
  Settings("first", 2);
  void* router = dlopen(kRouter, RTLD_NOW | RTLD_LOCAL);
  if (!router) {
    std::fprintf(stderr, "bench-routing-posix: %s\n", dlerror());
    return 2;
  }
  auto enumDev = reinterpret_cast<PFN_SKF_EnumDev>(dlsym(router, "SKF_EnumDev"));
  auto connect = reinterpret_cast<PFN_SKF_ConnectDev>(dlsym(router, "SKF_ConnectDev"));
  auto routed = reinterpret_cast<PFN_SKF_GenRandom>(dlsym(router, "SKF_GenRandom"));
  char names[1024] = {0};
  ULONG size = sizeof names;
  DEVHANDLE hDev = nullptr;
  ULONG rv = enumDev(TRUE, names, &size);
  if (rv == SAR_OK) rv = connect(names, &hDev);
  if (rv != SAR_OK) {
    std::fprintf(stderr, "bench-routing-posix: no token through the router (0x%08X)\n", rv);
    return 1;
  }
  BYTE random[16];
  const long slice = routedCalls / kRounds > 0 ? routedCalls / kRounds : 1;
  std::vector<double> routedMs, oldMs, newMs, oldRatio, newRatio;
  for (int round = 0; round < kRounds; ++round) {
    const double routedCall = PerCall(slice, [&] { routed(hDev, random, sizeof random); });
    const double oldFloor = PerCall(slice, [&] {
      OldLine("SKF_GenRandom begin, hDev=%x, ulRandomLen=%x", 0x1001u, 16u);
      OldTimestamp();
      OldLine("SKF_GenRandom end ok dwRet = %d", 0);
      OldTimestamp();
    });
    const double newFloor = PerCall(slice, [&] {
      WriteLog("SKF_GenRandom begin, hDev=%x, ulRandomLen=%x", 0x1001u, 16u);
      WriteLog("SKF_GenRandom end ok dwRet = %d", 0);
    });
    routedMs.push_back(routedCall);
    oldMs.push_back(oldFloor);
    newMs.push_back(newFloor);
    oldRatio.push_back(routedCall / oldFloor);
    newRatio.push_back(routedCall / newFloor);
  }
  const double directCall = PerCall(directCalls, [&] { vendor.genRandom(hDev, random, sizeof random); });

  // 2. The router reads its settings again once they are a second old.
  std::vector<double> offRatio, failuresRatio, offNs, directNs;
  for (int level : {0, 1}) {
    Settings("first", level);
    sleep(2);
    routed(hDev, random, sizeof random);
    for (int round = 0; round < kRounds; ++round) {
      const double through = PerCall(directCalls / kRounds, [&] { routed(hDev, random, sizeof random); });
      const double plain = PerCall(directCalls / kRounds, [&] { vendor.genRandom(hDev, random, sizeof random); });
      (level ? failuresRatio : offRatio).push_back(through / plain);
      if (!level) {
        offNs.push_back(through * 1e9);
        directNs.push_back(plain * 1e9);
      }
    }
  }

  std::printf("routed call (through the router):  %12.0f calls/s  %9.3f us/call  (%ld calls)\n",
              1 / Median(routedMs), Median(routedMs) * 1e6, slice * kRounds);
  std::printf("direct call (test vendor):         %12.0f calls/s  %9.3f us/call  (%ld calls)\n", 1 / directCall,
              directCall * 1e6, directCalls);
  std::printf("old log floor of one call:         %12.0f per s    %9.3f us/call  (4 opens, appends, closes)\n",
              1 / Median(oldMs), Median(oldMs) * 1e6);
  std::printf("new log floor of one call:         %12.0f per s    %9.3f us/call  (2 entries, one write each)\n",
              1 / Median(newMs), Median(newMs) * 1e6);
  PrintRatio("routed / old floor:", oldRatio);
  PrintRatio("routed / new floor:", newRatio);
  PrintRatio("log off: routed / direct:", offRatio);
  std::printf("log off: routed, direct call:      %9.1f ns, %9.1f ns (medians of the rounds)\n", Median(offNs),
              Median(directNs));
  PrintRatio("level 1: routed / direct:", failuresRatio, "; a successful call writes nothing");
  return 0;
}
