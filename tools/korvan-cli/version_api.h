// The version resource functions, taken from the system folder's
// version.dll at their first use: korvan-cli imports nothing from a DLL that
// is not a known system DLL, so a version.dll beside it (as copied beside
// an application) is never run, also not by an administrator.
#pragma once

#include <windows.h>

#include <string>

namespace cli {

// The version resource's maker, product and file version, when the file
// has one.
struct VersionInfo {
  bool present = false;
  std::string company, product, version;
};

// Reads the file's version resource from disk (the file is not loaded for
// running); nothing when the system's version.dll cannot be had.
VersionInfo ReadVersion(const std::string& path);

}  // namespace cli
