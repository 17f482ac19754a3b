// The PIN cache: the named section "KorvanPin" that the companion client
// creates and holds. Each operation opens, maps, reads or writes, unmaps and
// closes; nothing outlives one call.
#pragma once

#include "support/names.h"

// Section layout: the PIN as ANSI text, a zero byte, zeros to the end. Bytes
// only, nothing pointer-sized: 32-bit and x64 processes share the one section
// and the one lock.
#define KORVAN_PIN_SECTION "KorvanPin"
#define KORVAN_PIN_SECTION_SIZE 64
// Named mutex beside the section that serialises the three operations
// across threads and processes, so that no reader sees a half-written PIN.
#define KORVAN_PIN_LOCK "KorvanPinLock"
// How long an operation waits for the lock before it gives up with -1.
#define KORVAN_PIN_LOCK_WAIT_MS 1000

// 0 with a non-empty PIN and zero bytes in pin[64]; -1 for an empty,
// malformed (no zero byte) or missing cache, pin unchanged. A missing
// section starts the companion client.
int ReadPinCache(char* pin);
// Stores a PIN of at most 63 characters; 0 when stored, else -1.
int WritePinCache(const char* pin);
// Makes the 64 bytes zero; 0 when cleared, else -1.
int ClearPinCache();
// Hands the start of an existing program file to the shell; 0, or -1 when
// the file does not exist.
int RunProgram(const char* path, const char* parameters);
