// doctor: why is the token (not) found? Builds the module list with the
// DLL's own code, then tries every entry the way SKF_EnumDev does, loading
// each vendor library into this process (never into the DLL's table), and
// says what happens at each step. Changes nothing on the machine and writes
// nothing to the log.
#include <cstdio>
#include <string>
#include <vector>

#include "cli.h"
#include "companion/companion.h"
#include "discovery/enum_probe.h"
#include "discovery/module_list.h"
#include "discovery/module_list_split.h"
#include "dispatch/loader_path.h"
#include "json_writer.h"
#include "pe_machine.h"
#include "pin/pin_cache.h"
#include "pin/run_value.h"
#include "support/config_decode.h"
#include "support/exe_folder.h"
#include "support/names.h"
#include "support/registry.h"
#include "support/result_codes.h"

namespace {

bool g_json = false;

const EnumLogTexts kSilent = {nullptr, nullptr, nullptr, nullptr};

#ifdef _WIN64
const unsigned kOurMachine = PE_MACHINE_AMD64;
#else
const unsigned kOurMachine = PE_MACHINE_I386;
#endif

bool FileExists(const std::string& path) {
  DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

std::string TypeName(DWORD type) {
  switch (type) {
    case REG_SZ: return "REG_SZ";
    case REG_EXPAND_SZ: return "REG_EXPAND_SZ";
    case REG_MULTI_SZ: return "REG_MULTI_SZ";
    case REG_DWORD: return "REG_DWORD";
    case REG_QWORD: return "REG_QWORD";
    case REG_BINARY: return "REG_BINARY";
    case REG_NONE: return "REG_NONE";
    default: return "type " + std::to_string(type);
  }
}

// A registry value as it is stored: its type and its bytes shown as text
// (a NUL inside as "\\0"), or what is missing.
struct RegValue {
  bool key = false, value = false;
  DWORD type = REG_NONE;
  std::string shown;
};

RegValue ReadRawValue(const char* keyPath, const char* name, unsigned long view = 0) {
  RegValue v;
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS) return v;
  v.key = true;
  DWORD size = 0;
  if (RegQueryValueExA(key, name, nullptr, &v.type, nullptr, &size) == ERROR_SUCCESS) {
    std::string bytes(size, '\0');
    if (RegQueryValueExA(key, name, nullptr, &v.type, reinterpret_cast<BYTE*>(&bytes[0]), &size) == ERROR_SUCCESS) {
      v.value = true;
      bytes.resize(size);
      if (v.type == REG_SZ || v.type == REG_EXPAND_SZ || v.type == REG_MULTI_SZ) {
        while (!bytes.empty() && bytes.back() == '\0') bytes.pop_back();
        for (char c : bytes) v.shown += c ? std::string(1, c) : "\\0";
      } else {
        char hex[4];
        for (unsigned char c : bytes) std::snprintf(hex, sizeof hex, "%02x ", c), v.shown += hex;
        if (!v.shown.empty()) v.shown.pop_back();
      }
    }
  }
  RegCloseKey(key);
  return v;
}

std::string CurrentFolder() {
  char cur[MAX_PATH];
  DWORD n = GetCurrentDirectoryA(MAX_PATH, cur);
  std::string s = n > 0 && n < MAX_PATH ? std::string(cur, n) : std::string();
  if (!s.empty() && s.back() == '\\') s.pop_back();
  return s;
}

std::string FullPath(const std::string& path) {
  char full[MAX_PATH];
  DWORD n = GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
  return n > 0 && n < MAX_PATH ? std::string(full, n) : path;
}

// The version resource's maker and file version, when the file has one.
struct VersionInfo {
  bool present = false;
  std::string company, product, version;
};

VersionInfo ReadVersion(const std::string& path) {
  VersionInfo v;
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
  if (!size) return v;
  std::vector<char> data(size);
  if (!GetFileVersionInfoA(path.c_str(), 0, size, data.data())) return v;
  v.present = true;
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT len = 0;
  if (VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed), &len) && fixed && len >= sizeof *fixed) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
                  HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
    v.version = buf;
  }
  struct {
    WORD language, codePage;
  }* tr = nullptr;
  if (VerQueryValueA(data.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&tr), &len) && tr &&
      len >= 4) {
    auto text = [&](const char* name) {
      char key[96];
      std::snprintf(key, sizeof key, "\\StringFileInfo\\%04x%04x\\%s", tr->language, tr->codePage, name);
      char* value = nullptr;
      UINT n = 0;
      if (VerQueryValueA(data.data(), key, reinterpret_cast<void**>(&value), &n) && value && n)
        return std::string(value, strnlen(value, n));
      return std::string();
    };
    v.company = text("CompanyName");
    v.product = text("ProductName");
  }
  return v;
}

