#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli.h"
#include "support/exe_folder.h"

namespace cli {
namespace {

struct Entry {
  const char* name;
  const char* usage;
  CommandFn fn;
};

std::vector<Entry>& Registry() {
  static std::vector<Entry> commands;
  return commands;
}

HMODULE g_dll = nullptr;

void LoadRouter() {
  std::string dll = ExeFolder() + "\\SKF_USBKeyAPI_Korvan.dll";
  g_dll = LoadLibraryA(dll.c_str());
  if (!g_dll) {
    std::fprintf(stderr, "cannot load %s (error %lu)\n", dll.c_str(), GetLastError());
    std::exit(2);
  }
}

int Usage() {
  std::fprintf(stderr, "usage: korvan-cli COMMAND [ARGS]\ncommands:\n");
  for (const Entry& e : Registry()) std::fprintf(stderr, "  %s\n", e.usage);
  return 2;
}

}  // namespace

Command::Command(const char* name, const char* usage, CommandFn fn) {
  Registry().push_back({name, usage, fn});
}

FARPROC Export(const char* name) {
  FARPROC fn = GetProcAddress(g_dll, name);
  if (!fn) {
    std::fprintf(stderr, "SKF_USBKeyAPI_Korvan.dll lacks %s\n", name);
    std::exit(2);
  }
  return fn;
}

std::string Code(ULONG rv) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08lX", rv);
  return buf;
}

bool Connect(DEVHANDLE* hDev, std::string* name) {
  typedef ULONG(WINAPI * EnumDev)(BOOL, LPSTR, ULONG*);
  typedef ULONG(WINAPI * ConnectDev)(LPSTR, DEVHANDLE*);
  char list[1024] = {0};
  ULONG size = sizeof list;
  ULONG rv = Get<EnumDev>("SKF_EnumDev")(TRUE, list, &size);
  if (rv != SAR_OK) {
    std::printf("no token: no listed library reports a device (%s)\n", Code(rv).c_str());
    return false;
  }
  rv = Get<ConnectDev>("SKF_ConnectDev")(list, hDev);
  if (rv != SAR_OK) {
    std::printf("SKF_ConnectDev(%s): %s\n", list, Code(rv).c_str());
    return false;
  }
  if (name) *name = list;
  return true;
}

}  // namespace cli

int main(int argc, char** argv) {
  if (argc < 2) return cli::Usage();
  for (const cli::Entry& e : cli::Registry()) {
    if (std::strcmp(e.name, argv[1]) == 0) {
      cli::LoadRouter();
      return e.fn(cli::Args(argv + 2, argv + argc));
    }
  }
  return cli::Usage();
}
