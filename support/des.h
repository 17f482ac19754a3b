// DES block cipher (FIPS 46-3), used to decrypt the Config.ini values.
//
// Bit strings: a string of n bytes holds bits 0 to 8n-1, bit 0 being the most
// significant bit of the first byte. The standard's bit k is bit k-1 here.
// Every function returns 0; a step that returned anything else would be
// reported on standard output and its code passed on.
//
// The key schedule and the rounds run on lookup tables derived at compile
// time from the standard's tables below. DES_Permute and DES_RotateHalves
// are the plain bit-by-bit steps those tables stand for; at compile time,
// published vectors are run through the plain steps and through the tables,
// and the build fails when either gives another answer.
#pragma once

#include <cstdint>

enum { DES_ENCRYPT = 0, DES_DECRYPT = 1 };

// Sizes of the engine's work areas.
enum { DES_BLOCK_SIZE = 8, DES_KEY_REGISTER_SIZE = 7, DES_SUBKEY_SIZE = 6, DES_SUBKEY_TABLE_SIZE = 96 };

// The tables of FIPS 46-3, holding the standard's bit numbers minus one: IP,
// its inverse, E, P, PC-1 and PC-2 as DES_Permute tables; the left shifts of
// the key schedule; the S-boxes S1 to S8 (row 0 columns 0 to 15, then rows 1
// to 3); and the table that spreads the 48 S-box input bits over 8 bytes, byte
// g being the row of group g times 16 plus its column.
extern const int32_t DES_IP[64];
extern const int32_t DES_IP_INVERSE[64];
extern const int32_t DES_E[48];
extern const int32_t DES_P[32];
extern const int32_t DES_PC1[56];
extern const int32_t DES_PC2[48];
extern const int DES_SHIFTS[16];
extern const int32_t DES_SBOX_INPUT[64];
extern const int32_t DES_SBOX[8][64];

// Output bit 8i+j (i < count bytes) is the input bit numbered by entry 8i+j of
// the table; an entry of -1 gives a 0 bit. out and in must not overlap.
int DES_Permute(unsigned char* out, const unsigned char* in, const int32_t* table, int count);
// Rotates both 28-bit halves C (bits 0..27) and D (bits 28..55) of a 7-byte
// key register left by shift bits. out may be in.
int DES_RotateHalves(unsigned char* out, const unsigned char* in, int shift);
// Fills the 96-byte table with the sixteen 6-byte subkeys of an 8-byte key.
// A table serves any number of blocks under that key (DES_Rounds).
int DES_KeySchedule(unsigned char* subkeys, const unsigned char* key);
// The sixteen rounds between IP and its inverse; direction DES_ENCRYPT or
// DES_DECRYPT. out may be in.
int DES_Rounds(unsigned char* out, const unsigned char* in, const unsigned char* subkeys, int direction);
// One 8-byte block under an 8-byte key (its key schedule, then its rounds).
// out may be in.
int DES_EncryptBlock(unsigned char* out, const unsigned char* in, const unsigned char* key);
int DES_DecryptBlock(unsigned char* out, const unsigned char* in, const unsigned char* key);
