#include "discovery/shared_names.h"

#include "gtest/gtest.h"

namespace {

using Names = std::vector<std::vector<std::string>>;

// The names that two or more libraries list, with those libraries in
// order; one library listing a name twice, or libraries without devices
// in between, change nothing.
TEST(SharedNames, NamesTheLibrariesThatListANameAlike) {
  const struct {
    const char* what;
    Names lists;
    std::vector<std::pair<std::string, std::vector<int>>> shared;
  } cases[] = {
      {"no library", {}, {}},
      {"every name its own", {{"A1"}, {"B1", "B2"}}, {}},
      {"one name twice", {{"A1", "SAMENAME"}, {"SAMENAME"}}, {{"SAMENAME", {0, 1}}}},
      {"three libraries, one without devices", {{"X"}, {}, {"Y", "X"}, {"X", "Y"}}, {{"X", {0, 2, 3}}, {"Y", {2, 3}}}},
      {"a library that lists a name twice", {{"D", "D"}, {"E"}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<SharedName> got = SharedNames(c.lists);
    ASSERT_EQ(c.shared.size(), got.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(c.shared[i].first, got[i].name);
      EXPECT_EQ(c.shared[i].second, got[i].libraries);
    }
  }
}

}  // namespace
