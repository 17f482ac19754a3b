// The PIN cache: the named section "KorvanPin" that the companion client
// creates and holds. Each operation opens, checks, maps, reads or writes,
// unmaps and closes; nothing outlives one call. A section that is not the
// companion's (another owner, open to others) is never read or written.
#pragma once

#include <windows.h>

#include "support/names.h"

// Section layout: bytes 0-63 are the PIN area, the PIN as ANSI text, a zero
// byte, zeros to the end (what other processes read). The companion makes
// the section KORVAN_PIN_SECTION_BYTES long; the bytes after the PIN area are
// its own, laid out as PinCacheTail. Fixed-size fields only, nothing
// pointer-sized: 32-bit and x64 processes share the one section.
#define KORVAN_PIN_SECTION "KorvanPin"
#define KORVAN_PIN_SECTION_SIZE 64
#define KORVAN_PIN_SECTION_BYTES 256
// How long one hold of the cache lock may last before a waiter takes it
// over: no operation holds it for more than a few microseconds, so a hold
// this long is a holder that stopped in the middle or keeps it on purpose.
#define KORVAN_PIN_LOCK_WAIT_MS 1000

// The companion's area, at offset KORVAN_PIN_SECTION_SIZE.
struct PinCacheTail {
  // The cache lock: 0 when free, else the tag of the holder's hold. Taken
  // with an interlocked exchange by every process that maps the section, so
  // that no reader sees a half-written PIN; only who may map the section can
  // hold it.
  volatile LONG lock;
  // The last tag handed out: every hold has one of its own.
  volatile LONG tickets;
};
static_assert(sizeof(LONG) == 4, "the tail has the same layout in 32-bit and x64 processes");
static_assert(KORVAN_PIN_SECTION_SIZE + sizeof(PinCacheTail) <= KORVAN_PIN_SECTION_BYTES, "tail fits the section");

// 0 with a non-empty PIN and zero bytes in pin[64]; -1 for an empty,
// malformed (no zero byte), foreign or missing cache, pin unchanged. A
// missing section starts the companion client.
int ReadPinCache(char* pin);
// Stores a PIN of at most 63 characters; 0 when stored, else -1.
int WritePinCache(const char* pin);
// Makes the 64 bytes zero; 0 when cleared, else -1.
int ClearPinCache();
// Hands the start of an existing program file to the shell; 0, or -1 when
// the file does not exist.
int RunProgram(const char* path, const char* parameters);

// Holds the cache lock of a mapped section (its PinCacheTail) for the life
// of the object: waits while other holds come and go, and takes over one
// hold that has lasted KORVAN_PIN_LOCK_WAIT_MS. The companion takes it too.
class PinCacheLock {
 public:
  explicit PinCacheLock(PinCacheTail* tail);
  ~PinCacheLock();
  PinCacheLock(const PinCacheLock&) = delete;
  PinCacheLock& operator=(const PinCacheLock&) = delete;
  bool held() const { return tag_ != 0; }

 private:
  PinCacheTail* tail_;
  LONG tag_ = 0;
};

inline PinCacheTail* TailOf(void* view) {
  return reinterpret_cast<PinCacheTail*>(static_cast<char*>(view) + KORVAN_PIN_SECTION_SIZE);
}