unsigned FileMachine(const std::string& path) {
  HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return 0;
  unsigned char head[4096];
  DWORD n = 0;
  BOOL ok = ReadFile(f, head, sizeof head, &n, nullptr);
  CloseHandle(f);
  return ok ? PeMachine(head, n) : 0;
}

// Everything about one module list entry.
struct EntryFacts {
  std::string entry;
  bool bare = false;               // a file name without a folder
  std::vector<std::string> searched;  // where a bare name is looked for
  std::string file;                // the file found there, or the path given if it exists
  std::vector<std::string> notUsed;   // files of that name where the loader never looks
  VersionInfo version;
  unsigned machine = 0;
  std::string mismatch;
  bool loads = false;
  std::string loadedFrom;
  DWORD loadError = 0;
  std::string loadErrorText;
  std::vector<std::string> missingRequired, missingOptional;
  ProbeAnswer answer;
  std::vector<std::string> devices;
  bool hasDevice = false;
  std::string fate;  // in a few words, for the verdict
};

std::vector<std::string> DeviceNames(const VendorNames& names) { return NamesInList(names.bytes, ENUM_BUFFER_SIZE); }

EntryFacts Examine(const std::string& entry, int i) {
  EntryFacts e;
  e.entry = entry;
  e.bare = !HasDirectoryPart(entry.c_str());
  if (e.bare) {
    e.searched = BareNameFolders();
    for (const std::string& dir : e.searched)
      if (e.file.empty() && FileExists(dir + "\\" + entry)) e.file = dir + "\\" + entry;
    // Places an unsafe search would take it from: reported, never used.
    std::string cur = CurrentFolder();
    if (!cur.empty() && FileExists(cur + "\\" + entry) && FullPath(cur + "\\" + entry) != FullPath(e.file))
      e.notUsed.push_back(cur + "\\" + entry);
    char found[MAX_PATH];
    DWORD n = SearchPathA(nullptr, entry.c_str(), nullptr, MAX_PATH, found, nullptr);
    if (n > 0 && n < MAX_PATH) {
      std::string f = FullPath(found);
      bool known = FullPath(e.file) == f;
      for (const std::string& u : e.notUsed) known = known || FullPath(u) == f;
      if (!known) e.notUsed.push_back(f);
    }
  } else if (FileExists(entry)) {
    e.file = FullPath(entry);
  }
  if (!e.file.empty()) {
    e.version = ReadVersion(e.file);
    e.machine = FileMachine(e.file);
    if (e.machine) e.mismatch = ArchitectureMismatch(e.machine, kOurMachine);
  }

  UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  SetLastError(0);
  HMODULE h = LoadVendorLibrary(entry.c_str());
  if (h) {
    e.loads = true;
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(h, path, MAX_PATH);
    e.loadedFrom = n > 0 && n < MAX_PATH ? std::string(path, n) : entry;
    std::vector<std::string> seen;
    for (const SkfEntryPoint& p : g_SkfEntryPoints) {
      bool dup = false;
      for (const std::string& s : seen) dup = dup || s == p.lookup;
      if (dup) continue;
      seen.push_back(p.lookup);
      if (GetProcAddress(h, p.lookup)) continue;
      (p.kind == REQ ? e.missingRequired : e.missingOptional).push_back(p.lookup);
    }
    // The enumeration's own step, into a record of this process.
    SKFAPI rec = {};
    VendorNames names;
    int len = ProbeEntry(&rec, entry, i, TRUE, kSilent, &names, nullptr, &e.answer);
    if (e.answer.loaded) e.devices = DeviceNames(names);
    if (len > 0) {
      e.hasDevice = true;
      ReleaseRecord(&rec);
    }
    FreeLibrary(h);
  } else {
    e.loadError = GetLastError();
    e.loadErrorText = cli::WindowsMessage(e.loadError, entry);
  }
  SetErrorMode(oldMode);

  if (!e.loads && e.file.empty())
    e.fate = entry + " not found";
  else if (!e.loads)
    e.fate = entry + (e.mismatch.empty() ? " does not load" : " is " + e.mismatch);
  else if (!e.missingRequired.empty())
    e.fate = entry + " lacks " + e.missingRequired.front() +
             (e.missingRequired.size() > 1 ? " and " + std::to_string(e.missingRequired.size() - 1) + " more" : "");
  else if (!e.hasDevice)
    e.fate = entry + " reports no device (" + DescribeResult(e.answer.result) + ")";
  else
    e.fate = entry + " reports " + e.devices.front();
  return e;
}

