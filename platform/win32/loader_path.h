// Loading of a vendor library named in the module list.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// A bare file name is searched for in the application's directory, the
// system directory and directories added by the process, never in the
// current directory or PATH: the built-in names are tried on every machine,
// and a file of such a name in a download folder or share must not be run.
// An absolute path is loaded as given, and the libraries it imports are
// looked for beside it and then in those same safe folders, never in the
// current directory or PATH. A path with a folder part that is not absolute
// ("sub\x.dll", "C:x.dll", "\x.dll") would resolve against the current
// directory and is refused; so is a share or device path ("\\server\...",
// "\\?\...") unless the registry value MODULE_UNC_VALUE allows it.
HMODULE LoadVendorLibrary(const char* path);

// Why LoadVendorLibrary refuses an entry without trying it, in a few words;
// null for an entry it tries.
const char* LoadRefusal(const char* path);

// The folders a bare name is looked for in, in order: the application's
// and the system folder (and, where the system has the search flags, the
// folders the process added).
std::vector<std::string> BareNameFolders();

// The folders in which the DLLs that a library imports are looked for, in
// order, when LoadVendorLibrary loads it from file for the module list
// entry: beside the library for an entry with a folder part, then the
// folders of BareNameFolders. Never the current folder or PATH.
std::vector<std::string> ImportFolders(const char* entry, const std::string& file);

// Whether a module list entry has a directory or drive part.
bool HasDirectoryPart(const char* path);
bool IsAbsolutePath(const char* path);
// Whether an entry begins with two slashes: a share, or a device path.
bool IsSharePath(const char* path);
