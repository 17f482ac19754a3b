#include "tdea.h"

#include <cstring>

#include "des.h"

int TDEA_Decrypt(unsigned char* out, int32_t* pOutLen, const unsigned char* in, int32_t inLen,
                 const unsigned char* key, const char** complaint) {
  if (!out || !in || !key) {
    if (complaint) *complaint = TDEA_NULL_COMPLAINT;
    return -1;
  }
  // A negative length is as malformed as a broken block.
  if (inLen < 0 || inLen % 8 != 0) {
    if (complaint) *complaint = TDEA_LENGTH_COMPLAINT;
    return -1;
  }
  // The three key schedules are made once and serve every block.
  unsigned char k1[DES_SUBKEY_TABLE_SIZE], k2[DES_SUBKEY_TABLE_SIZE], k3[DES_SUBKEY_TABLE_SIZE];
  DES_KeySchedule(k1, key);
  DES_KeySchedule(k2, key + 8);
  DES_KeySchedule(k3, key + 16);
  int32_t count = 0;
  if (pOutLen) *pOutLen = 0;
  for (int32_t pos = 0; pos < inLen; pos += 8) {
    DES_Rounds(out + pos, in + pos, k3, DES_DECRYPT);
    DES_Rounds(out + pos, out + pos, k2, DES_ENCRYPT);
    DES_Rounds(out + pos, out + pos, k1, DES_DECRYPT);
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
