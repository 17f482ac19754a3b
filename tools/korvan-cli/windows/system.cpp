// What korvan-cli does the Windows way: loading the DLL, the console's
// encoding, the language of the user interface, the log's place, reading
// files that the DLL appends to, the hidden PIN line, Ctrl+C, and the
// libraries of the module list.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../cli.h"
#include "../version_api.h"
#include "discovery/enum_probe.h"
#include "discovery/module_list.h"
#include "support/exe_folder.h"
#include "support/names.h"

namespace cli {
namespace {

HMODULE g_dll = nullptr;

bool FileExists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string SystemFolder() {
  char system[MAX_PATH];
  UINT n = GetSystemDirectoryA(system, MAX_PATH);
  return n > 0 && n < MAX_PATH ? std::string(system, n) : std::string();
}

// Whether two files hold the same bytes (false when either cannot be read).
bool SameBytes(const std::string& a, const std::string& b) {
  const auto read = [](const std::string& path, std::string* bytes) {
    HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size;
    bool ok = GetFileSizeEx(f, &size) && size.QuadPart < (64LL << 20);
    DWORD n = 0;
    if (ok) bytes->resize(static_cast<size_t>(size.QuadPart));
    ok = ok && (bytes->empty() || (ReadFile(f, &(*bytes)[0], static_cast<DWORD>(bytes->size()), &n, nullptr) &&
                                   n == bytes->size()));
    CloseHandle(f);
    return ok;
  };
  std::string x, y;
  return read(a, &x) && read(b, &y) && x == y;
}

// Not elevated: the DLL beside the program (a build folder, or a copy beside
// an application), else the one the installer put into the system folder,
// which is what applications load. Elevated: the system folder's only, as
// for every other DLL (LimitDllSearch), since any user may have copied this
// program into a folder of theirs and put a DLL beside it; a copy passed
// over that differs from the one loaded is named. Without a DLL, the
// message names the one looked for.
void LoadRouter() {
  const std::string beside = ExeFolder() + "\\" KORVAN_DLL_FILE;
  const std::string sys = SystemFolder();
  const std::string installed = sys.empty() ? std::string() : sys + "\\" KORVAN_DLL_FILE;
  const bool elevated = RunsElevated();
  std::string dll = elevated ? installed : beside;
  if (!elevated && !FileExists(beside) && !installed.empty() && FileExists(installed)) dll = installed;
  if (elevated && FileExists(beside) && !SameBytes(beside, installed))
    SayErr(msg::kElevatedPassesOver, Shown(beside).c_str(), Shown(installed).c_str());
  g_dll = dll.empty() ? nullptr : LoadLibraryExA(dll.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!g_dll) {
    DWORD err = dll.empty() ? ERROR_PATH_NOT_FOUND : GetLastError();
    SayErr(msg::kCannotLoad, Shown(dll.empty() ? KORVAN_DLL_FILE : dll).c_str(), WindowsMessage(err, dll).c_str());
    std::exit(1);
  }
}

// Every DLL that is loaded without a full path, or that a loaded DLL needs,
// comes from the system folder only: neither this program's folder nor the
// current one can slip a DLL into a run by an administrator. Vendor
// libraries are loaded with search flags of their own.
void LimitDllSearch() {
  typedef BOOL(WINAPI * SetDefaultDllDirectoriesFn)(DWORD);
  auto set = reinterpret_cast<SetDefaultDllDirectoriesFn>(
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "SetDefaultDllDirectories"));
  if (set) set(0x00000800 /* LOAD_LIBRARY_SEARCH_SYSTEM32 */);
}

}  // namespace

void PrepareProcess() { LimitDllSearch(); }

