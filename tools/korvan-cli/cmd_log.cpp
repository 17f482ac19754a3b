// log: the diagnostic log read back as one line per call, or summed up per
// function, for support staff. Reads the file once, front to back, in large
// pieces; the DLL may go on appending meanwhile.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli.h"
#include "log_reader.h"
#include "support/result_codes.h"

namespace {

struct {
  std::vector<std::string> files;  // none given: the rotated log, then the current one
  bool errors = false;
  std::string function;
  std::string since;
  bool summary = false;
} g_opt;

// "dumps 3+16 bytes" for hex dumps, "data 3+16 bytes" for data logged by
// its length only; empty without either.
std::string Sizes(msg::Id what, const std::vector<size_t>& sizes) {
  std::string s;
  for (size_t n : sizes) s += (s.empty() ? "" : "+") + std::to_string(n);
  return s.empty() ? s : cli::Format(what, s.c_str());
}

bool SameFunction(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

std::string Joined(const std::vector<std::string>& v, const char* sep) {
  std::string s;
  for (const std::string& x : v) s += (s.empty() ? "" : sep) + x;
  return s;
}

// What an enumeration made of the entries it tried, after them: the entry
// it picked (first-token mode), or every entry whose tokens it listed and
// those it left out (all-token mode).
std::string Outcome(bool allTokens, const std::string& listed, const std::string& picked, const std::string& leftOut) {
  std::string s;
  if (!allTokens)
    s = picked.empty() ? std::string(msg::T(msg::kLogNonePicked)) : cli::Format(msg::kLogPicked, picked.c_str());
  else
    s = listed.empty() ? std::string(msg::T(msg::kLogListedNone)) : cli::Format(msg::kLogListedFrom, listed.c_str());
  if (!leftOut.empty()) s += cli::Format(msg::kLogLeftOutOf, leftOut.c_str());
  return s;
}

void PrintCall(const logread::Call& c) {
  std::string line = logread::FormatTimeOfDay(c.beginMs) + "  " + c.function + "(" + c.args + ")  " +
                     logread::DescribeOutcome(c);
  int d = c.DurationMs();
  if (d >= 0) line += "  " + cli::Format(msg::kLogMs, d);
  for (const std::string& sizes : {Sizes(msg::kLogDumps, c.dumps), Sizes(msg::kLogData, c.lengths)})
    if (!sizes.empty()) line += "  " + sizes;
  if (c.enumeration && !c.tried.empty()) {
    line += msg::T(msg::kLogTried);
    for (const std::string& t : c.tried) line += " " + t;
    line += Outcome(c.allTokens, Joined(c.listed, ", "), c.picked, Joined(c.leftOut, ", "));
  }
  const std::string route = logread::DescribeRoute(c);
  if (!route.empty()) line += "  " + route;
  line += '\n';
  cli::Out(line);
}

std::string Ms(int ms) { return ms < 0 ? "-" : cli::Format(msg::kLogMs, ms); }

// Text padded with blanks to width columns, a Chinese character taking two,
// as a console shows it.
std::string Pad(const std::string& text, size_t width, bool right = false) {
  size_t columns = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) ++columns;
    else if (c >= 0xE0) columns += 2;  // a three-byte sequence: a CJK character
    else if (c >= 0xC0) ++columns;
  }
  const std::string blanks(columns < width ? width - columns : 0, ' ');
  return right ? blanks + text : text + blanks;
}

void PrintSummary(logread::Summary& s) {
  cli::Out(Pad(msg::T(msg::kLogHeadFunction), 40) + " " + Pad(msg::T(msg::kLogHeadCalls), 7, true) + "  " +
           Pad(msg::T(msg::kLogHeadNoCode), 8) + " " + Pad(msg::T(msg::kLogHeadMedian), 9, true) + " " +
           Pad(msg::T(msg::kLogHeadMax), 9, true) + "  " + msg::T(msg::kLogHeadFailures) + "\n");
  for (auto& entry : s.functions()) {
    logread::FunctionSummary& f = entry.second;
    std::string failures;
    for (const auto& fail : f.failures)
      failures += (failures.empty() ? "" : ", ") + msg::Localize(fail.first) + " " + std::to_string(fail.second);
    char counts[64];
    std::snprintf(counts, sizeof counts, " %7llu  %-8llu ", static_cast<unsigned long long>(f.calls),
                  static_cast<unsigned long long>(f.notLogged));
    cli::Out(Pad(entry.first, 40) + counts + Pad(Ms(f.MedianMs()), 9, true) + " " + Pad(Ms(f.MaxMs()), 9, true) +
             "  " + (failures.empty() ? std::string(msg::T(msg::kLogNone)) : failures) + "\n");
  }
  if (!s.libraries().empty()) {
    cli::Say(msg::kLogLibraries);
    for (const logread::LibrarySummary& l : s.libraries())
      cli::Say(msg::kLogLibrary, l.library, l.path.c_str(),
                  static_cast<unsigned long long>(l.calls), static_cast<unsigned long long>(l.failed));
  }
  if (s.enumerations().empty()) return;
  cli::Say(msg::kLogEnumerations);
  for (const logread::EnumerationSummary& e : s.enumerations()) {
    std::string outcome;
    if (!e.allTokens)
      outcome = e.picked.empty() ? cli::Format(msg::kLogNoneResult, e.result.c_str())
                                 : cli::Format(msg::kLogPickedLib, e.picked.c_str());
    else if (e.listed.empty())
      outcome = cli::Format(msg::kLogNoneResult, e.result.c_str());
    else
      outcome = cli::Format(msg::kLogListedLibs, e.listed.c_str());
    if (!e.leftOut.empty()) outcome += cli::Format(msg::kLogLeftOutOf, e.leftOut.c_str());
    cli::Say(msg::kLogEnumeration, e.function.c_str(), static_cast<unsigned long long>(e.count),
             logread::FormatTimeOfDay(e.firstMs).c_str(), logread::FormatTimeOfDay(e.lastMs).c_str(),
             e.tried.empty() ? msg::T(msg::kLogNothing) : e.tried.c_str(), outcome.c_str());
  }
}

