// The folder cut of the host path and the loader's fallback over text of
// code page 936: the input is the executable's path (up to its first NUL),
// after one byte that picks the name to put beside it. The result must be
// the text before the last separator that is a whole character, plus the
// name, or nothing when that is longer than 259 characters.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "support/path_split.h"

namespace {

bool Cp936Lead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

// The path cut into characters: a lead byte takes the next byte with it,
// unless that is the end.
std::vector<std::string> Characters(const std::string& s) {
  std::vector<std::string> chars;
  for (size_t i = 0; i < s.size();) {
    const size_t n = Cp936Lead(static_cast<unsigned char>(s[i])) && i + 1 < s.size() ? 2 : 1;
    chars.push_back(s.substr(i, n));
    i += n;
  }
  return chars;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const char* const kNames[] = {"\\Config.ini", "\\DetectionTool2\\Config.ini", "\\SKF_Maker.dll"};
  const char* name = kNames[data[0] % 3];
  Block file = TextBlock(data + 1, size - 1);
  const std::string path(file.chars());

  long cut = -1;
  long at = 0;
  for (const std::string& c : Characters(path)) {
    if (c == "\\" || c == "/") cut = at;
    at += static_cast<long>(c.size());
  }
  FUZZ_CHECK(LastSeparator(file.chars(), Cp936Lead) == cut, "cut at %ld expected", cut);

  std::string expected = path.substr(0, cut < 0 ? 0 : static_cast<size_t>(cut)) + name;
  if (expected.size() > 259) expected.clear();
  FUZZ_CHECK(FileBesideOf(file.chars(), name, Cp936Lead) == expected, "beside %s", Hex(path.data(), path.size()).c_str());
  return 0;
}
