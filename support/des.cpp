#include "des.h"

#include <cstdio>
#include <cstring>

// A step that fails is reported with the module's name and the line of the
// call, and its code goes to the caller. No step fails today.
#define DES_CALL(expr)                                                                  \
  do {                                                                                  \
    int des_rc_ = (expr);                                                               \
    if (des_rc_ != 0) {                                                                 \
      std::printf("INFO:File[%s]|Line[%d]|return=[%d]\n", "Des", __LINE__, des_rc_);    \
      return des_rc_;                                                                   \
    }                                                                                   \
  } while (0)

namespace {

// The tables hold the standard's bit numbers minus one.
const int32_t kIP[64] = {
    57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
    61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7,
    56, 48, 40, 32, 24, 16, 8,  0, 58, 50, 42, 34, 26, 18, 10, 2,
    60, 52, 44, 36, 28, 20, 12, 4, 62, 54, 46, 38, 30, 22, 14, 6,
};

const int32_t kIPInverse[64] = {
    39, 7, 47, 15, 55, 23, 63, 31, 38, 6, 46, 14, 54, 22, 62, 30,
    37, 5, 45, 13, 53, 21, 61, 29, 36, 4, 44, 12, 52, 20, 60, 28,
    35, 3, 43, 11, 51, 19, 59, 27, 34, 2, 42, 10, 50, 18, 58, 26,
    33, 1, 41, 9,  49, 17, 57, 25, 32, 0, 40, 8,  48, 16, 56, 24,
};

const int32_t kE[48] = {
    31, 0,  1,  2,  3,  4,  3,  4,  5,  6,  7,  8,  7,  8,  9,  10,
    11, 12, 11, 12, 13, 14, 15, 16, 15, 16, 17, 18, 19, 20, 19, 20,
    21, 22, 23, 24, 23, 24, 25, 26, 27, 28, 27, 28, 29, 30, 31, 0,
};

const int32_t kP[32] = {
    15, 6,  19, 20, 28, 11, 27, 16, 0,  14, 22, 25, 4,  17, 30, 9,
    1,  7,  23, 13, 31, 26, 2,  8,  18, 12, 29, 5,  21, 10, 3,  24,
};

const int32_t kPC1[56] = {
    56, 48, 40, 32, 24, 16, 8,  0,  57, 49, 41, 33, 25, 17,
    9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43, 35,
    62, 54, 46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21,
    13, 5,  60, 52, 44, 36, 28, 20, 12, 4,  27, 19, 11, 3,
};

const int32_t kPC2[48] = {
    13, 16, 10, 23, 0,  4,  2,  27, 14, 5,  20, 9,  22, 18, 11, 3,
    25, 7,  15, 6,  26, 19, 12, 1,  40, 51, 30, 36, 46, 54, 29, 39,
    50, 44, 32, 47, 43, 48, 38, 55, 33, 52, 45, 41, 49, 35, 28, 31,
};

const int kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// Spreads the 48 bits of the S-box inputs over 8 bytes: byte g is the row
// (first and last bit of group g) times 16 plus the column (its middle bits).
const int32_t kSBoxInput[64] = {
    -1, -1, 0,  5,  1,  2,  3,  4,  -1, -1, 6,  11, 7,  8,  9,  10,
    -1, -1, 12, 17, 13, 14, 15, 16, -1, -1, 18, 23, 19, 20, 21, 22,
    -1, -1, 24, 29, 25, 26, 27, 28, -1, -1, 30, 35, 31, 32, 33, 34,
    -1, -1, 36, 41, 37, 38, 39, 40, -1, -1, 42, 47, 43, 44, 45, 46,
};

const int32_t kSBox[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0, 7,
     0,  15, 7,  4, 14, 2,  13, 1,  10, 6,  12, 11, 9,  5,  3, 8,
     4,  1,  14, 8, 13, 6,  2,  11, 15, 12, 9,  7,  3,  10, 5, 0,
     15, 12, 8,  2, 4,  9,  1,  7,  5,  11, 3,  14, 10, 0,  6, 13},
    {15, 1,  8,  14, 6,  11, 3,  4,  9,  7, 2,  13, 12, 0, 5,  10,
     3,  13, 4,  7,  15, 2,  8,  14, 12, 0, 1,  10, 6,  9, 11, 5,
     0,  14, 7,  11, 10, 4,  13, 1,  5,  8, 12, 6,  9,  3, 2,  15,
     13, 8,  10, 1,  3,  15, 4,  2,  11, 6, 7,  12, 0,  5, 14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7,  11, 4,  2,  8,
     13, 7,  0,  9,  3, 4,  6,  10, 2,  8,  5,  14, 12, 11, 15, 1,
     13, 6,  4,  9,  8, 15, 3,  0,  11, 1,  2,  12, 5,  10, 14, 7,
     1,  10, 13, 0,  6, 9,  8,  7,  4,  15, 14, 3,  11, 5,  2,  12},
    {7,  13, 14, 3, 0,  6,  9,  10, 1,  2, 8, 5,  11, 12, 4,  15,
     13, 8,  11, 5, 6,  15, 0,  3,  4,  7, 2, 12, 1,  10, 14, 9,
     10, 6,  9,  0, 12, 11, 7,  13, 15, 1, 3, 14, 5,  2,  8,  4,
     3,  15, 0,  6, 10, 1,  13, 8,  9,  4, 5, 11, 12, 7,  2,  14},
    {2,  12, 4,  1,  7,  10, 11, 6,  8,  5,  3,  15, 13, 0, 14, 9,
     14, 11, 2,  12, 4,  7,  13, 1,  5,  0,  15, 10, 3,  9, 8,  6,
     4,  2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,  6,  3, 0,  14,
     11, 8,  12, 7,  1,  14, 2,  13, 6,  15, 0,  9,  10, 4, 5,  3},
    {12, 1,  10, 15, 9, 2,  6,  8,  0,  13, 3,  4,  14, 7,  5,  11,
     10, 15, 4,  2,  7, 12, 9,  5,  6,  1,  13, 14, 0,  11, 3,  8,
     9,  14, 15, 5,  2, 8,  12, 3,  7,  0,  4,  10, 1,  13, 11, 6,
     4,  3,  2,  12, 9, 5,  15, 10, 11, 14, 1,  7,  6,  0,  8,  13},
    {4,  11, 2,  14, 15, 0, 8,  13, 3,  12, 9, 7,  5,  10, 6, 1,
     13, 0,  11, 7,  4,  9, 1,  10, 14, 3,  5, 12, 2,  15, 8, 6,
     1,  4,  11, 13, 12, 3, 7,  14, 10, 15, 6, 8,  0,  5,  9, 2,
     6,  11, 13, 8,  1,  4, 10, 7,  9,  5,  0, 15, 14, 2,  3, 12},
    {13, 2,  8,  4, 6,  15, 11, 1,  10, 9,  3,  14, 5,  0,  12, 7,
     1,  15, 13, 8, 10, 3,  7,  4,  12, 5,  6,  11, 0,  14, 9,  2,
     7,  11, 4,  1, 9,  12, 14, 2,  0,  6,  10, 13, 15, 3,  5,  8,
     2,  1,  14, 7, 4,  10, 8,  13, 15, 12, 9,  0,  3,  5,  6,  11},
};

