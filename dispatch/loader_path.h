// Loading of a vendor library named in the module list.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// A bare file name is searched for in the application's directory, the
// system directory and directories added by the process, never in the
// current directory or PATH: the built-in names are tried on every machine,
// and a file of such a name in a download folder or share must not be run.
// A path with a directory part is loaded as given; an absolute one with its
// own folder first in the search, so that a maker's library finds the DLLs
// installed beside it.
HMODULE LoadVendorLibrary(const char* path);

// The folders a bare name is looked for in, in order: the application's
// and the system folder (and, where the system has the search flags, the
// folders the process added).
std::vector<std::string> BareNameFolders();

// Whether a module list entry has a directory or drive part.
bool HasDirectoryPart(const char* path);
bool IsAbsolutePath(const char* path);
