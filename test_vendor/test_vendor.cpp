// The test vendor library. Every GM/T 0016 name of the entry point list is
// defined here with its argument slots; the module-definition file of each
// variant decides which names are exported.
#include "test_vendor.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#ifndef _WIN32
#include <dlfcn.h>
#include <semaphore.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#endif

#include "dispatch/entry_points.h"
#include "dispatch/handle_roles.h"

#ifdef TV_WITH_HELPER
#ifdef _WIN32
extern "C" __declspec(dllimport) int TvHelperValue(void);
#else
extern "C" int TvHelperValue(void);
#endif
#endif

// One argument slot per parameter (x64 Windows, and the Linux ABIs), or the
// 32-bit stdcall words.
#if defined(_WIN64) || !defined(_WIN32)
#define TV_SLOT_PER_PARAM 1
#endif

#define SAR_PIN_LOCKED 0x0A000025UL

namespace {

#ifdef _WIN32
struct Lock {
  CRITICAL_SECTION cs;
  Lock() { InitializeCriticalSection(&cs); }
};
Lock g_lock;
struct Guard {
  Guard() { EnterCriticalSection(&g_lock.cs); }
  ~Guard() { LeaveCriticalSection(&g_lock.cs); }
};
#else
std::mutex g_lock;
struct Guard {
  Guard() { g_lock.lock(); }
  ~Guard() { g_lock.unlock(); }
};
#endif

struct Capture {
  int arg;
  std::string bytes;
};

struct Call {
  std::string name;
  std::vector<TV_WORD> words;
  std::vector<Capture> captures;
};

struct OutAction {
  std::string name;
  int nth;
  int arg;
  std::string data;
  bool dword;
  int lenArg;
  ULONG reportedLen;
};

struct ResultScript {
  std::string name;
  int nth;
  ULONG result;
};

std::vector<Call> g_calls;
std::vector<OutAction> g_outs;
std::vector<ResultScript> g_results;
std::vector<std::pair<std::string, int>> g_counts;
std::string g_devices;
ULONG g_devicesLen = 0;
ULONG g_devicesResult = 0;
bool g_pinSet = false;
std::string g_pin;
ULONG g_tries = 0;
bool g_recording = true;
// Demo timing: the device list is reported only from g_presentFromMs to
// g_presentUntilMs after the process started (-1: no bound).
long g_presentFromMs = -1;
long g_presentUntilMs = -1;
// The demo personality (TV_DEMO): its one token's name, and a file whose
// presence is the token's (empty: always there).
bool g_demoMode = false;
std::string g_demoToken;
std::string g_presenceFile;
const size_t kMaxCalls = 20000;

// What the vendor copies of its inputs: texts, and buffers with their length
// word (lenArg > 0) or a fixed size (lenArg < 0).
struct CaptureRule {
  const char* name;
  int arg;
  int lenArg;  // 0: NUL-terminated text
};
// The cipher parameter block travels by value: in the argument words
// themselves on 32-bit, behind a pointer to the caller's copy on x64.
const char* const kBlockArgs[] = {"SKF_EncryptInit", "SKF_DecryptInit"};
const CaptureRule kCaptureRules[] = {
    {"SKF_ConnectDev", 1, 0},         {"SKF_GetDevState", 1, 0},
    {"SKF_SetLabel", 2, 0},           {"SKF_ChangeDevAuthKey", 2, 3},
    {"SKF_DevAuth", 2, 3},            {"SKF_ChangePIN", 3, 0},
    {"SKF_ChangePIN", 4, 0},          {"SKF_VerifyPIN", 3, 0},
    {"SKF_UnblockPIN", 2, 0},         {"SKF_UnblockPIN", 3, 0},
    {"SKF_CreateApplication", 2, 0},  {"SKF_CreateApplication", 3, 0},
    {"SKF_CreateApplication", 5, 0},  {"SKF_DeleteApplication", 2, 0},
    {"SKF_OpenApplication", 2, 0},    {"SKF_CreateFile", 2, 0},
    {"SKF_DeleteFile", 2, 0},         {"SKF_GetFileInfo", 2, 0},
    {"SKF_ReadFile", 2, 0},           {"SKF_WriteFile", 2, 0},
    {"SKF_WriteFile", 4, 5},          {"SKF_CreateContainer", 2, 0},
    {"SKF_DeleteContainer", 2, 0},    {"SKF_OpenContainer", 2, 0},
    {"SKF_ImportCertificate", 3, 4},  {"SKF_ImportRSAKeyPair", 3, 4},
    {"SKF_ImportRSAKeyPair", 5, 6},   {"SKF_RSASignData", 2, 3},
    {"SKF_RSAVerify", 3, 4},          {"SKF_RSAVerify", 5, 6},
    {"SKF_ExtRSAPubKeyOperation", 3, 4}, {"SKF_ExtRSAPriKeyOperation", 3, 4},
    {"SKF_ECCSignData", 2, 3},        {"SKF_ECCVerify", 3, 4},
    {"SKF_ExtECCEncrypt", 3, 4},      {"SKF_ExtECCSign", 3, 4},
    {"SKF_ExtECCVerify", 3, 4},       {"SKF_ImportSessionKey", 3, 4},
    {"SKF_SetSymmKey", 2, -16},       {"SKF_Encrypt", 2, 3},
    {"SKF_EncryptUpdate", 2, 3},      {"SKF_Decrypt", 2, 3},
    {"SKF_DecryptUpdate", 2, 3},      {"SKF_Digest", 2, 3},
    {"SKF_DigestUpdate", 2, 3},       {"SKF_Mac", 2, 3},
    {"SKF_MacUpdate", 2, 3},          {"SKF_GenerateAgreementDataWithECC", 4, 5},
};

int NextIndex(const char* name) {
  for (auto& c : g_counts)
    if (c.first == name) return c.second++;
  g_counts.push_back({name, 1});
  return 0;
}

template <typename T>
bool Matches(const T& s, const char* name, int index, bool exact) {
  return s.name == name && (exact ? s.nth == index : s.nth == TV_ANY_CALL);
}

void Record(const char* name, const TV_WORD* w, int n) {
  if (!g_recording || g_calls.size() >= kMaxCalls) return;
  Call call;
  call.name = name;
  call.words.assign(w, w + n);
  for (const char* b : kBlockArgs) {
    if (std::strcmp(b, name) != 0 || n < 2) continue;
#ifdef TV_SLOT_PER_PARAM
    const char* block = reinterpret_cast<const char*>(w[1]);
#else
    const char* block = reinterpret_cast<const char*>(&w[1]);
#endif
    if (block) call.captures.push_back({2, std::string(block, sizeof(BLOCKCIPHERPARAM))});
  }
  for (const CaptureRule& r : kCaptureRules) {
    if (std::strcmp(r.name, name) != 0 || r.arg > n) continue;
    const char* p = reinterpret_cast<const char*>(w[r.arg - 1]);
    if (!p) continue;
    Capture cap;
    cap.arg = r.arg;
    if (r.lenArg == 0) {
      cap.bytes.assign(p, strnlen(p, 4096));
    } else {
      ULONG len = r.lenArg > 0 ? static_cast<ULONG>(w[r.lenArg - 1]) : static_cast<ULONG>(-r.lenArg);
      if (len > 65536) len = 65536;
      cap.bytes.assign(p, len);
    }
    call.captures.push_back(cap);
  }
  g_calls.push_back(call);
}

void ApplyOuts(const char* name, int index, const TV_WORD* w, const unsigned char* widths, int n) {
  bool exact = false;
  for (const OutAction& o : g_outs)
    if (Matches(o, name, index, true)) exact = true;
  for (const OutAction& o : g_outs) {
    if (!Matches(o, name, index, exact) || o.arg < 1 || o.arg > n) continue;
    char* buf = reinterpret_cast<char*>(w[o.arg - 1]);
    if (o.dword) {
      if (buf) std::memcpy(buf, o.data.data(), widths[o.arg - 1]);
      continue;
    }
    ULONG* pulLen = (o.lenArg >= 1 && o.lenArg <= n) ? reinterpret_cast<ULONG*>(w[o.lenArg - 1]) : nullptr;
    size_t len = o.data.size();
    if (o.lenArg > 0) {
      if (pulLen && len > *pulLen) len = *pulLen;
      if (!pulLen) len = 0;
    }
    if (buf && len) std::memcpy(buf, o.data.data(), len);
    if (pulLen) *pulLen = o.reportedLen;
  }
}

ULONG ResultFor(const char* name, int index) {
  for (const ResultScript& r : g_results)
    if (Matches(r, name, index, true)) return r.result;
  for (const ResultScript& r : g_results)
    if (Matches(r, name, index, false)) return r.result;
  return 0;
}

#ifndef _WIN32
// The process's start from /proc (field 22, clock ticks after boot) against
// the boot clock.
long ProcessUptimeMs() {
  FILE* f = std::fopen("/proc/self/stat", "r");
  if (!f) return 0;
  char buf[1024];
  size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = '\0';
  const char* p = std::strrchr(buf, ')');
  if (!p) return 0;
  unsigned long long start = 0;
  int field = 2;
  for (const char* q = p + 1; *q && field < 22; ++q)
    if (*q == ' ' && ++field == 22) start = std::strtoull(q + 1, nullptr, 10);
  struct timespec now;
  clock_gettime(CLOCK_BOOTTIME, &now);
  const long long ticks = sysconf(_SC_CLK_TCK);
  const long long up = now.tv_sec * 1000LL + now.tv_nsec / 1000000 - static_cast<long long>(start) * 1000 / ticks;
  return up > 0 ? static_cast<long>(up) : 0;
}
#else
long ProcessUptimeMs() {
  FILETIME created, exited, kernel, user, now;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
  GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER c, t;
  c.LowPart = created.dwLowDateTime;
  c.HighPart = created.dwHighDateTime;
  t.LowPart = now.dwLowDateTime;
  t.HighPart = now.dwHighDateTime;
  return t.QuadPart > c.QuadPart ? static_cast<long>((t.QuadPart - c.QuadPart) / 10000) : 0;
}
#endif

bool FileExists(const std::string& path) {
#ifdef _WIN32
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
#else
  return access(path.c_str(), F_OK) == 0;
#endif
}

bool DevicesPresentNow() {
  if (!g_presenceFile.empty() && !FileExists(g_presenceFile)) return false;
  if (g_presentFromMs < 0 && g_presentUntilMs < 0) return true;
  long up = ProcessUptimeMs();
  return (g_presentFromMs < 0 || up >= g_presentFromMs) && (g_presentUntilMs < 0 || up < g_presentUntilMs);
}

// The hold of the next SKF_EnumDev, taken by the call it holds.
HANDLE volatile g_holdEntered = nullptr;
HANDLE volatile g_holdRelease = nullptr;

void HoldIfAsked() {
  HANDLE entered, release;
  {
    Guard guard;
    entered = g_holdEntered;
    release = g_holdRelease;
    g_holdEntered = g_holdRelease = nullptr;
  }
  if (!entered || !release) return;
#ifdef _WIN32
  SetEvent(entered);
  WaitForSingleObject(release, 30000);
#else
  sem_post(static_cast<sem_t*>(entered));
  struct timespec until;
  clock_gettime(CLOCK_REALTIME, &until);
  until.tv_sec += 30;
  while (sem_timedwait(static_cast<sem_t*>(release), &until) != 0 && errno == EINTR) {
  }
#endif
}

#ifdef TV_SELF_CALL
// A library that calls one of its own exports: SKF_ConnectDev first asks
// the library's own SKF_EnumDev for the list size, through the symbol, as
// code built without -Bsymbolic does. The router must not receive it.
extern "C" ULONG SKF_EnumDev(TV_WORD, TV_WORD, TV_WORD);
void CallOwnEnumDev() {
  ULONG size = 0;
  SKF_EnumDev(1, 0, reinterpret_cast<TV_WORD>(&size));
}
#endif

// The roles of each entry point's parameters, from the entry point list.
#define TV_SLOT_PARAMS(slot, field, lookup, step, kind, nargs, params) ParseSlotParams(#field, #params),
const SlotParams kSlotParams[] = {SKF_ENTRY_POINTS(TV_SLOT_PARAMS)};
#undef TV_SLOT_PARAMS

// The handles of the tracking mode, under g_lock.
struct Tracked {
  TV_WORD parent;
  int busy;  // calls with it inside now
};
std::atomic<bool> g_tracking{false};
ULONG g_trackDelayMs = 0;
TV_WORD g_nextHandle = 0;
std::map<TV_WORD, Tracked> g_live;
std::set<TV_WORD> g_ended;
TV_HANDLE_FACTS g_facts;

std::string OwnBaseName();

// This copy's values: a base of its own, then counted up.
TV_WORD HandleBase() {
  unsigned h = 2166136261u;
  for (char c : OwnBaseName()) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return (TV_WORD(0x40 + (h & 0x3F)) << 24);
}

// The handle and every handle opened through it, below it.
std::vector<TV_WORD> TrackedSubtree(TV_WORD top) {
  std::vector<TV_WORD> out{top};
  for (size_t i = 0; i < out.size(); ++i)
    for (const auto& t : g_live)
      if (t.second.parent == out[i]) out.push_back(t.first);
  return out;
}

// Before the call: counts what is wrong with its handles, marks the live
// ones busy (into held) and ends what a close ends.
void TrackIn(const SlotParams& sp, const TV_WORD* w, int n, std::vector<TV_WORD>* held) {
  for (int i = 0; i < sp.count && i < n; ++i) {
    if (sp.p[i].role != kHandleIn) continue;
    const TV_WORD v = w[i];
    auto it = g_live.find(v);
    if (it == g_live.end()) {
      ++(g_ended.count(v) ? g_facts.late : g_facts.foreign);
      continue;
    }
    if (sp.closes) {
      std::vector<TV_WORD> sub = TrackedSubtree(v);
      bool busy = false;
      for (TV_WORD x : sub) busy = busy || g_live[x].busy > 0;
      if (busy) ++g_facts.early;
      for (TV_WORD x : sub) {
        g_live.erase(x);
        g_ended.insert(x);
        ++g_facts.closed;
      }
      continue;
    }
    ++it->second.busy;
    held->push_back(v);
  }
}

void TrackOut(const SlotParams& sp, const TV_WORD* w, int n, const unsigned char* widths, ULONG rv,
              const std::vector<TV_WORD>& held) {
  for (TV_WORD v : held) {
    auto it = g_live.find(v);
    if (it != g_live.end()) --it->second.busy;
  }
  if (rv != 0) return;
  TV_WORD parent = 0;
  for (int i = 0; i < sp.count && i < n; ++i)
    if (sp.p[i].role == kHandleIn && g_live.count(w[i])) parent = w[i];
  for (int i = 0; i < sp.count && i < n; ++i) {
    if (sp.p[i].role != kHandleOut || !w[i]) continue;
    const TV_WORD v = HandleBase() + ++g_nextHandle;
    std::memcpy(reinterpret_cast<void*>(w[i]), &v, widths[i] < sizeof v ? widths[i] : sizeof v);
    g_live[v] = Tracked{parent, 0};
    ++g_facts.opened;
  }
}

ULONG Dispatch(const char* name, const TV_WORD* w, const unsigned char* widths, int n);

// A call in the tracking mode: the checks around the scripted answer.
ULONG DispatchTracked(int slot, const char* name, const TV_WORD* w, const unsigned char* widths, int n) {
  const SlotParams& sp = kSlotParams[slot];
  if (!g_tracking.load()) return Dispatch(name, w, widths, n);
  std::vector<TV_WORD> held;
  ULONG delay;
  {
    Guard guard;
    if (!g_tracking) return Dispatch(name, w, widths, n);
    if (slot != SLOT_SKF_EnumDev) ++g_facts.calls;
    TrackIn(sp, w, n, &held);
    delay = sp.handleIns > 0 ? g_trackDelayMs : 0;
  }
  if (delay) {
#ifdef _WIN32
    Sleep(delay);
#else
    usleep(static_cast<useconds_t>(delay) * 1000);
#endif
  }
  ULONG rv = Dispatch(name, w, widths, n);
  Guard guard;
  if (g_tracking) TrackOut(sp, w, n, widths, rv, held);
  return rv;
}

ULONG Dispatch(const char* name, const TV_WORD* w, const unsigned char* widths, int n) {
#ifdef TV_SELF_CALL
  if (std::strcmp(name, "SKF_ConnectDev") == 0) CallOwnEnumDev();
#endif
  if (std::strcmp(name, "SKF_EnumDev") == 0) HoldIfAsked();
  Guard guard;
  int index = NextIndex(name);
  Record(name, w, n);
  if (std::strcmp(name, "SKF_EnumDev") == 0) {
    char* buf = reinterpret_cast<char*>(w[1]);
    ULONG* pulSize = reinterpret_cast<ULONG*>(w[2]);
    if (pulSize && !DevicesPresentNow()) {
      if (buf && *pulSize) buf[0] = '\0';
      *pulSize = 1;
      return 0;
    }
    if (pulSize) {
      size_t len = g_devices.size();
      if (len > *pulSize) len = *pulSize;
      if (buf && len) std::memcpy(buf, g_devices.data(), len);
      *pulSize = g_devicesLen;
    }
    return g_devicesResult;
  }
  // The demo token answers to its own name only, while it is there.
  if (g_demoMode && std::strcmp(name, "SKF_ConnectDev") == 0) {
    const char* devName = reinterpret_cast<const char*>(w[0]);
    if (!devName || g_demoToken != devName || !DevicesPresentNow()) return SAR_DEVICE_REMOVED;
  }
  if (g_demoMode && std::strcmp(name, "SKF_GetDevState") == 0) {
    const char* devName = reinterpret_cast<const char*>(w[0]);
    ULONG* state = reinterpret_cast<ULONG*>(w[1]);
    if (!devName || !state) return SAR_INVALIDPARAMERR;
    *state = g_demoToken == devName && DevicesPresentNow() ? DEV_PRESENT_STATE : DEV_ABSENT_STATE;
    return 0;
  }
  if (g_pinSet && std::strcmp(name, "SKF_VerifyPIN") == 0) {
    const char* pin = reinterpret_cast<const char*>(w[2]);
    ULONG* pulRetry = reinterpret_cast<ULONG*>(w[3]);
    ULONG rv;
    if (g_tries == 0) {
      rv = SAR_PIN_LOCKED;
    } else if (pin && g_pin == pin) {
      rv = 0;
    } else {
      --g_tries;
      rv = g_tries == 0 ? SAR_PIN_LOCKED : 0x0A000024UL;
    }
    if (pulRetry && rv != 0) *pulRetry = g_tries;
    return rv;
  }
  ApplyOuts(name, index, w, widths, n);
  return ResultFor(name, index);
}

}  // namespace

