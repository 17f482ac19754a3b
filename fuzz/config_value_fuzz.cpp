// The whole decoding of a Config.ini value, against its parts done another
// way: the lenient Base64 decoding, OpenSSL's TDEA and the pad rule, the
// text up to its first zero byte, and the refusal of values longer than
// 1023 characters. The first byte picks the key (this build's, or 24 bytes
// of the input) and the value: the input as it is, or OpenSSL's Base64 of
// the TDEA encryption of the input (zero-filled to whole blocks), so that
// the pad rule sees every last byte.
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "reference.h"
#include "support/base64.h"
#include "support/config_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool ownKey = data[0] & 1;
  const bool encrypted = data[0] & 2;
  ++data;
  --size;
  unsigned char key[kConfigKeyBlockSize];
  if (ownKey) {
    if (size < kConfigKeyBlockSize) return 0;
    std::memcpy(key, data, kConfigKeyBlockSize);
    data += kConfigKeyBlockSize;
    size -= kConfigKeyBlockSize;
  } else {
    ConfigKeyBlock(key);
  }

  std::string value(reinterpret_cast<const char*>(data), size);
  if (encrypted) {
    Bytes plain(data, data + size);
    plain.resize((size + 7) / 8 * 8, 0);
    const Bytes cipher = RefTdea(plain.data(), plain.size(), key, true);
    value = RefBase64Encode(cipher.data(), cipher.size());
  }
  Block text = TextBlock(value.data(), value.size());
  const std::string got = ownKey ? DecodeConfigValueWithKey(text.chars(), key) : DecodeConfigValue(text.chars());

  std::string expected;
  const std::string shown(text.chars());  // what a reader of the text sees
  if (!shown.empty() && shown.size() <= kConfigValueMax) {
    Block decoded(3 * ((shown.size() + 3) / 4) + 1);
    const int32_t n = Base64Decode(decoded.bytes(), shown.data(), static_cast<uint32_t>(shown.size()));
    if (n % 8 == 0) {
      const PadResult r = RefRemovePad(RefTdea(decoded.bytes(), static_cast<size_t>(n), key, false));
      if (!r.refused) {
        for (unsigned char c : r.bytes) {
          if (!c) break;
          expected += static_cast<char>(c);
        }
      }
    }
  }
  FUZZ_CHECK(got == expected, "value of %zu characters gave %zu bytes %s, expected %zu bytes %s", shown.size(),
             got.size(), Hex(got.data(), got.size()).c_str(), expected.size(),
             Hex(expected.data(), expected.size()).c_str());
  return 0;
}
