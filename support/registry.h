// Reading one string value from the registry.
#pragma once

#include <string>

// Root index: 0 HKEY_CLASSES_ROOT ... 9 HKEY_PERFORMANCE_NLSTEXT.
const unsigned kRootLocalMachine = 2;
// Returns the REG_SZ value's text up to its first NUL; empty for a missing
// key or value, another type, a failed read or an index above 9.
std::string ReadRegString(unsigned rootIndex, const char* keyPath, const char* valueName);
