// list and info: finding the token and what it says of itself.
#include <cstdio>

#include "cli.h"

namespace {

typedef ULONG(WINAPI* EnumDev)(BOOL, LPSTR, ULONG*);
typedef ULONG(WINAPI* ConnectDev)(LPSTR, DEVHANDLE*);

int List(const cli::Args&) {
  char list[1024] = {0};
  ULONG size = sizeof list;
  ULONG rv = cli::Get<EnumDev>("SKF_EnumDev")(TRUE, list, &size);
  if (rv != SAR_OK) {
    std::printf("no token: no listed library reports a device (%s)\n", cli::Code(rv).c_str());
    return 1;
  }
  std::printf("%s\n", list);
  return 0;
}

int Info(const cli::Args& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: korvan-cli info NAME\n");
    return 2;
  }
  // A process reaches a token only after its own enumeration.
  char list[1024] = {0};
  ULONG size = sizeof list;
  cli::Get<EnumDev>("SKF_EnumDev")(TRUE, list, &size);
  DEVHANDLE hDev = nullptr;
  ULONG rv = cli::Get<ConnectDev>("SKF_ConnectDev")(const_cast<LPSTR>(args[0].c_str()), &hDev);
  std::printf("SKF_ConnectDev(%s): %s, hDev=%p\n", args[0].c_str(), cli::Code(rv).c_str(), hDev);
  return rv == SAR_OK ? 0 : 1;
}

cli::Command list_cmd("list", "list                 the token's name, from the first listed library that has one", List);
cli::Command info_cmd("info", "info NAME            connect to the token and show what it says of itself", Info);

}  // namespace
