#include "handle_table.h"

namespace {

const uint32_t kSlotMask = (1u << HandleTable::kSlotBits) - 1;
const uint32_t kGenerationMask = (1u << HandleTable::kGenerationBits) - 1;
const unsigned kSpaceShift = HandleTable::kSlotBits + HandleTable::kGenerationBits;
const unsigned kSpaceMask = (1u << HandleTable::kSpaceBits) - 1;
const uint32_t kLowMask = (1u << kSpaceShift) - 1;  // generation and slot

bool HasChildren(HandleKind kind) {
  return kind == kDeviceHandle || kind == kApplicationHandle || kind == kContainerHandle;
}

}  // namespace

const char* HandleKindName(HandleKind kind) {
  switch (kind) {
    case kDeviceHandle: return "device";
    case kApplicationHandle: return "application";
    case kContainerHandle: return "container";
    case kKeyHandle: return "key";
    case kAgreementHandle: return "agreement";
    case kHashHandle: return "hash";
    case kMacHandle: return "mac";
    default: return "none";
  }
}

HandleTable::HandleTable(unsigned space, size_t maxSlots, uint32_t key)
    : space_((space & kSpaceMask) ? (space & kSpaceMask) : 1),
      maxSlots_(maxSlots && maxSlots < kMaxSlots ? maxSlots : kMaxSlots),
      key_(key & kLowMask) {}

HandleValue HandleTable::ValueOf(size_t slot) const {
  const uint32_t low = (slots_[slot].generation << kSlotBits) | static_cast<uint32_t>(slot);
  return (HandleValue(space_) << kSpaceShift) | (low ^ key_);
}

int32_t HandleTable::Find(uint64_t value, HandleKinds kinds) const {
  if (value >> kSpaceShift != space_) return -1;  // also every value above 32 bits
  const uint32_t low = (static_cast<uint32_t>(value) & kLowMask) ^ key_;
  const uint32_t slot = low & kSlotMask;
  const uint32_t generation = (low >> kSlotBits) & kGenerationMask;
  if (slot >= slots_.size()) return -1;
  const Slot& s = slots_[slot];
  if (!s.live || s.generation != generation || !(kinds & KindBit(s.entry.kind))) return -1;
  return static_cast<int32_t>(slot);
}

int32_t HandleTable::TakeSlot() {
  const bool full = slots_.size() >= maxSlots_;
  if (freeCount_ > kQuarantine || (full && freeCount_ > 0)) {
    int32_t slot = freeHead_;
    freeHead_ = slots_[slot].nextFree;
    if (freeHead_ < 0) freeTail_ = -1;
    --freeCount_;
    slots_[slot].nextFree = -1;
    return slot;
  }
  if (full) return -1;
  slots_.emplace_back();
  return static_cast<int32_t>(slots_.size() - 1);
}

HandleValue HandleTable::Issue(HandleKind kind, int record, void* own, uint64_t from) {
  if (kind <= kNoHandle || kind >= kHandleKindCount || record < 0 || record >= kMaxRecords) return 0;
  KorvanLockHeld held(lock_);
  int32_t parent = -1;
  if (from) {
    int32_t through = Find(from, ~0u);
    if (through < 0 || slots_[through].closing || slots_[through].entry.record != record) return 0;
    parent = HasChildren(slots_[through].entry.kind) ? through : slots_[through].parentSlot;
  }
  int32_t slot = TakeSlot();
  if (slot < 0) return 0;
  Slot& s = slots_[slot];
  s.live = true;
  s.entry.kind = kind;
  s.entry.record = record;
  s.entry.own = own;
  s.entry.parent = parent >= 0 ? ValueOf(parent) : 0;
  s.parentSlot = parent;
  s.firstChild = -1;
  s.prevSibling = -1;
  s.nextSibling = -1;
  if (parent >= 0) {
    s.nextSibling = slots_[parent].firstChild;
    if (s.nextSibling >= 0) slots_[s.nextSibling].prevSibling = slot;
    slots_[parent].firstChild = slot;
  }
  ++live_;
  ++liveOf_[record];
  return ValueOf(slot);
}

bool HandleTable::Resolve(uint64_t value, HandleKinds kinds, HandleEntry* out) const {
  KorvanLockHeld held(lock_);
  int32_t slot = Find(value, kinds);
  if (slot < 0 || slots_[slot].closing) return false;
  if (out) *out = slots_[slot].entry;
  return true;
}

