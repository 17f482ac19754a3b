#include "routing.h"

#include <chrono>
#include <cinttypes>
#include <cstdint>

#include "platform/platform.h"
#include "router_choice.h"
#include "support/log.h"
#include "support/log_texts.h"

#define SKF_CHECK_SLOT_PARAMS(slot, field, lookup, step, kind, nargs, params) \
  static_assert(!g_SkfSlotParams[slot].unknown, #field ": a handle parameter of unknown kind");
SKF_ENTRY_POINTS(SKF_CHECK_SLOT_PARAMS)
#undef SKF_CHECK_SLOT_PARAMS

namespace {

const FirstTokenRouter g_firstToken;
const AllTokenRouter g_allTokens;
RouterChoice<Router> g_choice;

// A scramble of the handle values that differs from process to process:
// the time, the process and where the stack is, mixed.
uint32_t ProcessKey() {
  int onStack = 0;
  uint64_t x = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
               (uint64_t(platform::ProcessId()) << 32) ^
               static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&onStack));
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return static_cast<uint32_t>(x ^ (x >> 31));
}

// The entry point that closes a handle of a kind at its library.
int ClosingSlot(HandleKind kind) {
  switch (kind) {
    case kDeviceHandle: return SLOT_SKF_DisConnectDev;
    case kApplicationHandle: return SLOT_SKF_CloseApplication;
    case kContainerHandle: return SLOT_SKF_CloseContainer;
    default: return SLOT_SKF_CloseHandle;
  }
}

// An all-token call on its way: the handle arguments, each held in the
// table (a close of it waits) until the call has left its library, and as
// the issuing library knows them; the handle out-parameters, each a local
// word for the library's value.
class RoutedCall {
 public:
  explicit RoutedCall(SlotCall& call) : call_(call), params_(call.params) {}
  ~RoutedCall() { ReleaseHeld(); }

  // Holds every handle argument; false, with the first refused one noted,
  // when one is not open or two belong to different libraries.
  bool TakeHandles() {
    bool ok = true;
    for (int i = 0; i < params_.count && i < SKF_MAX_PARAMS; ++i) {
      if (params_.p[i].role == kHandleOut && call_.out[i]) out_[i] = &own_[i];
      if (params_.p[i].role != kHandleIn) continue;
      const uintptr_t value = reinterpret_cast<uintptr_t>(call_.in[i]);
      HandleEntry e;
      bool taken = RouterHandles().Acquire(value, params_.p[i].kinds, &e);
      if (taken && (e.record < 0 || e.record >= SKF_TABLE_SIZE)) {
        RouterHandles().Release(value);
        taken = false;
      }
      if (!taken) {
        if (ok) {
          invalidArg_ = i;
          invalidValue_ = value;
        }
        ok = false;
        continue;
      }
      held_[i] = true;
      if (record_ >= 0 && record_ != e.record) ok = false;  // handles of two libraries in one call
      record_ = e.record;
      from_ = static_cast<HandleValue>(value);
      taken_[i] = e.own;
    }
    return ok;
  }

  void ReleaseHeld() {
    for (int i = 0; i < SKF_MAX_PARAMS; ++i)
      if (held_[i]) {
        RouterHandles().Release(reinterpret_cast<uintptr_t>(call_.in[i]));
        held_[i] = false;
      }
  }

  void LogRefused(int arg, uintptr_t value) const {
    const ParamInfo& p = params_.p[arg >= 0 ? arg : 0];
    WriteLog(ROUTE_INVALID_LINE, call_.name, static_cast<int>(p.nameLen), p.name, value);
  }
  void LogRefused() const { LogRefused(invalidArg_, invalidValue_); }

  // The closing call's first half: its own hold given up, the handle and
  // what is below it refused from now on, and every call on them left.
  // False when another thread's close has it.
  bool BeginClose() {
    ReleaseHeld();
    HandleKinds kinds = 0;
    for (int i = 0; i < params_.count; ++i)
      if (params_.p[i].role == kHandleIn) kinds |= params_.p[i].kinds;
    return RouterHandles().BeginClose(from_, kinds);
  }
  void EndClose() { RouterHandles().EndClose(from_); }

