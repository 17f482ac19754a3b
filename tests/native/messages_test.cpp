// korvan-cli's message catalogue: every entry in both languages, with the
// same conversions, so that a Chinese text never reads an argument that
// its English one does not pass.
#include "tools/korvan-cli/messages.h"

#include "tools/korvan-cli/pe_machine.h"

#include <cstring>
#include <map>
#include <string>

#include "gtest/gtest.h"

namespace {

// Whether s is well-formed UTF-8 (no overlong forms, no surrogates).
bool IsUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || i + n > s.size() || (n == 2 && c < 0xC2)) return false;
    unsigned long cp = n == 1 ? c : c & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
      const unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = cp << 6 | (d & 0x3F);
    }
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += n;
  }
  return true;
}

// Chinese characters or the full-width punctuation of Chinese text: the
// lead bytes of U+3000..U+9FFF and U+FF00..U+FFEF.
bool HasChinese(const std::string& s) {
  for (unsigned char c : s)
    if ((c >= 0xE3 && c <= 0xE9) || c == 0xEF) return true;
  return false;
}

// The indentation of a line of a report: two blanks or more (a single one
// before a suffix is English spacing, not layout).
std::string Indent(const std::string& s) {
  const std::string lead = s.substr(0, s.find_first_not_of(' '));
  return lead.size() >= 2 ? lead : std::string();
}

TEST(MessageCatalogue, EveryEntryInBothLanguagesWithTheSameConversions) {
  const msg::Entry* table = msg::Catalogue();
  for (int i = 0; i < msg::kCount; ++i) [&] {
    const msg::Entry& e = table[i];
    SCOPED_TRACE(e.name);
    ASSERT_NE(nullptr, e.en);
    ASSERT_NE(nullptr, e.zh);
    const std::string en = e.en, zh = e.zh;
    ASSERT_FALSE(en.empty());
    ASSERT_FALSE(zh.empty()) << "no Chinese text";
    EXPECT_TRUE(IsUtf8(zh)) << zh;
    EXPECT_TRUE(HasChinese(zh)) << "not translated: " << zh;
    EXPECT_EQ(msg::Conversions(e.en), msg::Conversions(e.zh)) << en << "\n" << zh;
    // The layout is the same: indentation, and the line ends.
    EXPECT_EQ(Indent(en), Indent(zh)) << zh;
    EXPECT_EQ(en.back() == '\n', zh.back() == '\n') << zh;
    EXPECT_EQ(en.front() == '\n', zh.front() == '\n') << zh;
  }();
}

// The code points of well-formed UTF-8.
std::u32string CodePoints(const std::string& s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
    char32_t cp = n == 1 ? c : c & (0x7F >> n);
    for (size_t k = 1; k < n && i + k < s.size(); ++k) cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(cp);
    i += n;
  }
  return out;
}

bool IsIdeograph(char32_t c) { return c >= 0x4E00 && c <= 0x9FFF; }

// Inside a Chinese sentence the punctuation is full-width: no ASCII comma,
// full stop, colon, semicolon, question or exclamation mark or parenthesis
// next to a Chinese character (beside ASCII words, as in "SKF_VerifyPIN(%s",
// it stays). One term for each thing, as the DLL's own texts say it: the
// token is "USBKey", the modes "全部 USBKey 模式" and "首个 USBKey 模式", the
// companion "后台程序".
TEST(MessageCatalogue, ChineseTextsUseChinesePunctuationAndOneTermEach) {
  const msg::Entry* table = msg::Catalogue();
  for (int i = 0; i < msg::kCount; ++i) {
    const msg::Entry& e = table[i];
    SCOPED_TRACE(e.name);
    const std::u32string zh = CodePoints(e.zh);
    for (size_t k = 0; k < zh.size(); ++k) {
      if (zh[k] >= 0x80 || !std::strchr(",.;:?!()", static_cast<char>(zh[k]))) continue;
      const bool before = k > 0 && IsIdeograph(zh[k - 1]), after = k + 1 < zh.size() && IsIdeograph(zh[k + 1]);
      EXPECT_FALSE(before || after) << "ASCII '" << static_cast<char>(zh[k]) << "' in a Chinese sentence: " << e.zh;
    }
    const std::string text = e.zh;
    for (const char* other : {"令牌", "伴随", "所有 USBKey", "全部USBKey", "首个USBKey"})
      EXPECT_EQ(std::string::npos, text.find(other)) << other << " in " << text;
  }
}

// The log reader's notes travel as English data and are shown in the
// chosen language: a text said twice in English must mean one thing.
TEST(MessageCatalogue, EnglishTextsLocalizeToTheirOwnChinese) {
  const msg::Entry* table = msg::Catalogue();
  std::map<std::string, std::string> seen;
  for (int i = 0; i < msg::kCount; ++i) {
    auto it = seen.emplace(table[i].en, table[i].zh).first;
    EXPECT_EQ(it->second, table[i].zh) << table[i].name << " says \"" << table[i].en << "\" as another entry does";
  }
  msg::SetLanguage(msg::Lang::kZh);
  EXPECT_EQ(table[msg::kReadNoVendor].zh, msg::Localize(table[msg::kReadNoVendor].en));
  EXPECT_EQ("SAR_FAIL", msg::Localize("SAR_FAIL"));
  // A note made of an argument and an entry that begins with it keeps the
  // argument and says the rest in the language.
  std::string refused = table[msg::kReadNoOpenHandle].zh;
  refused.replace(refused.find("%s"), 2, "hApplication=5");
  EXPECT_EQ(refused, msg::Localize(std::string("hApplication=5") + (table[msg::kReadNoOpenHandle].en + 2)));
  EXPECT_EQ("x" + std::string(table[msg::kReadSizeQuery].en),
            msg::Localize("x" + std::string(table[msg::kReadSizeQuery].en)));
  std::string zh = table[msg::kFateNotFound].zh;
  zh.replace(zh.find("%s"), 2, "a.dll");
  EXPECT_EQ(zh, msg::Format(msg::kFateNotFound, "a.dll"));
  EXPECT_EQ("64 位库（x64），而本进程是 32 位进程", ArchitectureMismatch(PE_MACHINE_AMD64, PE_MACHINE_I386));
  msg::SetLanguage(msg::Lang::kEn);
  EXPECT_EQ(table[msg::kReadNoVendor].en, msg::Localize(table[msg::kReadNoVendor].en));
  EXPECT_EQ("a.dll not found", msg::Format(msg::kFateNotFound, "a.dll"));
}

TEST(MessageCatalogue, ConversionsAndLanguageNames) {
  const struct {
    const char* format;
    std::vector<std::string> conversions;
  } cases[] = {
      {"no conversion, 100%% sure", {}},
      {"%s x%llu, %-8s %9s %lu%%", {"%s", "%llu", "%-8s", "%9s", "%lu"}},
      {"hDev=%p, 0x%08lX, %d ms", {"%p", "%08lX", "%d"}},
      {"cut off %", {"%"}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.conversions, msg::Conversions(c.format)) << c.format;
  msg::Lang lang = msg::Lang::kEn;
  EXPECT_TRUE(msg::ParseLanguage("zh", &lang));
  EXPECT_EQ(msg::Lang::kZh, lang);
  EXPECT_TRUE(msg::ParseLanguage("en", &lang));
  EXPECT_EQ(msg::Lang::kEn, lang);
  for (const char* bad : {"", "EN", "zh-CN", "cn", "english"}) EXPECT_FALSE(msg::ParseLanguage(bad, &lang)) << bad;
}

}  // namespace
