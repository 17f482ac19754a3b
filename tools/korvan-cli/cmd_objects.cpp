// apps, containers and cert: what the connected token holds.
#include <cstdio>
#include <string>
#include <vector>

#include "cli.h"

namespace {

const ULONG kMaxList = 64 * 1024;

// The names of a GM/T 0016 name list: each ended by a NUL, an empty name
// last. Bytes after the stated size are not looked at.
std::vector<std::string> Names(const std::string& list) {
  std::vector<std::string> names;
  size_t pos = 0;
  while (pos < list.size() && list[pos]) {
    size_t end = list.find('\0', pos);
    if (end == std::string::npos) end = list.size();
    names.push_back(list.substr(pos, end - pos));
    pos = end + 1;
  }
  return names;
}

// A name list by the size protocol: the size first, then the list.
template <typename Fn, typename H>
ULONG ReadList(Fn fn, H handle, std::vector<std::string>* names) {
  ULONG size = 0;
  ULONG rv = fn(handle, nullptr, &size);
  if (rv != SAR_OK) return rv;
  if (size > kMaxList) size = kMaxList;
  std::string list(size + 1, '\0');
  ULONG cap = size;
  rv = fn(handle, size ? &list[0] : nullptr, &cap);
  if (rv != SAR_OK) return rv;
  list.resize(cap < size ? cap : size);
  *names = Names(list);
  return SAR_OK;
}

bool OpenApp(DEVHANDLE hDev, const std::string& name, HAPPLICATION* hApp) {
  ULONG rv = cli::Get<PFN_SKF_OpenApplication>("SKF_OpenApplication")(hDev, const_cast<LPSTR>(name.c_str()), hApp);
  if (rv != SAR_OK) cli::Out("SKF_OpenApplication(" + cli::Shown(name) + "): " + cli::Code(rv) + "\n");
  return rv == SAR_OK;
}

struct {
  std::string app, container, out;
} g_opt;

int Apps() {
  DEVHANDLE hDev = nullptr;
  if (!cli::Connect(&hDev)) return 1;
  std::vector<std::string> apps;
  ULONG rv = ReadList(cli::Get<PFN_SKF_EnumApplication>("SKF_EnumApplication"), hDev, &apps);
  if (rv != SAR_OK) {
    cli::Out("SKF_EnumApplication: " + cli::Code(rv) + "\n");
    return 1;
  }
  for (const std::string& a : apps) cli::Out(cli::Shown(a) + "\n");
  return 0;
}

int Containers() {
  DEVHANDLE hDev = nullptr;
  HAPPLICATION hApp = nullptr;
  if (!cli::Connect(&hDev) || !OpenApp(hDev, g_opt.app, &hApp)) return 1;
  std::vector<std::string> containers;
  ULONG rv = ReadList(cli::Get<PFN_SKF_EnumContainer>("SKF_EnumContainer"), hApp, &containers);
  cli::Get<PFN_SKF_CloseApplication>("SKF_CloseApplication")(hApp);
  if (rv != SAR_OK) {
    cli::Out("SKF_EnumContainer: " + cli::Code(rv) + "\n");
    return 1;
  }
  for (const std::string& c : containers) cli::Out(cli::Shown(c) + "\n");
  return 0;
}

// One certificate of the container: its size first, then its bytes.
ULONG ReadCert(HCONTAINER hCon, BOOL bSignFlag, std::string* cert) {
  auto exportCert = cli::Get<PFN_SKF_ExportCertificate>("SKF_ExportCertificate");
  ULONG len = 0;
  ULONG rv = exportCert(hCon, bSignFlag, nullptr, &len);
  if (rv != SAR_OK) return rv;
  if (len > kMaxList) len = kMaxList;
  cert->assign(len, '\0');
  ULONG cap = len;
  rv = exportCert(hCon, bSignFlag, len ? reinterpret_cast<BYTE*>(&(*cert)[0]) : nullptr, &cap);
  if (rv == SAR_OK) cert->resize(cap < len ? cap : len);
  return rv;
}

bool WriteFileBytes(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

int Cert() {
  const std::string& out = g_opt.out;
  DEVHANDLE hDev = nullptr;
  HAPPLICATION hApp = nullptr;
  if (!cli::Connect(&hDev) || !OpenApp(hDev, g_opt.app, &hApp)) return 1;
  HCONTAINER hCon = nullptr;
  ULONG rv = cli::Get<PFN_SKF_OpenContainer>("SKF_OpenContainer")(hApp, const_cast<LPSTR>(g_opt.container.c_str()), &hCon);
  if (rv != SAR_OK) {
    cli::Out("SKF_OpenContainer(" + cli::Shown(g_opt.container) + "): " + cli::Code(rv) + "\n");
    cli::Get<PFN_SKF_CloseApplication>("SKF_CloseApplication")(hApp);
    return 1;
  }
  int status = 0;
  const struct {
    BOOL flag;
    const char* kind;  // in the file name
    msg::Id shown;
  } kinds[] = {{TRUE, "sign", msg::kCertSign}, {FALSE, "enc", msg::kCertEnc}};
  for (const auto& k : kinds) {
    std::string cert;
    rv = ReadCert(hCon, k.flag, &cert);
    if (rv != SAR_OK) {
      cli::Say(msg::kCertFailed, msg::T(k.shown), cli::Code(rv).c_str());
      status = 1;
    } else if (!out.empty()) {
      std::string path = out + "." + k.kind + ".cer";
      if (WriteFileBytes(path, cert)) {
        cli::Say(msg::kCertWritten, msg::T(k.shown), static_cast<unsigned>(cert.size()), cli::Shown(path).c_str());
      } else {
        cli::Say(msg::kCertCannotWrite, msg::T(k.shown), cli::Shown(path).c_str());
        status = 1;
      }
    } else {
      std::string line = cli::Format(msg::kCertHex, msg::T(k.shown), static_cast<unsigned>(cert.size()));
      char hex[4];
      for (unsigned char b : cert) std::snprintf(hex, sizeof hex, " %02x", b), line += hex;
      cli::Out(line + "\n");
    }
  }
  cli::Get<PFN_SKF_CloseContainer>("SKF_CloseContainer")(hCon);
  cli::Get<PFN_SKF_CloseApplication>("SKF_CloseApplication")(hApp);
  return status;
}

void AppOption(CLI::App& c) { c.add_option("APP", g_opt.app, msg::T(msg::kHelpAppName))->required(); }

cli::Command apps_cmd("apps", msg::kHelpApps, [](CLI::App&) {}, Apps);
cli::Command containers_cmd("containers", msg::kHelpContainers, AppOption, Containers);
cli::Command cert_cmd(
    "cert", msg::kHelpCert,
    [](CLI::App& c) {
      AppOption(c);
      c.add_option("CONTAINER", g_opt.container, msg::T(msg::kHelpContainer))->required();
      c.add_option("--out", g_opt.out, msg::T(msg::kHelpOut))->option_text("FILE");
    },
    Cert);

}  // namespace
