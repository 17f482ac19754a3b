// The reader of shared library files that korvan-cli doctor runs over any
// file a module list names and every dependency it finds: any bytes, read
// only inside them (the input is a heap block of its exact size), and
// names that are bounded, non-empty and without NUL.
#include <cstdint>

#include "fuzz_check.h"
#include "tools/korvan-cli/posix/elf_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Block in(data, size);
  const ElfTables t = ReadElfTables(in.bytes(), in.size());
  if (!t.ok) FUZZ_CHECK(t.needed.empty() && t.defined.empty(), "names from bytes that are no library");
  FUZZ_CHECK(t.needed.size() <= ELF_NAMES_MAX && t.defined.size() <= ELF_NAMES_MAX &&
                 t.rpath.size() <= ELF_NAMES_MAX && t.runpath.size() <= ELF_NAMES_MAX,
             "%zu needed, %zu defined", t.needed.size(), t.defined.size());
  for (const auto* names : {&t.needed, &t.defined, &t.rpath, &t.runpath})
    for (const std::string& n : *names)
      FUZZ_CHECK(!n.empty() && n.size() <= ELF_NAME_MAX && n.find('\0') == std::string::npos, "name of %zu bytes",
                 n.size());
  return 0;
}
