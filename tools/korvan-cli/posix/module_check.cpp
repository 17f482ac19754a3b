/*
 * Checks each configured module file and lists what would keep it from loading or being used. The
 * checks run from basic to detailed: existence, file type, who can replace it, machine,
 * dependencies, exported entry points. A failure that makes the later checks meaningless ends them
 * for that module, yet every module gets a finding, with an empty issue list if nothing was wrong.
 */
#include "module_check.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <set>

#include "dispatch/entry_points.h"
#include "elf_image.h"
#include "elf_search.h"
#include "platform/posix/posix.h"

namespace {

// This process's class and machine: what a library must be built for to
// load into a process like it.
const bool kIs64 = sizeof(void*) == 8;
#if defined(__x86_64__)
const unsigned kMachine = 62;
#elif defined(__aarch64__)
const unsigned kMachine = 183;
#elif defined(__i386__)
const unsigned kMachine = 3;
#elif defined(__arm__)
const unsigned kMachine = 40;
#else
const unsigned kMachine = 0;
#endif

std::string MachineName(unsigned machine, bool is64) {
  switch (machine) {
    case 3: return "32-bit x86";
    case 40: return "32-bit ARM";
    case 62: return "x86-64";
    case 183: return "64-bit ARM";
    // An unlisted machine keeps its number: 243 in a 64-bit file gives "64-bit machine 243".
    default: return std::string(is64 ? "64" : "32") + "-bit machine " + std::to_string(machine);
  }
}

// The entry points that a library must export or the router does not use it.
const char* const kRequired[] = {
#define KORVAN_REQUIRED(slot, field, lookup, step, kind, nargs, params) kind == REQ ? lookup : nullptr,
    SKF_ENTRY_POINTS(KORVAN_REQUIRED)
#undef KORVAN_REQUIRED
};

// A file that cannot be opened yields no bytes, and so tables with ok false.
ElfTables ReadTables(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return ReadElfTables(bytes.data(), bytes.size());
}

}  // namespace

ModuleDiagnosis DiagnoseModules(const platform::ModuleList& list, const std::vector<std::string>& systemFolders) {
  ModuleDiagnosis d;
  d.refusals = list.refusals;
  for (const platform::ModuleEntry& entry : list.entries) {
    ModuleFinding f{entry, {}};
    struct stat st;
    if (stat(entry.path.c_str(), &st) != 0) {
      f.issues.push_back({ModuleProblem::kMissing, entry.path, {}});
      d.modules.push_back(f);
      continue;
    }
    const ElfTables t = ReadTables(entry.path);
    if (!t.ok || !S_ISREG(st.st_mode)) {
      f.issues.push_back({ModuleProblem::kNotALibrary, entry.path, {}});
      d.modules.push_back(f);
      continue;
    }
    const std::string writable = platform::posix::WritableBecause(entry.path);
    // Does not end the checks, since a replaceable file may still load; the returned reason
    // becomes the issue's detail.
    if (!writable.empty()) f.issues.push_back({ModuleProblem::kReplaceable, writable, {}});
    if (t.is64 != kIs64 || t.machine != kMachine) {
      f.issues.push_back({ModuleProblem::kOtherMachine, MachineName(t.machine, t.is64), {}});
      d.modules.push_back(f);
      continue;
    }
    // The loop's reference to the missing member keeps the temporary walk result alive until the
    // loop ends.
    for (const MissingDependency& m : WalkDependencies(entry.path, systemFolders).missing)
      f.issues.push_back({ModuleProblem::kMissingDependency, m.name + " (needed by " + m.neededBy + ")", m.searched});
    // Without a symbol table nothing can be said about exports, so no entry point is reported as
    // missing.
    if (t.symbolsKnown) {
      const std::set<std::string> defined(t.defined.begin(), t.defined.end());
      std::set<std::string> named;
      // Entries that are not required are null in kRequired and skipped; named makes a lookup name
      // that occurs in several rows appear once.
      for (const char* name : kRequired)
        if (name && !defined.count(name) && named.insert(name).second)
          f.issues.push_back({ModuleProblem::kMissingRequired, name, {}});
    }
    d.modules.push_back(f);
  }
  return d;
}
