// The doctor's diagnosis of the Linux module list over real files: each
// cause a deployer meets named once, on the entry it belongs to.
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "platform/posix/posix.h"
#include "platform_fixture.h"
#include "tools/korvan-cli/posix/elf_search.h"
#include "tools/korvan-cli/posix/module_check.h"

namespace {

// Builds a module list in a temporary folder, one file per entry, and has it read and diagnosed
// against real libraries. The table of cases gives the library each entry names and the one issue
// expected of it, or none. Findings are matched to cases by index, so the list must come back in
// the table's order. An entry file that is itself refused shows up among the refusals and has no
// finding.
const std::string kBin = KORVAN_BINARY_DIR;

class ModuleCheckTest : public TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    etc_ = At("korvan");
    mkdir(etc_.c_str(), 0755);
    mkdir((etc_ + "/modules.d").c_str(), 0755);
  }
  void Module(const std::string& name, const std::string& library, unsigned mode = 0644) {
    Write(etc_ + "/modules.d/" + name, "module: " + library + "\n", mode);
  }
  ModuleDiagnosis Diagnose() {
    return DiagnoseModules(platform::posix::ReadModuleListFrom(etc_, 0), SystemLibraryFolders());
  }
  std::string etc_;
};

TEST_F(ModuleCheckTest, NamesEachCauseOnItsEntry) {
  // Copied without its neighbour tv_helper.so: the library looks for it through $ORIGIN, which is
  // now the temporary folder.
  const std::string alone = At("libalone.so");
  ASSERT_EQ(std::system(("cp '" + kBin + "/vendor_dep/test_vendor_origin.so' '" + alone + "'").c_str()), 0);
  Write(At("notes.so"), "no library at all\n");
  struct Case {
    std::string file, library;
    bool usable;
    // Compared only when usable is false; usable rows carry kMissing just to fill the field.
    ModuleProblem problem;
    std::string detail;
  };
  const Case cases[] = {
      {"10-good.module", kBin + "/test_vendor.so", true, ModuleProblem::kMissing, ""},
      {"20-nolate.module", kBin + "/test_vendor_nolate.so", false, ModuleProblem::kMissingRequired,
       "SKF_GetContainerType"},
      {"30-alone.module", alone, false, ModuleProblem::kMissingDependency, "tv_helper.so (needed by " + alone + ")"},
      {"40-gone.module", At("libgone.so"), false, ModuleProblem::kMissing, At("libgone.so")},
      {"50-text.module", At("notes.so"), false, ModuleProblem::kNotALibrary, At("notes.so")},
      {"60-other.module", KORVAN_SOURCE_DIR "/fuzz/corpus/elf_image/elf32", false, ModuleProblem::kOtherMachine,
       "32-bit x86"},
      {"70-beside.module", kBin + "/vendor_dep/test_vendor_origin.so", true, ModuleProblem::kMissing, ""},
      {"75-writable.module", At("libwritable.so"), false, ModuleProblem::kReplaceable,
       "the library is writable by its group or others"},
  };
  ASSERT_EQ(std::system(("cp '" + kBin + "/test_vendor.so' '" + At("libwritable.so") + "'").c_str()), 0);
  // Set with chmod after the copy, since the mode cp gives depends on the umask. It must be in
  // place before Diagnose looks at the file.
  ASSERT_EQ(chmod(At("libwritable.so").c_str(), 0666), 0);
  // The number prefixes rise in the order of the table, which keeps the entries in step with the
  // cases when sorted by name.
  for (const Case& c : cases) Module(c.file, c.library);
  // Here the library is good and the entry file is at fault, the reverse of 75-writable. It stays
  // out of the table because it must yield a refusal, not a finding.
  Module("80-open.module", kBin + "/test_vendor.so", 0666);
  const ModuleDiagnosis d = Diagnose();
  ASSERT_EQ(d.refusals.size(), 1u);
  EXPECT_NE(d.refusals[0].find("80-open.module: is writable by others"), std::string::npos) << d.refusals[0];
  // Also guards the loop below, which uses the index of a finding to pick its case.
  ASSERT_EQ(d.modules.size(), sizeof cases / sizeof cases[0]);
  for (size_t i = 0; i < d.modules.size(); ++i) {
    const Case& c = cases[i];
    const ModuleFinding& f = d.modules[i];
    SCOPED_TRACE(c.file);
    EXPECT_EQ(f.entry.path, c.library);
    // Joined only for the failure messages, so that an unexpected issue is shown by its text.
    std::string details;
    for (const ModuleIssue& issue : f.issues) details += issue.detail + "; ";
    if (c.usable) {
      EXPECT_TRUE(f.issues.empty()) << details;
      continue;
    }
    // Exactly one: a file that is gone, for example, must not be reported as lacking entry points
    // as well.
    ASSERT_EQ(f.issues.size(), 1u) << details;
    EXPECT_EQ(f.issues[0].problem, c.problem);
    EXPECT_EQ(f.issues[0].detail, c.detail);
  }
}

}  // namespace
