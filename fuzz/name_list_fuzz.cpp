// The walk over a vendor's device name list: the list lies in a block of
// exactly its size (with or without a final NUL), and every name the walk
// takes must end inside it with one byte to spare, and fit a 260-byte
// name field. The lookup of a name must find it exactly when the walk
// meets it. The first two bytes give a position to ask about and which
// name to look up.
#include <cstdint>
#include <string>
#include <vector>

#include "discovery/module_list_split.h"
#include "fuzz_check.h"

namespace {

// The contract: -1 unless a NUL ends the name at pos before the list's last
// byte and the name has at most 259 characters.
int Expected(const unsigned char* list, size_t size, size_t pos) {
  if (pos >= size) return -1;
  size_t end = pos;
  while (end < size && list[end] != 0) ++end;
  if (end + 1 >= size) return -1;  // no NUL, or the NUL is the last byte
  return end - pos <= DEVICE_NAME_MAX ? static_cast<int>(end - pos) : -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t asked = data[0] * 8u;
  const int wantedIndex = data[1] % 4;  // 3: a name that is in no list
  data += 2;
  size -= 2;
  Block list(data, size);

  FUZZ_CHECK(NameLengthAt(list.chars(), size, asked) == Expected(list.bytes(), size, asked), "position %zu", asked);

  // The walk of the enumerations and the wait's snapshots: names one after
  // another until one does not count.
  std::vector<std::string> walked;
  size_t pos = 0;
  for (;;) {
    const int n = NameLengthAt(list.chars(), size, pos);
    FUZZ_CHECK(n == Expected(list.bytes(), size, pos), "name %zu at %zu: %d", walked.size(), pos, n);
    if (n <= 0) break;
    FUZZ_CHECK(pos + n + 1 < size && list.bytes()[pos + n] == 0, "name %zu ends outside", walked.size());
    walked.emplace_back(list.chars() + pos, static_cast<size_t>(n));
    pos += static_cast<size_t>(n) + 1;
  }

  const std::string wanted = wantedIndex < static_cast<int>(walked.size()) ? walked[wantedIndex] : "no such name";
  bool met = false;
  for (const std::string& w : walked) met |= w == wanted;
  Block name = TextBlock(wanted.data(), wanted.size());
  FUZZ_CHECK(ListHasName(list.chars(), size, name.chars()) == met, "lookup of name %d", wantedIndex);
  return 0;
}
