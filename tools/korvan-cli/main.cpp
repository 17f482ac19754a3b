#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli.h"
#include "support/exe_folder.h"
#include "support/names.h"
#include "support/result_codes.h"
#include "version_api.h"

namespace cli {
namespace {

struct Entry {
  const char* name;
  msg::Id description;
  std::function<void(CLI::App&)> setup;
  std::function<int()> run;
};

std::vector<Entry>& Registry() {
  static std::vector<Entry> commands;
  return commands;
}

// The commands in the order a newcomer reads them: why the token is (not)
// found, which tokens there are, what the log says; then the rest as the
// files register them.
void SortForHelp(std::vector<Entry>* commands) {
  static const char* const kFirst[] = {"doctor", "list", "log", "info"};
  const auto rank = [](const Entry& e) {
    for (size_t i = 0; i < sizeof kFirst / sizeof kFirst[0]; ++i)
      if (std::strcmp(kFirst[i], e.name) == 0) return i;
    return sizeof kFirst / sizeof kFirst[0];
  };
  std::stable_sort(commands->begin(), commands->end(),
                   [&](const Entry& a, const Entry& b) { return rank(a) < rank(b); });
}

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

bool RunsElevated() {
  HANDLE token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  TOKEN_ELEVATION e = {};
  DWORD n = 0;
  const bool elevated = GetTokenInformation(token, TokenElevation, &e, sizeof e, &n) && e.TokenIsElevated;
  CloseHandle(token);
  return elevated;
}

Command::Command(const char* name, msg::Id description, std::function<void(CLI::App&)> setup,
                 std::function<int()> run) {
  Registry().push_back({name, description, std::move(setup), std::move(run)});
}

FARPROC Export(const char* name) {
  if (!g_dll) LoadRouter();
  FARPROC fn = GetProcAddress(g_dll, name);
  if (!fn) {
    SayErr(msg::kDllLacks, name);
    std::exit(2);
  }
  return fn;
}

std::string Code(ULONG rv) { return msg::Language() == msg::Lang::kZh ? ExplainResultZh(rv) : ExplainResult(rv); }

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

bool Connect(DEVHANDLE* hDev, std::string* name) {
  char list[1024] = {0};
  ULONG size = sizeof list;
  ULONG rv = Get<PFN_SKF_EnumDev>("SKF_EnumDev")(TRUE, list, &size);
  if (rv != SAR_OK) {
    Say(msg::kNoToken, Code(rv).c_str());
    return false;
  }
  rv = Get<PFN_SKF_ConnectDev>("SKF_ConnectDev")(list, hDev);
  if (rv != SAR_OK) {
    Out("SKF_ConnectDev(" + Shown(list) + "): " + Code(rv) + "\n");
    return false;
  }
  if (name) *name = list;
  return true;
}

}  // namespace cli

namespace {

// The language before any parse, since the commands' texts depend on it:
// --lang anywhere before "--", else the environment variable, else Chinese
// for a Chinese user interface (Simplified Chinese for any of them), else
// English. False, with the message said, for a value that is no language.
bool ChooseLanguage(int argc, char** argv) {
  msg::Lang lang = msg::Lang::kEn;
  std::string given;  // the last --lang value
  bool hasOption = false;
  for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (std::strcmp(argv[i], "--lang") == 0) {
      if (i + 1 >= argc) break;  // CLI11 names the missing value
      given = argv[++i], hasOption = true;
    } else if (std::strncmp(argv[i], "--lang=", 7) == 0) {
      given = argv[i] + 7, hasOption = true;
    } else {
      continue;
    }
    if (!msg::ParseLanguage(given, &lang)) {
      cli::SayErr(msg::kBadLanguage, given.c_str());
      return false;
    }
  }
  if (!hasOption) {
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
    if (!value.empty()) {
      if (!msg::ParseLanguage(value, &lang)) {
        cli::SayErr(msg::kBadLanguageEnv, KORVAN_CLI_LANG_ENV, value.c_str());
        return false;
      }
    } else {
      lang = PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_CHINESE ? msg::Lang::kZh : msg::Lang::kEn;
    }
  }
  msg::SetLanguage(lang);
  return true;
}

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

// Exit status 2 for every wrong argument, 0 for --help.
int main(int argc, char** argv) {
  cli::LimitDllSearch();
  if (!ChooseLanguage(argc, argv)) return 2;
  ConsoleTakesUtf8();
  CLI::App app(msg::T(msg::kHelpApp), "korvan-cli");
  app.require_subcommand(1, 1);
  // Handled before the parse, which wants a command; listed for --help.
  app.add_flag("--version")->description(msg::T(msg::kHelpVersion));
  // Read by ChooseLanguage; here for --help and to be taken after a command too.
  std::string lang;
  app.add_option("--lang", lang, msg::Format(msg::kHelpLang, KORVAN_CLI_LANG_ENV))
      ->option_text("en|zh");
  app.fallthrough();
  // The first argument after the language option(s).
  int first = 1;
  while (first < argc && (std::strcmp(argv[first], "--lang") == 0 || std::strncmp(argv[first], "--lang=", 7) == 0))
    first += argv[first][6] == '=' ? 1 : 2;
  if (first + 1 == argc && std::strcmp(argv[first], "--version") == 0) return cli::PrintVersion();
  int status = 0;
  cli::SortForHelp(&cli::Registry());
  for (cli::Entry& e : cli::Registry()) {
    CLI::App* sub = app.add_subcommand(e.name, msg::T(e.description));
    e.setup(*sub);
    sub->callback([&e, &status] { status = e.run(); });
  }
  bool known = first >= argc || argv[first][0] == '-';
  for (const cli::Entry& e : cli::Registry()) known = known || std::strcmp(e.name, argv[first]) == 0;
  if (!known) {
    cli::SayErr(msg::kUnknownCommand, argv[first]);
    return 2;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : 2;
  }
  return status;
}
