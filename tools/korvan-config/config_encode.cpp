#include "config_encode.h"

#include <vector>

#include "support/des.h"

int TDEA_Encrypt(unsigned char* out, const unsigned char* in, int32_t inLen, const unsigned char* key) {
  if (!out || !in || !key || inLen < 0 || inLen % 8 != 0) return -1;
  unsigned char k1[DES_SUBKEY_TABLE_SIZE], k2[DES_SUBKEY_TABLE_SIZE], k3[DES_SUBKEY_TABLE_SIZE];
  DES_KeySchedule(k1, key);
  DES_KeySchedule(k2, key + 8);
  DES_KeySchedule(k3, key + 16);
  for (int32_t pos = 0; pos < inLen; pos += 8) {
    DES_Rounds(out + pos, in + pos, k1, DES_ENCRYPT);
    DES_Rounds(out + pos, out + pos, k2, DES_DECRYPT);
    DES_Rounds(out + pos, out + pos, k3, DES_ENCRYPT);
  }
  return 0;
}

std::string Base64Encode(const unsigned char* data, size_t len) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((len + 2) / 3 * 4);
  for (size_t i = 0; i < len; i += 3) {
    const unsigned b0 = data[i];
    const unsigned b1 = i + 1 < len ? data[i + 1] : 0;
    const unsigned b2 = i + 2 < len ? data[i + 2] : 0;
    out += kAlphabet[b0 >> 2];
    out += kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
    out += i + 1 < len ? kAlphabet[((b1 & 15) << 2) | (b2 >> 6)] : '=';
    out += i + 2 < len ? kAlphabet[b2 & 63] : '=';
  }
  return out;
}

std::string EncodeConfigValueWithKey(const std::string& plain, const unsigned char keyBlock[kConfigKeyBlockSize]) {
  if (plain.size() > kConfigTextMax || plain.find('\0') != std::string::npos) return std::string();
  // Always 1 to 8 bytes of pad: the zero bytes end the text for the decoder,
  // the last one says how many to take off.
  const size_t pad = 8 - plain.size() % 8;
  std::vector<unsigned char> block(plain.begin(), plain.end());
  block.resize(plain.size() + pad, 0);
  block.back() = static_cast<unsigned char>(pad);
  TDEA_Encrypt(block.data(), block.data(), static_cast<int32_t>(block.size()), keyBlock);
  return Base64Encode(block.data(), block.size());
}

std::string EncodeConfigValue(const std::string& plain) {
  unsigned char key[kConfigKeyBlockSize];
  ConfigKeyBlock(key);
  return EncodeConfigValueWithKey(plain, key);
}
