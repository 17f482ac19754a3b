// The router of a process, chosen once: one atomic pointer, null until the
// choice and then never changed, so that no thread can see a mode half set.
// No Win32 in here: it builds natively, where it is tested under
// ThreadSanitizer.
#pragma once

#include <atomic>

template <typename Router>
class RouterChoice {
 public:
  // The router chosen, or null before the choice.
  const Router* Chosen() const { return chosen_.load(std::memory_order_acquire); }

  // Chooses r unless a router is chosen already; the router that holds.
  const Router* Choose(const Router* r) {
    const Router* before = nullptr;
    if (chosen_.compare_exchange_strong(before, r, std::memory_order_acq_rel, std::memory_order_acquire)) return r;
    return before;
  }

  // Back to "not chosen": for the tests.
  void Forget() { chosen_.store(nullptr, std::memory_order_release); }

 private:
  std::atomic<const Router*> chosen_{nullptr};
};