  // The library and library handle that each handle argument goes to, so
  // that the call's lines name its library. Held for the call's next entry
  // (its end line), so that the line costs no write of its own.
  void LogTaken(const SKFAPI* rec) const {
    for (int i = 0; i < params_.count; ++i)
      if (params_.p[i].role == kHandleIn)
        HoldLog(ROUTE_TAKEN_LINE, call_.name, static_cast<int>(params_.p[i].nameLen), params_.p[i].name,
                reinterpret_cast<uintptr_t>(call_.in[i]), record_, reinterpret_cast<uintptr_t>(taken_[i]),
                rec->szDLLPath);
  }

  // After SAR_OK: a handle of the DLL for each library value received. A
  // value that gets none (the handle it came through is closing, or the
  // table is full) is closed at its library at once, so that no library
  // handle is left open that the application cannot close.
  ULONG IssueOuts(ULONG rv, const SKFAPI* rec) {
    if (rv != SAR_OK) return rv;
    for (int i = 0; i < params_.count; ++i) {
      if (!out_[i]) continue;
      HandleValue v = RouterHandles().Issue(params_.p[i].kind, record_, own_[i], from_);
      if (!v) {
        WriteLog(ROUTE_NOT_ISSUED_LINE, call_.name, static_cast<int>(params_.p[i].nameLen), params_.p[i].name);
        for (int j = i; j < params_.count; ++j)
          if (out_[j]) CloseAtLibrary(rec, params_.p[j].kind, own_[j]);
        return from_ && !RouterHandles().Resolve(from_, ~0u, nullptr) ? SAR_INVALIDHANDLEERR : SAR_MEMORYERR;
      }
      issued_[i] = v;
      *call_.out[i] = reinterpret_cast<void*>(static_cast<uintptr_t>(v));
    }
    return rv;
  }

  void LogIssued(const SKFAPI* rec) const {
    for (int i = 0; i < params_.count; ++i)
      if (out_[i] && issued_[i])
        WriteLog(ROUTE_ISSUED_LINE, call_.name, static_cast<int>(params_.p[i].nameLen), params_.p[i].name,
                 static_cast<uintptr_t>(issued_[i]), record_, reinterpret_cast<uintptr_t>(own_[i]),
                 rec->szDLLPath);
  }

  int record_ = -1;
  void* taken_[SKF_MAX_PARAMS] = {};
  void** out_[SKF_MAX_PARAMS] = {};

 private:
  static void CloseAtLibrary(const SKFAPI* rec, HandleKind kind, void* own) {
    FARPROC fn = GetSlot(rec, ClosingSlot(kind));
    if (fn && own) reinterpret_cast<PFN_SKF_CloseHandle>(fn)(own);
  }

  SlotCall& call_;
  const SlotParams& params_;
  HandleValue from_ = 0;  // the handle argument, through which new handles are issued
  bool held_[SKF_MAX_PARAMS] = {};
  int invalidArg_ = -1;
  uintptr_t invalidValue_ = 0;
  void* own_[SKF_MAX_PARAMS] = {};
  HandleValue issued_[SKF_MAX_PARAMS] = {};
};

}  // namespace

HandleTable& RouterHandles() {
  // The process's value space: never 0, and most likely not another
  // process's; with the key, a value carried over from another process
  // fails even where the spaces are alike.
  static HandleTable table(1 + (platform::ProcessId() / 4) % 63, HandleTable::kMaxSlots, ProcessKey());
  return table;
}

const Router& TheFirstTokenRouter() { return g_firstToken; }
const Router& TheAllTokenRouter() { return g_allTokens; }
const Router* ChosenRouter() { return g_choice.Chosen(); }
const Router& ChooseRouter(const Router& r) { return *g_choice.Choose(&r); }
const Router& ActiveRouter() {
  const Router* r = g_choice.Chosen();
  return r ? *r : g_firstToken;
}

