// What every program we ship does with its arguments, and what korvan-cli
// takes from the folder it is started from.
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "harness.h"
#include "support/names.h"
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

// --help lists the commands a newcomer reads first before the others.
TEST(Programs, HelpListsDoctorListAndLogFirst) {
  const harness::Run r = harness::RunProgram("korvan-cli.exe", "--help");
  ASSERT_EQ(0u, r.exitCode) << r.err;
  std::vector<size_t> at;
  for (const char* name : {"\n  doctor ", "\n  list ", "\n  log ", "\n  apps ", "\n  verify-pin ", "\n  wait "}) {
    at.push_back(r.out.find(name));
    ASSERT_NE(std::string::npos, at.back()) << name << "\n" << r.out;
  }
  EXPECT_TRUE(std::is_sorted(at.begin(), at.begin() + 3)) << r.out;
  for (size_t i = 3; i < at.size(); ++i) EXPECT_LT(at[2], at[i]) << r.out;
}

// A copy of korvan-cli in a folder of a user's, with a DLL of that name
// planted beside it: run elevated, it loads the system folder's DLL and says
// which copy it passed over; not elevated, it takes the one beside it, as an
// application does. --version names this program's version and the file
// loaded.
TEST(Programs, ElevatedLoadsTheDllFromTheSystemFolderOnly) {
  const std::string dir = "C:\\copied-tools";
  CreateDirectoryA(dir.c_str(), nullptr);
  ASSERT_TRUE(CopyFileA((ExeFolder() + "\\korvan-cli.exe").c_str(), (dir + "\\korvan-cli.exe").c_str(), FALSE));
  const std::string planted = dir + "\\" KORVAN_DLL_FILE;
  ASSERT_TRUE(CopyFileA((ExeFolder() + "\\test_vendor.dll").c_str(), planted.c_str(), FALSE));
  char sys[MAX_PATH];
  const UINT n = GetSystemDirectoryA(sys, MAX_PATH);
  const std::string installed = std::string(sys, n) + "\\" KORVAN_DLL_FILE;

  const harness::Run elevated = harness::RunProgram(dir + "\\korvan-cli.exe", "--version");
  EXPECT_EQ(0u, elevated.exitCode) << elevated.out << elevated.err;
  EXPECT_EQ(0u, elevated.out.rfind("korvan-cli ", 0)) << elevated.out;
  EXPECT_NE(std::string::npos, elevated.out.find("\n" KORVAN_DLL_FILE " ")) << elevated.out;
  EXPECT_NE(std::string::npos, elevated.out.find("(" + installed + ")\n")) << elevated.out;
  EXPECT_EQ(std::string::npos, elevated.out.find(planted)) << elevated.out;
  EXPECT_NE(std::string::npos, elevated.err.find(planted + " beside the program is not loaded")) << elevated.err;
  // Any command that uses the DLL: the planted copy (a vendor library that
  // lists the demo token) is not asked.
  SetEnvironmentVariableA("TV_DEMO", "1");
  harness::ClearModuleList();
  const harness::Run list = harness::RunProgram(dir + "\\korvan-cli.exe", "list");
  EXPECT_EQ(std::string::npos, list.out.find("KORVAN-DEMO-0001")) << list.out;
  EXPECT_NE(std::string::npos, list.err.find(planted)) << list.err;

  const harness::Run limited =
      harness::RunProgram(dir + "\\korvan-cli.exe", "--version", "C:\\", harness::LimitedToken());
  EXPECT_NE(std::string::npos, limited.out.find("2.3.0.7 (" + planted + ")\n")) << limited.out << limited.err;
  EXPECT_EQ("", limited.err);
  SetEnvironmentVariableA("TV_DEMO", nullptr);
  DeleteFileA(planted.c_str());
  DeleteFileA((dir + "\\korvan-cli.exe").c_str());
  RemoveDirectoryA(dir.c_str());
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
