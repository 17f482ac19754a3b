// The expansion of log formats: text from callers and vendors cannot break
// a line, the format's own text and numbers come out as printf writes them.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "gtest/gtest.h"
#include "support/log_format.h"

namespace {

class StringSink : public LogTextSink {
 public:
  void Put(const char* text, size_t n) override { text_.append(text, n); }
  std::string text_;
};

// The expansion and whether it succeeded, "!" appended when it did not.
std::string Expand(const char* format, ...) {
  StringSink sink;
  va_list args;
  va_start(args, format);
  bool ok = ExpandLogFormat(sink, format, args);
  va_end(args);
  return ok ? sink.text_ : sink.text_ + "!";
}

TEST(LogFormat, ControlCharactersOfTextArgumentsAreEscaped) {
  struct Case {
    const char* what;
    std::string text;
    std::string written;
  };
  const Case cases[] = {
      {"a forged entry after a line feed", "TOKEN\nSKF_VerifyPIN end ok dwRet = 0",
       "TOKEN\\x0aSKF_VerifyPIN end ok dwRet = 0"},
      {"CR LF", "A\r\nB", "A\\x0d\\x0aB"},
      {"tab, 0x01, 0x1f and DEL", std::string("\t\x01\x1f\x7f", 4), "\\x09\\x01\\x1f\\x7f"},
      {"space and tilde stay", " ~", " ~"},
      {"double-byte text stays", "\xD6\xD0\xCE\xC4\x81\x5C", "\xD6\xD0\xCE\xC4\x81\x5C"},
      {"backslashes stay", "C:\\vendor\\x.dll", "C:\\vendor\\x.dll"},
      {"bytes of 0x80 and above stay", "\x80\xff", "\x80\xff"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ("szName=" + c.written + ".", Expand("szName=%s.", c.text.c_str())) << c.what;
  EXPECT_EQ("\\x0a|\\x00|A", Expand("%c|%c|%c", '\n', '\0', 'A')) << "%c";
}

TEST(LogFormat, TheFormatsOwnTextIsWrittenAsItIs) {
  EXPECT_EQ("a\nb\r\nc\t5%", Expand("a\nb\r\nc\t%d%%", 5));
  EXPECT_EQ("end\n", Expand("end\n"));
  EXPECT_EQ("", Expand(""));
}

TEST(LogFormat, WidthPrecisionAndNullText) {
  EXPECT_EQ("[(null)]", Expand("[%s]", static_cast<const char*>(nullptr)));
  EXPECT_EQ("[  a\\x0a]", Expand("[%7s]", "a\n")) << "the width counts the escaped text";
  EXPECT_EQ("[a\\x0a  ]", Expand("[%-7s]", "a\n"));
  EXPECT_EQ("[ab]", Expand("[%.2s]", "abc\n"));
  EXPECT_EQ("[ab\\x0a]", Expand("[%.*s]", 3, "ab\ncd"));
  EXPECT_EQ("[   x]", Expand("[%*s]", 4, "x"));
  EXPECT_EQ("[x   ]", Expand("[%*s]", -4, "x"));
  // A precision that stops before the end: no byte after it is read.
  const char unterminated[3] = {'a', 'b', 'c'};
  EXPECT_EQ("[abc]", Expand("[%.3s]", unterminated));
}

// Numbers and pointers as the C library writes them.
TEST(LogFormat, NumbersAsPrintfWritesThem) {
  char want[256];
  std::snprintf(want, sizeof want, "%d %5d %-5d| %x %08X %lx %llx %llu %hd %hhx %zu %jd %td %o %#x %+d % d %.3f %g %p %*d",
                -5, 42, 42, 0xABCDu, 0xABCDu, 0x12345678ul, 0x123456789ABCDEFull, 18446744073709551615ull,
                static_cast<short>(-2), 0x1FF, static_cast<size_t>(7), static_cast<intmax_t>(-9),
                static_cast<ptrdiff_t>(-3), 8, 255, 3, 3, 3.14159, 0.5, static_cast<void*>(want), 6, 17);
  EXPECT_EQ(want,
            Expand("%d %5d %-5d| %x %08X %lx %llx %llu %hd %hhx %zu %jd %td %o %#x %+d % d %.3f %g %p %*d", -5, 42, 42,
                   0xABCDu, 0xABCDu, 0x12345678ul, 0x123456789ABCDEFull, 18446744073709551615ull,
                   static_cast<short>(-2), 0x1FF, static_cast<size_t>(7), static_cast<intmax_t>(-9),
                   static_cast<ptrdiff_t>(-3), 8, 255, 3, 3, 3.14159, 0.5, static_cast<void*>(want), 6, 17));
  // Text beyond any inline buffer.
  EXPECT_EQ(std::string(300, ' ') + "1", Expand("%301d", 1));
}

TEST(LogFormat, AConversionThatWritesOrIsUnknownStopsTheExpansion) {
  int n = 0;
  EXPECT_EQ("a!", Expand("a%n", &n));
  EXPECT_EQ(0, n);
  EXPECT_EQ("a!", Expand("a%y", 1));
  EXPECT_EQ("a!", Expand("a%", 1)) << "a lone % at the end";
}

}  // namespace
