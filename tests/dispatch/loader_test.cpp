// The vendor module table: loading a vendor library into a record, the
// rules for required and optional names, and where bare names are found.
#include <set>
#include <string>

#include "core_fixture.h"
#include "platform/win32/loader_path.h"

namespace {

TEST(EntryPointList, EverySlotHasAResolveStepOfItsOwn) {
  std::set<int> steps;
  for (const SkfEntryPoint& e : g_SkfEntryPoints)
    EXPECT_TRUE(steps.insert(e.step).second) << "step " << e.step << " twice";
  EXPECT_EQ(static_cast<size_t>(SKF_SLOT_COUNT), steps.size());
  EXPECT_EQ(1, *steps.begin());
  EXPECT_EQ(SKF_SLOT_COUNT, *steps.rbegin());
  EXPECT_STREQ("SKF_VerifyPIN", g_SkfEntryPoints[SLOT_SKF_VerifyPINExt].lookup);
  // The names added after the first 83 steps come last, so that the order in
  // which a library's names are looked up stays as it was.
  EXPECT_EQ(84, g_SkfEntryPoints[SLOT_SKF_Transmit].step);
  EXPECT_EQ(85, g_SkfEntryPoints[SLOT_SKF_CloseHandle].step);
  EXPECT_EQ(86, g_SkfEntryPoints[SLOT_SKF_GetRsaType].step);
}

struct LoadCase {
  const char* file;
  int result;
  std::initializer_list<SkfEntryKind> missing;  // kinds of names the library lacks
};

bool KindIn(std::initializer_list<SkfEntryKind> kinds, SkfEntryKind kind) {
  for (SkfEntryKind k : kinds)
    if (k == kind) return true;
  return false;
}

class LoaderTest : public CoreTest {};

TEST_F(LoaderTest, VariantsLoadOrNotByTheirRequiredNames) {
  const LoadCase cases[] = {
      {"test_vendor.dll", 1, {}},
      {"test_vendor_noopt.dll", 1, {OPT, EXT}},
      {"test_vendor_std.dll", 1, {EXT}},
      {"test_vendor_nowait.dll", 0, {}},
      {"test_vendor_nolate.dll", 0, {}},
      {"no_such_vendor.dll", 0, {}},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.file);
    SKFAPI rec = {};
    std::strcpy(rec.szDLLPath, c.file);
    ASSERT_EQ(c.result, LoadSKFAPI(&rec));
    if (c.result == 0) {
      EXPECT_EQ(nullptr, rec.hModule);
      EXPECT_EQ(nullptr, GetModuleHandleA(c.file)) << "a library that failed stays loaded";
      continue;
    }
    EXPECT_EQ(GetModuleHandleA(c.file), rec.hModule);
    for (const SkfEntryPoint& e : g_SkfEntryPoints) {
      bool empty = KindIn(c.missing, e.kind);
      EXPECT_EQ(empty, GetSlot(&rec, e.slot) == nullptr) << e.field;
      if (!empty) {
        EXPECT_EQ(GetProcAddress(rec.hModule, e.lookup), GetSlot(&rec, e.slot)) << e.field;
      }
    }
    EXPECT_EQ(reinterpret_cast<FARPROC>(rec.SKF_VerifyPIN), reinterpret_cast<FARPROC>(rec.SKF_VerifyPINExt));
    FreeSKFAPI(rec);
  }
}

TEST_F(LoaderTest, FailedLoadLeavesNothingToSelectOrCall) {
  // Record 0 as an earlier enumeration left it, then a library that lacks a
  // required name is loaded into it.
  LoadRecord0("test_vendor.dll", "TOKEN-1");
  SKFAPI rec = *Record(0);
  std::strcpy(rec.szDLLPath, "test_vendor_nowait.dll");
  EXPECT_EQ(0, LoadSKFAPI(&rec));
  EXPECT_EQ(nullptr, rec.hModule);
  EXPECT_STREQ("", rec.szDevName);
  for (int slot = 0; slot < SKF_SLOT_COUNT; ++slot)
    EXPECT_EQ(nullptr, GetSlot(&rec, slot)) << "slot " << slot;
  PublishRecord(0, rec);
  SelectSKFAPI("TOKEN-1");
  EXPECT_EQ(nullptr, CurrentRecord());
}

