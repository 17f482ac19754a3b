// The companion's path in its Run value: quoted as Windows wants a command
// line with blanks, or bare as before, within the 260-byte path buffer.
#include <string>

#include "gtest/gtest.h"
#include "pin/run_value.h"

namespace {

TEST(CompanionPathFromRunValue, TakesThePathQuotedOrBare) {
  const std::string exe = "C:\\Program Files\\Korvan\\korvan-companion.exe";
  const std::string p259 = "C:\\" + std::string(252, 'x') + ".exe";
  const std::string p260 = "C:\\" + std::string(253, 'x') + ".exe";
  ASSERT_EQ(259u, p259.size());
  struct Case {
    const char* what;
    std::string value;
    std::string path;  // empty: nothing is started
  };
  const Case cases[] = {
      {"bare", exe, exe},
      {"quoted", "\"" + exe + "\"", exe},
      {"quoted, blanks after", "\"" + exe + "\"  ", exe},
      {"empty", "", ""},
      {"empty quotes", "\"\"", ""},
      {"opening quote only", "\"" + exe, ""},
      {"closing quote only", exe + "\"", ""},
      {"quote inside", "C:\\Program \"Files\\korvan-companion.exe", ""},
      {"arguments after the quotes", "\"" + exe + "\" --stop", ""},
      {"a third quote", "\"" + exe + "\"\"", ""},
      // The length rule is on the path: the quotes do not count.
      {"bare, 259 characters", p259, p259},
      {"bare, 260 characters", p260, ""},
      {"quoted 259-character path", "\"" + p259 + "\"", p259},
      {"quoted 260-character path", "\"" + p260 + "\"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.path, CompanionPathFromRunValue(c.value)) << c.what;
}

}  // namespace
