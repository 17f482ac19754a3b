// The ordered list of vendor libraries that an enumeration tries.
#pragma once

#include <string>
#include <vector>

#include "dispatch/skfapi.h"
#include "module_list_split.h"
#include "support/names.h"

#define CONFIG_BUFFER_SIZE 1024

extern const char* const g_DefaultDLLList[5];
// The module whose enumeration last succeeded; tried first by SKF_EnumDev.
extern char g_szLastDLLPath[SKF_PATH_MAX];
// The raw (encoded) value of the last read of Config.ini.
extern char g_szDLLPaths[CONFIG_BUFFER_SIZE];

// The registry value, with the remembered module in front when asked for;
// else the decoded Config.ini value; else the built-in list. Writes the
// line "szDLLPaths %s".
std::vector<std::string> ReadModuleList(bool withRemembered);
