// The version resources of the built DLL, companion and tools, read back
// the way Windows shows them in a file's properties.
#include <windows.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "harness.h"
#include "support/exe_folder.h"

namespace {

struct Built {
  const char* file;
  DWORD type;  // VFT_DLL or VFT_APP
};

const Built kBuilt[] = {
    {"SKF_USBKeyAPI_Korvan.dll", VFT_DLL}, {"korvan-companion.exe", VFT_APP},
    {"korvan-cli.exe", VFT_APP},           {"korvan-config.exe", VFT_APP},
    {"korvan-pin-preview.exe", VFT_APP},   {"bench-routing.exe", VFT_APP},
    {"bench-wait.exe", VFT_APP},
};

// The string tables that every file carries: English (US) and Chinese (PRC).
const char* const kTables[] = {"040904b0", "080404b0"};

std::vector<char> VersionInfo(const std::string& path) {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
  std::vector<char> data(size);
  if (size && !GetFileVersionInfoA(path.c_str(), 0, size, data.data())) data.clear();
  return data;
}

std::wstring Value(std::vector<char>& info, const char* table, const char* name) {
  std::string sub = std::string("\\StringFileInfo\\") + table + "\\" + name;
  std::wstring wsub(sub.begin(), sub.end());
  wchar_t* text = nullptr;
  UINT len = 0;
  if (!VerQueryValueW(info.data(), wsub.c_str(), reinterpret_cast<void**>(&text), &len) || !text)
    return L"(missing)";
  return std::wstring(text);
}

std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

bool HasNonAscii(const std::wstring& s) {
  for (wchar_t c : s)
    if (c > 0x7f) return true;
  return false;
}

TEST(Version, EveryBuiltFileCarriesTheProjectVersionInBothLanguages) {
  const std::wstring version = Wide(KORVAN_VERSION);
  for (const Built& b : kBuilt) {
    SCOPED_TRACE(b.file);
    std::vector<char> info = VersionInfo(ExeFolder() + "\\" + b.file);
    ASSERT_FALSE(info.empty()) << "no version resource";

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT len = 0;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &len));
    ASSERT_GE(len, sizeof *fixed);
    const DWORD ms = MAKELONG(KORVAN_VERSION_MINOR, KORVAN_VERSION_MAJOR);
    const DWORD ls = MAKELONG(0, KORVAN_VERSION_PATCH);
    EXPECT_EQ(ms, fixed->dwFileVersionMS);
    EXPECT_EQ(ls, fixed->dwFileVersionLS);
    EXPECT_EQ(ms, fixed->dwProductVersionMS);
    EXPECT_EQ(ls, fixed->dwProductVersionLS);
    EXPECT_EQ(b.type, fixed->dwFileType);

    // Both tables are announced, as language and code page words.
    WORD* translations = nullptr;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\VarFileInfo\\Translation",
                               reinterpret_cast<void**>(&translations), &len));
    ASSERT_EQ(8u, len);
    EXPECT_EQ(0x0409, translations[0]);
    EXPECT_EQ(1200, translations[1]);
    EXPECT_EQ(0x0804, translations[2]);
    EXPECT_EQ(1200, translations[3]);

    std::string stem = std::string(b.file).substr(0, std::string(b.file).rfind('.'));
    for (const char* table : kTables) {
      SCOPED_TRACE(table);
      EXPECT_EQ(version, Value(info, table, "FileVersion"));
      EXPECT_EQ(version, Value(info, table, "ProductVersion"));
      EXPECT_EQ(Wide(b.file), Value(info, table, "OriginalFilename"));
      EXPECT_EQ(Wide(stem), Value(info, table, "InternalName"));
      EXPECT_EQ(L"Korvan", Value(info, table, "CompanyName"));
      EXPECT_NE(std::wstring::npos, Value(info, table, "LegalCopyright").find(L"Korvan"));
      EXPECT_NE(std::wstring::npos, Value(info, table, "ProductName").find(L"Korvan"));
    }
    // The descriptions are the English and the Chinese text, not one copied.
    std::wstring en = Value(info, "040904b0", "FileDescription");
    std::wstring zh = Value(info, "080404b0", "FileDescription");
    EXPECT_FALSE(HasNonAscii(en)) << "English description";
    EXPECT_TRUE(HasNonAscii(zh)) << "Chinese description";
    EXPECT_NE(L"(missing)", en);
  }
}

TEST(Version, TheDllsChineseDescriptionReadsAsWritten) {
  std::vector<char> info = VersionInfo(ExeFolder() + "\\SKF_USBKeyAPI_Korvan.dll");
  ASSERT_FALSE(info.empty());
  // 多厂商 USBKey SKF 接口库
  EXPECT_EQ(L"\u591a\u5382\u5546 USBKey SKF \u63a5\u53e3\u5e93",
            Value(info, "080404b0", "FileDescription"));
}

// Its own version, then the DLL's: run elevated (as Wine's user is), the
// system folder's DLL, where the harness put this build's.
TEST(Version, CliPrintsItsOwnAndTheDllsVersionAsWindowsReportsThem) {
  harness::Run r = harness::RunProgram("korvan-cli.exe", "--version");
  EXPECT_EQ(0u, r.exitCode);
  EXPECT_EQ("", r.err);
  char sys[MAX_PATH];
  const std::string system(sys, GetSystemDirectoryA(sys, MAX_PATH));
  std::string expected = std::string("korvan-cli ") + KORVAN_VERSION + ".0 (" + ExeFolder() + "\\korvan-cli.exe)\n" +
                         "SKF_USBKeyAPI_Korvan.dll " + KORVAN_VERSION + ".0 (" + system +
                         "\\SKF_USBKeyAPI_Korvan.dll)\n";
  EXPECT_EQ(expected, r.out);
}

}  // namespace
