// The names of the Linux build that its library, tools, package and tests
// share, beside the Windows ones in names.h. Each is defined here only.
#pragma once

// Every fixed place below lies under KORVAN_ROOT: the root folder, except in
// the test build of the library, which its tests give a folder of their own
// at build time (no setting of a running process moves these places).
#ifdef KORVAN_TEST_ROOT
#define KORVAN_ROOT KORVAN_TEST_ROOT
#else
#define KORVAN_ROOT ""
#endif

// The router's own settings, and the module list: one file per maker in
// KORVAN_MODULES_DIR, named *KORVAN_MODULE_SUFFIX, holding the lines
// "module: /absolute/path/libvendor.so" and optionally "priority: N".
#define KORVAN_ETC_DIR KORVAN_ROOT "/etc/korvan"
#define KORVAN_MODULES_DIR KORVAN_ETC_DIR "/modules.d"
#define KORVAN_MODULE_SUFFIX ".module"
#define KORVAN_CONF_FILE KORVAN_ETC_DIR "/korvan.conf"
// The keys of a .module file and of korvan.conf ("key: value" lines; a
// line that begins with # is a comment).
#define KORVAN_KEY_MODULE "module"
#define KORVAN_KEY_PRIORITY "priority"
#define KORVAN_KEY_ROUTING "routing"  // ROUTING_ALL or ROUTING_FIRST
#define KORVAN_KEY_LOG_MAX_KB "log-max-kb"
#define KORVAN_KEY_LOG_DUMPS "log-dumps"
#define KORVAN_KEY_LOG_LEVEL "log-level"
// An entry without a priority line; lower priorities are tried first, equal
// ones in the order of their file names.
#define KORVAN_DEFAULT_PRIORITY 50

// The diagnostic log: in KORVAN_LOG_SYSTEM_DIR when the process may write
// there, else in $XDG_STATE_HOME/KORVAN_LOG_STATE_SUBDIR (default
// ~/.local/state/korvan). Rotated at its cap to KORVAN_LOG_ROTATED_NAME.
#define KORVAN_LOG_SYSTEM_DIR KORVAN_ROOT "/var/log/korvan"
#define KORVAN_LOG_STATE_SUBDIR "korvan"
#define KORVAN_LOG_NAME "skf.log"
#define KORVAN_LOG_ROTATED_NAME "skf.1.log"

// The companion's socket, in the user's $XDG_RUNTIME_DIR (by default
// KORVAN_RUNTIME_BASE/<uid>).
#define KORVAN_COMPANION_SOCKET "korvan-companion.sock"
#define KORVAN_RUNTIME_BASE KORVAN_ROOT "/run/user"
// The companion's program, started on demand from here when no user unit
// runs it already.
#ifdef KORVAN_TEST_COMPANION
#define KORVAN_COMPANION_PROGRAM KORVAN_TEST_COMPANION
#else
#define KORVAN_COMPANION_PROGRAM "/usr/bin/korvan-companion"
#endif

// The PIN prompt's program, looked for in these folders only (never in
// the host's PATH).
#define KORVAN_PINENTRY_PROGRAM "pinentry"
#ifdef KORVAN_TEST_ROOT
#define KORVAN_PINENTRY_FOLDERS {KORVAN_ROOT "/usr/bin"}
#else
#define KORVAN_PINENTRY_FOLDERS {"/usr/bin", "/bin"}
#endif

// The router's library: its run-time name (what an application linked
// with -lskf_korvan loads) and the link name of the -dev package.
#define KORVAN_LIBRARY_SONAME "libskf_korvan.so.1"
#define KORVAN_LIBRARY_FILE "libskf_korvan.so"
