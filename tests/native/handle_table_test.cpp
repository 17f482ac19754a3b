#include "dispatch/handle_table.h"

#include <set>
#include <unordered_set>
#include <thread>
#include <vector>

#include "gtest/gtest.h"

namespace {

void* Own(uintptr_t v) { return reinterpret_cast<void*>(v); }

const HandleKinds kAnyKind = ~0u;

// A device with an application, a container and a key below it, of one
// library; every library issues the same small values of its own.
struct Tree {
  HandleValue dev, app, con, key;
  Tree(HandleTable& t, int record) {
    dev = t.Issue(kDeviceHandle, record, Own(1), 0);
    app = t.Issue(kApplicationHandle, record, Own(1), dev);
    con = t.Issue(kContainerHandle, record, Own(1), app);
    key = t.Issue(kKeyHandle, record, Own(1), con);
  }
};

TEST(HandleTable, ResolvesWhatItIssuedAndNothingElse) {
  HandleTable t(5);
  HandleTable other(6);
  Tree a(t, 0), b(t, 1);
  HandleValue foreign = other.Issue(kDeviceHandle, 0, Own(1), 0);
  HandleEntry e;
  ASSERT_TRUE(t.Resolve(b.con, KindBit(kContainerHandle), &e));
  EXPECT_EQ(kContainerHandle, e.kind);
  EXPECT_EQ(1, e.record);
  EXPECT_EQ(Own(1), e.own);
  EXPECT_EQ(b.app, e.parent);

  HandleValue closed = t.Issue(kHashHandle, 0, Own(7), a.dev);
  ASSERT_EQ(1u, t.Close(closed, kCloseHandleKinds));
  const struct {
    const char* what;
    uint64_t value;
    HandleKinds kinds;
  } refused[] = {
      {"zero", 0, kAnyKind},
      {"a library's own small value", 1, kAnyKind},
      {"never issued: a slot past the table", a.dev + 100, kAnyKind},
      {"never issued: another generation", a.dev + (1u << HandleTable::kSlotBits), kAnyKind},
      {"closed", closed, kAnyKind},
      {"another process's space", foreign, kAnyKind},
      {"a live value with more bits above", (uint64_t(1) << 32) | a.dev, kAnyKind},
      {"a container as a device", a.con, KindBit(kDeviceHandle)},
      {"a device as an application", a.dev, KindBit(kApplicationHandle)},
      {"a container to SKF_CloseHandle", a.con, kCloseHandleKinds},
  };
  for (const auto& c : refused) {
    EXPECT_FALSE(t.Resolve(c.value, c.kinds, &e)) << c.what;
    EXPECT_EQ(0u, t.Close(c.value, c.kinds)) << c.what;
  }
  EXPECT_EQ(8u, t.Live()) << "no refused close ended anything";
  EXPECT_NE(a.dev, b.dev);
}

// Two processes with the same space issue the same slots and generations;
// their keys tell their values apart, so that a value carried over from the
// other process resolves to nothing here, whatever the slots hold.
TEST(HandleTable, AValueOfAnotherProcessesKeyResolvesToNothing) {
  // Keys whose generation bits differ, as two random keys almost always do.
  const uint32_t kKeys[] = {0, 0x2a5f00d, 0x3ffffff, 0x1234567, 0xfe9c8765};
  for (uint32_t mine : kKeys) {
    for (uint32_t theirs : kKeys) {
      if (mine == theirs) continue;
      HandleTable here(9, HandleTable::kMaxSlots, mine);
      HandleTable there(9, HandleTable::kMaxSlots, theirs);
      std::vector<HandleValue> ours, foreign;
      // The same history on both sides: some handles closed, so that the
      // generations move too.
      for (int i = 0; i < 3000; ++i) {
        ours.push_back(here.Issue(kDeviceHandle, 0, Own(i), 0));
        foreign.push_back(there.Issue(kDeviceHandle, 0, Own(i), 0));
        if (i % 3 == 0) {
          here.Close(ours.back(), kAnyKind);
          there.Close(foreign.back(), kAnyKind);
        }
      }
      size_t resolved = 0, wrong = 0;
      for (size_t i = 0; i < ours.size(); ++i) {
        HandleEntry e;
        if (here.Resolve(ours[i], kAnyKind, &e)) {
          ++resolved;
          if (e.own != Own(i)) ++wrong;
        }
        EXPECT_FALSE(here.Resolve(foreign[i], kAnyKind, nullptr))
            << std::hex << "key " << mine << ", the value " << foreign[i] << " of key " << theirs;
        EXPECT_EQ(ours[i] >> 26, foreign[i] >> 26) << "the same space";
      }
      EXPECT_EQ(2000u, resolved) << std::hex << mine;
      EXPECT_EQ(0u, wrong) << std::hex << mine;
      // A library's own small values never resolve, whatever the key.
      for (uintptr_t small : {uintptr_t(0), uintptr_t(1), uintptr_t(0x1001), uintptr_t(0x3ffffff)})
        EXPECT_FALSE(here.Resolve(small, kAnyKind, nullptr)) << small;
    }
  }
}

// Closing a device, an application or a container ends what is below it,
// and nothing of another library; closing a key, hash, MAC or agreement
// ends only itself.
TEST(HandleTable, ClosingAParentEndsItsChildren) {
  const struct {
    const char* what;
    HandleValue Tree::*closed;
    std::vector<HandleValue Tree::*> left;
  } cases[] = {
      {"device", &Tree::dev, {}},
      {"application", &Tree::app, {&Tree::dev}},
      {"container", &Tree::con, {&Tree::dev, &Tree::app}},
      {"key", &Tree::key, {&Tree::dev, &Tree::app, &Tree::con}},
  };
  for (const auto& c : cases) {
    HandleTable t(1);
    Tree a(t, 0), b(t, 1);
    t.Close(a.*c.closed, kAnyKind);
    std::set<HandleValue> left;
    for (auto m : c.left) left.insert(a.*m);
    for (auto m : {&Tree::dev, &Tree::app, &Tree::con, &Tree::key}) {
      EXPECT_EQ(left.count(a.*m) == 1, t.Resolve(a.*m, kAnyKind, nullptr)) << c.what;
      EXPECT_TRUE(t.Resolve(b.*m, kAnyKind, nullptr)) << c.what << ": the other library's";
    }
    EXPECT_EQ(left.size(), t.LiveOf(0)) << c.what;
    EXPECT_EQ(4u, t.LiveOf(1)) << c.what;
  }
}

TEST(HandleTable, HandlesMadeFromKeysBelongToTheirContainer) {
  HandleTable t(1);
  Tree a(t, 0);
  HandleValue agreement = t.Issue(kAgreementHandle, 0, Own(2), a.con);
  HandleValue derived = t.Issue(kKeyHandle, 0, Own(3), agreement);
  HandleValue mac = t.Issue(kMacHandle, 0, Own(4), a.key);
  HandleEntry e;
  ASSERT_TRUE(t.Resolve(derived, KindBit(kKeyHandle), &e));
  EXPECT_EQ(a.con, e.parent);
  ASSERT_TRUE(t.Resolve(mac, KindBit(kMacHandle), &e));
  EXPECT_EQ(a.con, e.parent);
  EXPECT_EQ(1u, t.Close(agreement, kCloseHandleKinds));
  EXPECT_EQ(1u, t.Close(a.key, kCloseHandleKinds));
  EXPECT_TRUE(t.Resolve(derived, KindBit(kKeyHandle), nullptr));
  EXPECT_TRUE(t.Resolve(mac, KindBit(kMacHandle), nullptr));
  EXPECT_EQ(3u, t.Close(a.con, kAnyKind)) << "the container, the derived key and the MAC";
}

TEST(HandleTable, IssuesNothingUnderADeadOrForeignParent) {
  HandleTable t(1);
  Tree a(t, 0), b(t, 1);
  t.Close(a.app, kAnyKind);
  EXPECT_EQ(0u, t.Issue(kContainerHandle, 0, Own(1), a.app)) << "closed parent";
  EXPECT_EQ(0u, t.Issue(kContainerHandle, 0, Own(1), b.app)) << "another library's parent";
  EXPECT_EQ(0u, t.Issue(kContainerHandle, 0, Own(1), 12345)) << "garbage parent";
  EXPECT_EQ(0u, t.Issue(kDeviceHandle, HandleTable::kMaxRecords, Own(1), 0)) << "record out of range";
  EXPECT_EQ(0u, t.Issue(kNoHandle, 0, Own(1), 0));
}

TEST(HandleTable, EndsEveryHandleOfARecord) {
  HandleTable t(1);
  Tree a1(t, 0), a2(t, 0), b(t, 1);
  EXPECT_EQ(8u, t.CloseRecord(0));
  EXPECT_EQ(0u, t.LiveOf(0));
  EXPECT_EQ(4u, t.LiveOf(1));
  EXPECT_FALSE(t.Resolve(a2.key, kAnyKind, nullptr));
  EXPECT_TRUE(t.Resolve(b.key, kAnyKind, nullptr));
}

// 100,000 cycles of open and close, with and without handles kept open:
// the table stops growing, and no value comes back while the quarantine and
// the generations last.
TEST(HandleTable, ReusesSlotsWithoutGrowingOrRepeatingValues) {
  for (size_t kept : {size_t(0), size_t(1), size_t(10000)}) {
    HandleTable t(3);
    std::vector<HandleValue> open;
    for (size_t i = 0; i < kept; ++i) open.push_back(t.Issue(kDeviceHandle, 0, Own(i), 0));
    std::unordered_set<HandleValue> seen;
    const size_t kUnique = HandleTable::kQuarantine << HandleTable::kGenerationBits;
    for (size_t i = 0; i < 100000; ++i) {
      HandleValue dev = t.Issue(kDeviceHandle, 1, Own(i), 0);
      HandleValue app = t.Issue(kApplicationHandle, 1, Own(i), dev);
      ASSERT_NE(0u, app);
      if (seen.size() < kUnique) {
        ASSERT_TRUE(seen.insert(dev).second) << "value repeated after " << i;
      }
      ASSERT_EQ(2u, t.Close(dev, KindBit(kDeviceHandle)));
      ASSERT_FALSE(t.Resolve(app, kAnyKind, nullptr));
    }
    EXPECT_LE(t.Slots(), kept + HandleTable::kQuarantine + 2) << kept << " kept";
    EXPECT_EQ(kept, t.Live());
    for (HandleValue v : open) EXPECT_TRUE(t.Resolve(v, KindBit(kDeviceHandle), nullptr));
  }
}

TEST(HandleTable, AFullTableIssuesNothingUntilAHandleCloses) {
  HandleTable t(1, 4);
  std::vector<HandleValue> v;
  for (int i = 0; i < 4; ++i) v.push_back(t.Issue(kDeviceHandle, 0, Own(i), 0));
  EXPECT_EQ(0u, t.Issue(kDeviceHandle, 0, Own(9), 0));
  t.Close(v[2], kAnyKind);
  HandleValue again = t.Issue(kDeviceHandle, 0, Own(9), 0);
  EXPECT_NE(0u, again);
  EXPECT_NE(v[2], again) << "the slot comes back under another generation";
  EXPECT_FALSE(t.Resolve(v[2], kAnyKind, nullptr));
}

// Threads issuing, using and closing at once, each in a record of its own:
// every thread's handles resolve to its own values until closed.
TEST(HandleTable, ConcurrentCallersKeepTheirOwnHandles) {
  HandleTable t(1);
  std::vector<std::thread> threads;
  std::vector<int> failures(4, 0);
  for (int r = 0; r < 4; ++r) {
    threads.emplace_back([&t, &failures, r] {
      for (int i = 0; i < 20000; ++i) {
        HandleValue dev = t.Issue(kDeviceHandle, r, Own(i), 0);
        HandleValue key = t.Issue(kKeyHandle, r, Own(i + 1), dev);
        HandleEntry e;
        if (!t.Resolve(key, KindBit(kKeyHandle), &e) || e.record != r || e.own != Own(i + 1)) ++failures[r];
        if (t.Close(dev, KindBit(kDeviceHandle)) != 2 || t.Resolve(key, kAnyKind, nullptr)) ++failures[r];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int r = 0; r < 4; ++r) EXPECT_EQ(0, failures[r]) << "thread " << r;
  EXPECT_EQ(0u, t.Live());
}

}  // namespace
