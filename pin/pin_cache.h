// The PIN cache: the named section "KorvanPin" that the companion client
// creates and holds. Each operation opens, checks, maps, reads or writes,
// unmaps and closes; nothing outlives one call. A section that is not the
// companion's (another owner, open to others) is never read or written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "pin_binding.h"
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
  // What the PIN in the PIN area was verified on (PinBinding), valid while
  // bound is KORVAN_PIN_BOUND and pinCheck is the fingerprint of the PIN
  // area: a PIN that another process wrote into the area without a binding
  // is bound to nothing and offered to no one.
  ULONG bound;
  ULONG pinType;
  uint64_t device;
  uint64_t application;
  uint64_t pinCheck;
};
#define KORVAN_PIN_BOUND 0x4B504231UL

// After the tail: what the bound PIN was verified on, in words, for the
// doctor (never the PIN). Valid while the tail is bound and device,
// application and pinType equal the tail's: a writer that knows no label
// leaves one that no longer matches. Texts are cut to their fields, always
// with a zero byte.
struct PinCacheLabel {
  uint64_t device;
  uint64_t application;
  ULONG pinType;
  ULONG reserved;
  char library[32];
  char token[64];
  char applicationName[32];
};
#define KORVAN_PIN_LABEL_OFFSET (KORVAN_PIN_SECTION_SIZE + sizeof(PinCacheTail))
static_assert(sizeof(LONG) == 4 && sizeof(ULONG) == 4, "the tail has the same layout in 32-bit and x64 processes");
static_assert(offsetof(PinCacheTail, device) == 16 && offsetof(PinCacheTail, pinCheck) == 32 &&
                  sizeof(PinCacheTail) == 40,
              "the tail has the same layout in 32-bit and x64 processes");
static_assert(sizeof(PinCacheLabel) == 152, "the label has the same layout in 32-bit and x64 processes");
static_assert(KORVAN_PIN_LABEL_OFFSET + sizeof(PinCacheLabel) <= KORVAN_PIN_SECTION_BYTES,
              "tail and label fit the section");

// 0 with a non-empty PIN and zero bytes in pin[64]; -1 for an empty,
// malformed (no zero byte), foreign or missing cache, pin unchanged. A
// missing section starts the companion client.
int ReadPinCache(char* pin);
// Stores a PIN of at most 63 characters, bound to nothing; 0 when stored,
// else -1.
int WritePinCache(const char* pin);
// As ReadPinCache, but only a PIN bound to exactly that binding: a PIN
// verified on another token, application or PIN type, or bound to nothing,
// counts as no PIN.
int ReadPinCacheFor(const PinBinding& binding, char* pin);
// As WritePinCache, with the binding the PIN was verified on and, when
// given, the label that names it. A binding that is not known stores
// nothing (-1) and leaves the cache as it was.
int WritePinCacheFor(const PinBinding& binding, const char* pin, const DeviceIdentity* device = nullptr,
                     const char* application = nullptr);
// Makes the 64 bytes and the binding zero; 0 when cleared, else -1.
int ClearPinCache();
// Clears the cache only when it holds a PIN bound to that token and
// application, of that PIN type or, with anyType, of any: 1 when it did,
// 0 when it holds none of theirs, -1 without a cache of the companion's.
int ClearPinCacheOf(const PinBinding& binding, bool anyType);

// What the doctor may know of the cache, never the PIN.
struct PinCacheState {
  bool cached = false;   // a non-empty PIN is in the PIN area
  bool bound = false;    // bound to a token (the binding's fingerprint holds)
  bool labelled = false; // and the label names that binding
  ULONG pinType = 0;
  std::string library, token, application;
};
// Reads a mapped section's state under its lock; false when the lock
// could not be had.
bool ReadPinCacheState(char* view, PinCacheState* state);
// Once per process, after a cache operation found "KorvanPin" made by
// someone else: true with who owns it, in words, for the log.
bool TakeSquatterNote(std::string* who);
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

inline PinCacheLabel* LabelOf(void* view) {
  return reinterpret_cast<PinCacheLabel*>(static_cast<char*>(view) + KORVAN_PIN_LABEL_OFFSET);
}
inline PinCacheTail* TailOf(void* view) {
  return reinterpret_cast<PinCacheTail*>(static_cast<char*>(view) + KORVAN_PIN_SECTION_SIZE);
}