// The PIN cache and its companion.
struct PinFacts {
  RegValue run;
  bool runOtherView = false;  // the value comes from the other architecture's view
  bool quoted = false, programExists = false;
  bool usable = false;  // the value names a path the DLL takes
  std::string section;    // exists, does not exist, exists but not open to this user
  std::string lock;       // free, held, not created
  bool companion = false;
};

PinFacts ExaminePin() {
  PinFacts p;
  // As the DLL reads it: the own registry view's value, else the other view's.
  std::string value = ReadRegString(kRootLocalMachine, KORVAN_RUN_KEY, KORVAN_RUN_VALUE);
  if (value.empty()) {
    value = ReadRegString(kRootLocalMachine, KORVAN_RUN_KEY, KORVAN_RUN_VALUE, OtherRegistryView());
    p.runOtherView = !value.empty();
  }
  p.run = ReadRawValue(KORVAN_RUN_KEY, KORVAN_RUN_VALUE, p.runOtherView ? OtherRegistryView() : 0);
  // The path as the DLL takes it from the value, quoted or not.
  const std::string path = CompanionPathFromRunValue(value);
  p.quoted = !value.empty() && value[0] == '"';
  p.usable = !path.empty();
  p.programExists = p.usable && FileExists(path);

  HANDLE s = OpenFileMappingA(FILE_MAP_READ, FALSE, KORVAN_PIN_SECTION);
  DWORD err = GetLastError();
  if (s) {
    p.section = "exists";
    CloseHandle(s);
  } else {
    p.section = err == ERROR_ACCESS_DENIED ? "exists, not open to this user" : "does not exist";
  }
  HANDLE m = OpenMutexA(SYNCHRONIZE, FALSE, KORVAN_PIN_LOCK);
  if (!m) {
    p.lock = GetLastError() == ERROR_ACCESS_DENIED ? "exists, not open to this user" : "not created";
  } else {
    DWORD w = WaitForSingleObject(m, 0);
    if (w == WAIT_OBJECT_0 || w == WAIT_ABANDONED) {
      ReleaseMutex(m);
      p.lock = "free";
    } else {
      p.lock = "held by another thread or process";
    }
    CloseHandle(m);
  }
  HANDLE c = OpenMutexA(SYNCHRONIZE, FALSE, KORVAN_COMPANION_INSTANCE);
  p.companion = c != nullptr || GetLastError() == ERROR_ACCESS_DENIED;
  if (c) CloseHandle(c);
  return p;
}

struct LogFacts {
  bool exists = false;
  long long size = 0;
  bool canAppend = false;
  std::string why;  // when it cannot be appended to
};

LogFacts ExamineLog() {
  LogFacts l;
  WIN32_FILE_ATTRIBUTE_DATA fa;
  l.exists = GetFileAttributesExA(KORVAN_LOG_PATH, GetFileExInfoStandard, &fa) != 0;
  if (l.exists) l.size = (static_cast<long long>(fa.nFileSizeHigh) << 32) | fa.nFileSizeLow;
  // An existing log is opened for appending and closed; a missing one is
  // created and deleted again by the close.
  HANDLE h = CreateFileA(KORVAN_LOG_PATH, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, l.exists ? OPEN_EXISTING : CREATE_NEW,
                         l.exists ? FILE_ATTRIBUTE_NORMAL : FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    l.canAppend = true;
    CloseHandle(h);
  } else {
    l.why = cli::WindowsMessage(GetLastError(), KORVAN_LOG_PATH);
  }
  return l;
}

