// The Linux platform layer's costs, for docs/performance.md: the log's
// floor (one entry appended, as each routed call writes two), the direct
// call of a vendor function found through the loader, the companion's
// round trip for a PIN, and loading a vendor library with all its entry
// points (once). The others are the median of 7 rounds.
//   bench-platform VENDOR_SO COMPANION
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dispatch/entry_points.h"
#include "platform/posix/posix.h"
#include "tools/bench-common/timing.h"

namespace {

const int kRounds = 7;

template <typename Fn>
double MedianPerCall(long n, Fn fn) {
  std::vector<double> rounds;
  for (int r = 0; r < kRounds; ++r) rounds.push_back(bench::PerCall(n, fn));
  return bench::Median(rounds);
}

const char* const kLookups[] = {
#define BENCH_LOOKUP(slot, field, lookup, step, kind, nargs, params) lookup,
    SKF_ENTRY_POINTS(BENCH_LOOKUP)
#undef BENCH_LOOKUP
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench-platform VENDOR_SO COMPANION\n");
    return 2;
  }
  char folder[] = "/tmp/korvan-bench-XXXXXX";
  if (!mkdtemp(folder)) return 1;
  const std::string dir = folder;

  // An entry of a routed call's usual size: its message line and timestamp.
  const std::string entry = "SKF_GenRandom begin, hDev=0x1001, ulRandomLen=16\nTimes: [12:34:56-789]\n\n";
  const double log = MedianPerCall(2000, [&] {
    platform::posix::AppendLogEntryIn(dir, entry.data(), entry.size(), 1ULL << 40);
  });

  std::string why;
  platform::Library vendor = nullptr;
  // The first load only: a second one finds the library loaded already.
  const double loadStart = bench::Now();
  vendor = platform::LoadLibraryAt(argv[1], &why);
  for (const char* name : kLookups) platform::FindOwnSymbol(vendor, name);
  const double load = bench::Now() - loadStart;
  if (!vendor) {
    std::fprintf(stderr, "bench-platform: %s\n", why.c_str());
    return 1;
  }
  reinterpret_cast<void (*)(int)>(platform::FindOwnSymbol(vendor, "TV_SetRecording"))(0);
  const auto genRandom = reinterpret_cast<PFN_SKF_GenRandom>(platform::FindOwnSymbol(vendor, "SKF_GenRandom"));
  BYTE random[16];
  const double direct = MedianPerCall(200000, [&] { genRandom(reinterpret_cast<DEVHANDLE>(0x1001), random, 16); });

  const std::string runtime = dir + "/run";
  mkdir(runtime.c_str(), 0700);
  const std::string socket = runtime + "/companion.sock";
  double fetch = -1;
  if (platform::posix::StartCompanionAt(argv[2], socket) &&
      platform::posix::StorePinAt(socket, "binding", "12345678") == 0) {
    char pin[platform::kPinMax + 1];
    fetch = MedianPerCall(2000, [&] { platform::posix::FetchPinAt(socket, "binding", pin); });
    platform::posix::StopCompanionAt(socket);
  }

  std::printf("log entry appended:                 %8.2f us\n", log * 1e6);
  std::printf("direct vendor call (SKF_GenRandom): %8.3f us\n", direct * 1e6);
  std::printf("companion PIN fetch:                %8.2f us\n", fetch * 1e6);
  std::printf("vendor load with %zu entry points:   %8.2f us\n", sizeof kLookups / sizeof kLookups[0], load * 1e6);
  (void)!std::system(("rm -rf '" + dir + "'").c_str());
  return 0;
}
