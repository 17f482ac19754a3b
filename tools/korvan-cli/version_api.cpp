#include "version_api.h"

#include <cstdio>
#include <cstring>
#include <vector>

#ifndef LOAD_LIBRARY_SEARCH_SYSTEM32
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800
#endif

namespace cli {
namespace {

struct VersionApi {
  decltype(&GetFileVersionInfoSizeA) size = nullptr;
  decltype(&GetFileVersionInfoA) info = nullptr;
  decltype(&VerQueryValueA) query = nullptr;
};

const VersionApi& Api() {
  static const VersionApi api = [] {
    VersionApi a;
    HMODULE h = LoadLibraryExA("version.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!h) {
      // A system without the search flags: the system folder by full path.
      char sys[MAX_PATH];
      UINT n = GetSystemDirectoryA(sys, MAX_PATH);
      if (n > 0 && n + sizeof "\\version.dll" <= MAX_PATH)
        h = LoadLibraryA((std::string(sys, n) + "\\version.dll").c_str());
    }
    if (!h) return a;
    a.size = reinterpret_cast<decltype(a.size)>(GetProcAddress(h, "GetFileVersionInfoSizeA"));
    a.info = reinterpret_cast<decltype(a.info)>(GetProcAddress(h, "GetFileVersionInfoA"));
    a.query = reinterpret_cast<decltype(a.query)>(GetProcAddress(h, "VerQueryValueA"));
    if (!a.size || !a.info || !a.query) a = VersionApi();
    return a;
  }();
  return api;
}

}  // namespace

VersionInfo ReadVersion(const std::string& path) {
  VersionInfo v;
  const VersionApi& api = Api();
  if (!api.size) return v;
  DWORD handle = 0;
  DWORD size = api.size(path.c_str(), &handle);
  if (!size) return v;
  std::vector<char> data(size);
  if (!api.info(path.c_str(), 0, size, data.data())) return v;
  v.present = true;
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT len = 0;
  if (api.query(data.data(), "\\", reinterpret_cast<void**>(&fixed), &len) && fixed && len >= sizeof *fixed) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
                  HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
    v.version = buf;
  }
  struct {
    WORD language, codePage;
  }* tr = nullptr;
  if (api.query(data.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&tr), &len) && tr && len >= 4) {
    auto text = [&](const char* name) {
      char key[96];
      std::snprintf(key, sizeof key, "\\StringFileInfo\\%04x%04x\\%s", tr->language, tr->codePage, name);
      char* value = nullptr;
      UINT n = 0;
      if (api.query(data.data(), key, reinterpret_cast<void**>(&value), &n) && value && n)
        return std::string(value, strnlen(value, n));
      return std::string();
    };
    v.company = text("CompanyName");
    v.product = text("ProductName");
  }
  return v;
}

}  // namespace cli
