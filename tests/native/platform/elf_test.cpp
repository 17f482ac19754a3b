// The doctor's reading of shared library files and its search of their
// dependencies, over the test vendor's real libraries: what each needs and
// defines, a dependency found beside the library through $ORIGIN and missed
// by a copy elsewhere, and damaged files read without a crash.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform_fixture.h"
#include "tools/korvan-cli/posix/elf_image.h"
#include "tools/korvan-cli/posix/elf_search.h"

namespace {

const std::string kBin = KORVAN_BINARY_DIR;

std::vector<unsigned char> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

ElfTables TablesOf(const std::string& path) {
  const std::vector<unsigned char> bytes = FileBytes(path);
  return ReadElfTables(bytes.data(), bytes.size());
}

bool Has(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

TEST(ElfImageTest, WhatALibraryNeedsAndDefines) {
  const ElfTables full = TablesOf(kBin + "/test_vendor.so");
  ASSERT_TRUE(full.ok);
  EXPECT_EQ(full.is64, sizeof(void*) == 8);
  EXPECT_TRUE(Has(full.needed, "libc.so.6"));
  ASSERT_TRUE(full.symbolsKnown);
  for (const char* name : {"SKF_EnumDev", "SKF_VerifyPIN", "SKF_GetContainerType", "TV_Reset"})
    EXPECT_TRUE(Has(full.defined, name)) << name;
  EXPECT_FALSE(Has(full.defined, "SKF_VerifyPINExt")) << "a function the version script hides";
  EXPECT_FALSE(Has(full.defined, "_Unwind_Resume")) << "what it only uses is not defined";

  const ElfTables nolate = TablesOf(kBin + "/test_vendor_nolate.so");
  ASSERT_TRUE(nolate.ok);
  EXPECT_FALSE(Has(nolate.defined, "SKF_GetContainerType"));
  EXPECT_TRUE(Has(nolate.defined, "SKF_EnumDev"));

  const ElfTables origin = TablesOf(kBin + "/vendor_dep/test_vendor_origin.so");
  ASSERT_TRUE(origin.ok);
  EXPECT_TRUE(Has(origin.needed, "tv_helper.so"));
  EXPECT_TRUE(origin.hasRunpath);
  EXPECT_EQ(origin.runpath, std::vector<std::string>{"$ORIGIN"});
  EXPECT_TRUE(origin.rpath.empty());
}

TEST(ElfImageTest, DamagedFilesAreReadInsideTheirBytes) {
  const std::vector<unsigned char> whole = FileBytes(kBin + "/test_vendor.so");
  ASSERT_GT(whole.size(), 4096u);
  // Cut at many places, each copy a heap block of its exact size, so that
  // the sanitizer sees a read past the end.
  for (size_t cut : {size_t(0), size_t(4), size_t(52), size_t(64), size_t(200), size_t(1000), size_t(4096),
                     whole.size() / 3, whole.size() / 2, whole.size() - 1}) {
    SCOPED_TRACE(cut);
    std::vector<unsigned char> part(whole.begin(), whole.begin() + cut);
    part.shrink_to_fit();
    const ElfTables t = ReadElfTables(part.empty() ? nullptr : part.data(), part.size());
    for (const std::string& n : t.needed) EXPECT_FALSE(n.empty());
  }
  EXPECT_FALSE(ReadElfTables(reinterpret_cast<const unsigned char*>("MZ not an ELF file at all, long enough to read"),
                             46).ok);
}

class ElfSearchTest : public TempFolder {};

TEST_F(ElfSearchTest, FindsDependenciesAsTheLoaderDoes) {
  const std::vector<std::string> system = SystemLibraryFolders();
  const DependencyWalk beside = WalkDependencies(kBin + "/vendor_dep/test_vendor_origin.so", system);
  ASSERT_TRUE(beside.readable);
  EXPECT_TRUE(beside.missing.empty()) << beside.missing[0].name;
  EXPECT_TRUE(std::any_of(beside.found.begin(), beside.found.end(),
                          [](const std::string& p) { return p.find("vendor_dep/tv_helper.so") != std::string::npos; }));
  EXPECT_TRUE(std::any_of(beside.found.begin(), beside.found.end(),
                          [](const std::string& p) { return p.find("/libc.so.6") != std::string::npos; }));

  // The same library alone in another folder: $ORIGIN is that folder now.
  const std::string copy = At("test_vendor_origin.so");
  ASSERT_EQ(std::system(("cp '" + kBin + "/vendor_dep/test_vendor_origin.so' '" + copy + "'").c_str()), 0);
  const DependencyWalk alone = WalkDependencies(copy, system);
  ASSERT_EQ(alone.missing.size(), 1u);
  EXPECT_EQ(alone.missing[0].name, "tv_helper.so");
  EXPECT_EQ(alone.missing[0].neededBy, copy);

  // A file of that name that is no library of this machine is passed over.
  Write(At("tv_helper.so"), "not an ELF file");
  EXPECT_EQ(WalkDependencies(copy, system).missing.size(), 1u);
  EXPECT_FALSE(WalkDependencies(At("tv_helper.so"), system).readable);
}

TEST_F(ElfSearchTest, ReadsTheLoadersFoldersWithTheirIncludes) {
  ASSERT_EQ(std::system(("mkdir -p '" + At("etc/ld.so.conf.d") + "'").c_str()), 0);
  Write(At("etc/ld.so.conf"), "# comment\ninclude /etc/ld.so.conf.d/*.conf\n/opt/first\n");
  Write(At("etc/ld.so.conf.d/b.conf"), "/opt/b  # trailing comment\n");
  Write(At("etc/ld.so.conf.d/a.conf"), "/opt/a\n\n");
  const std::vector<std::string> folders = SystemLibraryFolders(dir_);
  ASSERT_GE(folders.size(), 5u);
  EXPECT_EQ(folders[0], dir_ + "/opt/a");
  EXPECT_EQ(folders[1], dir_ + "/opt/b");
  EXPECT_EQ(folders[2], dir_ + "/opt/first");
  EXPECT_EQ(folders.back(), dir_ + "/usr/lib");
}

}  // namespace
