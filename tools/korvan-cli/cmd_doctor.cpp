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
#include "discovery/enum_probe.h"
#include "discovery/module_list.h"
#include "discovery/module_list_split.h"
#include "dispatch/loader_path.h"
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
std::vector<std::string> DoctorPinLines();

namespace {

bool g_json = false;
bool g_inspectOnly = false;  // --inspect-only
bool g_load = false;         // --load

using cli::ReadVersion;
using cli::VersionInfo;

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

// Whether this process runs with an administrator's full token (elevated
// by UAC, or an administrator where UAC is off). Membership of the
// Administrators group alone does not count: a filtered token cannot harm
// what the group owns.
bool RunsElevated() {
  HANDLE token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  TOKEN_ELEVATION e = {};
  DWORD n = 0;
  const bool elevated = GetTokenInformation(token, TokenElevation, &e, sizeof e, &n) && e.TokenIsElevated;
  CloseHandle(token);
  return elevated;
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

std::string Folder(const std::string& path) {
  size_t at = path.find_last_of("\\/");
  return at == std::string::npos ? std::string() : path.substr(0, at);
}

std::string SystemFolder() {
  char sys[MAX_PATH];
  UINT n = GetSystemDirectoryA(sys, MAX_PATH);
  return n > 0 && n < MAX_PATH ? std::string(sys, n) : std::string();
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

// Where Windows looks for the DLLs that a vendor library imports, as the
// DLL's loader loads the entry (LoadVendorLibrary): a bare name with the
// default safe folders (the program's, the system folder), an absolute path
// with the altered search order (the library's own folder first), any other
// path with the standard order. With path: the folders on PATH come last.
struct DependencySearch {
  std::vector<std::string> folders;
  bool path = false;
};

DependencySearch DependencyFolders(const std::string& entry, const std::string& file) {
  DependencySearch s;
  if (!HasDirectoryPart(entry.c_str())) {
    s.folders = BareNameFolders();
    return s;
  }
  s.folders.push_back(IsAbsolutePath(entry.c_str()) ? Folder(file) : ExeFolder());
  const std::string sys = SystemFolder(), win = WindowsFolder();
  if (!sys.empty()) s.folders.push_back(sys);
  if (!win.empty()) s.folders.push_back(win + "\\system"), s.folders.push_back(win);
  const std::string cur = CurrentFolder();
  if (!cur.empty()) s.folders.push_back(cur);
  s.path = true;
  return s;
}

std::vector<std::string> PathFolders() {
  std::vector<std::string> folders;
  DWORD n = GetEnvironmentVariableA("PATH", nullptr, 0);
  std::string path(n, '\0');
  if (n) path.resize(GetEnvironmentVariableA("PATH", &path[0], n));
  for (size_t at = 0; at <= path.size();) {
    size_t end = path.find(';', at);
    if (end == std::string::npos) end = path.size();
    if (end > at) folders.push_back(path.substr(at, end - at));
    at = end + 1;
  }
  return folders;
}

// A DLL that a library imports and that is in none of the places searched.
struct MissingDependency {
  std::string name, neededBy;
};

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
    if (found.empty() && search.path)
      for (const std::string& dir : PathFolders())
        if (found.empty() && FileExists(dir + "\\" + name)) found = dir + "\\" + name;
    if (found.empty())
      missing->push_back({name, file});
    else if (win.empty() || Lower(FullPath(found)).rfind(win + "\\", 0) != 0)
      FindMissingDependencies(found, search, depth + 1, seen, missing);
  }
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
  bool inspected = false;          // read from disk only, not loaded
  bool loads = false;
  std::string loadedFrom;
  DWORD loadError = 0;
  std::string loadErrorText;
  DependencySearch dependencySearch;
  std::vector<MissingDependency> missingDependencies;
  std::vector<std::string> missingRequired, missingOptional;
  bool usable = false;             // the enumeration would take it and ask its vendor
  ProbeAnswer answer;
  std::vector<std::string> devices;
  bool hasDevice = false;
  // An entry that is the start of a path the list split at blanks: the
  // whole path, up to entry splitEnd, and its short name when it has one.
  std::string splitPath, splitShortName;
  bool splitExists = false;
  size_t splitEnd = 0;
  int partOf = -1;                 // the entry whose split path this one belongs to
  std::string fate;  // in a few words, for the verdict
};

std::vector<std::string> DeviceNames(const VendorNames& names) { return NamesInList(names.bytes, ENUM_BUFFER_SIZE); }

// The folders as this process really searches them: a 32-bit process on
// 64-bit Windows is sent from the system folder to SysWOW64.
std::vector<std::string> AsSearched(std::vector<std::string> folders) {
  char sys[MAX_PATH], wow[MAX_PATH];
  UINT n = GetSystemDirectoryA(sys, MAX_PATH);
  BOOL wow64 = FALSE;
  UINT m = IsWow64Process(GetCurrentProcess(), &wow64) && wow64 ? GetSystemWow64DirectoryA(wow, MAX_PATH) : 0;
  if (n == 0 || n >= MAX_PATH || m == 0 || m >= MAX_PATH) return folders;
  for (std::string& f : folders)
    if (lstrcmpiA(f.c_str(), sys) == 0) f.assign(wow, m);
  return folders;
}

// The names of the entry points that an enumeration requires and that may
// be missing, each once, that the library does not have.
void MissingEntryPoints(EntryFacts* e, const std::function<bool(const char*)>& has) {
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

EntryFacts Examine(const std::string& entry, int i, bool inspectOnly) {
  EntryFacts e;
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
      std::string f = FullPath(found);
      bool known = FullPath(e.file) == f;
      for (const std::string& u : e.notUsed) known = known || FullPath(u) == f;
      if (!known) e.notUsed.push_back(f);
    }
  } else if (FileExists(entry)) {
    e.file = FullPath(entry);
  }
  PeTables tables;
  if (!e.file.empty()) {
    e.version = ReadVersion(e.file);
    tables = ReadTables(e.file);
    e.machine = tables.ok ? tables.machine : 0;
    if (e.machine) e.mismatch = ArchitectureMismatch(e.machine, kOurMachine);
    e.dependencySearch = DependencyFolders(entry, e.file);
  }

