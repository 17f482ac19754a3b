// list and info: finding the token and what it says of itself.
#include <cstdio>
#include <string>

#include "cli.h"

namespace {

// A fixed-size text field of DEVINFO, which need not end in a NUL.
template <size_t N>
std::string Field(const CHAR (&text)[N]) {
  size_t n = 0;
  while (n < N && text[n]) ++n;
  return std::string(text, n);
}

void PrintDevInfo(const DEVINFO& d) {
  std::printf("Version          %u.%u\n", d.Version.major, d.Version.minor);
  std::printf("Manufacturer     %s\n", Field(d.Manufacturer).c_str());
  std::printf("Issuer           %s\n", Field(d.Issuer).c_str());
  std::printf("Label            %s\n", Field(d.Label).c_str());
  std::printf("SerialNumber     %s\n", Field(d.SerialNumber).c_str());
  std::printf("HWVersion        %u.%u\n", d.HWVersion.major, d.HWVersion.minor);
  std::printf("FirmwareVersion  %u.%u\n", d.FirmwareVersion.major, d.FirmwareVersion.minor);
  std::printf("AlgSymCap        0x%08lX\n", d.AlgSymCap);
  std::printf("AlgAsymCap       0x%08lX\n", d.AlgAsymCap);
  std::printf("AlgHashCap       0x%08lX\n", d.AlgHashCap);
  std::printf("DevAuthAlgId     0x%08lX\n", d.DevAuthAlgId);
  std::printf("TotalSpace       %lu\n", d.TotalSpace);
  std::printf("FreeSpace        %lu\n", d.FreeSpace);
  std::printf("MaxECCBufferSize %lu\n", d.MaxECCBufferSize);
  std::printf("MaxBufferSize    %lu\n", d.MaxBufferSize);
}

int List() {
  char list[1024] = {0};
  ULONG size = sizeof list;
  ULONG rv = cli::Get<PFN_SKF_EnumDev>("SKF_EnumDev")(TRUE, list, &size);
  if (rv != SAR_OK) {
    std::printf("no token: no listed library reports a device (%s)\n", cli::Code(rv).c_str());
    return 1;
  }
  std::printf("%s\n", list);
  return 0;
}

std::string g_infoName;

int Info() {
  // A process reaches a token only after its own enumeration.
  char list[1024] = {0};
  ULONG size = sizeof list;
  cli::Get<PFN_SKF_EnumDev>("SKF_EnumDev")(TRUE, list, &size);
  DEVHANDLE hDev = nullptr;
  ULONG rv = cli::Get<PFN_SKF_ConnectDev>("SKF_ConnectDev")(&g_infoName[0], &hDev);
  std::printf("SKF_ConnectDev(%s): %s, hDev=%p\n", g_infoName.c_str(), cli::Code(rv).c_str(), hDev);
  if (rv != SAR_OK) return 1;
  DEVINFO info = {};
  rv = cli::Get<PFN_SKF_GetDevInfo>("SKF_GetDevInfo")(hDev, &info);
  if (rv != SAR_OK) {
    std::printf("SKF_GetDevInfo: %s\n", cli::Code(rv).c_str());
    return 1;
  }
  PrintDevInfo(info);
  return 0;
}

cli::Command list_cmd("list", "the token's name, from the first listed library that has one", [](CLI::App&) {},
                      List);
cli::Command info_cmd(
    "info", "connect to the token and show what it says of itself",
    [](CLI::App& c) { c.add_option("NAME", g_infoName, "the token's name, as list shows it")->required(); }, Info);

}  // namespace