// "--version": this program's file version and the loaded DLL's, as
// Windows reports them, each with its path.
int PrintVersion() {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  const VersionInfo own = n > 0 && n < MAX_PATH ? ReadVersion(path) : VersionInfo();
  if (own.present && !own.version.empty()) Out("korvan-cli " + own.version + " (" + Shown(path) + ")\n");
  LoadRouter();
  n = GetModuleFileNameA(g_dll, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return 1;
  const VersionInfo v = ReadVersion(path);
  if (!v.present || v.version.empty()) {
    Say(msg::kNoVersionResource, Shown(path).c_str());
    return 1;
  }
  Out(KORVAN_DLL_FILE " " + v.version + " (" + Shown(path) + ")\n");
  return 0;
}

void AddSystemOptions(CLI::App&) {}
int SystemOptionAt(int, char**, int) { return 0; }
msg::Id SystemText(msg::Id id) { return id; }

bool RunsElevated() {
  HANDLE token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  TOKEN_ELEVATION e = {};
  DWORD n = 0;
  const bool elevated = GetTokenInformation(token, TokenElevation, &e, sizeof e, &n) && e.TokenIsElevated;
  CloseHandle(token);
  return elevated;
}

ExportAddress Export(const char* name) {
  if (!g_dll) LoadRouter();
  FARPROC fn = GetProcAddress(g_dll, name);
  if (!fn) {
    SayErr(msg::kDllLacks, name);
    std::exit(2);
  }
  return fn;
}

namespace {

std::wstring FromCodePage(UINT page, const std::string& s) {
  if (s.empty()) return std::wstring();
  int n = MultiByteToWideChar(page, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(n, L'\0');
  if (n) MultiByteToWideChar(page, 0, s.data(), static_cast<int>(s.size()), &w[0], n);
  return w;
}

// Whether the handle is a console (a redirected one is a pipe or a file).
bool IsConsole(HANDLE h) {
  DWORD mode;
  return h != INVALID_HANDLE_VALUE && h && GetFileType(h) == FILE_TYPE_CHAR && GetConsoleMode(h, &mode);
}

// Chinese output is UTF-8 throughout; English output is the bytes as they
// always were (texts from the system in the ANSI code page).
void Write(FILE* stream, DWORD which, const std::string& text) {
  static const bool console[2] = {IsConsole(GetStdHandle(STD_OUTPUT_HANDLE)),
                                  IsConsole(GetStdHandle(STD_ERROR_HANDLE))};
  const bool toConsole = console[which == STD_ERROR_HANDLE ? 1 : 0];
  if (!toConsole) {
    std::fwrite(text.data(), 1, text.size(), stream);
    return;
  }
  std::fflush(stream);
  const std::wstring w = FromCodePage(msg::Language() == msg::Lang::kZh ? CP_UTF8 : CP_ACP, text);
  DWORD written = 0;
  if (!w.empty()) WriteConsoleW(GetStdHandle(which), w.data(), static_cast<DWORD>(w.size()), &written, nullptr);
}

}  // namespace

std::string ToUtf8(const std::wstring& w) {
  if (w.empty()) return std::string();
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(n, '\0');
  if (n) WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), &s[0], n, nullptr, nullptr);
  return s;
}

std::string Shown(const std::string& ansi) {
  if (msg::Language() != msg::Lang::kZh) return ansi;
  return ToUtf8(FromCodePage(CP_ACP, ansi));
}

void Out(const std::string& text) { Write(stdout, STD_OUTPUT_HANDLE, text); }
void Err(const std::string& text) { Write(stderr, STD_ERROR_HANDLE, text); }

// The system's text in the user's language, as UTF-8, %1 filled with what.
std::string WindowsMessageZh(DWORD error, const std::string& what) {
  wchar_t* text = nullptr;
  const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  DWORD n = FormatMessageW(flags, nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string s = n && text ? ToUtf8(std::wstring(text, n)) : std::string();
  if (text) LocalFree(text);
  for (char& c : s)
    if (c == '\r' || c == '\n') c = ' ';
  for (;;) {
    if (!s.empty() && (s.back() == ' ' || s.back() == '.'))
      s.pop_back();
    else if (s.size() >= 3 && s.compare(s.size() - 3, 3, "\xE3\x80\x82") == 0)  // 。
      s.resize(s.size() - 3);
    else
      break;
  }
  const std::string shownWhat = Shown(what);
  for (size_t at; (at = s.find("%1")) != std::string::npos;) s.replace(at, 2, shownWhat);
  const std::string code = Format(msg::kErrorNumber, static_cast<unsigned long>(error));
  return s.empty() ? code : Format(msg::kSystemText, s.c_str(), code.c_str());
}

std::string WindowsMessage(DWORD error, const std::string& what) {
  if (msg::Language() == msg::Lang::kZh) return WindowsMessageZh(error, what);
  // In English like the rest of the output, where the system has the text.
  char* text = nullptr;
  const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  DWORD n = FormatMessageA(flags, nullptr, error, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                           reinterpret_cast<char*>(&text), 0, nullptr);
  if (!n) n = FormatMessageA(flags, nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string s = n && text ? std::string(text, n) : std::string();
  if (text) LocalFree(text);
  for (char& c : s)
    if (c == '\r' || c == '\n') c = ' ';
  while (!s.empty() && (s.back() == ' ' || s.back() == '.')) s.pop_back();
  for (size_t at; (at = s.find("%1")) != std::string::npos;) s.replace(at, 2, what);
  const std::string code = Format(msg::kErrorNumber, static_cast<unsigned long>(error));
  return s.empty() ? code : s + " (" + code + ")";
}

namespace {

UINT g_consoleCodePage = 0;
void RestoreConsoleCodePage() { SetConsoleOutputCP(g_consoleCodePage); }

// The option parser writes --help and its complaints as bytes: a console
// reads the Chinese ones as UTF-8 while this program runs (the output of
// the commands goes as Unicode anyway).
void ConsoleTakesUtf8() {
  if (msg::Language() != msg::Lang::kZh) return;
  DWORD mode;
  const bool console = GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) ||
                       GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode);
  if (!console || (g_consoleCodePage = GetConsoleOutputCP()) == CP_UTF8 || !SetConsoleOutputCP(CP_UTF8)) return;
  std::atexit(RestoreConsoleCodePage);
}

}  // namespace

