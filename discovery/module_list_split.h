// Splitting of a module list text into DLL entries. No Win32 in here.
#pragma once

#include <string>
#include <vector>

#include "routing_setting.h"

#define MODULE_LIST_MAX 24
#define MODULE_ENTRY_MAX 259  // fits a 260-byte path field with its NUL

// An entry of the text that the list leaves out, and why.
struct SkippedEntry {
  std::string entry;
  enum Why { kTooLong, kOverLimit } why;
};

// Splits text at blanks (0x20 only: tabs, commas and semicolons belong to an
// entry); runs of blanks separate once, no entry is empty. At most 24
// entries are taken. An entry longer than 259 characters cannot be loaded
// from a path field and is skipped, without using up one of the 24 places.
// With skipped given, the entries left out are put there in text order:
// the long ones, and every one after the 24th.
std::vector<std::string> SplitModuleList(const std::string& text, std::vector<SkippedEntry>* skipped = nullptr);

#define DEVICE_NAME_MAX 259  // fits a 260-byte device name field with its NUL

// Length of the name that starts at offset pos of a vendor's name list of
// size bytes, or -1 when it does not fit a device name field, or when it is
// not terminated before the last byte of the list: a list handed on needs
// one byte more for its final NUL, and the caller's buffer is as large as
// the vendor's.
int NameLengthAt(const char* list, size_t size, size_t pos);

// The names that NameLengthAt finds from the start of a vendor's name list
// of size bytes, up to the first that does not count.
std::vector<std::string> NamesInList(const char* list, size_t size);

// Whether a vendor's name list of size bytes holds name among the names
// that NameLengthAt finds from its start, up to the first empty name.
bool ListHasName(const char* list, size_t size, const char* name);


// The device list of all-token mode from each library's names, in list
// order: every name once, a name that several libraries report going to
// the first. Only the first `records` libraries that have names are taken;
// the others are put in leftOut (their indexes), and their names are not
// listed.
struct ListedToken {
  std::string name;
  int library;  // index into namesPerLibrary
};
std::vector<ListedToken> UnionOfTokens(const std::vector<std::vector<std::string>>& namesPerLibrary,
                                       size_t records, std::vector<int>* leftOut = nullptr);
