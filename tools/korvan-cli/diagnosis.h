// The doctor's diagnosis as data: cmd_doctor.cpp gathers it from the
// machine, RenderText and RenderJson turn it into the report, reading and
// writing nothing while they do. No Win32 in here. Names and paths are the
// system's text (the ANSI code page on Windows); the Encoding given to a
// renderer says how they reach its output. The texts built while gathering
// (verdicts, fates, the system's error texts) are output text already, in
// the chosen language.
//
// Other parts of the doctor add what they know as facts: into one of the
// report's own sections by its key ("moduleList", "routing", "pinCache",
// "log"), after what that section says, or into a section of their own,
// rendered after those.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "discovery/module_list_split.h"

namespace doctor {

// A registry value as it is stored: its type, and its bytes shown as text
// (a NUL inside as "\0", other types as hex), or what is missing.
struct RegValue {
  bool key = false, value = false;
  std::string type;      // "REG_SZ", "REG_DWORD", ...
  bool isSz = false;     // REG_SZ, the only type the DLL reads
  std::string shown;
};

struct ConfigPlace {
  std::string path;  // empty: the path would not fit 259 characters
  bool exists = false;
  bool hasKey = false;  // the file has the list's key (asked of the last place only)
};

// How the module list came about, as the DLL builds it.
struct ModuleList {
  std::string registryText;
  bool registryHasEntries = false;
  bool configRead = false;
  std::vector<ConfigPlace> configPlaces;  // the last is the one read
  std::string configValue, configDecoded, configComplaint;
  enum Source { kRegistry, kConfig, kBuiltIn } source = kBuiltIn;
  std::vector<std::string> entries;
  std::vector<SkippedEntry> skipped;
};

struct Version {
  bool present = false;
  std::string company, product, version;
};

// A DLL that a library imports and that is in none of the places searched.
struct MissingDependency {
  std::string name, neededBy;
};

// Everything about one module list entry.
struct Entry {
  std::string entry;
  bool bare = false;                  // a file name without a folder
  std::vector<std::string> searched;  // where a bare name is looked for
  std::string file;                   // the file found there, or the path given if it exists
  std::vector<std::string> notUsed;   // files of that name where the loader never looks
  Version version;
  unsigned machine = 0;
  std::string machineName, mismatch;
  bool inspected = false;  // read from disk only, not loaded
  bool loads = false;
  std::string loadedFrom;
  uint32_t loadError = 0;
  std::string loadErrorText;
  std::vector<std::string> dependencyFolders;  // where its imports are looked for
  std::vector<MissingDependency> missingDependencies;
  std::vector<std::string> missingRequired, missingOptional;
  bool usable = false;  // the enumeration would take it and ask its vendor
  // The vendor's own SKF_EnumDev, when it was asked: its result (in the
  // chosen language, and in English for the JSON), the size it stored and
  // the names in the list.
  bool asked = false;
  uint32_t result = 0, size = 0;
  std::string resultText, resultTextEn;
  std::vector<std::string> devices;
  bool hasDevice = false;
  // An entry that is the start of a path the list split at blanks: the
  // whole path, up to entry splitEnd, and its short name when it has one.
  std::string splitPath, splitShortName;
  bool splitExists = false;
  size_t splitEnd = 0;
  int partOf = -1;   // the entry whose split path this one belongs to
  std::string fate;  // in a few words, for the verdict
};

// The routing setting, and in all-token mode the device list that the
// entries' answers make.
struct Routing {
  RegValue own, other;  // the value in this process's registry view and in the other
  std::string text;     // the text the DLL goes by
  RoutingSetting setting = kRoutingFirst;
  std::vector<ListedToken> tokens;  // library: the entry's index
  std::vector<int> leftOut;         // entries with devices that get no record
};

// The PIN cache and its companion.
struct Pin {
  RegValue run;
  bool runOtherView = false;  // the value comes from the other architecture's view
  bool quoted = false, programExists = false;
  bool accepted = false;  // the value names a path the DLL takes
  bool usable = false;    // and the program is there: the DLL can start the companion
  std::string sectionName;  // the cache's section
  std::string section;      // exists, does not exist, not the companion's, not open to this user
  std::string lock;       // the lock in the section: free, held, no section
  bool companion = false;
};

struct Log {
  std::string path, rotatedPath;
  bool exists = false;
  long long size = 0;
  bool rotatedExists = false;  // the older part, moved away at the size cap
  long long rotatedSize = 0;
  bool canAppend = false;
  std::string why;  // when it cannot be appended to
};

// One fact another part of the doctor adds: a JSON member (none without a
// key) and, unless it is empty, a line of the text report (without its
// indent).
struct Fact {
  std::string key;
  enum Kind { kText, kFlag, kNumber, kNull } kind = kText;
  std::string text;
  bool flag = false;
  int64_t number = 0;
  std::string line;
};

struct Section {
  std::string key;      // the JSON member
  std::string heading;  // the text report's heading (a section of the report's own has its own)
  std::vector<Fact> facts;

  Section& Text(const std::string& key, const std::string& value, const std::string& line = std::string());
  Section& Flag(const std::string& key, bool value, const std::string& line = std::string());
  Section& Number(const std::string& key, int64_t value, const std::string& line = std::string());
  Section& Null(const std::string& key, const std::string& line = std::string());
};

struct Diagnosis {
  bool elevated = false, inspectOnly = false;
  RegValue reg;  // the module list value
  ModuleList list;
  std::string configDamage;  // why the Config.ini value read gave no list
  std::vector<Entry> entries;
  int picked = -1;
  std::string verdict;
  Routing routing;
  Pin pin;
  Log log;
  std::vector<Section> sections;

  // The section of that key, made (with the heading) when there is none.
  Section& In(const std::string& key, const std::string& heading = std::string());
  const Section* Find(const std::string& key) const;
};

// How the system's texts reach the output: shown for the text report (as
// the output takes them), utf8 for the JSON document.
struct Encoding {
  std::function<std::string(const std::string&)> shown, utf8;
};

// The report, whole; the JSON document is English throughout.
std::string RenderText(const Diagnosis& d, const Encoding& enc);
std::string RenderJson(const Diagnosis& d, const Encoding& enc);

}  // namespace doctor
