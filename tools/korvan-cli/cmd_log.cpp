// log: the diagnostic log read back as one line per call, or summed up per
// function, for support staff. Reads the file once, front to back, in large
// pieces; the DLL may go on appending meanwhile.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cli.h"
#include "log_reader.h"
#include "support/names.h"
#include "support/result_codes.h"

namespace {

struct {
  std::string file = KORVAN_LOG_PATH;
  bool errors = false;
  std::string function;
  std::string since;
  bool summary = false;
} g_opt;

// "dumps 3+16 bytes" for hex dumps, "data 3+16 bytes" for data logged by
// its length only; empty without either.
std::string Sizes(const char* what, const std::vector<size_t>& sizes) {
  std::string s;
  for (size_t n : sizes) s += (s.empty() ? "" : "+") + std::to_string(n);
  return s.empty() ? s : what + (" " + s) + " bytes";
}

bool SameFunction(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

void PrintCall(const logread::Call& c) {
  std::string line = logread::FormatTimeOfDay(c.beginMs) + "  " + c.function + "(" + c.args + ")  " +
                     logread::DescribeOutcome(c);
  int d = c.DurationMs();
  if (d >= 0) line += "  " + std::to_string(d) + " ms";
  for (const std::string& sizes : {Sizes("dumps", c.dumps), Sizes("data", c.lengths)})
    if (!sizes.empty()) line += "  " + sizes;
  if (c.enumeration && !c.tried.empty()) {
    line += "  tried";
    for (const std::string& t : c.tried) line += " " + t;
    line += c.picked.empty() ? ", none picked" : ", picked " + c.picked;
  }
  const std::string route = logread::DescribeRoute(c);
  if (!route.empty()) line += "  " + route;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stdout);
}

std::string Ms(int ms) { return ms < 0 ? "-" : std::to_string(ms) + " ms"; }

void PrintSummary(logread::Summary& s) {
  std::printf("%-40s %7s  %-8s %9s %9s  %s\n", "function", "calls", "no code", "median", "max", "failures");
  for (auto& entry : s.functions()) {
    logread::FunctionSummary& f = entry.second;
    std::string failures;
    for (const auto& fail : f.failures)
      failures += (failures.empty() ? "" : ", ") + fail.first + " " + std::to_string(fail.second);
    std::printf("%-40s %7llu  %-8llu %9s %9s  %s\n", entry.first.c_str(), static_cast<unsigned long long>(f.calls),
                static_cast<unsigned long long>(f.notLogged), Ms(f.MedianMs()).c_str(), Ms(f.MaxMs()).c_str(),
                failures.empty() ? "none" : failures.c_str());
  }
  if (!s.libraries().empty()) {
    std::printf("\nlibraries (the calls each served, in all-token routing):\n");
    for (const logread::LibrarySummary& l : s.libraries())
      std::printf("  library %d %s: %llu calls, %llu failed\n", l.library, l.path.c_str(),
                  static_cast<unsigned long long>(l.calls), static_cast<unsigned long long>(l.failed));
  }
  if (s.enumerations().empty()) return;
  std::printf("\nenumerations (the library each picked):\n");
  for (const logread::EnumerationSummary& e : s.enumerations()) {
    std::printf("  %s x%llu, %s to %s: tried %s -> %s\n", e.function.c_str(), static_cast<unsigned long long>(e.count),
                logread::FormatTimeOfDay(e.firstMs).c_str(), logread::FormatTimeOfDay(e.lastMs).c_str(),
                e.tried.empty() ? "nothing" : e.tried.c_str(),
                e.picked.empty() ? ("none, " + e.result).c_str() : ("picked " + e.picked).c_str());
  }
}

// With a filter, how many calls it let through: none is said in words.
void PrintStats(const logread::Stats& s, bool filtered, uint64_t matched) {
  if (filtered && matched == 0) std::printf("no matching calls\n");
  std::printf("\n%llu lines, %llu calls", static_cast<unsigned long long>(s.lines),
              static_cast<unsigned long long>(s.calls));
  if (filtered) std::printf(", %llu of them match", static_cast<unsigned long long>(matched));
  std::printf("\n");
  if (s.strayLines)
    std::printf("%llu lines belong to no call and were left out (the first is line %llu)\n",
                static_cast<unsigned long long>(s.strayLines), static_cast<unsigned long long>(s.firstStrayLine));
  if (s.unpairedEnds)
    std::printf("%llu end lines have no begin line before them (the first is line %llu)\n",
                static_cast<unsigned long long>(s.unpairedEnds), static_cast<unsigned long long>(s.firstUnpairedEnd));
  if (s.lostTimestamps)
    std::printf("%llu timestamp lines follow no line of a call\n", static_cast<unsigned long long>(s.lostTimestamps));
  if (s.truncated) std::printf("the last line is cut off and was not read: \"%s\"\n", s.truncatedText.c_str());
}

int Log() {
  HANDLE f = CreateFileA(g_opt.file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (f == INVALID_HANDLE_VALUE) {
    DWORD err = GetLastError();
    std::fprintf(stderr, "korvan-cli log: cannot read %s: %s\n", g_opt.file.c_str(),
                 cli::WindowsMessage(err, g_opt.file).c_str());
    return 1;
  }
  const int since = g_opt.since.empty() ? -1 : logread::ParseTimeOfDay(g_opt.since);
  static char out[1 << 16];
  std::setvbuf(stdout, out, _IOFBF, sizeof out);

  const bool filtered = g_opt.errors || !g_opt.function.empty() || since >= 0;
  uint64_t matched = 0;
  logread::Summary summary;
  logread::Reader reader([&](const logread::Call& c) {
    if (g_opt.errors && !c.Failed()) return;
    if (!g_opt.function.empty() && !SameFunction(c.function, g_opt.function)) return;
    if (since >= 0 && c.beginMs < since) return;
    ++matched;
    if (g_opt.summary)
      summary.Add(c);
    else
      PrintCall(c);
  });
  std::vector<char> buf(4 << 20);
  DWORD n = 0;
  while (ReadFile(f, buf.data(), static_cast<DWORD>(buf.size()), &n, nullptr) && n > 0) reader.Feed(buf.data(), n);
  CloseHandle(f);
  reader.Finish();
  if (g_opt.summary) PrintSummary(summary);
  PrintStats(reader.stats(), filtered, matched);
  std::fflush(stdout);
  return 0;
}

cli::Command log_cmd(
    "log", "the diagnostic log, one line per call: time, function, arguments, result, duration, data sizes",
    [](CLI::App& c) {
      c.add_option("FILE", g_opt.file, "the log file")->capture_default_str();
      c.add_flag("--errors", g_opt.errors, "only the calls whose result is not SAR_OK");
      c.add_option("--function", g_opt.function, "only the calls of this function, in any case")
          ->option_text("NAME");
      c.add_option("--since", g_opt.since, "only the calls that began at or after this time of day")
          ->option_text("HH:MM[:SS[.mmm]]")
          ->check(CLI::Validator(
              [](std::string& t) {
                return logread::ParseTimeOfDay(t) < 0 ? "not a time HH:MM, HH:MM:SS or HH:MM:SS.mmm: " + t : "";
              },
              "HH:MM[:SS[.mmm]]"));
      c.add_flag("--summary", g_opt.summary,
                 "per function: calls, failures by code, median and maximum duration; and the enumerations");
    },
    Log);

}  // namespace
