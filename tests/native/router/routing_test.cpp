// Enumeration and routing over the two makers' copies, listed by .module
// files: in first-token mode the first library with a device serves (its
// first name), in all-token mode every token of both, each handle reaching
// only the library that issued it. A .module file the router must not
// trust is skipped and named in the log.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "router_env.h"
#include "support/log_texts.h"

namespace rt {
namespace {

using Names = std::vector<std::string>;

class Enumeration : public TwoMakers {};

// The names each library received in SKF_ConnectDev.
Names Connected(Vendor& v) {
  Names names;
  const std::vector<Vendor::Call> calls = v.Calls(true);
  for (size_t i = 0; i < calls.size(); ++i)
    if (calls[i].name == "SKF_ConnectDev") names.push_back(v.Capture(static_cast<int>(i), 1));
  return names;
}

TEST_F(Enumeration, ListsTheTokensOfTheLibrariesInPriorityOrder) {
  struct Case {
    int priorityA, priorityB;
    Names a, b;
    Names first, all;  // what each mode lists
  } cases[] = {
      {10, 20, {"TOKEN-A"}, {"TOKEN-B"}, {"TOKEN-A"}, {"TOKEN-A", "TOKEN-B"}},
      {30, 20, {"TOKEN-A"}, {"TOKEN-B"}, {"TOKEN-B"}, {"TOKEN-B", "TOKEN-A"}},
      {10, 20, {}, {"TOKEN-B"}, {"TOKEN-B"}, {"TOKEN-B"}},
      {10, 20, {"TOKEN-A1", "TOKEN-A2"}, {"TOKEN-B"}, {"TOKEN-A1"}, {"TOKEN-A1", "TOKEN-A2", "TOKEN-B"}},
      // Equal priorities: the file names' order.
      {20, 20, {"TOKEN-A"}, {"TOKEN-B"}, {"TOKEN-A"}, {"TOKEN-A", "TOKEN-B"}},
      // A name of both makers is listed once, for the first.
      {10, 20, {"SAME"}, {"SAME", "TOKEN-B"}, {"SAME"}, {"SAME", "TOKEN-B"}},
  };
  Vendor c("test_vendor.so");
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.priorityA) + "/" + std::to_string(k.priorityB) + " " + MultiString(k.a));
    // First-token mode tries the library that served last first: a third
    // copy serves, and is then gone from the list.
    c.Reset();
    c.SetDevices({"TOKEN-C"});
    SetModules({{"c.module", c.path(), 1}});
    Names listed;
    ASSERT_EQ(SAR_OK, EnumRouted(&listed));
    ASSERT_EQ(Names{"TOKEN-C"}, listed);

    ListBoth(k.priorityA, k.priorityB);
    A().SetDevices(k.a);
    B().SetDevices(k.b);
    ASSERT_EQ(SAR_OK, EnumRouted(&listed));
    EXPECT_EQ(RoutingMode() == Mode::kAll ? k.all : k.first, listed);
  }
}

// Without any token the enumeration fails in first-token mode and lists
// nothing in all-token mode; a library whose enumeration fails counts as
// having none.
TEST_F(Enumeration, NoTokenAnywhere) {
  A().SetDevices({"TOKEN-A"}, SAR_FAIL);
  Names listed;
  const ULONG rv = EnumRouted(&listed);
  if (RoutingMode() == Mode::kFirst) {
    EXPECT_EQ(SAR_FAIL, rv);
  }
  EXPECT_EQ(Names{}, listed);
}

