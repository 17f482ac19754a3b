// The doctor's diagnosis of the Linux module list: for each entry, whether
// its library is there, is a shared library this machine's processes can
// load, finds every library it depends on (searched as the dynamic loader
// searches them) and defines every entry point the router requires; with
// the files and folders of the list that were refused and why. One
// diagnosis, for the doctor to render as text or JSON.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

enum class ModuleProblem {
  kMissing,            // no file at the path
  kNotALibrary,        // not an ELF file that could be read
  kReplaceable,        // writable by others, or in a folder they may write: not loaded; detail: which
  kOtherMachine,       // a library for another class or machine; detail: what it is for
  kMissingDependency,  // detail: the name, and which object needs it
  kMissingRequired,    // detail: the entry point's name
};

struct ModuleIssue {
  ModuleProblem problem;
  std::string detail;
  std::vector<std::string> searched;  // a missing dependency: the folders looked in, in order
};

struct ModuleFinding {
  platform::ModuleEntry entry;
  std::vector<ModuleIssue> issues;  // none: the router can use it
};

struct ModuleDiagnosis {
  std::vector<std::string> refusals;  // from the module list's reader
  std::vector<ModuleFinding> modules;
};

ModuleDiagnosis DiagnoseModules(const platform::ModuleList& list, const std::vector<std::string>& systemFolders);
