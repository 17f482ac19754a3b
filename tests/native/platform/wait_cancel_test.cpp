// The device wait's pause and cancel: a cancel ends every pause of a watch
// made before it, at once, and none made after it.
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "platform/platform.h"

namespace {

using Clock = std::chrono::steady_clock;

long ElapsedMs(Clock::time_point since) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

TEST(CancelWatchTest, CancelEndsEveryPausingWaitAtOnce) {
  const int kWaits = 8;
  std::atomic<int> ready{0};
  std::vector<long> took(kWaits, -1);
  std::vector<std::thread> waits;
  for (int i = 0; i < kWaits; ++i)
    waits.emplace_back([&, i] {
      platform::CancelWatch watch;
      // Counted only once the watch exists: the cancel does not reach a watch made after it, and
      // such a thread would go on pausing.
      ++ready;
      const auto start = Clock::now();
      while (!watch.Cancelled()) watch.Pause(60000);
      // Each thread writes only its own element of the presized vector, read after the joins, so
      // no lock is needed.
      took[i] = ElapsedMs(start);
    });
  while (ready < kWaits) std::this_thread::yield();
  // Gives the threads time to get from the counter into Pause, so that the cancel finds them
  // waiting.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  platform::CancelEveryWait();
  for (auto& w : waits) w.join();
  for (long ms : took) EXPECT_LT(ms, 10000) << "a pause of 60 s ended by the cancel";
}

TEST(CancelWatchTest, AWatchMadeAfterACancelIsNotCancelled) {
  platform::CancelEveryWait();
  platform::CancelWatch watch;
  EXPECT_FALSE(watch.Cancelled());
  const auto start = Clock::now();
  watch.Pause(50);
  // ElapsedMs cuts off fractions, so 49.9 ms counts as 49; the limit leaves 5 ms of room.
  EXPECT_GE(ElapsedMs(start), 45) << "the pause lasts its time";
  EXPECT_FALSE(watch.Cancelled());
}

TEST(CancelWatchTest, ACancelBeforeThePauseIsNotMissed) {
  platform::CancelWatch watch;
  platform::CancelEveryWait();
  const auto start = Clock::now();
  watch.Pause(60000);
  EXPECT_LT(ElapsedMs(start), 10000);
  EXPECT_TRUE(watch.Cancelled());
}

}  // namespace
