// Three-key Triple DES decryption (ECB) of the Config.ini values, with the
// removal of the trailing pad.
#pragma once

#include <cstdint>

enum { TDEA_KEY_BLOCK_SIZE = 24 };

// Decrypts inLen bytes (a multiple of 8) of in into out (at least inLen
// bytes): plaintext = D(K1, E(K2, D(K3, block))) for every 8-byte block, K1
// to K3 being bytes 0-7, 8-15 and 16-23 of key. The last decrypted byte is the
// pad count n: the last n bytes are zeroed and *pOutLen receives inLen - n.
// A pad count that is negative (a byte of 0x80 or more) or larger than the
// decrypted length zeroes the decrypted bytes and gives a length of 0.
// Returns 0, or -1 when refused: a null pointer or a length that is not a
// non-negative multiple of 8 (*pOutLen untouched; with complaint given, it
// is set to the text that says which), or a pad count out of range. Nothing
// is printed: the caller, a library inside someone else's process, decides
// where the text goes.
int TDEA_Decrypt(unsigned char* out, int32_t* pOutLen, const unsigned char* in, int32_t inLen,
                 const unsigned char* key, const char** complaint = nullptr);

// The texts of the two refusals.
#define TDEA_NULL_COMPLAINT "outdata,indata and key could not be null"
#define TDEA_LENGTH_COMPLAINT "datalen is error:inlen%8!=0"