// Parameter lists of n argument slots, each one machine word: on 32-bit the
// stdcall words (the entry point list's word count), on x64 one slot per
// parameter (counted from its parameter list), which is where the x64
// convention puts every handle, pointer, number and by-value block pointer.
#define TV_P0
#define TV_P1 TV_WORD a1
#define TV_P2 TV_P1, TV_WORD a2
#define TV_P3 TV_P2, TV_WORD a3
#define TV_P4 TV_P3, TV_WORD a4
#define TV_P5 TV_P4, TV_WORD a5
#define TV_P6 TV_P5, TV_WORD a6
#define TV_P7 TV_P6, TV_WORD a7
#define TV_P8 TV_P7, TV_WORD a8
#define TV_P9 TV_P8, TV_WORD a9
#define TV_P10 TV_P9, TV_WORD a10
#define TV_P11 TV_P10, TV_WORD a11
#define TV_P12 TV_P11, TV_WORD a12
#define TV_W0 0
#define TV_W1 a1
#define TV_W2 TV_W1, a2
#define TV_W3 TV_W2, a3
#define TV_W4 TV_W3, a4
#define TV_W5 TV_W4, a5
#define TV_W6 TV_W5, a6
#define TV_W7 TV_W6, a7
#define TV_W8 TV_W7, a8
#define TV_W9 TV_W8, a9
#define TV_W10 TV_W9, a10
#define TV_W11 TV_W10, a11
#define TV_W12 TV_W11, a12