// The routing setting, and in all-token mode the device list that the
// entries' answers make.
struct RoutingFacts {
  RegValue own, other;  // the value in this process's registry view and in the other
  std::string text;     // the text the DLL goes by
  RoutingSetting setting = kRoutingFirst;
  std::vector<ListedToken> tokens;  // library: the entry's index
  std::vector<int> leftOut;         // entries with devices that get no record
};

RoutingFacts ExamineRouting(const std::vector<EntryFacts>& entries) {
  RoutingFacts r;
  r.own = ReadRawValue(MODULE_LIST_KEY, ROUTING_VALUE);
  r.other = ReadRawValue(MODULE_LIST_KEY, ROUTING_VALUE, OtherRegistryView());
  r.text = ReadRoutingText();
  r.setting = ParseRoutingSetting(r.text);
  std::vector<std::vector<std::string>> names;
  for (const EntryFacts& e : entries) names.push_back(e.hasDevice ? e.devices : std::vector<std::string>());
  r.tokens = UnionOfTokens(names, SKF_TABLE_SIZE, &r.leftOut);
  return r;
}

const char* RoutingName(RoutingSetting s) { return s == kRoutingAll ? ROUTING_ALL : ROUTING_FIRST; }

struct Diagnosis {
  RegValue reg;
  ModuleListFacts list;
  std::vector<std::string> configHasKey;  // per place read: "yes"/"no"
  std::vector<EntryFacts> entries;
  int picked = -1;
  std::string verdict;
  RoutingFacts routing;
  PinFacts pin;
  LogFacts log;
};

bool HasKey(const std::string& ini) {
  char buf[4];
  GetPrivateProfileStringA(CONFIG_SECTION, CONFIG_KEY, "\x01", buf, sizeof buf, ini.c_str());
  return buf[0] != '\x01';
}

// Whether a decoded list looks like names at all: a value made under
// another key decodes to bytes that are no text.
bool LooksLikeText(const std::string& s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f) return false;
  return !s.empty();
}

const char* SourceName(ModuleListFacts::Source s) {
  switch (s) {
    case ModuleListFacts::kRegistry: return "the registry value";
    case ModuleListFacts::kConfig: return "Config.ini";
    default: return "the built-in list";
  }
}

const char* SkipReason(SkippedEntry::Why why) {
  return why == SkippedEntry::kTooLong ? "longer than 259 characters" : "over 24 entries";
}

Diagnosis Diagnose() {
  Diagnosis d;
  d.reg = ReadRawValue(MODULE_LIST_KEY, MODULE_LIST_VALUE);
  d.list = BuildModuleList(true);
  for (size_t i = 0; i < d.list.entries.size(); ++i) {
    d.entries.push_back(Examine(d.list.entries[i], static_cast<int>(i)));
    if (d.picked < 0 && d.entries.back().hasDevice) d.picked = static_cast<int>(i);
  }
  if (d.picked >= 0) {
    const EntryFacts& e = d.entries[d.picked];
    d.verdict = "SKF_EnumDev would pick " + e.entry + " (entry " + std::to_string(d.picked + 1) + ") and return " +
                e.devices.front();
  } else {
    d.verdict = "no token would be found:";
    for (size_t i = 0; i < d.entries.size(); ++i) d.verdict += (i ? "; " : " ") + d.entries[i].fate;
  }
  d.routing = ExamineRouting(d.entries);
  d.pin = ExaminePin();
  d.log = ExamineLog();
  return d;
}

// ---- the text report ----

void Line(const std::string& s) { std::printf("%s\n", s.c_str()); }

std::string Join(const std::vector<std::string>& v, const char* sep) {
  std::string s;
  for (const std::string& x : v) s += (s.empty() ? "" : sep) + x;
  return s;
}

