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
  if (rv != SAR_OK) std::printf("SKF_OpenApplication(%s): %s\n", name.c_str(), cli::Code(rv).c_str());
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
    std::printf("SKF_EnumApplication: %s\n", cli::Code(rv).c_str());
    return 1;
  }
  for (const std::string& a : apps) std::printf("%s\n", a.c_str());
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
    std::printf("SKF_EnumContainer: %s\n", cli::Code(rv).c_str());
    return 1;
  }
  for (const std::string& c : containers) std::printf("%s\n", c.c_str());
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
    std::printf("SKF_OpenContainer(%s): %s\n", g_opt.container.c_str(), cli::Code(rv).c_str());
    cli::Get<PFN_SKF_CloseApplication>("SKF_CloseApplication")(hApp);
    return 1;
  }
  int status = 0;
  const struct {
    BOOL flag;
    const char* kind;
  } kinds[] = {{TRUE, "sign"}, {FALSE, "enc"}};
  for (const auto& k : kinds) {
    std::string cert;
    rv = ReadCert(hCon, k.flag, &cert);
    if (rv != SAR_OK) {
      std::printf("%s certificate: %s\n", k.kind, cli::Code(rv).c_str());
      status = 1;
    } else if (!out.empty()) {
      std::string path = out + "." + k.kind + ".cer";
      if (WriteFileBytes(path, cert)) {
        std::printf("%s certificate: %u bytes to %s\n", k.kind, static_cast<unsigned>(cert.size()),
                    path.c_str());
      } else {
        std::printf("%s certificate: cannot write %s\n", k.kind, path.c_str());
        status = 1;
      }
    } else {
      std::printf("%s certificate (%u bytes):", k.kind, static_cast<unsigned>(cert.size()));
      for (unsigned char b : cert) std::printf(" %02x", b);
      std::printf("\n");
    }
  }
  cli::Get<PFN_SKF_CloseContainer>("SKF_CloseContainer")(hCon);
  cli::Get<PFN_SKF_CloseApplication>("SKF_CloseApplication")(hApp);
  return status;
}

void AppOption(CLI::App& c) { c.add_option("APP", g_opt.app, "the application's name on the token")->required(); }

cli::Command apps_cmd("apps", "the applications on the token", [](CLI::App&) {}, Apps);
cli::Command containers_cmd("containers", "the containers of an application", AppOption, Containers);
cli::Command cert_cmd(
    "cert", "the signature and encryption certificates of a container, as hex or to files",
    [](CLI::App& c) {
      AppOption(c);
      c.add_option("CONTAINER", g_opt.container, "the container's name")->required();
      c.add_option("--out", g_opt.out, "write FILE.sign.cer and FILE.enc.cer instead")->option_text("FILE");
    },
    Cert);

}  // namespace
