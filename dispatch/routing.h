// The two routing modes, each a Router. First token (the default): every
// call goes to the current record with the caller's handles unchanged. All
// tokens: every listed library with a device keeps a record of its own,
// every handle the application sees is one of the DLL's own
// (handle_table.h), and each call goes to the record of the library that
// issued its handle, with that library's own value.
//
// The router is chosen once per process, at the first reading of the
// setting, by one atomic publication (router_choice.h); until then calls
// take the first-token router. Every export reaches its vendor through the
// router it finds; no other code asks which mode is on.
#pragma once

#include <string>
#include <vector>

#include "handle_roles.h"
#include "skfapi.h"

// The handle parameters of each slot, from the entry point list.
#define SKF_DEFINE_SLOT_PARAMS(slot, field, lookup, step, kind, nargs, params) \
  ParseSlotParams(#field, #params),
inline constexpr SlotParams g_SkfSlotParams[SKF_SLOT_COUNT] = {SKF_ENTRY_POINTS(SKF_DEFINE_SLOT_PARAMS)};
#undef SKF_DEFINE_SLOT_PARAMS

// What the lookup of a device name found, for the call by that name
// (SKF_ConnectDev, SKF_GetDevState) that follows: the record's index and
// the record as it was then; -1 and null for none.
struct NamedRecord {
  int index = -1;
  const SKFAPI* record = nullptr;
};

// One forwarded call with its types put aside, so that the router chosen
// at run time can take it: its slot, the roles of its parameters, its
// handle arguments as the export passed them, the vendor call with the
// handle arguments a router gives, and the export's end code.
class SlotCall {
 public:
  SlotCall(int slot, const NamedRecord* named)
      : slot(slot), params(g_SkfSlotParams[slot]), name(g_SkfEntryPoints[slot].field), byName(named) {}
  SlotCall(const SlotCall&) = delete;
  SlotCall& operator=(const SlotCall&) = delete;

  // Calls fn with every argument as given, except the handle arguments:
  // in[i] for a handle passed in at i, out[i] for a handle out-pointer.
  virtual ULONG Invoke(FARPROC fn, void* const* in, void** const* out) = 0;
  virtual void End(ULONG rv) = 0;

  const int slot;
  const SlotParams& params;
  const char* const name;
  const NamedRecord* const byName;  // a call by device name, else null
  void* in[SKF_MAX_PARAMS] = {};    // the handle arguments as given
  void** out[SKF_MAX_PARAMS] = {};

 protected:
  ~SlotCall() = default;
};

class Router {
 public:
  // Hands the call to the library that serves it: SAR_NOTSUPPORTYETERR
  // with nothing more when there is none or it lacks the entry point;
  // else the library's result, after the end code has run.
  virtual ULONG Forward(SlotCall& call) const = 0;
  // The record that serves a call with handle h of the kinds: in first-token
  // mode the current record, in all-token mode the record of the library
  // that issued h (null when h is no open handle of those kinds). With own,
  // *own gets h as that library knows it (null with no record).
  virtual const SKFAPI* ServingRecord(HANDLE h, HandleKinds kinds, HANDLE* own = nullptr) const = 0;
  // The record whose path the vendor adaptations compare: record 0 in
  // first-token mode, the serving record in all-token mode.
  virtual const SKFAPI* AdaptedRecord(HANDLE h, HandleKinds kinds) const = 0;
  // Whether a call with h of the kinds can reach a library: in first-token
  // mode always (the library judges its handles), in all-token mode only an
  // open handle of those kinds.
  virtual bool Reaches(HANDLE h, HandleKinds kinds) const = 0;

  // Defined with the enumeration (discovery/):
  // SKF_EnumDev's list from the module list, after its begin line, into
  // szNameList of capacity bytes, with the size in *pulSize (enum_dev.h).
  virtual ULONG EnumerateDevices(const std::vector<std::string>& list, BOOL bPresent, LPSTR szNameList,
                                 ULONG capacity, ULONG* pulSize) const = 0;
  // The record that a call by the device name goes to (find_dev.h).
  virtual NamedRecord LookUpName(const char* szName) const = 0;
  // The present devices that the device event wait compares, into slots;
  // the number stored (wait_dev_event.h).
  virtual ULONG PresentDevices(char (*slots)[SKF_PATH_MAX]) const = 0;
  // Whether the wait reports a name that came or went whatever the counts.
  virtual bool WaitComparesEveryName() const = 0;

 protected:
  ~Router() = default;
};

class FirstTokenRouter final : public Router {
 public:
  ULONG Forward(SlotCall& call) const override;
  const SKFAPI* ServingRecord(HANDLE h, HandleKinds kinds, HANDLE* own = nullptr) const override;
  const SKFAPI* AdaptedRecord(HANDLE h, HandleKinds kinds) const override;
  bool Reaches(HANDLE h, HandleKinds kinds) const override;
  ULONG EnumerateDevices(const std::vector<std::string>& list, BOOL bPresent, LPSTR szNameList, ULONG capacity,
                         ULONG* pulSize) const override;
  NamedRecord LookUpName(const char* szName) const override;
  ULONG PresentDevices(char (*slots)[SKF_PATH_MAX]) const override;
  bool WaitComparesEveryName() const override { return false; }
};

class AllTokenRouter final : public Router {
 public:
  ULONG Forward(SlotCall& call) const override;
  const SKFAPI* ServingRecord(HANDLE h, HandleKinds kinds, HANDLE* own = nullptr) const override;
  const SKFAPI* AdaptedRecord(HANDLE h, HandleKinds kinds) const override;
  bool Reaches(HANDLE h, HandleKinds kinds) const override;
  ULONG EnumerateDevices(const std::vector<std::string>& list, BOOL bPresent, LPSTR szNameList, ULONG capacity,
                         ULONG* pulSize) const override;
  NamedRecord LookUpName(const char* szName) const override;
  ULONG PresentDevices(char (*slots)[SKF_PATH_MAX]) const override;
  bool WaitComparesEveryName() const override { return true; }
};

const Router& TheFirstTokenRouter();
const Router& TheAllTokenRouter();

// The router chosen, or null before the setting was read.
const Router* ChosenRouter();
// Chooses r unless a router is chosen already; the router that holds.
const Router& ChooseRouter(const Router& r);
// The router a call takes: the chosen one, or first token before the choice.
const Router& ActiveRouter();

// The handles issued in all-token mode.
HandleTable& RouterHandles();

// Back to "not read yet", first token, no handle: for the tests.
void ResetRouting();
// Back to "not read yet" with the handles kept: for the benches, which time
// both routers on one set of handles.
void ForgetRouterChoice();
