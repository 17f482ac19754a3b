// korvan-cli: a command-line user of SKF_USBKeyAPI_Korvan.dll (on Linux,
// libskf_korvan.so) and the support tools beside it. Commands that use the
// router load it as an application would and resolve each export by name:
// on Windows from the program's own directory (else from the system folder,
// where the installer puts it; run elevated, from the system folder only),
// on Linux as windows/ and posix/ say. Commands register themselves, one
// file per group; the options of every command are parsed by CLI11 in one
// style. What differs between the systems is declared at the end of this
// header and lives in windows/ and posix/.
#pragma once

#ifdef _WIN32
#include <windows.h>
#endif

#include <CLI/CLI.hpp>
#include <functional>
#include <string>
#include <vector>

#include "discovery/module_list_split.h"
#include "dispatch/entry_points.h"
#include "messages.h"

namespace cli {

// A command: its options are declared by setup on its subcommand (once the
// language is chosen), and run gives the exit status once they are parsed.
struct Command {
  Command(const char* name, msg::Id description, std::function<void(CLI::App&)> setup, std::function<int()> run);
};

// Whether this process runs with an administrator's full token (elevated
// by UAC, or an administrator where UAC is off; on Linux: as root, or with
// AT_SECURE). Membership of the Administrators group alone does not count:
// a filtered token cannot harm what the group owns.
bool RunsElevated();

#ifdef _WIN32
using ExportAddress = FARPROC;
#else
using ExportAddress = void*;
#endif
// The router's export of that name, loading the router at the first use;
// exits with a message when the router or the export is missing.
ExportAddress Export(const char* name);

template <typename Fn>
Fn Get(const char* name) {
  return reinterpret_cast<Fn>(Export(name));
}

// Output in the chosen language. Text goes to a console as Unicode
// (WriteConsoleW), to a pipe or a file as its bytes: UTF-8 for the
// catalogue's Chinese texts, unchanged otherwise.
void Out(const std::string& text);
void Err(const std::string& text);
// The catalogue's text of id, filled in as printf does, to stdout/stderr.
template <typename... Args>
void Say(msg::Id id, Args... args) {
  Out(msg::Format(id, args...));
}
template <typename... Args>
void SayErr(msg::Id id, Args... args) {
  Err(msg::Format(id, args...));
}
using msg::Format;

// A text from the system (a path, a name, in the ANSI code page) as the
// output takes it: as it is in English, as UTF-8 beside Chinese texts.
std::string Shown(const std::string& ansi);
std::string ToUtf8(const std::wstring& w);

// "0x0A000024 SAR_PIN_INCORRECT: wrong PIN": every code shown comes with
// its meaning, in the chosen language.
std::string Code(ULONG rv);

// Enumerates and connects to the first token; prints why not and returns
// false when there is none.
bool Connect(DEVHANDLE* hDev, std::string* name = nullptr);

}  // namespace cli

// ---- What each system does its own way (windows/, posix/) ----
namespace cli {

#ifdef _WIN32
// The system's text for an error code, on one line, "%1" filled with what.
std::string WindowsMessage(DWORD error, const std::string& what = std::string());
#endif

// Before anything else: limits where libraries come from.
void PrepareProcess();
// Once the language is chosen: the console takes the output's encoding.
void PrepareOutput();
// The options every command takes on this system (on Linux, --library).
void AddSystemOptions(CLI::App& app);
// How many arguments from argv[i] on are one of those options (0: none),
// taken before the parse as well, for --version.
int SystemOptionAt(int argc, char** argv, int i);
// The text to show for a --help text on this system (on Linux, the ones
// that name the library rather than the DLL).
msg::Id SystemText(msg::Id id);
// "--version": this program's version and the router's, with their paths.
int PrintVersion();

// The value of the language variable (empty when unset), and whether the
// user's interface is in Chinese.
std::string LanguageVariable();
bool ChineseUserInterface();

// The log files the router writes for this user, oldest first: the part
// rotated away at the size cap, when there is one, and the current log.
std::vector<std::string> DefaultLogFiles();

// A file read front to back while others may append to it, rename it or
// delete it.
class InputFile {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();
  // False with the system's reason, in the chosen language, in *why.
  bool Open(const std::string& path, std::string* why);
  // Up to n bytes; 0 at the end or on an error.
  size_t Read(char* buf, size_t n);

 private:
#ifdef _WIN32
  HANDLE h_ = INVALID_HANDLE_VALUE;
#else
  int fd_ = -1;
#endif
};

// One line from standard input without its line end, at most 256 bytes; at
// a console (a terminal) asked for on standard error and not echoed.
bool ReadHiddenLine(std::string* out);
// Overwrites the bytes of a secret so that they outlive no use.
void Wipe(std::string* secret);

// Calls handler once on a thread of its own when the user interrupts the
// program (Ctrl+C, a closed console; on Linux SIGINT, SIGTERM, SIGHUP); the
// program then goes on until it returns by itself.
void OnInterrupt(void (*handler)());

// Each listed library asked for its devices as the router asks it, and
// which library serves each name (as the router joins their lists in
// all-token mode): library is an index into libraries.
struct ServedTokens {
  std::vector<std::string> libraries;
  std::vector<ListedToken> tokens;
};
ServedTokens ServingLibraries();

}  // namespace cli
