// SKF_WaitForDevEvent over the two makers' copies: a token that comes or
// goes (TV_SetDevices) is reported with its name, in either mode;
// SKF_CancelWaitForDevEvent ends a waiting thread at once, and a wait that
// begins after a cancel is not ended by it.
#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "router_env.h"

namespace rt {
namespace {

using Clock = std::chrono::steady_clock;

struct Event {
  ULONG rv = 0;
  std::string name;
  ULONG event = 0;
  Clock::time_point at;
};

// A wait on a thread of its own, with a name buffer of capacity bytes on
// the heap.
std::future<Event> WaitAsync(ULONG capacity = 256) {
  return std::async(std::launch::async, [capacity] {
    Event e;
    char* name = static_cast<char*>(std::malloc(capacity));
    ULONG len = capacity;
    e.rv = SKF_WaitForDevEvent(name, &len, &e.event);
    e.at = Clock::now();
    if (e.rv == SAR_OK) e.name.assign(name, len);
    if (e.rv == SAR_BUFFER_TOO_SMALL) e.name = std::to_string(len);
    std::free(name);
    return e;
  });
}

// The polls are 500 ms apart: a change is seen within two.
const auto kSeenWithin = std::chrono::milliseconds(3000);
// A wait that has begun its first snapshot.
void LetItBegin() { std::this_thread::sleep_for(std::chrono::milliseconds(150)); }

class Wait : public TwoMakers {};

TEST_F(Wait, ReportsATokenInsertedAndRemoved) {
  // Each mode's token set before and after; the change it reports.
  struct Step {
    std::vector<std::string> a, b;
    ULONG event;
    const char* name;
  };
  const std::vector<Step> first = {{{}, {"TOKEN-W"}, DEV_EVENT_INSERTED, "TOKEN-W"},
                                   {{}, {}, DEV_EVENT_REMOVED, "TOKEN-W"}};
  const std::vector<Step> all = {{{"TOKEN-A"}, {"TOKEN-B"}, DEV_EVENT_INSERTED, "TOKEN-B"},
                                 {{}, {"TOKEN-B"}, DEV_EVENT_REMOVED, "TOKEN-A"}};
  if (RoutingMode() == Mode::kAll) A().SetDevices({"TOKEN-A"});
  for (const Step& s : RoutingMode() == Mode::kAll ? all : first) {
    SCOPED_TRACE(s.name);
    std::future<Event> wait = WaitAsync();
    LetItBegin();
    A().SetDevices(s.a);
    B().SetDevices(s.b);
    ASSERT_EQ(std::future_status::ready, wait.wait_for(kSeenWithin));
    const Event e = wait.get();
    EXPECT_EQ(SAR_OK, e.rv);
    EXPECT_EQ(s.event, e.event);
    EXPECT_EQ(s.name, e.name);
  }
}

// A name buffer too small: the size it needs, and the event is kept for
// the thread's next wait, which reports it at once (the token is there by
// then, so a wait that polled afresh would see no change at all).
TEST_F(Wait, ATooSmallBufferKeepsTheEventForTheNextWait) {
  std::future<Event> second = std::async(std::launch::async, [this] {
    ULONG event = 0;
    char small[4];
    ULONG len = sizeof small;
    std::thread change([this] {
      LetItBegin();
      B().SetDevices({"TOKEN-LONGER"});
    });
    EXPECT_EQ(SAR_BUFFER_TOO_SMALL, SKF_WaitForDevEvent(small, &len, &event));
    change.join();
    EXPECT_EQ(13u, len);
    Event e;
    char name[64];
    len = sizeof name;
    e.rv = SKF_WaitForDevEvent(name, &len, &e.event);
    e.at = Clock::now();
    if (e.rv == SAR_OK) e.name.assign(name, len);
    return e;
  });
  // The first wait sees the change within two polls; the second answers at once.
  if (second.wait_for(kSeenWithin + std::chrono::seconds(2)) != std::future_status::ready) {
    SKF_CancelWaitForDevEvent();
    FAIL() << "the second wait did not report the kept event";
  }
  const Event e = second.get();
  EXPECT_EQ(SAR_OK, e.rv);
  EXPECT_EQ("TOKEN-LONGER", e.name);
  EXPECT_EQ(static_cast<ULONG>(DEV_EVENT_INSERTED), e.event);
}

TEST_F(Wait, ACancelEndsTheWaitingThreadAtOnce) {
  std::future<Event> wait = WaitAsync();
  // Past the first poll, so that the wait sleeps in its pause.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  const auto cancelled = Clock::now();
  EXPECT_EQ(SAR_OK, SKF_CancelWaitForDevEvent());
  ASSERT_EQ(std::future_status::ready, wait.wait_for(std::chrono::seconds(3)));
  const Event e = wait.get();
  EXPECT_EQ(SAR_NOT_EVENTERR, e.rv);
  // A pause of 500 ms would end up to 500 ms later; the cancel wakes it.
  EXPECT_LT(e.at - cancelled, std::chrono::milliseconds(200));
}

TEST_F(Wait, AWaitBegunAfterACancelIsNotEndedByIt) {
  EXPECT_EQ(SAR_OK, SKF_CancelWaitForDevEvent());
  std::future<Event> wait = WaitAsync();
  EXPECT_EQ(std::future_status::timeout, wait.wait_for(std::chrono::milliseconds(1200)));
  B().SetDevices({"TOKEN-LATE"});
  ASSERT_EQ(std::future_status::ready, wait.wait_for(kSeenWithin));
  const Event e = wait.get();
  EXPECT_EQ(SAR_OK, e.rv);
  EXPECT_EQ("TOKEN-LATE", e.name);
}

}  // namespace
}  // namespace rt
