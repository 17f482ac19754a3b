// The custom actions of the Windows Installer packages, a 32-bit DLL in
// their Binary table (it serves the x64 package too):
//   CheckProperties  (immediate, first) refuses a bad property, a folder of
//                    another account, a newer installed version; nothing
//                    has been changed then
//   StopCompanion    (immediate) ends the running companion by its instance
//   SecureFolders    (deferred, before the files) gives the program and log
//                    folders their owner and protected DACL
//   ApplySettings    (deferred, after the files) writes the values beside
//                    the module list, recording what was there before, and
//                    takes over an NSIS install: its files and entry go
//   RestoreSettings  (deferred, at the removal) puts back what was recorded
// The record is the one the NSIS installer keeps under its entry's key
// (<tag>Written, <tag>Before), so that an MSI that replaces an NSIS
// install puts back, at its removal, what was there before either.
#include <windows.h>

#include <aclapi.h>
#include <msi.h>
#include <msiquery.h>
#include <sddl.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "companion/companion.h"
#include "installer/setting_check.h"
#include "support/names.h"
#include "tools/korvan-cli/pe_machine.h"

namespace {

// The security descriptors of the NSIS installer's program and log folders.
const char kFolderSd[] = "O:BAD:PAI(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)";
const char kLogDirSd[] = "O:BAD:PAI(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;;0x1000a3;;;BU)(A;OIIO;0x13019f;;;BU)";
const char* const kProperties[] = {"MODULES", "MODULES64", "ROUTING", "LOGLEVEL", "LOGDIR"};

std::string Property(MSIHANDLE h, const char* name) {
  DWORD n = 0;
  char empty[1] = "";
  if (MsiGetPropertyA(h, name, empty, &n) != ERROR_MORE_DATA) return std::string();
  std::string v(n + 1, '\0');
  n = static_cast<DWORD>(v.size());
  if (MsiGetPropertyA(h, name, &v[0], &n) != ERROR_SUCCESS) return std::string();
  v.resize(n);
  return v;
}

void Message(MSIHANDLE h, INSTALLMESSAGE kind, const std::string& text) {
  PMSIHANDLE record = MsiCreateRecord(1);
  MsiRecordSetStringA(record, 0, "[1]");
  MsiRecordSetStringA(record, 1, text.c_str());
  MsiProcessMessage(h, kind, record);
}
void Log(MSIHANDLE h, const std::string& text) { Message(h, INSTALLMESSAGE_INFO, "Korvan: " + text); }
UINT Fail(MSIHANDLE h, const std::string& text) {
  Message(h, INSTALLMESSAGE_ERROR, text);
  return ERROR_INSTALL_FAILURE;
}

// The fields of a deferred action's data, "a|b|c" (no property holds "|").
std::vector<std::string> Fields(MSIHANDLE h) {
  std::vector<std::string> f;
  const std::string data = Property(h, "CustomActionData");
  size_t pos = 0;
  for (;;) {
    size_t end = data.find('|', pos);
    f.push_back(data.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return f;
}

bool Is64BitWindows() {
  BOOL wow = FALSE;
  return IsWow64Process(GetCurrentProcess(), &wow) && wow;
}

// A registry value in a view (KEY_WOW64_32KEY or KEY_WOW64_64KEY).
struct RegValue {
  bool exists = false;
  DWORD type = REG_SZ;
  std::string data;
};

RegValue Read(REGSAM view, const char* key, const std::string& name) {
  RegValue v;
  HKEY k;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_QUERY_VALUE | view, &k) != ERROR_SUCCESS) return v;
  DWORD size = 0;
  if (RegQueryValueExA(k, name.c_str(), nullptr, &v.type, nullptr, &size) == ERROR_SUCCESS) {
    v.data.resize(size);
    if (RegQueryValueExA(k, name.c_str(), nullptr, &v.type, reinterpret_cast<BYTE*>(&v.data[0]), &size) ==
        ERROR_SUCCESS) {
      v.exists = true;
      v.data.resize(size);
      if ((v.type == REG_SZ || v.type == REG_EXPAND_SZ) && !v.data.empty() && v.data.back() == '\0')
        v.data.pop_back();
    }
  }
  RegCloseKey(k);
  return v;
}

void Write(REGSAM view, const char* key, const std::string& name, const RegValue& v) {
  HKEY k;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_SET_VALUE | view, nullptr, &k, nullptr) !=
      ERROR_SUCCESS)
    return;
  std::string bytes = v.data;
  if (v.type == REG_SZ || v.type == REG_EXPAND_SZ) bytes.push_back('\0');
  RegSetValueExA(k, name.c_str(), 0, v.type, reinterpret_cast<const BYTE*>(bytes.data()),
                 static_cast<DWORD>(bytes.size()));
  RegCloseKey(k);
}

