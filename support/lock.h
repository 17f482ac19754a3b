// A short lock around shared state, its scoped holder, and a condition to
// wait on while holding it. std::mutex runs on winpthread in the Windows
// builds and on the host's threads natively, so the pure logic that uses it
// builds and is tested in both. The DLL's one lock style.
#pragma once

#include <condition_variable>
#include <mutex>

class KorvanLock {
 public:
  void Acquire() { m_.lock(); }
  void Release() { m_.unlock(); }

 private:
  friend class KorvanLockHeld;
  std::mutex m_;
};

// Something that a holder of a lock waits for, and that another holder
// announces.
class KorvanCondition {
 public:
  void WakeAll() { cv_.notify_all(); }

 private:
  friend class KorvanLockHeld;
  std::condition_variable cv_;
};

class KorvanLockHeld {
 public:
  explicit KorvanLockHeld(KorvanLock& lock) : held_(lock.m_) {}
  KorvanLockHeld(const KorvanLockHeld&) = delete;
  KorvanLockHeld& operator=(const KorvanLockHeld&) = delete;

  // Lets the lock go until the condition is announced and done() holds,
  // then holds it again.
  template <typename Done>
  void WaitFor(KorvanCondition& c, Done done) {
    c.cv_.wait(held_, done);
  }

 private:
  std::unique_lock<std::mutex> held_;
};
