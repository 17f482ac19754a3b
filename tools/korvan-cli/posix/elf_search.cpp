/*
 * Follows a library's needed names from file to file and records which were found and which were
 * not. The system folders are worked out separately, from the loader's configuration, and handed
 * to the walk. The walk goes depth first and keeps the chain of objects that led to the current
 * one, because their search paths can matter for its dependencies. Each candidate is opened and
 * parsed, not just tested for existence.
 */
#include "elf_search.h"

#include <glob.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "elf_image.h"

namespace {

// The deepest chain of dependencies followed: a loop or an absurd tree
// ends here.
const int kMaxDepth = 32;
// The first bytes of a file are enough for its headers and tables: a
// shared library's dynamic section and symbols lie well within this.
const std::streamsize kMaxRead = 64 * 1024 * 1024;

struct Object {
  std::string path;
  ElfTables tables;
};

// Reads in blocks until the end or kMaxRead; a longer file is parsed as if it ended there. An
// empty file fails in ReadElfTables. The object is filled in even when the result is false, so
// callers must test the result.
bool ReadObject(const std::string& path, Object* o) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::vector<unsigned char> bytes;
  bytes.reserve(1 << 20);
  char buf[65536];
  while (in && static_cast<std::streamsize>(bytes.size()) < kMaxRead) {
    in.read(buf, sizeof buf);
    bytes.insert(bytes.end(), buf, buf + in.gcount());
  }
  o->path = path;
  o->tables = ReadElfTables(bytes.data(), bytes.size());
  return o->tables.ok;
}

// "/a/b.so" gives "/a", "/b.so" gives "/" and "b.so" gives ".".
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// $ORIGIN and ${ORIGIN} replaced by the object's folder.
std::string Expand(const std::string& dir, const std::string& objectPath) {
  std::string out = dir;
  for (const char* token : {"${ORIGIN}", "$ORIGIN"}) {
    size_t at;
    while ((at = out.find(token)) != std::string::npos)
      out.replace(at, std::char_traits<char>::length(token), FolderOf(objectPath));
  }
  return out;
}

// Appends folders in the order of the lines, with included files expanded in place. The depth
// limit ends files that include each other, and a file that cannot be opened adds nothing.
void ReadConf(const std::string& root, const std::string& file, int depth, std::vector<std::string>* out) {
  if (depth > 8) return;
  std::ifstream in(root + file);
  std::string line;
  while (std::getline(in, line)) {
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos) continue;
    line = line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
    if (line.rfind("include", 0) == 0 && line.size() > 7 && (line[7] == ' ' || line[7] == '\t')) {
      std::string pattern = line.substr(line.find_first_not_of(" \t", 7));
      if (pattern[0] != '/') pattern = FolderOf(file) + "/" + pattern;
      glob_t g;
      if (glob((root + pattern).c_str(), 0, nullptr, &g) == 0) {
        // The matches begin with root, which is cut off here because the nested call puts it in
        // front again.
        for (size_t i = 0; i < g.gl_pathc; ++i) ReadConf(root, g.gl_pathv[i] + root.size(), depth + 1, out);
        globfree(&g);
      }
      continue;
    }
    if (line[0] == '/') out->push_back(root + line);
  }
}

// Keeps a reference to the system folders and a pointer to the result, so both must outlive it.
class Walker {
 public:
  Walker(const std::vector<std::string>& system, DependencyWalk* walk) : system_(system), walk_(walk) {}

  // The loaders stack points at objects living in the frames of the calls above; each call pops
  // its own entry before returning, so no pointer outlasts its object.
  void Visit(const Object& o, std::vector<const Object*>& loaders, int depth) {
    if (depth > kMaxDepth) return;
    loaders.push_back(&o);
    for (const std::string& name : o.tables.needed) {
      Object dep;
      std::vector<std::string> searched;
      if (!Find(name, o, loaders, &dep, &searched)) {
        // Recorded once for each object that needs the name, unlike found, which lists a path
        // once.
        walk_->missing.push_back({name, o.path, searched});
        continue;
      }
      // Stops cycles and repeated work. Paths are compared as text, so two spellings of one file
      // count as two.
      if (!seen_.insert(dep.path).second) continue;
      walk_->found.push_back(dep.path);
      Visit(dep, loaders, depth + 1);
    }
    loaders.pop_back();
  }

 private:
  bool Fits(const std::string& path, const Object& loader, Object* dep) {
    return ReadObject(path, dep) && dep->tables.is64 == loader.tables.is64 &&
           dep->tables.machine == loader.tables.machine;
  }

  bool Find(const std::string& name, const Object& o, const std::vector<const Object*>& loaders, Object* dep,
            std::vector<std::string>* searched) {
    // No folder is searched for such a name, so searched stays empty.
    if (name.find('/') != std::string::npos) return Fits(name, o, dep);
    std::vector<std::string> folders;
    // Visit has already pushed o, so the reverse order starts with its own DT_RPATH and moves
    // outwards to the first library. A loader that has a DT_RUNPATH contributes nothing here.
    if (!o.tables.hasRunpath)
      for (auto it = loaders.rbegin(); it != loaders.rend(); ++it)
        if (!(*it)->tables.hasRunpath)
          for (const std::string& d : (*it)->tables.rpath) folders.push_back(Expand(d, (*it)->path));
    for (const std::string& d : o.tables.runpath) folders.push_back(Expand(d, o.path));
    folders.insert(folders.end(), system_.begin(), system_.end());
    // The first fitting file wins; an unreadable one or one for another machine does not end the
    // search.
    for (const std::string& folder : folders)
      if (Fits(folder + "/" + name, o, dep)) return true;
    *searched = folders;
    return false;
  }

  const std::vector<std::string>& system_;
  DependencyWalk* walk_;
  std::set<std::string> seen_;
};

}  // namespace

// The order is the search order: configured folders come before the defaults. Folders are not
// checked for existence, and duplicates stay.
std::vector<std::string> SystemLibraryFolders(const std::string& root) {
  std::vector<std::string> folders;
  ReadConf(root, "/etc/ld.so.conf", 0, &folders);
#if defined(__x86_64__)
  const char* multiarch = "x86_64-linux-gnu";
#elif defined(__aarch64__)
  const char* multiarch = "aarch64-linux-gnu";
#elif defined(__i386__)
  const char* multiarch = "i386-linux-gnu";
#else
  const char* multiarch = nullptr;
#endif
  if (multiarch) {
    folders.push_back(root + "/lib/" + multiarch);
    folders.push_back(root + "/usr/lib/" + multiarch);
  }
  folders.push_back(root + "/lib");
  folders.push_back(root + "/usr/lib");
  return folders;
}

DependencyWalk WalkDependencies(const std::string& path, const std::vector<std::string>& systemFolders) {
  DependencyWalk walk;
  Object self;
  // Leaves readable false with both lists empty, so an empty missing list means success only when
  // readable is true.
  if (!ReadObject(path, &self)) return walk;
  walk.readable = true;
  Walker walker(systemFolders, &walk);
  std::vector<const Object*> loaders;
  walker.Visit(self, loaders, 0);
  return walk;
}
