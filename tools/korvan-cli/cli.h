// korvan-cli: a command-line user of SKF_USBKeyAPI_Korvan.dll and the
// support tools beside it. Commands that use the DLL load it from the
// program's own directory, as an application would (else from the system
// folder, where the installer puts it; run elevated, from the system folder
// only), and resolve each export by name. Commands register themselves, one file per group; the options of
// every command are parsed by CLI11 in one style.
#pragma once

#include <windows.h>

#include <CLI/CLI.hpp>
#include <functional>
#include <string>

#include "dispatch/entry_points.h"
#include "messages.h"

namespace cli {

// A command: its options are declared by setup on its subcommand (once the
// language is chosen), and run gives the exit status once they are parsed.
struct Command {
  Command(const char* name, msg::Id description, std::function<void(CLI::App&)> setup, std::function<int()> run);
};

// Whether this process runs with an administrator's full token (elevated
// by UAC, or an administrator where UAC is off). Membership of the
// Administrators group alone does not count: a filtered token cannot harm
// what the group owns.
bool RunsElevated();

// The DLL's export of that name, loading the DLL at the first use; exits
// with a message when the DLL or the export is missing.
FARPROC Export(const char* name);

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

namespace cli {

// The system's text for an error code, on one line, "%1" filled with what.
std::string WindowsMessage(DWORD error, const std::string& what = std::string());

}  // namespace cli
