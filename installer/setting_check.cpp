#include "installer/setting_check.h"

#include <cctype>

#include "discovery/module_list_split.h"
#include "support/names.h"

namespace {

bool EndsWithDll(const std::string& e) {
  if (e.size() < 4) return false;
  std::string tail = e.substr(e.size() - 4);
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".dll";
}

}  // namespace

std::string CheckModuleListSetting(const std::string& name, const std::string& list) {
  size_t count = 0;
  size_t pos = 0;
  while (pos < list.size()) {
    if (list[pos] == ' ') {
      ++pos;
      continue;
    }
    size_t end = list.find(' ', pos);
    if (end == std::string::npos) end = list.size();
    const std::string e = list.substr(pos, end - pos);
    pos = end;
    const std::string which = name + ": entry " + std::to_string(++count) + " \"" + e + "\"";
    if (e.size() > MODULE_ENTRY_MAX)
      return which + " is longer than " + std::to_string(MODULE_ENTRY_MAX) + " characters: the DLL would skip it";
    if (count > MODULE_LIST_MAX)
      return which + " goes beyond " + std::to_string(MODULE_LIST_MAX) + " entries: the DLL would ignore it";
    if (!EndsWithDll(e))
      return which +
             " is not a DLL name or path: the DLL splits the list at blanks, so a path with a blank is read as "
             "several entries. Give the folder by its 8.3 short name (dir /x shows it) or use a folder without "
             "blanks";
  }
  if (count == 0) return name + " holds no entry";
  return std::string();
}

std::string LogFolderOf(const std::string& value) {
  std::string v = value;
  while (!v.empty() && v.back() == '\\') v.pop_back();
  return v;
}

std::string CheckSetting(const std::string& name, const std::string& value) {
  if (value.empty()) return std::string();
  if (name == "MODULES" || name == "MODULES64") return CheckModuleListSetting(name, value);
  if (name == "ROUTING") {
    if (value == ROUTING_FIRST || value == ROUTING_ALL) return std::string();
    return name + " takes " ROUTING_FIRST " or " ROUTING_ALL ", not \"" + value + "\"";
  }
  if (name == "LOGLEVEL") {
    if (value == "0" || value == "1" || value == "2") return std::string();
    return name + " takes 0, 1 or 2, not \"" + value + "\"";
  }
  if (name == "LOGDIR") {
    const std::string dir = LogFolderOf(value);
    // A full local path: a drive letter, no share, no "..", no forward
    // slash, and room for the file name after it in a path field.
    bool ok = dir.size() >= 3 && std::isalpha(static_cast<unsigned char>(dir[0])) && dir[1] == ':' &&
              dir[2] == '\\' && dir.find('/') == std::string::npos && dir.find("\\..") == std::string::npos &&
              dir.find_first_of("<>\"|?*", 0) == std::string::npos && dir.find(':', 2) == std::string::npos &&
              dir.size() + 1 + sizeof(KORVAN_LOG_FILE_NAME) - 1 <= 259;
    if (ok) return std::string();
    return name + " takes a full local path (such as C:\\KorvanLog) short enough for the log file name, not \"" +
           value + "\"";
  }
  return std::string();
}
