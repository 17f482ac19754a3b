// Independent implementations the targets compare with: OpenSSL's
// libcrypto for Base64 and DES (kept in reference.cpp, whose macros clash
// with ours), and the pad rule's contract written out plainly.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

// Standard Base64 with "=" padding.
std::string RefBase64Encode(const unsigned char* data, size_t n);
// One canonical group of four: "xxxx", "xxx=" or "xx==".
Bytes RefBase64DecodeGroup(const char group[4]);
// One DES block.
void RefDesBlock(unsigned char out[8], const unsigned char in[8], const unsigned char key[8], bool encrypt);
// D(K1, E(K2, D(K3, block))) for every whole block (encrypt: the reverse).
Bytes RefTdea(const unsigned char* in, size_t n, const unsigned char key[24], bool encrypt);

// The pad rule on decrypted bytes: the last byte, taken as signed, is the
// count of bytes to zero and take off; a count below 0 or above the length
// zeroes everything, gives length 0 and is refused.
struct PadResult {
  Bytes bytes;
  int32_t length;
  bool refused;
};
inline PadResult RefRemovePad(Bytes d) {
  PadResult r{d, static_cast<int32_t>(d.size()), false};
  if (d.empty()) return r;
  const int pad = static_cast<signed char>(d.back());
  if (pad < 0 || pad > static_cast<int>(d.size())) {
    r.bytes.assign(d.size(), 0);
    r.length = 0;
    r.refused = true;
    return r;
  }
  for (size_t i = d.size() - static_cast<size_t>(pad); i < d.size(); ++i) r.bytes[i] = 0;
  r.length = static_cast<int32_t>(d.size()) - pad;
  return r;
}

// The log's text rule: a control character (below 0x20, and 0x7F) as
// \xNN, every other byte as it is.
inline std::string RefEscaped(const char* text, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) {
      char e[5];
      std::snprintf(e, sizeof e, "\\x%02x", c);
      s += e;
    } else {
      s += static_cast<char>(c);
    }
  }
  return s;
}
