#include "des.h"

#include <cstring>
#include <utility>

// A step that fails passes its code to the caller; nothing is printed (the
// decoder runs inside other programs). No step fails today.
#define DES_CALL(expr)              \
  do {                              \
    int des_rc_ = (expr);           \
    if (des_rc_ != 0) return des_rc_; \
  } while (0)

// The tables hold the standard's bit numbers minus one.
constexpr int32_t DES_IP[64] = {
    57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
    61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7,
    56, 48, 40, 32, 24, 16, 8,  0, 58, 50, 42, 34, 26, 18, 10, 2,
    60, 52, 44, 36, 28, 20, 12, 4, 62, 54, 46, 38, 30, 22, 14, 6,
};

constexpr int32_t DES_IP_INVERSE[64] = {
    39, 7, 47, 15, 55, 23, 63, 31, 38, 6, 46, 14, 54, 22, 62, 30,
    37, 5, 45, 13, 53, 21, 61, 29, 36, 4, 44, 12, 52, 20, 60, 28,
    35, 3, 43, 11, 51, 19, 59, 27, 34, 2, 42, 10, 50, 18, 58, 26,
    33, 1, 41, 9,  49, 17, 57, 25, 32, 0, 40, 8,  48, 16, 56, 24,
};

constexpr int32_t DES_E[48] = {
    31, 0,  1,  2,  3,  4,  3,  4,  5,  6,  7,  8,  7,  8,  9,  10,
    11, 12, 11, 12, 13, 14, 15, 16, 15, 16, 17, 18, 19, 20, 19, 20,
    21, 22, 23, 24, 23, 24, 25, 26, 27, 28, 27, 28, 29, 30, 31, 0,
};

constexpr int32_t DES_P[32] = {
    15, 6,  19, 20, 28, 11, 27, 16, 0,  14, 22, 25, 4,  17, 30, 9,
    1,  7,  23, 13, 31, 26, 2,  8,  18, 12, 29, 5,  21, 10, 3,  24,
};

constexpr int32_t DES_PC1[56] = {
    56, 48, 40, 32, 24, 16, 8,  0,  57, 49, 41, 33, 25, 17,
    9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43, 35,
    62, 54, 46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21,
    13, 5,  60, 52, 44, 36, 28, 20, 12, 4,  27, 19, 11, 3,
};

constexpr int32_t DES_PC2[48] = {
    13, 16, 10, 23, 0,  4,  2,  27, 14, 5,  20, 9,  22, 18, 11, 3,
    25, 7,  15, 6,  26, 19, 12, 1,  40, 51, 30, 36, 46, 54, 29, 39,
    50, 44, 32, 47, 43, 48, 38, 55, 33, 52, 45, 41, 49, 35, 28, 31,
};

