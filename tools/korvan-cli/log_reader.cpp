#include "log_reader.h"
#include "messages.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "support/log_texts.h"
#include "support/result_codes.h"

namespace logread {
namespace {

const uint32_t kOk = 0x00000000;
const uint32_t kFail = 0x0A000001;
const uint32_t kNotSupported = 0x0A000003;
const uint32_t kInvalidHandle = 0x0A000005;
const uint32_t kInvalidParam = 0x0A000006;
const uint32_t kBufferTooSmall = 0x0A000020;
const uint32_t kNotEvent = 0x0A000022;
const uint32_t kPinIncorrect = 0x0A000024;

// Open calls beyond this many are handed on as unanswered, so that a log
// full of calls without end lines is read in bounded memory.
const size_t kMaxPending = 4096;
// A message whose timestamp line does not come within this many bytes is
// read as it is; the lines after it belong to no entry until the next one.
const size_t kMaxEntry = 64 * 1024;

// A begin line's text and where its arguments start, after ", ".
const size_t kBeginLen = sizeof LOG_BEGIN - 1;
const size_t kArgsAt = kBeginLen + 2;

const char* const kNoVendor = msg::En(msg::kReadNoVendor);
const char* const kLogEnds = msg::En(msg::kReadLogEnds);

bool StartsWith(const char* s, size_t n, const char* prefix) {
  size_t k = std::strlen(prefix);
  return n >= k && std::memcmp(s, prefix, k) == 0;
}

bool Equals(const char* s, size_t n, const char* text) {
  return n == std::strlen(text) && std::memcmp(s, text, n) == 0;
}

int Digits(const char* s, size_t n, size_t* pos, size_t maxDigits) {
  int v = 0;
  size_t start = *pos;
  while (*pos < n && *pos - start < maxDigits && s[*pos] >= '0' && s[*pos] <= '9') v = v * 10 + (s[(*pos)++] - '0');
  return *pos == start ? -1 : v;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// " %02x" per byte and nothing else: the byte count, or -1.
long DumpBytes(const char* s, size_t n) {
  if (n == 0 || n % 3 != 0) return -1;
  for (size_t i = 0; i < n; i += 3)
    if (s[i] != ' ' || HexDigit(s[i + 1]) < 0 || HexDigit(s[i + 2]) < 0) return -1;
  return static_cast<long>(n / 3);
}

// "data length = N" with N of at most ten digits: N, or -1.
long long DataLength(const char* s, size_t n) {
  const size_t k = sizeof LOG_DATA_LENGTH - 1;
  if (!StartsWith(s, n, LOG_DATA_LENGTH) || n == k || n - k > 10) return -1;
  long long v = 0;
  for (size_t i = k; i < n; ++i) {
    if (s[i] < '0' || s[i] > '9') return -1;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

bool Control(unsigned char c) { return c < 0x20 || c == 0x7f; }

bool HasControl(const char* s, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (Control(static_cast<unsigned char>(s[i]))) return true;
  return false;
}

// The text with each control character as \xNN, as the DLL logs them.
void AppendEscaped(std::string* out, const char* s, size_t n) {
  static const char kHex[] = "0123456789abcdef";
  size_t run = 0;
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (!Control(c)) continue;
    out->append(s + run, i - run);
    const char esc[4] = {'\\', 'x', kHex[c >> 4], kHex[c & 15]};
    out->append(esc, 4);
    run = i + 1;
  }
  out->append(s + run, n - run);
}

std::string Trim(const char* s, size_t n) {
  while (n && (*s == ' ' || *s == ',')) ++s, --n;
  while (n && s[n - 1] == ' ') --n;
  return std::string(s, n);
}

// A function name as the DLL writes it: SKF_..., SKFEX_..., either behind
// "Korvan_", or Korvan_ and a step of its own; a name that holds a second
// one is two lines run together.
bool IsCallName(const char* s, size_t n) {
  auto prefix = [&](size_t at) {
    return StartsWith(s + at, n - at, "SKF_") ? 4 : StartsWith(s + at, n - at, "SKFEX_") ? 6 : 0;
  };
  const size_t vendorPart = sizeof LOG_VENDOR_PART - 1;
  size_t k = prefix(0);
  if (k == 0 && StartsWith(s, n, LOG_VENDOR_PART)) k = vendorPart + prefix(vendorPart);
  if (k == 0 || k == n) return false;
  for (size_t i = k; i < n; ++i) {
    char c = s[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    if (c == 'S' && (StartsWith(s + i, n - i, "SKF_") || StartsWith(s + i, n - i, "SKFEX_"))) return false;
  }
  return true;
}

// Which functions write a line, as bits: a function is in kAnyFunction and
// in the groups it belongs to.
enum Scope : unsigned {
  kAnyFunction = 1,
  kModuleList = 2,     // the list's own line, of whichever walk read it
  kWalks = 4,          // the walks over the module list: the two enumerations and the lookup
  kEnumerations = 8,   // SKF_EnumDev and SKF_EnumDev_Ex
  kLookup = 16,        // the lookup of a device by name inside SKF_ConnectDev
  kPinDialog = 32,     // SKF_VerifyPIN and its extension
  kWait = 64,          // SKF_WaitForDevEvent
  kCancelWait = 128,   // SKF_CancelWaitForDevEvent
};

// By the name's length first: most lines are of functions in no group.
unsigned ScopesOf(const std::string& fn) {
  auto is = [&](const char* name) {
    return std::strlen(name) == fn.size() && std::memcmp(fn.data(), name, fn.size()) == 0;
  };
  switch (fn.size()) {
    case 11:
      return is("SKF_EnumDev") ? kAnyFunction | kWalks | kEnumerations : kAnyFunction;
    case 14:
      if (is("SKF_EnumDev_Ex")) return kAnyFunction | kWalks | kEnumerations;
      return is(LOG_LOOKUP) ? kAnyFunction | kWalks | kLookup : kAnyFunction;
    case 10:
      return is(LOG_MODULE_LIST) ? kAnyFunction | kModuleList : kAnyFunction;
    case 13:
      return is("SKF_VerifyPIN") ? kAnyFunction | kPinDialog : kAnyFunction;
    case 16:
      return is("SKF_VerifyPINExt") ? kAnyFunction | kPinDialog : kAnyFunction;
    case 19:
      return is("SKF_WaitForDevEvent") ? kAnyFunction | kWait : kAnyFunction;
    case 25:
      return is("SKF_CancelWaitForDevEvent") ? kAnyFunction | kCancelWait : kAnyFunction;
  }
  return kAnyFunction;
}

// How a line's text after the name is matched: exactly; as its start; as
// its start followed by the end or ", ARGS"; or followed by the end, a
// blank or a comma.
enum Match { kExact, kPrefix, kArgs, kPhrase };

bool Matches(Match m, const char* s, size_t n, std::string_view text) {
  const size_t k = text.size();
  if (n < k || (m == kExact && n != k) || (k && s[0] != text[0]) || std::memcmp(s, text.data(), k) != 0) return false;
  return m == kPrefix || m == kExact || n == k || s[k] == ',' || (m == kPhrase && s[k] == ' ');
}

}  // namespace

namespace detail {

// How far a call has come. Only the walks over the module list move on from
// kBegun, so that the lines of walks on several threads go each to its own;
// as bits, a rule names every stage that takes its line.
enum Stage : unsigned {
  kBegun = 1,
  kListRead = 2,   // the walk logged its module list
  kEntry = 4,      // it logged the entry it tries
  kInVendor = 8,   // the vendor's enumeration runs
  kAnswered = 16,  // the vendor answered
  kFreed = 32,     // the library without a device was released
  kFound = 64,     // the walk picked the entry it tried last
  kAtDialog = 128, // the PIN dialog is open: the user has not answered yet
  kAnyStage = 255,
  kBetweenEntries = kBegun | kListRead | kEntry | kFreed,
  kBeforeEntries = kBegun | kListRead,
};

// What a line does to the call that takes it, besides its stage and ending.
enum Does {
  kOpens,  // a begin line of the export (never of its vendor's part): a new call
  kEnds,   // an end line: the result it carries, or its value
  kTries,  // a walk tries an entry: it joins the entries tried
  kPicks,  // a walk picks the entry it tried last
  kLeavesOut,  // an all-token walk leaves an entry's devices out
  kSteps,  // nothing more
  kNotes,  // a note of the open call, or else of the call of the function that just ended
};

// Which open call takes a line with a number after its text: one whose
// entries tried equal the number (the entry it tries next) or the number
// plus one (the entry it tried last). A line of kLast needs the number.
enum Index { kNoIndex, kNext, kLast };

// A line that ends its call and what the call answered.
struct Ending {
  Outcome outcome;
  uint32_t result;
  const char* note;
};

// One kind of line: who writes it, its text after the name, what it does,
// the stages of the open call that takes it, and the stage it moves that
// call to (0: none). A line that no open call in those stages takes goes to
// the latest open call of the function, except the module list's, which
// only a walk that has not read its list yet takes. The first rule that
// matches a line is the line's: the order matters where texts start alike.
struct LineRule {
  unsigned scope;  // Scope bits
  std::string_view text;
  Match match;
  Does does;
  unsigned accepts;
  Index index;
  unsigned next;
  const Ending* ends;  // null: the line leaves the call open
};

namespace {

const Ending kCancelled = {Outcome::kInferred, kNotEvent, msg::En(msg::kReadCancelled)};
const Ending kCancelReturns = {Outcome::kInferred, kOk, ""};
const Ending kSizeQuery = {Outcome::kLogged, kOk, msg::En(msg::kReadSizeQuery)};
const Ending kWalkOk = {Outcome::kLogged, kOk, ""};
const Ending kFoundByName = {Outcome::kInferred, kOk, ""};
const Ending kNameTooLong = {Outcome::kInferred, kBufferTooSmall, msg::En(msg::kReadNameTooLong)};
const Ending kDialogEmpty = {Outcome::kInferred, kPinIncorrect, msg::En(msg::kReadDialogEmpty)};
const Ending kDialogCancelled = {Outcome::kInferred, kPinIncorrect, msg::En(msg::kReadDialogCancelled)};
const Ending kDialogNotShown = {Outcome::kInferred, kPinIncorrect, msg::En(msg::kReadDialogNotShown)};
// After the token's refusal: its answer stands, the note says why no retry followed.
const Ending kRetryNotShown = {Outcome::kLogged, 0, msg::En(msg::kReadRetryNotShown)};
const Ending kNullNameBuffer = {Outcome::kInferred, kInvalidParam, msg::En(msg::kReadNullNameBuffer)};

const LineRule kRules[] = {
    // scope        text                  match    does    accepts          index     next       ends
    {kModuleList,   "",                   kPrefix, kSteps, kBegun,          kNoIndex, kListRead, nullptr},
    {kAnyFunction,  LOG_BEGIN,            kArgs,   kOpens, kAnyStage,       kNoIndex, 0,         nullptr},
    {kWait,         LOG_WAIT_END_OK,      kExact,  kEnds,  kAnyStage,       kNoIndex, 0,         &kCancelled},
    {kCancelWait,   LOG_END,              kPhrase, kEnds,  kAnyStage,       kNoIndex, 0,         &kCancelReturns},
    {kAnyFunction,  LOG_END,              kPhrase, kEnds,  kAnyStage,       kNoIndex, 0,         nullptr},
    {kWalks,        LOG_WALK_ENTRY,       kPrefix, kTries, kBetweenEntries, kNext,    kEntry,    nullptr},
    {kWalks,        &LOG_WALK_ENTRY[1],   kPrefix, kTries, kBetweenEntries, kNext,    kEntry,    nullptr},
    {kWalks,        LOG_WALK_START,       kPrefix, kSteps, kEntry,          kNoIndex, kInVendor, nullptr},
    {kWalks,        LOG_WALK_VENDOR_END,  kPrefix, kSteps, kInVendor,       kNoIndex, kAnswered, nullptr},
    {kWalks,        LOG_WALK_RELEASE,     kPrefix, kSteps, kAnswered,       kNoIndex, kFreed,    nullptr},
    // The lookup by name ends where it found the device.
    {kLookup,       LOG_WALK_PICK,        kPrefix, kPicks, kAnswered,       kLast,    kFound,    &kFoundByName},
    {kEnumerations, LOG_WALK_PICK,        kPrefix, kPicks, kAnswered,       kLast,    kFound,    nullptr},
    {kEnumerations, LOG_WALK_LEFT_OUT,    kPrefix, kLeavesOut, kAnyStage,   kNoIndex, 0,         nullptr},
    {kWalks,        LOG_WALK_NULL_OK,     kExact,  kSteps, kBeforeEntries,  kNoIndex, 0,         &kSizeQuery},
    {kWalks,        LOG_WALK_OK,          kExact,  kSteps, kFound,          kNoIndex, 0,         &kWalkOk},
    {kWalks,        LOG_WALK_OK1,         kExact,  kSteps, kFound,          kNoIndex, 0,         nullptr},
    {kWalks,        LOG_TOO_SMALL,        kPrefix, kSteps, kFound,          kNoIndex, 0,         &kNameTooLong},
    {kPinDialog,    LOG_DIALOG_OPEN,      kExact,  kSteps, kAnyStage,       kNoIndex, kAtDialog, nullptr},
    {kPinDialog,    LOG_DIALOG_OK,        kExact,  kSteps, kAtDialog,       kNoIndex, kBegun,    nullptr},
    {kPinDialog,    LOG_RETRY_NOT_SHOWN,  kPrefix, kNotes, kAnyStage,       kNoIndex, 0,         &kRetryNotShown},
    {kPinDialog,    LOG_DIALOG_EMPTY,     kPrefix, kSteps, kAnyStage,       kNoIndex, 0,         &kDialogEmpty},
    {kPinDialog,    LOG_DIALOG_CANCELLED, kPrefix, kSteps, kAnyStage,       kNoIndex, 0,         &kDialogCancelled},
    {kPinDialog,    LOG_DIALOG_NOT_SHOWN, kPrefix, kSteps, kAnyStage,       kNoIndex, 0,         &kDialogNotShown},
    {kWait,         LOG_WAIT_NULL_BUFFER, kExact,  kSteps, kAnyStage,       kNoIndex, 0,         &kNullNameBuffer},
    {kWait,         LOG_TOO_SMALL,        kPrefix, kSteps, kAnyStage,       kNoIndex, 0,         &kNameTooLong},
    // Any other line of an open call: a step of its own.
    {kAnyFunction,  "",                   kPrefix, kSteps, kAnyStage,       kNoIndex, 0,         nullptr},
};

// A call without an end line: the first row that fits says what it
// answered, by who made it, how far it came, whether it tried entries or has
// arguments, and whether the log ends at it.
enum Tried { kAnyTried, kTriedSome };
enum Args { kAnyArgs, kNoArgs };
enum LogEnd { kEither, kLogEndsAtIt };
struct Unanswered {
  unsigned scope;  // Scope bits
  unsigned stages;
  Tried tried;
  Args args;
  LogEnd logEnd;
  Ending ending;
};

const Unanswered kUnanswered[] = {
    // The last line of the verification opened the PIN dialog.
    {kPinDialog, kAtDialog, kAnyTried, kAnyArgs, kEither,
     {Outcome::kLogEnds, 0, msg::En(msg::kReadDialogWaiting)}},
    {kWalks, kFound, kAnyTried, kAnyArgs, kEither,
     {Outcome::kNotLogged, 0, msg::En(msg::kReadLastLinesMissing)}},
    {kWalks, kAnyStage & ~kInVendor, kTriedSome, kAnyArgs, kEither,
     {Outcome::kInferred, kFail, msg::En(msg::kReadNoDevice)}},
    {kAnyFunction, kAnyStage, kAnyTried, kAnyArgs, kLogEndsAtIt, {Outcome::kLogEnds, 0, kLogEnds}},
    {kWalks, kInVendor, kAnyTried, kAnyArgs, kEither,
     {Outcome::kInferred, kFail, msg::En(msg::kReadNoEndAfterVendor)}},
    {kWalks, kAnyStage, kAnyTried, kAnyArgs, kEither,
     {Outcome::kInferred, kInvalidParam, msg::En(msg::kReadNullSize)}},
    {kWait, kAnyStage, kAnyTried, kAnyArgs, kEither,
     {Outcome::kNotLogged, 0,
      msg::En(msg::kReadWaitNoEnd)}},
    {kPinDialog, kAnyStage, kAnyTried, kNoArgs, kEither,
     {Outcome::kInferred, kPinIncorrect,
      msg::En(msg::kReadPinRefused)}},
    {kPinDialog, kAnyStage, kAnyTried, kAnyArgs, kEither,
     {Outcome::kInferred, kNotSupported,
      msg::En(msg::kReadPinNoVendor)}},
    {kAnyFunction, kAnyStage, kAnyTried, kAnyArgs, kEither, {Outcome::kInferred, kNotSupported, kNoVendor}},
};

}  // namespace
}  // namespace detail

using namespace detail;

int Call::DurationMs() const {
  if (beginMs < 0 || endMs < 0) return -1;
  int d = endMs - beginMs;
  return d < 0 ? d + 86400000 : d;
}

int ParseTimestamp(const char* s, size_t n) {
  // "Times: [hh:mm:ss-ms]"
  if (!StartsWith(s, n, LOG_TIMESTAMP)) return -1;
  size_t p = sizeof LOG_TIMESTAMP - 1;
  int h = Digits(s, n, &p, 2);
  if (h < 0 || h > 23 || p >= n || s[p++] != ':') return -1;
  int m = Digits(s, n, &p, 2);
  if (m < 0 || m > 59 || p >= n || s[p++] != ':') return -1;
  int sec = Digits(s, n, &p, 2);
  if (sec < 0 || sec > 59 || p >= n || s[p++] != '-') return -1;
  int ms = Digits(s, n, &p, 3);
  if (ms < 0 || p + 1 != n || s[p] != ']') return -1;
  return ((h * 60 + m) * 60 + sec) * 1000 + ms;
}

int ParseTimeOfDay(const std::string& t) {
  // H:MM or HH:MM, then :SS, then .mmm.
  const char* s = t.c_str();
  const size_t n = t.size();
  size_t p = 0;
  auto field = [&](size_t minDigits, size_t digits, int max) {
    size_t at = p;
    int v = Digits(s, n, &p, digits);
    return p - at >= minDigits && v <= max ? v : -1;
  };
  int h = field(1, 2, 23);
  if (h < 0 || p >= n || s[p++] != ':') return -1;
  int m = field(2, 2, 59);
  if (m < 0) return -1;
  int sec = 0, ms = 0;
  if (p < n) {
    if (s[p++] != ':' || (sec = field(2, 2, 59)) < 0) return -1;
    if (p < n && (s[p++] != '.' || (ms = field(3, 3, 999)) < 0)) return -1;
  }
  if (p != n) return -1;
  return ((h * 60 + m) * 60 + sec) * 1000 + ms;
}

std::string FormatTimeOfDay(int ms) {
  if (ms < 0) return "--:--:--.---";
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
  return buf;
}

Reader::Reader(Sink sink) : sink_(std::move(sink)) {}

void Reader::Feed(const char* data, size_t size) {
  const char* end = data + size;
  if (!carry_.empty()) {
    const char* nl = static_cast<const char*>(std::memchr(data, '\n', size));
    if (!nl) {
      carry_.append(data, size);
      return;
    }
    carry_.append(data, nl - data);
    Line(carry_.data(), carry_.size(), nl + 1, end - nl - 1);
    carry_.clear();
    data = nl + 1;
  }
  while (data < end) {
    const char* nl = static_cast<const char*>(std::memchr(data, '\n', end - data));
    if (!nl) {
      carry_.assign(data, end - data);
      return;
    }
    Line(data, nl - data, nl + 1, end - nl - 1);
    data = nl + 1;
  }
}

void Reader::Finish() {
  if (!carry_.empty()) {
    ++stats_.lines;
    stats_.truncated = true;
    stats_.truncatedText = carry_.substr(0, 60);
    carry_.clear();
  }
  // A message whose timestamp line never came is read as it is.
  if (holding_) {
    holding_ = false;
    Entry(held_.data(), held_.size());
  }
  while (!pending_.empty()) {
    Pending& p = pending_.front();
    if (!p.done) Conclude(&p, p.lastSeq == seq_);
    stampFor_.reset();
    lastTouched_.reset();
    Flush();
  }
}

Reader::Pending* Reader::Find(std::optional<uint64_t> id) {
  if (!id || *id < frontId_ || *id - frontId_ >= pending_.size()) return nullptr;
  return &pending_[*id - frontId_];
}

Reader::Pending* Reader::OpenOf(const std::string& fn) {
  auto it = open_.find(fn);
  if (it == open_.end() || it->second.empty()) return nullptr;
  return Find(it->second.back());
}

Reader::Pending* Reader::OpenFor(const std::string& fn, const LineRule& rule, int index) {
  auto it = open_.find(fn);
  if (it == open_.end() || it->second.empty()) return nullptr;
  for (size_t i = it->second.size(); i-- > 0;) {
    Pending* p = Find(it->second[i]);
    if (!p || !(p->stage & rule.accepts)) continue;
    const long tried = static_cast<long>(p->call.tried.size());
    if (rule.index == kNext && tried != index) continue;
    if (rule.index == kLast && tried != index + 1L) continue;
    return p;
  }
  return rule.scope == kModuleList ? nullptr : Find(it->second.back());
}

void Reader::Stray(bool endLine, uint64_t line) {
  if (endLine) {
    if (!stats_.unpairedEnds++) stats_.firstUnpairedEnd = line;
  } else {
    if (!stats_.strayLines++) stats_.firstStrayLine = line;
  }
}

void Reader::Line(const char* s, size_t n, const char* next, size_t nextLen) {
  ++stats_.lines;
  if (n && s[n - 1] == '\r') --n;
  const bool timestamp = StartsWith(s, n, LOG_TIMESTAMP);
  if (holding_) {
    // A message line is followed by its timestamp line; whatever comes
    // between is text of that message.
    if (timestamp) {
      holding_ = false;
      Entry(held_.data(), held_.size());
    } else if (held_.size() + n <= kMaxEntry) {
      AppendEscaped(&held_, "\n", 1);
      AppendEscaped(&held_, s, n);
      return;
    } else {
      holding_ = false;
      skipping_ = true;
      Entry(held_.data(), held_.size());
    }
  }
  if (skipping_) {
    // The rest of an entry too long to read, up to its timestamp line.
    if (!timestamp) return Stray(false, stats_.lines);
    skipping_ = false;
    return;
  }
  if (n == 0) return;
  if (timestamp) {
    int ms = ParseTimestamp(s, n);
    if (ms < 0) return Stray(false, stats_.lines);
    return Timestamp(ms);
  }
  if (s[0] == ' ' || s[0] == 'd') {
    // Data of the call that wrote the line before: its bytes, or its length.
    long bytes = s[0] == ' ' ? DumpBytes(s, n) : -1;
    long long length = s[0] == 'd' ? DataLength(s, n) : -1;
    Pending* p = Find(lastTouched_);
    if ((bytes < 0 && length < 0) || !p) return Stray(false, stats_.lines);
    if (bytes >= 0) p->call.dumps.push_back(static_cast<size_t>(bytes));
    else p->call.lengths.push_back(static_cast<size_t>(length));
    if (length >= 0) {
      // A length written as a message has a timestamp line of its own.
      stampFor_ = p->id;
      stampKind_ = kStampDrop;
    }
    return;
  }
  size_t k = 0;
  while (k < n && s[k] != ' ' && s[k] != ',') ++k;
  if (!IsCallName(s, k) && !Equals(s, k, LOG_MODULE_LIST) && !Equals(s, k, LOG_ROUTE))
    return Stray(false, stats_.lines);
  heldLine_ = stats_.lines;
  // The usual case: its timestamp line follows at once, and nothing in it
  // needs escaping.
  if (StartsWith(next, nextLen, LOG_TIMESTAMP) && !HasControl(s, n)) return Entry(s, n);
  holding_ = true;
  held_.clear();
  AppendEscaped(&held_, s, n);
}

void Reader::Entry(const char* s, size_t n) {
  size_t k = 0;
  while (k < n && s[k] != ' ' && s[k] != ',') ++k;
  Message(std::string(s, k), s + k, n - k);
  Flush();
}

uint64_t Reader::Begin(const std::string& fn, const char* r, size_t n) {
  uint64_t id = frontId_ + pending_.size();
  pending_.emplace_back();
  Pending& p = pending_.back();
  p.id = id;
  p.call.line = heldLine_;
  p.call.function = fn;
  if (n > kArgsAt) p.call.args.assign(r + kArgsAt, n - kArgsAt);
  p.call.enumeration = (ScopesOf(fn) & kWalks) != 0;
  p.lastSeq = seq_;
  open_[fn].push_back(id);
  ++stats_.calls;
  return id;
}

void Reader::Close(Pending* p) {
  std::vector<uint64_t>& stack = open_[p->call.function];
  auto it = std::find(stack.begin(), stack.end(), p->id);
  if (it != stack.end()) stack.erase(it);
  lastClosed_[p->call.function] = p->id;
  p->done = true;
}

void Reader::Conclude(Pending* p, bool logEnds) {
  Close(p);
  Call& c = p->call;
  const unsigned scopes = ScopesOf(c.function);
  for (const Unanswered& u : kUnanswered) {
    if (!(scopes & u.scope) || !(p->stage & u.stages)) continue;
    if ((u.tried == kTriedSome && c.tried.empty()) || (u.args == kNoArgs && !c.args.empty())) continue;
    if (u.logEnd == kLogEndsAtIt && !logEnds) continue;
    c.outcome = u.ending.outcome;
    c.result = u.ending.result;
    c.note = u.ending.note;
    return;
  }
}

void Reader::Timestamp(int ms) {
  Pending* p = Find(stampFor_);
  if (!p) {
    ++stats_.lostTimestamps;
  } else if (stampKind_ == kStampEnd) {
    p->call.endMs = ms;
  } else if (stampKind_ == kStampBegin && p->call.beginMs < 0) {
    p->call.beginMs = ms;
  }
  stampFor_.reset();
  Flush();
}

void Reader::Message(const std::string& name, const char* r, size_t n) {
  ++seq_;
  // Every message line is followed by its timestamp; one that goes with no
  // call is counted as lost.
  stampFor_.reset();
  if (name == LOG_ROUTE) return Route(r, n);
  // "Korvan_SKF_X" lines are the vendor's part of the export SKF_X.
  std::string fn = name;
  const bool vendorPart = StartsWith(name.data(), name.size(), LOG_VENDOR_PART "SKF");
  if (vendorPart) {
    fn = name.substr(sizeof LOG_VENDOR_PART - 1);
    if (fn == "SKF_EnumDevEx") fn = "SKF_EnumDev_Ex";
  }
  const unsigned scopes = ScopesOf(fn);
  for (const LineRule& rule : kRules) {
    if (!(scopes & rule.scope) || !Matches(rule.match, r, n, rule.text)) continue;
    if (rule.does == kOpens && vendorPart) continue;
    int index = -1;
    if (rule.index != kNoIndex) {
      size_t pos = rule.text.size();
      index = Digits(r, n, &pos, 6);
      if (index < 0 && rule.index == kLast) continue;
    }
    Pending* p = nullptr;
    if (rule.scope == kModuleList) {
      // The list's line goes to the latest walk that has not read its list yet.
      for (const char* walk : {"SKF_EnumDev", "SKF_EnumDev_Ex", LOG_LOOKUP}) {
        Pending* q = OpenFor(walk, rule, index);
        if (q && (!p || q->id > p->id)) p = q;
      }
    } else if (rule.does == kOpens || rule.does == kEnds) {
      p = OpenOf(fn);
    } else {
      p = OpenFor(fn, rule, index);
    }
    return Apply(rule, p, fn, r, n, index);
  }
}

// " FUNCTION PARAM=VALUE" and one of the routing texts after it. A handle
// taken, one that is not open and one not issued are lines of the open call;
// a handle issued is written after the end line, so it goes to the call
// that just ended, else to an open one of the function.
void Reader::Route(const char* r, size_t n) {
  const uint64_t line = heldLine_;
  size_t f = 1;
  while (f < n && r[f] != ' ') ++f;
  if (n == 0 || r[0] != ' ' || f >= n || !IsCallName(r + 1, f - 1)) return Stray(false, line);
  std::string fn(r + 1, f - 1);
  // Logs of earlier builds name the slot of SKF_VerifyPIN4KV SKF_VerifyPIN2.
  if (fn == "SKF_VerifyPIN2") fn = "SKF_VerifyPINExt";
  const char* a = r + f + 1;
  const size_t m = n - f - 1;
  size_t k = 0;
  while (k < m && a[k] != '=' && a[k] != ':' && a[k] != ' ') ++k;
  if (k == 0 || k == m) return Stray(false, line);
  const std::string param(a, k);
  enum { kTaken, kIssued, kNoHandle, kNotIssued } kind;
  std::string value, own, path;
  int library = -1;
  if (a[k] == ':') {
    if (!Equals(a + k, m - k, LOG_ROUTE_NOT_ISSUED)) return Stray(false, line);
    kind = kNotIssued;
  } else {
    if (a[k] != '=') return Stray(false, line);
    size_t v = ++k;
    while (k < m && HexDigit(a[k]) >= 0) ++k;
    if (k == v) return Stray(false, line);
    value.assign(a + v, k - v);
    const char* t = a + k;
    const size_t tn = m - k;
    if (Equals(t, tn, LOG_ROUTE_NO_HANDLE)) {
      kind = kNoHandle;
    } else {
      size_t pos;
      if (StartsWith(t, tn, LOG_ROUTE_ISSUED)) kind = kIssued, pos = sizeof LOG_ROUTE_ISSUED - 1;
      else if (StartsWith(t, tn, LOG_ROUTE_TAKEN)) kind = kTaken, pos = sizeof LOG_ROUTE_TAKEN - 1;
      else return Stray(false, line);
      library = Digits(t, tn, &pos, 6);
      if (library < 0 || !StartsWith(t + pos, tn - pos, LOG_ROUTE_OWN)) return Stray(false, line);
      pos += sizeof LOG_ROUTE_OWN - 1;
      const size_t o = pos;
      while (pos < tn && HexDigit(t[pos]) >= 0) ++pos;
      if (pos == o || !StartsWith(t + pos, tn - pos, LOG_ROUTE_OF) || pos + sizeof LOG_ROUTE_OF - 1 == tn)
        return Stray(false, line);
      own.assign(t + o, pos - o);
      pos += sizeof LOG_ROUTE_OF - 1;
      path.assign(t + pos, tn - pos);
    }
  }

  Pending* p = OpenOf(fn);
  if (kind == kIssued) {
    auto it = lastClosed_.find(fn);
    Pending* ended = it == lastClosed_.end() ? nullptr : Find(it->second);
    if (ended && (lastTouched_ == ended->id || !p)) p = ended;
  }
  if (!p) return Stray(false, line);
  Call& c = p->call;
  p->lastSeq = seq_;
  lastTouched_ = stampFor_ = p->id;
  stampKind_ = kStampDrop;
  switch (kind) {
    case kTaken:
    case kIssued:
      if (c.library < 0) {
        c.library = library;
        c.libraryPath = path;
      }
      if (kind == kIssued) c.issued.push_back({value, library, own});
      break;
    case kNoHandle:
      // Answered by the DLL: no library call and no end line follow.
      c.outcome = Outcome::kInferred;
      c.result = kInvalidHandle;
      c.note = param + "=" + value + (msg::En(msg::kReadNoOpenHandle) + 2);
      Close(p);
      stampKind_ = kStampEnd;
      break;
    case kNotIssued:
      c.note = "the DLL could issue no handle for " + param;
      break;
  }
}

void Reader::Apply(const LineRule& rule, Pending* p, const std::string& fn, const char* r, size_t n, int index) {
  const uint64_t line = heldLine_;  // the entry's first line
  // The timestamp that follows goes to the call's begin or end, or (for a
  // line in between) is taken and dropped.
  auto touch = [&](Pending* q, bool ends) {
    q->lastSeq = seq_;
    lastTouched_ = q->id;
    stampFor_ = q->id;
    stampKind_ = ends ? kStampEnd : rule.does == kOpens ? kStampBegin : kStampDrop;
  };
  auto finish = [&](Pending* q, const Ending& e) {
    Call& c = q->call;
    ++c.ends;
    c.outcome = e.outcome;
    c.result = e.result;
    if (e.note[0]) c.note = e.note;
  };

  if (rule.does == kOpens) {
    // "F begin" then "F begin, ..." is one call that shows its arguments
    // once it has them (the PIN verification, at every try).
    if (n > kBeginLen && p && p->bare) {
      if (p->call.args.empty()) p->call.args.assign(r + kArgsAt, n > kArgsAt ? n - kArgsAt : 0);
      stampKind_ = kStampDrop;
      p->lastSeq = seq_;
      lastTouched_ = stampFor_ = p->id;
      return;
    }
    p = Find(Begin(fn, r, n));
    p->bare = n == kBeginLen;
    return touch(p, false);
  }

  if (rule.does == kEnds) {
    bool retry = false;
    if (!p) {
      // A retried export writes a second end line for the same call, never more.
      auto it = lastClosed_.find(fn);
      p = it == lastClosed_.end() ? nullptr : Find(it->second);
      if (!p || p->call.ends != 1 || lastTouched_ != it->second) return Stray(true, line);
      retry = true;
    }
    Call& c = p->call;
    const size_t at = std::string_view(r, n).find(LOG_RESULT);
    const char* d = at == std::string_view::npos ? nullptr : r + at + sizeof LOG_RESULT - 1;
    if (d) {
      ++c.ends;
      c.outcome = Outcome::kLogged;
      c.result = static_cast<uint32_t>(std::strtoll(std::string(d, r + n - d).c_str(), nullptr, 10));
    } else if (rule.ends) {
      finish(p, *rule.ends);
    } else {
      ++c.ends;
      c.outcome = Outcome::kNotLogged;
      // The value after " end", " end ok" or " end, ok".
      size_t skip = sizeof LOG_END - 1;
      if (StartsWith(r, n, LOG_END " ok")) skip = sizeof LOG_END " ok" - 1;
      else if (StartsWith(r, n, LOG_END ", ok")) skip = sizeof LOG_END ", ok" - 1;
      c.endValue = Trim(r + skip, n - skip);
    }
    if (!retry) Close(p);
    return touch(p, true);
  }

  if (rule.does == kNotes) {
    // Written after the end line: the call that just ended takes it.
    auto it = lastClosed_.find(fn);
    Pending* ended = it == lastClosed_.end() ? nullptr : Find(it->second);
    if (ended && lastTouched_ == ended->id) p = ended;
    if (!p) return Stray(false, line);
    p->call.note = rule.ends->note;
    return touch(p, false);
  }
  if (!p) return Stray(false, line);
  Call& c = p->call;
  // The entry after the mark of an entry line.
  const auto entry = [&]() -> std::optional<std::string> {
    const char* mark = static_cast<const char*>(std::memchr(r, '|', n));
    if (!mark || mark + 1 >= r + n || mark[1] != '|') return std::nullopt;
    size_t off = mark + 2 - r;
    if (off < n && r[off] == ' ') ++off;
    return std::string(r + off, n - off);
  };
  if (rule.does == kTries) {
    if (auto e = entry()) c.tried.push_back(*e);
    // A first-token walk ends at its pick; an all-token one goes on.
    if (!c.listed.empty()) c.allTokens = true;
  } else if (rule.does == kPicks) {
    if (index >= 0 && static_cast<size_t>(index) < c.tried.size()) {
      if (c.picked.empty()) c.picked = c.tried[index];
      c.listed.push_back(c.tried[index]);
    }
  } else if (rule.does == kLeavesOut) {
    if (auto e = entry()) c.leftOut.push_back(*e);
    c.allTokens = true;
  }
  if (rule.next) p->stage = rule.next;
  if (!rule.ends) return touch(p, false);
  finish(p, *rule.ends);
  Close(p);
  touch(p, true);
}

void Reader::Flush() {
  while (!pending_.empty()) {
    Pending& p = pending_.front();
    if (!p.done) {
      if (pending_.size() <= kMaxPending) return;
      Conclude(&p, false);
    }
    // The latest call may still get its timestamp, a dump or a retry's end line.
    if (stampFor_ == frontId_ || lastTouched_ == frontId_) return;
    sink_(p.call);
    for (auto it = lastClosed_.begin(); it != lastClosed_.end();)
      it = it->second == frontId_ ? lastClosed_.erase(it) : std::next(it);
    pending_.pop_front();
    ++frontId_;
  }
}

std::string DescribeOutcome(const Call& c) {
  std::string s;
  switch (c.outcome) {
    case Outcome::kLogged:
    case Outcome::kInferred:
      s = DescribeResult(c.result);
      break;
    case Outcome::kNotLogged:
      s = c.endValue.empty() ? msg::T(msg::kReadResultNotLogged) : c.endValue;
      break;
    case Outcome::kLogEnds:
      break;
  }
  if (!c.note.empty()) s += s.empty() ? msg::Localize(c.note) : " (" + msg::Localize(c.note) + ")";
  return s;
}

std::string DescribeRoute(const Call& c) {
  std::string s;
  if (c.library >= 0) s = msg::Format(msg::kReadRouteLibrary, c.library, c.libraryPath.c_str());
  for (const Call::Issued& h : c.issued)
    s += (s.empty() ? "" : ", ") + msg::Format(msg::kReadRouteIssued, h.handle.c_str(), h.library, h.own.c_str());
  return s;
}

int FunctionSummary::MedianMs() {
  if (durations.empty()) return -1;
  auto mid = durations.begin() + durations.size() / 2;
  std::nth_element(durations.begin(), mid, durations.end());
  return *mid;
}

int FunctionSummary::MaxMs() const {
  if (durations.empty()) return -1;
  return *std::max_element(durations.begin(), durations.end());
}

void Summary::Add(const Call& c) {
  auto it = index_.find(c.function);
  if (it == index_.end()) {
    it = index_.emplace(c.function, functions_.size()).first;
    functions_.emplace_back(c.function, FunctionSummary());
  }
  FunctionSummary& f = functions_[it->second].second;
  ++f.calls;
  if (!c.HasResult()) ++f.notLogged;
  if (c.Failed()) {
    const char* name = c.outcome == Outcome::kLogEnds ? nullptr : ResultCodeName(c.result);
    std::string key = c.outcome == Outcome::kLogEnds ? msg::En(msg::kReadNoAnswer) : name ? name : DescribeResult(c.result);
    auto fit = std::find_if(f.failures.begin(), f.failures.end(),
                            [&](const std::pair<std::string, uint64_t>& e) { return e.first == key; });
    if (fit == f.failures.end()) f.failures.emplace_back(key, 1);
    else ++fit->second;
  }
  int d = c.DurationMs();
  if (d >= 0) f.durations.push_back(d);

  if (c.library >= 0) {
    auto lit = std::find_if(libraries_.begin(), libraries_.end(), [&](const LibrarySummary& l) {
      return l.library == c.library && l.path == c.libraryPath;
    });
    if (lit == libraries_.end()) lit = libraries_.insert(libraries_.end(), {c.library, c.libraryPath, 0, 0});
    ++lit->calls;
    if (c.Failed()) ++lit->failed;
  }

  if (!c.enumeration || c.note == msg::En(msg::kReadSizeQuery)) return;
  std::string tried;
  for (const std::string& t : c.tried) tried += (tried.empty() ? "" : " ") + t;
  std::string result = DescribeOutcome(c);
  const auto joined = [](const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& x : v) s += (s.empty() ? "" : " ") + x;
    return s;
  };
  const std::string listed = c.allTokens ? joined(c.listed) : std::string();
  const std::string leftOut = joined(c.leftOut);
  std::string key = c.function + '\n' + tried + '\n' + c.picked + '\n' + result + '\n' +
                    (c.allTokens ? "all\n" : "first\n") + listed + '\n' + leftOut;
  auto eit = enumIndex_.find(key);
  if (eit == enumIndex_.end()) {
    eit = enumIndex_.emplace(key, enumerations_.size()).first;
    EnumerationSummary e;
    e.function = c.function, e.tried = tried, e.picked = c.picked, e.result = result;
    e.allTokens = c.allTokens, e.listed = listed, e.leftOut = leftOut;
    e.firstMs = e.lastMs = c.beginMs;
    enumerations_.push_back(e);
  }
  EnumerationSummary& e = enumerations_[eit->second];
  ++e.count;
  if (c.beginMs >= 0) {
    if (e.firstMs < 0) e.firstMs = c.beginMs;
    e.lastMs = c.beginMs;
  }
}

}  // namespace logread
