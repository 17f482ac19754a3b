#include "module_list_split.h"

#include <cstring>


std::vector<std::string> SplitModuleList(const std::string& text, std::vector<SkippedEntry>* skipped) {
  std::vector<std::string> entries;
  size_t pos = 0;
  while (pos < text.size() && (skipped || entries.size() < MODULE_LIST_MAX)) {
    size_t start = text.find_first_not_of(' ', pos);
    if (start == std::string::npos) break;
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    pos = end;
    if (entries.size() >= MODULE_LIST_MAX) {
      skipped->push_back({text.substr(start, end - start), SkippedEntry::kOverLimit});
    } else if (end - start <= MODULE_ENTRY_MAX) {
      entries.push_back(text.substr(start, end - start));
    } else if (skipped) {
      skipped->push_back({text.substr(start, end - start), SkippedEntry::kTooLong});
    }
  }
  return entries;
}

int NameLengthAt(const char* list, size_t size, size_t pos) {
  if (pos >= size) return -1;
  size_t n = strnlen(list + pos, size - pos);
  if (pos + n + 1 >= size || n > DEVICE_NAME_MAX) return -1;
  return static_cast<int>(n);
}

bool ListHasName(const char* list, size_t size, const char* name) {
  size_t pos = 0;
  for (int len; (len = NameLengthAt(list, size, pos)) > 0; pos += len + 1)
    if (std::strcmp(list + pos, name) == 0) return true;
  return false;
}

std::vector<ListedToken> UnionOfTokens(const std::vector<std::vector<std::string>>& namesPerLibrary,
                                       size_t records, std::vector<int>* leftOut) {
  std::vector<ListedToken> tokens;
  size_t total = 0;
  for (const std::vector<std::string>& names : namesPerLibrary) total += names.size();
  tokens.reserve(total);
  size_t taken = 0;
  for (size_t i = 0; i < namesPerLibrary.size(); ++i) {
    const std::vector<std::string>& names = namesPerLibrary[i];
    if (names.empty()) continue;
    if (taken == records) {
      if (leftOut) leftOut->push_back(static_cast<int>(i));
      continue;
    }
    ++taken;
    for (const std::string& n : names) {
      bool listed = false;
      for (const ListedToken& t : tokens) listed = listed || t.name == n;
      if (!listed) tokens.push_back({n, static_cast<int>(i)});
    }
  }
  return tokens;
}

std::vector<std::string> NamesInList(const char* list, size_t size) {
  std::vector<std::string> names;
  size_t pos = 0;
  for (int len; (len = NameLengthAt(list, size, pos)) > 0; pos += static_cast<size_t>(len) + 1)
    names.emplace_back(list + pos, static_cast<size_t>(len));
  return names;
}
