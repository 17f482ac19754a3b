// The names the per-thread enumeration takes from a vendor's list: at most
// eight, up to the first name it cannot hand on, never reading past the
// list. Each list is in a heap block of exactly its size, so that a read
// past it shows under AddressSanitizer.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "discovery/device_names.h"
#include "gtest/gtest.h"

namespace {

using Names = std::vector<std::string>;

std::string List(const Names& names) {
  std::string list;
  for (const std::string& n : names) list += n + '\0';
  return list + '\0';
}

Names Numbered(int count) {
  Names names;
  for (int i = 1; i <= count; ++i) names.push_back("TOKEN-" + std::to_string(i));
  return names;
}

TEST(VendorDeviceNames, TakesTheNamesUpToTheFirstItCannotHandOn) {
  const std::string fits(259, 'n'), tooLong(260, 'n');
  // Lists of 1024 bytes: five names of 200 and a sixth whose NUL is byte
  // 1022 (the list's NUL follows) or the last byte 1023.
  Names five;
  std::string head;
  for (char c = 'a'; c < 'f'; ++c) {
    five.push_back(std::string(200, c));
    head += five.back() + '\0';
  }
  const std::string endsAt1022 = head + std::string(17, 'z') + std::string("\0\0", 2);
  const std::string endsAt1023 = head + std::string(18, 'z') + std::string("\0", 1);
  Names six = five;
  six.push_back(std::string(17, 'z'));
  struct Case {
    const char* what;
    std::string list;
    size_t max;
    Names expected;
  } cases[] = {
      {"one", List({"TOKEN"}), 8, {"TOKEN"}},
      {"three", List({"A", "BB", "CCC"}), 8, {"A", "BB", "CCC"}},
      {"eight of nine", List(Numbered(9)), 8, Numbered(8)},
      {"a smaller limit", List(Numbered(3)), 2, Numbered(2)},
      {"an empty list", std::string(2, '\0'), 8, {}},
      {"nothing behind an empty name", std::string("A\0\0B\0\0", 6), 8, {"A"}},
      {"a name of 259", List({"A", fits, "B"}), 8, {"A", fits, "B"}},
      {"a name of 260 ends the list", List({"A", tooLong, "B"}), 8, {"A"}},
      {"unterminated", std::string("A\0BBBB", 6), 8, {"A"}},
      {"a last name ending one byte before the end", endsAt1022, 8, six},
      {"a last name on the last byte", endsAt1023, 8, five},
      {"no NUL at all", std::string(64, 'x'), 8, {}},
  };
  ASSERT_EQ(1024u, endsAt1022.size());
  ASSERT_EQ(1024u, endsAt1023.size());
  for (const Case& c : cases) {
    std::unique_ptr<char[]> block(new char[c.list.size()]);
    std::memcpy(block.get(), c.list.data(), c.list.size());
    EXPECT_EQ(c.expected, VendorDeviceNames(block.get(), c.list.size(), c.max)) << c.what;
  }
}

}  // namespace
