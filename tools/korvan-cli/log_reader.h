// Reading the diagnostic log back into calls: one pass over the bytes, in
// chunks of any size, pairing each begin line with its end line, the dumps
// and the lines in between. No Win32 in here.
//
// The log has no thread or process marks, so entries of concurrent calls can
// interleave. The reader pairs an end line with the latest open call of the
// same function, gives a dump to the call that wrote the line before it, and
// counts whatever fits no call instead of stopping at it.
//
// Each entry is written whole: a message line is followed by its timestamp
// line. Lines between a message line and its timestamp line are text inside
// that message (a line feed in a logged name), never entries of their own.
// Control characters are shown as \xNN, the form the DLL logs them in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace logread {

namespace detail {
struct LineRule;  // one kind of log line (log_reader.cpp)
}

// How a call's result is known.
enum class Outcome {
  kLogged,      // its end line carries the result code
  kNotLogged,   // it has an end line, which carries no result code
  kInferred,    // no end line, but the lines say what it answered
  kLogEnds,     // no end line, and the log ends before anything followed it
};

struct Call {
  uint64_t line = 0;        // line number of the begin line, from 1
  std::string function;
  std::string args;         // the begin line after "FUNCTION begin, "
  int beginMs = -1;         // time of day of the begin and end lines, in ms;
  int endMs = -1;           // -1 without a timestamp
  Outcome outcome = Outcome::kNotLogged;
  uint32_t result = 0;      // with kLogged and kInferred
  std::string endValue;     // what an end line without a code shows
  std::string note;         // why a result was inferred, in words
  std::vector<size_t> dumps;    // byte counts of the hex dumps, in order
  std::vector<size_t> lengths;  // "data length = N" lines: data logged by length only
  int ends = 0;             // end lines seen (a retried export writes two)
  // Enumerations: the entries tried in order and the one that was picked
  // (the first, in all-token mode). All-token mode takes the devices of
  // every entry that lists some (listed, in order) and leaves out those
  // that find no record; a walk that went on after a pick, or left one out,
  // is one of that mode.
  bool enumeration = false;
  std::vector<std::string> tried;
  std::string picked;
  std::vector<std::string> listed, leftOut;
  bool allTokens = false;
  // All-token routing: the library that served the call, by its record and
  // its entry of the module list (-1: the log names none), and each handle
  // the call issued with the library handle it stands for.
  struct Issued {
    std::string handle;
    int library = -1;
    std::string own;
  };
  int library = -1;
  std::string libraryPath;
  std::vector<Issued> issued;

  bool HasResult() const { return outcome == Outcome::kLogged || outcome == Outcome::kInferred; }
  // Failed: a known result other than SAR_OK, or a vendor that never returned.
  bool Failed() const { return (HasResult() && result != 0) || outcome == Outcome::kLogEnds; }
  // Milliseconds from begin to end, across midnight; -1 when unknown.
  int DurationMs() const;
};

struct Stats {
  uint64_t lines = 0;
  uint64_t calls = 0;
  uint64_t strayLines = 0;       // lines that belong to no call
  uint64_t firstStrayLine = 0;
  uint64_t unpairedEnds = 0;     // end lines whose begin is not in the log
  uint64_t firstUnpairedEnd = 0;
  uint64_t lostTimestamps = 0;   // timestamp lines with no line to go with
  bool truncated = false;        // the last line has no line end
  std::string truncatedText;     // its first characters
};

// Milliseconds of the day of a "Times: [hh:mm:ss-ms]" line, or -1.
int ParseTimestamp(const char* line, size_t len);
// Milliseconds of the day of "HH:MM", "HH:MM:SS" or "HH:MM:SS.mmm", or -1.
int ParseTimeOfDay(const std::string& text);
// "hh:mm:ss.mmm", or "--:--:--.---" for -1.
std::string FormatTimeOfDay(int ms);

class Reader {
 public:
  using Sink = std::function<void(const Call&)>;
  // The sink gets every call once it is complete, in the order of the
  // begin lines.
  explicit Reader(Sink sink);
  // Any number of bytes; a line may be cut between two chunks.
  void Feed(const char* data, size_t size);
  // The end of the log: every call still open is handed on.
  void Finish();
  const Stats& stats() const { return stats_; }

