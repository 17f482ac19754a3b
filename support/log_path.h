// Where the log goes: "C:\SKF_Korvan.log" by default, or the folder that
// KorvanLogPath names, with the same file names in it. No Win32 in here.
#pragma once

#include <cstddef>

struct LogPaths {
  char log[260];
  char rotated[260];
  bool refused;  // a KorvanLogPath was given and refused: the default applies
};

// The paths for a KorvanLogPath value (null or empty: none set). A folder is
// taken only as an absolute path on a drive ("D:\Logs\Korvan", a trailing
// backslash or not): never a share, a device or \\?\ path, a relative path,
// a path with "." or ".." in it, an alternate stream, a wildcard, a control
// character or a forward slash, nor one too long for the file names.
// Repeated backslashes are read as one.
LogPaths LogPathsFor(const char* folder);