RegValue Text(const std::string& s) {
  RegValue v;
  v.exists = true;
  v.data = s;
  return v;
}
RegValue Number(DWORD n) {
  RegValue v;
  v.exists = true;
  v.type = REG_DWORD;
  v.data.assign(reinterpret_cast<const char*>(&n), sizeof n);
  return v;
}

void Delete(REGSAM view, const char* key, const std::string& name) {
  HKEY k;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_SET_VALUE | KEY_QUERY_VALUE | view, &k) != ERROR_SUCCESS)
    return;
  RegDeleteValueA(k, name.c_str());
  DWORD values = 1, subkeys = 1;
  RegQueryInfoKeyA(k, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                   nullptr);
  RegCloseKey(k);
  // The key goes with its last value, as the NSIS uninstaller does it.
  if (values == 0 && subkeys == 0 && std::string(key) == MODULE_LIST_KEY)
    RegDeleteKeyExA(HKEY_LOCAL_MACHINE, key, view, 0);
}

// The record lives in the 32-bit view, where the NSIS installer keeps it.
const REGSAM kRecordView = KEY_WOW64_32KEY;

// One value beside the module list that an install sets.
struct Setting {
  REGSAM view;
  const char* name;
  const char* tag;
  RegValue value;  // not exists: not set by this install
};

