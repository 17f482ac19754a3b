// bench-handles: what all-token routing costs.
//
// 1. One routed call, SKF_GenRandom of 16 bytes, in all-token mode (the
//    handle looked up in the handle table) against first-token mode (the
//    handle passed through), timed in turns on the same record and library.
// 2. An all-token enumeration over k libraries with a device each, against
//    its floor: for each library a load, the lookup of every entry point
//    and one vendor SKF_EnumDev; once with every record free (k loads) and
//    once with the records kept from before (no load).
// 3. Handles issued and closed: the table's slots and the process's memory
//    before and after, through the table and through the exports.
// 4. Lookups with 10 and with 10,000 handles open.
//
// The router's code runs in this process (korvan_core), on copies of the
// test vendor beside the program; the registry is not touched. Appends to
// C:\SKF_Korvan.log.
//
// Usage: bench-handles [CALLS [CYCLES]]
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "discovery/all_tokens.h"
#include "discovery/enum_probe.h"
#include "dispatch/routing.h"
#include "exports/exports.h"
#include "support/exe_folder.h"
#include "test_vendor/test_vendor.h"
#include "tools/bench-common/timing.h"

namespace {

using bench::Median;
using bench::Now;
using bench::PerCall;

size_t Memory() {
  PROCESS_MEMORY_COUNTERS pmc = {};
  pmc.cb = sizeof pmc;
  return GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof pmc) ? pmc.PagefileUsage : 0;
}

const char* const kCopies[] = {"test_vendor.dll", "vendor_a.dll",    "vendor_b.dll",       "vendor_c.dll",
                               "SKFAPI20289.dll", "EsecuSKF_TWCX.dll", "SKFAPI20059.dll", "SKF_RSAHDAPP.dll"};
const int kMaxK = 8;

// A copy kept loaded by the bench, so that its script lives while the
// router loads and frees it.
struct Copy {
  HMODULE module;
  PFN_TV_SetRecording recording;
};

void FreeRecords() {
  for (int i = 0; i < SKF_TABLE_SIZE; ++i) FreeSKFAPI(*Record(i));
  ForgetRecords();
  ResetRouting();
  ForgetListedTokens();
}

}  // namespace

