// The names that the DLL, its tools, the benchmarks and the tests share:
// registry keys and values, the Config.ini file, section and key, and the
// log file. Each is defined here only.
#pragma once

// The module list value, under HKEY_LOCAL_MACHINE.
#define MODULE_LIST_KEY "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\DetectionTool"
#define MODULE_LIST_VALUE "KorvanMultiDevdll"
// Beside it: a REG_DWORD other than 0 lets module list entries on a share
// or device path ("\\server\share\x.dll", "\\?\...") be loaded.
#define MODULE_UNC_VALUE "KorvanAllowShareModules"
// The routing mode beside it: "all" (every token) or "first" (the first
// library that reports one).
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

// The router's file: the installer puts it into the system folder.
#define KORVAN_DLL_FILE "SKF_USBKeyAPI_Korvan.dll"

// The installer's entry under Add/Remove Programs (HKEY_LOCAL_MACHINE),
// where it also records what it has changed.
#define KORVAN_UNINSTALL_KEY "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KorvanSKF"
// Where an upgrade that waits for a restart (files in use) has the new
// version written into its entry at the first logon after it.
#define KORVAN_RUNONCE_KEY "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce"
#define KORVAN_RUNONCE_VALUE "KorvanSKF_Version"

// The environment variable that chooses korvan-cli's language (en or zh)
// when --lang is not given; without either, the user interface's language.
#define KORVAN_CLI_LANG_ENV "KORVAN_CLI_LANG"

// The diagnostic log, and where it goes when it reaches its size cap.
#define KORVAN_LOG_PATH "C:\\SKF_Korvan.log"
#define KORVAN_LOG_ROTATED_PATH "C:\\SKF_Korvan.1.log"

// The log's settings, REG_DWORD values beside the module list (the DLL's
// own registry view first, then the other one): the size cap in KB (0 or
// missing: KORVAN_LOG_DEFAULT_MAX_KB), and 1 to write the bytes of data
// buffers as hex dumps instead of their lengths.
#define LOG_MAX_KB_VALUE "KorvanLogMaxKB"
#define LOG_DUMPS_VALUE "KorvanLogDumps"
#define KORVAN_LOG_DEFAULT_MAX_KB 10240
// Beside them, read the same way and set by the installers: the level
// (REG_DWORD: 2 or missing every call, 1 failed calls and the router's own
// events, 0 nothing), and the folder that holds the log instead of the
// root of drive C: (REG_SZ, an absolute path on a drive; anything else is
// refused and the log stays in C:\). The installers make that folder with access rights of
// its own; the log in it keeps the file names KORVAN_LOG_FILE_NAME and its
// rotated copy.
#define LOG_LEVEL_VALUE "KorvanLogLevel"
#define LOG_PATH_VALUE "KorvanLogPath"
#define KORVAN_LOG_FILE_NAME "SKF_Korvan.log"

