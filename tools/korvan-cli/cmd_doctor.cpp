// doctor: why is the token (not) found? Builds the module list with the
// DLL's own code, then tries every entry the way SKF_EnumDev does, loading
// each vendor library into this process (never into the DLL's table), and
// says what happens at each step. Changes nothing on the machine and writes
// nothing to the log. Run elevated, it only inspects: files, version
// resources, export and import tables are read from disk and nothing listed
// is loaded, since the list, and a Config.ini beside this program, may name
// a library that any user could have put there.
#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "cli.h"
#include "companion/companion.h"
#include "diagnosis.h"
#include "discovery/enum_probe.h"
#include "discovery/module_list.h"
#include "discovery/module_list_split.h"
#include "platform/win32/loader_path.h"
#include "doctor_log.h"
#include "json_writer.h"
#include "pe_image.h"
#include "pe_machine.h"
#include "pin/cache_security.h"
#include "pin/pin_cache.h"
#include "pin/run_value.h"
#include "support/config_decode.h"
#include "support/exe_folder.h"
#include "support/names.h"
#include "support/registry.h"
#include "support/result_codes.h"
#include "version_api.h"

// What is cached and who made the cache's objects (doctor_pin.cpp).
void ExamineCachedPin(doctor::Pin* p);

namespace {

bool g_json = false;
bool g_inspectOnly = false;  // --inspect-only
bool g_load = false;         // --load

using cli::ReadVersion;
using doctor::Diagnosis;
using doctor::Entry;
using doctor::MissingDependency;
using doctor::RegValue;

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

RegValue ReadRawValue(const char* keyPath, const char* name, unsigned long view = 0) {
  RegValue v;
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS) return v;
  v.key = true;
  DWORD size = 0, type = REG_NONE;
  if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
    std::string bytes(size, '\0');
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&bytes[0]), &size) == ERROR_SUCCESS) {
      v.value = true;
      v.type = TypeName(type);
      v.isSz = type == REG_SZ;
      bytes.resize(size);
      if (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ) {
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

// A file's bytes, at most the first 64 MB of it (no library of a token
// maker comes near that).
std::vector<unsigned char> ReadFileBytes(const std::string& path) {
  std::vector<unsigned char> bytes;
  HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return bytes;
  LARGE_INTEGER size;
  if (GetFileSizeEx(f, &size) && size.QuadPart > 0) {
    bytes.resize(static_cast<size_t>(std::min<LONGLONG>(size.QuadPart, 64LL << 20)));
    DWORD n = 0;
    if (!ReadFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr)) n = 0;
    bytes.resize(n);
  }
  CloseHandle(f);
  return bytes;
}

PeTables ReadTables(const std::string& path) {
  const std::vector<unsigned char> bytes = ReadFileBytes(path);
  return ReadPeTables(bytes.data(), bytes.size());
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string WindowsFolder() {
  char win[MAX_PATH];
  UINT n = GetWindowsDirectoryA(win, MAX_PATH);
  return n > 0 && n < MAX_PATH ? std::string(win, n) : std::string();
}

// A library that Windows finds without a search: one of the KnownDLLs
// (always the system folder's copy) or an API set name.
bool FoundWithoutSearch(const std::string& name) {
  static const std::set<std::string> known = [] {
    std::set<std::string> names;
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\KnownDLLs", 0,
                      KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
      return names;
    for (DWORD i = 0;; ++i) {
      char value[256], data[MAX_PATH];
      DWORD vn = sizeof value, dn = sizeof data - 1, type = 0;
      if (RegEnumValueA(key, i, value, &vn, nullptr, &type, reinterpret_cast<BYTE*>(data), &dn) != ERROR_SUCCESS)
        break;
      if (type != REG_SZ) continue;
      data[dn] = '\0';
      names.insert(Lower(data));
    }
    RegCloseKey(key);
    return names;
  }();
  const std::string n = Lower(name);
  return known.count(n) || n.rfind("api-ms-", 0) == 0 || n.rfind("ext-ms-", 0) == 0;
}

// The system folder as this process really searches it: a 32-bit process
// on 64-bit Windows is sent from the system folder to SysWOW64. Every path
// the doctor reports goes through this, so that a file is named one way
// wherever it is said (searched, found, loaded, not used).
std::string AsSearched(const std::string& path) {
  char sys[MAX_PATH], wow[MAX_PATH];
  UINT n = GetSystemDirectoryA(sys, MAX_PATH);
  BOOL wow64 = FALSE;
  UINT m = IsWow64Process(GetCurrentProcess(), &wow64) && wow64 ? GetSystemWow64DirectoryA(wow, MAX_PATH) : 0;
  if (n == 0 || n >= MAX_PATH || m == 0 || m >= MAX_PATH || path.size() < n) return path;
  if (CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, path.c_str(), static_cast<int>(n), sys, static_cast<int>(n)) !=
          CSTR_EQUAL ||
      (path.size() > n && path[n] != '\\'))
    return path;
  return std::string(wow, m) + path.substr(n);
}

std::vector<std::string> AsSearched(std::vector<std::string> folders) {
  for (std::string& f : folders) f = AsSearched(f);
  return folders;
}

// Where Windows looks for the DLLs that a vendor library imports, by the
// loader's own rule (ImportFolders), as this process names the folders.
struct DependencySearch {
  std::vector<std::string> folders;
};

DependencySearch DependencyFolders(const std::string& entry, const std::string& file) {
  DependencySearch s;
  s.folders = AsSearched(ImportFolders(entry.c_str(), file));
  return s;
}

// The imports of file, each looked up by the search, and the imports of
// those found outside the Windows folders in turn.
void FindMissingDependencies(const std::string& file, const DependencySearch& search, int depth,
                             std::set<std::string>* seen, std::vector<MissingDependency>* missing) {
  if (depth > 8) return;
  const PeTables t = ReadTables(file);
  const std::string win = Lower(WindowsFolder());
  for (const std::string& name : t.imports) {
    if (!seen->insert(Lower(name)).second || FoundWithoutSearch(name)) continue;
    std::string found;
    for (const std::string& dir : search.folders)
      if (found.empty() && FileExists(dir + "\\" + name)) found = dir + "\\" + name;
    if (found.empty())
      missing->push_back({name, file});
    else if (win.empty() || Lower(FullPath(found)).rfind(win + "\\", 0) != 0)
      FindMissingDependencies(found, search, depth + 1, seen, missing);
  }
}

std::vector<std::string> DeviceNames(const VendorNames& names) { return NamesInList(names.bytes, ENUM_BUFFER_SIZE); }

// The names of the entry points that an enumeration requires and that may
// be missing, each once, that the library does not have.
void MissingEntryPoints(Entry* e, const std::function<bool(const char*)>& has) {
  std::vector<std::string> seen;
  for (const SkfEntryPoint& p : g_SkfEntryPoints) {
    if (std::find(seen.begin(), seen.end(), p.lookup) != seen.end()) continue;
    seen.push_back(p.lookup);
    if (has(p.lookup)) continue;
    (p.kind == REQ ? e->missingRequired : e->missingOptional).push_back(p.lookup);
  }
}

// Text of the chosen language; a path or a name from the system as the
// output takes it.
using cli::Format;
using cli::Shown;
using msg::T;

Entry Examine(const std::string& entry, int i, bool inspectOnly) {
  Entry e;
  e.entry = entry;
  e.inspected = inspectOnly;
  e.bare = !HasDirectoryPart(entry.c_str());
  if (e.bare) {
    e.searched = AsSearched(BareNameFolders());
    for (const std::string& dir : e.searched)
      if (e.file.empty() && FileExists(dir + "\\" + entry)) e.file = dir + "\\" + entry;
    // Places an unsafe search would take it from: reported, never used.
    std::string cur = CurrentFolder();
    if (!cur.empty() && FileExists(cur + "\\" + entry) && FullPath(cur + "\\" + entry) != FullPath(e.file))
      e.notUsed.push_back(cur + "\\" + entry);
    char found[MAX_PATH];
    DWORD n = SearchPathA(nullptr, entry.c_str(), nullptr, MAX_PATH, found, nullptr);
    if (n > 0 && n < MAX_PATH) {
      std::string f = AsSearched(FullPath(found));
      bool known = FullPath(e.file) == f;
      for (const std::string& u : e.notUsed) known = known || FullPath(u) == f;
      if (!known) e.notUsed.push_back(f);
    }
  } else if (FileExists(entry)) {
    e.file = AsSearched(FullPath(entry));
  }
  PeTables tables;
  DependencySearch search;
  if (!e.file.empty()) {
    const cli::VersionInfo v = ReadVersion(e.file);
    e.version = {v.present, v.company, v.product, v.version};
    tables = ReadTables(e.file);
    e.machine = tables.ok ? tables.machine : 0;
    if (e.machine) e.mismatch = ArchitectureMismatch(e.machine, kOurMachine);
    if (e.machine) e.machineName = MachineName(e.machine);
    search = DependencyFolders(entry, e.file);
    e.dependencyFolders = search.folders;
  }

  if (inspectOnly) {
    if (tables.ok && e.mismatch.empty()) {
      std::set<std::string> seen;
      FindMissingDependencies(e.file, search, 0, &seen, &e.missingDependencies);
      MissingEntryPoints(&e, [&](const char* name) {
        return std::find(tables.exports.begin(), tables.exports.end(), name) != tables.exports.end();
      });
      e.usable = e.missingDependencies.empty() && e.missingRequired.empty();
    }
  } else {
    UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    SetLastError(0);
    HMODULE h = LoadVendorLibrary(entry.c_str());
    if (h) {
      e.loads = true;
      char path[MAX_PATH];
      DWORD n = GetModuleFileNameA(h, path, MAX_PATH);
      e.loadedFrom = n > 0 && n < MAX_PATH ? AsSearched(std::string(path, n)) : entry;
      MissingEntryPoints(&e, [h](const char* name) { return GetProcAddress(h, name) != nullptr; });
      // The enumeration's own step, into a record of this process.
      SKFAPI rec = {};
      VendorNames names;
      ProbeAnswer answer;
      int len = ProbeEntry(&rec, entry, i, TRUE, kSilent, &names, nullptr, &answer);
      e.usable = e.asked = answer.loaded;
      e.result = answer.result, e.size = answer.size;
      e.resultText = cli::Code(answer.result);
      e.resultTextEn = ExplainResult(answer.result);
      if (answer.loaded) e.devices = DeviceNames(names);
      if (len > 0) {
        e.hasDevice = true;
        ReleaseRecord(&rec);
      }
      FreeLibrary(h);
    } else {
      e.loadError = GetLastError();
      e.loadErrorText = cli::WindowsMessage(e.loadError, entry);
      // A library that is there but "not found": one of the DLLs it needs is not.
      if (e.loadError == ERROR_MOD_NOT_FOUND && tables.ok && e.mismatch.empty()) {
        std::set<std::string> seen;
        FindMissingDependencies(e.file, search, 0, &seen, &e.missingDependencies);
      }
    }
    SetErrorMode(oldMode);
  }
  // Refused by the loader's rules without being tried: say which rule.
  const char* refusal = e.loads ? nullptr : LoadRefusal(entry.c_str());
  if (refusal) e.loadErrorText = Format(msg::kRefused, refusal);

  const std::string shown = Shown(entry);
  const char* name = shown.c_str();
  if (refusal)
    e.fate = Format(msg::kFateRefused, name, refusal);
  else if (!e.loads && e.file.empty())
    e.fate = Format(msg::kFateNotFound, name);
  else if (!e.mismatch.empty())
    e.fate = Format(msg::kFateMismatch, name, e.mismatch.c_str());
  else if (!e.file.empty() && !tables.ok && (inspectOnly || !e.loads))
    e.fate = Format(msg::kFateNotWindows, name);
  else if (!e.missingDependencies.empty())
    e.fate = Format(msg::kFateNeeds, name, Shown(e.missingDependencies.front().name).c_str());
  else if (!inspectOnly && !e.loads)
    e.fate = Format(msg::kFateNoLoad, name);
  else if (e.missingRequired.size() == 1)
    e.fate = Format(msg::kFateLacksOne, name, e.missingRequired.front().c_str());
  else if (!e.missingRequired.empty())
    e.fate = Format(msg::kFateLacksMany, name, e.missingRequired.front().c_str(),
                    static_cast<int>(e.missingRequired.size() - 1));
  else if (inspectOnly)
    e.fate = Format(msg::kFateWouldAsk, name);
  else if (!e.hasDevice)
    e.fate = Format(msg::kFateNoDevice, name, e.resultText.c_str());
  else
    e.fate = Format(msg::kFateReports, name, Shown(e.devices.front()).c_str());
  return e;
}

bool EndsWithDll(const std::string& s) {
  return s.size() >= 4 && Lower(s.substr(s.size() - 4)) == ".dll";
}

// Entries that are one path cut at its blanks: a path with a folder that
// is not found, joined with the entries after it, names a file that is
// there, or looks like a path (a drive path, then a folder path ending in
// ".dll"). The fix is said with the first entry.
void FindSplitPaths(std::vector<Entry>* entries) {
  for (size_t i = 0; i < entries->size(); ++i) {
    Entry& e = (*entries)[i];
    if (e.partOf >= 0 || !e.file.empty() || e.bare) continue;
    std::string joined = e.entry;
    for (size_t j = i + 1; j < entries->size() && j < i + 8; ++j) {
      joined += " " + (*entries)[j].entry;
      if (FileExists(joined)) {
        e.splitPath = joined, e.splitEnd = j, e.splitExists = true;
        break;
      }
    }
    if (e.splitPath.empty() && i + 1 < entries->size()) {
      const std::string& next = (*entries)[i + 1].entry;
      if (IsAbsolutePath(e.entry.c_str()) && !EndsWithDll(e.entry) && HasDirectoryPart(next.c_str()) &&
          !IsAbsolutePath(next.c_str()) && EndsWithDll(next))
        e.splitPath = e.entry + " " + next, e.splitEnd = i + 1;
    }
    if (e.splitPath.empty()) continue;
    if (e.splitExists) {
      char shortName[MAX_PATH];
      DWORD n = GetShortPathNameA(e.splitPath.c_str(), shortName, MAX_PATH);
      std::string s = n > 0 && n < MAX_PATH ? std::string(shortName, n) : std::string();
      if (!s.empty() && s.find(' ') == std::string::npos) e.splitShortName = s;
    }
    std::string parts;
    for (size_t j = i; j <= e.splitEnd; ++j) {
      parts += (j == i ? "" : j == e.splitEnd ? T(msg::kAnd) : ", ") + Shown((*entries)[j].entry);
      if (j > i) (*entries)[j].partOf = static_cast<int>(i);
    }
    e.fate = e.splitShortName.empty()
                 ? Format(msg::kFateSplitNoShort, parts.c_str(), Shown(e.splitPath).c_str())
                 : Format(msg::kFateSplitShort, parts.c_str(), Shown(e.splitPath).c_str(),
                          Shown(e.splitShortName).c_str());
  }
}

doctor::Pin ExaminePin() {
  doctor::Pin p;
  p.sectionName = KORVAN_PIN_SECTION;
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
  p.accepted = !path.empty();
  p.programExists = p.accepted && FileExists(path);
  p.usable = p.accepted && p.programExists;

  // As the DLL takes it: only a section of the companion's is used.
  p.lock = T(msg::kLockNoSection);
  HANDLE s = OpenFileMappingA(FILE_MAP_READ | READ_CONTROL, FALSE, KORVAN_PIN_SECTION);
  DWORD err = GetLastError();
  if (!s) {
    p.section = T(err == ERROR_ACCESS_DENIED ? msg::kSectionNotOpen : msg::kSectionNone);
  } else if (!IsOwnerOnly(s)) {
    p.section = T(msg::kSectionForeign);
  } else {
    p.section = T(msg::kSectionExists);
    if (const char* v = static_cast<const char*>(MapViewOfFile(s, FILE_MAP_READ, 0, 0, 0))) {
      p.lock = T(TailOf(const_cast<char*>(v))->lock ? msg::kLockHeld : msg::kLockFree);
      UnmapViewOfFile(v);
    }
  }
  if (s) CloseHandle(s);
  HANDLE c = OpenMutexA(SYNCHRONIZE, FALSE, KORVAN_COMPANION_INSTANCE);
  p.companion = c != nullptr || GetLastError() == ERROR_ACCESS_DENIED;
  if (c) CloseHandle(c);
  return p;
}

doctor::Log ExamineLog() {
  doctor::Log l;
  l.path = KORVAN_LOG_PATH;
  l.rotatedPath = KORVAN_LOG_ROTATED_PATH;
  WIN32_FILE_ATTRIBUTE_DATA fa;
  l.exists = GetFileAttributesExA(KORVAN_LOG_PATH, GetFileExInfoStandard, &fa) != 0;
  if (l.exists) l.size = (static_cast<long long>(fa.nFileSizeHigh) << 32) | fa.nFileSizeLow;
  l.rotatedExists = GetFileAttributesExA(KORVAN_LOG_ROTATED_PATH, GetFileExInfoStandard, &fa) != 0;
  if (l.rotatedExists) l.rotatedSize = (static_cast<long long>(fa.nFileSizeHigh) << 32) | fa.nFileSizeLow;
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

doctor::Routing ExamineRouting(const std::vector<Entry>& entries, bool inspectOnly) {
  doctor::Routing r;
  r.own = ReadRawValue(MODULE_LIST_KEY, ROUTING_VALUE);
  r.other = ReadRawValue(MODULE_LIST_KEY, ROUTING_VALUE, OtherRegistryView());
  r.text = ReadRoutingText();
  r.setting = ParseRoutingSetting(r.text);
  std::vector<std::vector<std::string>> names;
  for (const Entry& e : entries) names.push_back(e.hasDevice ? e.devices : std::vector<std::string>());
  r.tokens = UnionOfTokens(names, SKF_TABLE_SIZE, &r.leftOut);
  // Only libraries that were asked say which names they list.
  r.sharedKnown = !inspectOnly;
  if (r.sharedKnown) r.shared = SharedNames(names);
  return r;
}

bool HasKey(const std::string& ini) {
  char buf[4];
  GetPrivateProfileStringA(CONFIG_SECTION, CONFIG_KEY, "\x01", buf, sizeof buf, ini.c_str());
  return buf[0] != '\x01';
}

// A Config.ini value that was read but gave no list, in words; empty when
// the list did not fall back to the built-in one for that reason.
std::string ConfigDamage(const ModuleListFacts& l) {
  if (!l.configRead || l.configValue.empty() || l.source != ModuleListFacts::kBuiltIn) return std::string();
  std::string why;
  if (!l.configComplaint.empty())
    why = Format(msg::kDamageBlocks, l.configComplaint.c_str());
  else if (l.configDecoded.empty())
    why = T(msg::kDamageNothing);
  else
    why = T(msg::kDamageNoEntry);
  return Format(msg::kDamage, Shown(l.configPlaces.back().path).c_str(), why.c_str());
}

// The fates of the entries before entry `upTo`, the pieces of a split path
// said once with its first entry.
std::string Fates(const std::vector<Entry>& entries, size_t upTo) {
  std::string s;
  for (size_t i = 0; i < upTo && i < entries.size(); ++i)
    if (entries[i].partOf < 0) s += (s.empty() ? "" : T(msg::kSemicolon)) + entries[i].fate;
  return s;
}

Diagnosis Diagnose() {
  Diagnosis d;
  d.elevated = cli::RunsElevated();
  d.inspectOnly = g_inspectOnly || (d.elevated && !g_load);
  d.reg = ReadRawValue(MODULE_LIST_KEY, MODULE_LIST_VALUE);
  const ModuleListFacts list = BuildModuleList(true);
  d.configDamage = ConfigDamage(list);
  d.list.registryText = list.registryText;
  d.list.registryHasEntries = !SplitModuleList(list.registryText).empty();
  d.list.configRead = list.configRead;
  for (size_t i = 0; i < list.configPlaces.size(); ++i) {
    const ConfigPlace& p = list.configPlaces[i];
    // Only the place read is asked whether it has the key.
    d.list.configPlaces.push_back({p.path, p.exists, p.exists && i + 1 == list.configPlaces.size() && HasKey(p.path)});
  }
  d.list.configValue = list.configValue;
  d.list.configDecoded = list.configDecoded;
  d.list.configComplaint = list.configComplaint;
  d.list.source = list.source == ModuleListFacts::kRegistry ? doctor::ModuleList::kRegistry
                  : list.source == ModuleListFacts::kConfig ? doctor::ModuleList::kConfig
                                                            : doctor::ModuleList::kBuiltIn;
  d.list.entries = list.entries;
  d.list.skipped = list.skipped;
  for (size_t i = 0; i < d.list.entries.size(); ++i)
    d.entries.push_back(Examine(d.list.entries[i], static_cast<int>(i), d.inspectOnly));
  FindSplitPaths(&d.entries);
  for (size_t i = 0; i < d.entries.size() && d.picked < 0; ++i) {
    const Entry& e = d.entries[i];
    if (e.partOf < 0 && e.splitPath.empty() && (d.inspectOnly ? e.usable : e.hasDevice)) d.picked = static_cast<int>(i);
  }
  const std::string damage = d.configDamage.empty() ? std::string() : d.configDamage + ": ";
  if (d.picked >= 0) {
    const Entry& e = d.entries[d.picked];
    const std::string where = Format(msg::kEntryWhere, Shown(e.entry).c_str(), d.picked + 1);
    if (d.inspectOnly)
      d.verdict = Format(msg::kVerdictInspected, where.c_str());
    else
      d.verdict = Format(msg::kVerdictPick, where.c_str(), Shown(e.devices.front()).c_str());
    const std::string before = Fates(d.entries, d.picked);
    if (!before.empty()) d.verdict += Format(msg::kVerdictPassedOver, before.c_str());
    if (!d.configDamage.empty()) d.verdict += T(msg::kSemicolon) + d.configDamage;
  } else {
    d.verdict = T(d.inspectOnly ? msg::kVerdictUnusable : msg::kVerdictNoToken) + damage +
                Fates(d.entries, d.entries.size());
  }
  d.routing = ExamineRouting(d.entries, d.inspectOnly);
  d.pin = ExaminePin();
  ExamineCachedPin(&d.pin);
  d.log = ExamineLog();
  AddLogSettings(d);
  return d;
}

// The system code page's text as UTF-8.
std::string Utf8(const std::string& ansi) {
  if (ansi.empty()) return ansi;
  int n = MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), nullptr, 0);
  std::wstring w(n, L'\0');
  MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), &w[0], n);
  return cli::ToUtf8(w);
}

// The diagnosis first, whole; then the report, written at once.
int Doctor() {
  // The JSON document is English throughout, its free texts too.
  if (g_json) msg::SetLanguage(msg::Lang::kEn);
  const Diagnosis d = Diagnose();
  const doctor::Encoding enc = {cli::Shown, Utf8};
  if (g_json)
    std::fputs(doctor::RenderJson(d, enc).c_str(), stdout);
  else
    cli::Out(doctor::RenderText(d, enc));
  return d.picked >= 0 ? 0 : 1;
}

cli::Command doctor_cmd(
    "doctor", msg::kHelpDoctor,
    [](CLI::App& c) {
      c.add_flag("--json", g_json, T(msg::kHelpJson));
      CLI::Option* inspect = c.add_flag("--inspect-only", g_inspectOnly, T(msg::kHelpInspectOnly));
      c.add_flag("--load", g_load, T(msg::kHelpLoad))
          ->excludes(inspect);
    },
    Doctor);

}  // namespace
