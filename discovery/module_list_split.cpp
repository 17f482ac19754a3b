#include "module_list_split.h"

std::vector<std::string> SplitModuleList(const std::string& text) {
  std::vector<std::string> entries;
  size_t pos = 0;
  while (pos < text.size() && entries.size() < MODULE_LIST_MAX) {
    size_t start = text.find_first_not_of(' ', pos);
    if (start == std::string::npos) break;
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    if (end - start <= MODULE_ENTRY_MAX) entries.push_back(text.substr(start, end - start));
    pos = end;
  }
  return entries;
}
