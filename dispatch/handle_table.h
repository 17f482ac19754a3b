// The handles that the DLL issues in all-token mode, one for every handle a
// vendor library hands out, so that two libraries' equal values are never
// confused and each call reaches the library that issued its handle. No
// Win32 in here: it builds natively, where it is tested and fuzzed.
//
// A value is  space (6 bits) | (generation (11 bits) | slot (15 bits)) ^ key.
// The slot makes a lookup one index; the generation, bumped whenever a slot
// is freed, makes a closed handle's value fail; the space, the same for all
// handles of one process and never 0, makes a small number that a library
// issued itself fail. The key, a per-process scramble of the lower 26 bits,
// makes a value from another process fail even when the two spaces are
// alike: its slot and generation come out as others here. A freed slot is
// taken again only when more than kQuarantine slots are free, so a value
// comes back only after kQuarantine * 2048 closes, and the table stops
// growing at the largest number of live handles plus kQuarantine.
//
// A call holds the handles it passes to a library (Acquire, Release) while
// the library has them. A close first marks its handle and every handle
// below it closing, so that no new call, lookup or issue gets through them,
// and waits until no call holds any of them and no close of a handle below
// it is still at its library; only then does it reach its own library, so
// that a library never gets a call on a handle after its close.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/lock.h"

enum HandleKind : uint8_t {
  kNoHandle = 0,
  kDeviceHandle,
  kApplicationHandle,
  kContainerHandle,
  kKeyHandle,
  kAgreementHandle,
  kHashHandle,
  kMacHandle,
  kHandleKindCount
};

// A set of kinds, one bit each.
typedef unsigned HandleKinds;
constexpr HandleKinds KindBit(HandleKind k) { return 1u << k; }
// What SKF_CloseHandle closes.
constexpr HandleKinds kCloseHandleKinds =
    KindBit(kKeyHandle) | KindBit(kAgreementHandle) | KindBit(kHashHandle) | KindBit(kMacHandle);
const char* HandleKindName(HandleKind kind);

typedef uint32_t HandleValue;

// What a handle stands for.
struct HandleEntry {
  HandleKind kind = kNoHandle;
  int record = -1;         // the record of the library that issued it
  void* own = nullptr;     // that library's own handle
  HandleValue parent = 0;  // the device, application or container it belongs to; 0 for a device
};

class HandleTable {
 public:
  static const unsigned kSlotBits = 15;
  static const unsigned kGenerationBits = 11;
  static const unsigned kSpaceBits = 6;
  static const size_t kMaxSlots = size_t(1) << kSlotBits;
  static const size_t kQuarantine = 1024;
  static const int kMaxRecords = 64;

  // space: 1..63, the process's value space. maxSlots: at most kMaxSlots.
  // key: the scramble of the generation and slot bits (its upper bits are
  // not used).
  explicit HandleTable(unsigned space, size_t maxSlots = kMaxSlots, uint32_t key = 0);

  // A new handle for a library's own handle `own`, issued through the handle
  // `from` (0 for a device). Its parent is `from` when that is a device,
  // application or container, else from's own parent: keys, agreements,
  // hashes and MACs have no children, so closing one ends nothing else.
  // 0 when `from` is not live, when it belongs to another record, when the
  // record is out of range, or when the table is full.
  HandleValue Issue(HandleKind kind, int record, void* own, uint64_t from);

  // The entry of a live handle of one of the kinds; false for 0, a closed
  // or closing or never issued value, one of another space or of another
  // kind.
  bool Resolve(uint64_t value, HandleKinds kinds, HandleEntry* out) const;

  // Resolve, and holds the handle for a call until Release: a close of it
  // or of a handle above it waits until then.
  bool Acquire(uint64_t value, HandleKinds kinds, HandleEntry* out);
  void Release(uint64_t value);

  // The first half of a close: marks a live handle of one of the kinds and
  // every handle below it closing (refused from now on), then waits until
  // no call holds any of them and no close of one below it is between its
  // halves. *out gets its entry. False, with nothing marked, when value is
  // not a live handle of those kinds or is closing already (another close
  // has it). The caller then closes it at its library and calls EndClose.
  bool BeginClose(uint64_t value, HandleKinds kinds, HandleEntry* out = nullptr);
  // Ends the handle that BeginClose marked and every handle below it; the
  // number ended.
  size_t EndClose(uint64_t value);
  // Both halves at once: the number of handles ended, 0 when value was not
  // a live handle of those kinds.
  size_t Close(uint64_t value, HandleKinds kinds, HandleEntry* out = nullptr);

  // Ends every handle that a record's library issued.
  size_t CloseRecord(int record);

  size_t Live() const;
  size_t LiveOf(int record) const;  // a library is kept loaded while this is above 0
  size_t Slots() const;             // slots taken so far, live or free
  unsigned Space() const { return space_; }

 private:
  struct Slot {
    HandleEntry entry;
    uint32_t generation = 0;
    bool live = false;
    bool closing = false;   // refused: a close of it or of one above it has begun
    bool closeTop = false;  // the handle a close began with, until its EndClose
    uint32_t refs = 0;      // calls that hold it
    int32_t parentSlot = -1;
    int32_t firstChild = -1, nextSibling = -1, prevSibling = -1;
    int32_t nextFree = -1;
  };

  HandleValue ValueOf(size_t slot) const;
  // The slot of a live handle of the kinds, or -1.
  int32_t Find(uint64_t value, HandleKinds kinds) const;
  int32_t TakeSlot();
  void Free(int32_t slot);
  void Unlink(int32_t slot);
  // The slots of a subtree, into pending_.
  void Subtree(int32_t top);
  // Whether a close that began at top may reach its library now.
  bool Quiet(int32_t top);

  mutable KorvanCondition quiet_;

  mutable KorvanLock lock_;
  const unsigned space_;
  const size_t maxSlots_;
  const uint32_t key_;
  std::vector<Slot> slots_;
  int32_t freeHead_ = -1, freeTail_ = -1;
  size_t freeCount_ = 0;
  size_t live_ = 0;
  size_t liveOf_[kMaxRecords] = {};
  std::vector<int32_t> pending_;  // the walk of a cascade
};
