// The GM/T 0016 types, structures and result codes, from the public header
// that applications include, with the layout checks the code relies on.
#pragma once

#include "include/SKF_USBKeyAPI_Korvan.h"

#ifndef _WIN32
// A loaded library and an entry point, by the names the core keeps them
// under on every platform.
typedef void* HMODULE;
typedef void (*FARPROC)(void);
typedef void* HINSTANCE;
#endif

static_assert(sizeof(BLOCKCIPHERPARAM) == 44, "BLOCKCIPHERPARAM is 11 words");
static_assert(sizeof(FILEATTRIBUTE) == 44, "FILEATTRIBUTE layout");
static_assert(sizeof(DEVINFO) == 294, "DEVINFO layout");
static_assert(sizeof(DEVHANDLE) == sizeof(void*), "handles are pointer-sized");
