// Enumeration in all-token mode: every entry of the module list is asked
// for its devices, and every library with a device keeps a record of its
// own among the process-wide records. The list that the application gets is the union of
// the device names in list order, each name once: a name that two
// libraries report goes to the first of them.
#pragma once

#include "support/log_texts.h"

#include <string>
#include <vector>

#include "dispatch/skfapi.h"
#include "enum_probe.h"

// One listed device and the record of the library that serves it.
struct TokenDevice {
  std::string name;
  int record;
};

// A library with devices that found no free record.
struct LeftOutLibrary {
  int entry;  // its place in the module list
  std::string path;
};

struct TokenWalk {
  std::vector<TokenDevice> devices;
  std::vector<LeftOutLibrary> leftOut;
};

// Walks the list, loading each entry into the record that holds it already
// or else into a free record (one with no library). A library whose vendor
// reports no device is released, unless its record holds it from before:
// a library that once had a device stays loaded, so that the handles it
// issued stay usable. Writes the entry lines of `texts`, and `found` with
// the entry's index for each library with devices.
TokenWalk WalkAllTokens(const std::vector<std::string>& list, BOOL bPresent, const EnumLogTexts& texts,
                        const char* found);

// The devices of the last walk, and the record that serves a name of it
// (-1 when none does).
std::vector<TokenDevice> ListedTokens();
int RecordOfToken(const char* name);
// Whether more than one library listed the name in the last walk; the
// libraries' paths, for the log line, into *paths.
bool NameOfSeveralLibraries(const char* name, std::string* paths);

// A snapshot of the device event wait in all-token mode: the present
// devices of every listed library, each name once in list order, into at
// most `slots` slots; the number stored. Each library is loaded for the
// question and released again (one that a record holds stays loaded), and
// neither the process-wide records nor the listed tokens change.
ULONG TakeAllTokenSnapshot(char (*slots)[SKF_PATH_MAX], ULONG capacity);

// Forgets the devices of the last walk: for the tests.
void ForgetListedTokens();

// The line of a library with devices that found no free record.
#define ENUM_LEFT_OUT_LINE "SKF_EnumDev" LOG_WALK_LEFT_OUT "%d" LOG_WALK_ENTRY_MARK "%s"
