// The dependencies of a shared library searched as the dynamic loader
// searches them, for the doctor: each DT_NEEDED name with a slash as the
// path it is; any other through the loading object's DT_RPATH (only when it
// has no DT_RUNPATH, and then its loaders' DT_RPATH too), its DT_RUNPATH
// ($ORIGIN stands for the object's folder), then the folders of the
// loader's cache (/etc/ld.so.conf and its includes) and the default
// folders. A candidate of another class or machine is passed over, as the
// loader passes it over. LD_LIBRARY_PATH is left out: it is the host
// application's, which the doctor does not know.
#pragma once

#include <string>
#include <vector>

struct MissingDependency {
  std::string name;      // as DT_NEEDED names it
  std::string neededBy;  // the path of the object that needs it
  std::vector<std::string> searched;  // the folders looked in, in order (none for a path)
};

struct DependencyWalk {
  bool readable = false;             // the library itself is an ELF file that could be read
  std::vector<std::string> found;    // every dependency found, as its path, in the order met
  std::vector<MissingDependency> missing;
};

// The folders of /etc/ld.so.conf (with its include lines) under root, then
// the default folders for this system's multiarch name.
std::vector<std::string> SystemLibraryFolders(const std::string& root = "");

DependencyWalk WalkDependencies(const std::string& path, const std::vector<std::string>& systemFolders);