#define TV_CAT(a, b) TV_CAT_(a, b)
#define TV_CAT_(a, b) a##b
// The number of parameters in a parenthesised list; 0 for "()".
#define TV_COUNT(params) TV_COUNT_ params
#define TV_COUNT_(...) TV_COUNT_N(_, ##__VA_ARGS__, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0)
#define TV_COUNT_N(_0, _1, _2, _3, _4, _5, _6, _7, _8, _9, _10, _11, _12, n, ...) n

#ifdef TV_SLOT_PER_PARAM
#define TV_SLOTS(nargs, params) TV_COUNT(params)
#else
#define TV_SLOTS(nargs, params) nargs
#endif

// What the parameters' types tell: on x64 a parameter narrower than its
// slot leaves the slot's upper bits undefined, so they are cleared and the
// record holds the value passed; and a scripted out-value is stored as wide
// as what its parameter points to (8 bytes for an x64 handle, else 4).
template <typename T>
constexpr unsigned char OutWidth() {
  if constexpr (std::is_pointer<T>::value && !std::is_void<std::remove_pointer_t<T>>::value)
    return sizeof(std::remove_pointer_t<T>) == 8 ? 8 : 4;
  return 4;
}
template <typename Pfn>
struct Params;
template <typename... A>
struct Params<ULONG(WINAPI*)(A...)> {
  static constexpr unsigned char kWidths[] = {OutWidth<A>()..., 4};
  static void Clear(TV_WORD* w, int n) {
#ifdef TV_SLOT_PER_PARAM
    const bool narrow[] = {(sizeof(A) < sizeof(TV_WORD))..., false};
    for (int i = 0; i < n && i < static_cast<int>(sizeof...(A)); ++i)
      if (narrow[i]) w[i] &= 0xFFFFFFFFu;
#endif
  }
};

