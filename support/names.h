// The names that the DLL, its tools, the benchmarks and the tests share:
// registry keys and values, the Config.ini file, section and key, and the
// log file. Each is defined here only.
#pragma once

// The module list value, under HKEY_LOCAL_MACHINE.
#define MODULE_LIST_KEY "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\DetectionTool"
#define MODULE_LIST_VALUE "KorvanMultiDevdll"
// The routing mode, a value beside the module list: "all" routes to every
// plugged-in token at once, "first" (and anything else) to the first.
#define ROUTING_VALUE "KorvanRouting"
#define ROUTING_ALL "all"
#define ROUTING_FIRST "first"

// Config.ini and the place of its encoded module list. The file is looked
// for in the folder CONFIG_FOLDER beside the host executable, then beside
// the executable itself.
#define CONFIG_FOLDER "DetectionTool2"
#define CONFIG_FILE "Config.ini"
#define CONFIG_SECTION "szDLLPaths"
#define CONFIG_KEY "szDLLPath"

// Where the companion's program path is registered (HKEY_LOCAL_MACHINE).
#define KORVAN_RUN_KEY "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run"
#define KORVAN_RUN_VALUE "Korvan_CLT"

// The installer's entry under Add/Remove Programs (HKEY_LOCAL_MACHINE),
// where it also records what it has changed.
#define KORVAN_UNINSTALL_KEY "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KorvanSKF"

// The diagnostic log.
#define KORVAN_LOG_PATH "C:\\SKF_Korvan.log"