void PrepareOutput() { ConsoleTakesUtf8(); }

std::string LanguageVariable() {
  // Read at its real size: asked with too small a buffer, the call gives
  // the size it needs and leaves the buffer as it was.
  std::string value;
  for (DWORD size = 16;;) {
    value.assign(size, '\0');
    const DWORD n = GetEnvironmentVariableA(KORVAN_CLI_LANG_ENV, &value[0], size);
    if (n < size) {
      value.resize(n);
      break;
    }
    size = n;
  }
  return value;
}

bool ChineseUserInterface() { return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_CHINESE; }

}  // namespace cli

namespace cli {

std::vector<std::string> DefaultLogFiles() {
  std::vector<std::string> files;
  if (GetFileAttributesA(KORVAN_LOG_ROTATED_PATH) != INVALID_FILE_ATTRIBUTES) files.push_back(KORVAN_LOG_ROTATED_PATH);
  if (files.empty() || GetFileAttributesA(KORVAN_LOG_PATH) != INVALID_FILE_ATTRIBUTES) files.push_back(KORVAN_LOG_PATH);
  return files;
}

InputFile::~InputFile() {
  if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
}

bool InputFile::Open(const std::string& path, std::string* why) {
  h_ = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                   OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h_ != INVALID_HANDLE_VALUE) return true;
  *why = WindowsMessage(GetLastError(), path);
  return false;
}

size_t InputFile::Read(char* buf, size_t n) {
  DWORD got = 0;
  if (!ReadFile(h_, buf, static_cast<DWORD>(n), &got, nullptr)) return 0;
  return got;
}

bool ReadHiddenLine(std::string* out) {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  const bool console = in && in != INVALID_HANDLE_VALUE && GetConsoleMode(in, &mode);
  if (console) {
    Err(msg::T(msg::kPinPrompt));
    SetConsoleMode(in, (mode & ~ENABLE_ECHO_INPUT) | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT);
  }
  out->clear();
  bool ended = false;
  for (char c; !ended && out->size() < 256;) {
    DWORD n = 0;
    if (!ReadFile(in, &c, 1, &n, nullptr) || n == 0) break;
    if (c == '\n')
      ended = true;
    else if (c != '\r')
      out->push_back(c);
  }
  if (console) {
    SetConsoleMode(in, mode);
    Err("\n");
  }
  return !out->empty();
}

void Wipe(std::string* secret) {
  if (!secret->empty()) SecureZeroMemory(&(*secret)[0], secret->size());
}

namespace {

void (*g_onInterrupt)() = nullptr;

// Runs on a thread of its own, as the handler wants.
BOOL WINAPI OnCtrl(DWORD type) {
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT && type != CTRL_CLOSE_EVENT) return FALSE;
  g_onInterrupt();
  return TRUE;
}

}  // namespace

void OnInterrupt(void (*handler)()) {
  g_onInterrupt = handler;
  SetConsoleCtrlHandler(OnCtrl, TRUE);
}

// This process asks every listed library itself, as the DLL's enumeration
// does.
ServedTokens ServingLibraries() {
  ServedTokens s;
  s.libraries = BuildModuleList(false).entries;
  const EnumLogTexts silent = {nullptr, nullptr, nullptr, nullptr};
  std::vector<std::vector<std::string>> names;
  VendorNames buf;
  for (size_t i = 0; i < s.libraries.size(); ++i) {
    SKFAPI rec = {};
    bool found = ProbeEntry(&rec, s.libraries[i], static_cast<int>(i), TRUE, silent, &buf) > 0;
    names.push_back(found ? NamesInList(buf.bytes, ENUM_BUFFER_SIZE) : std::vector<std::string>());
    if (found) ReleaseRecord(&rec);
  }
  s.tokens = UnionOfTokens(names, SKF_TABLE_SIZE);
  return s;
}

}  // namespace cli
