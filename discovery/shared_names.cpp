#include "shared_names.h"

#include <algorithm>

std::vector<SharedName> SharedNames(const std::vector<std::vector<std::string>>& namesPerLibrary) {
  std::vector<SharedName> all;
  for (size_t i = 0; i < namesPerLibrary.size(); ++i) {
    for (const std::string& n : namesPerLibrary[i]) {
      auto it = std::find_if(all.begin(), all.end(), [&](const SharedName& s) { return s.name == n; });
      if (it == all.end()) {
        all.push_back({n, {static_cast<int>(i)}});
      } else if (it->libraries.back() != static_cast<int>(i)) {
        it->libraries.push_back(static_cast<int>(i));
      }
    }
  }
  std::vector<SharedName> shared;
  for (SharedName& s : all)
    if (s.libraries.size() > 1) shared.push_back(std::move(s));
  return shared;
}
