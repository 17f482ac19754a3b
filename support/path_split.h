// Cutting a path at its last folder separator, over text of a double-byte
// code page: a trail byte that equals a backslash is never taken for one.
// No Win32 in here; the caller tells which bytes are lead bytes.
#pragma once

#include <cstddef>
#include <string>

// Whether a byte begins a double-byte character of the code page in use.
typedef bool (*LeadByteTest)(unsigned char c);

#define PATH_TEXT_MAX 259  // fits a 260-byte path buffer with its NUL

// Offset of the last '\' or '/' of path (a NUL-terminated text) that is a
// character of its own, or -1 when there is none. A lead byte and the byte
// after it are one character; a lead byte right before the NUL is a
// character alone.
long LastSeparator(const char* path, LeadByteTest isLead);

// The folder of file followed by name (which begins with a backslash): the
// text before the last separator of file, or nothing when it has none.
// Empty when the result would be longer than 259 characters.
std::string FileBesideOf(const char* file, const char* name, LeadByteTest isLead);