  if (inspectOnly) {
    if (tables.ok && e.mismatch.empty()) {
      std::set<std::string> seen;
      FindMissingDependencies(e.file, e.dependencySearch, 0, &seen, &e.missingDependencies);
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
      e.loadedFrom = n > 0 && n < MAX_PATH ? std::string(path, n) : entry;
      MissingEntryPoints(&e, [h](const char* name) { return GetProcAddress(h, name) != nullptr; });
      // The enumeration's own step, into a record of this process.
      SKFAPI rec = {};
      VendorNames names;
      int len = ProbeEntry(&rec, entry, i, TRUE, kSilent, &names, nullptr, &e.answer);
      e.usable = e.answer.loaded;
      if (e.answer.loaded) e.devices = DeviceNames(names);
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
        FindMissingDependencies(e.file, e.dependencySearch, 0, &seen, &e.missingDependencies);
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
    e.fate = Format(msg::kFateNoDevice, name, cli::Code(e.answer.result).c_str());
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
void FindSplitPaths(std::vector<EntryFacts>* entries) {
  for (size_t i = 0; i < entries->size(); ++i) {
    EntryFacts& e = (*entries)[i];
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

// The PIN cache and its companion.
struct PinFacts {
  RegValue run;
  bool runOtherView = false;  // the value comes from the other architecture's view
  bool quoted = false, programExists = false;
  bool accepted = false;  // the value names a path the DLL takes
  bool usable = false;    // and the program is there: the DLL can start the companion
  std::string section;    // exists, does not exist, not the companion's, not open to this user
  std::string lock;       // the lock in the section: free, held, no section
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
  bool elevated = false, inspectOnly = false;
  RegValue reg;
  ModuleListFacts list;
  std::string configDamage;  // why the Config.ini value read gave no list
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
    case ModuleListFacts::kRegistry: return T(msg::kFromRegistry);
    case ModuleListFacts::kConfig: return "Config.ini";
    default: return T(msg::kFromBuiltIn);
  }
}

const char* SkipReason(SkippedEntry::Why why) {
  return T(why == SkippedEntry::kTooLong ? msg::kSkipTooLong : msg::kSkipTooMany);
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
std::string Fates(const std::vector<EntryFacts>& entries, size_t upTo) {
  std::string s;
  for (size_t i = 0; i < upTo && i < entries.size(); ++i)
    if (entries[i].partOf < 0) s += (s.empty() ? "" : T(msg::kSemicolon)) + entries[i].fate;
  return s;
}

Diagnosis Diagnose() {
  Diagnosis d;
  d.elevated = RunsElevated();
  d.inspectOnly = g_inspectOnly || (d.elevated && !g_load);
  d.reg = ReadRawValue(MODULE_LIST_KEY, MODULE_LIST_VALUE);
  d.list = BuildModuleList(true);
  d.configDamage = ConfigDamage(d.list);
  for (size_t i = 0; i < d.list.entries.size(); ++i)
    d.entries.push_back(Examine(d.list.entries[i], static_cast<int>(i), d.inspectOnly));
  FindSplitPaths(&d.entries);
  for (size_t i = 0; i < d.entries.size() && d.picked < 0; ++i) {
    const EntryFacts& e = d.entries[i];
    if (e.partOf < 0 && e.splitPath.empty() && (d.inspectOnly ? e.usable : e.hasDevice)) d.picked = static_cast<int>(i);
  }
  const std::string damage = d.configDamage.empty() ? std::string() : d.configDamage + ": ";
  if (d.picked >= 0) {
    const EntryFacts& e = d.entries[d.picked];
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
  d.routing = ExamineRouting(d.entries);
  d.pin = ExaminePin();
  d.log = ExamineLog();
  return d;
}

// ---- the text report ----

void Line(const std::string& s) { cli::Out(s + "\n"); }

std::string Join(const std::vector<std::string>& v, const char* sep) {
  std::string s;
  for (const std::string& x : v) s += (s.empty() ? "" : sep) + x;
  return s;
}

// Why the libraries were only inspected, first of all, since it changes
// what the report can say.
std::vector<std::string> Warnings(const Diagnosis& d) {
  std::vector<std::string> w;
  if (d.elevated && d.inspectOnly)
    w.push_back(T(msg::kWarnElevatedInspect));
  else if (d.elevated)
    w.push_back(T(msg::kWarnElevatedLoad));
  else if (d.inspectOnly)
    w.push_back(T(msg::kWarnInspectOnly));
  return w;
}

void PrintMissingDependencies(const EntryFacts& e) {
  for (const MissingDependency& m : e.missingDependencies) {
    std::vector<std::string> where;
    for (const std::string& f : e.dependencySearch.folders) where.push_back(Shown(f));
    if (e.dependencySearch.path) where.push_back(T(msg::kOnPath));
    Line(Format(msg::kNeeds, Shown(m.name).c_str(), Shown(m.neededBy).c_str(), Join(where, ", ").c_str()));
  }
}

void PrintText(const Diagnosis& d) {
  for (const std::string& w : Warnings(d)) Line(Format(msg::kWarning, w.c_str()));
  Line(T(msg::kModuleList));
  if (!d.reg.key)
    Line(Format(msg::kRegNoKey, MODULE_LIST_KEY));
  else if (!d.reg.value)
    Line(Format(msg::kRegNoValue, MODULE_LIST_VALUE));
  else
    Line(Format(msg::kRegValue, MODULE_LIST_VALUE, TypeName(d.reg.type).c_str(), Shown(d.reg.shown).c_str(),
                d.reg.type != REG_SZ                           ? T(msg::kRegNotSz)
                : SplitModuleList(d.list.registryText).empty() ? T(msg::kRegNoEntry)
                                                               : ""));
  if (!d.list.configRead) {
    Line(T(msg::kConfigNotRead));
  } else {
    for (size_t i = 0; i < d.list.configPlaces.size(); ++i) {
      const ConfigPlace& p = d.list.configPlaces[i];
      if (p.path.empty()) {
        Line(T(msg::kConfigTooLong));
        continue;
      }
      std::string s = Format(p.exists ? msg::kConfigExists : msg::kConfigMissing, Shown(p.path).c_str());
      if (p.exists && i + 1 == d.list.configPlaces.size())
        s += Format(HasKey(p.path) ? msg::kConfigHasKey : msg::kConfigNoKey, CONFIG_SECTION, CONFIG_KEY);
      Line(s);
    }
    if (!d.list.configValue.empty()) {
      if (LooksLikeText(d.list.configDecoded))
        Line(Format(msg::kConfigDecodes, Shown(d.list.configDecoded).c_str()));
      else if (d.list.configDecoded.empty())
        Line(T(msg::kConfigDecodesNothing));
      else
        Line(T(msg::kConfigDecodesNoText));
      if (!d.list.configComplaint.empty()) Line(Format(msg::kConfigRefused, d.list.configComplaint.c_str()));
      if (!d.configDamage.empty()) Line("  " + d.configDamage);
    }
  }
  Line(Format(msg::kListFrom, SourceName(d.list.source)));
  for (size_t i = 0; i < d.list.entries.size(); ++i)
    Line("    " + std::to_string(i + 1) + ". " + Shown(d.list.entries[i]));
  for (const SkippedEntry& s : d.list.skipped) Line(Format(msg::kSkipped, SkipReason(s.why), Shown(s.entry).c_str()));
  Line(T(msg::kFoundBefore));

  for (size_t i = 0; i < d.entries.size(); ++i) {
    const EntryFacts& e = d.entries[i];
    Line("");
    Line(Format(msg::kEntry, static_cast<int>(i + 1), Shown(e.entry).c_str()));
    if (!e.file.empty()) {
      Line(Format(msg::kFile, Shown(e.file).c_str()));
    } else if (e.bare) {
      std::vector<std::string> searched;
      for (const std::string& f : e.searched) searched.push_back(Shown(f));
      Line(Format(msg::kFileNotSearched, Join(searched, ", ").c_str()));
    } else {
      Line(Format(msg::kFileNotAt, Shown(e.entry).c_str()));
    }
    for (const std::string& u : e.notUsed) Line(Format(msg::kNotUsed, Shown(u).c_str()));
    if (e.partOf >= 0) Line(Format(msg::kPartOf, e.partOf + 1));
    if (!e.splitPath.empty()) {
      Line(Format(e.splitEnd > i + 1 ? msg::kSplitMany : msg::kSplitOne, Shown(e.splitPath).c_str(),
                  e.splitExists ? T(msg::kSplitExists) : ""));
      if (e.splitShortName.empty())
        Line(T(msg::kFixNoShort));
      else
        Line(Format(msg::kFixShort, Shown(e.splitShortName).c_str()));
    }
    if (!e.file.empty()) {
      if (!e.version.present)
        Line(T(msg::kNoVersion));
      else
        Line(Format(msg::kVersion,
                    e.version.company.empty() ? T(msg::kNoMaker) : Shown(e.version.company).c_str(),
                    ((e.version.product.empty() ? std::string() : Shown(e.version.product) + " ") + e.version.version)
                        .c_str()));
      if (!e.machine)
        Line(T(msg::kArchNone));
      else if (e.mismatch.empty())
        Line(Format(msg::kArchSame, MachineName(e.machine).c_str()));
      else
        Line(Format(msg::kArchOther, e.mismatch.c_str()));
    }
    if (e.inspected) {
      if (e.file.empty() || !e.mismatch.empty() || !e.machine) continue;
      Line(T(msg::kLoadNotTried));
      PrintMissingDependencies(e);
    } else if (!e.loads) {
      Line(Format(msg::kLoadFails, e.loadErrorText.c_str()));
      PrintMissingDependencies(e);
      continue;
    } else {
      Line(Format(msg::kLoadsFrom, Shown(e.loadedFrom).c_str()));
    }
    if (e.missingRequired.empty())
      Line(T(msg::kRequiredAll));
    else
      Line(Format(msg::kRequiredMissing, Join(e.missingRequired, ", ").c_str()));
    if (!e.missingOptional.empty()) Line(Format(msg::kOptionalMissing, Join(e.missingOptional, ", ").c_str()));
    if (!e.answer.loaded) continue;
    std::string answer =
        Format(msg::kEnumAnswer, cli::Code(e.answer.result).c_str(), std::to_string(e.answer.size).c_str());
    if (e.devices.empty()) {
      answer += T(msg::kNoDeviceSuffix);
    } else {
      std::vector<std::string> devices;
      for (const std::string& n : e.devices) devices.push_back(Shown(n));
      answer += Format(msg::kDevicesSuffix, Join(devices, ", ").c_str());
    }
    if (!e.hasDevice && !e.devices.empty()) answer += T(msg::kNotNameList);
    Line(answer);
  }
  Line("");
  Line(Format(msg::kVerdict, d.verdict.c_str()));

  Line("");
  Line(T(msg::kRouting));
  const RoutingFacts& r = d.routing;
  if (r.text.empty())
    Line(Format(msg::kRoutingNotSet, ROUTING_VALUE));
  else if (r.setting == kRoutingUnknown)
    Line(Format(msg::kRoutingUnknown, ROUTING_VALUE, Shown(r.text).c_str(), ROUTING_ALL, ROUTING_FIRST));
  else
    Line(Format(msg::kRoutingSet, ROUTING_VALUE, Shown(r.text).c_str(), r.own.value ? "" : T(msg::kOtherView),
                T(r.setting == kRoutingAll ? msg::kModeAll : msg::kModeFirst)));
  if (r.setting == kRoutingAll) {
    if (d.inspectOnly)
      Line(T(msg::kRoutingNeedsLoad));
    else
      Line(T(r.tokens.empty() ? msg::kNoTokenListed : msg::kWouldList));
    for (const ListedToken& t : r.tokens)
      Line(Format(msg::kListedToken, Shown(t.name).c_str(), Shown(d.entries[t.library].entry).c_str(), t.library + 1));
    for (int i : r.leftOut) Line(Format(msg::kLeftOut, Shown(d.entries[i].entry).c_str(), i + 1));
  }

  Line("");
  Line(T(msg::kPinCache));
  if (!d.pin.run.value)
    Line(Format(msg::kRunMissing, KORVAN_RUN_VALUE));
  else
    Line(Format(msg::kRunValue, KORVAN_RUN_VALUE,
                d.pin.runOtherView ? T(sizeof(void*) == 8 ? msg::kView32 : msg::kView64) : "",
                TypeName(d.pin.run.type).c_str(), Shown(d.pin.run.shown).c_str(),
                T(d.pin.programExists ? msg::kProgramExists : msg::kNoProgram),
                T(!d.pin.accepted ? msg::kRunNotAccepted : d.pin.quoted ? msg::kQuoted : msg::kNotQuoted)));
  Line(Format(msg::kSection, KORVAN_PIN_SECTION, d.pin.section.c_str()));
  Line(Format(msg::kLock, d.pin.lock.c_str()));
  Line(T(d.pin.companion ? msg::kCompanionRunning : msg::kCompanionNotRunning));
  for (const std::string& l : DoctorPinLines()) Line(l);

  Line("");
  Line(T(msg::kLogHeading));
  Line(Format(msg::kLogFacts, KORVAN_LOG_PATH, (d.log.exists ? Format(msg::kBytes, d.log.size) : T(msg::kNoFile)).c_str(),
              (d.log.canAppend ? T(d.log.exists ? msg::kCanAppend : msg::kCanCreate)
                               : Format(msg::kCannotWrite, d.log.why.c_str()))
                  .c_str()));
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
  w.Member("elevated", d.elevated).Member("inspectOnly", d.inspectOnly);
  Strings(w, "warnings", Warnings(d));
  w.Key("moduleList").BeginObject();
  RegJson(w, "registry", d.reg);
  w.Member("registryHasEntries", !SplitModuleList(d.list.registryText).empty());
  w.Member("configRead", d.list.configRead);
  w.Key("config").BeginArray();
  for (size_t i = 0; i < d.list.configPlaces.size(); ++i) {
    const ConfigPlace& p = d.list.configPlaces[i];
    w.BeginObject().Member("path", Utf8(p.path)).Member("exists", p.exists);
    if (p.exists && i + 1 == d.list.configPlaces.size()) {
      w.Member("hasKey", HasKey(p.path)).Member("value", Utf8(d.list.configValue));
      w.Member("decodes", LooksLikeText(d.list.configDecoded)).Member("decoded", Utf8(d.list.configDecoded));
      w.Member("complaint", Utf8(d.list.configComplaint));
    }
    w.EndObject();
  }
  w.EndArray();
  w.Member("source", d.list.source == ModuleListFacts::kRegistry ? "registry"
                     : d.list.source == ModuleListFacts::kConfig ? "config"
                                                                 : "built-in");
  if (d.configDamage.empty())
    w.Key("configDamage").Null();
  else
    w.Member("configDamage", Utf8(d.configDamage));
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
    if (e.inspected) {
      w.Key("loads").Null();
    } else if (e.loads) {
      w.Member("loads", true).Member("loadedFrom", Utf8(e.loadedFrom));
    } else {
      w.Member("loads", false).Member("loadError", static_cast<int64_t>(e.loadError))
          .Member("loadErrorText", Utf8(e.loadErrorText));
    }
    w.Key("missingDependencies").BeginArray();
    for (const MissingDependency& m : e.missingDependencies)
      w.BeginObject().Member("name", Utf8(m.name)).Member("neededBy", Utf8(m.neededBy)).EndObject();
    w.EndArray();
    Strings(w, "missingRequired", e.missingRequired);
    Strings(w, "missingOptional", e.missingOptional);
    if (e.splitPath.empty())
      w.Key("splitAtBlank").Null();
    else
      w.Key("splitAtBlank").BeginObject().Member("path", Utf8(e.splitPath)).Member("exists", e.splitExists)
          .Member("shortName", Utf8(e.splitShortName)).Member("lastEntry", static_cast<int64_t>(e.splitEnd + 1))
          .EndObject();
    if (e.partOf >= 0)
      w.Member("partOfEntry", static_cast<int64_t>(e.partOf + 1));
    else
      w.Key("partOfEntry").Null();
    w.Member("usable", e.usable);
    if (e.answer.loaded) {
      w.Key("enumDev").BeginObject().Member("result", static_cast<int64_t>(e.answer.result))
          .Member("resultText", ExplainResult(e.answer.result)).Member("size", static_cast<int64_t>(e.answer.size));
      Strings(w, "devices", e.devices);
      w.EndObject();
    }
    w.Member("hasDevice", e.hasDevice).Member("fate", Utf8(e.fate));
    w.EndObject();
  }
  w.EndArray();

  // Inspected only, a library that would be asked is no token found.
  w.Key("pick").BeginObject().Member("found", d.picked >= 0 && !d.inspectOnly);
  if (d.picked >= 0) {
    w.Member("entry", Utf8(d.entries[d.picked].entry)).Member("index", static_cast<int64_t>(d.picked + 1));
    if (d.inspectOnly)
      w.Key("device").Null();
    else
      w.Member("device", Utf8(d.entries[d.picked].devices.front()));
  }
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
  w.Member("programExists", d.pin.programExists).Member("quoted", d.pin.quoted).Member("accepted", d.pin.accepted)
      .Member("usable", d.pin.usable);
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
  // The JSON document is English throughout, its free texts too.
  if (g_json) msg::SetLanguage(msg::Lang::kEn);
  Diagnosis d = Diagnose();
  if (g_json)
    PrintJson(d);
  else
    PrintText(d);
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