// The machine of an entry's DLL: a path as it is, a name in the system
// folder of the architecture asked about (by its real path: this DLL runs
// as a 32-bit process); 0 when it cannot be read.
unsigned EntryMachine(const std::string& entry, unsigned machine) {
  std::string path = entry;
  if (entry.find('\\') == std::string::npos) {
    char dir[MAX_PATH];
    UINT n = machine == PE_MACHINE_AMD64 ? GetWindowsDirectoryA(dir, MAX_PATH) : GetSystemWow64DirectoryA(dir, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return 0;
    path = std::string(dir) + (machine == PE_MACHINE_AMD64 ? "\\System32\\" : "\\") + entry;
  }
  PVOID redirection = nullptr;
  const bool off = Wow64DisableWow64FsRedirection(&redirection);
  HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  if (off) Wow64RevertWow64FsRedirection(redirection);
  if (f == INVALID_HANDLE_VALUE) return 0;
  unsigned char head[4096];
  DWORD got = 0;
  const bool read = ReadFile(f, head, sizeof head, &got, nullptr);
  CloseHandle(f);
  return read ? PeMachine(head, got) : 0;
}

// The entries of a list whose DLL is of the machine given and that the
// list beside them does not hold already: what a list given for one view
// keeps of the other view's, where both views are one key.
std::string EntriesOf(const std::string& list, unsigned machine, const std::string& beside) {
  std::string kept;
  const std::string padded = " " + beside + " ";
  size_t pos = 0;
  while (pos < list.size()) {
    size_t end = list.find(' ', pos);
    if (end == std::string::npos) end = list.size();
    const std::string e = list.substr(pos, end - pos);
    pos = end + 1;
    if (e.empty() || padded.find(" " + e + " ") != std::string::npos) continue;
    if (EntryMachine(e, machine) == machine) kept += (kept.empty() ? "" : " ") + e;
  }
  return kept;
}

std::vector<Setting> SettingsOf(const std::vector<std::string>& f, bool windows64) {
  // MODULES|MODULES64|ROUTING|LOGLEVEL|LOGDIR|...
  std::vector<Setting> s;
  auto add = [&](REGSAM view, const char* name, const char* tag, const std::string& given, bool number) {
    Setting x{view, name, tag, RegValue()};
    if (!given.empty()) x.value = number ? Number(std::strtoul(given.c_str(), nullptr, 10)) : Text(given);
    s.push_back(x);
  };
  std::string modules = f[0], modules64 = windows64 ? f[1] : std::string();
  const std::string logPath = f[4].empty() ? std::string() : LogFolderOf(f[4]);
  if (windows64) {
    // Where both views are one key (Windows 7 and later, Wine), one value
    // holds both lists, and each DLL passes over the other architecture's.
    RegValue a = Read(KEY_WOW64_32KEY, MODULE_LIST_KEY, MODULE_LIST_VALUE);
    RegValue b = Read(KEY_WOW64_64KEY, MODULE_LIST_KEY, MODULE_LIST_VALUE);
    // (A list given for one view has been given the other view's entries
    // by CheckProperties.)
    if (a.exists == b.exists && a.data == b.data && !modules64.empty()) {
      if (modules.empty() || modules == modules64)
        modules = modules64;
      else
        modules += " " + modules64;
      modules64.clear();
    }
  }
  add(KEY_WOW64_32KEY, MODULE_LIST_VALUE, "Modules", modules, false);
  add(KEY_WOW64_32KEY, ROUTING_VALUE, "Routing", f[2], false);
  add(KEY_WOW64_32KEY, LOG_LEVEL_VALUE, "LogLevel", f[3], true);
  add(KEY_WOW64_32KEY, LOG_PATH_VALUE, "LogPath", logPath, false);
  if (windows64) {
    add(KEY_WOW64_64KEY, MODULE_LIST_VALUE, "Modules64", modules64, false);
    add(KEY_WOW64_64KEY, ROUTING_VALUE, "Routing64", f[2], false);
    add(KEY_WOW64_64KEY, LOG_LEVEL_VALUE, "LogLevel64", f[3], true);
    add(KEY_WOW64_64KEY, LOG_PATH_VALUE, "LogPath64", logPath, false);
  }
  return s;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// An owner this installer trusts: Administrators, SYSTEM, or the account
// that runs it (an administrator).
bool TrustedOwner(PSID owner) {
  if (IsWellKnownSid(owner, WinBuiltinAdministratorsSid) || IsWellKnownSid(owner, WinLocalSystemSid)) return true;
  HANDLE token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  char buffer[512];
  DWORD size = 0;
  bool same = GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size) &&
              EqualSid(owner, reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid);
  CloseHandle(token);
  return same;
}

// Empty when the folder does not exist or has an owner this installer trusts.
std::string CheckFolderOwner(const std::string& folder) {
  if (folder.empty()) return std::string();
  DWORD attributes = GetFileAttributesA(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::string();
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  bool trusted = GetNamedSecurityInfoA(folder.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                                       nullptr, nullptr, &sd) == ERROR_SUCCESS &&
                 TrustedOwner(owner);
  if (sd) LocalFree(sd);
  if (trusted) return std::string();
  return "The folder " + folder +
         " exists and belongs to another account, which could change the programs put there. Remove it or "
         "choose another folder";
}

// The first file or folder in the program folder (or its x64 folder) that
// is not one this product puts there, or nothing: a folder that holds
// someone else's files is not ours to make Administrators' and fill.
std::string ForeignEntry(const std::string& folder) {
  const char* const ours[] = {"korvan-companion.exe", "korvan-cli.exe", "korvan-config.exe", "uninstall.exe", "x64"};
  for (const std::string& dir : {folder, folder + "\\x64"}) {
    WIN32_FIND_DATAA d;
    HANDLE f = FindFirstFileA((dir + "\\*").c_str(), &d);
    if (f == INVALID_HANDLE_VALUE) continue;
    std::string foreign;
    do {
      const std::string name = Lower(d.cFileName);
      if (name == "." || name == "..") continue;
      bool known = false;
      for (const char* o : ours) known = known || (name == o && (dir == folder || name == "korvan-cli.exe"));
      if (!known) foreign = dir + "\\" + d.cFileName;
    } while (foreign.empty() && FindNextFileA(f, &d));
    FindClose(f);
    if (!foreign.empty()) return foreign;
  }
  return std::string();
}

// Makes the folder (and the folders above it) and gives it the owner and
// protected DACL of the descriptor; 0 or the error.
DWORD SecureFolder(const std::string& folder, const char* sddl) {
  for (size_t i = 3; i <= folder.size(); ++i)
    if (i == folder.size() || folder[i] == '\\') CreateDirectoryA(folder.substr(0, i).c_str(), nullptr);
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, &sd, nullptr))
    return GetLastError();
  PSID owner = nullptr;
  PACL dacl = nullptr;
  BOOL present = FALSE, defaulted = FALSE;
  GetSecurityDescriptorOwner(sd, &owner, &defaulted);
  GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted);
  std::string path = folder;
  DWORD rc = SetNamedSecurityInfoA(&path[0], SE_FILE_OBJECT,
                                   OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                                       PROTECTED_DACL_SECURITY_INFORMATION,
                                   owner, nullptr, dacl, nullptr);
  LocalFree(sd);
  return rc;
}