inline int GetBit(const unsigned char* s, int p) { return (s[p / 8] >> (7 - p % 8)) & 1; }

inline void SetBit(unsigned char* s, int p, int v) {
  const unsigned char mask = static_cast<unsigned char>(1u << (7 - p % 8));
  if (v)
    s[p / 8] |= mask;
  else
    s[p / 8] &= static_cast<unsigned char>(~mask);
}

}  // namespace

int DES_Permute(unsigned char* out, const unsigned char* in, const int32_t* table, int count) {
  for (int i = 0; i < count; ++i) {
    out[i] = 0;
    for (int j = 0; j < 8; ++j) {
      const int32_t src = table[8 * i + j];
      if (src >= 0 && GetBit(in, src)) out[i] |= static_cast<unsigned char>(0x80u >> j);
    }
  }
  return 0;
}

int DES_RotateHalves(unsigned char* out, const unsigned char* in, int shift) {
  unsigned char reg[DES_KEY_REGISTER_SIZE];
  std::memcpy(reg, in, sizeof reg);
  for (int half = 0; half < 2; ++half) {
    const int base = 28 * half;
    for (int i = 0; i < 28; ++i) SetBit(out, base + i, GetBit(reg, base + (i + shift) % 28));
  }
  return 0;
}

int DES_KeySchedule(unsigned char* subkeys, const unsigned char* key) {
  unsigned char reg[DES_KEY_REGISTER_SIZE];
  DES_CALL(DES_Permute(reg, key, kPC1, DES_KEY_REGISTER_SIZE));
  for (int i = 0; i < 16; ++i) {
    DES_CALL(DES_RotateHalves(reg, reg, kShifts[i]));
    DES_CALL(DES_Permute(subkeys + DES_SUBKEY_SIZE * i, reg, kPC2, DES_SUBKEY_SIZE));
  }
  return 0;
}

int DES_Rounds(unsigned char* out, const unsigned char* in, const unsigned char* subkeys, int direction) {
  unsigned char block[8];
  DES_CALL(DES_Permute(block, in, kIP, 8));
  unsigned char* L = block;
  unsigned char* R = block + 4;
  for (int round = 1; round <= 16; ++round) {
    const unsigned char* k = subkeys + DES_SUBKEY_SIZE * (direction == DES_DECRYPT ? 16 - round : round - 1);
    unsigned char t[6];
    DES_CALL(DES_Permute(t, R, kE, 6));
    for (int b = 0; b < 6; ++b) t[b] ^= k[b];
    unsigned char s[8];
    DES_CALL(DES_Permute(s, t, kSBoxInput, 8));
    unsigned char sOut[4];
    for (int b = 0; b < 4; ++b)
      sOut[b] = static_cast<unsigned char>(kSBox[2 * b][s[2 * b]] * 16 + kSBox[2 * b + 1][s[2 * b + 1]]);
    unsigned char f[4];
    DES_CALL(DES_Permute(f, sOut, kP, 4));
    if (round < 16) {
      for (int b = 0; b < 4; ++b) {
        const unsigned char newR = L[b] ^ f[b];
        L[b] = R[b];
        R[b] = newR;
      }
    } else {
      for (int b = 0; b < 4; ++b) L[b] ^= f[b];
    }
  }
  DES_CALL(DES_Permute(out, block, kIPInverse, 8));
  return 0;
}

namespace {

int DesBlock(unsigned char* out, const unsigned char* in, const unsigned char* key, int direction) {
  unsigned char subkeys[DES_SUBKEY_TABLE_SIZE];
  std::memset(subkeys, 0, sizeof subkeys);
  DES_CALL(DES_KeySchedule(subkeys, key));
  DES_CALL(DES_Rounds(out, in, subkeys, direction));
  return 0;
}

}  // namespace

int DES_EncryptBlock(unsigned char* out, const unsigned char* in, const unsigned char* key) {
  return DesBlock(out, in, key, DES_ENCRYPT);
}

int DES_DecryptBlock(unsigned char* out, const unsigned char* in, const unsigned char* key) {
  return DesBlock(out, in, key, DES_DECRYPT);
}