constexpr int DES_SHIFTS[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// Spreads the 48 bits of the S-box inputs over 8 bytes: byte g is the row
// (first and last bit of group g) times 16 plus the column (its middle bits).
constexpr int32_t DES_SBOX_INPUT[64] = {
    -1, -1, 0,  5,  1,  2,  3,  4,  -1, -1, 6,  11, 7,  8,  9,  10,
    -1, -1, 12, 17, 13, 14, 15, 16, -1, -1, 18, 23, 19, 20, 21, 22,
    -1, -1, 24, 29, 25, 26, 27, 28, -1, -1, 30, 35, 31, 32, 33, 34,
    -1, -1, 36, 41, 37, 38, 39, 40, -1, -1, 42, 47, 43, 44, 45, 46,
};

constexpr int32_t DES_SBOX[8][64] = {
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

namespace {

// ---- The plain steps: bit strings in bytes, bit 0 the top bit of byte 0.

constexpr int GetBit(const unsigned char* s, int p) { return (s[p / 8] >> (7 - p % 8)) & 1; }

constexpr void SetBit(unsigned char* s, int p, int v) {
  const unsigned char mask = static_cast<unsigned char>(1u << (7 - p % 8));
  if (v)
    s[p / 8] |= mask;
  else
    s[p / 8] &= static_cast<unsigned char>(~mask);
}

constexpr void PermuteBits(unsigned char* out, const unsigned char* in, const int32_t* table, int count) {
  for (int i = 0; i < count; ++i) {
    out[i] = 0;
    for (int j = 0; j < 8; ++j) {
      const int32_t src = table[8 * i + j];
      if (src >= 0 && GetBit(in, src)) out[i] |= static_cast<unsigned char>(0x80u >> j);
    }
  }
}

constexpr void RotateBits(unsigned char* out, const unsigned char* in, int shift) {
  unsigned char reg[DES_KEY_REGISTER_SIZE] = {};
  for (int i = 0; i < DES_KEY_REGISTER_SIZE; ++i) reg[i] = in[i];
  for (int half = 0; half < 2; ++half) {
    const int base = 28 * half;
    for (int i = 0; i < 28; ++i) SetBit(out, base + i, GetBit(reg, base + (i + shift) % 28));
  }
}

struct Block {
  unsigned char b[8] = {};
};

constexpr bool operator==(const Block& x, const Block& y) {
  for (int i = 0; i < 8; ++i)
    if (x.b[i] != y.b[i]) return false;
  return true;
}

constexpr Block BlockOf(uint64_t w) {
  Block r;
  for (int i = 0; i < 8; ++i) r.b[i] = static_cast<unsigned char>(w >> (56 - 8 * i));
  return r;
}

// One block through the standard's steps, a bit at a time: what the lookup
// tables below must agree with.
constexpr Block PlainDes(const Block& key, const Block& in, int direction) {
  unsigned char reg[DES_KEY_REGISTER_SIZE] = {};
  PermuteBits(reg, key.b, DES_PC1, DES_KEY_REGISTER_SIZE);
  unsigned char subkeys[16][DES_SUBKEY_SIZE] = {};
  for (int i = 0; i < 16; ++i) {
    RotateBits(reg, reg, DES_SHIFTS[i]);
    PermuteBits(subkeys[i], reg, DES_PC2, DES_SUBKEY_SIZE);
  }
  unsigned char lr[8] = {};  // L then R
  PermuteBits(lr, in.b, DES_IP, 8);
  for (int round = 0; round < 16; ++round) {
    const unsigned char* k = subkeys[direction == DES_DECRYPT ? 15 - round : round];
    unsigned char e[DES_SUBKEY_SIZE] = {};
    PermuteBits(e, lr + 4, DES_E, DES_SUBKEY_SIZE);
    for (int i = 0; i < DES_SUBKEY_SIZE; ++i) e[i] ^= k[i];
    unsigned char rowCol[8] = {};
    PermuteBits(rowCol, e, DES_SBOX_INPUT, 8);
    unsigned char s[4] = {};
    for (int g = 0; g < 8; ++g) {
      const int nibble = DES_SBOX[g][rowCol[g]];
      s[g / 2] |= static_cast<unsigned char>(g % 2 ? nibble : nibble << 4);
    }
    unsigned char f[4] = {};
    PermuteBits(f, s, DES_P, 4);
    for (int i = 0; i < 4; ++i) {
      const unsigned char r = lr[4 + i];
      lr[4 + i] = static_cast<unsigned char>(lr[i] ^ f[i]);
      lr[i] = r;
    }
  }
  // The output of the last round is R16 followed by L16.
  const unsigned char preOutput[8] = {lr[4], lr[5], lr[6], lr[7], lr[0], lr[1], lr[2], lr[3]};
  Block out;
  PermuteBits(out.b, preOutput, DES_IP_INVERSE, 8);
  return out;
}

// Published vectors: the widely used worked example of the algorithm and
// an NBS known-answer value.
constexpr Block kExampleKey = BlockOf(0x133457799BBCDFF1), kExamplePlain = BlockOf(0x0123456789ABCDEF),
                kExampleCipher = BlockOf(0x85E813540F0AB405);
constexpr Block kNbsKey = BlockOf(0x0123456789ABCDEF), kNbsPlain = BlockOf(0x4E6F772069732074),
                kNbsCipher = BlockOf(0x3FA40E8A984D4815);
static_assert(PlainDes(kExampleKey, kExamplePlain, DES_ENCRYPT) == kExampleCipher, "the tables above are wrong");
static_assert(PlainDes(kExampleKey, kExampleCipher, DES_DECRYPT) == kExamplePlain, "the tables above are wrong");
static_assert(PlainDes(kNbsKey, kNbsPlain, DES_ENCRYPT) == kNbsCipher, "the tables above are wrong");

// ---- The fast engine: 64-bit words that hold a bit string from the top.
// Bit p of the string is bit 63 - p of the word: an n-bit string fills bits
// 63 to 64 - n and the bits below are 0. Its lookup tables are derived at
// compile time from the bit tables above, so those stay the one statement
// of the standard, and the engine is checked against the plain steps at
// compile time (after Schedule and RoundsOf below).

// m[b] is the word of the output bits that take input bit b.
struct BitMasks {
  uint64_t m[64] = {};
};

constexpr BitMasks MasksOf(const int32_t* table, int outBits) {
  BitMasks r;
  for (int k = 0; k < outBits; ++k)
    if (table[k] >= 0) r.m[table[k]] |= uint64_t{1} << (63 - k);
  return r;
}

// The permutation as one lookup per input byte: t[i][v] is the output of
// byte i of the input holding v and all other bytes 0.
template <int InBytes>
struct ByteTable {
  uint64_t t[InBytes][256] = {};
};

template <int InBytes>
constexpr ByteTable<InBytes> ByteTableOf(const int32_t* table, int outBits) {
  const BitMasks masks = MasksOf(table, outBits);
  ByteTable<InBytes> r;
  for (int i = 0; i < InBytes; ++i)
    for (int v = 0; v < 256; ++v)
      for (int j = 0; j < 8; ++j)
        if (v & (0x80 >> j)) r.t[i][v] |= masks.m[8 * i + j];
  return r;
}

// The byte lookups are spelt out with constant indices and shifts: under the
// fuzzing build's instrumentation a loop here costs more than the lookups.
template <int InBytes, size_t... I>
constexpr uint64_t ApplyBytes(const ByteTable<InBytes>& p, uint64_t in, std::index_sequence<I...>) {
  return (p.t[I][(in >> (56 - 8 * I)) & 0xFF] | ...);
}

template <int InBytes>
constexpr uint64_t Apply(const ByteTable<InBytes>& p, uint64_t in) {
  return ApplyBytes(p, in, std::make_index_sequence<InBytes>());
}

constexpr uint64_t ApplyMasks(const BitMasks& masks, uint64_t in) {
  uint64_t out = 0;
  for (int b = 0; b < 64; ++b)
    if (in & (uint64_t{1} << (63 - b))) out |= masks.m[b];
  return out;
}

// S-box and P in one step: sp[g][v] is P of the S-box output (placed in the
// upper half of the word) when group g of the S-box input is the six bits v
// and all other groups are 0.
struct SBoxTable {
  uint64_t sp[8][64] = {};
};

constexpr SBoxTable SBoxTableOf() {
  const BitMasks spread = MasksOf(DES_SBOX_INPUT, 64);
  const BitMasks p = MasksOf(DES_P, 32);
  SBoxTable r;
  for (int g = 0; g < 8; ++g)
    for (int v = 0; v < 64; ++v) {
      // The 48-bit S-box input with only group g set: its bits 6g..6g+5 are
      // word bits 63-6g down to 58-6g.
      const uint64_t input = uint64_t(v) << (58 - 6 * g);
      // Spread, byte g (word bits 63-8g down to 56-8g) is row * 16 + column.
      const uint64_t index = (ApplyMasks(spread, input) >> (56 - 8 * g)) & 0xFF;
      // S-box g's four output bits are bits 4g..4g+3 of the 32-bit string:
      // word bits 63-4g down to 60-4g.
      const uint64_t nibble = uint64_t(DES_SBOX[g][index]) << (60 - 4 * g);
      r.sp[g][v] = ApplyMasks(p, nibble);
    }
  return r;
}

constexpr ByteTable<8> kIPTable = ByteTableOf<8>(DES_IP, 64);
constexpr ByteTable<8> kIPInverseTable = ByteTableOf<8>(DES_IP_INVERSE, 64);
constexpr ByteTable<4> kETable = ByteTableOf<4>(DES_E, 48);
constexpr ByteTable<8> kPC1Table = ByteTableOf<8>(DES_PC1, 56);
constexpr ByteTable<7> kPC2Table = ByteTableOf<7>(DES_PC2, 48);
constexpr SBoxTable kSBoxTable = SBoxTableOf();

template <size_t... I>
constexpr uint64_t LoadBytes(const unsigned char* s, std::index_sequence<I...>) {
  return ((uint64_t(s[I]) << (56 - 8 * I)) | ...);
}

// The first N bytes of s as the top of a word, and back.
template <size_t N>
constexpr uint64_t Load(const unsigned char* s) {
  return LoadBytes(s, std::make_index_sequence<N>());
}

template <size_t... I>
inline void StoreBytes(unsigned char* s, uint64_t w, std::index_sequence<I...>) {
  ((s[I] = static_cast<unsigned char>(w >> (56 - 8 * I))), ...);
}

template <size_t N>
inline void Store(unsigned char* s, uint64_t w) {
  StoreBytes(s, w, std::make_index_sequence<N>());
}

// Rotates a 28-bit half held in the top of a 32-bit value (bits 31 to 4;
// bits 3 to 0 are 0): the bits shifted out at the top come back in at bit 4
// and up, and the mask clears what the right shift moved below bit 4.
constexpr uint32_t RotateHalf(uint32_t half, int shift) {
  return (half << shift | half >> (28 - shift)) & 0xFFFFFFF0u;
}

// t is the 48-bit S-box input at the top of the word: group g is word bits
// 63-6g down to 58-6g.
template <size_t... G>
constexpr uint64_t SBoxes(uint64_t t, std::index_sequence<G...>) {
  return (kSBoxTable.sp[G][(t >> (58 - 6 * G)) & 0x3F] | ...);
}

// The cipher function of one round: E, the subkey, the S-boxes and P. r is
// the 32-bit half, put at the top of the word for E; the subkey is a 48-bit
// string at the top; the result comes back from the word's upper half.
constexpr uint32_t Feistel(uint32_t r, uint64_t subkey) {
  const uint64_t t = Apply(kETable, uint64_t(r) << 32) ^ subkey;
  return static_cast<uint32_t>(SBoxes(t, std::make_index_sequence<8>()) >> 32);
}

// The sixteen 48-bit subkeys of a key, each at the top of its word.
struct Subkeys {
  uint64_t k[16] = {};
};

constexpr Subkeys Schedule(uint64_t key) {
  // PC-1 gives the 56-bit register C then D: C is word bits 63 to 36, D
  // bits 35 to 8. Each half goes to the top 28 bits of a 32-bit value: C by
  // taking the upper half, D by moving bit 35 to bit 31 (>> 4); the mask
  // clears the four bits of the other half or of nothing below them.
  const uint64_t reg = Apply(kPC1Table, key);
  uint32_t c = static_cast<uint32_t>(reg >> 32) & 0xFFFFFFF0u;
  uint32_t d = static_cast<uint32_t>(reg >> 4) & 0xFFFFFFF0u;
  Subkeys r;
  for (int i = 0; i < 16; ++i) {
    c = RotateHalf(c, DES_SHIFTS[i]);
    d = RotateHalf(d, DES_SHIFTS[i]);
    // C and D together again as word bits 63 to 8, the input of PC-2.
    const uint64_t rotated = uint64_t(c) << 32 | uint64_t(d) << 4;
    r.k[i] = Apply(kPC2Table, rotated);
  }
  return r;
}

// The rounds between IP and its inverse, the subkeys taken in the order k
// gives them (reversed for decryption by the caller).
constexpr uint64_t RoundsOf(uint64_t in, const uint64_t* k) {
  // After IP, L0 is the upper half of the word and R0 the lower.
  const uint64_t block = Apply(kIPTable, in);
  uint32_t l = static_cast<uint32_t>(block >> 32);
  uint32_t r = static_cast<uint32_t>(block);
  // Two rounds at a time, the halves trading places instead of being
  // swapped: after round 16, l is L16 and r is R16.
  for (int i = 0; i < 16; i += 2) {
    l ^= Feistel(r, k[i]);
    r ^= Feistel(l, k[i + 1]);
  }
  // The output of the last round is R16 followed by L16.
  return Apply(kIPInverseTable, uint64_t(r) << 32 | l);
}

constexpr uint64_t WordOf(const Block& b) { return Load<8>(b.b); }

constexpr uint64_t TableDes(const Block& key, const Block& in, int direction) {
  const Subkeys s = Schedule(WordOf(key));
  uint64_t k[16] = {};
  for (int i = 0; i < 16; ++i) k[i] = s.k[direction == DES_DECRYPT ? 15 - i : i];
  return RoundsOf(WordOf(in), k);
}

// The engine against the plain steps, at compile time.
static_assert(TableDes(kExampleKey, kExamplePlain, DES_ENCRYPT) ==
                  WordOf(PlainDes(kExampleKey, kExamplePlain, DES_ENCRYPT)),
              "the lookup tables disagree with the plain steps");
static_assert(TableDes(kExampleKey, kExampleCipher, DES_DECRYPT) == WordOf(kExamplePlain),
              "the lookup tables disagree with the plain steps");
static_assert(TableDes(kNbsKey, kNbsPlain, DES_ENCRYPT) == WordOf(PlainDes(kNbsKey, kNbsPlain, DES_ENCRYPT)),
              "the lookup tables disagree with the plain steps");

}  // namespace

int DES_Permute(unsigned char* out, const unsigned char* in, const int32_t* table, int count) {
  PermuteBits(out, in, table, count);
  return 0;
}

int DES_RotateHalves(unsigned char* out, const unsigned char* in, int shift) {
  RotateBits(out, in, shift);
  return 0;
}

int DES_KeySchedule(unsigned char* subkeys, const unsigned char* key) {
  const Subkeys s = Schedule(Load<8>(key));
  for (int i = 0; i < 16; ++i) Store<DES_SUBKEY_SIZE>(subkeys + DES_SUBKEY_SIZE * i, s.k[i]);
  return 0;
}

int DES_Rounds(unsigned char* out, const unsigned char* in, const unsigned char* subkeys, int direction) {
  uint64_t k[16];
  for (int i = 0; i < 16; ++i)
    k[i] = Load<DES_SUBKEY_SIZE>(subkeys + DES_SUBKEY_SIZE * (direction == DES_DECRYPT ? 15 - i : i));
  Store<8>(out, RoundsOf(Load<8>(in), k));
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
