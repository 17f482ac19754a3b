#include "config_decode.h"

#include <cstring>

#include "korvan_config_key.h"
#include "support/base64.h"
#include "support/tdea.h"

void FormConfigKeyBlock(const unsigned char* keyText, size_t keyLen, const unsigned char filler[4],
                        unsigned char block[kConfigKeyBlockSize]) {
  std::memset(block, 0, kConfigKeyBlockSize);
  std::memcpy(block, keyText, keyLen < kConfigKeyTextMax ? keyLen : kConfigKeyTextMax);
  std::memcpy(block + 20, filler, 4);
}

void ConfigKeyBlock(unsigned char block[kConfigKeyBlockSize]) {
  FormConfigKeyBlock(kKorvanConfigKey, kKorvanConfigKeyLen, kKorvanConfigKeyFiller, block);
}

std::string DecodeConfigValueWithKey(const char* value, const unsigned char keyBlock[kConfigKeyBlockSize],
                                     std::string* complaint) {
  if (complaint) complaint->clear();
  if (!value || !*value) return std::string();
  // Never looks further than one character past the longest value.
  const size_t len = strnlen(value, kConfigValueMax + 1);
  if (len > kConfigValueMax) return std::string();

  // 1023 characters decode to at most 768 bytes: both buffers have room,
  // and the second always keeps a zero byte after the decrypted ones.
  unsigned char decoded[1024];
  unsigned char plain[1024];
  std::memset(decoded, 0, sizeof decoded);
  const int32_t n = Base64Decode(decoded, value, static_cast<uint32_t>(len));
  std::memset(plain, 0, sizeof plain);
  int32_t plainLen = 0;
  const char* refused = nullptr;
  TDEA_Decrypt(plain, &plainLen, decoded, n, keyBlock, &refused);
  if (complaint && refused) *complaint = refused;
  return std::string(reinterpret_cast<const char*>(plain));
}

std::string DecodeConfigValue(const char* value, std::string* complaint) {
  unsigned char key[kConfigKeyBlockSize];
  ConfigKeyBlock(key);
  return DecodeConfigValueWithKey(value, key, complaint);
}
