// The router's pure core under concurrent callers: the handle table's holds
// and closes, the records published whole, and the router chosen once.
// Built twice natively: with AddressSanitizer among the other native tests,
// and alone with ThreadSanitizer (test_concurrency), which reports any data
// race these interleavings reach.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "dispatch/handle_table.h"
#include "dispatch/published_records.h"
#include "dispatch/router_choice.h"
#include "gtest/gtest.h"

namespace {

void* Own(uintptr_t v) { return reinterpret_cast<void*>(v); }

// Starts n threads on body(i) and joins them.
template <typename Body>
void OnThreads(int n, Body body) {
  std::vector<std::thread> threads;
  for (int i = 0; i < n; ++i) threads.emplace_back(body, i);
  for (auto& t : threads) t.join();
}

// Users hold a container for their calls while a closer closes it (or its
// application) and opens a new one, over and over: a close reaches its
// library only when no call on the handle or below it is at the library,
// and after that no call gets through the closed handle.
TEST(ConcurrentCore, AClosedHandleIsAtNoLibraryAndTakesNoNewCall) {
  HandleTable t(3);
  const HandleValue dev = t.Issue(kDeviceHandle, 0, Own(1), 0);
  std::atomic<HandleValue> app{t.Issue(kApplicationHandle, 0, Own(2), dev)};
  std::atomic<HandleValue> con{t.Issue(kContainerHandle, 0, Own(3), app.load())};
  std::atomic<int> atLibrary{0};  // calls between their hold and its release
  std::atomic<int> closedWhileBusy{0}, usedAfterClose{0}, users{4};
  std::atomic<bool> done{false};
  std::atomic<HandleValue> lastClosed{0};
  OnThreads(5, [&](int me) {
    if (me < 4) {
      while (!done.load()) {
        const HandleValue h = con.load();
        HandleEntry e;
        if (!t.Acquire(h, KindBit(kContainerHandle), &e)) continue;
        if (h == lastClosed.load()) ++usedAfterClose;
        ++atLibrary;
        std::this_thread::yield();
        --atLibrary;
        t.Release(h);
      }
      --users;
      return;
    }
    for (int round = 0; round < 3000; ++round) {
      const bool wholeApplication = round % 3 == 0;
      const HandleValue closing = wholeApplication ? app.load() : con.load();
      const HandleKinds kinds = KindBit(wholeApplication ? kApplicationHandle : kContainerHandle);
      const HandleValue container = con.load();
      ASSERT_TRUE(t.BeginClose(closing, kinds));
      // The library's close would run here.
      if (atLibrary.load() != 0) ++closedWhileBusy;
      lastClosed = container;
      EXPECT_FALSE(t.Acquire(container, KindBit(kContainerHandle), nullptr));
      EXPECT_EQ(0u, t.Issue(kKeyHandle, 0, Own(9), container)) << "nothing is issued through a closing handle";
      t.EndClose(closing);
      if (wholeApplication) app = t.Issue(kApplicationHandle, 0, Own(2), dev);
      con = t.Issue(kContainerHandle, 0, Own(3), app.load());
    }
    done = true;
  });
  EXPECT_EQ(0, closedWhileBusy.load());
  EXPECT_EQ(0, usedAfterClose.load());
  EXPECT_EQ(0, users.load());
  EXPECT_EQ(3u, t.Live());
}

// Two closes at once: of the handle and of its parent. Each reaches its
// library once, the child's before the parent's or not at all, and
// neither while the other is at its library.
TEST(ConcurrentCore, ClosesOfAHandleAndItsParentTakeTurns) {
  HandleTable t(4);
  const HandleValue dev = t.Issue(kDeviceHandle, 0, Own(1), 0);
  for (int round = 0; round < 2000; ++round) {
    const HandleValue app = t.Issue(kApplicationHandle, 0, Own(2), dev);
    const HandleValue con = t.Issue(kContainerHandle, 0, Own(3), app);
    std::atomic<int> atLibrary{0}, overlaps{0};
    std::atomic<int> order{0}, arrived{0};
    int containerAt = -1, applicationAt = -1;
    OnThreads(2, [&](int me) {
      const HandleValue h = me == 0 ? con : app;
      ++arrived;
      while (arrived.load() < 2) {
      }
      if (!t.BeginClose(h, KindBit(me == 0 ? kContainerHandle : kApplicationHandle))) return;
      if (++atLibrary != 1) ++overlaps;
      (me == 0 ? containerAt : applicationAt) = order++;
      for (int i = 0; i < 20; ++i) std::this_thread::yield();  // the library's close takes a while
      --atLibrary;
      t.EndClose(h);
    });
    ASSERT_EQ(0, overlaps.load()) << "round " << round;
    ASSERT_GE(applicationAt, 0);
    if (containerAt >= 0) {
      ASSERT_LT(containerAt, applicationAt) << "round " << round;
    }
    ASSERT_EQ(1u, t.Live());
  }
}

// A record as a call uses it: which library, and every entry point of it.
struct Rec {
  int library;
  int slots[32];
  char name[16];
};
struct SameRec {
  bool operator()(const Rec& a, const Rec& b) const { return std::memcmp(&a, &b, sizeof a) == 0; }
};

Rec MakeRec(int library) {
  Rec r;
  std::memset(&r, 0, sizeof r);
  r.library = library;
  for (int& s : r.slots) s = library * 1000 + (&s - r.slots);
  std::snprintf(r.name, sizeof r.name, "TOKEN-%d", library);
  return r;
}

bool Whole(const Rec& r) {
  if (r.library == 0) return r.slots[0] == 0 && r.name[0] == '\0';  // the empty record
  for (int i = 0; i < 32; ++i)
    if (r.slots[i] != r.library * 1000 + i) return false;
  return std::strcmp(r.name, (std::string("TOKEN-") + std::to_string(r.library)).c_str()) == 0;
}

// Enumerations on two threads put records of three libraries in place and
// empty them, and move the current place, while six threads call through
// the current record as a forwarded call does: each call sees one whole
// record, and only a record that was published.
TEST(ConcurrentCore, EveryCallSeesOneWholeRecord) {
  PublishedRecords<Rec, 8, SameRec> records;
  std::atomic<bool> done{false};
  std::atomic<long> calls{0}, torn{0};
  OnThreads(8, [&](int me) {
    if (me < 2) {
      for (int i = 0; i < 20000; ++i) {
        const int place = (i + me) % 3;
        if (i % 7 == 0)
          records.Clear(place);
        else
          records.Publish(place, MakeRec(1 + (i + me) % 3));
        records.MakeCurrent(i % 5 == 4 ? -1 : place);
      }
      done = true;
      return;
    }
    while (!done.load()) {
      const Rec* r = records.Current();
      if (!r) continue;
      ++calls;
      if (!Whole(*r)) ++torn;
    }
  });
  EXPECT_GT(calls.load(), 0);
  EXPECT_EQ(0, torn.load());
}

// Records published again and again take no new copy when alike.
TEST(ConcurrentCore, RepublishingAlikeRecordsKeepsOneCopy) {
  PublishedRecords<Rec, 8, SameRec> records;
  const Rec* first = records.Publish(0, MakeRec(1));
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(first, records.Publish(i % 8, MakeRec(1)));
  EXPECT_NE(first, records.Publish(0, MakeRec(2)));
}

// Routers of their own, each with what a call reads of it.
struct Mode {
  int kind;
  int table[16];
};

// Sixteen threads read the choice while eight race to make it: one router
// wins, every thread that sees a router sees that one, whole, and a
// thread never sees a router half chosen.
TEST(ConcurrentCore, TheRouterIsChosenOnceAndSeenWhole) {
  for (int round = 0; round < 200; ++round) {
    Mode first{1, {}}, all{2, {}};
    for (int i = 0; i < 16; ++i) first.table[i] = 1, all.table[i] = 2;
    RouterChoice<Mode> choice;
    std::atomic<const Mode*> won[8];
    std::atomic<int> bad{0};
    std::atomic<int> choosers{8};
    OnThreads(24, [&](int me) {
      if (me < 8) {
        won[me] = choice.Choose(me % 2 ? &all : &first);
        --choosers;
        return;
      }
      while (choosers.load() > 0) {
        const Mode* m = choice.Chosen();
        if (!m) continue;
        for (int v : m->table)
          if (v != m->kind) ++bad;
      }
    });
    const Mode* chosen = choice.Chosen();
    ASSERT_NE(nullptr, chosen);
    for (auto& w : won) ASSERT_EQ(chosen, w.load());
    ASSERT_EQ(0, bad.load());
  }
}

}  // namespace
