// korvan-config: makes and reads the encoded module list of Config.ini, under
// the key setting this build was made with.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "config_encode.h"
#include "list_check.h"
#include "support/config_decode.h"
#include "support/names.h"

namespace {


const char kUsage[] =
    "usage:\n"
    "  korvan-config encode ENTRY...       print the value of " CONFIG_KEY " for the entries\n"
    "  korvan-config decode VALUE          print the module list that VALUE holds\n"
    "  korvan-config write FILE ENTRY...   write [" CONFIG_SECTION "] " CONFIG_KEY "=<value of the entries> into FILE\n"
    "  korvan-config --help                this text\n"
    "ENTRY: a vendor DLL name or path, one per argument, without blanks\n";

// What is wrong with the arguments, on standard error; exit status 2.
int Wrong(const std::string& what) {
  std::fprintf(stderr, "korvan-config: %s\nRun korvan-config --help for the usage.\n", what.c_str());
  return 2;
}

// The value of the entries argv[first..argc-1], or an empty text after a
// message: entries the DLL cannot take (a blank in one, say) are wrong
// arguments. Warnings go to standard error and do not stop the encoding.
std::string Encode(int argc, char** argv, int first) {
  const ModuleListCheck check = ComposeModuleList(std::vector<std::string>(argv + first, argv + argc));
  if (!check.error.empty()) {
    Wrong(check.error);
    return std::string();
  }
  for (const std::string& w : check.warnings) std::fprintf(stderr, "korvan-config: warning: %s\n", w.c_str());
  return EncodeConfigValue(check.text);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Wrong("no command given");
  const std::string cmd = argv[1];
  if (cmd == "--help" || cmd == "-h" || cmd == "/?") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (!cmd.empty() && cmd[0] == '-') return Wrong("unknown option " + cmd);
  if (cmd == "encode") {
    if (argc < 3) return Wrong("encode needs at least one ENTRY");
    std::string value = Encode(argc, argv, 2);
    if (value.empty()) return 2;
    std::printf("%s\n", value.c_str());
    return 0;
  }
  if (cmd == "decode") {
    if (argc != 3) return Wrong("decode takes one VALUE, not " + std::to_string(argc - 2));
    std::string text = DecodeConfigValue(argv[2]);
    if (text.empty()) {
      std::fflush(stdout);
      std::fprintf(stderr, "korvan-config: the value does not decode to a text under this build's key\n");
      return 1;
    }
    std::printf("%s\n", text.c_str());
    return 0;
  }
  if (cmd == "write") {
    if (argc < 4) return Wrong("write needs a FILE and at least one ENTRY");
    std::string value = Encode(argc, argv, 3);
    if (value.empty()) return 2;
    // A bare file name would make the profile API write into the Windows
    // directory: resolve it against the current directory first.
    char full[MAX_PATH];
    DWORD n = GetFullPathNameA(argv[2], MAX_PATH, full, nullptr);
    if (n == 0 || n >= MAX_PATH) {
      std::fprintf(stderr, "korvan-config: bad file name %s\n", argv[2]);
      return 1;
    }
    if (!WritePrivateProfileStringA(CONFIG_SECTION, CONFIG_KEY, value.c_str(), full)) {
      std::fprintf(stderr, "korvan-config: cannot write %s (error %lu)\n", full, GetLastError());
      return 1;
    }
    std::printf("%s\n", full);
    return 0;
  }
  return Wrong("unknown command " + cmd);
}
