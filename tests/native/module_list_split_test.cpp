#include "discovery/module_list_split.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace {

using List = std::vector<std::string>;

struct SplitCase {
  const char* what;
  std::string text;
  List expected;
};

TEST(SplitModuleList, SplitsAtBlanksOnly) {
  const SplitCase cases[] = {
      {"empty", "", {}},
      {"blanks only", "    ", {}},
      {"two names, runs of blanks", "a.dll  b.dll ", {"a.dll", "b.dll"}},
      {"leading blanks", "   c:\\x\\a.dll", {"c:\\x\\a.dll"}},
      {"tabs, commas and semicolons stay", "a.dll\tb.dll,c;d e", {"a.dll\tb.dll,c;d", "e"}},
      {"repeats kept", "a a a", {"a", "a", "a"}},
  };
  for (const SplitCase& c : cases) EXPECT_EQ(c.expected, SplitModuleList(c.text)) << c.what;
}

TEST(SplitModuleList, TakesAtMost24) {
  std::string text;
  for (int i = 0; i < 30; ++i) text += "m" + std::to_string(i) + ".dll ";
  List got = SplitModuleList(text);
  ASSERT_EQ(24u, got.size());
  EXPECT_EQ("m0.dll", got.front());
  EXPECT_EQ("m23.dll", got.back());
}

TEST(SplitModuleList, SkipsEntriesThatDoNotFitAPathField) {
  std::string fits(259, 'x');
  std::string too_long(260, 'y');
  EXPECT_EQ((List{fits, "b.dll"}), SplitModuleList(too_long + " " + fits + " b.dll"));
}

// What is left out, and why, as a diagnosis shows it: the same list as
// without the report.
TEST(SplitModuleList, ReportsTheEntriesItLeavesOut) {
  const std::string tooLong(260, 'y');
  std::string text = tooLong + " ";
  for (int i = 0; i < 26; ++i) text += "m" + std::to_string(i) + ".dll ";
  std::vector<SkippedEntry> skipped;
  List got = SplitModuleList(text, &skipped);
  EXPECT_EQ(SplitModuleList(text), got);
  ASSERT_EQ(24u, got.size());
  ASSERT_EQ(3u, skipped.size());
  EXPECT_EQ(tooLong, skipped[0].entry);
  EXPECT_EQ(SkippedEntry::kTooLong, skipped[0].why);
  EXPECT_EQ("m24.dll", skipped[1].entry);
  EXPECT_EQ(SkippedEntry::kOverLimit, skipped[1].why);
  EXPECT_EQ("m25.dll", skipped[2].entry);
}

}  // namespace

namespace {

TEST(NameLengthAt, StaysInsideTheListAndTheNameField) {
  const std::string fits(259, 'n');
  const std::string tooLong(260, 'n');
  struct Case {
    const char* what;
    std::string list;
    size_t pos;
    int expected;
  } cases[] = {
      {"first of two", std::string("AB\0C\0\0", 6), 0, 2},
      {"second of two", std::string("AB\0C\0\0", 6), 3, 1},
      {"the empty name at the end", std::string("AB\0C\0\0", 6), 5, -1},
      {"a name of 259", fits + std::string("\0\0", 2), 0, 259},
      {"a name of 260", tooLong + std::string("\0\0", 2), 0, -1},
      {"no NUL at all", std::string(16, 'x'), 0, -1},
      {"ends on the last byte: no room for the final NUL", std::string("ABC\0", 4), 0, -1},
      {"past the end", std::string("A\0\0", 3), 3, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, NameLengthAt(c.list.data(), c.list.size(), c.pos)) << c.what;
}

}  // namespace

namespace {

TEST(ListHasName, FindsAnyNameUpToTheEndOfTheList) {
  const std::string list("AB\0C\0\0LATE\0", 11);
  const std::string unterminated = std::string("AB\0", 3) + std::string(8, 'X');
  struct Case {
    const char* what;
    std::string list;
    const char* name;
    bool expected;
  } cases[] = {
      {"the first name", list, "AB", true},
      {"a later name", list, "C", true},
      {"a name behind the empty one", list, "LATE", false},
      {"part of a name", list, "A", false},
      {"letter case", list, "ab", false},
      {"an unterminated last name", unterminated, "XXXXXXXX", false},
      {"an empty list", std::string(2, '\0'), "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, ListHasName(c.list.data(), c.list.size(), c.name)) << c.what;
}

}  // namespace