ULONG FirstTokenRouter::Forward(SlotCall& call) const {
  // The record is read once: what the call uses stays whole whatever an
  // enumeration publishes meanwhile.
  const SKFAPI* rec = call.byName ? call.byName->record : CurrentRecord();
  if (!rec) return SAR_NOTSUPPORTYETERR;
  FARPROC fn = GetSlot(rec, call.slot);
  if (!fn) return SAR_NOTSUPPORTYETERR;
  ULONG rv = call.Invoke(fn, call.in, call.out);
  call.End(rv);
  return rv;
}

const SKFAPI* FirstTokenRouter::ServingRecord(HANDLE h, HandleKinds, HANDLE* own) const {
  const SKFAPI* rec = CurrentRecord();
  if (own) *own = rec ? h : nullptr;
  return rec;
}
const SKFAPI* FirstTokenRouter::AdaptedRecord(HANDLE, HandleKinds) const { return Record(0); }
bool FirstTokenRouter::Reaches(HANDLE, HandleKinds) const { return true; }

// The handle arguments (by the parameter names of the entry point list)
// are looked up in the handle table: each becomes the issuing library's own
// value, and the call goes to that library's record; a handle that is not
// open answers SAR_INVALIDHANDLEERR and reaches no library. Each handle
// out-parameter gets the library's value in a local word; after SAR_OK the
// DLL issues a handle for it and stores that for the caller, before the
// end code runs. A closing call reaches its library only when no call on
// its handle, or on one below it, is at a library any more, and of two
// threads closing one handle at once only the first calls the library.
// Every other argument goes to the library unchanged.
ULONG AllTokenRouter::Forward(SlotCall& call) const {
  RoutedCall routed(call);
  if (!routed.TakeHandles()) {
    routed.LogRefused();
    return SAR_INVALIDHANDLEERR;
  }
  // A call by device name goes where the lookup of the name put it.
  if (routed.record_ < 0 && call.params.handleIns == 0 && call.byName) routed.record_ = call.byName->index;
  if (routed.record_ < 0) return SAR_NOTSUPPORTYETERR;
  const SKFAPI* rec = Record(routed.record_);
  FARPROC fn = GetSlot(rec, call.slot);
  if (!fn) return SAR_NOTSUPPORTYETERR;
  const bool closes = call.params.closes;
  if (closes && !routed.BeginClose()) {
    routed.LogRefused(0, reinterpret_cast<uintptr_t>(call.in[0]));
    return SAR_INVALIDHANDLEERR;
  }
  routed.LogTaken(rec);
  ULONG rv = call.Invoke(fn, routed.taken_, routed.out_);
  if (closes) routed.EndClose();
  rv = routed.IssueOuts(rv, rec);
  call.End(rv);
  routed.LogIssued(rec);
  FlushLogHold();  // a call without an end line
  return rv;
}

const SKFAPI* AllTokenRouter::ServingRecord(HANDLE h, HandleKinds kinds, HANDLE* own) const {
  if (own) *own = nullptr;
  HandleEntry e;
  if (!RouterHandles().Resolve(reinterpret_cast<uintptr_t>(h), kinds, &e)) return nullptr;
  if (e.record < 0 || e.record >= SKF_TABLE_SIZE) return nullptr;
  if (own) *own = e.own;
  return Record(e.record);
}

const SKFAPI* AllTokenRouter::AdaptedRecord(HANDLE h, HandleKinds kinds) const { return ServingRecord(h, kinds); }

bool AllTokenRouter::Reaches(HANDLE h, HandleKinds kinds) const {
  return RouterHandles().Resolve(reinterpret_cast<uintptr_t>(h), kinds, nullptr);
}

void ResetRouting() {
  for (int r = 0; r < HandleTable::kMaxRecords; ++r) RouterHandles().CloseRecord(r);
  g_choice.Forget();
}

void ForgetRouterChoice() { g_choice.Forget(); }
