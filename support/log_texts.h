// The texts of the log lines that `korvan-cli log` reads back: the DLL
// builds its formats from these pieces and the reader matches the same
// pieces, so a text changed here changes both. Most lines are a function
// name, then one of these texts, then values. The begin and end lines of
// the forwarding exports spell LOG_BEGIN, LOG_END and LOG_RESULT out in
// their own literals, so that each export reads like its log lines; the
// forwarding tests read every export's lines back with the reader.
#pragma once

#include <cinttypes>

// Every message line is followed by its timestamp line "Times: [hh:mm:ss-ms]".
#define LOG_TIMESTAMP "Times: ["

// A forwarded call: "NAME begin", "NAME begin, ARGS", then "NAME end ...";
// the end line carries the result as "dwRet = %d" when it has one.
#define LOG_BEGIN " begin"
#define LOG_END " end"
#define LOG_RESULT "dwRet = "

// A data buffer logged by its length instead of its bytes (while dumps are
// off, and always for a key): this, then the length in decimal.
#define LOG_DATA_LENGTH "data length = "

// The lines of a walk over the module list (SKF_EnumDev, SKF_EnumDev_Ex, and
// the lookup by name, LOG_LOOKUP): the list read, each entry tried, the
// vendor's own enumeration (named LOG_VENDOR_PART + the export), the release
// of a library without devices, the entry picked and how the walk ended.
#define LOG_LOOKUP "Korvan_FindDev"
#define LOG_VENDOR_PART "Korvan_"
#define LOG_MODULE_LIST "szDLLPaths"
// Linux: a .module file or folder of the module list that is not used, and
// why; an entry whose path is too long for a record.
#define LOG_MODULE_REFUSED "module list: not used: "
#define LOG_MODULE_TOO_LONG "module list: path too long, not tried: "
#define LOG_WALK_ENTRY "  szDLLPath i = "
#define LOG_WALK_START " Start j = "
#define LOG_WALK_VENDOR_END " End  dwRet = "
#define LOG_WALK_RELEASE " FreeSKFAPI  j = "
#define LOG_WALK_PICK " ok  i = "
#define LOG_WALK_NULL_OK " NULL ok"
#define LOG_WALK_OK " ok"
#define LOG_WALK_OK1 " ok1"
#define LOG_LOOKUP_NOT_FOUND " end, not found"
// Between the entry's index and the entry itself.
#define LOG_WALK_ENTRY_MARK "  || "
// All-token mode: an entry whose devices get no record, the table being full.
#define LOG_WALK_LEFT_OUT " no record left  i = "

// The PIN dialog of SKF_VerifyPIN: written when it opens (a call whose
// last line this is waits for the user), then how it ended: with a PIN,
// confirmed empty, cancelled, or not shown at all.
#define LOG_DIALOG_OPEN ", InputPin_show_w32 open"
#define LOG_DIALOG_OK ", InputPin_show_w32 ok"
#define LOG_DIALOG_EMPTY ", InputPin_show_w32 null "
#define LOG_DIALOG_CANCELLED ", InputPin_show_w32 error "
#define LOG_DIALOG_NOT_SHOWN ", InputPin_show_w32 not shown, error "
// After the end line of a refused verification: the message that offers a
// retry (or says the token is locked) could not be shown, so no retry
// follows. Then the last error.
#define LOG_RETRY_NOT_SHOWN ", retry message not shown, error "

// The PIN cache was not used because someone else made "KorvanPin" first:
// a line of the first verification of the process that found it, with who
// owns the section, whether it is open to others and its integrity level.
#define LOG_CACHE_SQUATTED ", PIN cache section not the companion's: "

// All-token mode: a device name that two libraries list. The enumeration
// names both; a connect by that name is refused (LOG_NAME_REFUSED), since
// the DLL cannot know which token is meant.
#define LOG_NAME_SHARED " name listed by more than one library: "
#define LOG_NAME_REFUSED " refused, the name is listed by more than one library: "

// SKF_WaitForDevEvent: a null name buffer, and the end of a cancelled wait
// (also the end line of SKF_CancelWaitForDevEvent). A name that does not
// fit the caller's buffer, there and in the enumerations: LOG_TOO_SMALL.
#define LOG_WAIT_NULL_BUFFER " error01"
#define LOG_WAIT_END_OK " end, ok"
#define LOG_TOO_SMALL " buffer too small"

// All-token routing: a line LOG_ROUTE " FUNCTION PARAM=VALUE" and then how
// the DLL's handle VALUE was routed. A handle the call issued is library K's
// handle OWN (LOG_ROUTE_ISSUED); a handle the call takes went to library K's
// handle OWN (LOG_ROUTE_TAKEN), written with the call's end line; a
// handle that is not open (LOG_ROUTE_NO_HANDLE) answers SAR_INVALIDHANDLEERR
// with no library call and no end line; LOG_ROUTE_NOT_ISSUED: the library
// gave a handle, but the DLL could issue none for it. K is the record of the
// library, PATH its entry of the module list.
#define LOG_ROUTE "Korvan_Route"
#define LOG_ROUTE_ISSUED " is library "
#define LOG_ROUTE_TAKEN " goes to library "
#define LOG_ROUTE_OWN " handle "
#define LOG_ROUTE_OF " of "
#define LOG_ROUTE_NO_HANDLE " is no open handle"
#define LOG_ROUTE_NOT_ISSUED ": no handle issued"

// The formats: the function, the parameter name (%.*s), the DLL's value,
// then the library's record, its own value and its path.
#define ROUTE_ISSUED_LINE \
  LOG_ROUTE " %s %.*s=%" PRIxPTR LOG_ROUTE_ISSUED "%d" LOG_ROUTE_OWN "%" PRIxPTR LOG_ROUTE_OF "%s"
#define ROUTE_TAKEN_LINE \
  LOG_ROUTE " %s %.*s=%" PRIxPTR LOG_ROUTE_TAKEN "%d" LOG_ROUTE_OWN "%" PRIxPTR LOG_ROUTE_OF "%s"
#define ROUTE_INVALID_LINE LOG_ROUTE " %s %.*s=%" PRIxPTR LOG_ROUTE_NO_HANDLE
#define ROUTE_NOT_ISSUED_LINE LOG_ROUTE " %s %.*s" LOG_ROUTE_NOT_ISSUED

// The log writer's own lines: the log is full and its rotation failed, so
// that entries stop until it succeeds (the cap in KB, the rotated name, the
// error); a KorvanLogPath that was refused (the value, the log's path).
#define LOG_SELF "Korvan_Log"
#define LOG_FULL " full at "
#define LOG_PATH_REFUSED " KorvanLogPath refused: "
#define LOG_FULL_LINE LOG_SELF LOG_FULL "%lu KB, not rotated to %s (error %lu): no entries until it can be"
#define LOG_PATH_REFUSED_LINE LOG_SELF LOG_PATH_REFUSED "%s, the log stays at %s"
