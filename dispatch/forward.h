// The forwarding rule shared by every export that reaches a vendor library.
//
// An export writes its begin line and input dumps, then calls Forward with
// the slot, the code that writes its output dumps and end line, and its
// arguments. Forward hands the call to the router, which reads the record
// that serves it once; without one, or with the slot empty, it answers
// SAR_NOTSUPPORTYETERR and writes nothing more. Otherwise the vendor gets
// every argument (in all-token mode each handle as its library knows it),
// the end code runs with the vendor's result, and that result comes back
// unchanged.
#pragma once

#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

#include "support/log.h"
#include "routing.h"
#include "skfapi.h"

// The exports: by their .def file on Windows; on Linux the only symbols of
// default visibility (the rest is hidden, and the version script exports
// exactly these).
#ifdef _WIN32
#define SKF_EXPORT extern "C"
#else
#define SKF_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// The slot number of a member of the record.
template <typename Pfn>
int SlotIndex(Pfn SKFAPI::*slot) {
  const SKFAPI& rec = EmptyRecord();
  const char* at = reinterpret_cast<const char*>(&(rec.*slot));
  const char* first = reinterpret_cast<const char*>(&rec.SKF_WaitForDevEvent);
  return static_cast<int>((at - first) / static_cast<ptrdiff_t>(sizeof(FARPROC)));
}

// A call of one slot with its arguments and end code, for the router.
template <typename Pfn, typename EndCode, typename... Args>
class TypedSlotCall final : public SlotCall {
 public:
  TypedSlotCall(Pfn SKFAPI::*slot, const NamedRecord* named, EndCode& end, Args... args)
      : SlotCall(SlotIndex(slot), named), end_(end), args_(args...) {
    Note(std::index_sequence_for<Args...>());
  }
  ULONG Invoke(FARPROC fn, void* const* in, void** const* out) override {
    return Call(reinterpret_cast<Pfn>(fn), in, out, std::index_sequence_for<Args...>());
  }
  void End(ULONG rv) override { end_(rv); }

 private:
  template <size_t... I>
  void Note(std::index_sequence<I...>) {
    (NoteArg<I>(std::get<I>(args_)), ...);
  }
  template <size_t I, typename T>
  void NoteArg(T arg) {
    if constexpr (I < SKF_MAX_PARAMS && std::is_same<T, void*>::value) in[I] = arg;
    if constexpr (I < SKF_MAX_PARAMS && std::is_same<T, void**>::value) out[I] = arg;
  }
  template <size_t... I>
  ULONG Call(Pfn fn, void* const* in, void** const* out, std::index_sequence<I...>) {
    return fn(Pick<I>(std::get<I>(args_), in, out)...);
  }
  template <size_t I, typename T>
  T Pick(T arg, void* const* in, void** const* out) const {
    if constexpr (I < SKF_MAX_PARAMS && std::is_same<T, void*>::value)
      return params.p[I].role == kHandleIn ? in[I] : arg;
    else if constexpr (I < SKF_MAX_PARAMS && std::is_same<T, void**>::value)
      return params.p[I].role == kHandleOut ? out[I] : arg;
    else
      return arg;
  }

  EndCode& end_;
  std::tuple<Args...> args_;
};

template <typename Pfn, typename End, typename... Args>
ULONG Forward(Pfn SKFAPI::*slot, End end, Args... args) {
  // The log's level decides on the call's lines by its result.
  auto logged = [end](ULONG rv) { end(LogCallEnded(rv)); };
  TypedSlotCall<Pfn, decltype(logged), Args...> call(slot, nullptr, logged, args...);
  return LogCallEnded(ActiveRouter().Forward(call));
}

// Forward for a call by device name, to where the lookup of the name put it.
template <typename Pfn, typename End, typename... Args>
ULONG ForwardByName(const NamedRecord& named, Pfn SKFAPI::*slot, End end, Args... args) {
  auto logged = [end](ULONG rv) { end(LogCallEnded(rv)); };
  TypedSlotCall<Pfn, decltype(logged), Args...> call(slot, &named, logged, args...);
  return LogCallEnded(ActiveRouter().Forward(call));
}

// A handle or pointer in a log line: all its bits in lowercase hex without
// leading zeros, so that the 32-bit and the x64 DLL print a value below 2^32
// alike. The line's literal says "hDev=" HX and passes Hx(hDev).
#define HX "%" PRIxPTR
inline uintptr_t Hx(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// The value an out-pointer holds after the call, as a handle for HX or a
// number for "%x"/"%d"; 0 when the pointer is null.
template <typename T>
inline auto Out(const T* p) {
  using Value = std::conditional_t<std::is_pointer<T>::value, uintptr_t, unsigned>;
  return p ? (Value)*p : Value(0);
}

// The capacity an in/out length word holds before the call; 0 when null.
inline ULONG CapacityOf(const ULONG* pulLen) { return pulLen ? *pulLen : 0; }

// An output dump (its length line while dumps are off): only after SAR_OK,
// and never more bytes than the caller's buffer could hold, whatever length
// the vendor reports.
inline void DumpOutput(ULONG rv, const void* buf, const ULONG* pulLen, ULONG capacity) {
  if (rv != SAR_OK || !buf || !pulLen) return;
  ULONG n = *pulLen < capacity ? *pulLen : capacity;
  WriteLogData(buf, n);
}

// End code for the common end lines. The format is the export's own literal.

// "... end ok dwRet = %d" with the vendor's result.
inline auto EndRet(const char* format) {
  return [format](ULONG rv) { WriteLog(format, rv); };
}

// "... end ok, phX=%x" with the value the out-pointer holds after the call.
template <typename T>
inline auto EndOut(const char* format, const T* p) {
  return [format, p](ULONG) { WriteLog(format, Out(p)); };
}

// An output dump within the capacity that the length word holds now, before
// the call, then "... end ok dwRet = %d".
inline auto EndDumpRet(const char* format, const void* buf, const ULONG* pulLen) {
  ULONG capacity = CapacityOf(pulLen);
  return [format, buf, pulLen, capacity](ULONG rv) {
    DumpOutput(rv, buf, pulLen, capacity);
    WriteLog(format, rv);
  };
}

// A fixed end line without values: "SKF_MacInit end ok".
inline auto EndText(const char* text) {
  return [text](ULONG) { WriteLog("%s", text); };
}

// Two end codes, one after the other: the end line, then what an export
// remembers of a successful call.
template <typename First, typename Second>
inline auto Then(First first, Second second) {
  return [first, second](ULONG rv) {
    first(rv);
    second(rv);
  };
}
// No end line at all.
inline auto NoEnd() {
  return [](ULONG) {};
}

