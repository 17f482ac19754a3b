// A log entry as the Linux build makes it (support/log.cpp over the POSIX
// sink): a message line with text that a caller or vendor chose, its
// timestamp line and an empty line, every line ending in LF alone. The
// first byte picks a format, the second a width or precision and, with the
// third, the room the entry is made in; the rest is the text. The entry
// must be the text with each control character as \xNN (a line feed in it
// too, so that no text starts a line of its own), padded or cut as the
// format says, then "Times: [hh:mm:ss-ms]" and an empty line; or nothing
// when it does not fit the room.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz_check.h"
#include "reference.h"
#include "support/log_sink.h"

namespace {

bool Digits(const std::string& s, size_t at, size_t n) {
  for (size_t i = at; i < at + n; ++i)
    if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
  return true;
}

// "Times: [hh:mm:ss-ms]\n\n", the milliseconds in two or three digits.
bool IsTimestamp(const std::string& s) {
  const std::string head = "Times: [";
  if (s.compare(0, head.size(), head) != 0) return false;
  const size_t at = head.size();
  if (!Digits(s, at, 2) || s[at + 2] != ':' || !Digits(s, at + 3, 2) || s[at + 5] != ':' || !Digits(s, at + 6, 2) ||
      s[at + 8] != '-')
    return false;
  const std::string tail = s.substr(at + 9);
  return (tail.size() == 5 || tail.size() == 6) && Digits(tail, 0, tail.size() - 3) &&
         tail.compare(tail.size() - 3, 3, "]\n\n") == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const unsigned pick = data[0] % 3;
  const int number = data[1] % 64;
  const size_t cap = data[2] == 0xFF ? 4096 : data[2] * 4u;
  data += 3;
  size -= 3;
  Block text = TextBlock(data, size);
  const size_t len = std::strlen(text.chars());
  Block out(cap ? cap : 1);
  size_t n = 0;
  std::string want;
  if (pick == 0) {
    n = FormatSelfLine(out.chars(), cap, "[%s]", text.chars());
    want = RefEscaped(text.chars(), len);
  } else if (pick == 1) {
    n = FormatSelfLine(out.chars(), cap, "[%-*s]", number, text.chars());
    want = RefEscaped(text.chars(), len);
    if (want.size() < static_cast<size_t>(number)) want.append(number - want.size(), ' ');
  } else {
    const int precision = static_cast<size_t>(number) < len ? number : static_cast<int>(len);
    Block cut(text.bytes(), precision);
    n = FormatSelfLine(out.chars(), cap, "[%.*s]", precision, cut.chars());
    want = RefEscaped(text.chars(), precision);
  }
  want = "[" + want + "]\n";
  const std::string entry(out.chars(), n);
  FUZZ_CHECK(n <= cap, "an entry of %zu bytes in %zu", n, cap);
  if (n == 0) {
    // Refused only when it may not fit: the line and the longest timestamp
    // line (milliseconds in three digits) with the empty line.
    FUZZ_CHECK(want.size() + 23 > cap, "an entry of %zu bytes refused in %zu", want.size(), cap);
    return 0;
  }
  FUZZ_CHECK(entry.compare(0, want.size(), want) == 0, "format %u: %s for %s", pick,
             Hex(entry.data(), entry.size()).c_str(), Hex(want.data(), want.size()).c_str());
  FUZZ_CHECK(IsTimestamp(entry.substr(want.size())), "no timestamp line after the message: %s",
             Hex(entry.data() + want.size(), entry.size() - want.size()).c_str());
  FUZZ_CHECK(entry.find('\r') == std::string::npos, "a CR in a Linux entry");
  return 0;
}
