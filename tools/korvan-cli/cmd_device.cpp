// list and info: finding the token and what it says of itself.
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "cli.h"
#include "discovery/enum_probe.h"

namespace {

// A fixed-size text field of DEVINFO, which need not end in a NUL.
template <size_t N>
std::string Field(const CHAR (&text)[N]) {
  size_t n = 0;
  while (n < N && text[n]) ++n;
  return cli::Shown(std::string(text, n));
}

// DEVINFO's fields by their names, which are not translated.
void Printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  char line[512];
  int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n > 0) cli::Out(std::string(line, n < static_cast<int>(sizeof line) ? n : sizeof line - 1));
}

void PrintDevInfo(const DEVINFO& d) {
  Printf("Version          %u.%u\n", d.Version.major, d.Version.minor);
  Printf("Manufacturer     %s\n", Field(d.Manufacturer).c_str());
  Printf("Issuer           %s\n", Field(d.Issuer).c_str());
  Printf("Label            %s\n", Field(d.Label).c_str());
  Printf("SerialNumber     %s\n", Field(d.SerialNumber).c_str());
  Printf("HWVersion        %u.%u\n", d.HWVersion.major, d.HWVersion.minor);
  Printf("FirmwareVersion  %u.%u\n", d.FirmwareVersion.major, d.FirmwareVersion.minor);
  Printf("AlgSymCap        0x%08lX\n", d.AlgSymCap);
  Printf("AlgAsymCap       0x%08lX\n", d.AlgAsymCap);
  Printf("AlgHashCap       0x%08lX\n", d.AlgHashCap);
  Printf("DevAuthAlgId     0x%08lX\n", d.DevAuthAlgId);
  Printf("TotalSpace       %lu\n", d.TotalSpace);
  Printf("FreeSpace        %lu\n", d.FreeSpace);
  Printf("MaxECCBufferSize %lu\n", d.MaxECCBufferSize);
  Printf("MaxBufferSize    %lu\n", d.MaxBufferSize);
}

// The library that serves a name the router lists, as the libraries of
// the module list answer this process: in all-token mode the router joins
// their devices so; in first-token mode it lists the first one's only.
std::string LibraryOf(const std::string& name, const cli::ServedTokens& served) {
  for (const ListedToken& t : served.tokens)
    if (t.name == name) return cli::Shown(served.libraries[t.library]);
  return msg::T(msg::kLibraryUnknown);
}

bool g_namesOnly = false;  // list --names

// One line per device: its name, a tab, the library that serves it; with
// --names the name alone, for scripts.
int List() {
  char list[ENUM_BUFFER_SIZE + 1] = {0};
  ULONG size = ENUM_BUFFER_SIZE;
  ULONG rv = cli::Get<PFN_SKF_EnumDev>("SKF_EnumDev")(TRUE, list, &size);
  if (rv != SAR_OK) {
    cli::Say(msg::kNoToken, cli::Code(rv).c_str());
    return 1;
  }
  const std::vector<std::string> names =
      NamesInList(list, size < ENUM_BUFFER_SIZE ? size + 1 : ENUM_BUFFER_SIZE + 1);
  if (g_namesOnly) {
    for (const std::string& name : names) cli::Out(cli::Shown(name) + "\n");
    return 0;
  }
  const cli::ServedTokens served = cli::ServingLibraries();
  for (const std::string& name : names) cli::Out(cli::Shown(name) + "\t" + LibraryOf(name, served) + "\n");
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
  cli::Say(msg::kInfoConnect, cli::Shown(g_infoName).c_str(), cli::Code(rv).c_str(), hDev);
  if (rv != SAR_OK) return 1;
  DEVINFO info = {};
  rv = cli::Get<PFN_SKF_GetDevInfo>("SKF_GetDevInfo")(hDev, &info);
  if (rv != SAR_OK) {
    cli::Out("SKF_GetDevInfo: " + cli::Code(rv) + "\n");
    return 1;
  }
  PrintDevInfo(info);
  return 0;
}

cli::Command list_cmd(
    "list", msg::kHelpList, [](CLI::App& c) { c.add_flag("--names", g_namesOnly, msg::T(msg::kHelpNames)); }, List);
cli::Command info_cmd(
    "info", msg::kHelpInfo,
    [](CLI::App& c) { c.add_option("NAME", g_infoName, msg::T(msg::kHelpInfoName))->required(); }, Info);

}  // namespace
