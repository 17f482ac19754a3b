// The built DLL's own export directory: every name at its ordinal, found
// by either, nothing else (no decorated names, no ordinal 105), and each
// export taking exactly its argument words off the stack. This list is kept
// apart from the one the module-definition file is made from.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "fixture.h"
#include "gtest/gtest.h"

namespace fwd {
namespace {

struct ExpectedExport {
  const char* name;
  WORD ordinal;
  int words;
};

const ExpectedExport kExports[] = {
    {"SKF_WaitForDevEvent", 26, 3}, {"SKF_CancelWaitForDevEvent", 27, 0}, {"SKF_EnumDev", 28, 3},
    {"SKF_ConnectDev", 29, 2}, {"SKF_DisConnectDev", 30, 1}, {"SKF_GetDevState", 31, 2},
    {"SKF_SetLabel", 32, 2}, {"SKF_GetDevInfo", 33, 2}, {"SKF_LockDev", 34, 2},
    {"SKF_UnlockDev", 35, 1}, {"SKF_Transmit", 36, 5}, {"SKF_ChangeDevAuthKey", 37, 3},
    {"SKF_DevAuth", 38, 3}, {"SKF_ChangePIN", 39, 5}, {"SKF_GetPINInfo", 40, 5},
    {"SKF_VerifyPIN", 41, 4}, {"SKF_UnblockPIN", 42, 4}, {"SKF_ClearSecureState", 43, 1},
    {"SKF_CreateApplication", 44, 8}, {"SKF_EnumApplication", 45, 3},
    {"SKF_DeleteApplication", 46, 2}, {"SKF_OpenApplication", 47, 3},
    {"SKF_CloseApplication", 48, 1}, {"SKF_CreateFile", 49, 5}, {"SKF_DeleteFile", 50, 2},
    {"SKF_EnumFiles", 51, 3}, {"SKF_GetFileInfo", 52, 3}, {"SKF_ReadFile", 53, 6},
    {"SKF_WriteFile", 54, 5}, {"SKF_CreateContainer", 55, 3}, {"SKF_DeleteContainer", 56, 2},
    {"SKF_OpenContainer", 57, 3}, {"SKF_CloseContainer", 58, 1}, {"SKF_EnumContainer", 59, 3},
    {"SKF_GetContianerProperty", 60, 2}, {"SKF_ImportCertificate", 61, 4},
    {"SKF_ExportCertificate", 62, 4}, {"SKF_GenRandom", 63, 3}, {"SKF_GenExtRSAKey", 64, 3},
    {"SKF_GenRSAKeyPair", 65, 3}, {"SKF_ImportRSAKeyPair", 66, 6}, {"SKF_RSASignData", 67, 5},
    {"SKF_RSAVerify", 68, 6}, {"SKF_RSAExportSessionKey", 69, 6},
    {"SKF_ExtRSAPubKeyOperation", 70, 6}, {"SKF_ExtRSAPriKeyOperation", 71, 6},
    {"SKF_GenECCKeyPair", 72, 3}, {"SKF_ImportECCKeyPair", 73, 2}, {"SKF_ECCSignData", 74, 4},
    {"SKF_ECCVerify", 75, 5}, {"SKF_ECCExportSessionKey", 76, 5}, {"SKF_ExtECCEncrypt", 77, 5},
    {"SKF_ExtECCDecrypt", 78, 5}, {"SKF_ExtECCSign", 79, 5}, {"SKF_ExtECCVerify", 80, 5},
    {"SKF_GenerateAgreementDataWithECC", 81, 6}, {"SKF_GenerateKeyWithECC", 82, 6},
    {"SKF_GenerateAgreementDataAndKeyWithECC", 83, 10}, {"SKF_ExportPublicKey", 84, 4},
    {"SKF_ImportSessionKey", 85, 5}, {"SKF_SetSymmKey", 86, 4}, {"SKF_EncryptInit", 87, 12},
    {"SKF_Encrypt", 88, 5}, {"SKF_EncryptUpdate", 89, 5}, {"SKF_EncryptFinal", 90, 3},
    {"SKF_DecryptInit", 91, 12}, {"SKF_Decrypt", 92, 5}, {"SKF_DecryptUpdate", 93, 5},
    {"SKF_DecryptFinal", 94, 3}, {"SKF_DigestInit", 95, 6}, {"SKF_Digest", 96, 5},
    {"SKF_DigestUpdate", 97, 3}, {"SKF_DigestFinal", 98, 3}, {"SKF_MacInit", 99, 3},
    {"SKF_Mac", 100, 5}, {"SKF_MacUpdate", 101, 3}, {"SKF_MacFinal", 102, 3},
    {"SKF_CloseHandle", 103, 1}, {"SKF_FormatCard", 104, 1}, {"SKF_PrvKeyDecrypt", 106, 5},
    {"SKF_GetRsaType", 107, 2}, {"SKF_GetContianerType", 108, 2},
    {"SKF_GetContainerType", 109, 2}, {"SKF_PriRsaDecrypt", 110, 6},
    {"SKF_PrvRsaKeyDecrypt", 111, 6}, {"SKFEX_ECCDecrypt", 112, 5}, {"SKFEX_RSADecrypt", 113, 6},
    {"SKF_VerifyPIN4KV", 114, 4},
};

// These block or show windows when called; their argument words are checked
// where they are delivered.
const std::set<std::string> kNotProbed = {"SKF_WaitForDevEvent", "SKF_VerifyPIN", "SKF_EnumDev",
                                          "SKF_CancelWaitForDevEvent", "SKF_VerifyPIN4KV"};

struct Dll {
  HMODULE module = LoadLibraryA((ExeFolder() + "\\SKF_USBKeyAPI_Korvan.dll").c_str());
  ~Dll() {
    if (module) FreeLibrary(module);
  }
};

// name -> ordinal, read from the loaded image's export directory.
std::map<std::string, WORD> ReadExports(HMODULE m, std::set<WORD>* ordinals) {
  const BYTE* base = reinterpret_cast<const BYTE*>(m);
  auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  auto nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  auto exp = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
  auto functions = reinterpret_cast<const DWORD*>(base + exp->AddressOfFunctions);
  auto names = reinterpret_cast<const DWORD*>(base + exp->AddressOfNames);
  auto nameOrdinals = reinterpret_cast<const WORD*>(base + exp->AddressOfNameOrdinals);
  for (DWORD i = 0; i < exp->NumberOfFunctions; ++i)
    if (functions[i]) ordinals->insert(static_cast<WORD>(exp->Base + i));
  std::map<std::string, WORD> byName;
  for (DWORD i = 0; i < exp->NumberOfNames; ++i)
    byName[reinterpret_cast<const char*>(base + names[i])] = static_cast<WORD>(exp->Base + nameOrdinals[i]);
  return byName;
}

TEST(ExportTable, EveryNameAtItsOrdinalAndNothingElse) {
  Dll dll;
  ASSERT_NE(nullptr, dll.module);
  std::set<WORD> ordinals;
  std::map<std::string, WORD> exports = ReadExports(dll.module, &ordinals);

  std::set<WORD> expectedOrdinals;
  for (const ExpectedExport& e : kExports) {
    SCOPED_TRACE(e.name);
    auto it = exports.find(e.name);
    if (it == exports.end()) {
      ADD_FAILURE() << "missing";
      continue;
    }
    EXPECT_EQ(e.ordinal, it->second);
    EXPECT_EQ(GetProcAddress(dll.module, e.name), GetProcAddress(dll.module, MAKEINTRESOURCEA(e.ordinal)));
    expectedOrdinals.insert(e.ordinal);
    exports.erase(it);
  }
  for (const auto& extra : exports) ADD_FAILURE() << "unexpected export " << extra.first;
  EXPECT_EQ(0u, ordinals.count(105));
  for (WORD o : ordinals) EXPECT_TRUE(expectedOrdinals.count(o)) << "ordinal " << o;
}

// The C and C++ runtimes and winpthread are linked in: the DLL imports
// system DLLs only, and deploys alone.
TEST(ExportTable, ImportsSystemDllsOnly) {
  Dll dll;
  ASSERT_NE(nullptr, dll.module);
  const BYTE* base = reinterpret_cast<const BYTE*>(dll.module);
  auto nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  ASSERT_NE(0u, dir.VirtualAddress);
  const std::set<std::string> system = {"advapi32.dll", "kernel32.dll", "msvcrt.dll", "shell32.dll",
                                        "user32.dll"};
  std::set<std::string> imported;
  for (auto d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); d->Name; ++d) {
    std::string name = reinterpret_cast<const char*>(base + d->Name);
    std::transform(name.begin(), name.end(), name.begin(), [](char c) { return char(std::tolower(c)); });
    imported.insert(name);
    EXPECT_TRUE(system.count(name)) << "imports " << name;
  }
  EXPECT_TRUE(imported.count("kernel32.dll"));
}

// Called with no module current, every export only logs and answers; the
// stack then shows how many argument bytes it removed.
TEST(ExportTable, EachExportRemovesFourBytesPerArgumentWord) {
  harness::DeleteLog();
  Dll dll;
  ASSERT_NE(nullptr, dll.module);
  for (const ExpectedExport& e : kExports) {
    if (kNotProbed.count(e.name)) continue;
    SCOPED_TRACE(e.name);
    FARPROC fn = GetProcAddress(dll.module, e.name);
    ASSERT_NE(nullptr, fn);
    unsigned popped = 0;
    std::vector<TV_WORD> words(e.words, 0);
#ifdef _WIN64
    // The parameter block arrives as a pointer to the caller's copy.
    static const BLOCKCIPHERPARAM kZeroBlock = {};
    if (e.words == 12) words = {0, reinterpret_cast<TV_WORD>(&kZeroBlock)};
#endif
    ULONG rv = CallWords(fn, words, &popped);
    if (kCalleeRemovesArguments) {
      EXPECT_EQ(4u * e.words, popped);
    }
    EXPECT_EQ(std::strcmp(e.name, "SKF_FormatCard") == 0 ? SAR_OK : SAR_NOTSUPPORTYETERR, rv);
  }
}

}  // namespace
}  // namespace fwd
