#include "list_check.h"

#include "config_encode.h"
#include "discovery/module_list_split.h"

ModuleListCheck ComposeModuleList(const std::vector<std::string>& entries) {
  ModuleListCheck r;
  if (entries.empty()) {
    r.error = "no entry given";
    return r;
  }
  size_t usable = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string& e = entries[i];
    const std::string which = "entry " + std::to_string(i + 1);
    if (e.empty()) {
      r.error = which + " is empty";
      return r;
    }
    if (e.find(' ') != std::string::npos) {
      r.error = which + " \"" + e +
                "\" holds a blank: the DLL splits the list at blanks and would read it as several "
                "entries. Give the folder by its 8.3 short name (dir /x shows it) or use a folder "
                "without blanks";
      return r;
    }
    if (e.size() > MODULE_ENTRY_MAX) {
      r.warnings.push_back(which + " is longer than " + std::to_string(MODULE_ENTRY_MAX) +
                           " characters: the DLL skips it");
      continue;
    }
    if (++usable == MODULE_LIST_MAX + 1)
      r.warnings.push_back(which + " and those after it go beyond " + std::to_string(MODULE_LIST_MAX) +
                           " entries: the DLL ignores them");
  }
  // Entries warned about stay in the value, in their place: the DLL skips
  // them itself.
  for (const std::string& e : entries) r.text += (r.text.empty() ? "" : " ") + e;
  if (r.text.size() > kConfigTextMax) {
    r.error = "the list is longer than " + std::to_string(kConfigTextMax) + " characters";
    r.warnings.clear();
  }
  return r;
}
