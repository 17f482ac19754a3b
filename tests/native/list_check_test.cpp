// korvan-config's check of the entries it is given one by one.
#include "list_check.h"

#include <string>
#include <vector>

#include "config_encode.h"
#include "gtest/gtest.h"

namespace {

using List = std::vector<std::string>;

List Names(size_t n) {
  List l;
  for (size_t i = 0; i < n; ++i) l.push_back("m" + std::to_string(i) + ".dll");
  return l;
}

TEST(ComposeModuleList, JoinsRefusesAndWarns) {
  struct Case {
    const char* what;
    List entries;
    const char* errorPart;    // empty: accepted
    List warningParts;        // one part of each warning, in order
  };
  const std::string e259(259, 'a'), e260(260, 'b');
  List e25 = Names(25);
  List e24plusLong = Names(24);
  e24plusLong.insert(e24plusLong.begin() + 3, e260);  // skipped: does not use up a place
  const Case cases[] = {
      {"two entries", {"SKF_Maker.dll", "C:\\Maker\\SKF_Other.dll"}, "", {}},
      {"no entry", {}, "no entry", {}},
      {"empty entry", {"a.dll", ""}, "entry 2 is empty", {}},
      {"blank in a path", {"SKF_Maker.dll", "C:\\Program Files\\Other\\SKF_Other.dll"}, "8.3 short name", {}},
      {"blank alone", {" "}, "holds a blank", {}},
      {"tab is part of an entry", {"a\tb.dll"}, "", {}},
      {"259 characters", {e259}, "", {}},
      {"260 characters", {"a.dll", e260}, "", {"entry 2 is longer than 259"}},
      {"24 entries", Names(24), "", {}},
      {"25 entries", e25, "", {"entry 25 and those after it go beyond 24"}},
      {"24 entries and a long one", e24plusLong, "", {"entry 4 is longer than 259"}},
      {"759 characters", {e259, e259, std::string(239, 'c')}, "", {}},
      {"760 characters", {e259, e259, std::string(240, 'c')}, "longer than 759", {}},
  };
  for (const Case& c : cases) {
    const ModuleListCheck r = ComposeModuleList(c.entries);
    if (*c.errorPart) {
      EXPECT_NE(std::string::npos, r.error.find(c.errorPart)) << c.what << ": " << r.error;
      continue;
    }
    EXPECT_EQ("", r.error) << c.what;
    std::string joined;
    for (const std::string& e : c.entries) joined += (joined.empty() ? "" : " ") + e;
    EXPECT_EQ(joined, r.text) << c.what;
    ASSERT_EQ(c.warningParts.size(), r.warnings.size()) << c.what;
    for (size_t i = 0; i < r.warnings.size(); ++i)
      EXPECT_NE(std::string::npos, r.warnings[i].find(c.warningParts[i])) << c.what << ": " << r.warnings[i];
  }
}

}  // namespace