// A size query (no buffer) and a buffer too small for the list; the buffer
// is exactly as large as stated, on the heap, so that a write past it is
// caught.
TEST_F(Enumeration, SizeQueryAndSmallBuffers) {
  A().SetDevices({"TOKEN-A-WITH-A-LONG-NAME"});
  B().SetDevices({"TOKEN-B"});
  ULONG size = 0;
  ASSERT_EQ(SAR_OK, SKF_EnumDev(TRUE, nullptr, &size));
  EXPECT_GT(size, 0u);
  EXPECT_EQ(SAR_INVALIDPARAMERR, SKF_EnumDev(TRUE, nullptr, nullptr));
  for (ULONG capacity : {0u, 1u, 5u, 25u, 26u}) {
    SCOPED_TRACE(capacity);
    Names listed;
    const ULONG rv = EnumRouted(&listed, capacity);
    if (rv == SAR_OK) {
      EXPECT_EQ("TOKEN-A-WITH-A-LONG-NAME", listed.empty() ? "" : listed[0]);
    } else {
      EXPECT_EQ(SAR_BUFFER_TOO_SMALL, rv);
    }
  }
  // The whole list fits: it is delivered.
  Names listed;
  EXPECT_EQ(SAR_OK, EnumRouted(&listed, 64));
}

// A vendor that answers with a list that is not terminated, or reports a
// size beyond what it wrote, makes the router read nothing past it.
TEST_F(Enumeration, AVendorsBadListIsNotReadPastItsEnd) {
  const std::string unterminated(300, 'X');
  struct Case {
    std::string list;
    ULONG reported;
  } cases[] = {{unterminated, 300}, {std::string("TOKEN-A\0", 8), 4000}, {std::string("A\0B", 3), 3}};
  for (const Case& k : cases) {
    A().Reset();
    A().SetOutBytes("SKF_EnumDev", TV_ANY_CALL, 2, k.list.data(), static_cast<ULONG>(k.list.size()), 3,
                    k.reported);
    B().SetDevices({"TOKEN-B"});
    Names listed;
    EnumRouted(&listed);
    for (const std::string& n : listed) EXPECT_LT(n.size(), 260u);
  }
}

TEST_F(Enumeration, ConnectReachesTheLibraryThatListedTheName) {
  A().SetDevices({"TOKEN-A"});
  B().SetDevices({"TOKEN-B"});
  if (RoutingMode() == Mode::kFirst) A().SetDevices({});
  ASSERT_EQ(SAR_OK, EnumRouted(nullptr));
  DEVHANDLE h = nullptr;
  ASSERT_EQ(SAR_OK, SKF_ConnectDev(const_cast<LPSTR>("TOKEN-B"), &h));
  EXPECT_EQ(Names{"TOKEN-B"}, Connected(B()));
  EXPECT_EQ(Names{}, Connected(A()));
  if (RoutingMode() == Mode::kAll) {
    DEVHANDLE ha = nullptr;
    ASSERT_EQ(SAR_OK, SKF_ConnectDev(const_cast<LPSTR>("TOKEN-A"), &ha));
    EXPECT_EQ(Names{"TOKEN-A"}, Connected(A()));
    EXPECT_EQ(Names{"TOKEN-B"}, Connected(B()));
    EXPECT_EQ(SAR_OK, SKF_DisConnectDev(ha));
  }
  EXPECT_EQ(SAR_OK, SKF_DisConnectDev(h));
}

// All-token mode: both makers number their handles alike (1 for each
// kind); through the router both tokens are open at once and each library
// receives only its own handles, with its own values.
class AllTokens : public TwoMakers {
 protected:
  void SetUp() override {
    TwoMakers::SetUp();
    if (RoutingMode() != Mode::kAll) GTEST_SKIP() << "all-token mode only";
    for (Vendor* v : {&A(), &B()}) {
      v->SetOutDword("SKF_ConnectDev", TV_ANY_CALL, 2, 1);
      v->SetOutDword("SKF_OpenApplication", TV_ANY_CALL, 3, 1);
      v->SetOutDword("SKF_OpenContainer", TV_ANY_CALL, 3, 1);
    }
    A().SetDevices({"TOKEN-A"});
    B().SetDevices({"TOKEN-B"});
    ASSERT_EQ(SAR_OK, EnumRouted(nullptr));
    Open(&a_, "TOKEN-A");
    Open(&b_, "TOKEN-B");
    A().ClearCalls();
    B().ClearCalls();
  }

