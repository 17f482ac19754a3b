// The expansion of log formats over text that a caller or vendor chose: the
// first byte picks a format, the second a width or precision, the rest is
// the text. The expansion must be the text with each control character as
// \xNN and nothing else changed, padded or cut as the format says, and read
// no byte past the text's NUL or, with a precision, past that many bytes
// (the text then lies in a block of exactly that size, without a NUL).
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz_check.h"
#include "reference.h"
#include "support/log_format.h"

namespace {

class StringSink : public LogTextSink {
 public:
  void Put(const char* text, size_t n) override { text_.append(text, n); }
  std::string text_;
};

bool Expand(std::string* out, const char* format, ...) {
  StringSink sink;
  va_list args;
  va_start(args, format);
  bool ok = ExpandLogFormat(sink, format, args);
  va_end(args);
  *out = sink.text_;
  return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const unsigned pick = data[0] % 3;
  const int number = data[1] % 64;
  data += 2;
  size -= 2;
  Block text = TextBlock(data, size);
  const size_t len = std::strlen(text.chars());
  std::string out, want;
  bool ok = false;
  if (pick == 0) {
    ok = Expand(&out, "[%s]", text.chars());
    want = "[" + RefEscaped(text.chars(), len) + "]";
  } else if (pick == 1) {
    ok = Expand(&out, "[%-*s]", number, text.chars());
    want = RefEscaped(text.chars(), len);
    if (want.size() < static_cast<size_t>(number)) want.append(number - want.size(), ' ');
    want = "[" + want + "]";
  } else {
    const int precision = static_cast<size_t>(number) < len ? number : static_cast<int>(len);
    Block cut(text.bytes(), precision);
    ok = Expand(&out, "[%.*s]", precision, cut.chars());
    want = "[" + RefEscaped(text.chars(), precision) + "]";
  }
  FUZZ_CHECK(ok, "format %u refused", pick);
  FUZZ_CHECK(out == want, "format %u: %s for %s", pick, Hex(out.data(), out.size()).c_str(),
             Hex(want.data(), want.size()).c_str());
  return 0;
}
