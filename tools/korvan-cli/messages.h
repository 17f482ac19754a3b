// The catalogue of everything korvan-cli says to a person, in English and
// in Simplified Chinese. Texts are UTF-8 and printf formats; both languages
// of an entry take the same conversions in the same order (a native test
// checks every entry). Names of things (paths, devices, functions, result
// code names, registry values) are arguments, never translated.
#pragma once

#include <cstdarg>
#include <string>
#include <vector>

namespace msg {

enum class Lang { kEn, kZh };

enum Id {
#define KMSG(id, en, zh) id,
#include "messages.inc"
#undef KMSG
  kCount
};

struct Entry {
  const char* name;
  const char* en;
  const char* zh;
};

// The whole table, kCount entries in the order of Id.
const Entry* Catalogue();

void SetLanguage(Lang lang);
Lang Language();

// "en" or "zh"; false for anything else.
bool ParseLanguage(const std::string& text, Lang* lang);

// The text of id in the chosen language, and in English.
const char* T(Id id);
const char* En(Id id);

// T(id) with the arguments filled in, as printf does.
std::string FormatText(const char* format, ...);
template <typename... Args>
std::string Format(Id id, Args... args) {
  return FormatText(T(id), args...);
}

// The chosen language's text of the entry whose English text is english,
// for texts that travel as English data (the log reader's notes); any
// other text comes back as it is.
std::string Localize(const std::string& english);

// The printf conversions of a format in order ("%s", "%lu", "%-40s"...),
// "%%" left out.
std::vector<std::string> Conversions(const char* format);

}  // namespace msg