  struct Session {
    DEVHANDLE dev = nullptr;
    HAPPLICATION app = nullptr;
    HCONTAINER con = nullptr;
  };
  void Open(Session* s, const char* name) {
    ASSERT_EQ(SAR_OK, SKF_ConnectDev(const_cast<LPSTR>(name), &s->dev));
    ASSERT_EQ(SAR_OK, SKF_OpenApplication(s->dev, const_cast<LPSTR>("APP"), &s->app));
    ASSERT_EQ(SAR_OK, SKF_OpenContainer(s->app, const_cast<LPSTR>("CON"), &s->con));
  }
  // The calls a library received: name and first word.
  static std::vector<std::string> Received(Vendor& v) {
    std::vector<std::string> out;
    for (const Vendor::Call& c : v.Calls()) out.push_back(c.name + " " + std::to_string(c.words.empty() ? 0 : c.words[0]));
    return out;
  }
  ULONG Sign(HCONTAINER con) {
    BYTE data[32] = {1, 2, 3};
    ECCSIGNATUREBLOB sig;
    return SKF_ECCSignData(con, data, sizeof data, &sig);
  }
  Session a_, b_;
};

TEST_F(AllTokens, EachHandleReachesOnlyTheLibraryThatIssuedIt) {
  const std::vector<HANDLE> all = {a_.dev, a_.app, a_.con, b_.dev, b_.app, b_.con};
  for (size_t i = 0; i < all.size(); ++i)
    for (size_t j = i + 1; j < all.size(); ++j) EXPECT_NE(all[i], all[j]) << i << " " << j;
  ASSERT_EQ(SAR_OK, Sign(a_.con));
  EXPECT_EQ(std::vector<std::string>{"SKF_ECCSignData 1"}, Received(A()));
  EXPECT_EQ(std::vector<std::string>{}, Received(B()));
  ASSERT_EQ(SAR_OK, Sign(b_.con));
  ASSERT_EQ(SAR_OK, SKF_ClearSecureState(b_.app));
  EXPECT_EQ(std::vector<std::string>{"SKF_ECCSignData 1"}, Received(A()));
  EXPECT_EQ((std::vector<std::string>{"SKF_ECCSignData 1", "SKF_ClearSecureState 1"}), Received(B()));
  // A handle of one kind given where another is due reaches no library.
  A().ClearCalls();
  B().ClearCalls();
  EXPECT_EQ(SAR_INVALIDHANDLEERR, Sign(a_.app));
  EXPECT_EQ(SAR_INVALIDHANDLEERR, SKF_ClearSecureState(a_.dev));
  // Nor does a value the router never handed out.
  EXPECT_EQ(SAR_INVALIDHANDLEERR, SKF_DisConnectDev(reinterpret_cast<DEVHANDLE>(1)));
  EXPECT_EQ(SAR_INVALIDHANDLEERR, Sign(reinterpret_cast<HCONTAINER>(0x7777)));
  EXPECT_EQ(std::vector<std::string>{}, Received(A()));
  EXPECT_EQ(std::vector<std::string>{}, Received(B()));
  SKF_DisConnectDev(a_.dev);
  SKF_DisConnectDev(b_.dev);
}

// Closing a device ends the application and container opened through it:
// their handles, and the device's own, are stale and reach no library; the
// other maker's session is untouched.
TEST_F(AllTokens, AClosedParentTakesWhatIsBelowIt) {
  ASSERT_EQ(SAR_OK, SKF_DisConnectDev(a_.dev));
  EXPECT_EQ(std::vector<std::string>{"SKF_DisConnectDev 1"}, Received(A()));
  A().ClearCalls();
  EXPECT_EQ(SAR_INVALIDHANDLEERR, Sign(a_.con));
  EXPECT_EQ(SAR_INVALIDHANDLEERR, SKF_CloseContainer(a_.con));
  EXPECT_EQ(SAR_INVALIDHANDLEERR, SKF_CloseApplication(a_.app));
  EXPECT_EQ(SAR_INVALIDHANDLEERR, SKF_DisConnectDev(a_.dev));
  EXPECT_EQ(std::vector<std::string>{}, Received(A()));
  EXPECT_EQ(SAR_OK, Sign(b_.con));
  EXPECT_EQ(SAR_OK, SKF_CloseContainer(b_.con));
  EXPECT_EQ(SAR_INVALIDHANDLEERR, Sign(b_.con)) << "a closed container is stale";
  EXPECT_EQ((std::vector<std::string>{"SKF_ECCSignData 1", "SKF_CloseContainer 1"}), Received(B()));
  EXPECT_EQ(SAR_OK, SKF_DisConnectDev(b_.dev));
}