int main(int argc, char** argv) {
  const long calls = argc > 1 ? std::atol(argv[1]) : 5000;
  const long cycles = argc > 2 ? std::atol(argv[2]) : 100000;
  if (calls <= 0 || cycles <= 0) {
    std::fprintf(stderr, "usage: bench-handles [CALLS [CYCLES]]\n");
    return 2;
  }
  const std::string dir = ExeFolder();
  std::vector<Copy> copies;
  for (const char* file : kCopies) {
    HMODULE m = LoadLibraryA((dir + "\\" + file).c_str());
    if (!m) {
      std::fprintf(stderr, "bench-handles: needs %s beside it\n", file);
      return 2;
    }
    auto reset = reinterpret_cast<PFN_TV_Reset>(GetProcAddress(m, "TV_Reset"));
    auto devices = reinterpret_cast<PFN_TV_SetDevices>(GetProcAddress(m, "TV_SetDevices"));
    auto out = reinterpret_cast<PFN_TV_SetOutDword>(GetProcAddress(m, "TV_SetOutDword"));
    auto recording = reinterpret_cast<PFN_TV_SetRecording>(GetProcAddress(m, "TV_SetRecording"));
    reset();
    std::string list = "BENCH-" + std::to_string(copies.size()) + std::string(2, '\0');
    devices(list.data(), static_cast<ULONG>(list.size()), 0);
    out("SKF_ConnectDev", TV_ANY_CALL, 2, 1);
    recording(0);
    copies.push_back({m, recording});
  }

  // 1. One record, one device handle of each mode, timed in turns.
  std::vector<std::string> one = {kCopies[0]};
  WalkAllTokens(one, TRUE, {nullptr, nullptr, nullptr, nullptr}, nullptr);
  MakeCurrent(0);
  DEVHANDLE own = nullptr;
  char name[] = "BENCH-0";
  Record(0)->SKF_ConnectDev(name, &own);
  DEVHANDLE issued = reinterpret_cast<DEVHANDLE>(static_cast<uintptr_t>(RouterHandles().Issue(kDeviceHandle, 0, own, 0)));
  const int kRounds = 20;
  const long slice = calls / kRounds > 0 ? calls / kRounds : 1;
  BYTE random[16];
  std::vector<double> firstMs, allMs, ratio;
  for (int round = 0; round < kRounds; ++round) {
    ForgetRouterChoice();
    ChooseRouter(TheFirstTokenRouter());
    double first = PerCall(slice, [&] { SKF_GenRandom(own, random, sizeof random); });
    ForgetRouterChoice();
    ChooseRouter(TheAllTokenRouter());
    double all = PerCall(slice, [&] { SKF_GenRandom(issued, random, sizeof random); });
    firstMs.push_back(first);
    allMs.push_back(all);
    ratio.push_back(all / first);
  }
  std::printf("routed call, first-token mode:   %9.3f us/call\n", Median(firstMs) * 1e6);
  std::printf("routed call, all-token mode:     %9.3f us/call\n", Median(allMs) * 1e6);
  std::printf("all-token / first-token:         %.3f  (rounds %.3f to %.3f; %ld calls each)\n", Median(ratio),
              *std::min_element(ratio.begin(), ratio.end()), *std::max_element(ratio.begin(), ratio.end()),
              slice * kRounds);
  FreeRecords();

  // 2. The enumeration's walk against its floor, for k libraries with a
  // device each, both without log lines.
  const EnumLogTexts silent = {nullptr, nullptr, nullptr, nullptr};
  for (int k : {1, 2, 4, 8}) {
    std::vector<std::string> list(kCopies, kCopies + k);
    const int reps = 400 / k;
    std::vector<double> fresh, kept, floor;
    for (int r = 0; r < reps; ++r) {
      double t0 = Now();
      WalkAllTokens(list, TRUE, silent, nullptr);
      double t1 = Now();
      WalkAllTokens(list, TRUE, silent, nullptr);
      double t2 = Now();
      fresh.push_back(t1 - t0);
      kept.push_back(t2 - t1);
      FreeRecords();
      double f0 = Now();
      for (const std::string& entry : list) {
        SKFAPI rec = {};
        VendorNames vn;
        ProbeEntry(&rec, entry, 0, TRUE, silent, &vn);
        ReleaseRecord(&rec);
      }
      floor.push_back(Now() - f0);
    }
    std::printf("enumeration over %d libraries:    %8.1f us, records free (%.2f x the floor); %8.1f us, records kept "
                "(%.2f x); floor %8.1f us\n",
                k, Median(fresh) * 1e6, Median(fresh) / Median(floor), Median(kept) * 1e6,
                Median(kept) / Median(floor), Median(floor) * 1e6);
  }

  // 3. Handles issued and closed: through the table, then through the exports.
  {
    HandleTable t(1);
    auto cycle = [&t] {
      HandleValue dev = t.Issue(kDeviceHandle, 0, nullptr, 0);
      t.Issue(kApplicationHandle, 0, nullptr, dev);
      t.Close(dev, KindBit(kDeviceHandle));
    };
    for (int i = 0; i < 5000; ++i) cycle();
    size_t slots = t.Slots(), memory = Memory();
    double per = PerCall(cycles, cycle);
    std::printf("table, %ld cycles (device and application issued, device closed): slots %zu -> %zu, "
                "memory %+ld KiB, %.3f us/cycle\n",
                cycles, slots, t.Slots(), static_cast<long>(Memory() - memory) / 1024, per * 1e6);
  }
  WalkAllTokens(one, TRUE, silent, nullptr);
  ForgetRouterChoice();
  ChooseRouter(TheAllTokenRouter());
  {
    const long exportCycles = cycles / 10;
    auto cycle = [&] {
      DEVHANDLE h = nullptr;
      SKF_ConnectDev(name, &h);
      SKF_DisConnectDev(h);
    };
    for (int i = 0; i < 2000; ++i) cycle();
    size_t slots = RouterHandles().Slots(), memory = Memory();
    double per = PerCall(exportCycles, cycle);
    std::printf("exports, %ld cycles of SKF_ConnectDev and SKF_DisConnectDev: slots %zu -> %zu, memory %+ld KiB, "
                "%.1f us/cycle, %zu open after\n",
                exportCycles, slots, RouterHandles().Slots(), static_cast<long>(Memory() - memory) / 1024, per * 1e6,
                RouterHandles().Live());
  }

  // 4. Lookups among 10 and among 10,000 open handles, in random order.
  for (size_t live : {size_t(10), size_t(10000)}) {
    HandleTable t(1);
    std::vector<HandleValue> v;
    for (size_t i = 0; i < live; ++i) v.push_back(t.Issue(kDeviceHandle, 0, nullptr, 0));
    std::mt19937 rng(7);
    std::vector<HandleValue> order(1000000);
    for (HandleValue& x : order) x = v[rng() % v.size()];
    size_t found = 0;
    double per = PerCall(1, [&] {
      HandleEntry e;
      for (HandleValue x : order) found += t.Resolve(x, KindBit(kDeviceHandle), &e);
    }) / static_cast<double>(order.size());
    std::printf("lookup among %5zu open handles:  %7.1f ns  (%zu found)\n", live, per * 1e9, found);
  }
  FreeRecords();
  (void)copies;
  return 0;
}
