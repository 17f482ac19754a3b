// Decoding of the encoded values of Config.ini: Base64 text of the TDEA
// (three-key, ECB) encryption of the plain text, under the key block formed
// from the key setting. No Win32 in here.
#pragma once

#include <cstddef>
#include <string>

constexpr size_t kConfigKeyBlockSize = 24;
constexpr size_t kConfigKeyTextMax = 19;  // key text bytes that go into the key block
constexpr size_t kConfigValueMax = 1023;  // longest value that is decoded, in characters

// Key block: bytes 0-18 the key text (a longer text is cut at 19 bytes, a
// shorter one is followed by zero bytes), byte 19 zero, bytes 20-23 filler.
void FormConfigKeyBlock(const unsigned char* keyText, size_t keyLen, const unsigned char filler[4],
                        unsigned char block[kConfigKeyBlockSize]);
// The key block of this build's key setting (KORVAN_CONFIG_KEY and
// KORVAN_CONFIG_KEY_FILLER).
void ConfigKeyBlock(unsigned char block[kConfigKeyBlockSize]);

// The decoded text, empty when the value is empty or decodes to nothing.
// Values longer than kConfigValueMax characters are refused (empty text).
// When the decryption refuses the decoded bytes, complaint (if given)
// receives its text ("datalen is error:inlen%8!=0"); else it is cleared.
// Nothing is printed.
std::string DecodeConfigValue(const char* value, std::string* complaint = nullptr);
// The same under a given key block.
std::string DecodeConfigValueWithKey(const char* value, const unsigned char keyBlock[kConfigKeyBlockSize],
                                     std::string* complaint = nullptr);