// Compares dotted versions: <0, 0, >0.
int CompareVersions(const std::string& a, const std::string& b) {
  const char* p = a.c_str();
  const char* q = b.c_str();
  while (*p || *q) {
    char* e;
    unsigned long x = std::strtoul(p, &e, 10);
    p = *e == '.' ? e + 1 : e;
    unsigned long y = std::strtoul(q, &e, 10);
    q = *e == '.' ? e + 1 : e;
    if (x != y) return x < y ? -1 : 1;
    if (!*p && !*q) break;
  }
  return 0;
}

// The NSIS install's entry, when there is one (its uninstaller's command).
bool NsisInstalled() { return Read(kRecordView, KORVAN_UNINSTALL_KEY, "UninstallString").exists; }

// The values of the entry's key that are the record, not the NSIS entry.
bool IsRecordValue(const std::string& name) {
  auto ends = [&](const char* s) {
    size_t n = std::strlen(s);
    return name.size() > n && name.compare(name.size() - n, n, s) == 0;
  };
  return ends("Written") || ends("Before") || name == "LogDirMade";
}

// Removes the NSIS install this package replaces: its programs (unless they
// are in this package's folder, where they have just been replaced), its
// uninstaller and its entry; its record stays, now this package's.
void TakeOverNsis(MSIHANDLE h, const std::string& folder) {
  if (!NsisInstalled()) return;
  const std::string dir = Read(kRecordView, KORVAN_UNINSTALL_KEY, "InstallLocation").data;
  Log(h, "replacing the NSIS install in " + dir);
  if (!dir.empty()) {
    DeleteFileA((dir + "\\uninstall.exe").c_str());
    if (Lower(LogFolderOf(dir)) != Lower(LogFolderOf(folder))) {
      for (const char* f : {"korvan-companion.exe", "korvan-cli.exe", "korvan-config.exe", "x64\\korvan-cli.exe"})
        DeleteFileA((dir + "\\" + f).c_str());
      RemoveDirectoryA((dir + "\\x64").c_str());
      RemoveDirectoryA(dir.c_str());
    }
  }
  HKEY k;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, KORVAN_UNINSTALL_KEY, 0, KEY_ALL_ACCESS | kRecordView, &k) != ERROR_SUCCESS)
    return;
  std::vector<std::string> names;
  char name[256];
  for (DWORD i = 0;; ++i) {
    DWORD n = sizeof name;
    if (RegEnumValueA(k, i, name, &n, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    if (!IsRecordValue(name)) names.push_back(name);
  }
  for (const std::string& n : names) RegDeleteValueA(k, n.c_str());
  RegCloseKey(k);
  Delete(KEY_WOW64_32KEY, KORVAN_RUNONCE_KEY, KORVAN_RUNONCE_VALUE);
}

// The settings an installer wrote, taken up again when this install does not
// give them: an upgrade keeps them, though the removal of the version it
// replaces may have put back what was there before (Wine's removal, which
// runs without UPGRADINGPRODUCTCODE, does; the record then goes with it and
// this install makes it again).
void RememberSettings(MSIHANDLE h) {
  struct Remembered {
    const char* property;
    REGSAM view;
    const char* name;
    const char* tag;
  };
  const Remembered all[] = {
      {"MODULES", KEY_WOW64_32KEY, MODULE_LIST_VALUE, "Modules"},
      {"MODULES64", KEY_WOW64_64KEY, MODULE_LIST_VALUE, "Modules64"},
      {"ROUTING", KEY_WOW64_32KEY, ROUTING_VALUE, "Routing"},
      {"LOGLEVEL", KEY_WOW64_32KEY, LOG_LEVEL_VALUE, "LogLevel"},
      {"LOGDIR", KEY_WOW64_32KEY, LOG_PATH_VALUE, "LogPath"},
  };
  for (const Remembered& r : all) {
    if (!Property(h, r.property).empty()) continue;
    if (!Read(kRecordView, KORVAN_UNINSTALL_KEY, std::string(r.tag) + "Written").exists) continue;
    if (r.view == KEY_WOW64_64KEY && !Is64BitWindows()) continue;
    const RegValue v = Read(r.view, MODULE_LIST_KEY, r.name);
    if (!v.exists) continue;
    std::string text = v.data;
    if (v.type == REG_DWORD && v.data.size() == sizeof(DWORD)) {
      DWORD n;
      std::memcpy(&n, v.data.data(), sizeof n);
      text = std::to_string(n);
    }
    Log(h, std::string("keeping ") + r.property + "=" + text);
    MsiSetPropertyA(h, r.property, text.c_str());
  }
}

// Where both views are one key (Windows 7 and later, Wine), a list given
// for one view keeps the other view's entries of the value: MODULES gets
// the 64-bit entries after it, or the 32-bit ones become MODULES beside
// MODULES64.
void KeepOtherViewEntries(MSIHANDLE h) {
  if (!Is64BitWindows()) return;
  const std::string modules = Property(h, "MODULES"), modules64 = Property(h, "MODULES64");
  if (modules.empty() == modules64.empty()) return;
  RegValue a = Read(KEY_WOW64_32KEY, MODULE_LIST_KEY, MODULE_LIST_VALUE);
  RegValue b = Read(KEY_WOW64_64KEY, MODULE_LIST_KEY, MODULE_LIST_VALUE);
  if (!a.exists || !b.exists || a.data != b.data) return;
  if (modules64.empty()) {
    const std::string kept = EntriesOf(a.data, PE_MACHINE_AMD64, modules);
    if (kept.empty()) return;
    Log(h, "MODULES keeps the 64-bit entries " + kept);
    MsiSetPropertyA(h, "MODULES", (modules + " " + kept).c_str());
  } else {
    const std::string kept = EntriesOf(a.data, PE_MACHINE_I386, modules64);
    if (kept.empty()) return;
    Log(h, "MODULES64 keeps the 32-bit entries " + kept);
    MsiSetPropertyA(h, "MODULES", kept.c_str());
  }
}

}  // namespace

