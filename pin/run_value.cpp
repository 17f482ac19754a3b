#include "run_value.h"

namespace {
const size_t kPathBuffer = 260;
}

std::string CompanionPathFromRunValue(const std::string& value) {
  std::string path = value;
  if (!value.empty() && value[0] == '"') {
    size_t close = value.find('"', 1);
    if (close == std::string::npos) return "";
    if (value.find_first_not_of(' ', close + 1) != std::string::npos) return "";
    path = value.substr(1, close - 1);
  }
  // A file name never holds a quote: such a value is no path.
  if (path.empty() || path.find('"') != std::string::npos || path.size() >= kPathBuffer) return "";
  return path;
}
