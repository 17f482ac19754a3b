// The companion's path in its Run value. Windows runs a Run value as a
// command line, where a path with blanks must stand in double quotes; the
// DLL takes the path alone, quoted or not.
#pragma once

#include <string>

// The path that value names: the value as it stands, or the text between
// a leading double quote and its closing one (blanks may follow). Empty
// when it names none that may be started: an empty value, a quote without
// its partner or anywhere else, other text after the closing quote, or a
// path of 260 characters or more, which does not fit the 260-byte buffer.
std::string CompanionPathFromRunValue(const std::string& value);
