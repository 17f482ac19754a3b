// The names a library file imports and exports, read from the file's bytes
// (its PE headers, sections, import and export directories) without loading
// it. No Win32 in here: the bytes may be anything, and every offset is
// checked against their size.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct PeTables {
  bool ok = false;       // a PE image whose headers could be read
  unsigned machine = 0;  // its machine field
  std::vector<std::string> imports;  // DLL names of the import directory, in file order
  std::vector<std::string> exports;  // exported names, in file order
};

// At most this many names of each kind are taken from one file, and a name
// is at most this long: a damaged file gives a short answer, not a long one.
#define PE_NAMES_MAX 8192
#define PE_NAME_MAX 512

PeTables ReadPeTables(const unsigned char* data, size_t size);
