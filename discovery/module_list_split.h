// Splitting of a module list text into DLL entries. No Win32 in here.
#pragma once

#include <string>
#include <vector>

#define MODULE_LIST_MAX 24
#define MODULE_ENTRY_MAX 259  // fits a 260-byte path field with its NUL

// Splits text at blanks (0x20 only: tabs, commas and semicolons belong to an
// entry); runs of blanks separate once, no entry is empty. At most 24
// entries are taken. An entry longer than 259 characters cannot be loaded
// from a path field and is skipped, without using up one of the 24 places.
std::vector<std::string> SplitModuleList(const std::string& text);