// A 32-bit block parameter spans several words: those take the width 4.
#define TV_DEFINE_N(slot, field, lookup, n)                                \
  extern "C" ULONG WINAPI field(TV_CAT(TV_P, n)) {                         \
    TV_WORD w[] = {TV_CAT(TV_W, n)};                                       \
    Params<PFN_##field>::Clear(w, n);                                      \
    static const auto& kParamWidths = Params<PFN_##field>::kWidths;        \
    unsigned char widths[n + 1] = {};                                      \
    for (int i = 0; i < n; ++i)                                            \
      widths[i] = i < int(sizeof kParamWidths) - 1 ? kParamWidths[i] : 4;  \
    return DispatchTracked(slot, lookup, w, widths, n);                    \
  }
#define TV_DEFINE_(slot, field, lookup, n) TV_DEFINE_N(slot, field, lookup, n)
#ifdef _WIN32
#define TV_DEFINE(slot, field, lookup, step, kind, nargs, params) \
  TV_DEFINE_(slot, field, lookup, TV_SLOTS(nargs, params))
#else
// The cipher parameter block travels by value, which the Linux ABIs pass
// in memory (x86-64) or behind a pointer (aarch64), not in a word: the two
// functions that take it are defined with their own parameters below, and
// the list leaves them out here.
#define TV_SECOND(a, b, ...) b
#define TV_IS_BLOCK_(...) TV_SECOND(__VA_ARGS__)
#define TV_IS_BLOCK(field) TV_IS_BLOCK_(TV_BLOCK_##field, 0, ~)
#define TV_BLOCK_SKF_EncryptInit ~, 1
#define TV_BLOCK_SKF_DecryptInit ~, 1
#define TV_DEFINE_IF_0(slot, field, lookup, n) TV_DEFINE_(slot, field, lookup, n)
#define TV_DEFINE_IF_1(slot, field, lookup, n)
#define TV_DEFINE(slot, field, lookup, step, kind, nargs, params) \
  TV_CAT(TV_DEFINE_IF_, TV_IS_BLOCK(field))(slot, field, lookup, TV_SLOTS(nargs, params))
