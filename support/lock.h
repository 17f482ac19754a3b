// A short lock around shared state, and its scoped holder. std::mutex runs
// on winpthread in the Windows builds and on the host's threads natively,
// so the pure logic that uses it builds and is tested in both.
#pragma once

#include <mutex>

class KorvanLock {
 public:
  void Acquire() { m_.lock(); }
  void Release() { m_.unlock(); }

 private:
  std::mutex m_;
};

class KorvanLockHeld {
 public:
  explicit KorvanLockHeld(KorvanLock& lock) : lock_(lock) { lock_.Acquire(); }
  ~KorvanLockHeld() { lock_.Release(); }
  KorvanLockHeld(const KorvanLockHeld&) = delete;
  KorvanLockHeld& operator=(const KorvanLockHeld&) = delete;

 private:
  KorvanLock& lock_;
};
