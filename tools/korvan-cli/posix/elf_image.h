// What a shared library file needs and defines, read from the file's bytes
// (its ELF header, program and section headers, dynamic section and dynamic
// symbols) without loading it: the libraries it names (DT_NEEDED), where it
// asks for them to be searched (DT_RPATH, DT_RUNPATH) and the symbols it
// defines. No system call in here: the bytes may be anything, and every
// offset is checked against their size.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct ElfTables {
  bool ok = false;        // an ELF file whose headers and dynamic section could be read
  bool is64 = false;      // ELFCLASS64
  unsigned machine = 0;   // e_machine
  std::vector<std::string> needed;   // DT_NEEDED, in file order
  std::vector<std::string> rpath;    // DT_RPATH, split at ':'
  std::vector<std::string> runpath;  // DT_RUNPATH, split at ':'
  bool hasRunpath = false;           // a DT_RUNPATH entry, even an empty one
  bool symbolsKnown = false;         // the dynamic symbol table was found
  std::vector<std::string> defined;  // dynamic symbols it defines (global or weak), in file order
};

// At most this many names of each kind are taken from one file, and a name
// is at most this long: a damaged file gives a short answer, not a long one.
#define ELF_NAMES_MAX 8192
#define ELF_NAME_MAX 512

ElfTables ReadElfTables(const unsigned char* data, size_t size);
