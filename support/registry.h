// Reading one string value from the registry.
#pragma once

#include <string>

// Root index: 0 HKEY_CLASSES_ROOT ... 9 HKEY_PERFORMANCE_NLSTEXT.
const unsigned kRootLocalMachine = 2;
// Returns the REG_SZ value's text up to its first NUL; empty for a missing
// key or value, another type, a failed read or an index above 9. view is 0
// for the process's own registry view, or KEY_WOW64_32KEY / KEY_WOW64_64KEY.
std::string ReadRegString(unsigned rootIndex, const char* keyPath, const char* valueName,
                          unsigned long view = 0);
// Reads a REG_DWORD value into *value; false (and *value unchanged) for a
// missing key or value, another type or a failed read.
bool ReadRegDword(unsigned rootIndex, const char* keyPath, const char* valueName, unsigned long* value,
                  unsigned long view = 0);
// The view of the other architecture on a 64-bit Windows: KEY_WOW64_32KEY
// for an x64 process, KEY_WOW64_64KEY for a 32-bit one.
unsigned long OtherRegistryView();
