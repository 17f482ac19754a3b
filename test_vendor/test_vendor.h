// Control interface of the test vendor: a GM/T 0016 library of our own that
// records every call with its argument words and answers as a test scripts
// it. Copies under other file names stand for other makers; each loaded copy
// keeps its own state.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <stdint.h>

#include "include/SKF_USBKeyAPI_Korvan.h"
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define TV_ANY_CALL (-1)

// One argument slot as the vendor received it: a 32-bit stdcall word, or
// one x64 or Linux argument.
#ifdef _WIN32
typedef ULONG_PTR TV_WORD;
#else
typedef uintptr_t TV_WORD;
#endif

// Forgets every script, the device list, the PIN and the record.
typedef void (*PFN_TV_Reset)(void);
// Result of the nth call (0-based, counted per function) or of every call.
typedef void (*PFN_TV_SetResult)(const char* name, int nth, ULONG result);
// After the call, stores value through argument arg (1-based) when non-null,
// as wide as what the parameter points to: a handle all its bits, a number
// or flag 32 bits.
typedef void (*PFN_TV_SetOutDword)(const char* name, int nth, int arg, TV_WORD value);
// After the call, copies data into the buffer at argument arg when non-null.
// With lenArg > 0 the length word there caps the copy and then receives
// reportedLen (which may be anything, for a misbehaving vendor).
typedef void (*PFN_TV_SetOutBytes)(const char* name, int nth, int arg, const void* data,
                                   ULONG len, int lenArg, ULONG reportedLen);
// What SKF_EnumDev reports: the list bytes (capped by the caller's size word),
// the size it stores and its result.
typedef void (*PFN_TV_SetDevices)(const void* list, ULONG len, ULONG result);
// Makes SKF_VerifyPIN check the PIN: a match answers 0, a mismatch counts a
// try down and answers 0x0A000024 with the tries left, none left 0x0A000025.
typedef void (*PFN_TV_SetPin)(const char* pin, ULONG tries);
// The record of calls.
typedef int (*PFN_TV_CallCount)(void);
// Name and argument slots of call i; returns the number of words or -1.
typedef int (*PFN_TV_GetCall)(int i, char* name, int nameCap, TV_WORD* words, int wordsCap);
// Copy of the text or buffer that argument arg of call i pointed to;
// returns its length, or -1 when nothing was captured.
typedef int (*PFN_TV_GetCapture)(int i, int arg, void* buf, int cap);
typedef void (*PFN_TV_ClearCalls)(void);
// Keeps calls from being recorded (for benchmarks): 0 off, 1 on.
typedef void (*PFN_TV_SetRecording)(int on);
// Holds the next SKF_EnumDev: it sets entered, then waits until release is
// set (at most 30 s) before it answers. Null handles drop a hold not taken.
// Events on Windows; on Linux each HANDLE is a sem_t*, set by a post.
typedef void (*PFN_TV_HoldEnumDev)(HANDLE entered, HANDLE release);

// Handle tracking, for the tests of calls on many threads. While it is on,
// every handle out-parameter of a successful call gets a fresh value of
// this copy's own (never handed out twice, and unlike any other copy's),
// and every handle passed in is checked: one this copy never handed out
// counts as foreign, one it closed as late, and a close that comes while
// another call on the handle or one below it is still inside this copy as
// early. A close ends what was opened through the handle too. A call that
// passes a handle stays inside for delayMs. Turning it on forgets the
// handles and counts of before.
typedef struct {
  ULONG calls;    // calls other than SKF_EnumDev
  ULONG opened;   // handles handed out
  ULONG closed;   // handles ended, by their close or their parent's
  ULONG open;     // handed out and not ended
  ULONG foreign;  // calls with a handle this copy never handed out
  ULONG late;     // calls with a handle after its close
  ULONG early;    // closes while a call on the handle or below it was inside
} TV_HANDLE_FACTS;
typedef void (*PFN_TV_TrackHandles)(int on, ULONG delayMs);
typedef void (*PFN_TV_GetHandleFacts)(TV_HANDLE_FACTS* facts);

#ifdef __cplusplus
}
#endif
