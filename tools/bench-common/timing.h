// The timing pieces the benches share: a monotonic clock in seconds, the
// time per call of a loop, and the median of a set of rounds.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <chrono>
#endif

#include <algorithm>
#include <vector>

namespace bench {

#ifdef _WIN32
inline double Now() {
  static LARGE_INTEGER freq = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return static_cast<double>(t.QuadPart) / static_cast<double>(freq.QuadPart);
}
#else
inline double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
#endif

// Seconds per call of fn over n calls.
template <typename Fn>
double PerCall(long n, Fn fn) {
  double start = Now();
  for (long i = 0; i < n; ++i) fn();
  return (Now() - start) / static_cast<double>(n);
}

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace bench
