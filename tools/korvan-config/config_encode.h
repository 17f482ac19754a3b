// Encoding of Config.ini values: the counterpart of DecodeConfigValue, for
// the configuration tool and the tests. Pure code; not part of the DLL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "support/config_decode.h"

// Longest text that encodes to a value of at most 1023 characters.
constexpr size_t kConfigTextMax = 759;

// Three-key TDEA encryption (ECB) of inLen bytes, a multiple of 8, into out:
// block = E(K3, D(K2, E(K1, plain))). out may be in. Returns 0, or -1 for a
// null pointer or a length that is not a non-negative multiple of 8.
int TDEA_Encrypt(unsigned char* out, const unsigned char* in, int32_t inLen, const unsigned char* key);

// Standard Base64 (RFC 4648) with "=" padding.
std::string Base64Encode(const unsigned char* data, size_t len);

// The value for Config.ini: the text, a zero pad of 1 to 8 bytes whose last
// byte is the pad count, TDEA encrypted and Base64 encoded. Empty when the
// text holds a NUL or is longer than kConfigTextMax.
std::string EncodeConfigValue(const std::string& plain);
std::string EncodeConfigValueWithKey(const std::string& plain, const unsigned char keyBlock[kConfigKeyBlockSize]);
