// What every program we ship does with its arguments, and what korvan-cli
// takes from the folder it is started from.
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "harness.h"
#include "tools/korvan-cli/pe_image.h"

namespace {

// --help prints the usage on standard output and exits 0; a wrong argument
// is named on standard error, with exit status 2.
TEST(Programs, HelpAndWrongArguments) {
  const struct {
    const char* program;
    const char* args;
    DWORD exitCode;
    const char* out;  // contained in standard output ("": it is empty)
    const char* err;  // contained in standard error ("": it is empty)
  } cases[] = {
      {"korvan-cli.exe", "--help", 0, "Usage: korvan-cli", ""},
      {"korvan-cli.exe", "doctor --help", 0, "--inspect-only", ""},
      {"korvan-cli.exe", "bogus", 2, "", "korvan-cli: unknown command bogus"},
      {"korvan-cli.exe", "doctor --bogus", 2, "", "--bogus"},
      {"korvan-config.exe", "--help", 0, "korvan-config encode ENTRY...", ""},
      {"korvan-config.exe", "-h", 0, "korvan-config decode VALUE", ""},
      {"korvan-config.exe", "", 2, "", "korvan-config: no command given"},
      {"korvan-config.exe", "bogus", 2, "", "korvan-config: unknown command bogus"},
      {"korvan-config.exe", "--bogus", 2, "", "korvan-config: unknown option --bogus"},
      {"korvan-config.exe", "encode", 2, "", "korvan-config: encode needs at least one ENTRY"},
      {"korvan-config.exe", "decode a b", 2, "", "korvan-config: decode takes one VALUE, not 2"},
      {"korvan-config.exe", "write C:\\x.ini", 2, "", "korvan-config: write needs a FILE and at least one ENTRY"},
      {"korvan-companion.exe", "--help", 0, "korvan-companion --stop", ""},
      {"korvan-companion.exe", "/?", 0, "korvan-companion --stop", ""},
      {"korvan-companion.exe", "--bogus", 2, "", "korvan-companion: unknown argument --bogus"},
      {"korvan-companion.exe", "--stop now", 2, "", "korvan-companion: unknown argument --stop now"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.args);
    const harness::Run r = harness::RunProgram(c.program, c.args);
    EXPECT_EQ(c.exitCode, r.exitCode) << r.out << r.err;
    if (*c.out)
      EXPECT_NE(std::string::npos, r.out.find(c.out)) << r.out;
    else
      EXPECT_EQ("", r.out);
    if (*c.err) {
      EXPECT_NE(std::string::npos, r.err.find(c.err)) << r.err;
      EXPECT_NE(std::string::npos, r.err.find("--help")) << "says where the usage is: " << r.err;
    } else {
      EXPECT_EQ("", r.err);
    }
  }
}

// korvan-cli imports only DLLs that Windows takes from the system folder
// whatever folder the program is in (version.dll is not one: it is loaded
// from the system folder by full search flags at run time).
TEST(Programs, KorvanCliImportsOnlyKnownSystemDlls) {
  const std::vector<std::string> known = {"kernel32.dll", "advapi32.dll", "user32.dll", "gdi32.dll",
                                          "shell32.dll",  "msvcrt.dll",   "ole32.dll",  "oleaut32.dll"};
  HANDLE f = CreateFileA((ExeFolder() + "\\korvan-cli.exe").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, f);
  std::vector<unsigned char> bytes(GetFileSize(f, nullptr));
  DWORD n = 0;
  ASSERT_TRUE(ReadFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr));
  CloseHandle(f);
  const PeTables t = ReadPeTables(bytes.data(), n);
  ASSERT_TRUE(t.ok);
  ASSERT_FALSE(t.imports.empty());
  for (std::string name : t.imports) {
    for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_NE(known.end(), std::find(known.begin(), known.end(), name)) << name;
  }
}

}  // namespace
