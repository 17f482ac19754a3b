// korvan-cli: a command-line user of SKF_USBKeyAPI_Korvan.dll. It loads the
// DLL from its own directory, as an application would, and resolves each
// export by name. Commands register themselves, one file per group.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "dispatch/skf_types.h"

namespace cli {

using Args = std::vector<std::string>;
using CommandFn = int (*)(const Args& args);

struct Command {
  Command(const char* name, const char* usage, CommandFn fn);
};

// The loaded DLL's export of that name; exits with a message when missing.
FARPROC Export(const char* name);

template <typename Fn>
Fn Get(const char* name) {
  return reinterpret_cast<Fn>(Export(name));
}

// "0x0A000003" style.
std::string Code(ULONG rv);

// Enumerates and connects to the first token; prints why not and returns
// false when there is none.
bool Connect(DEVHANDLE* hDev, std::string* name = nullptr);

}  // namespace cli
