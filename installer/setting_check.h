// The checks of the Windows Installer packages' properties (MODULES,
// MODULES64, ROUTING, LOGLEVEL, LOGDIR), as the NSIS installer checks its
// options: what is wrong with a value, in a message that names the
// property and the entry, or nothing. No Win32 in here.
#pragma once

#include <string>

// A module list as the DLL reads it (split at blanks): every entry must end
// in ".dll", so that what is left of a path with a blank is caught, fit a
// path field, and be among the first 24.
std::string CheckModuleListSetting(const std::string& name, const std::string& list);

// Any of the properties by its name; an empty value is no setting and is
// fine. Unknown names are fine too.
std::string CheckSetting(const std::string& name, const std::string& value);

// The log folder of a LOGDIR value that CheckSetting accepts, without
// trailing backslashes.
std::string LogFolderOf(const std::string& value);
