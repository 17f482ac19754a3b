// The ordered list of vendor libraries that an enumeration tries.
#pragma once

#include <string>
#include <vector>

#include "dispatch/skfapi.h"
#include "module_list_split.h"
#include "support/names.h"

#define CONFIG_BUFFER_SIZE 1024

extern const char* const g_DefaultDLLList[5];
// The module whose enumeration last succeeded; tried first by SKF_EnumDev.
// Read and stored through RememberedLibrary and RememberLibrary, under a
// lock of their own, while other threads may enumerate.
extern char g_szLastDLLPath[SKF_PATH_MAX];
std::string RememberedLibrary();
void RememberLibrary(const char* path);
// The raw (encoded) value of the last read of Config.ini.
extern char g_szDLLPaths[CONFIG_BUFFER_SIZE];

// A place where Config.ini is looked for.
struct ConfigPlace {
  std::string path;  // empty when the path would not fit 259 characters
  bool exists = false;
};

// How a module list comes about, source by source, in the order they are
// asked.
struct ModuleListFacts {
  std::string registryText;  // the registry value's text (a REG_SZ up to its NUL)
  std::string remembered;    // the module put in front of it, if any
  bool configRead = false;   // the text so far had no entry (empty or blanks only), so Config.ini was read
  std::vector<ConfigPlace> configPlaces;  // those checked; the last is the one read
  std::string configValue;   // the raw value read (up to 1023 characters)
  std::string configDecoded;
  std::string configComplaint;  // the decoder's refusal of the value, if any
  enum Source { kRegistry, kConfig, kBuiltIn } source = kBuiltIn;
  std::vector<std::string> entries;  // the list, in the order it is tried
  std::vector<SkippedEntry> skipped;
};

// The list as every enumeration builds it, with how it came about; writes
// nothing (no log line, no shared buffer), so that a diagnosis can use it.
ModuleListFacts BuildModuleList(bool withRemembered);

// The registry value, with the remembered module in front when asked for;
// else the decoded Config.ini value; else the built-in list. A source that
// has no entry (empty, blanks only) gives no list. Writes the decoder's
// refusal of the Config.ini value, if any, and the line "szDLLPaths %s".
std::vector<std::string> ReadModuleList(bool withRemembered);

// The routing setting's text, from the DLL's own registry view, else the
// other one.
std::string ReadRoutingText();
// Reads the routing setting once per process, at the first call that walks
// the module list; later calls keep the mode it gave.
void EnsureRoutingMode();
