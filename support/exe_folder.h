// The folder of the running executable: the DLL looks for files beside its
// host program, and the tools, benchmarks and tests load what was built
// beside them.
#pragma once

#include <string>

// The host executable's folder followed by name (which begins with a
// backslash, or is empty for the folder itself), cut at the folder's last
// backslash by whole characters of the system code page; empty when the
// executable's path cannot be had, or when the result would not fit a
// 260-byte path.
std::string GetHostFilePath(const char* name);

// The folder alone, without a trailing backslash.
inline std::string ExeFolder() { return GetHostFilePath(""); }
