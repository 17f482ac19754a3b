// The Linux router over hostile vendors: the core and the POSIX platform
// layer as libskf_korvan.so has them, reading the module list of the fuzz
// root (four copies of the test vendor, a, b, d, c in that order by
// priority and file name, with a missing library between b and d), loading
// the copies with dlopen and writing the full log with hex dumps. The input
// picks the routing mode and scripts each copy: its device list (names
// from a small dictionary, each with or without its NUL, the list cut
// anywhere), its SKF_EnumDev result, the handles it hands out, and what its
// SKF_EnumApplication writes, reports and answers. Then up to eight calls
// through the exports, each caller's buffer of exactly the size it
// declares. Checked against the documented behaviour: the devices listed,
// the buffer protocol, which library each call reaches and with which of
// its own handles, a handle that is not open reaching none, and the
// vendor's answers coming back unchanged.
#include <dlfcn.h>
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "discovery/all_tokens.h"
#include "discovery/enum_dev_ex.h"
#include "discovery/module_list.h"
#include "dispatch/routing.h"
#include "exports/exports.h"
#include "fuzz_check.h"
#include "test_vendor/test_vendor.h"

namespace {

const size_t kVendorBuffer = 1024;  // what a vendor is told
const int kCopies = 4;

// A loaded copy of the test vendor and its controls.
struct Copy {
  std::string path;
  PFN_TV_Reset reset;
  PFN_TV_SetDevices devices;
  PFN_TV_SetResult result;
  PFN_TV_SetOutDword outWord;
  PFN_TV_SetOutBytes outBytes;
  PFN_TV_CallCount callCount;
  PFN_TV_GetCall getCall;
  // The script of this run.
  std::string list;  // the bytes of its SKF_EnumDev list (as many are reported)
  ULONG enumResult = 0;
  uintptr_t dev = 0, app = 0;  // the handles it hands out
  ULONG connectResult = 0;
  std::string apps;  // what SKF_EnumApplication writes, at most the caller's size
  ULONG appsReported = 0, appsResult = 0;
  int seen = 0;  // calls recorded before the current export
};
Copy g_copies[kCopies];
// The module list in the order it is tried: -1 is the missing library.
const int kListOrder[] = {0, 1, -1, 3, 2};

template <typename Fn>
Fn Control(void* lib, const char* name) {
  void* p = dlsym(lib, name);
  if (!p) {
    std::fprintf(stderr, "posix_router: the test vendor lacks %s\n", name);
    std::abort();
  }
  return reinterpret_cast<Fn>(p);
}

// The first name at pos of a list as the vendor left it in the buffer of
// kVendorBuffer bytes: it must end with a NUL before the buffer's last byte
// and have 1 to 259 characters; else -1 (no name).
int NameAt(const std::string& buffer, size_t pos) {
  const size_t end = buffer.find('\0', pos);
  if (end == std::string::npos || end + 1 >= kVendorBuffer || end == pos || end - pos > 259) return -1;
  return static_cast<int>(end - pos);
}

// What the vendor left in its buffer: its list cut to the size it was told,
// zeros after (the router clears the buffer first).
std::string BufferOf(const Copy& c) {
  std::string b = c.list.substr(0, kVendorBuffer);
  b.resize(kVendorBuffer, '\0');
  return b;
}

// The names of a copy that has devices (empty when it has none): from the
// start up to the first that does not count.
std::vector<std::string> NamesOf(const Copy& c) {
  std::vector<std::string> names;
  if (c.enumResult != SAR_OK || c.list.size() <= 2) return names;
  const std::string b = BufferOf(c);
  for (size_t pos = 0;;) {
    const int n = NameAt(b, pos);
    if (n <= 0) break;
    names.push_back(b.substr(pos, static_cast<size_t>(n)));
    pos += static_cast<size_t>(n) + 1;
  }
  return names;
}

int CopyOfPath(const char* path) {
  for (int i = 0; i < kCopies; ++i)
    if (g_copies[i].path == path) return i;
  return -1;
}

// The device names the vendor's list is made of: short ones, one with
// control characters, a blank, and the longest that fits a record and one
// longer.
const std::string kNames[] = {"TOKEN-A", "TOKEN-B", "T", std::string("ESC\x1b\r\nX", 7), " ",
                              std::string(259, 'n'), std::string(260, 'm')};

std::string MakeList(FuzzedDataProvider& in) {
  std::string list;
  const int items = in.ConsumeIntegralInRange<int>(0, 6);
  for (int i = 0; i < items; ++i) {
    list += kNames[in.ConsumeIntegralInRange<size_t>(0, sizeof kNames / sizeof kNames[0] - 1)];
    if (in.ConsumeIntegralInRange<int>(0, 7) != 0) list += '\0';
  }
  if (in.ConsumeBool()) list += '\0';  // the NUL that ends the list
  // Padding up to or past the buffer's end, then a cut anywhere.
  if (in.ConsumeIntegralInRange<int>(0, 7) == 0) list.resize(in.ConsumeIntegralInRange<size_t>(1000, 1100), 'p');
  if (in.ConsumeIntegralInRange<int>(0, 3) == 0) list.resize(in.ConsumeIntegralInRange<size_t>(0, list.size()));
  return list;
}

void Script(Copy& c, FuzzedDataProvider& in) {
  c.reset();
  c.list = MakeList(in);
  c.enumResult = in.ConsumeIntegralInRange<int>(0, 7) == 0 ? in.ConsumeIntegral<ULONG>() : SAR_OK;
  c.devices(c.list.data(), static_cast<ULONG>(c.list.size()), c.enumResult);
  c.dev = in.ConsumeIntegral<uint32_t>();
  c.app = in.ConsumeIntegral<uint32_t>();
  c.connectResult = in.ConsumeIntegralInRange<int>(0, 7) == 0 ? SAR_FAIL : SAR_OK;
  c.outWord("SKF_ConnectDev", TV_ANY_CALL, 2, c.dev);
  c.result("SKF_ConnectDev", TV_ANY_CALL, c.connectResult);
  c.outWord("SKF_OpenApplication", TV_ANY_CALL, 3, c.app);
  c.apps = in.ConsumeRandomLengthString(300);
  c.appsReported = in.ConsumeBool() ? in.ConsumeIntegralInRange<ULONG>(0, 400) : in.ConsumeIntegral<ULONG>();
  c.appsResult = in.ConsumeBool() ? SAR_OK : in.ConsumeIntegral<ULONG>();
  c.outBytes("SKF_EnumApplication", TV_ANY_CALL, 2, c.apps.data(), static_cast<ULONG>(c.apps.size()), 3,
             c.appsReported);
  c.result("SKF_EnumApplication", TV_ANY_CALL, c.appsResult);
}

// The calls of one name that each copy received since MarkCalls.
void MarkCalls() {
  for (Copy& c : g_copies) c.seen = c.callCount();
}
struct Reached {
  int copy = -1;  // the one copy that received the call (-1: none)
  int copies = 0;
  TV_WORD first = 0;  // its first argument
};
Reached CallsOf(const char* name) {
  Reached r;
  for (int i = 0; i < kCopies; ++i) {
    for (int k = g_copies[i].seen; k < g_copies[i].callCount(); ++k) {
      char called[64];
      TV_WORD words[12];
      if (g_copies[i].getCall(k, called, sizeof called, words, 12) < 1 || std::strcmp(called, name) != 0) continue;
      ++r.copies;
      r.copy = i;
      r.first = words[0];
    }
  }
  return r;
}
int EnumCallsOf(int copy) {
  int n = 0;
  for (int k = g_copies[copy].seen; k < g_copies[copy].callCount(); ++k) {
    char called[64];
    TV_WORD words[12];
    if (g_copies[copy].getCall(k, called, sizeof called, words, 12) >= 1 && std::strcmp(called, "SKF_EnumDev") == 0)
      ++n;
  }
  return n;
}

// A handle the application holds, in all-token mode: the library that
// issued it and its own value there.
struct Held {
  uintptr_t value;
  int copy;
  uintptr_t own;
  bool device;
  uintptr_t parent;  // the device an application was opened on
  bool open;
};

void ResetRouter(bool allTokens) {
  for (int i = 0; i < SKF_TABLE_SIZE; ++i) FreeSKFAPI(*Record(i));
  ForgetRecords();
  ResetRouting();
  ForgetListedTokens();
  g_szLastDLLPath[0] = '\0';
  ChooseRouter(allTokens ? TheAllTokenRouter() : TheFirstTokenRouter());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // The router keeps every record it published for the life of the
  // process, and the loader what it loaded: the leak check, which runs
  // after every run that allocated more than it freed, takes those for
  // leaks and costs twice what the runs do. libFuzzer reads its flags after
  // this function, from the arguments it leaves.
  static std::vector<char*> args(*argv, *argv + *argc);
  static char noLeakCheck[] = "-detect_leaks=0";
  args.insert(args.begin() + 1, noLeakCheck);
  args.push_back(nullptr);
  *argc = static_cast<int>(args.size()) - 1;
  *argv = args.data();
  const char* names[kCopies] = {"libvendor_a.so", "libvendor_b.so", "libvendor_c.so", "libvendor_d.so"};
  for (int i = 0; i < kCopies; ++i) {
    Copy& c = g_copies[i];
    c.path = std::string(KORVAN_FUZZ_VENDORS "/") + names[i];
    // The same flags as the router's load, so that both reach one copy.
    void* lib = dlopen(c.path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
      std::fprintf(stderr, "posix_router: %s\n", dlerror());
      std::abort();
    }
    c.reset = Control<PFN_TV_Reset>(lib, "TV_Reset");
    c.devices = Control<PFN_TV_SetDevices>(lib, "TV_SetDevices");
    c.result = Control<PFN_TV_SetResult>(lib, "TV_SetResult");
    c.outWord = Control<PFN_TV_SetOutDword>(lib, "TV_SetOutDword");
    c.outBytes = Control<PFN_TV_SetOutBytes>(lib, "TV_SetOutBytes");
    c.callCount = Control<PFN_TV_CallCount>(lib, "TV_CallCount");
    c.getCall = Control<PFN_TV_GetCall>(lib, "TV_GetCall");
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const bool all = in.ConsumeBool();
  for (Copy& c : g_copies) Script(c, in);
  ResetRouter(all);

  // What the router must have made of the script.
  std::vector<std::vector<std::string>> names(kCopies);
  for (int i = 0; i < kCopies; ++i) names[i] = NamesOf(g_copies[i]);
  int remembered = -1;  // the copy tried first by SKF_EnumDev, first-token mode
  std::vector<Held> held;
  std::vector<uintptr_t> firstTokenDevs;  // what the application got, first-token mode

  for (int op = 0; op < 8 && in.remaining_bytes(); ++op) {
    const int what = in.ConsumeIntegralInRange<int>(0, 4);
    MarkCalls();
    if (what == 0) {  // SKF_EnumDev
      const ULONG capacity = in.ConsumeBool() ? in.ConsumeIntegralInRange<ULONG>(0, 1100) : kVendorBuffer;
      Block caller(capacity, 0xEE);
      ULONG ulSize = capacity;
      const ULONG rv = SKF_EnumDev(TRUE, caller.chars(), &ulSize);
      std::vector<int> order;
      if (!all && remembered >= 0) order.push_back(remembered);
      for (int k : kListOrder)
        if (k >= 0) order.push_back(k);
      std::string made;
      int found = -1;
      std::vector<int> asked(kCopies, 0);
      if (all) {
        std::vector<std::string> listed;
        for (int k : order) {
          asked[k] = 1;
          for (const std::string& n : names[k]) {
            bool dup = false;
            for (const std::string& l : listed) dup = dup || l == n;
            if (!dup) listed.push_back(n);
          }
          if (!names[k].empty() && found < 0) found = k;
        }
        for (const std::string& n : listed) made += n + '\0';
      } else {
        for (int k : order) {
          ++asked[k];
          if (!names[k].empty()) {
            found = k;
            made = names[k][0] + '\0';
            break;
          }
        }
      }
      if (found >= 0) made += '\0';
      for (int k = 0; k < kCopies; ++k)
        FUZZ_CHECK(EnumCallsOf(k) == asked[k], "copy %d asked %d times, not %d", k, EnumCallsOf(k), asked[k]);
      const bool fits = made.size() <= capacity;
      FUZZ_CHECK(rv == (found < 0 ? SAR_FAIL : fits ? SAR_OK : SAR_BUFFER_TOO_SMALL), "SKF_EnumDev result %x", rv);
      FUZZ_CHECK(ulSize == made.size(), "size %u, the list has %zu bytes", ulSize, made.size());
      for (size_t i = 0; i < capacity; ++i) {
        const unsigned char want = rv == SAR_OK && i < made.size() ? made[i] : 0xEE;
        FUZZ_CHECK(caller.bytes()[i] == want, "caller's byte %zu of %u", i, capacity);
      }
      if (found >= 0) remembered = found;
    } else if (what == 1) {  // SKF_ConnectDev by a name listed or not
      std::string name = kNames[in.ConsumeIntegralInRange<size_t>(0, sizeof kNames / sizeof kNames[0] - 1)];
      if (in.ConsumeIntegralInRange<int>(0, 7) == 0) name.clear();
      Block text = TextBlock(name.data(), name.size());
      // Which copy must take the call.
      int expected = -1;
      if (all) {
        int listing = 0;
        for (int k : kListOrder)
          if (k >= 0)
            for (const std::string& n : names[k])
              if (n == name) {
                ++listing;
                expected = k;
                break;
              }
        if (listing != 1) expected = -1;  // a name of two libraries is refused
      } else {
        // The place whose device name it is becomes current (only the
        // empty name selects an empty place); a current place that holds a
        // library takes the call, else the name is looked up.
        const SKFAPI* current = CurrentRecord();
        for (int k = SKF_TABLE_SIZE - 1; k >= 0; --k)
          if (name == Record(k)->szDevName) current = Record(k);
        if (HoldsLibrary(current)) {
          expected = CopyOfPath(current->szDLLPath);
        } else if (!name.empty()) {
          std::vector<int> order;
          if (remembered >= 0) order.push_back(remembered);
          for (int k : kListOrder)
            if (k >= 0) order.push_back(k);
          for (int k : order) {
            for (const std::string& n : names[k])
              if (n == name && expected < 0) expected = k;
            if (expected >= 0) break;
          }
          if (expected >= 0) remembered = expected;
        }
      }
      DEVHANDLE h = reinterpret_cast<DEVHANDLE>(uintptr_t(0x5a5a));
      const ULONG rv = SKF_ConnectDev(text.chars(), &h);
      const Reached r = CallsOf("SKF_ConnectDev");
      FUZZ_CHECK(r.copies == (expected >= 0 ? 1 : 0) && r.copy == expected,
                 "SKF_ConnectDev of %s reached copy %d (%d calls), not %d", Hex(name.data(), name.size()).c_str(),
                 r.copy, r.copies, expected);
      if (expected < 0) {
        FUZZ_CHECK(rv != SAR_OK, "SKF_ConnectDev to no library answered 0");
        continue;
      }
      const Copy& c = g_copies[expected];
      FUZZ_CHECK(rv == c.connectResult, "SKF_ConnectDev result %x, the vendor's %x", rv, c.connectResult);
      if (rv != SAR_OK) continue;
      if (all) {
        held.push_back({reinterpret_cast<uintptr_t>(h), expected, c.dev, true, 0, true});
      } else {
        FUZZ_CHECK(reinterpret_cast<uintptr_t>(h) == c.dev, "first-token mode changed the device handle");
        firstTokenDevs.push_back(c.dev);
      }
    } else {  // a call through a handle: 2 SKF_EnumApplication, 3 SKF_OpenApplication, 4 a close
      uintptr_t value;
      const Held* through = nullptr;
      if (all) {
        if (!held.empty() && in.ConsumeIntegralInRange<int>(0, 7) != 0) {
          through = &held[in.ConsumeIntegralInRange<size_t>(0, held.size() - 1)];
          value = through->value;
        } else {
          value = in.ConsumeIntegral<uint32_t>();  // made up, or a library's own value
          for (const Held& x : held)
            if (x.value == value) through = &x;
        }
      } else {
        value = !firstTokenDevs.empty() && in.ConsumeBool()
                    ? firstTokenDevs[in.ConsumeIntegralInRange<size_t>(0, firstTokenDevs.size() - 1)]
                    : in.ConsumeIntegral<uint32_t>();
      }
      HANDLE handle = reinterpret_cast<HANDLE>(value);
      const bool closeApp = what == 4 && through && !through->device;
      const bool wantsDevice = !closeApp;
      // Which copy the call must reach, and with which value.
      int expected = -1;
      uintptr_t own = value;
      if (all) {
        if (through && through->open && through->device == wantsDevice) {
          expected = through->copy;
          own = through->own;
        }
      } else if (HoldsLibrary(CurrentRecord())) {
        expected = CopyOfPath(CurrentRecord()->szDLLPath);
      }
      const char* name = what == 2 ? "SKF_EnumApplication" : what == 3 ? "SKF_OpenApplication"
                         : closeApp ? "SKF_CloseApplication" : "SKF_DisConnectDev";
      ULONG rv;
      ULONG capacity = 0, ulSize = 0;
      Block caller(0);
      HAPPLICATION app = nullptr;
      if (what == 2) {
        capacity = in.ConsumeIntegralInRange<ULONG>(0, 400);
        caller = Block(capacity, 0xEE);
        ulSize = capacity;
        rv = SKF_EnumApplication(handle, capacity ? caller.chars() : nullptr, &ulSize);
      } else if (what == 3) {
        char appName[] = "APP";
        rv = SKF_OpenApplication(handle, appName, &app);
      } else {
        rv = closeApp ? SKF_CloseApplication(handle) : SKF_DisConnectDev(handle);
      }
      const Reached r = CallsOf(name);
      FUZZ_CHECK(r.copies == (expected >= 0 ? 1 : 0) && r.copy == expected, "%s on %zx reached copy %d, not %d",
                 name, static_cast<size_t>(value), r.copy, expected);
      if (expected < 0) {
        FUZZ_CHECK(rv != SAR_OK, "%s that reached no library answered 0", name);
        continue;
      }
      FUZZ_CHECK(r.first == own, "%s reached its library with %zx, not its own %zx", name,
                 static_cast<size_t>(r.first), static_cast<size_t>(own));
      const Copy& c = g_copies[expected];
      if (what == 2) {
        FUZZ_CHECK(rv == c.appsResult, "SKF_EnumApplication result %x, the vendor's %x", rv, c.appsResult);
        FUZZ_CHECK(ulSize == c.appsReported, "SKF_EnumApplication size %u, the vendor's %u", ulSize,
                   c.appsReported);
        const size_t written = capacity ? std::min<size_t>(c.apps.size(), capacity) : 0;
        for (size_t i = 0; i < capacity; ++i)
          FUZZ_CHECK(caller.bytes()[i] == (i < written ? static_cast<unsigned char>(c.apps[i]) : 0xEE),
                     "SKF_EnumApplication byte %zu", i);
      } else if (what == 3) {
        FUZZ_CHECK(rv == SAR_OK, "SKF_OpenApplication result %x", rv);
        if (all)
          held.push_back({reinterpret_cast<uintptr_t>(app), expected, c.app, false, value, true});
        else
          FUZZ_CHECK(reinterpret_cast<uintptr_t>(app) == c.app, "first-token mode changed the application handle");
      } else {
        FUZZ_CHECK(rv == SAR_OK, "%s result %x", name, rv);
        // The handle closes, and with a device every application opened on it.
        for (Held& x : held)
          if (x.value == value || (!closeApp && x.parent == value)) x.open = false;
      }
    }
  }
  // What the run made goes with it (the copies' call records, the
  // records, the handles): a run that frees what it allocated is not run
  // again by the fuzzer to look for a leak, which costs more than the run.
  for (Copy& c : g_copies) c.reset();
  ResetRouter(false);
  return 0;
}