extern "C" {

__declspec(dllexport) UINT __stdcall CheckProperties(MSIHANDLE h) {
  for (const char* name : kProperties) {
    const std::string why = CheckSetting(name, Property(h, name));
    if (!why.empty()) return Fail(h, why);
  }
  if (!Is64BitWindows() && !Property(h, "MODULES64").empty())
    Log(h, "MODULES64 ignored: this Windows is 32-bit and has no 64-bit registry view");
  for (const char* folder : {"INSTALLFOLDER", "LOGDIR"}) {
    const std::string why = CheckFolderOwner(LogFolderOf(Property(h, folder)));
    if (!why.empty()) return Fail(h, why);
  }
  const std::string foreign = ForeignEntry(LogFolderOf(Property(h, "INSTALLFOLDER")));
  if (!foreign.empty())
    return Fail(h, "The program folder holds files that are not this product's; empty it or choose another folder: " +
                       foreign);
  // A newer version, by this package or by the NSIS installer.
  const bool allow = Property(h, "ALLOWDOWNGRADE") == "1";
  const std::string version = Property(h, "ProductVersion");
  std::string newer = Property(h, "NEWERFOUND").empty() ? std::string() : "a newer version of this package";
  if (NsisInstalled()) {
    const std::string nsis = Read(kRecordView, KORVAN_UNINSTALL_KEY, "DisplayVersion").data;
    if (CompareVersions(nsis, version) > 0) newer = "version " + nsis + " (NSIS installer)";
  }
  if (!newer.empty() && !allow)
    return Fail(h, "A newer version is installed: " + newer + ". This package has version " + version +
                       ". To install it anyway, set ALLOWDOWNGRADE=1");
  // Now, before the version this install replaces is removed with what it
  // set: the settings it keeps.
  KeepOtherViewEntries(h);
  RememberSettings(h);
  return ERROR_SUCCESS;
}

__declspec(dllexport) UINT __stdcall StopCompanion(MSIHANDLE h) {
  HANDLE instance = OpenMutexA(SYNCHRONIZE, FALSE, KORVAN_COMPANION_INSTANCE);
  HANDLE stop = OpenEventA(EVENT_MODIFY_STATE, FALSE, KORVAN_COMPANION_STOP);
  if (instance && stop) {
    HANDLE process = nullptr;
    if (HWND w = FindWindowW(KORVAN_COMPANION_WINDOW_CLASS, nullptr)) {
      DWORD pid = 0;
      if (GetWindowThreadProcessId(w, &pid)) process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    }
    Log(h, "stopping the running companion");
    SetEvent(stop);
    DWORD r = WaitForSingleObject(instance, KORVAN_COMPANION_STOP_WAIT_MS);
    if (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED) ReleaseMutex(instance);
    if (process) {
      WaitForSingleObject(process, KORVAN_COMPANION_STOP_WAIT_MS);
      CloseHandle(process);
    }
  }
  if (instance) CloseHandle(instance);
  if (stop) CloseHandle(stop);
  return ERROR_SUCCESS;
}

// Data: program folder|log folder.
__declspec(dllexport) UINT __stdcall SecureFolders(MSIHANDLE h) {
  const std::vector<std::string> f = Fields(h);
  if (f.size() < 2) return Fail(h, "SecureFolders: bad data");
  const std::string folder = LogFolderOf(f[0]), logDir = LogFolderOf(f[1]);
  if (DWORD rc = SecureFolder(folder, kFolderSd))
    return Fail(h, "The access rights of " + folder + " could not be set (error " + std::to_string(rc) + ")");
  if (!logDir.empty()) {
    if (GetFileAttributesA(logDir.c_str()) == INVALID_FILE_ATTRIBUTES &&
        !Read(kRecordView, KORVAN_UNINSTALL_KEY, "LogDirMade").exists)
      Write(kRecordView, KORVAN_UNINSTALL_KEY, "LogDirMade", Text(logDir));
    if (DWORD rc = SecureFolder(logDir, kLogDirSd))
      return Fail(h, "The access rights of " + logDir + " could not be set (error " + std::to_string(rc) + ")");
  }
  return ERROR_SUCCESS;
}

// Data: MODULES|MODULES64|ROUTING|LOGLEVEL|LOGDIR|program folder.
__declspec(dllexport) UINT __stdcall ApplySettings(MSIHANDLE h) {
  const std::vector<std::string> f = Fields(h);
  if (f.size() < 6) return Fail(h, "ApplySettings: bad data");
  const std::vector<Setting> settings = SettingsOf(f, Is64BitWindows());
  // Every view is recorded before any is written: both may be one key. A
  // value recorded by an earlier install (of this package or the NSIS
  // installer) keeps that first "before".
  for (const Setting& s : settings) {
    if (!s.value.exists) continue;
    const std::string written = std::string(s.tag) + "Written";
    if (Read(kRecordView, KORVAN_UNINSTALL_KEY, written).exists) continue;
    const RegValue before = Read(s.view, MODULE_LIST_KEY, s.name);
    if (before.exists) Write(kRecordView, KORVAN_UNINSTALL_KEY, std::string(s.tag) + "Before", before);
    Write(kRecordView, KORVAN_UNINSTALL_KEY, written, Number(1));
  }
  for (const Setting& s : settings)
    if (s.value.exists) {
      Log(h, std::string("writing ") + s.name);
      Write(s.view, MODULE_LIST_KEY, s.name, s.value);
    }
  TakeOverNsis(h, f[5]);
  return ERROR_SUCCESS;
}

__declspec(dllexport) UINT __stdcall RestoreSettings(MSIHANDLE h) {
  const bool windows64 = Is64BitWindows();
  // In the reverse order of the writes, so that a key both views share
  // gets the value from before the first install.
  const std::vector<Setting> settings = SettingsOf({"", "", "", "", "", ""}, windows64);
  for (auto it = settings.rbegin(); it != settings.rend(); ++it) {
    const std::string tag = it->tag;
    if (!Read(kRecordView, KORVAN_UNINSTALL_KEY, tag + "Written").exists) continue;
    const RegValue before = Read(kRecordView, KORVAN_UNINSTALL_KEY, tag + "Before");
    Log(h, std::string("putting back ") + it->name);
    if (before.exists)
      Write(it->view, MODULE_LIST_KEY, it->name, before);
    else
      Delete(it->view, MODULE_LIST_KEY, it->name);
  }
  const RegValue logDir = Read(kRecordView, KORVAN_UNINSTALL_KEY, "LogDirMade");
  if (logDir.exists) RemoveDirectoryA(logDir.data.c_str());
  RegDeleteKeyExA(HKEY_LOCAL_MACHINE, KORVAN_UNINSTALL_KEY, kRecordView, 0);
  return ERROR_SUCCESS;
}

}  // extern "C"