 private:
  struct Pending {
    Call call;
    uint64_t id = 0;
    bool done = false;
    bool bare = false;      // opened by a begin line without arguments
    unsigned stage = 1;     // how far a walk has come: a bit of detail::Stage
    uint64_t lastSeq = 0;   // message line counter at its latest line
  };
  // A line without its line end, and the bytes after it in the same piece.
  void Line(const char* text, size_t len, const char* next, size_t nextLen);
  void Entry(const char* text, size_t len);
  void Message(const std::string& fn, const char* rest, size_t restLen);
  // A line of all-token routing, after its LOG_ROUTE.
  void Route(const char* rest, size_t restLen);
  void Apply(const detail::LineRule& rule, Pending* p, const std::string& fn, const char* rest, size_t restLen,
             int index);
  void Timestamp(int ms);
  Pending* Find(std::optional<uint64_t> id);
  Pending* OpenOf(const std::string& fn);
  // The latest open call of fn that a line of the rule with that index goes
  // to: one in a stage the rule accepts, else the latest open one.
  Pending* OpenFor(const std::string& fn, const detail::LineRule& rule, int index);
  uint64_t Begin(const std::string& fn, const char* rest, size_t len);
  void Close(Pending* p);
  void Conclude(Pending* p, bool logEnds);
  void Stray(bool endLine, uint64_t line);
  void Flush();

  Sink sink_;
  Stats stats_;
  std::string carry_;
  // The message line that waits for its timestamp line, control characters
  // escaped, and the number of the first line of the entry being read.
  std::string held_;
  uint64_t heldLine_ = 0;
  bool holding_ = false;
  bool skipping_ = false;  // in an entry too long to read, up to its timestamp line
  std::deque<Pending> pending_;
  uint64_t frontId_ = 0;  // id of pending_.front()
  std::unordered_map<std::string, std::vector<uint64_t>> open_;
  std::unordered_map<std::string, uint64_t> lastClosed_;
  uint64_t seq_ = 0;                        // message lines so far
  std::optional<uint64_t> lastTouched_;     // the call of the latest message line
  std::optional<uint64_t> stampFor_;        // the call awaiting a timestamp
  enum { kStampBegin, kStampEnd, kStampDrop } stampKind_ = kStampBegin;
};

// Per-function figures over the calls of a log, for --summary.
struct FunctionSummary {
  uint64_t calls = 0;
  uint64_t notLogged = 0;  // calls whose result the log does not show
  std::vector<std::pair<std::string, uint64_t>> failures;  // by code name, in first-seen order
  std::vector<int> durations;
  int MedianMs();
  int MaxMs() const;
};

struct EnumerationSummary {
  std::string function;
  std::string tried;   // the entries, blank-separated
  std::string picked;  // empty: none
  // All-token mode: the entries whose tokens were listed and those left
  // out, blank-separated.
  bool allTokens = false;
  std::string listed, leftOut;
  std::string result;  // how it ended, in words
  uint64_t count = 0;
  int firstMs = -1, lastMs = -1;
};

// The calls that one library served, in all-token mode.
struct LibrarySummary {
  int library = -1;
  std::string path;
  uint64_t calls = 0;
  uint64_t failed = 0;
};

class Summary {
 public:
  void Add(const Call& call);
  // Function names in first-seen order with their figures.
  std::vector<std::pair<std::string, FunctionSummary>>& functions() { return functions_; }
  const std::vector<EnumerationSummary>& enumerations() const { return enumerations_; }
  // In first-seen order; empty for a log of first-token mode.
  const std::vector<LibrarySummary>& libraries() const { return libraries_; }

 private:
  std::vector<std::pair<std::string, FunctionSummary>> functions_;
  std::unordered_map<std::string, size_t> index_;
  std::vector<EnumerationSummary> enumerations_;
  std::unordered_map<std::string, size_t> enumIndex_;
  std::vector<LibrarySummary> libraries_;
};

// The text of a call's result for a person: "0x0A000003 SAR_NOTSUPPORTYETERR",
// the end line's value, or why there is none.
std::string DescribeOutcome(const Call& call);
// The library of a call in all-token mode and the handles it issued:
// "library 1 vendor_b.dll, handle 1c008001 = library 1 handle 1"; empty
// when the log names no library for it.
std::string DescribeRoute(const Call& call);

}  // namespace logread
