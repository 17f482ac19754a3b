// Records that calls on other threads read while an enumeration puts new
// ones in place. A record is built aside, then made visible in its slot
// with one pointer store: a reader that loads the pointer once sees one
// whole record, never a half-written one. Every record published is kept
// for the life of the table (one equal to an earlier one is used again),
// so a pointer once read never dangles and the copies grow only with the
// distinct records made. No Win32 in here: it builds natively, where it is
// tested under ThreadSanitizer.
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>

#include "support/lock.h"

// Same(a, b): whether two records are alike in every field that a reader uses.
template <typename Record, size_t N, typename Same>
class PublishedRecords {
 public:
  PublishedRecords() {
    for (auto& s : slots_) s.store(&empty_, std::memory_order_relaxed);
  }
  PublishedRecords(const PublishedRecords&) = delete;
  PublishedRecords& operator=(const PublishedRecords&) = delete;

  static constexpr size_t kSize = N;

  // The record in slot i: never null (the empty record where nothing was
  // published or the slot was emptied).
  const Record* Get(size_t i) const { return slots_[i].load(std::memory_order_acquire); }
  const Record* Empty() const { return &empty_; }

  // Makes a copy of rec the record of slot i.
  const Record* Publish(size_t i, const Record& rec) {
    const Record* kept = Keep(rec);
    slots_[i].store(kept, std::memory_order_release);
    return kept;
  }
  void Clear(size_t i) { slots_[i].store(&empty_, std::memory_order_release); }

  // The current slot, -1 until one is made current.
  int CurrentIndex() const { return current_.load(std::memory_order_acquire); }
  // The current slot's record, null until one is made current.
  const Record* Current() const {
    const int c = CurrentIndex();
    return c < 0 ? nullptr : Get(static_cast<size_t>(c));
  }
  void MakeCurrent(int i) { current_.store(i, std::memory_order_release); }

  // Every slot empty and none current; the kept copies stay.
  void Forget() {
    current_.store(-1, std::memory_order_release);
    for (size_t i = 0; i < N; ++i) Clear(i);
  }

 private:
  const Record* Keep(const Record& rec) {
    if (Same()(rec, empty_)) return &empty_;
    KorvanLockHeld held(keptLock_);
    for (const Record& k : kept_)
      if (Same()(k, rec)) return &k;
    kept_.push_back(rec);  // a deque never moves what it holds
    return &kept_.back();
  }

  const Record empty_{};
  std::atomic<const Record*> slots_[N];
  std::atomic<int> current_{-1};
  KorvanLock keptLock_;
  std::deque<Record> kept_;
};
