// DES and the three-key TDEA decryption with its pad rule, against OpenSSL.
// Input: a 24-byte key block, then the data (any length; one that is not a
// multiple of 8 must be refused with nothing written). The tool's TDEA
// encryption is checked on the same data.
#include <cstdint>

#include "config_encode.h"
#include "fuzz_check.h"
#include "reference.h"
#include "support/des.h"
#include "support/tdea.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < TDEA_KEY_BLOCK_SIZE) return 0;
  Block key(data, TDEA_KEY_BLOCK_SIZE);
  Block in(data + TDEA_KEY_BLOCK_SIZE, size - TDEA_KEY_BLOCK_SIZE);
  const int32_t inLen = static_cast<int32_t>(in.size());

  Block out(in.size(), 0xAA);
  int32_t outLen = 0x5A5A5A5A;
  const int rc = TDEA_Decrypt(out.bytes(), &outLen, in.bytes(), inLen, key.bytes());
  if (inLen % 8 != 0) {
    FUZZ_CHECK(rc == -1 && outLen == 0x5A5A5A5A, "length %d accepted", inLen);
    for (size_t i = 0; i < out.size(); ++i) FUZZ_CHECK(out.bytes()[i] == 0xAA, "byte %zu written", i);
    FUZZ_CHECK(TDEA_Encrypt(out.bytes(), in.bytes(), inLen, key.bytes()) == -1, "encryption accepted %d", inLen);
    return 0;
  }

  const PadResult ref = RefRemovePad(RefTdea(in.bytes(), in.size(), key.bytes(), false));
  FUZZ_CHECK(in.size() == 0 || std::memcmp(out.bytes(), ref.bytes.data(), in.size()) == 0, "plain %s, OpenSSL and pad rule %s",
             Hex(out.bytes(), in.size()).c_str(), Hex(ref.bytes.data(), in.size()).c_str());
  FUZZ_CHECK(outLen == ref.length, "length %d, expected %d", outLen, ref.length);
  FUZZ_CHECK(rc == (ref.refused ? -1 : 0), "result %d for a pad %s", rc, ref.refused ? "refused" : "taken");

  Block enc(in.size());
  FUZZ_CHECK(TDEA_Encrypt(enc.bytes(), in.bytes(), inLen, key.bytes()) == 0, "encryption refused");
  const Bytes refEnc = RefTdea(in.bytes(), in.size(), key.bytes(), true);
  FUZZ_CHECK(in.size() == 0 || std::memcmp(enc.bytes(), refEnc.data(), in.size()) == 0, "encryption differs");

  // Single DES, each key of the block on the first data block.
  if (inLen >= 8) {
    for (int k = 0; k < 3; ++k) {
      unsigned char mine[8], theirs[8];
      for (bool encrypt : {true, false}) {
        (encrypt ? DES_EncryptBlock : DES_DecryptBlock)(mine, in.bytes(), key.bytes() + 8 * k);
        RefDesBlock(theirs, in.bytes(), key.bytes() + 8 * k, encrypt);
        FUZZ_CHECK(std::memcmp(mine, theirs, 8) == 0, "DES %s with key %d", encrypt ? "encryption" : "decryption", k);
      }
    }
  }
  return 0;
}
