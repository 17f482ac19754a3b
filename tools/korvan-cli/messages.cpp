#include "messages.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "support/names.h"

namespace msg {
namespace {

const Entry kCatalogue[] = {
#define KMSG(id, en, zh) {#id, en, zh},
#include "messages.inc"
#undef KMSG
};
static_assert(sizeof kCatalogue / sizeof kCatalogue[0] == kCount, "one entry per id");

Lang g_lang = Lang::kEn;

}  // namespace

const Entry* Catalogue() { return kCatalogue; }

void SetLanguage(Lang lang) { g_lang = lang; }
Lang Language() { return g_lang; }

bool ParseLanguage(const std::string& text, Lang* lang) {
  if (text == "en") return *lang = Lang::kEn, true;
  if (text == "zh") return *lang = Lang::kZh, true;
  return false;
}

const char* T(Id id) { return g_lang == Lang::kZh ? kCatalogue[id].zh : kCatalogue[id].en; }
const char* En(Id id) { return kCatalogue[id].en; }

// The format is the last named parameter: an enum before the variable
// arguments would undergo promotion, which va_start does not allow.
std::string FormatText(const char* format, ...) {
  va_list args, again;
  va_start(args, format);
  va_copy(again, args);
  char small[512];
  int n = std::vsnprintf(small, sizeof small, format, args);
  std::string s;
  if (n < 0) {
    s = format;
  } else if (static_cast<size_t>(n) < sizeof small) {
    s.assign(small, n);
  } else {
    s.resize(n + 1);
    std::vsnprintf(&s[0], s.size(), format, again);
    s.resize(n);
  }
  va_end(again);
  va_end(args);
  return s;
}

std::string Localize(const std::string& english) {
  if (g_lang == Lang::kEn || english.empty()) return english;
  for (const Entry& e : kCatalogue)
    if (english == e.en) return e.zh;
  // A text made of an argument and an entry that begins with it ("%s is
  // ..."): the argument stays, the rest is said in the language.
  for (const Entry& e : kCatalogue) {
    if (std::strncmp(e.en, "%s", 2) != 0) continue;
    const size_t n = std::strlen(e.en + 2);
    if (n == 0 || english.size() <= n || english.compare(english.size() - n, n, e.en + 2) != 0) continue;
    std::string zh = e.zh;
    const size_t at = zh.find("%s");
    if (at == std::string::npos) continue;
    return zh.replace(at, 2, english.substr(0, english.size() - n));
  }
  return english;
}

std::vector<std::string> Conversions(const char* format) {
  std::vector<std::string> out;
  for (const char* p = format; *p; ++p) {
    if (*p != '%') continue;
    if (p[1] == '%') {
      ++p;
      continue;
    }
    const char* start = p++;
    while (*p && std::strchr("-+ #0123456789.*", *p)) ++p;
    while (*p && std::strchr("hlLqjzt", *p)) ++p;
    if (!*p) {
      out.push_back(start);
      break;
    }
    out.push_back(std::string(start, p + 1));
  }
  return out;
}

}  // namespace msg
