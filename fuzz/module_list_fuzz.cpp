// The module list split, against its contract written as a plain scan:
// entries are the runs of bytes other than 0x20, those longer than 259
// bytes are skipped without taking a place, and the first 24 others count.
#include <cstdint>
#include <string>
#include <vector>

#include "discovery/module_list_split.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Block copy(data, size);
  const std::string text(copy.chars(), size);
  const std::vector<std::string> got = SplitModuleList(text);

  std::vector<std::string> expected;
  std::string run;
  for (size_t i = 0; i <= size; ++i) {
    if (i < size && text[i] != ' ') {
      run += text[i];
      continue;
    }
    if (!run.empty() && run.size() <= MODULE_ENTRY_MAX && expected.size() < MODULE_LIST_MAX) expected.push_back(run);
    run.clear();
  }
  FUZZ_CHECK(got == expected, "%zu entries, expected %zu, from %zu bytes", got.size(), expected.size(), size);
  return 0;
}
