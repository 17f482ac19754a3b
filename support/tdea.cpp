#include "tdea.h"

#include <cstdio>
#include <cstring>

#include "des.h"

int TDEA_Decrypt(unsigned char* out, int32_t* pOutLen, const unsigned char* in, int32_t inLen,
                 const unsigned char* key) {
  if (!out || !in || !key) {
    std::printf("outdata,indata and key could not be null\n");
    return -1;
  }
  // A negative length is as malformed as a broken block.
  if (inLen < 0 || inLen % 8 != 0) {
    std::printf("datalen is error:inlen%%8!=0\n");
    return -1;
  }
  const unsigned char* k1 = key;
  const unsigned char* k2 = key + 8;
  const unsigned char* k3 = key + 16;
  int32_t count = 0;
  if (pOutLen) *pOutLen = 0;
  for (int32_t pos = 0; pos < inLen; pos += 8) {
    DES_DecryptBlock(out + pos, in + pos, k3);
    DES_EncryptBlock(out + pos, out + pos, k2);
    DES_DecryptBlock(out + pos, out + pos, k1);
    count += 8;
  }
  int rc = 0;
  if (count > 0) {
    const int pad = static_cast<signed char>(out[count - 1]);
    if (pad < 0 || pad > count) {
      // Not a pad this data can carry: give nothing rather than guess.
      std::memset(out, 0, static_cast<size_t>(count));
      count = 0;
      rc = -1;
    } else {
      std::memset(out + count - pad, 0, static_cast<size_t>(pad));
      count -= pad;
    }
  }
  if (pOutLen) *pOutLen = count;
  return rc;
}
