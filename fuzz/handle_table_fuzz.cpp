// The handle table against a plain model: random sequences of issue, close,
// cascade, record close and lookups of live, closed and made-up values. No
// closed or made-up value ever resolves, every live handle resolves to just
// what was issued, children die with their parents, and the live counts
// agree. The first byte sizes the table, so that it also runs full, and
// keys its values.
#include <cstdint>
#include <map>
#include <vector>

#include "dispatch/handle_table.h"
#include "fuzz_check.h"

namespace {

struct Model {
  HandleKind kind;
  int record;
  uintptr_t own;
  HandleValue parent;
};

const int kRecords = 3;

bool HasChildren(HandleKind k) { return k == kDeviceHandle || k == kApplicationHandle || k == kContainerHandle; }

// Reads the input a byte at a time; 0 once it is used up.
struct Reader {
  const uint8_t* p;
  size_t n;
  uint8_t Byte() { return n ? (--n, *p++) : 0; }
  uint32_t Word() { return uint32_t(Byte()) << 24 | uint32_t(Byte()) << 16 | uint32_t(Byte()) << 8 | Byte(); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{data, size};
  const uint8_t first = in.Byte();
  const size_t capacity = 1 + first % 64;
  // The same byte picks the scramble of the values, as a process's key.
  HandleTable table(7, capacity, first * 0x9E3779B1u);
  std::map<HandleValue, Model> live;
  std::vector<HandleValue> closed;
  uintptr_t nextOwn = 1;

  auto pick = [&](uint8_t b) -> HandleValue {
    if (live.empty()) return 0;
    auto it = live.begin();
    std::advance(it, b % live.size());
    return it->first;
  };
  // Removes v and its descendants from the model; returns how many.
  auto cascade = [&](HandleValue v) {
    std::vector<HandleValue> todo{v};
    size_t n = 0;
    while (!todo.empty()) {
      HandleValue x = todo.back();
      todo.pop_back();
      for (auto& [value, m] : live)
        if (m.parent == x) todo.push_back(value);
      live.erase(x);
      closed.push_back(x);
      ++n;
    }
    return n;
  };

  while (in.n) {
    const uint8_t op = in.Byte() % 7;
    const uint8_t arg = in.Byte();
    switch (op) {
      case 0:
      case 1: {  // a device, or a handle of some kind through a live one
        HandleValue from = op == 0 ? 0 : pick(arg);
        if (op == 1 && !from) break;
        HandleKind kind = op == 0 ? kDeviceHandle : HandleKind(1 + in.Byte() % (kHandleKindCount - 1));
        int record = op == 0 ? arg % kRecords : live.at(from).record;
        if (op == 1 && (arg & 0x80)) record = (record + 1) % kRecords;  // a foreign parent
        HandleValue v = table.Issue(kind, record, reinterpret_cast<void*>(nextOwn), from);
        bool refused = (from && live.at(from).record != record) || live.size() == capacity;
        FUZZ_CHECK((v == 0) == refused, "issue of a %s under %x: %x", HandleKindName(kind), from, v);
        if (!v) break;
        FUZZ_CHECK(!live.count(v), "value %x issued twice while live", v);
        for (HandleValue c : closed) FUZZ_CHECK(c != v, "closed value %x issued again", v);
        HandleValue parent = 0;
        if (from) parent = HasChildren(live.at(from).kind) ? from : live.at(from).parent;
        live[v] = Model{kind, record, nextOwn++, parent};
        break;
      }
      case 2: {  // close a live handle, of its kind or of others
        HandleValue v = pick(arg);
        if (!v) break;
        bool rightKind = !(arg & 0x80);
        const Model m = live.at(v);
        HandleKinds kinds = rightKind ? KindBit(m.kind) : ~KindBit(m.kind);
        HandleEntry e;
        size_t n = table.Close(v, kinds, &e);
        if (!rightKind) {
          FUZZ_CHECK(n == 0, "close of %x as another kind ended %zu", v, n);
          break;
        }
        FUZZ_CHECK(e.own == reinterpret_cast<void*>(m.own), "close of %x gave another entry", v);
        size_t expected = cascade(v);
        FUZZ_CHECK(n == expected, "close of %x ended %zu, the model %zu", v, n, expected);
        break;
      }
      case 3: {  // a closed value: neither resolves nor closes
        if (closed.empty()) break;
        HandleValue v = closed[arg % closed.size()];
        FUZZ_CHECK(!table.Resolve(v, ~0u, nullptr), "closed value %x resolves", v);
        FUZZ_CHECK(table.Close(v, ~0u) == 0, "closed value %x closes", v);
        break;
      }
      case 4: {  // a made-up value resolves only if it is live
        uint64_t v = in.Word();
        if (arg & 1) v |= uint64_t(arg) << 32;
        HandleEntry e;
        bool got = table.Resolve(v, ~0u, &e);
        bool isLive = v <= UINT32_MAX && live.count(static_cast<HandleValue>(v));
        FUZZ_CHECK(got == isLive, "made-up value %llx: %d", static_cast<unsigned long long>(v), got);
        break;
      }
      case 5: {  // a record's library goes away
        int record = arg % kRecords;
        std::vector<HandleValue> roots;
        for (auto& [value, m] : live)
          if (m.record == record && !m.parent) roots.push_back(value);
        size_t expected = 0;
        for (HandleValue r : roots) expected += cascade(r);
        size_t n = table.CloseRecord(record);
        FUZZ_CHECK(n == expected, "record %d: ended %zu, the model %zu", record, n, expected);
        break;
      }
      case 6:  // nothing but the checks below
        break;
    }
    // Every live handle resolves to exactly what was issued, by its kind
    // only; the counts agree.
    size_t of[kRecords] = {};
    for (auto& [value, m] : live) {
      HandleEntry e;
      FUZZ_CHECK(table.Resolve(value, KindBit(m.kind), &e), "live %x lost", value);
      FUZZ_CHECK(e.kind == m.kind && e.record == m.record && e.own == reinterpret_cast<void*>(m.own) &&
                     e.parent == m.parent,
                 "live %x resolves to another entry", value);
      FUZZ_CHECK(!table.Resolve(value, ~KindBit(m.kind), nullptr), "live %x resolves as another kind", value);
      ++of[m.record];
    }
    FUZZ_CHECK(table.Live() == live.size(), "%zu live, the model %zu", table.Live(), live.size());
    for (int r = 0; r < kRecords; ++r) FUZZ_CHECK(table.LiveOf(r) == of[r], "record %d count", r);
    FUZZ_CHECK(table.Slots() <= capacity, "%zu slots over %zu", table.Slots(), capacity);
  }
  return 0;
}
