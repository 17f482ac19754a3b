#include "reference.h"

#define OPENSSL_SUPPRESS_DEPRECATED  // the DES block functions
#include <openssl/des.h>
#include <openssl/evp.h>

// Standard Base64 with "=" padding.
std::string RefBase64Encode(const unsigned char* data, size_t n) {
  std::string out(4 * ((n + 2) / 3) + 1, '\0');
  const int len = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[0]), data, static_cast<int>(n));
  out.resize(static_cast<size_t>(len));
  return out;
}

// One canonical group of four: "xxxx", "xxx=" or "xx==".
Bytes RefBase64DecodeGroup(const char group[4]) {
  unsigned char out[4];
  const int n = EVP_DecodeBlock(out, reinterpret_cast<const unsigned char*>(group), 4);
  if (n != 3) return Bytes();
  const int pads = (group[3] == '=') + (group[2] == '=');
  return Bytes(out, out + 3 - pads);
}

void RefDesBlock(unsigned char out[8], const unsigned char in[8], const unsigned char key[8], bool encrypt) {
  DES_cblock k, i, o;
  std::memcpy(k, key, 8);
  std::memcpy(i, in, 8);
  DES_key_schedule ks;
  DES_set_key_unchecked(&k, &ks);
  DES_ecb_encrypt(&i, &o, &ks, encrypt ? DES_ENCRYPT : DES_DECRYPT);
  std::memcpy(out, o, 8);
}

// D(K1, E(K2, D(K3, block))) for every block (encrypt: the reverse).
Bytes RefTdea(const unsigned char* in, size_t n, const unsigned char key[24], bool encrypt) {
  DES_cblock k1, k2, k3;
  std::memcpy(k1, key, 8);
  std::memcpy(k2, key + 8, 8);
  std::memcpy(k3, key + 16, 8);
  DES_key_schedule s1, s2, s3;
  DES_set_key_unchecked(&k1, &s1);
  DES_set_key_unchecked(&k2, &s2);
  DES_set_key_unchecked(&k3, &s3);
  Bytes out(n);
  for (size_t pos = 0; pos + 8 <= n; pos += 8) {
    DES_cblock i, o;
    std::memcpy(i, in + pos, 8);
    DES_ecb3_encrypt(&i, &o, &s1, &s2, &s3, encrypt ? DES_ENCRYPT : DES_DECRYPT);
    std::memcpy(&out[pos], o, 8);
  }
  return out;
}

