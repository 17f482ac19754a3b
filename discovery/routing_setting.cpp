#include "routing_setting.h"

#include <cstring>

#include "support/names.h"

namespace {

bool SameWord(const std::string& text, const char* word) {
  size_t n = std::strlen(word);
  if (text.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != word[i]) return false;
  }
  return true;
}

}  // namespace

RoutingSetting ParseRoutingSetting(const std::string& text) {
  if (text.empty() || SameWord(text, ROUTING_FIRST)) return kRoutingFirst;
  if (SameWord(text, ROUTING_ALL)) return kRoutingAll;
  return kRoutingUnknown;
}
