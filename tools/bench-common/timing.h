// The timing pieces the benches share: a monotonic clock in seconds, the
// time per call of a loop, and the median of a set of rounds.
#pragma once

#include <windows.h>

#include <algorithm>
#include <vector>

namespace bench {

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
