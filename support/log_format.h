// Expanding the printf-style formats of log entries. Text that comes from
// callers and vendor libraries (the %s and %c arguments) may hold any byte;
// each control character in it (0x00 to 0x1F and 0x7F) is written as \xNN,
// two lowercase hexadecimal digits as in the dumps, so that a name with a line break in it
// can neither end its entry nor make up another one. The format's own
// text, line breaks included, is written as it is. No Win32 in here.
#pragma once

#include <cstdarg>
#include <cstddef>

// Receives the expanded text piece by piece.
class LogTextSink {
 public:
  virtual void Put(const char* text, size_t n) = 0;

 protected:
  ~LogTextSink() = default;
};

// Expands format with args into sink. False, with part of the text already
// given to the sink, when the format holds a conversion that writes (%n) or
// one this expander does not know, or a conversion cannot be formatted.
bool ExpandLogFormat(LogTextSink& sink, const char* format, va_list args);

// Writes n bytes of text with each control character escaped (a NUL as
// \x00).
void PutEscapedBytes(LogTextSink& sink, const char* text, size_t n);
