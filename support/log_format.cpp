#include "log_format.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace {

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// The argument that a conversion takes, by its length modifier and letter.
enum class Arg { kInt, kLong, kLongLong, kIntMax, kSize, kPtrDiff, kDouble, kLongDouble, kPointer, kWide };

// One conversion formatted by the C library: conversion is its text from '%' to
// the letter, with any '*' already replaced by the number it stood for.
template <typename T>
bool PutOne(LogTextSink& sink, const char* conversion, T value) {
  char small[128];
  int n = std::snprintf(small, sizeof small, conversion, value);
  if (n < 0) return false;
  if (static_cast<size_t>(n) < sizeof small) {
    sink.Put(small, static_cast<size_t>(n));
    return true;
  }
  char* big = static_cast<char*>(std::malloc(static_cast<size_t>(n) + 1));
  if (!big) return false;
  std::snprintf(big, static_cast<size_t>(n) + 1, conversion, value);
  sink.Put(big, static_cast<size_t>(n));
  std::free(big);
  return true;
}

// Text of n bytes padded with blanks to width, on the left unless leftAlign.
void PutPadded(LogTextSink& sink, size_t escapedLen, int width, bool leftAlign, const char* text, size_t n) {
  size_t pad = width > 0 && static_cast<size_t>(width) > escapedLen ? static_cast<size_t>(width) - escapedLen : 0;
  static const char kBlanks[] = "                ";
  auto blanks = [&sink](size_t count) {
    while (count > 0) {
      size_t step = count < sizeof kBlanks - 1 ? count : sizeof kBlanks - 1;
      sink.Put(kBlanks, step);
      count -= step;
    }
  };
  if (!leftAlign) blanks(pad);
  PutEscapedBytes(sink, text, n);
  if (leftAlign) blanks(pad);
}

size_t EscapedLength(const char* text, size_t n) {
  size_t len = 0;
  for (size_t i = 0; i < n; ++i) len += IsControl(static_cast<unsigned char>(text[i])) ? 4 : 1;
  return len;
}

}  // namespace

void PutEscapedBytes(LogTextSink& sink, const char* text, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  size_t run = 0;  // plain bytes not yet given to the sink
  size_t i = 0;
  for (; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (!IsControl(c)) {
      ++run;
      continue;
    }
    if (run) sink.Put(text + i - run, run);
    run = 0;
    const char escaped[4] = {'\\', 'x', kDigits[c >> 4], kDigits[c & 15]};
    sink.Put(escaped, sizeof escaped);
  }
  if (run) sink.Put(text + i - run, run);
}