void PrintText(const Diagnosis& d) {
  Line("Module list");
  if (!d.reg.key)
    Line("  registry: HKLM\\" MODULE_LIST_KEY " does not exist");
  else if (!d.reg.value)
    Line("  registry: " MODULE_LIST_VALUE " is missing");
  else
    Line("  registry: " MODULE_LIST_VALUE " = " + TypeName(d.reg.type) + " \"" + d.reg.shown + "\"" +
         (d.reg.type == REG_SZ ? "" : " (not REG_SZ: ignored)"));
  if (!d.list.configRead) {
    Line("  Config.ini: not read (the registry value gives the list)");
  } else {
    for (size_t i = 0; i < d.list.configPlaces.size(); ++i) {
      const ConfigPlace& p = d.list.configPlaces[i];
      if (p.path.empty()) {
        Line("  Config.ini: its path would be longer than 259 characters");
        continue;
      }
      std::string s = "  Config.ini: " + p.path + (p.exists ? " exists" : " does not exist");
      if (p.exists && i + 1 == d.list.configPlaces.size()) s += HasKey(p.path) ? ", has [" CONFIG_SECTION "] " CONFIG_KEY
                                                                             : ", has no [" CONFIG_SECTION "] " CONFIG_KEY;
      Line(s);
    }
    if (!d.list.configValue.empty()) {
      if (LooksLikeText(d.list.configDecoded))
        Line("  Config.ini value decodes under this build's key to \"" + d.list.configDecoded + "\"");
      else if (d.list.configDecoded.empty())
        Line("  Config.ini value decodes to nothing under this build's key (made with another key, or not made by korvan-config)");
      else
        Line("  Config.ini value decodes to no text under this build's key (made with another key?)");
    }
  }
  Line(std::string("  the list comes from ") + SourceName(d.list.source) + "; SKF_EnumDev tries, in this order:");
  for (size_t i = 0; i < d.list.entries.size(); ++i) Line("    " + std::to_string(i + 1) + ". " + d.list.entries[i]);
  for (const SkippedEntry& s : d.list.skipped) Line(std::string("    skipped (") + SkipReason(s.why) + "): " + s.entry);
  Line("  in an application that has found a token before, the library that found it is tried first");

  for (size_t i = 0; i < d.entries.size(); ++i) {
    const EntryFacts& e = d.entries[i];
    Line("");
    Line("Entry " + std::to_string(i + 1) + ": " + e.entry);
    if (!e.file.empty())
      Line("  file: " + e.file);
    else if (e.bare)
      Line("  file: not found; searched " + Join(e.searched, ", ") + " (never the current folder or PATH)");
    else
      Line("  file: not found at " + e.entry);
    for (const std::string& u : e.notUsed) Line("  not used: " + u + " (the loader never looks there)");
    if (!e.file.empty()) {
      if (!e.version.present)
        Line("  version: no version resource");
      else
        Line("  version: " + (e.version.company.empty() ? std::string("(no maker)") : e.version.company) + ", " +
             (e.version.product.empty() ? std::string() : e.version.product + " ") + e.version.version);
      if (e.machine)
        Line("  architecture: " + (e.mismatch.empty() ? MachineName(e.machine) + ", as this process" : e.mismatch));
      else
        Line("  architecture: not a Windows library");
    }
    if (!e.loads) {
      Line("  load: fails: " + e.loadErrorText);
      continue;
    }
    Line("  load: loads from " + e.loadedFrom);
    Line("  required entry points: " + (e.missingRequired.empty() ? std::string("all present")
                                                                  : "missing " + Join(e.missingRequired, ", ") +
                                                                        " (SKF_EnumDev does not use it)"));
    if (!e.missingOptional.empty()) Line("  optional entry points missing: " + Join(e.missingOptional, ", "));
    if (!e.answer.loaded) continue;
    std::string answer = "  SKF_EnumDev: " + DescribeResult(e.answer.result) + ", size " + std::to_string(e.answer.size);
    answer += e.devices.empty() ? ", no device" : ", devices: " + Join(e.devices, ", ");
    if (!e.hasDevice && !e.devices.empty()) answer += " (not a proper name list: counts as no device)";
    Line(answer);
  }
  Line("");
  Line("Verdict: " + d.verdict);

  Line("");
  Line("Routing");
  const RoutingFacts& r = d.routing;
  if (r.text.empty())
    Line("  " ROUTING_VALUE ": not set: first token (the first listed library with a token serves every call)");
  else if (r.setting == kRoutingUnknown)
    Line("  " ROUTING_VALUE " = \"" + r.text + "\": unknown (\"" ROUTING_ALL "\" or \"" ROUTING_FIRST
         "\"), so first token");
  else
    Line("  " ROUTING_VALUE " = \"" + r.text + "\"" + (r.own.value ? "" : " (the other registry view)") + ": " +
         (r.setting == kRoutingAll ? "all tokens (every listed library's tokens at once)" : "first token"));
  if (r.setting == kRoutingAll) {
    Line(r.tokens.empty() ? "  no token would be listed" : "  SKF_EnumDev would list, each with the library serving it:");
    for (const ListedToken& t : r.tokens)
      Line("    " + t.name + ": " + d.entries[t.library].entry + " (entry " + std::to_string(t.library + 1) + ")");
    for (int i : r.leftOut)
      Line("    left out, no record left: " + d.entries[i].entry + " (entry " + std::to_string(i + 1) + ")");
  }

  Line("");
  Line("PIN cache");
  if (!d.pin.run.value)
    Line("  " KORVAN_RUN_VALUE ": missing (the companion cannot be started by a verification)");
  else
    Line("  " KORVAN_RUN_VALUE +
         std::string(d.pin.runOtherView ? (sizeof(void*) == 8 ? " (32-bit registry view)" : " (64-bit registry view)")
                                        : "") +
         " = " + TypeName(d.pin.run.type) + " \"" + d.pin.run.shown + "\", " +
         (d.pin.programExists ? "the program exists" : "no such program") +
         (!d.pin.usable ? ", not a path the DLL can start (a quote without its partner, text after the "
                          "closing quote, or 260 characters or more)"
                        : d.pin.quoted ? ", quoted" : ", not quoted"));
  Line("  section " KORVAN_PIN_SECTION ": " + d.pin.section);
  Line("  lock " KORVAN_PIN_LOCK ": " + d.pin.lock);
  Line(std::string("  companion: ") + (d.pin.companion ? "running" : "not running"));

  Line("");
  Line("Log");
  Line("  " KORVAN_LOG_PATH ": " + (d.log.exists ? std::to_string(d.log.size) + " bytes" : std::string("does not exist")) +
       ", " + (d.log.canAppend ? (d.log.exists ? "this user can append to it" : "this user can create it")
                               : "this user cannot write it: " + d.log.why));
}

