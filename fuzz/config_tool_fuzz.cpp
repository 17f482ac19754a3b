// Property of the value tool: a list of entries within the documented
// limits (each 1 to 259 bytes without a blank or NUL, at most 24, at most
// 759 bytes joined) is accepted without a word, encodes to a value of at
// most 1023 characters that decodes back to itself, and splits into the
// same entries. A list beyond them is refused when the DLL would read other
// entries (a blank, an empty entry, too long a value) and otherwise gets one
// warning per entry the DLL skips; its value still decodes to itself and
// splits into the entries that were not warned about.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <vector>

#include "config_encode.h"
#include "discovery/module_list_split.h"
#include "fuzz_check.h"
#include "list_check.h"
#include "support/config_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  // Most lists keep to the limits: blanks and NULs become underscores.
  const bool tidy = in.ConsumeBool();
  const size_t count = in.ConsumeIntegralInRange<size_t>(0, 30);
  std::vector<std::string> entries;
  for (size_t i = 0; i < count && in.remaining_bytes(); ++i) {
    std::string e = in.ConsumeRandomLengthString(300);
    if (tidy)
      for (char& c : e)
        if (c == ' ' || c == '\0') c = '_';
    if (e.find('\0') != std::string::npos) return 0;  // a command line cannot pass one
    entries.push_back(e);
  }

  std::string joined;
  bool blank = false, empty = false;
  size_t longOnes = 0, usable = 0;
  std::vector<std::string> seen;  // what the DLL takes of the list
  for (const std::string& e : entries) {
    joined += (joined.empty() ? "" : " ") + e;
    empty |= e.empty();
    blank |= e.find(' ') != std::string::npos;
    if (e.size() > MODULE_ENTRY_MAX) {
      ++longOnes;
    } else if (!e.empty() && ++usable <= MODULE_LIST_MAX) {
      seen.push_back(e);
    }
  }
  const bool refused = entries.empty() || empty || blank || joined.size() > kConfigTextMax;
  const bool withinLimits = !refused && longOnes == 0 && entries.size() <= MODULE_LIST_MAX;

  const ModuleListCheck r = ComposeModuleList(entries);
  FUZZ_CHECK(refused == !r.error.empty(), "%zu entries: error \"%s\"", entries.size(), r.error.c_str());
  if (refused) return 0;
  const size_t warnings = longOnes + (usable > MODULE_LIST_MAX ? 1 : 0);
  FUZZ_CHECK(r.warnings.size() == warnings, "%zu warnings, expected %zu", r.warnings.size(), warnings);
  FUZZ_CHECK(!withinLimits || r.warnings.empty(), "a list within the limits warned about");
  FUZZ_CHECK(r.text == joined, "text differs from the entries joined");

  const std::string value = EncodeConfigValue(r.text);
  FUZZ_CHECK(!value.empty() && value.size() <= kConfigValueMax, "value of %zu characters", value.size());
  Block valueText = TextBlock(value.data(), value.size());
  const std::string decoded = DecodeConfigValue(valueText.chars());
  FUZZ_CHECK(decoded == joined, "decodes to another text");
  FUZZ_CHECK(SplitModuleList(decoded) == seen, "splits into other entries");
  if (withinLimits) FUZZ_CHECK(seen == entries, "a list within the limits lost entries");
  return 0;
}
