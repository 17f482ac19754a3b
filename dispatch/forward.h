// The forwarding rule shared by every export that reaches a vendor library.
//
// An export writes its begin line and input dumps, then calls Forward with
// the slot, the code that writes its output dumps and end line, and its
// arguments. Forward reads the current record once; without one, or with
// the slot empty, it answers SAR_NOTSUPPORTYETERR and writes nothing more.
// Otherwise it hands every argument unchanged to the vendor, runs the end
// code with the vendor's result and returns that result unchanged.
#pragma once

#include <cinttypes>
#include <cstdint>
#include <type_traits>

#include "support/log.h"
#include "routing.h"
#include "skfapi.h"

#define SKF_EXPORT extern "C"

template <typename Pfn, typename End, typename... Args>
ULONG ForwardRouted(Pfn SKFAPI::*slot, End end, Args... args);

template <typename Pfn, typename End, typename... Args>
ULONG Forward(Pfn SKFAPI::*slot, End end, Args... args) {
  // The log's level decides on the call's lines by its result.
  auto logged = [end](ULONG rv) { end(LogCallEnded(rv)); };
  if (AllTokenRouting()) return LogCallEnded(ForwardRouted(slot, logged, args...));
  SKFAPI* cur = g_pCurSKFAPI;
  if (!cur || !(cur->*slot)) return LogCallEnded(SAR_NOTSUPPORTYETERR);
  ULONG rv = (cur->*slot)(args...);
  logged(rv);
  return rv;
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

#include "routed_call.h"
