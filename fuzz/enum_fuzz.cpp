// SKF_EnumDev, the per-thread enumeration EnumThreadDevices, the wait's
// snapshot and the lookup by name, built natively over the Win32 stand-in.
// The input sets up the world (the executable's path, the registry value,
// Config.ini, the loader's search flags, and up to four vendors, each
// answering with a result, a reported size and the bytes it writes into
// its buffer), then makes up to six calls, each caller passing a buffer of
// exactly the size it declares. Every result is checked against the
// documented behaviour: the list of entries tried, the first vendor with a
// device, the names handed on, the buffer protocol, and the module
// references held afterwards.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "config_encode.h"
#include "discovery/enum_dev_ex.h"
#include "discovery/find_dev.h"
#include "discovery/module_list.h"
#include "discovery/wait_dev_event.h"
#include "exports/exports.h"
#include "fuzz_check.h"
#include "support/config_decode.h"
#include "win32/stand_in.h"

namespace {

const size_t kVendorBuffer = 1024;  // what a vendor is told

// The first name of a vendor's list by the documented rule: ends with a
// NUL before the list's last byte, 1 to 259 characters; else empty.
std::vector<std::string> NamesOf(const std::string& buffer, size_t maxNames) {
  std::vector<std::string> names;
  size_t pos = 0;
  while (names.size() < maxNames) {
    const size_t end = buffer.find('\0', pos);
    if (end == std::string::npos || end + 1 >= kVendorBuffer || end == pos || end - pos > 259) break;
    names.push_back(buffer.substr(pos, end - pos));
    pos = end + 1;
  }
  return names;
}

bool HasDevices(const VendorCall& c, const char* wanted = nullptr) {
  if (c.answer.result != SAR_OK || c.answer.reportedSize <= 2 || c.told != kVendorBuffer) return false;
  const std::vector<std::string> first = NamesOf(c.buffer, 1);
  if (first.empty()) return false;
  if (!wanted) return true;
  for (const std::string& n : NamesOf(c.buffer, SIZE_MAX))
    if (n == wanted) return true;
  return false;
}

int TotalReferences() {
  int n = 0;
  for (const StandInVendor& v : g_world.vendors) n += v.references;
  return n;
}

// The module list that an enumeration must walk, by the documented
// sources: the registry text when it has an entry (with the remembered
// module in front when asked), else the decoded Config.ini value from the
// file that must be read, else the built-in list.
std::vector<std::string> ExpectedList(bool withRemembered, const std::string& remembered,
                                      std::string* fileToRead) {
  std::string text;
  if (g_world.regKey && g_world.regValue && g_world.regType == REG_SZ)
    text = g_world.regData.substr(0, g_world.regData.find('\0'));
  if (SplitModuleList(text).empty()) text.clear();
  if (withRemembered && !remembered.empty()) text = remembered + " " + text;
  fileToRead->clear();
  if (SplitModuleList(text).empty()) {
    if (!g_world.exePath.empty() && g_world.exePath.size() < MAX_PATH) {
      const std::string folder = ExpectedExeFolder();
      const std::string inFolder = folder + "\\" CONFIG_FOLDER "\\" CONFIG_FILE;
      const std::string beside = folder + "\\" CONFIG_FILE;
      if (g_world.configInFolder && inFolder.size() <= 259) *fileToRead = inFolder;
      else if (beside.size() <= 259) *fileToRead = beside;
    }
    // The world's value is the same for every call: decoded once.
    static std::string decodedFor, decoded;
    const std::string value = g_world.configValue.substr(0, 1023);
    if (value != decodedFor) {
      decodedFor = value;
      decoded = DecodeConfigValue(value.c_str());
    }
    if (!fileToRead->empty()) text = decoded;
  }
  std::vector<std::string> list = SplitModuleList(text);
  if (list.empty()) list.assign(g_DefaultDLLList, g_DefaultDLLList + 5);
  return list;
}

// The calls made since `from`, and the log lines of entries tried.
struct Walk {
  std::vector<VendorCall> calls;
  std::vector<std::string> tried;
};
Walk WalkSince(size_t callsFrom, size_t logFrom, const std::string& prefix) {
  Walk w;
  w.calls.assign(g_world.calls.begin() + callsFrom, g_world.calls.end());
  for (size_t i = logFrom; i < g_world.log.size(); ++i) {
    const std::string& line = g_world.log[i];
    const std::string head = prefix + "  szDLLPath i = ";
    if (line.compare(0, head.size(), head) == 0) w.tried.push_back(line.substr(line.find("|| ") + 3));
  }
  return w;
}

// The vendor call that found a device: the first that has one, which must
// also be the last made. Checks the entries tried against the list.
const VendorCall* Found(const Walk& w, const std::vector<std::string>& list, const char* wanted = nullptr) {
  const VendorCall* found = nullptr;
  for (size_t i = 0; i < w.calls.size(); ++i) {
    if (HasDevices(w.calls[i], wanted)) {
      FUZZ_CHECK(i + 1 == w.calls.size(), "the walk went on after a vendor with a device");
      found = &w.calls[i];
    }
  }
  for (const VendorCall& c : w.calls) FUZZ_CHECK(c.told == kVendorBuffer, "a vendor told %u bytes", c.told);
  if (found) {
    FUZZ_CHECK(w.tried.size() <= list.size(), "more entries tried than listed");
  } else {
    FUZZ_CHECK(w.tried.size() == list.size(), "%zu of %zu entries tried without a device", w.tried.size(),
               list.size());
  }
  for (size_t i = 0; i < w.tried.size(); ++i) FUZZ_CHECK(w.tried[i] == list[i], "entry %zu tried out of order", i);
  return found;
}

VendorAnswer ConsumeAnswer(FuzzedDataProvider& in) {
  VendorAnswer a;
  a.result = in.ConsumeBool() ? SAR_OK : in.ConsumeIntegral<ULONG>();
  a.reportedSize = in.ConsumeBool() ? in.ConsumeIntegralInRange<ULONG>(0, 1100) : in.ConsumeIntegral<ULONG>();
  a.bytes = in.ConsumeRandomLengthString(1100);
  return a;
}

void SetUpWorld(FuzzedDataProvider& in) {
  ResetStandIn();
  if (in.ConsumeBool()) {
    std::string exe = in.ConsumeRandomLengthString(300);
    for (char& c : exe)
      if (!c) c = '\\';
    g_world.exePath = exe;
  }
  g_world.searchFlags = in.ConsumeBool();
  g_world.regKey = in.ConsumeBool();
  g_world.regValue = in.ConsumeBool();
  g_world.regType = in.ConsumeBool() ? REG_SZ : in.ConsumeIntegralInRange<DWORD>(0, 11);
  g_world.regData = in.ConsumeRandomLengthString(1500);
  g_world.configInFolder = in.ConsumeBool();
  std::string value = in.ConsumeRandomLengthString(1100);
  if (in.ConsumeBool()) value = EncodeConfigValue(value.substr(0, kConfigTextMax));
  g_world.configValue = value.substr(0, value.find('\0'));
  g_world.vendors.resize(in.ConsumeIntegralInRange<size_t>(1, 4));
  for (StandInVendor& v : g_world.vendors) {
    v.missing = in.ConsumeIntegralInRange<int>(0, 7) == 0;
    v.lacksName = in.ConsumeIntegralInRange<int>(0, 7) == 0;
    const size_t answers = in.ConsumeIntegralInRange<size_t>(1, 3);
    for (size_t i = 0; i < answers; ++i) v.answers.push_back(ConsumeAnswer(in));
  }
}

void ResetDll() {
  ForgetRecords();
  std::memset(tls_SKFAPITable, 0, sizeof tls_SKFAPITable);
  MakeCurrent(-1);
  g_szLastDLLPath[0] = '\0';
  g_szDLLPaths[0] = '\0';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  SetUpWorld(in);
  ResetDll();
  std::string remembered;  // what a successful SKF_EnumDev must remember
  int processReferences = 0;

  for (int op = 0; op < 6 && in.remaining_bytes(); ++op) {
    const int what = in.ConsumeIntegralInRange<int>(0, 4);
    const bool sizeQuery = in.ConsumeIntegralInRange<int>(0, 7) == 0;
    const ULONG capacity = in.ConsumeBool() ? in.ConsumeIntegralInRange<ULONG>(0, 1100) : kVendorBuffer;
    const size_t callsFrom = g_world.calls.size(), logFrom = g_world.log.size();
    g_world.profileFiles.clear();
    const int referencesBefore = TotalReferences();
    std::string fileToRead;

    if (what == 0 || what == 1) {  // SKF_EnumDev, or the per-thread enumeration
      const bool ex = what == 1;
      const std::vector<std::string> list = ExpectedList(!ex, remembered, &fileToRead);
      const SKFAPI* tableBefore[SKF_TABLE_SIZE];
      for (int k = 0; k < SKF_TABLE_SIZE; ++k) tableBefore[k] = Record(k);
      Block caller(capacity, 0xEE);
      ULONG ulSize = capacity;
      const ULONG rv = ex ? EnumThreadDevices(TRUE, sizeQuery ? nullptr : caller.chars(), &ulSize)
                          : SKF_EnumDev(TRUE, sizeQuery ? nullptr : caller.chars(), &ulSize);
      FUZZ_CHECK(g_world.profileFiles.size() == (fileToRead.empty() ? 0u : 1u) &&
                     (fileToRead.empty() || g_world.profileFiles[0] == fileToRead),
                 "Config.ini read %zu times, from %s, not from %s (executable %s)", g_world.profileFiles.size(),
                 g_world.profileFiles.empty() ? "-" : g_world.profileFiles[0].c_str(), fileToRead.c_str(),
                 Hex(g_world.exePath.data(), g_world.exePath.size()).c_str());
      if (sizeQuery) {
        FUZZ_CHECK(rv == SAR_OK && ulSize == kVendorBuffer && g_world.calls.size() == callsFrom, "size query");
        continue;
      }
      const Walk w = WalkSince(callsFrom, logFrom, ex ? "SKF_EnumDev_Ex" : "SKF_EnumDev");
      const VendorCall* found = Found(w, list);
      std::string expected;
      if (found) {
        for (const std::string& n : NamesOf(found->buffer, ex ? SKF_TABLE_SIZE : 1)) expected += n + '\0';
        expected += '\0';
      }
      const bool fits = expected.size() <= capacity;
      FUZZ_CHECK(rv == (!found ? SAR_FAIL : fits ? SAR_OK : SAR_BUFFER_TOO_SMALL), "result %x", rv);
      FUZZ_CHECK(ulSize == expected.size(), "size %u, the list has %zu bytes", ulSize, expected.size());
      for (size_t i = 0; i < capacity; ++i) {
        const unsigned char want = rv == SAR_OK && i < expected.size() ? expected[i] : 0xEE;
        FUZZ_CHECK(caller.bytes()[i] == want, "caller's byte %zu of %u", i, capacity);
      }
      if (ex) {
        bool same = true;
        for (int k = 0; k < SKF_TABLE_SIZE; ++k) same = same && tableBefore[k] == Record(k);
        FUZZ_CHECK(same, "the per-thread enumeration changed the process-wide records");
        FUZZ_CHECK(TotalReferences() - processReferences <= SKF_TABLE_SIZE, "more than one reference per record");
      } else {
        processReferences += TotalReferences() - referencesBefore;
        if (found) {
          FUZZ_CHECK(std::strcmp(Record(0)->szDevName, expected.c_str()) == 0, "record 0 lacks the name");
          if (w.tried.back() != "GZCA_HLJ_SKF_API.dll") remembered = w.tried.back();
        }
      }
    } else if (what == 2) {  // the wait's snapshot
      const std::vector<std::string> list = ExpectedList(false, remembered, &fileToRead);
      WaitState* state = new WaitState();
      const ULONG count = GetInitDevNames(state);
      const Walk w = WalkSince(callsFrom, logFrom, "SKF_EnumDev_Ex");
      const VendorCall* found = Found(w, list);
      FUZZ_CHECK(count == (found ? 1u : 0u), "%u names in the snapshot", count);
      if (found)
        FUZZ_CHECK(NamesOf(found->buffer, 1)[0] == state->szInitDevNames[0], "the snapshot holds another name");
      delete state;
      FUZZ_CHECK(TotalReferences() - processReferences <= SKF_TABLE_SIZE, "more than one reference per record");
    } else if (what == 3) {  // the lookup by name of a connecting export
      std::string wanted = in.ConsumeRandomLengthString(300);
      wanted = wanted.substr(0, wanted.find('\0'));
      Block name = TextBlock(wanted.data(), wanted.size());
      const SKFAPI* before = CurrentRecord();
      // A current record that holds a library takes the call; else the name is looked up.
      const bool lookedUp = !HoldsLibrary(before) && !wanted.empty();
      LookUpDeviceName(name.chars());
      processReferences += TotalReferences() - referencesBefore;
      if (CurrentRecord() != before)
        FUZZ_CHECK(std::strcmp(CurrentRecord()->szDevName, wanted.c_str()) == 0, "another device made current");
      const Walk w = WalkSince(callsFrom, logFrom, "Korvan_FindDev");
      if (lookedUp && !w.tried.empty() && w.calls.size() && HasDevices(w.calls.back(), name.chars())) {
        if (w.tried.back() != "GZCA_HLJ_SKF_API.dll") remembered = w.tried.back();
      }
    } else {  // a careless caller: no size word
      const ULONG rv = in.ConsumeBool() ? SKF_EnumDev(TRUE, nullptr, nullptr) : EnumThreadDevices(TRUE, nullptr, nullptr);
      FUZZ_CHECK(rv == SAR_INVALIDPARAMERR && g_world.calls.size() == callsFrom, "null size word");
    }
  }
  // What the wait does when it returns: the thread's references go.
  ReleaseThreadSKFAPITable();
  FUZZ_CHECK(TotalReferences() == processReferences, "%d references left, the process-wide records hold %d",
             TotalReferences(), processReferences);
  // The world goes with the run that made it: a run that frees what it
  // allocated is not run again by the fuzzer to look for a leak.
  ResetStandIn();
  return 0;
}
