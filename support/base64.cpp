#include "base64.h"

unsigned char Base64CharValue(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c - 0x41);
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 0x47);
  if (c >= '0' && c <= '9') return static_cast<unsigned char>(c + 4);
  if (c == '+') return 62;
  if (c == '/') return 63;
  if (c == '=') return 64;
  if (c <= 0x2E || c >= 0x80) return static_cast<unsigned char>(c + 4);  // also 0x2C..0x2E
  if (c <= 0x40) return static_cast<unsigned char>(c - 0x41);            // 0x3A..0x40 but "="
  if (c <= 0x60) return static_cast<unsigned char>(c - 0x47);            // 0x5B..0x60
  return 64;                                                             // 0x7B..0x7F
}

int32_t Base64Decode(unsigned char* out, const char* in, uint32_t length) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(in);
  uint32_t written = 0;
  for (uint32_t pos = 0; pos < length; pos += 4) {
    const uint32_t have = length - pos < 4 ? length - pos : 4;
    if (have < 2) break;  // six bits make no byte
    const unsigned char x1 = Base64CharValue(p[pos]);
    const unsigned char x2 = Base64CharValue(p[pos + 1]);
    out[written++] = static_cast<unsigned char>(x1 * 4 + x2 / 16);
    if (have < 3 || p[pos + 2] == '=') continue;
    const unsigned char x3 = Base64CharValue(p[pos + 2]);
    out[written++] = static_cast<unsigned char>(x2 * 16 + x3 / 4);
    if (have < 4 || p[pos + 3] == '=') continue;
    const unsigned char x4 = Base64CharValue(p[pos + 3]);
    out[written++] = static_cast<unsigned char>(x3 * 64 + x4);
  }
  out[written] = 0;
  return static_cast<int32_t>(written);
}
