#include "path_split.h"

#include <cstring>

long LastSeparator(const char* path, LeadByteTest isLead) {
  long cut = -1;
  for (long i = 0; path[i]; ++i) {
    const unsigned char c = static_cast<unsigned char>(path[i]);
    if (isLead(c) && path[i + 1]) {
      ++i;
      continue;
    }
    if (c == '\\' || c == '/') cut = i;
  }
  return cut;
}

std::string FileBesideOf(const char* file, const char* name, LeadByteTest isLead) {
  const long cut = LastSeparator(file, isLead);
  std::string full(file, cut < 0 ? 0 : static_cast<size_t>(cut));
  full += name;
  if (full.size() > PATH_TEXT_MAX) return std::string();
  return full;
}
