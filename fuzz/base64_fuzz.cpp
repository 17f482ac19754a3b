// The lenient Base64 decoder of the Config.ini values: the byte count of its
// contract for any input, and OpenSSL's decoding for every group of
// standard characters. The first byte picks how the rest becomes text: as
// it is, mapped onto the alphabet and "=", or Base64 made by OpenSSL (which
// must decode back to the bytes).
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "reference.h"
#include "support/base64.h"

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

bool InAlphabet(char c) { return c != '\0' && std::strchr(kAlphabet, c) != nullptr; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int mode = data[0] % 3;
  ++data;
  --size;
  std::string text;
  if (mode == 0) {
    text.assign(reinterpret_cast<const char*>(data), size);
  } else if (mode == 1) {
    for (size_t i = 0; i < size; ++i) text += data[i] % 65 == 64 ? '=' : kAlphabet[data[i] % 65];
  } else {
    text = RefBase64Encode(data, size);
  }

  const uint32_t len = static_cast<uint32_t>(text.size());
  Block in(text.data(), len);  // no terminator: nothing past the length is read
  Block out(3 * ((len + 3) / 4) + 1, 0xAA);
  const int32_t n = Base64Decode(out.bytes(), in.chars(), len);

  // The count: one byte per group of at least two characters, one more
  // unless the third is "=" or missing, one more unless the fourth is too.
  int32_t expected = 0;
  size_t at = 0;  // where the group's bytes go
  for (uint32_t pos = 0; pos < len; pos += 4) {
    const uint32_t have = len - pos < 4 ? len - pos : 4;
    if (have < 2) break;
    const char* g = text.data() + pos;
    const bool third = have >= 3 && g[2] != '=';
    const bool fourth = third && have >= 4 && g[3] != '=';
    const int32_t groupBytes = 1 + third + fourth;
    // A group of standard characters decodes as OpenSSL decodes it.
    if (InAlphabet(g[0]) && InAlphabet(g[1]) && (!third || InAlphabet(g[2])) && (!fourth || InAlphabet(g[3]))) {
      const char canon[4] = {g[0], g[1], third ? g[2] : '=', fourth ? g[3] : '='};
      const Bytes ref = RefBase64DecodeGroup(canon);
      FUZZ_CHECK(ref.size() == static_cast<size_t>(groupBytes), "group at %u", pos);
      FUZZ_CHECK(std::memcmp(out.bytes() + at, ref.data(), ref.size()) == 0, "group at %u: %s vs %s", pos,
                 Hex(out.bytes() + at, ref.size()).c_str(), Hex(ref.data(), ref.size()).c_str());
    }
    at += static_cast<size_t>(groupBytes);
    expected += groupBytes;
  }
  FUZZ_CHECK(n == expected, "count %d, contract %d", n, expected);
  FUZZ_CHECK(out.bytes()[n] == 0, "no zero byte after the decoded ones");
  if (mode == 2) {
    FUZZ_CHECK(static_cast<size_t>(n) == size && std::memcmp(out.bytes(), data, size) == 0,
               "OpenSSL's Base64 of %s decodes to %s", Hex(data, size).c_str(), Hex(out.bytes(), n).c_str());
  }
  return 0;
}
