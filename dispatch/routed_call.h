// Forwarding in all-token mode. The handle arguments (by the parameter
// names of the entry point list) are looked up in the handle table: each
// becomes the issuing library's own value, and the call goes to that
// library's record; a handle that is not open answers SAR_INVALIDHANDLEERR
// and reaches no library. Each handle out-parameter gets the library's
// value in a local word; after SAR_OK the DLL issues a handle for it and
// stores that for the caller, before the end code runs. A closing call
// takes its handle, and what is below it, out of the table before the
// library's close, so that the entry goes whatever the library answers;
// of two threads closing one handle at once, only the one that ended it
// calls the library.
// Every other argument goes to the library unchanged.
#pragma once

#include <cinttypes>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

#include "routing.h"
#include "support/log.h"
#include "support/log_texts.h"

struct RoutedCall {
  const SlotParams& params;
  const char* name;
  int record = -1;
  HandleValue from = 0;  // the handle argument, through which new handles are issued
  uintptr_t given[SKF_MAX_PARAMS] = {};  // each handle argument as the caller passed it
  void* taken[SKF_MAX_PARAMS] = {};      // and as its library knows it
  bool invalid = false;
  bool mixed = false;  // handles of two libraries in one call
  int invalidArg = -1;
  uintptr_t invalidValue = 0;
  void* own[SKF_MAX_PARAMS] = {};
  void** caller[SKF_MAX_PARAMS] = {};

  RoutedCall(const SlotParams& p, const char* n) : params(p), name(n) {}

  void* In(size_t i, void* h) {
    if (i >= SKF_MAX_PARAMS || params.p[i].role != kHandleIn) return h;
    HandleEntry e;
    const uintptr_t value = reinterpret_cast<uintptr_t>(h);
    if (!RouterHandles().Resolve(value, params.p[i].kinds, &e) || e.record < 0 || e.record >= SKF_TABLE_SIZE) {
      if (!invalid) {
        invalidArg = static_cast<int>(i);
        invalidValue = value;
      }
      invalid = true;
      return nullptr;
    }
    if (record >= 0 && record != e.record) mixed = invalid = true;
    record = e.record;
    from = static_cast<HandleValue>(value);
    given[i] = value;
    taken[i] = e.own;
    return e.own;
  }

  void** Out(size_t i, void** p) {
    if (i >= SKF_MAX_PARAMS || params.p[i].role != kHandleOut || !p) return p;
    caller[i] = p;
    return &own[i];
  }

  template <size_t I, typename T>
  T Translate(T arg) {
    if constexpr (std::is_same<T, void*>::value)
      return In(I, arg);
    else if constexpr (std::is_same<T, void**>::value)
      return Out(I, arg);
    else
      return arg;
  }

  // Ends the closing call's handle in the table; false when another thread
  // ended it since it was looked up, so that only one close of a handle
  // reaches its library (a second could close what the library has since
  // handed out again under the same value).
  bool CloseTaken() {
    size_t ended = 0;
    for (int i = 0; i < params.count; ++i)
      if (params.p[i].role == kHandleIn) ended += RouterHandles().Close(from, params.p[i].kinds);
    return ended > 0;
  }

  // The library and library handle that each handle argument goes to, so
  // that the call's lines name its library. Held for the call's next entry
  // (its end line), so that the line costs no write of its own.
  void LogTaken() {
    for (int i = 0; i < params.count; ++i)
      if (params.p[i].role == kHandleIn)
        HoldLog(ROUTE_TAKEN_LINE, name, static_cast<int>(params.p[i].nameLen), params.p[i].name,
                 given[i], record, reinterpret_cast<uintptr_t>(taken[i]),
                 g_SKFAPITable[record].szDLLPath);
  }

  // After SAR_OK: a handle of the DLL for each library value received.
  ULONG IssueOuts(ULONG rv, HandleValue issued[SKF_MAX_PARAMS]) {
    if (rv != SAR_OK) return rv;
    for (int i = 0; i < params.count; ++i) {
      if (!caller[i]) continue;
      HandleValue v = RouterHandles().Issue(params.p[i].kind, record, own[i], from);
      if (!v) {
        WriteLog(ROUTE_NOT_ISSUED_LINE, name, static_cast<int>(params.p[i].nameLen), params.p[i].name);
        // The handle it came through closed meanwhile, or the table is full.
        return from && !RouterHandles().Resolve(from, ~0u, nullptr) ? SAR_INVALIDHANDLEERR : SAR_MEMORYERR;
      }
      issued[i] = v;
      *caller[i] = reinterpret_cast<void*>(static_cast<uintptr_t>(v));
    }
    return rv;
  }

  void LogIssued(const HandleValue issued[SKF_MAX_PARAMS]) {
    for (int i = 0; i < params.count; ++i)
      if (caller[i] && issued[i])
        WriteLog(ROUTE_ISSUED_LINE, name, static_cast<int>(params.p[i].nameLen), params.p[i].name,
                 static_cast<uintptr_t>(issued[i]), record, reinterpret_cast<uintptr_t>(own[i]),
                 g_SKFAPITable[record].szDLLPath);
  }
};

// The slot number of a member of the record.
template <typename Pfn>
int SlotIndex(Pfn SKFAPI::*slot) {
  const SKFAPI& rec = g_SKFAPITable[0];
  const char* at = reinterpret_cast<const char*>(&(rec.*slot));
  const char* first = reinterpret_cast<const char*>(&rec.SKF_WaitForDevEvent);
  return static_cast<int>((at - first) / static_cast<ptrdiff_t>(sizeof(FARPROC)));
}

template <typename Pfn, typename End, typename Tuple, size_t... I>
ULONG ForwardRoutedCall(RoutedCall& call, Pfn SKFAPI::*slot, End& end, Tuple args, std::index_sequence<I...>) {
  auto routed = std::make_tuple(call.template Translate<I>(std::get<I>(args))...);
  if (call.invalid) {
    const ParamInfo& p = call.params.p[call.invalidArg >= 0 ? call.invalidArg : 0];
    WriteLog(ROUTE_INVALID_LINE, call.name, static_cast<int>(p.nameLen), p.name, call.invalidValue);
    return SAR_INVALIDHANDLEERR;
  }
  // A call by device name goes where the lookup of the name put it.
  if (call.record < 0 && call.params.handleIns == 0) call.record = TakeNameRecord();
  if (call.record < 0) return SAR_NOTSUPPORTYETERR;
  SKFAPI* rec = &g_SKFAPITable[call.record];
  Pfn fn = rec->*slot;
  if (!fn) return SAR_NOTSUPPORTYETERR;
  if (call.params.closes && !call.CloseTaken()) {
    const ParamInfo& p = call.params.p[0];
    WriteLog(ROUTE_INVALID_LINE, call.name, static_cast<int>(p.nameLen), p.name, static_cast<uintptr_t>(call.from));
    return SAR_INVALIDHANDLEERR;
  }
  call.LogTaken();
  ULONG rv = std::apply(fn, routed);
  HandleValue issued[SKF_MAX_PARAMS] = {};
  rv = call.IssueOuts(rv, issued);
  end(rv);
  call.LogIssued(issued);
  FlushLogHold();  // a call without an end line
  return rv;
}

template <typename Pfn, typename End, typename... Args>
ULONG ForwardRouted(Pfn SKFAPI::*slot, End end, Args... args) {
  const int index = SlotIndex(slot);
  RoutedCall call(g_SkfSlotParams[index], g_SkfEntryPoints[index].field);
  return ForwardRoutedCall(call, slot, end, std::make_tuple(args...), std::index_sequence_for<Args...>());
}