// ---- the same facts as JSON ----

// The system code page's text as UTF-8.
std::string Utf8(const std::string& ansi) {
  if (ansi.empty()) return ansi;
  int n = MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), nullptr, 0);
  std::wstring w(n, L'\0');
  MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), &w[0], n);
  int m = WideCharToMultiByte(CP_UTF8, 0, w.data(), n, nullptr, 0, nullptr, nullptr);
  std::string s(m, '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), n, &s[0], m, nullptr, nullptr);
  return s;
}

void Strings(JsonWriter& w, const std::string& key, const std::vector<std::string>& v) {
  w.Key(key).BeginArray();
  for (const std::string& s : v) w.String(Utf8(s));
  w.EndArray();
}

void RegJson(JsonWriter& w, const std::string& key, const RegValue& r) {
  w.Key(key).BeginObject().Member("keyExists", r.key).Member("exists", r.value);
  if (r.value) w.Member("type", TypeName(r.type)).Member("value", Utf8(r.shown));
  w.EndObject();
}

void PrintJson(const Diagnosis& d) {
  JsonWriter w;
  w.BeginObject();
  w.Key("moduleList").BeginObject();
  RegJson(w, "registry", d.reg);
  w.Member("configRead", d.list.configRead);
  w.Key("config").BeginArray();
  for (size_t i = 0; i < d.list.configPlaces.size(); ++i) {
    const ConfigPlace& p = d.list.configPlaces[i];
    w.BeginObject().Member("path", Utf8(p.path)).Member("exists", p.exists);
    if (p.exists && i + 1 == d.list.configPlaces.size()) {
      w.Member("hasKey", HasKey(p.path)).Member("value", Utf8(d.list.configValue));
      w.Member("decodes", LooksLikeText(d.list.configDecoded)).Member("decoded", Utf8(d.list.configDecoded));
    }
    w.EndObject();
  }
  w.EndArray();
  w.Member("source", d.list.source == ModuleListFacts::kRegistry ? "registry"
                     : d.list.source == ModuleListFacts::kConfig ? "config"
                                                                 : "built-in");
  Strings(w, "entries", d.list.entries);
  w.Key("skipped").BeginArray();
  for (const SkippedEntry& s : d.list.skipped)
    w.BeginObject().Member("entry", Utf8(s.entry)).Member("why", SkipReason(s.why)).EndObject();
  w.EndArray();
  w.EndObject();

  w.Key("entries").BeginArray();
  for (const EntryFacts& e : d.entries) {
    w.BeginObject().Member("entry", Utf8(e.entry)).Member("bareName", e.bare);
    Strings(w, "searched", e.searched);
    if (e.file.empty())
      w.Key("file").Null();
    else
      w.Member("file", Utf8(e.file));
    Strings(w, "notUsed", e.notUsed);
    if (e.version.present)
      w.Key("version").BeginObject().Member("company", Utf8(e.version.company)).Member("product", Utf8(e.version.product))
          .Member("fileVersion", e.version.version).EndObject();
    else
      w.Key("version").Null();
    if (e.machine)
      w.Member("architecture", MachineName(e.machine)).Member("architectureMismatch", e.mismatch);
    w.Member("loads", e.loads);
    if (e.loads) {
      w.Member("loadedFrom", Utf8(e.loadedFrom));
    } else {
      w.Member("loadError", static_cast<int64_t>(e.loadError)).Member("loadErrorText", Utf8(e.loadErrorText));
    }
    Strings(w, "missingRequired", e.missingRequired);
    Strings(w, "missingOptional", e.missingOptional);
    w.Member("usable", e.answer.loaded);
    if (e.answer.loaded) {
      w.Key("enumDev").BeginObject().Member("result", static_cast<int64_t>(e.answer.result))
          .Member("resultText", DescribeResult(e.answer.result)).Member("size", static_cast<int64_t>(e.answer.size));
      Strings(w, "devices", e.devices);
      w.EndObject();
    }
    w.Member("hasDevice", e.hasDevice).Member("fate", Utf8(e.fate));
    w.EndObject();
  }
  w.EndArray();

  w.Key("pick").BeginObject().Member("found", d.picked >= 0);
  if (d.picked >= 0)
    w.Member("entry", Utf8(d.entries[d.picked].entry)).Member("index", static_cast<int64_t>(d.picked + 1))
        .Member("device", Utf8(d.entries[d.picked].devices.front()));
  w.Member("verdict", Utf8(d.verdict)).EndObject();

  w.Key("routing").BeginObject();
  RegJson(w, "registry", d.routing.own);
  RegJson(w, "otherView", d.routing.other);
  w.Member("mode", RoutingName(d.routing.setting)).Member("known", d.routing.setting != kRoutingUnknown);
  w.Key("tokens").BeginArray();
  if (d.routing.setting == kRoutingAll)
    for (const ListedToken& t : d.routing.tokens)
      w.BeginObject().Member("name", Utf8(t.name)).Member("entry", Utf8(d.entries[t.library].entry))
          .Member("index", static_cast<int64_t>(t.library + 1)).EndObject();
  w.EndArray();
  w.Key("leftOut").BeginArray();
  if (d.routing.setting == kRoutingAll)
    for (int i : d.routing.leftOut) w.BeginObject().Member("entry", Utf8(d.entries[i].entry))
        .Member("index", static_cast<int64_t>(i + 1)).EndObject();
  w.EndArray();
  w.EndObject();

  w.Key("pinCache").BeginObject();
  RegJson(w, "run", d.pin.run);
  w.Member("programExists", d.pin.programExists).Member("quoted", d.pin.quoted).Member("usable", d.pin.usable);
  w.Member("section", d.pin.section).Member("lock", d.pin.lock).Member("companionRunning", d.pin.companion);
  w.EndObject();

  w.Key("log").BeginObject().Member("path", KORVAN_LOG_PATH).Member("exists", d.log.exists)
      .Member("size", static_cast<int64_t>(d.log.size)).Member("canAppend", d.log.canAppend);
  if (!d.log.canAppend) w.Member("why", Utf8(d.log.why));
  w.EndObject();
  w.EndObject();
  std::fputs(w.Text().c_str(), stdout);
}

int Doctor() {
  Diagnosis d = Diagnose();
  if (g_json)
    PrintJson(d);
  else
    PrintText(d);
  return d.picked >= 0 ? 0 : 1;
}

cli::Command doctor_cmd(
    "doctor",
    "why a token is or is not found: the module list, each library in it, the PIN cache and the log "
    "(exit status 0: a token would be found, 1: none)",
    [](CLI::App& c) { c.add_flag("--json", g_json, "the same facts as one JSON document"); }, Doctor);

}  // namespace