TEST_F(LoaderTest, FreeUnloadsTheCopyAndLeavesTheRecord) {
  SKFAPI rec = {};
  std::strcpy(rec.szDLLPath, "vendor_c.dll");
  ASSERT_EQ(1, LoadSKFAPI(&rec));
  FreeSKFAPI(rec);
  EXPECT_EQ(nullptr, GetModuleHandleA("vendor_c.dll"));
  EXPECT_NE(nullptr, rec.hModule);
  FreeSKFAPI(SKFAPI{});  // no module: nothing happens
}

// A directory of its own for files the test puts there.
struct TempDir {
  std::string path;
  explicit TempDir(const char* name = "") {
    char base[MAX_PATH];
    GetTempPathA(MAX_PATH, base);
    path = std::string(base) + "korvan_loader_" + std::to_string(GetCurrentProcessId()) + name;
    CreateDirectoryA(path.c_str(), nullptr);
  }
  ~TempDir() {
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((path + "\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
      do DeleteFileA((path + "\\" + fd.cFileName).c_str());
      while (FindNextFileA(h, &fd));
      FindClose(h);
    }
    RemoveDirectoryA(path.c_str());
  }
};

TEST_F(LoaderTest, BareNamesAreNotTakenFromTheCurrentDirectoryOrPath) {
  TempDir dir;
  std::string planted = dir.path + "\\planted_vendor.dll";
  ASSERT_TRUE(CopyFileA((ExeFolder() + "\\test_vendor.dll").c_str(), planted.c_str(), FALSE));
  char oldDir[MAX_PATH];
  GetCurrentDirectoryA(MAX_PATH, oldDir);
  char oldPath[32768];
  GetEnvironmentVariableA("PATH", oldPath, sizeof oldPath);
  ASSERT_TRUE(SetCurrentDirectoryA(dir.path.c_str()));
  SetEnvironmentVariableA("PATH", (dir.path + ";" + oldPath).c_str());

  SKFAPI rec = {};
  std::strcpy(rec.szDLLPath, "planted_vendor.dll");
  EXPECT_EQ(0, LoadSKFAPI(&rec));
  EXPECT_EQ(nullptr, GetModuleHandleA("planted_vendor.dll"));

  SetCurrentDirectoryA(oldDir);
  SetEnvironmentVariableA("PATH", oldPath);

  // The same file by its full path loads.
  std::strcpy(rec.szDLLPath, planted.c_str());
  EXPECT_EQ(1, LoadSKFAPI(&rec));
  FreeSKFAPI(rec);
  // And a bare name from the application's directory loads as before.
  std::strcpy(rec.szDLLPath, "vendor_b.dll");
  EXPECT_EQ(1, LoadSKFAPI(&rec));
  FreeSKFAPI(rec);
}

TEST_F(LoaderTest, AbsolutePathFindsTheLibrariesBesideIt) {
  std::string full = ExeFolder() + "\\vendor_dep\\test_vendor_dep.dll";
  SKFAPI rec = {};
  std::strcpy(rec.szDLLPath, full.c_str());
  EXPECT_EQ(1, LoadSKFAPI(&rec)) << "the vendor imports tv_helper.dll from its own folder";
  FreeSKFAPI(rec);
}

// The current folder and PATH as a host may have them, put back afterwards.
struct PlantedSearch {
  char oldDir[MAX_PATH];
  std::string oldPath;
  explicit PlantedSearch(const std::string& dir) {
    GetCurrentDirectoryA(MAX_PATH, oldDir);
    char path[32768];
    GetEnvironmentVariableA("PATH", path, sizeof path);
    oldPath = path;
    SetCurrentDirectoryA(dir.c_str());
    SetEnvironmentVariableA("PATH", (dir + ";" + oldPath).c_str());
  }
  ~PlantedSearch() {
    SetCurrentDirectoryA(oldDir);
    SetEnvironmentVariableA("PATH", oldPath.c_str());
  }
};

TEST_F(LoaderTest, AnAbsoluteEntrysImportsAreNeverTakenFromTheCurrentFolderOrPath) {
  TempDir vendorDir("_vendor"), hostDir("_host");
  const std::string built = ExeFolder() + "\\vendor_dep\\";
  const std::string vendor = vendorDir.path + "\\test_vendor_dep.dll";
  ASSERT_TRUE(CopyFileA((built + "test_vendor_dep.dll").c_str(), vendor.c_str(), FALSE));
  ASSERT_TRUE(CopyFileA((built + "tv_helper.dll").c_str(), (hostDir.path + "\\tv_helper.dll").c_str(), FALSE));
  SKFAPI rec = {};
  std::strcpy(rec.szDLLPath, vendor.c_str());
  {
    PlantedSearch planted(hostDir.path);
    EXPECT_EQ(0, LoadSKFAPI(&rec)) << "the import was found in the current folder or on PATH";
    EXPECT_EQ(nullptr, GetModuleHandleA("tv_helper.dll"));
  }
  // Beside the vendor it is found.
  ASSERT_TRUE(CopyFileA((built + "tv_helper.dll").c_str(), (vendorDir.path + "\\tv_helper.dll").c_str(), FALSE));
  EXPECT_EQ(1, LoadSKFAPI(&rec));
  FreeSKFAPI(rec);
}

// Entries with a folder part that is not absolute resolve against the
// current folder; share and device paths need the setting.
TEST_F(LoaderTest, EntriesThatDependOnTheCurrentFolderOrAShareAreRefused) {
  TempDir dir;
  CreateDirectoryA((dir.path + "\\sub").c_str(), nullptr);
  const std::string source = ExeFolder() + "\\test_vendor.dll";
  ASSERT_TRUE(CopyFileA(source.c_str(), (dir.path + "\\planted_vendor.dll").c_str(), FALSE));
  ASSERT_TRUE(CopyFileA(source.c_str(), (dir.path + "\\sub\\planted_vendor.dll").c_str(), FALSE));
  const std::string rootRelative = dir.path.substr(2) + "\\planted_vendor.dll";  // without the drive
  const std::string device = "\\\\?\\" + dir.path + "\\planted_vendor.dll";
  struct Case {
    std::string entry;
    bool share;
  } cases[] = {
      {"sub\\planted_vendor.dll", false}, {".\\planted_vendor.dll", false}, {"sub/planted_vendor.dll", false},
      {"C:planted_vendor.dll", false},     {rootRelative, false},               {device, true},
  };
  {
    PlantedSearch planted(dir.path);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.entry);
      EXPECT_NE(nullptr, LoadRefusal(c.entry.c_str()));
      SKFAPI rec = {};
      std::strcpy(rec.szDLLPath, c.entry.c_str());
      EXPECT_EQ(0, LoadSKFAPI(&rec));
      EXPECT_EQ(nullptr, GetModuleHandleA("planted_vendor.dll"));
    }
    EXPECT_NE(nullptr, LoadRefusal("\\\\server\\share\\SKF_A.dll"));
  }
  // The setting lets share and device paths through, and nothing else.
  const DWORD allow = 1;
  harness::SetRegValue(MODULE_LIST_KEY, MODULE_UNC_VALUE, REG_DWORD, &allow, sizeof allow);
  EXPECT_EQ(nullptr, LoadRefusal("\\\\server\\share\\SKF_A.dll"));
  PlantedSearch planted(dir.path);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry + " allowed");
    SKFAPI rec = {};
    std::strcpy(rec.szDLLPath, c.entry.c_str());
    EXPECT_EQ(c.share ? 1 : 0, LoadSKFAPI(&rec));
    FreeSKFAPI(rec);
  }
  harness::DeleteRegValue(MODULE_LIST_KEY, MODULE_UNC_VALUE);
}

TEST(LoaderPath, TellsBareNamesFromPaths) {
  struct Case {
    const char* path;
    bool dir, absolute;
  } cases[] = {
      {"SKF_A.dll", false, false},       {"sub\\SKF_A.dll", true, false},
      {"./SKF_A.dll", true, false},      {"C:\\x\\SKF_A.dll", true, true},
      {"C:SKF_A.dll", true, false},      {"\\\\srv\\share\\SKF_A.dll", true, true},
      {"d:/x/SKF_A.dll", true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.dir, HasDirectoryPart(c.path)) << c.path;
    EXPECT_EQ(c.absolute, IsAbsolutePath(c.path)) << c.path;
  }
}

}  // namespace
