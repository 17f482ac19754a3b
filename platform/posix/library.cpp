// Vendor libraries on POSIX systems: dlopen with every symbol bound at
// load, kept out of the global scope, and bound to their own definitions
// first, so that a vendor's call to one of its own SKF_* functions reaches
// its own code and not the router's export of the same name (the router is
// in the global scope of every application linked with it).
#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

#include <string>

#include "platform/posix/posix.h"

namespace platform {

namespace {

// RTLD_DEEPBIND is the one way a library that calls its own exported
// functions through the PLT keeps reaching them while an earlier object
// (the router) defines the same names. The sanitizers' runtimes refuse it
// (they interpose malloc and friends, which a deep-bound library would not
// see), so a sanitizer build loads without it; the test of that binding is
// built without those sanitizers.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KORVAN_NO_DEEPBIND 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define KORVAN_NO_DEEPBIND 1
#endif
#endif

#ifdef KORVAN_NO_DEEPBIND
const int kLoadFlags = RTLD_NOW | RTLD_LOCAL;
#else
const int kLoadFlags = RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND;
#endif

}  // namespace

namespace posix {

std::string WritableBecause(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return std::string();  // dlopen says why
  if (st.st_mode & (S_IWOTH | S_IWGRP)) return "the library is writable by its group or others";
  const size_t slash = path.rfind('/');
  const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
  struct stat dir;
  if (stat(folder.c_str(), &dir) == 0 && (dir.st_mode & (S_IWOTH | S_IWGRP)) && !(dir.st_mode & S_ISVTX))
    return "its folder is writable by its group or others";
  return std::string();
}

}  // namespace posix

Library LoadLibraryAt(const char* path, std::string* why) {
  if (!path || path[0] != '/') {
    if (why) *why = "not an absolute path";
    return nullptr;
  }
  // Code that anyone may replace is never loaded into the host.
  const std::string writable = posix::WritableBecause(path);
  if (!writable.empty()) {
    if (why) *why = writable;
    return nullptr;
  }
  dlerror();
  Library library = dlopen(path, kLoadFlags);
  if (!library && why) {
    const char* error = dlerror();
    *why = error ? error : "cannot be loaded";
  }
  return library;
}

void* FindOwnSymbol(Library library, const char* name) {
  if (!library || !name) return nullptr;
  dlerror();
  void* address = dlsym(library, name);
  if (!address) return nullptr;
  // dlsym also answers from the libraries the vendor depends on: only a
  // definition in the object that the handle itself stands for counts.
  struct link_map* own = nullptr;
  if (dlinfo(library, RTLD_DI_LINKMAP, &own) != 0 || !own) return nullptr;
  Dl_info info;
  void* extra = nullptr;
  if (!dladdr1(address, &info, &extra, RTLD_DL_LINKMAP) || extra != own) return nullptr;
  return address;
}

void ReleaseLibrary(Library library) {
  if (library) dlclose(library);
}

std::string LibraryFile(Library library) {
  struct link_map* map = nullptr;
  if (!library || dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name) return std::string();
  return map->l_name;
}

}  // namespace platform