bool ExpandLogFormat(LogTextSink& sink, const char* format, va_list args) {
  va_list ap;
  va_copy(ap, args);
  bool ok = true;
  const char* p = format;
  while (ok && *p) {
    const char* percent = std::strchr(p, '%');
    if (!percent) {
      sink.Put(p, std::strlen(p));
      break;
    }
    if (percent > p) sink.Put(p, static_cast<size_t>(percent - p));
    p = percent + 1;
    if (*p == '%') {
      sink.Put("%", 1);
      ++p;
      continue;
    }
    // The conversion's text, rebuilt with the numbers of any '*'.
    char conversion[64];
    size_t len = 0;
    auto add = [&conversion, &len](const char* s, size_t n) {
      if (len + n >= sizeof conversion) return false;
      std::memcpy(conversion + len, s, n);
      len += n;
      return true;
    };
    add("%", 1);
    bool leftAlign = false;
    while (*p && std::strchr("-+ #0'", *p)) {
      if (*p == '-') leftAlign = true;
      ok = ok && add(p++, 1);
    }
    // Width and precision: digits, or '*' taken from the arguments.
    int width = -1, precision = -1;
    for (int part = 0; part < 2 && ok; ++part) {
      if (part == 1) {
        if (*p != '.') break;
        ok = add(p++, 1);
        precision = 0;
      }
      int value = 0;
      if (*p == '*') {
        value = va_arg(ap, int);
        ++p;
        char number[16];
        int n = std::snprintf(number, sizeof number, "%d", value);
        ok = ok && n > 0 && add(number, static_cast<size_t>(n));
        if (part == 0 && value < 0) {
          leftAlign = true;
          value = -value;
        }
      } else {
        const char* digits = p;
        while (*p >= '0' && *p <= '9') {
          value = value * 10 + (*p++ - '0');
          if (value > 100000) value = 100000;  // far beyond any width in use; keeps the sum in range
        }
        ok = ok && add(digits, static_cast<size_t>(p - digits));
        if (part == 0 && p == digits) value = -1;
      }
      if (part == 0) width = value;
      else precision = value < 0 ? -1 : value;
    }
    // Length modifier.
    Arg arg = Arg::kInt;
    const char* modifier = p;
    if (p[0] == 'h') {
      p += p[1] == 'h' ? 2 : 1;
    } else if (p[0] == 'l') {
      arg = p[1] == 'l' ? Arg::kLongLong : Arg::kLong;
      p += p[1] == 'l' ? 2 : 1;
    } else if (p[0] == 'q' || p[0] == 'L') {
      arg = p[0] == 'q' ? Arg::kLongLong : Arg::kLongDouble;
      ++p;
    } else if (p[0] == 'j') {
      arg = Arg::kIntMax, ++p;
    } else if (p[0] == 'z') {
      arg = Arg::kSize, ++p;
    } else if (p[0] == 't') {
      arg = Arg::kPtrDiff, ++p;
    } else if (p[0] == 'I') {
      if (p[1] == '6' && p[2] == '4') arg = Arg::kLongLong, p += 3;
      else if (p[1] == '3' && p[2] == '2') arg = Arg::kInt, p += 3;
      else arg = Arg::kSize, ++p;
    }
    ok = ok && add(modifier, static_cast<size_t>(p - modifier));
    const char letter = *p;
    if (!ok || !letter) {
      ok = false;
      break;
    }
    ++p;
    add(&letter, 1);
    conversion[len] = '\0';
    switch (letter) {
      case 'd':
      case 'i':
      case 'o':
      case 'u':
      case 'x':
      case 'X':
        switch (arg) {
          case Arg::kLong: ok = PutOne(sink, conversion, va_arg(ap, long)); break;
          case Arg::kLongLong: ok = PutOne(sink, conversion, va_arg(ap, long long)); break;
          case Arg::kIntMax: ok = PutOne(sink, conversion, va_arg(ap, intmax_t)); break;
          case Arg::kSize: ok = PutOne(sink, conversion, va_arg(ap, size_t)); break;
          case Arg::kPtrDiff: ok = PutOne(sink, conversion, va_arg(ap, ptrdiff_t)); break;
          case Arg::kInt: ok = PutOne(sink, conversion, va_arg(ap, int)); break;
          default: ok = false; break;
        }
        break;
      case 'e':
      case 'E':
      case 'f':
      case 'F':
      case 'g':
      case 'G':
      case 'a':
      case 'A':
        if (arg == Arg::kLongDouble) ok = PutOne(sink, conversion, va_arg(ap, long double));
        else ok = arg == Arg::kInt && PutOne(sink, conversion, va_arg(ap, double));
        break;
      case 'p':
        ok = arg == Arg::kInt && PutOne(sink, conversion, va_arg(ap, void*));
        break;
      case 'c':
        if (arg == Arg::kLong) {
          ok = PutOne(sink, conversion, static_cast<wint_t>(va_arg(ap, int)));
        } else {
          const char c = static_cast<char>(va_arg(ap, int));
          PutPadded(sink, EscapedLength(&c, 1), width, leftAlign, &c, 1);
        }
        break;
      case 's':
      case 'S':
        if (arg == Arg::kLong || letter == 'S') {
          ok = PutOne(sink, conversion, va_arg(ap, const wchar_t*));
        } else {
          const char* text = va_arg(ap, const char*);
          if (!text) text = "(null)";
          size_t n = precision >= 0 ? strnlen(text, static_cast<size_t>(precision)) : std::strlen(text);
          PutPadded(sink, EscapedLength(text, n), width, leftAlign, text, n);
        }
        break;
      default:  // %n and what this expander does not know
        ok = false;
        break;
    }
  }
  va_end(ap);
  return ok;
}
