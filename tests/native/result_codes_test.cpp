/*
 * Checks the result code table through the texts made from it: a code with its name, with an
 * English meaning and with a Chinese one. The table is also held against the public header, so a
 * code added to or changed in one needs the same change in the other. Sets of meanings make a text
 * shared by two codes fail.
 */
#include "support/result_codes.h"

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <set>
#include <string>

#include "gtest/gtest.h"

namespace {

TEST(ResultCodes, NamesAndUnknownCodes) {
  const struct {
    uint32_t code;
    const char* text;
  } cases[] = {
      {0x00000000, "0x00000000 SAR_OK"},
      {0x0A000001, "0x0A000001 SAR_FAIL"},
      {0x0A000003, "0x0A000003 SAR_NOTSUPPORTYETERR"},
      {0x0A00001B, "0x0A00001B SAR_KEYNOTFOUNTERR"},
      {0x0A000020, "0x0A000020 SAR_BUFFER_TOO_SMALL"},
      {0x0A000024, "0x0A000024 SAR_PIN_INCORRECT"},
      {0x0A000025, "0x0A000025 SAR_PIN_LOCKED"},
      {0x0A000032, "0x0A000032 SAR_REACH_MAX_CONTAINER_COUNT"},
      // Around the defined range, and codes of no standard.
      {0x0A000000, "0x0A000000 unknown"},
      {0x0A000033, "0x0A000033 unknown"},
      {0x00000001, "0x00000001 unknown"},
      {0xE0000001, "0xE0000001 unknown"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, DescribeResult(c.code));
  // A code without a name gives null here, where DescribeResult writes "unknown" in its place.
  EXPECT_EQ(nullptr, ResultCodeName(0x0A0000FF));
}

// The public header defines each code of the table, with the same value,
// and no other: its SAR_* lines are read as text.
TEST(ResultCodes, ThePublicHeaderHasTheTablesValues) {
  std::ifstream in(KORVAN_SOURCE_DIR "/include/SKF_USBKeyAPI_Korvan.h");
  ASSERT_TRUE(in) << "the public header";
  std::stringstream text;
  text << in.rdbuf();
  const std::string header = text.str();
  std::map<std::string, unsigned long> defined;
  // Only a hexadecimal value with the UL suffix matches; a define written in another form is left
  // out of the count compared below.
  const std::regex line(R"(#define\s+(SAR_\w+)\s+(0x[0-9A-Fa-f]+)UL)");
  for (std::sregex_iterator it(header.begin(), header.end(), line), end; it != end; ++it) {
    EXPECT_TRUE(defined.emplace((*it)[1], std::stoul((*it)[2], nullptr, 16)).second) << (*it)[1] << " twice";
  }
  size_t count = 0;
  const ResultCode* table = ResultCodeTable(&count);
  ASSERT_EQ(count, defined.size());
  for (size_t i = 0; i < count; ++i) {
    auto d = defined.find(table[i].name);
    ASSERT_NE(defined.end(), d) << table[i].name << " is not in the header";
    EXPECT_EQ(table[i].code, d->second) << table[i].name;
  }
}

// Every code comes with a meaning of its own, after its name.
TEST(ResultCodes, MeaningsForAPerson) {
  EXPECT_EQ("0x0A000024 SAR_PIN_INCORRECT: wrong PIN", ExplainResult(0x0A000024));
  EXPECT_EQ("0x0A000003 SAR_NOTSUPPORTYETERR: not supported: no listed library has a token of that name, or its "
            "library lacks the function",
            ExplainResult(0x0A000003));
  EXPECT_EQ("0xE0000001 unknown: not a GM/T 0016 code: the vendor's own", ExplainResult(0xE0000001));
  std::set<std::string> meanings;
  // 0x0A000000 has no name, so its turn goes to 0, SAR_OK; the loop covers 51 codes, 0 and
  // 0x0A000001 to 0x0A000032.
  for (uint32_t code = 0x0A000000; code <= 0x0A000032; ++code) {
    const uint32_t c = code == 0x0A000000 ? 0 : code;
    const std::string text = ExplainResult(c);
    ASSERT_EQ(0u, text.find(DescribeResult(c) + ": ")) << text;
    EXPECT_TRUE(meanings.insert(ResultCodeMeaning(c)).second) << "said twice: " << text;
  }
}

// korvan-cli's Chinese output: every code has a Chinese meaning of its own.
TEST(ResultCodes, ChineseMeanings) {
  // EF BC 9A is the full-width colon in UTF-8, used here instead of the English colon and space.
  EXPECT_EQ("0x0A000024 SAR_PIN_INCORRECT\xEF\xBC\x9APIN \xE9\x94\x99\xE8\xAF\xAF", ExplainResultZh(0x0A000024));
  EXPECT_EQ(0u, ExplainResultZh(0xE0000001).find("0xE0000001 unknown\xEF\xBC\x9A"));
  size_t count = 0;
  const ResultCode* table = ResultCodeTable(&count);
  std::set<std::string> meanings;
  for (size_t i = 0; i < count; ++i) {
    ASSERT_NE(nullptr, table[i].meaningZh) << table[i].name;
    const std::string zh = table[i].meaningZh;
    bool chinese = false;
    // In UTF-8 the lead bytes E4 to E9 start the characters U+4000 to U+9FFF, which hold the
    // common Chinese ones; full-width punctuation such as the colon starts with EF and does not
    // count.
    for (unsigned char c : zh) chinese = chinese || (c >= 0xE4 && c <= 0xE9);
    EXPECT_TRUE(chinese) << table[i].name << ": " << zh;
    EXPECT_TRUE(meanings.insert(zh).second) << "said twice: " << table[i].name << ": " << zh;
  }
}

}  // namespace
