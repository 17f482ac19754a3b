// Decoding of Config.ini values: the DES engine against published vectors,
// the lenient Base64 decoder, TDEA with its pad removal and messages, and
// the whole value against vectors made with openssl. Also built into the
// Windows test program, so the same cases run under Wine.
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "config_encode.h"
#include "gtest/gtest.h"
#include "korvan_config_key.h"
#include "support/base64.h"
#include "support/config_decode.h"
#include "support/des.h"
#include "support/tdea.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes FromHex(const std::string& hex) {
  Bytes b;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) b.push_back(static_cast<unsigned char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return b;
}

Bytes FromText(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The key block of the default key setting with a zero filler:
// printf 'Lp#Qv*Ru=Zk!Wm^9034' | xxd -p, then 00 and 00000000.
const char kDefaultKeyHex[] = "4c702351762a52753d5a6b21576d5e393033340000000000";
// The same key text with the filler a5c3e10f.
const char kFilledKeyHex[] = "4c702351762a52753d5a6b21576d5e3930333400a5c3e10f";

// Runs fn with standard output captured and returns what it printed.
template <typename Fn>
std::string Printed(Fn fn) {
  testing::internal::CaptureStdout();
  fn();
  return testing::internal::GetCapturedStdout();
}

// ---------------------------------------------------------------- DES

struct DesVector {
  const char* key;
  const char* plain;
  const char* cipher;
};

// FIPS 46-3 worked example, NBS known-answer tests (variable plaintext,
// variable key), and values checked with
// openssl enc -des-ecb -provider legacy -provider default -nosalt -nopad -K <key>.
const DesVector kDesVectors[] = {
    {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
    {"0E329232EA6D0D73", "8787878787878787", "0000000000000000"},
    {"0101010101010101", "95F8A5E5DD31D900", "8000000000000000"},
    {"8001010101010101", "0000000000000000", "95A8D72813DAA94D"},
    {"0123456789ABCDEF", "4E6F772069732074", "3FA40E8A984D4815"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "690F5B0D9A26939B"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "ED39D950FA74BCC4"},
    {"0000000000000000", "0000000000000000", "8CA64DE9C1B123A7"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "7359B2163E4EDC58"},
};

TEST(Des, EncryptsAndDecryptsPublishedVectors) {
  for (const DesVector& v : kDesVectors) {
    const Bytes key = FromHex(v.key), plain = FromHex(v.plain), cipher = FromHex(v.cipher);
    Bytes out(8);
    EXPECT_EQ(0, DES_EncryptBlock(out.data(), plain.data(), key.data()));
    EXPECT_EQ(cipher, out) << "encrypt, key " << v.key;
    EXPECT_EQ(0, DES_DecryptBlock(out.data(), cipher.data(), key.data()));
    EXPECT_EQ(plain, out) << "decrypt, key " << v.key;
    // In place: the block is read whole before the result is written.
    Bytes block = plain;
    DES_EncryptBlock(block.data(), block.data(), key.data());
    EXPECT_EQ(cipher, block) << "in place, key " << v.key;
    DES_DecryptBlock(block.data(), block.data(), key.data());
    EXPECT_EQ(plain, block) << "in place, key " << v.key;
  }
}

TEST(Des, IgnoresTheLowBitOfEveryKeyByte) {
  for (const DesVector& v : kDesVectors) {
    Bytes key = FromHex(v.key);
    for (unsigned char& b : key) b ^= 1;
    Bytes out(8);
    DES_EncryptBlock(out.data(), FromHex(v.plain).data(), key.data());
    EXPECT_EQ(FromHex(v.cipher), out) << v.key;
  }
}

TEST(Des, KeyScheduleGivesTheStandardSubkeys) {
  // First and last subkey of the FIPS 46-3 worked example key.
  unsigned char table[DES_SUBKEY_TABLE_SIZE];
  std::memset(table, 0, sizeof table);
  EXPECT_EQ(0, DES_KeySchedule(table, FromHex("133457799BBCDFF1").data()));
  EXPECT_EQ(FromHex("1B02EFFC7072"), Bytes(table, table + 6));
  EXPECT_EQ(FromHex("CB3D8B0E17F5"), Bytes(table + 90, table + 96));
}

TEST(Des, PermuteNumbersBitsFromTheTopAndClearsItsOutput) {
  const unsigned char in[2] = {0x80, 0x01};  // bits 0 and 15 set
  // Output bits: 15, 0, -1 (always 0), then 1..5 (all 0); 0, 15, 15, 0, -1 x4.
  const int32_t table[16] = {15, 0, -1, 1, 2, 3, 4, 5, 0, 15, 15, 0, -1, -1, -1, -1};
  unsigned char out[2] = {0xFF, 0xFF};
  EXPECT_EQ(0, DES_Permute(out, in, table, 2));
  EXPECT_EQ(0xC0, out[0]);
  EXPECT_EQ(0xF0, out[1]);
}

TEST(Des, RotateHalvesWrapsEachHalfOnItself) {
  struct Case {
    const char* what;
    const char* in;
    int shift;
    const char* out;
  };
  const Case cases[] = {
      // Bit 0 (top of C) re-enters at bit 27, bit 28 (top of D) at bit 55.
      {"tops, by 1", "80000008000000", 1, "00000010000001"},
      {"tops, by 2", "80000008000000", 2, "00000020000002"},
      // Bit 27 (bottom of C) moves up to bit 26; bit 55 to bit 54.
      {"bottoms, by 1", "00000010000001", 1, "00000020000002"},
      {"all ones stay", "FFFFFFFFFFFFFF", 2, "FFFFFFFFFFFFFF"},
      {"halves apart", "FFFFFFF0000000", 1, "FFFFFFF0000000"},
  };
  for (const Case& c : cases) {
    Bytes reg = FromHex(c.in);
    EXPECT_EQ(0, DES_RotateHalves(reg.data(), reg.data(), c.shift));
    EXPECT_EQ(FromHex(c.out), reg) << c.what;
  }
}

// The engine step by step, bit by bit, from the standard's tables: the
// statement its lookup tables are derived from.
void PlainKeySchedule(unsigned char* subkeys, const unsigned char* key) {
  unsigned char reg[DES_KEY_REGISTER_SIZE];
  DES_Permute(reg, key, DES_PC1, DES_KEY_REGISTER_SIZE);
  for (int i = 0; i < 16; ++i) {
    DES_RotateHalves(reg, reg, DES_SHIFTS[i]);
    DES_Permute(subkeys + DES_SUBKEY_SIZE * i, reg, DES_PC2, DES_SUBKEY_SIZE);
  }
}

void PlainRounds(unsigned char* out, const unsigned char* in, const unsigned char* subkeys, int direction) {
  unsigned char block[8];
  DES_Permute(block, in, DES_IP, 8);
  unsigned char* L = block;
  unsigned char* R = block + 4;
  for (int round = 1; round <= 16; ++round) {
    const unsigned char* k = subkeys + DES_SUBKEY_SIZE * (direction == DES_DECRYPT ? 16 - round : round - 1);
    unsigned char t[6], s[8], sOut[4], f[4];
    DES_Permute(t, R, DES_E, 6);
    for (int b = 0; b < 6; ++b) t[b] ^= k[b];
    DES_Permute(s, t, DES_SBOX_INPUT, 8);
    for (int b = 0; b < 4; ++b)
      sOut[b] = static_cast<unsigned char>(DES_SBOX[2 * b][s[2 * b]] * 16 + DES_SBOX[2 * b + 1][s[2 * b + 1]]);
    DES_Permute(f, sOut, DES_P, 4);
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
  DES_Permute(out, block, DES_IP_INVERSE, 8);
}

TEST(Des, LookupTablesAgreeWithThePlainStepsForRandomKeysAndBlocks) {
  std::mt19937_64 rng(20261231);
  for (int k = 0; k < 500; ++k) {
    Bytes key(8);
    for (unsigned char& b : key) b = static_cast<unsigned char>(rng());
    unsigned char fast[DES_SUBKEY_TABLE_SIZE], plain[DES_SUBKEY_TABLE_SIZE];
    DES_KeySchedule(fast, key.data());
    PlainKeySchedule(plain, key.data());
    ASSERT_EQ(Bytes(plain, plain + sizeof plain), Bytes(fast, fast + sizeof fast)) << "subkeys, key " << k;
    // Several blocks under one schedule, as TDEA uses it, and one block
    // through the whole operation with its own schedule.
    for (int n = 0; n < 4; ++n) {
      Bytes in(8), want(8), got(8);
      for (unsigned char& b : in) b = static_cast<unsigned char>(rng());
      for (int direction : {DES_ENCRYPT, DES_DECRYPT}) {
        PlainRounds(want.data(), in.data(), plain, direction);
        DES_Rounds(got.data(), in.data(), fast, direction);
        ASSERT_EQ(want, got) << "key " << k << ", block " << n << ", direction " << direction;
      }
      (n % 2 ? DES_DecryptBlock : DES_EncryptBlock)(got.data(), in.data(), key.data());
      PlainRounds(want.data(), in.data(), plain, n % 2 ? DES_DECRYPT : DES_ENCRYPT);
      ASSERT_EQ(want, got) << "whole block, key " << k << ", block " << n;
    }
  }
}

// ---------------------------------------------------------------- TDEA

// NIST SP 800-67 three-key example ("The qufck brown fox jump"), with a
// fourth block of pad 00 x7, 08 added, made with
// openssl enc -des-ede3 -nosalt -nopad -K 0123456789ABCDEF23456789ABCDEF01456789ABCDEF0123.
const char kTdeaKey[] = "0123456789ABCDEF23456789ABCDEF01456789ABCDEF0123";
const char kTdeaCipher[] = "A826FD8CE53B855FCCE21C8112256FE668D5C05DD9B6B9000416C946D26ACD0D";

TEST(Tdea, DecryptsThreeKeyVectorAndTakesOffThePad) {
  const Bytes key = FromHex(kTdeaKey), cipher = FromHex(kTdeaCipher);
  Bytes out(cipher.size(), 0xCC);
  int32_t len = -5;
  EXPECT_EQ(0, TDEA_Decrypt(out.data(), &len, cipher.data(), static_cast<int32_t>(cipher.size()), key.data()));
  ASSERT_EQ(24, len);
  EXPECT_EQ("The qufck brown fox jump", std::string(out.begin(), out.begin() + 24));
  EXPECT_EQ(Bytes(8, 0), Bytes(out.begin() + 24, out.end()));
}

TEST(Tdea, EncryptMatchesThreeKeyVector) {
  const Bytes key = FromHex(kTdeaKey);
  Bytes block = FromText("The qufck brown fox jump");
  for (int i = 0; i < 7; ++i) block.push_back(0);
  block.push_back(8);
  EXPECT_EQ(0, TDEA_Encrypt(block.data(), block.data(), static_cast<int32_t>(block.size()), key.data()));
  EXPECT_EQ(FromHex(kTdeaCipher), block);
}

// One or two plaintext blocks through encryption and TDEA_Decrypt, in a
// buffer with guard bytes after the decrypted ones.
struct PadCase {
  const char* what;
  std::string plainHex;
  int rc;
  int32_t len;
  std::string outHex;  // the decrypted bytes after pad removal
};

std::string Repeat(const std::string& hex, size_t times) {
  std::string r;
  for (size_t i = 0; i < times; ++i) r += hex;
  return r;
}

TEST(Tdea, PadRemoval) {
  const PadCase cases[] = {
      {"count 0 removes nothing", "4142434445464700", 0, 8, "4142434445464700"},
      {"count 8 removes the whole block", "4142434445464708", 0, 0, "0000000000000000"},
      {"count 3, other pad bytes", "41424344EEEEEE03", 0, 5, "41424344EE000000"},
      {"count 1", "4142434445464701", 0, 7, "4142434445464700"},
      {"count 16 removes both blocks", "41424344454647484142434445464710", 0, 0,
       "00000000000000000000000000000000"},
      {"count 11 over two blocks", "4142434445464748494A4B4C4D4E4F0B", 0, 5,
       "41424344450000000000000000000000"},
      {"count 9 exceeds one block", "4142434445464709", -1, 0, "0000000000000000"},
      {"count 127 exceeds two blocks", "4142434445464748494A4B4C4D4E4F7F", -1, 0,
       "00000000000000000000000000000000"},
      {"0x80 is negative", "4142434445464780", -1, 0, "0000000000000000"},
      {"0xFF is negative", "41424344454647FF", -1, 0, "0000000000000000"},
      // Long enough that 0x80 and 0xFF read as unsigned would fit as counts.
      {"0x80 is negative in 128 bytes", Repeat("41", 127) + "80", -1, 0, Repeat("00", 128)},
      {"0xFF is negative in 256 bytes", Repeat("41", 255) + "FF", -1, 0, Repeat("00", 256)},
      {"count 127 in 128 bytes", Repeat("41", 127) + "7F", 0, 1, "41" + Repeat("00", 127)},
  };
  const Bytes key = FromHex(kTdeaKey);
  for (const PadCase& c : cases) {
    Bytes cipher = FromHex(c.plainHex);
    TDEA_Encrypt(cipher.data(), cipher.data(), static_cast<int32_t>(cipher.size()), key.data());
    Bytes out(cipher.size() + 8, 0x5A);
    int32_t len = 1234;
    EXPECT_EQ(c.rc, TDEA_Decrypt(out.data(), &len, cipher.data(), static_cast<int32_t>(cipher.size()), key.data()))
        << c.what;
    EXPECT_EQ(c.len, len) << c.what;
    EXPECT_EQ(FromHex(c.outHex), Bytes(out.begin(), out.begin() + cipher.size())) << c.what;
    EXPECT_EQ(Bytes(8, 0x5A), Bytes(out.begin() + cipher.size(), out.end())) << c.what << ": wrote past the data";
  }
}

TEST(Tdea, RefusesBadArgumentsWithItsMessages) {
  const Bytes key = FromHex(kTdeaKey);
  unsigned char in[16] = {0};
  unsigned char out[16];
  const char kNull[] = "outdata,indata and key could not be null";
  const char kLen[] = "datalen is error:inlen%8!=0";
  struct Case {
    const char* what;
    unsigned char* out;
    const unsigned char* in;
    int32_t inLen;
    const unsigned char* key;
    const char* message;
  };
  const Case cases[] = {
      {"null out", nullptr, in, 8, key.data(), kNull},
      {"null in", out, nullptr, 8, key.data(), kNull},
      {"null key", out, in, 8, nullptr, kNull},
      {"9 bytes", out, in, 9, key.data(), kLen},
      {"7 bytes", out, in, 7, key.data(), kLen},
      {"negative multiple of 8", out, in, -8, key.data(), kLen},
  };
  for (const Case& c : cases) {
    int32_t len = 1234;
    int rc = 0;
    const char* complaint = nullptr;
    EXPECT_EQ("", Printed([&] { rc = TDEA_Decrypt(c.out, &len, c.in, c.inLen, c.key, &complaint); })) << c.what;
    EXPECT_STREQ(c.message, complaint) << c.what;
    EXPECT_EQ(-1, rc) << c.what;
    EXPECT_EQ(1234, len) << c.what << ": count touched";
  }
  int32_t len = 1234;
  const char* complaint = nullptr;
  EXPECT_EQ("", Printed([&] { EXPECT_EQ(0, TDEA_Decrypt(out, &len, in, 0, key.data(), &complaint)); }));
  EXPECT_EQ(nullptr, complaint);
  EXPECT_EQ(0, len) << "no block: nothing removed, count 0";
}

// ---------------------------------------------------------------- Base64

TEST(Base64, CharValuesByRange) {
  struct Case {
    unsigned char c;
    unsigned char value;
  };
  const Case cases[] = {
      {'A', 0},     {'Z', 25},    {'a', 26},    {'z', 51},    {'0', 52},    {'9', 61},
      {'+', 62},    {'/', 63},    {'=', 64},    {0x00, 4},    {' ', 36},    {0x2A, 0x2E},
      {0x2C, 0x30}, {0x2E, 0x32}, {0x80, 0x84}, {0xFB, 0xFF}, {0xFC, 0x00}, {0xFF, 0x03},
      {0x3A, 0xF9}, {0x3C, 0xFB}, {0x3E, 0xFD}, {0x40, 0xFF}, {0x5B, 20},   {0x60, 25},
      {0x7B, 64},   {0x7F, 64},
  };
  for (const Case& c : cases) EXPECT_EQ(c.value, Base64CharValue(c.c)) << "byte " << int(c.c);
}

// Decodes from an input copied into storage of exactly its length (no NUL
// after it) into a buffer of exactly the documented size, so that the
// sanitizers see any byte read or written beyond them.
Bytes Decode64(const std::string& text, int32_t* count = nullptr) {
  std::vector<char> in(text.begin(), text.end());
  Bytes out(3 * ((text.size() + 3) / 4) + 1, 0xEE);
  int32_t n = Base64Decode(out.data(), in.data(), static_cast<uint32_t>(in.size()));
  if (count) *count = n;
  EXPECT_GE(n, 0);
  EXPECT_LT(static_cast<size_t>(n), out.size());
  EXPECT_EQ(0, out[n]) << "no zero byte after the data of \"" << text << "\"";
  return Bytes(out.begin(), out.begin() + n);
}

TEST(Base64, DecodesLeniently) {
  struct Case {
    const char* what;
    std::string text;
    std::string hex;
  };
  const Case cases[] = {
      {"empty", "", ""},
      {"one group", "TWFu", "4D616E"},
      {"= in fourth place gives two bytes", "TWE=", "4D61"},
      {"= in third place gives one byte", "TQ==", "4D"},
      {"= does not end the input", "TQ==TWFu", "4D4D616E"},
      {"= in third place, fourth not =", "TQ=u", "4D"},
      {"= in first and second place is value 64", "==AA", "040000"},
      {"a blank counts as 36", "TW u", "4D692E"},
      {"tail of two", "TWFuTQ", "4D616E4D"},
      {"tail of three", "TWFuTWE", "4D616E4D61"},
      {"tail of one gives nothing", "TWFuT", "4D616E"},
      {"standard text", "S29ydmFuIGNvbmZpZw==", "4B6F7276616E20636F6E666967"},
      {"high bytes are not rejected", "\xFF\x80\xFC\x7B", "144040"},
  };
  for (const Case& c : cases) EXPECT_EQ(FromHex(c.hex), Decode64(c.text)) << c.what;
}

TEST(Base64, EmptyInputWritesTheZeroByte) {
  unsigned char out[1] = {0xEE};
  EXPECT_EQ(0, Base64Decode(out, "", 0));
  EXPECT_EQ(0, out[0]);
}

TEST(Base64, EncodeGivesTheRfcVectors) {
  const char* cases[][2] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},    {"foo", "Zm9v"},
                            {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
  for (auto& c : cases) {
    EXPECT_EQ(c[1], Base64Encode(reinterpret_cast<const unsigned char*>(c[0]), std::strlen(c[0])));
    EXPECT_EQ(FromText(c[0]), Decode64(c[1]));
  }
}

// ---------------------------------------------------------------- values

// Made with
//   { printf 'vendor_a.dll vendor_b.dll'; printf '\0\0\0\0\0\0\x07'; } |
//     openssl enc -des-ede3 -nosalt -nopad -K 4c702351762a52753d5a6b21576d5e393033340000000000 | base64 -w0
const char kValueDefaultKey[] = "6kxF6s5qDN4pecplixq0TWCqKSSYTK44YGmXGC8W7Uk=";
const char kTextDefaultKey[] = "vendor_a.dll vendor_b.dll";
//   { printf 'C:\\Program Files\\Maker\\SKF_Maker.dll'; printf '\0\0\0\x04'; } |
//     openssl enc -des-ede3 -nosalt -nopad -K 4c702351762a52753d5a6b21576d5e3930333400a5c3e10f | base64 -w0
const char kValueFilledKey[] = "Nw8v5232zZ7aBgLc2qI0bxhwdGUagvO/hgksCBarsUDoheA9KX5zEQ==";
const char kTextFilledKey[] = "C:\\Program Files\\Maker\\SKF_Maker.dll";

TEST(ConfigValue, DecodesValuesOfAnIndependentTool) {
  EXPECT_EQ(kTextDefaultKey, DecodeConfigValueWithKey(kValueDefaultKey, FromHex(kDefaultKeyHex).data()));
  EXPECT_EQ(kTextFilledKey, DecodeConfigValueWithKey(kValueFilledKey, FromHex(kFilledKeyHex).data()));
  // Under the other filler the bytes are meaningless.
  EXPECT_NE(kTextFilledKey, DecodeConfigValueWithKey(kValueFilledKey, FromHex(kDefaultKeyHex).data()));
  EXPECT_NE(kTextDefaultKey, DecodeConfigValueWithKey(kValueDefaultKey, FromHex(kFilledKeyHex).data()));
}

TEST(ConfigValue, EncoderMatchesTheIndependentTool) {
  EXPECT_EQ(kValueDefaultKey, EncodeConfigValueWithKey(kTextDefaultKey, FromHex(kDefaultKeyHex).data()));
  EXPECT_EQ(kValueFilledKey, EncodeConfigValueWithKey(kTextFilledKey, FromHex(kFilledKeyHex).data()));
}

TEST(ConfigValue, KeyBlockFromKeyText) {
  struct Case {
    const char* what;
    std::string text;
    const char* filler;
    std::string blockHex;
  };
  const Case cases[] = {
      {"19 characters", "Lp#Qv*Ru=Zk!Wm^9034", "00000000", kDefaultKeyHex},
      {"filler in the last four bytes", "Lp#Qv*Ru=Zk!Wm^9034", "A5C3E10F", kFilledKeyHex},
      {"shorter text is zero-padded", "abc", "01020304", "616263" + std::string(34, '0') + "01020304"},
      {"longer text is cut at 19", "Lp#Qv*Ru=Zk!Wm^9034XYZ", "00000000", kDefaultKeyHex},
      {"empty text", "", "FFFFFFFF", std::string(40, '0') + "FFFFFFFF"},
  };
  for (const Case& c : cases) {
    unsigned char block[kConfigKeyBlockSize];
    std::memset(block, 0xEE, sizeof block);
    FormConfigKeyBlock(reinterpret_cast<const unsigned char*>(c.text.data()), c.text.size(),
                       FromHex(c.filler).data(), block);
    EXPECT_EQ(FromHex(c.blockHex), Bytes(block, block + sizeof block)) << c.what;
  }
}

TEST(ConfigValue, BuildKeySettingDecodes) {
  unsigned char block[kConfigKeyBlockSize];
  ConfigKeyBlock(block);
  // Whatever the build's key, its own values come back.
  EXPECT_EQ(kTextFilledKey, DecodeConfigValue(EncodeConfigValue(kTextFilledKey).c_str()));
  const std::string defaultKey = "Lp#Qv*Ru=Zk!Wm^9034";
  const bool isDefault = kKorvanConfigKeyLen == defaultKey.size() &&
                         std::memcmp(kKorvanConfigKey, defaultKey.data(), defaultKey.size()) == 0 &&
                         std::memcmp(kKorvanConfigKeyFiller, "\0\0\0\0", 4) == 0;
  if (!isDefault) GTEST_SKIP() << "built with another key setting";
  EXPECT_EQ(FromHex(kDefaultKeyHex), Bytes(block, block + sizeof block));
  EXPECT_EQ(kTextDefaultKey, DecodeConfigValue(kValueDefaultKey));
}

// A value of the TDEA encryption of raw plaintext bytes under the default key.
std::string RawValue(Bytes plain) {
  const Bytes key = FromHex(kDefaultKeyHex);
  TDEA_Encrypt(plain.data(), plain.data(), static_cast<int32_t>(plain.size()), key.data());
  return Base64Encode(plain.data(), plain.size());
}

TEST(ConfigValue, EdgeCases) {
  const Bytes key = FromHex(kDefaultKeyHex);
  Bytes longPlain = FromText("x.dll");
  longPlain.resize(768, 0);
  longPlain.back() = 8;
  const std::string value1024 = RawValue(longPlain);
  ASSERT_EQ(1024u, value1024.size());
  struct Case {
    const char* what;
    std::string value;
    std::string text;
    std::string complaint;  // the decoder's refusal; nothing is ever printed
  };
  const Case cases[] = {
      {"empty", "", "", ""},
      {"12 characters give 9 bytes", "6kxF6s5qDN4p", "", "datalen is error:inlen%8!=0"},
      {"12 characters ending in = give one block", RawValue(FromText(std::string("abc\0\0\0\0\x05", 8))), "abc", ""},
      {"zero byte inside the plaintext", RawValue(FromText(std::string("ab\0cd\0\0\x03", 8))), "ab", ""},
      {"plaintext starting with zero", RawValue(FromText(std::string("\0bcdefg\x01", 8))), "", ""},
      {"pad count too large", RawValue(FromText("abcdefg\x09")), "", ""},
      {"negative pad count", RawValue(FromText("abcdefg\x90")), "", ""},
      {"1024 characters are refused", value1024, "", ""},
      {"1023 characters are not refused", value1024.substr(0, 1023), "", "datalen is error:inlen%8!=0"},
  };
  for (const Case& c : cases) {
    std::string got, complaint = "(untouched)";
    EXPECT_EQ("", Printed([&] { got = DecodeConfigValueWithKey(c.value.c_str(), key.data(), &complaint); }))
        << c.what;
    EXPECT_EQ(c.text, got) << c.what;
    EXPECT_EQ(c.complaint, complaint) << c.what;
  }
  EXPECT_EQ("", DecodeConfigValueWithKey(nullptr, key.data()));
  EXPECT_EQ("", DecodeConfigValue(nullptr));
  // A long value that is not ended within its first 1024 characters.
  std::string huge(100000, 'A');
  EXPECT_EQ("", DecodeConfigValueWithKey(huge.c_str(), key.data()));
}

TEST(ConfigValue, RoundTrips) {
  std::string longest;
  for (size_t i = 0; longest.size() < kConfigTextMax; ++i) longest += "m" + std::to_string(i) + ".dll ";
  longest.resize(kConfigTextMax);
  const std::string texts[] = {
      "",
      "a",
      "abcdefg",   // 7: one pad byte
      "abcdefgh",  // 8: a whole pad block
      "abcdefghi",
      "vendor_a.dll vendor_b.dll  C:\\Program Files\\Maker\\SKF_Maker.dll",
      "\xD6\xD0\xCE\xC4\\SKF.dll",  // code page 936 text
      longest,
  };
  const Bytes key = FromHex(kFilledKeyHex);
  for (const std::string& t : texts) {
    const std::string value = EncodeConfigValueWithKey(t, key.data());
    ASSERT_FALSE(value.empty()) << t.size();
    EXPECT_LE(value.size(), kConfigValueMax) << t.size();
    EXPECT_EQ((t.size() / 8 + 1) * 8, Decode64(value).size()) << "1 to 8 pad bytes for length " << t.size();
    EXPECT_EQ(t, DecodeConfigValueWithKey(value.c_str(), key.data())) << t.size();
  }
  EXPECT_EQ("", EncodeConfigValueWithKey(longest + "x", key.data())) << "too long";
  EXPECT_EQ("", EncodeConfigValueWithKey(std::string("a\0b", 3), key.data())) << "NUL inside";
}

TEST(ConfigValue, SameTextInParallelThreads) {
  std::string results[4];
  std::vector<std::thread> threads;
  for (std::string& r : results)
    threads.emplace_back([&r] {
      for (int i = 0; i < 20; ++i) {
        std::string t = DecodeConfigValueWithKey(kValueDefaultKey, FromHex(kDefaultKeyHex).data());
        if (t != kTextDefaultKey) {
          r = t;
          return;
        }
      }
      r = kTextDefaultKey;
    });
  for (std::thread& t : threads) t.join();
  for (const std::string& r : results) EXPECT_EQ(kTextDefaultKey, r);
}

// Light fuzzing with a fixed seed: random texts, mostly of the Base64
// alphabet with stray bytes, and random ciphertexts of whole blocks. Under
// the native build the sanitizers check every access; here the decoder must
// stay inside its buffers, print nothing but its length message, and hand
// back at most what fits.
TEST(ConfigValue, RandomValuesStayInBounds) {
  std::mt19937 rng(20240611);
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=== \t\x80\xFF";
  const Bytes key = FromHex(kDefaultKeyHex);
  for (int iter = 0; iter < 300; ++iter) {
    const size_t len = rng() % 1100;
    std::string text(len, 'A');
    for (char& ch : text) {
      const unsigned r = rng() % 64;
      ch = r == 0 ? static_cast<char>(1 + rng() % 255) : kChars[rng() % (sizeof kChars - 1)];
    }
    int32_t n = 0;
    Decode64(text, &n);
    std::string got, complaint;
    const std::string printed =
        Printed([&] { got = DecodeConfigValueWithKey(text.c_str(), key.data(), &complaint); });
    const bool decodes = !text.empty() && len <= kConfigValueMax;
    EXPECT_EQ("", printed) << "length " << len;
    EXPECT_EQ(decodes && n % 8 != 0 ? "datalen is error:inlen%8!=0" : "", complaint) << "length " << len;
    EXPECT_LE(got.size(), 767u);
    EXPECT_EQ(std::string::npos, got.find('\0'));

    Bytes cipher(8 * (1 + rng() % 96));
    for (unsigned char& b : cipher) b = static_cast<unsigned char>(rng());
    const std::string value = Base64Encode(cipher.data(), cipher.size());
    Bytes out(cipher.size());
    int32_t outLen = -1;
    const int rc = TDEA_Decrypt(out.data(), &outLen, cipher.data(), static_cast<int32_t>(cipher.size()), key.data());
    EXPECT_TRUE(rc == 0 || rc == -1);
    EXPECT_GE(outLen, 0);
    EXPECT_LE(static_cast<size_t>(outLen), cipher.size());
    std::string expected;
    for (size_t i = 0; i < out.size() && out[i] != 0; ++i) expected += static_cast<char>(out[i]);
    if (value.size() > kConfigValueMax) expected.clear();
    EXPECT_EQ(expected, DecodeConfigValueWithKey(value.c_str(), key.data())) << cipher.size() << " bytes";
  }
}

}  // namespace
