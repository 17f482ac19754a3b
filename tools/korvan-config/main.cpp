// korvan-config: makes and reads the encoded module list of Config.ini, under
// the key setting this build was made with.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "config_encode.h"
#include "support/config_decode.h"
#include "support/names.h"

namespace {


int Usage() {
  std::fprintf(stderr,
               "usage:\n"
               "  korvan-config encode \"LIST\"        print the value of %s for LIST\n"
               "  korvan-config decode VALUE         print the module list that VALUE holds\n"
               "  korvan-config write FILE \"LIST\"    write [%s] %s=<value of LIST> into FILE\n"
               "LIST: vendor DLL names or paths, separated by blanks\n",
               CONFIG_KEY, CONFIG_SECTION, CONFIG_KEY);
  return 2;
}

// The value of LIST, or an empty text after a message.
std::string Encode(const char* list) {
  std::string value = EncodeConfigValue(list);
  if (value.empty())
    std::fprintf(stderr, "korvan-config: the list is longer than %u characters\n",
                 static_cast<unsigned>(kConfigTextMax));
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string cmd = argv[1];
  if (cmd == "encode" && argc == 3) {
    std::string value = Encode(argv[2]);
    if (value.empty()) return 1;
    std::printf("%s\n", value.c_str());
    return 0;
  }
  if (cmd == "decode" && argc == 3) {
    std::string text = DecodeConfigValue(argv[2]);
    if (text.empty()) {
      std::fflush(stdout);
      std::fprintf(stderr, "korvan-config: the value does not decode to a text under this build's key\n");
      return 1;
    }
    std::printf("%s\n", text.c_str());
    return 0;
  }
  if (cmd == "write" && argc == 4) {
    std::string value = Encode(argv[3]);
    if (value.empty()) return 1;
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
  return Usage();
}