// A .module file that someone other than the settings' owner could have
// written, or that is a link, is not used: its library is never loaded and
// the log names the file and why.
class ModuleFiles : public TwoMakers {};

TEST_F(ModuleFiles, AnUntrustedFileIsSkippedAndNamed) {
  const std::string file = ModulesDir() + "/a.module";
  const std::string elsewhere = std::string(KORVAN_TEST_ROOT) + "/etc/a.module.real";
  struct Case {
    const char* what;
    void (*spoil)(const std::string& file, const std::string& elsewhere);
    const char* why;
  } cases[] = {
      {"group-writable", [](const std::string& f, const std::string&) { chmod(f.c_str(), 0664); },
       ": is writable by its group"},
      {"world-writable", [](const std::string& f, const std::string&) { chmod(f.c_str(), 0646); },
       ": is writable by others"},
      // Only root may give a file away; for anyone else the case is left out.
      {"another owner", [](const std::string& f, const std::string&) { (void)!chown(f.c_str(), 4321, 4321); },
       ": is not owned by"},
      {"a symbolic link",
       [](const std::string& f, const std::string& e) {
         ASSERT_EQ(0, rename(f.c_str(), e.c_str()));
         ASSERT_EQ(0, symlink(e.c_str(), f.c_str()));
       },
       ": is a symbolic link"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ListBoth();
    A().Reset();
    B().Reset();
    A().SetDevices({"TOKEN-A"});
    B().SetDevices({"TOKEN-B"});
    k.spoil(file, elsewhere);
    struct stat st;
    if (lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && !(st.st_mode & 022))
      continue;  // not spoilt: another owner, for a test run by someone other than root
    ClearLog();
    Names listed;
    ASSERT_EQ(SAR_OK, EnumRouted(&listed));
    EXPECT_EQ(Names{"TOKEN-B"}, listed);
    EXPECT_TRUE(A().Calls(true).empty()) << "the library of a refused file is not asked";
    const std::string log = ReadLog();
    EXPECT_NE(std::string::npos, log.find(LOG_MODULE_REFUSED + file + k.why)) << log;
    unlink(elsewhere.c_str());
  }
}

// The library that served last is tried first in first-token mode, but
// only while its .module file is still listed and trusted.
TEST_F(ModuleFiles, TheLibraryServedLastLosesItsPlaceWithItsFile) {
  if (RoutingMode() != Mode::kFirst) GTEST_SKIP() << "first-token mode only";
  B().SetDevices({"TOKEN-B"});
  Names listed;
  ASSERT_EQ(SAR_OK, EnumRouted(&listed));
  ASSERT_EQ(Names{"TOKEN-B"}, listed);
  A().SetDevices({"TOKEN-A"});
  ASSERT_EQ(SAR_OK, EnumRouted(&listed));
  EXPECT_EQ(Names{"TOKEN-B"}, listed) << "the library that served last comes first";
  chmod((ModulesDir() + "/b.module").c_str(), 0666);
  B().ClearCalls();
  ASSERT_EQ(SAR_OK, EnumRouted(&listed));
  EXPECT_EQ(Names{"TOKEN-A"}, listed);
  EXPECT_TRUE(B().Calls(true).empty()) << "the library of a refused file is not asked";
}

}  // namespace
}  // namespace rt
