#include "log_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "support/result_codes.h"

namespace logread {
namespace {

const uint32_t kOk = 0x00000000;
const uint32_t kFail = 0x0A000001;
const uint32_t kNotSupported = 0x0A000003;
const uint32_t kInvalidParam = 0x0A000006;
const uint32_t kBufferTooSmall = 0x0A000020;
const uint32_t kNotEvent = 0x0A000022;
const uint32_t kPinIncorrect = 0x0A000024;

// Open calls beyond this many are handed on as unanswered, so that a log
// full of calls without end lines is read in bounded memory.
const size_t kMaxPending = 4096;

const char kNoVendor[] = "no end line: answered by the DLL without reaching a vendor";
const char kLogEnds[] = "no end line: the log ends before the call returned (the vendor never returned, or the process ended)";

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
  size_t k = prefix(0);
  if (k == 0 && StartsWith(s, n, "Korvan_")) k = 7 + prefix(7);
  if (k == 0 || k == n) return false;
  for (size_t i = k; i < n; ++i) {
    char c = s[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    if (c == 'S' && (StartsWith(s + i, n - i, "SKF_") || StartsWith(s + i, n - i, "SKFEX_"))) return false;
  }
  return true;
}

// The walks over the module list: the two enumerations, and the lookup of
// a device by name inside SKF_ConnectDev.
bool IsEnumeration(const std::string& fn) {
  return fn == "SKF_EnumDev" || fn == "SKF_EnumDev_Ex" || fn == "Korvan_FindDev";
}
bool IsVerifyPin(const std::string& fn) { return fn == "SKF_VerifyPIN" || fn == "SKF_VerifyPINExt"; }

}  // namespace

int Call::DurationMs() const {
  if (beginMs < 0 || endMs < 0) return -1;
  int d = endMs - beginMs;
  return d < 0 ? d + 86400000 : d;
}

int ParseTimestamp(const char* s, size_t n) {
  // "Times: [hh:mm:ss-ms]"
  if (!StartsWith(s, n, "Times: [")) return -1;
  size_t p = 8;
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
  size_t p = 0;
  const char* s = t.c_str();
  int h = Digits(s, t.size(), &p, 2);
  if (h < 0 || h > 23 || p >= t.size() || s[p++] != ':') return -1;
  int m = Digits(s, t.size(), &p, 2);
  if (m < 0 || m > 59 || p >= t.size() || s[p++] != ':') return -1;
  int sec = Digits(s, t.size(), &p, 2);
  if (sec < 0 || sec > 59 || p != t.size()) return -1;
  return ((h * 60 + m) * 60 + sec) * 1000;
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
    Line(carry_.data(), carry_.size());
    carry_.clear();
    data = nl + 1;
  }
  while (data < end) {
    const char* nl = static_cast<const char*>(std::memchr(data, '\n', end - data));
    if (!nl) {
      carry_.assign(data, end - data);
      return;
    }
    Line(data, nl - data);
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
  while (!pending_.empty()) {
    Pending& p = pending_.front();
    if (!p.done) Conclude(&p, p.lastSeq == seq_);
    stampFor_ = 0;
    lastTouched_ = 0;
    Flush();
  }
}

Reader::Pending* Reader::Find(uint64_t id) {
  if (id < frontId_ || id - frontId_ >= pending_.size()) return nullptr;
  return &pending_[id - frontId_];
}

Reader::Pending* Reader::OpenOf(const std::string& fn) {
  auto it = open_.find(fn);
  if (it == open_.end() || it->second.empty()) return nullptr;
  return Find(it->second.back());
}

template <typename Accepts>
Reader::Pending* Reader::OpenFor(const std::string& fn, Accepts accepts) {
  auto it = open_.find(fn);
  if (it == open_.end() || it->second.empty()) return nullptr;
  for (size_t i = it->second.size(); i-- > 0;) {
    Pending* p = Find(it->second[i]);
    if (p && accepts(*p)) return p;
  }
  return Find(it->second.back());
}

void Reader::Stray(bool endLine) {
  if (endLine) {
    if (!stats_.unpairedEnds++) stats_.firstUnpairedEnd = stats_.lines;
  } else {
    if (!stats_.strayLines++) stats_.firstStrayLine = stats_.lines;
  }
}

void Reader::Line(const char* s, size_t n) {
  ++stats_.lines;
  if (n && s[n - 1] == '\r') --n;
  if (n == 0) return;
  if (s[0] == 'T' && StartsWith(s, n, "Times: [")) {
    int ms = ParseTimestamp(s, n);
    if (ms < 0) return Stray(false);
    return Timestamp(ms);
  }
  if (s[0] == ' ') {
    long bytes = DumpBytes(s, n);
    Pending* p = lastTouched_ ? Find(lastTouched_ - 1) : nullptr;
    if (bytes < 0 || !p) return Stray(false);
    p->call.dumps.push_back(static_cast<size_t>(bytes));
    return;
  }
  size_t k = 0;
  while (k < n && s[k] != ' ' && s[k] != ',') ++k;
  if (!IsCallName(s, k) && !Equals(s, k, "szDLLPaths")) return Stray(false);
  Message(std::string(s, k), s + k, n - k, ++seq_);
  Flush();
}

uint64_t Reader::Begin(const std::string& fn, const char* r, size_t n, uint64_t seq) {
  uint64_t id = frontId_ + pending_.size();
  pending_.emplace_back();
  Pending& p = pending_.back();
  p.id = id;
  p.call.line = stats_.lines;
  p.call.function = fn;
  if (n > 8) p.call.args.assign(r + 8, n - 8);
  p.call.enumeration = IsEnumeration(fn);
  p.lastSeq = seq;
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
  const bool inVendor = p->stage == Pending::kInVendor;
  if (c.enumeration && p->stage == Pending::kFound) {
    c.outcome = Outcome::kNotLogged;
    c.note = "it picked a library, but its last lines are not in the log";
  } else if (c.enumeration && !c.tried.empty() && !inVendor) {
    c.outcome = Outcome::kInferred;
    c.result = kFail;
    c.note = "no listed library reported a device";
  } else if (logEnds) {
    c.outcome = Outcome::kLogEnds;
    c.note = kLogEnds;
  } else if (c.enumeration) {
    c.outcome = Outcome::kInferred;
    c.result = inVendor ? kFail : kInvalidParam;
    c.note = inVendor ? "no end line after a vendor's answer" : "no end line: its size pointer was null";
  } else if (c.function == "SKF_WaitForDevEvent") {
    c.outcome = Outcome::kNotLogged;
    c.note = "no end line: it reported an event (SAR_OK), or its length or event pointer was null (SAR_INVALIDPARAMERR)";
  } else if (IsVerifyPin(c.function) && c.args.empty()) {
    c.outcome = Outcome::kInferred;
    c.result = kPinIncorrect;
    c.note = "no end line: the given PIN was refused before the token was asked (64 characters or more, or none)";
  } else {
    c.outcome = Outcome::kInferred;
    c.result = kNotSupported;
    c.note = IsVerifyPin(c.function) ? std::string(kNoVendor) + ", or the token refused an empty PIN" : kNoVendor;
  }
}

void Reader::Timestamp(int ms) {
  Pending* p = stampFor_ ? Find(stampFor_ - 1) : nullptr;
  if (!p) {
    ++stats_.lostTimestamps;
  } else if (stampKind_ == kStampEnd) {
    p->call.endMs = ms;
  } else if (stampKind_ == kStampBegin && p->call.beginMs < 0) {
    p->call.beginMs = ms;
  }
  stampFor_ = 0;
  Flush();
}

void Reader::Message(const std::string& name, const char* r, size_t n, uint64_t seq) {
  // "Korvan_SKF_X" lines are the vendor's part of the export SKF_X.
  std::string fn = name;
  bool korvan = false;
  if (StartsWith(name.data(), name.size(), "Korvan_SKF")) {
    korvan = true;
    fn = name.substr(7);
    if (fn == "SKF_EnumDevEx") fn = "SKF_EnumDev_Ex";
  }
  // The timestamp that follows goes to the call's begin or end, or (for a
  // line in between) is taken and dropped.
  auto touch = [&](Pending* p, bool stamp, bool end) {
    p->lastSeq = seq;
    lastTouched_ = p->id + 1;
    stampFor_ = p->id + 1;
    stampKind_ = !stamp ? kStampDrop : end ? kStampEnd : kStampBegin;
  };
  // Every message line is followed by its timestamp; one that goes with no
  // call is counted below as lost.
  stampFor_ = 0;

  // The list's line goes to the latest walk that has not read its list yet.
  if (fn == "szDLLPaths") {
    Pending* p = nullptr;
    for (const char* walk : {"SKF_EnumDev", "SKF_EnumDev_Ex", "Korvan_FindDev"}) {
      Pending* q = OpenFor(walk, [](const Pending& x) { return x.stage == Pending::kBegun; });
      if (q && q->stage == Pending::kBegun && (!p || q->id > p->id)) p = q;
    }
    if (!p) return Stray(false);
    p->stage = Pending::kListRead;
    return touch(p, false, false);
  }

  if (!korvan && StartsWith(r, n, " begin") && (n == 6 || r[6] == ',')) {
    Pending* open = OpenOf(fn);
    // "F begin" then "F begin, ..." is one call that shows its arguments
    // once it has them (the PIN verification, at every try).
    if (n > 6 && open && open->bare) {
      if (open->call.args.empty()) open->call.args.assign(r + 8, n > 8 ? n - 8 : 0);
      return touch(open, false, false);
    }
    uint64_t id = Begin(fn, r, n, seq);
    Pending* p = Find(id);
    p->bare = n == 6;
    return touch(p, true, false);
  }

  auto setEnd = [&](Pending* p) {
    Call& c = p->call;
    ++c.ends;
    const char* d = nullptr;
    for (size_t i = 0; i + 8 <= n; ++i)
      if (std::memcmp(r + i, "dwRet = ", 8) == 0) {
        d = r + i + 8;
        break;
      }
    if (d) {
      c.outcome = Outcome::kLogged;
      c.result = static_cast<uint32_t>(std::strtoll(std::string(d, r + n - d).c_str(), nullptr, 10));
      return;
    }
    if (fn == "SKF_WaitForDevEvent" && Equals(r, n, " end, ok")) {
      c.outcome = Outcome::kInferred;
      c.result = kNotEvent;
      c.note = "the wait was cancelled";
      return;
    }
    if (fn == "SKF_CancelWaitForDevEvent") {
      c.outcome = Outcome::kInferred;
      c.result = kOk;
      return;
    }
    c.outcome = Outcome::kNotLogged;
    size_t skip = 4;  // " end"
    if (StartsWith(r, n, " end ok")) skip = 7;
    else if (StartsWith(r, n, " end, ok")) skip = 8;
    c.endValue = Trim(r + skip, n - skip);
  };

  if (StartsWith(r, n, " end") && (n == 4 || r[4] == ' ' || r[4] == ',')) {
    Pending* p = OpenOf(fn);
    if (p) {
      setEnd(p);
      Close(p);
      return touch(p, true, true);
    }
    // A retried export writes a second end line for the same call, never more.
    auto it = lastClosed_.find(fn);
    Pending* q = it == lastClosed_.end() ? nullptr : Find(it->second);
    if (q && q->call.ends == 1 && lastTouched_ == it->second + 1) {
      setEnd(q);
      return touch(q, true, true);
    }
    return Stray(true);
  }

  if (IsEnumeration(fn)) {
    // Which step of a walk the line is, and so which walk it belongs to.
    using S = Pending::Stage;
    int index = -1;
    // The number after "i = " in the line, or -1.
    auto indexAfter = [&](const char* mark) {
      size_t at = std::string_view(r, n).find(mark);
      if (at == std::string_view::npos) return -1;
      size_t pos = at + std::strlen(mark);
      return Digits(r, n, &pos, 6);
    };
    const bool entryLine = StartsWith(r, n, "  szDLLPath i = ") || StartsWith(r, n, " szDLLPath i = ");
    const bool pickLine = StartsWith(r, n, " ok ") && (index = indexAfter("i = ")) >= 0;
    const bool nullOk = Equals(r, n, " NULL ok");
    const bool last = Equals(r, n, " ok") || Equals(r, n, " ok1") || StartsWith(r, n, " buffer too small");
    const bool start = StartsWith(r, n, " Start"), endLine = StartsWith(r, n, " End");
    const bool release = StartsWith(r, n, " FreeSKFAPI");
    if (entryLine) index = indexAfter("i = ");
    Pending* p = OpenFor(fn, [&](const Pending& x) {
      if (entryLine)
        return static_cast<int>(x.call.tried.size()) == index && x.stage != S::kInVendor && x.stage != S::kAnswered &&
               x.stage != S::kFound;
      if (pickLine) return x.stage == S::kAnswered && static_cast<int>(x.call.tried.size()) == index + 1;
      if (nullOk) return x.stage == S::kListRead || x.stage == S::kBegun;
      if (last) return x.stage == S::kFound;
      if (start) return x.stage == S::kEntry;
      if (endLine) return x.stage == S::kInVendor;
      if (release) return x.stage == S::kAnswered;
      return true;
    });
    if (!p) return Stray(false);
    Call& c = p->call;
    if (Equals(r, n, " ok") || nullOk) {
      ++c.ends;
      c.outcome = Outcome::kLogged;
      c.result = kOk;
      c.note = nullOk ? "size query" : "";
      Close(p);
      return touch(p, true, true);
    }
    if (pickLine) {
      if (static_cast<size_t>(index) < c.tried.size()) c.picked = c.tried[index];
      p->stage = S::kFound;
      // The lookup by name ends where it found the device.
      if (fn == "Korvan_FindDev") {
        ++c.ends;
        c.outcome = Outcome::kInferred;
        c.result = kOk;
        Close(p);
        return touch(p, true, true);
      }
      return touch(p, false, false);
    }
    if (StartsWith(r, n, " buffer too small")) {
      ++c.ends;
      c.outcome = Outcome::kInferred;
      c.result = kBufferTooSmall;
      c.note = "the caller's buffer cannot hold the name";
      Close(p);
      return touch(p, true, true);
    }
    if (entryLine) {
      const char* bar = static_cast<const char*>(std::memchr(r, '|', n));
      if (bar && bar + 1 < r + n && bar[1] == '|') {
        size_t off = bar + 2 - r;
        if (off < n && r[off] == ' ') ++off;
        c.tried.emplace_back(r + off, n - off);
      }
      p->stage = S::kEntry;
    } else if (start) {
      p->stage = S::kInVendor;
    } else if (endLine) {
      p->stage = S::kAnswered;
    } else if (release) {
      p->stage = S::kFreed;
    }
    return touch(p, false, false);
  }

  Pending* p = OpenOf(fn);
  if (!p) return Stray(false);
  Call& c = p->call;
  if (IsVerifyPin(fn) && StartsWith(r, n, ", InputPin_show_w32")) {
    ++c.ends;
    c.outcome = Outcome::kInferred;
    c.result = kPinIncorrect;
    c.note = StartsWith(r, n, ", InputPin_show_w32 null") ? "the PIN dialog ended without a PIN"
                                                          : "the PIN dialog could not be shown";
    Close(p);
    return touch(p, true, true);
  }
  if (fn == "SKF_WaitForDevEvent" && Equals(r, n, " error01")) {
    ++c.ends;
    c.outcome = Outcome::kInferred;
    c.result = kInvalidParam;
    c.note = "null name buffer";
    Close(p);
    return touch(p, true, true);
  }
  return touch(p, false, false);
}

void Reader::Flush() {
  while (!pending_.empty()) {
    Pending& p = pending_.front();
    if (!p.done) {
      if (pending_.size() <= kMaxPending) return;
      Conclude(&p, false);
    }
    // The latest call may still get its timestamp, a dump or a retry's end line.
    if (stampFor_ == frontId_ + 1 || lastTouched_ == frontId_ + 1) return;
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
      s = c.endValue.empty() ? "result not logged" : c.endValue;
      break;
    case Outcome::kLogEnds:
      break;
  }
  if (!c.note.empty()) s += s.empty() ? c.note : " (" + c.note + ")";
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
    std::string key = c.outcome == Outcome::kLogEnds ? "no answer" : name ? name : DescribeResult(c.result);
    auto fit = std::find_if(f.failures.begin(), f.failures.end(),
                            [&](const std::pair<std::string, uint64_t>& e) { return e.first == key; });
    if (fit == f.failures.end()) f.failures.emplace_back(key, 1);
    else ++fit->second;
  }
  int d = c.DurationMs();
  if (d >= 0) f.durations.push_back(d);

  if (!c.enumeration || c.note == "size query") return;
  std::string tried;
  for (const std::string& t : c.tried) tried += (tried.empty() ? "" : " ") + t;
  std::string result = DescribeOutcome(c);
  std::string key = c.function + '\n' + tried + '\n' + c.picked + '\n' + result;
  auto eit = enumIndex_.find(key);
  if (eit == enumIndex_.end()) {
    eit = enumIndex_.emplace(key, enumerations_.size()).first;
    enumerations_.push_back({c.function, tried, c.picked, result, 0, c.beginMs, c.beginMs});
  }
  EnumerationSummary& e = enumerations_[eit->second];
  ++e.count;
  if (c.beginMs >= 0) {
    if (e.firstMs < 0) e.firstMs = c.beginMs;
    e.lastMs = c.beginMs;
  }
}

}  // namespace logread