// With a filter, how many calls it let through: none is said in words.
void PrintStats(const logread::Stats& s, bool filtered, uint64_t matched) {
  if (filtered && matched == 0) cli::Say(msg::kLogNoMatch);
  std::string totals = cli::Format(msg::kLogStats, static_cast<unsigned long long>(s.lines),
                                   static_cast<unsigned long long>(s.calls));
  if (filtered) totals += cli::Format(msg::kLogStatsMatch, static_cast<unsigned long long>(matched));
  cli::Out(totals + "\n");
  if (s.strayLines)
    cli::Say(msg::kLogStray, static_cast<unsigned long long>(s.strayLines),
             static_cast<unsigned long long>(s.firstStrayLine));
  if (s.unpairedEnds)
    cli::Say(msg::kLogUnpaired, static_cast<unsigned long long>(s.unpairedEnds),
             static_cast<unsigned long long>(s.firstUnpairedEnd));
  if (s.lostTimestamps) cli::Say(msg::kLogLostTimes, static_cast<unsigned long long>(s.lostTimestamps));
  if (s.truncated) cli::Say(msg::kLogTruncated, s.truncatedText.c_str());
}

int Log() {
  const std::vector<std::string> files = g_opt.files.empty() ? cli::DefaultLogFiles() : g_opt.files;
  std::vector<std::unique_ptr<cli::InputFile>> inputs;
  for (const std::string& file : files) {
    inputs.emplace_back(new cli::InputFile);
    std::string why;
    if (!inputs.back()->Open(file, &why)) {
      cli::SayErr(msg::kLogCannotRead, cli::Shown(file).c_str(), why.c_str());
      return 1;
    }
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
  // One reader over all the files, as one log: a call that began before a
  // rotation ends in the next file. A file that does not end with a line
  // end gets one, so that its last line is not joined to the next file's.
  std::vector<char> buf(4 << 20);
  for (size_t i = 0; i < inputs.size(); ++i) {
    char last = '\n';
    for (size_t n; (n = inputs[i]->Read(buf.data(), buf.size())) > 0;) {
      reader.Feed(buf.data(), n);
      last = buf[n - 1];
    }
    inputs[i].reset();
    if (last != '\n' && i + 1 < inputs.size()) reader.Feed("\r\n", 2);
  }
  reader.Finish();
  if (g_opt.summary) PrintSummary(summary);
  PrintStats(reader.stats(), filtered, matched);
  std::fflush(stdout);
  return 0;
}

cli::Command log_cmd(
    "log", msg::kHelpLog,
    [](CLI::App& c) {
      c.add_option("FILE", g_opt.files, msg::T(msg::kHelpLogFile));
      c.add_flag("--errors", g_opt.errors, msg::T(msg::kHelpErrors));
      c.add_option("--function", g_opt.function, msg::T(msg::kHelpFunction))
          ->option_text("NAME");
      c.add_option("--since", g_opt.since, msg::T(msg::kHelpSince))
          ->option_text("HH:MM[:SS[.mmm]]")
          ->check(CLI::Validator(
              [](std::string& t) {
                return logread::ParseTimeOfDay(t) < 0 ? cli::Format(msg::kLogBadTime, t.c_str()) : std::string();
              },
              "HH:MM[:SS[.mmm]]"));
      c.add_flag("--summary", g_opt.summary, msg::T(msg::kHelpSummary));
    },
    Log);

}  // namespace
