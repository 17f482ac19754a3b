// One step of every walk over the module list: an entry is loaded into a
// record and its vendor asked for devices. SKF_EnumDev, the per-thread
// enumeration and the lookup of a device by name share it and differ only
// in their log texts and in what they do with a vendor that has devices.
#pragma once

#include <string>
#include <vector>

#include "dispatch/skfapi.h"

// The size of the name list a vendor is given, and the size query's answer.
#define ENUM_BUFFER_SIZE 1024

// The log lines of one walk, each with the placeholders shown; a null text
// writes no line (a diagnosis walks without logging).
struct EnumLogTexts {
  const char* entry;    // the entry's index and the entry: "... szDLLPath i = %d  || %s"
  const char* start;    // 0, the record under trial: "... Start j = %d"
  const char* end;      // the vendor's result and size: "... End  dwRet = %ld  nTempListSize = %ld"
  const char* release;  // 0: "... FreeSKFAPI  j = %d"
};

// A vendor's name list, of the size the vendor is told. Its names are read
// only through NameLengthAt, which takes a name only when it ends before
// the last byte, so nothing relies on what the vendor left at the end.
struct VendorNames {
  char bytes[ENUM_BUFFER_SIZE];
};

// Logs entry i, loads it into rec and asks its vendor for the devices with
// bPresent. A vendor has devices when it answers 0 with a size above 2 and
// a first name that fits a record and ends inside its list; with `wanted`,
// its list must also hold that name. Then the library stays loaded in rec,
// names holds its list and the result is the first name's length. Otherwise
// the result is 0: a library that loaded is released, the release is logged
// and rec is cleared; one that did not load leaves rec as it was.
// With answer, what happened is kept there too.
struct ProbeAnswer {
  bool loaded = false;  // the record took the library: it loads and has every required entry point
  ULONG result = 0;     // the vendor's SKF_EnumDev result and the size it stored
  ULONG size = 0;
};
int ProbeEntry(SKFAPI* rec, const std::string& entry, int i, BOOL bPresent, const EnumLogTexts& texts,
               VendorNames* names, const char* wanted = nullptr, ProbeAnswer* answer = nullptr);

// The caller's name-list buffer rule, shared by the enumerations: `made`
// (its names, each with its NUL, and the NUL that ends it) goes to
// szNameList only when it fits the capacity, and *pulSize gets its size
// either way. The lines name the export `who`: "WHO buffer too small ..."
// and SAR_BUFFER_TOO_SMALL when it does not fit, else "WHO ok1", "WHO ok"
// and SAR_OK.
ULONG HandOverNameList(const char* who, const std::string& made, LPSTR szNameList, ULONG capacity, ULONG* pulSize);

// One entry of the module list as a survey found it: whether it loaded,
// what its vendor answered and the device names it listed.
struct SurveyedEntry {
  int index = 0;  // its place in the list
  std::string entry;
  ProbeAnswer answer;
  std::vector<std::string> names;  // empty: no device
};

// Every entry of the list loaded and asked for its devices with bPresent,
// as ProbeEntry asks, without a log line and without changing a record: a
// library is released again after its answer (one that a record holds
// stays loaded, as every library that once had a device). For the wait's
// all-token snapshot and for a diagnosis.
std::vector<SurveyedEntry> SurveyModuleList(const std::vector<std::string>& list, BOOL bPresent);

// Unloads the library of a record and clears the record.
void ReleaseRecord(SKFAPI* rec);

// What SKF_EnumDev and the lookup by name keep of a vendor found: the
// library that `found` holds goes into record 0 with the device name, and
// the entry becomes the module to try first next time (except
// "GZCA_HLJ_SKF_API.dll", which is never remembered).
void KeepFoundDevice(const SKFAPI& found, const std::string& entry, const char* name);

// The remembering part alone: the entry, whose library was loaded from
// path, becomes the module to try first next time.
void RememberFoundLibrary(const std::string& entry, const char* path);