#define TV_DEFINE_BLOCK(field)                                                       \
  extern "C" ULONG field(HANDLE hKey, BLOCKCIPHERPARAM param) {                      \
    TV_WORD w[] = {reinterpret_cast<TV_WORD>(hKey), reinterpret_cast<TV_WORD>(&param)}; \
    unsigned char widths[] = {8, 4, 4};                                              \
    return DispatchTracked(SLOT_##field, #field, w, widths, 2);                      \
  }
TV_DEFINE_BLOCK(SKF_EncryptInit)
TV_DEFINE_BLOCK(SKF_DecryptInit)
#endif
SKF_ENTRY_POINTS(TV_DEFINE)
#undef TV_DEFINE

extern "C" {

void TV_Reset(void) {
  Guard guard;
  g_calls.clear();
  g_outs.clear();
  g_results.clear();
  g_counts.clear();
  g_devices.clear();
  g_devicesLen = 0;
  g_devicesResult = 0;
  g_pinSet = false;
  g_pin.clear();
  g_tries = 0;
  g_recording = true;
  g_holdEntered = g_holdRelease = nullptr;
  g_tracking = false;
  g_live.clear();
  g_ended.clear();
#ifdef TV_WITH_HELPER
  TvHelperValue();
#endif
}

void TV_SetResult(const char* name, int nth, ULONG result) {
  Guard guard;
  g_results.push_back({name, nth, result});
}

void TV_SetOutDword(const char* name, int nth, int arg, TV_WORD value) {
  Guard guard;
  g_outs.push_back({name, nth, arg, std::string(reinterpret_cast<char*>(&value), sizeof value), true, 0, 0});
}

void TV_SetOutBytes(const char* name, int nth, int arg, const void* data, ULONG len, int lenArg,
                    ULONG reportedLen) {
  Guard guard;
  g_outs.push_back({name, nth, arg, std::string(static_cast<const char*>(data), len), false, lenArg,
                    reportedLen});
}

void TV_SetDevices(const void* list, ULONG len, ULONG result) {
  Guard guard;
  g_devices.assign(static_cast<const char*>(list), len);
  g_devicesLen = len;
  g_devicesResult = result;
}

void TV_SetPin(const char* pin, ULONG tries) {
  Guard guard;
  g_pinSet = pin != nullptr;
  g_pin = pin ? pin : "";
  g_tries = tries;
}

int TV_CallCount(void) {
  Guard guard;
  return static_cast<int>(g_calls.size());
}

int TV_GetCall(int i, char* name, int nameCap, TV_WORD* words, int wordsCap) {
  Guard guard;
  if (i < 0 || i >= static_cast<int>(g_calls.size())) return -1;
  const Call& c = g_calls[i];
  if (name && nameCap > 0) {
    std::strncpy(name, c.name.c_str(), nameCap - 1);
    name[nameCap - 1] = '\0';
  }
  int n = static_cast<int>(c.words.size());
  for (int k = 0; k < n && k < wordsCap; ++k) words[k] = c.words[k];
  return n;
}

int TV_GetCapture(int i, int arg, void* buf, int cap) {
  Guard guard;
  if (i < 0 || i >= static_cast<int>(g_calls.size())) return -1;
  for (const Capture& c : g_calls[i].captures) {
    if (c.arg != arg) continue;
    int n = static_cast<int>(c.bytes.size());
    if (buf) std::memcpy(buf, c.bytes.data(), n < cap ? n : cap);
    return n;
  }
  return -1;
}

void TV_ClearCalls(void) {
  Guard guard;
  g_calls.clear();
  g_counts.clear();
}

void TV_SetRecording(int on) {
  Guard guard;
  g_recording = on != 0;
}

void TV_TrackHandles(int on, ULONG delayMs) {
  Guard guard;
  g_tracking = on != 0;
  g_trackDelayMs = delayMs;
  g_live.clear();
  g_ended.clear();
  g_facts = TV_HANDLE_FACTS();
}

void TV_GetHandleFacts(TV_HANDLE_FACTS* facts) {
  Guard guard;
  *facts = g_facts;
  facts->open = static_cast<ULONG>(g_live.size());
}

void TV_HoldEnumDev(HANDLE entered, HANDLE release) {
  Guard guard;
  g_holdEntered = entered;
  g_holdRelease = release;
}

}  // extern "C"

namespace {

// With TV_DEMO set in the environment the vendor starts with one token that
// has an application, two containers and certificates, and the user PIN
// 12345678, so that the demo has something to show without a test script.
#ifndef _WIN32
std::string OwnBaseName() {
  Dl_info info;
  if (!dladdr(reinterpret_cast<void*>(&OwnBaseName), &info) || !info.dli_fname) return std::string();
  std::string base = info.dli_fname;
  size_t slash = base.find_last_of('/');
  if (slash != std::string::npos) base.erase(0, slash + 1);
  size_t dot = base.find('.');
  if (dot != std::string::npos) base.erase(dot);
  return base;
}
#else
std::string OwnBaseName() {
  HMODULE self = nullptr;
  char path[MAX_PATH] = {0};
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCSTR>(&OwnBaseName), &self) ||
      !GetModuleFileNameA(self, path, MAX_PATH))
    return std::string();
  std::string base = path;
  size_t slash = base.find_last_of("\\/");
  if (slash != std::string::npos) base.erase(0, slash + 1);
  size_t dot = base.rfind('.');
  if (dot != std::string::npos) base.erase(dot);
  return base;
}
#endif