bool HandleTable::Acquire(uint64_t value, HandleKinds kinds, HandleEntry* out) {
  KorvanLockHeld held(lock_);
  int32_t slot = Find(value, kinds);
  if (slot < 0 || slots_[slot].closing) return false;
  ++slots_[slot].refs;
  if (out) *out = slots_[slot].entry;
  return true;
}

void HandleTable::Release(uint64_t value) {
  KorvanLockHeld held(lock_);
  // A held slot is never freed, so the value still finds it.
  int32_t slot = Find(value, ~0u);
  if (slot < 0 || slots_[slot].refs == 0) return;
  if (--slots_[slot].refs == 0 && slots_[slot].closing) quiet_.WakeAll();
}

void HandleTable::Subtree(int32_t top) {
  pending_.clear();
  pending_.push_back(top);
  for (size_t i = 0; i < pending_.size(); ++i)
    for (int32_t c = slots_[pending_[i]].firstChild; c >= 0; c = slots_[c].nextSibling) pending_.push_back(c);
}

bool HandleTable::Quiet(int32_t top) {
  Subtree(top);
  for (int32_t slot : pending_)
    if (slots_[slot].refs > 0 || (slot != top && slots_[slot].closeTop)) return false;
  return true;
}

bool HandleTable::BeginClose(uint64_t value, HandleKinds kinds, HandleEntry* out) {
  KorvanLockHeld held(lock_);
  int32_t top = Find(value, kinds);
  if (top < 0 || slots_[top].closing) return false;
  if (out) *out = slots_[top].entry;
  Subtree(top);
  for (int32_t slot : pending_) slots_[slot].closing = true;
  slots_[top].closeTop = true;
  // Marked, the subtree cannot grow or be closed by another; it shrinks
  // only by the closes below it that began earlier.
  held.WaitFor(quiet_, [&] { return Quiet(top); });
  return true;
}

size_t HandleTable::EndClose(uint64_t value) {
  size_t ended = 0;
  {
    KorvanLockHeld held(lock_);
    int32_t top = Find(value, ~0u);
    if (top < 0 || !slots_[top].closeTop) return 0;
    Unlink(top);
    Subtree(top);
    for (int32_t slot : pending_) {
      slots_[slot].parentSlot = slots_[slot].prevSibling = slots_[slot].nextSibling = -1;
      Free(slot);
      ++ended;
    }
  }
  quiet_.WakeAll();
  return ended;
}

void HandleTable::Unlink(int32_t slot) {
  Slot& s = slots_[slot];
  if (s.prevSibling >= 0)
    slots_[s.prevSibling].nextSibling = s.nextSibling;
  else if (s.parentSlot >= 0)
    slots_[s.parentSlot].firstChild = s.nextSibling;
  if (s.nextSibling >= 0) slots_[s.nextSibling].prevSibling = s.prevSibling;
  s.parentSlot = s.prevSibling = s.nextSibling = -1;
}

void HandleTable::Free(int32_t slot) {
  Slot& s = slots_[slot];
  s.live = false;
  s.closing = s.closeTop = false;
  s.refs = 0;
  s.generation = (s.generation + 1) & kGenerationMask;
  --live_;
  --liveOf_[s.entry.record];
  s.entry = HandleEntry();
  s.firstChild = -1;
  s.nextFree = -1;
  if (freeTail_ >= 0)
    slots_[freeTail_].nextFree = slot;
  else
    freeHead_ = slot;
  freeTail_ = slot;
  ++freeCount_;
}

size_t HandleTable::Close(uint64_t value, HandleKinds kinds, HandleEntry* out) {
  if (!BeginClose(value, kinds, out)) return 0;
  return EndClose(value);
}

size_t HandleTable::CloseRecord(int record) {
  if (record < 0 || record >= kMaxRecords) return 0;
  size_t ended = 0;
  for (;;) {
    uint64_t value = 0;
    {
      KorvanLockHeld held(lock_);
      if (!liveOf_[record]) return ended;
      for (size_t i = 0; i < slots_.size() && !value; ++i)
        if (slots_[i].live && slots_[i].entry.record == record && slots_[i].parentSlot < 0) value = ValueOf(i);
    }
    const size_t n = value ? Close(value, ~0u) : 0;
    if (!n) return ended;  // none left, or another close has it
    ended += n;
  }
}

size_t HandleTable::Live() const {
  KorvanLockHeld held(lock_);
  return live_;
}

size_t HandleTable::LiveOf(int record) const {
  if (record < 0 || record >= kMaxRecords) return 0;
  KorvanLockHeld held(lock_);
  return liveOf_[record];
}

size_t HandleTable::Slots() const {
  KorvanLockHeld held(lock_);
  return slots_.size();
}
