#include "log_path.h"

#include <cstring>

#include "support/names.h"

namespace {

// The file name part of the default paths, after "C:\".
const char* FileName(const char* path) { return std::strrchr(path, '\\') + 1; }

bool Compose(char* out, size_t size, const char* folder, size_t folderLen, const char* file) {
  const size_t fileLen = std::strlen(file);
  if (folderLen + 1 + fileLen + 1 > size) return false;
  std::memcpy(out, folder, folderLen);
  out[folderLen] = '\\';
  std::memcpy(out + folderLen + 1, file, fileLen + 1);
  return true;
}

// The folder with single backslashes and none at the end, or false.
bool CleanFolder(const char* in, char* out, size_t size, size_t* outLen) {
  const unsigned char c0 = static_cast<unsigned char>(in[0]);
  if (!((c0 >= 'A' && c0 <= 'Z') || (c0 >= 'a' && c0 <= 'z')) || in[1] != ':' || in[2] != '\\') return false;
  size_t n = 0;
  const char* component = nullptr;
  for (const char* p = in;; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '\\' || c == 0) {
      if (component) {
        const size_t len = static_cast<size_t>(p - component);
        if ((len == 1 && component[0] == '.') || (len == 2 && component[0] == '.' && component[1] == '.'))
          return false;
        // A name that ends in a dot or a space is not the name it shows.
        if (component[len - 1] == '.' || component[len - 1] == ' ') return false;
        component = nullptr;
      }
      if (c == 0) break;
      if (n > 0 && out[n - 1] == '\\') continue;
    } else {
      if (c < 0x20 || c == 0x7f || c == '/' || (c == ':' && p != in + 1) || c == '*' || c == '?' || c == '"' ||
          c == '<' || c == '>' || c == '|')
        return false;
      if (!component && p != in) component = p;
    }
    if (n + 1 >= size) return false;
    out[n++] = static_cast<char>(c);
  }
  while (n > 3 && out[n - 1] == '\\') --n;
  if (n == 3) n = 2;  // the drive's root: "D:" + "\" + the file
  out[n] = 0;
  *outLen = n;
  return true;
}

}  // namespace

LogPaths LogPathsFor(const char* folder) {
  LogPaths paths;
  std::strcpy(paths.log, KORVAN_LOG_PATH);
  std::strcpy(paths.rotated, KORVAN_LOG_ROTATED_PATH);
  paths.refused = false;
  if (!folder || !*folder) return paths;
  char clean[sizeof paths.log];
  size_t len = 0;
  LogPaths chosen;
  chosen.refused = false;
  if (CleanFolder(folder, clean, sizeof clean, &len) &&
      Compose(chosen.log, sizeof chosen.log, clean, len, FileName(KORVAN_LOG_PATH)) &&
      Compose(chosen.rotated, sizeof chosen.rotated, clean, len, FileName(KORVAN_LOG_ROTATED_PATH)))
    return chosen;
  paths.refused = true;
  return paths;
}