struct DemoPersonality {
  DemoPersonality() {
    if (!std::getenv("TV_DEMO")) return;
    // TV_DEMO_TOKEN_<file name up to its first dot> names the token of one
    // copy (vendor_a for vendor_a.dll, libvendor_a for libvendor_a.so),
    // so that two copies stand for two makers with tokens of their own.
    const char* name = std::getenv(("TV_DEMO_TOKEN_" + OwnBaseName()).c_str());
    if (!name || !*name) name = std::getenv("TV_DEMO_TOKEN");
    std::string token = name && *name ? name : "KORVAN-DEMO-0001";
    g_demoMode = true;
    g_demoToken = token;
    // TV_DEMO_PRESENCE_<file name without .dll> (else TV_DEMO_PRESENCE)
    // names a file: the copy's token is there while the file exists, so
    // that one maker's token can be plugged in and pulled by hand.
    const char* presence = std::getenv(("TV_DEMO_PRESENCE_" + OwnBaseName()).c_str());
    if (!presence || !*presence) presence = std::getenv("TV_DEMO_PRESENCE");
    if (presence && *presence) g_presenceFile = presence;
    std::string list = token + std::string(2, '\0');
    TV_SetDevices(list.data(), static_cast<ULONG>(list.size()), 0);
    TV_SetOutDword("SKF_ConnectDev", TV_ANY_CALL, 2, 0x1001);
    DEVINFO info = {};
    info.Version = {1, 0};
    std::strcpy(info.Manufacturer, "Test Vendor Ltd");
    std::strcpy(info.Issuer, "Demo Issuer");
    std::strcpy(info.Label, "DEMO TOKEN");
    std::strcpy(info.SerialNumber, "0000000000000001");
    info.HWVersion = {2, 1};
    info.FirmwareVersion = {3, 4};
    info.AlgSymCap = 0x00000401;
    info.AlgAsymCap = 0x00020100;
    info.AlgHashCap = 0x00000001;
    info.TotalSpace = 65536;
    info.FreeSpace = 40960;
    TV_SetOutBytes("SKF_GetDevInfo", TV_ANY_CALL, 2, &info, sizeof info, 0, 0);
    static const char apps[] = "DEMO_APP\0";
    TV_SetOutBytes("SKF_EnumApplication", TV_ANY_CALL, 2, apps, sizeof apps, 3, sizeof apps);
    TV_SetOutDword("SKF_OpenApplication", TV_ANY_CALL, 3, 0x2001);
    static const char containers[] = "SIGN_CON\0ENC_CON\0";
    TV_SetOutBytes("SKF_EnumContainer", TV_ANY_CALL, 2, containers, sizeof containers, 3, sizeof containers);
    TV_SetOutDword("SKF_OpenContainer", TV_ANY_CALL, 3, 0x3001);
    static const unsigned char cert[] = {0x30, 0x82, 0x01, 0x0a, 0x02, 0x82, 0x01, 0x01, 0x00, 0xc4,
                                         0x4b, 0x6f, 0x72, 0x76, 0x61, 0x6e, 0x20, 0x64, 0x65, 0x6d,
                                         0x6f, 0x20, 0x63, 0x65, 0x72, 0x74, 0x02, 0x03, 0x01, 0x00, 0x01};
    TV_SetOutBytes("SKF_ExportCertificate", TV_ANY_CALL, 3, cert, sizeof cert, 4, sizeof cert);
    TV_SetPin("12345678", 6);
    // The token can be plugged in and pulled at set times after the
    // program started, for the demo of the device event wait.
    if (const char* v = std::getenv("TV_DEMO_INSERT_AFTER_MS")) g_presentFromMs = std::atol(v);
    if (const char* v = std::getenv("TV_DEMO_REMOVE_AFTER_MS")) g_presentUntilMs = std::atol(v);
  }
};
DemoPersonality g_demo;

}  // namespace
