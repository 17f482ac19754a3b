// Lenient Base64 decoding of the Config.ini values.
#pragma once

#include <cstdint>

// The value of one byte: the RFC 4648 alphabet gives 0..63 and "=" 64; every
// other byte is not rejected but takes a value of its range (a blank is 36).
unsigned char Base64CharValue(unsigned char c);

// Decodes length bytes of in, in groups of four, into out, and writes a zero
// byte after them. out holds at least 3 * ceil(length / 4) + 1 bytes. An "="
// in the third place of a group ends that group after one byte, in the fourth
// place after two bytes; the groups after it are decoded too. A last group of
// fewer than four bytes is completed as if by "=" (one byte alone gives
// nothing). No byte after in[length - 1] is read. Returns the count of bytes
// written before the zero byte.
int32_t Base64Decode(unsigned char* out, const char* in, uint32_t length);
