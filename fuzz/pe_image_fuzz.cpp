// The reader of import and export names that korvan-cli doctor runs over
// any file a module list names: any bytes, read only inside them (the
// input is a heap block of its exact size), and names that are bounded,
// non-empty and without NUL.
#include <cstdint>

#include "fuzz_check.h"
#include "tools/korvan-cli/pe_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Block in(data, size);
  const PeTables t = ReadPeTables(in.bytes(), in.size());
  if (!t.ok) {
    FUZZ_CHECK(t.imports.empty() && t.exports.empty(), "names from bytes that are no image");
    return 0;
  }
  FUZZ_CHECK(t.imports.size() <= PE_NAMES_MAX && t.exports.size() <= PE_NAMES_MAX, "%zu imports, %zu exports",
             t.imports.size(), t.exports.size());
  for (const auto* names : {&t.imports, &t.exports})
    for (const std::string& n : *names)
      FUZZ_CHECK(!n.empty() && n.size() <= PE_NAME_MAX && n.find('\0') == std::string::npos, "name of %zu bytes",
                 n.size());
  return 0;
}
