// The architecture of a library file, from the machine field of its PE
// header, put in words against the architecture of the process. No Win32
// in here.
#pragma once

#include <cstddef>
#include <string>

#define PE_MACHINE_I386 0x014c
#define PE_MACHINE_AMD64 0x8664
#define PE_MACHINE_ARM64 0xaa64

// The machine field of a PE image from its first bytes (the DOS header,
// and the PE header it points to), or 0 when they are not a PE image.
unsigned PeMachine(const unsigned char* data, size_t size);

// "a 32-bit library (x86)", "a 64-bit library (x64)", ..., in the chosen
// language.
std::string MachineName(unsigned machine);

// Empty when a library of that machine can load into a process of the
// other machine; else why not, in words: "a 64-bit library (x64) in a
// 32-bit process".
std::string ArchitectureMismatch(unsigned library, unsigned process);
