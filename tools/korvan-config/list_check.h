// The module list that korvan-config encodes, from entries given one by
// one: refused when the DLL would read it as other entries than given,
// with warnings for entries the DLL skips. Pure code; not part of the DLL.
#pragma once

#include <string>
#include <vector>

struct ModuleListCheck {
  std::string text;                   // the entries joined by one blank
  std::string error;                  // why the list is refused; empty when it is not
  std::vector<std::string> warnings;  // what the DLL will skip of an accepted list
};

// Refuses no entry at all, an empty entry, an entry holding a blank (the
// DLL splits the list at blanks) and a list longer than kConfigTextMax.
// Warns about entries longer than 259 characters and about entries after
// the 24th that the DLL can use.
ModuleListCheck ComposeModuleList(const std::vector<std::string>& entries);
