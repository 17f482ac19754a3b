#include "dispatch/handle_roles.h"

#include <string>
#include <vector>

#include "discovery/module_list_split.h"
#include "gtest/gtest.h"

namespace {

std::string Name(const ParamInfo& p) { return std::string(p.name, p.nameLen); }

// Which parameters are handles, by their names in the entry point list.
TEST(HandleRoles, ReadsHandlesFromParameterNames) {
  const struct {
    const char* field;
    const char* params;
    std::string roles;  // per parameter: '.' plain, 'i' handle in, 'o' handle out
    bool closes, unknown;
  } cases[] = {
      {"SKF_ConnectDev", "(LPSTR szName, DEVHANDLE* phDev)", ".o", false, false},
      {"SKF_DisConnectDev", "(DEVHANDLE hDev)", "i", true, false},
      {"SKF_CloseHandle", "(HANDLE hHandle)", "i", true, false},
      {"SKF_MacInit", "(HANDLE hKey, BLOCKCIPHERPARAM* pMacParam, HANDLE* phMac)", "i.o", false, false},
      {"SKF_DigestFinal", "(HANDLE hHash, BYTE* pHashData, ULONG* pulHashLen)", "i..", false, false},
      {"SKF_EncryptInit", "(HANDLE hKey, BLOCKCIPHERPARAM EncryptParam)", "i.", false, false},
      {"SKF_CancelWaitForDevEvent", "()", "", false, false},
      {"SKF_X", "(HANDLE hWidget)", ".", false, true},
      {"SKF_X", "(HANDLE* phWidget)", ".", false, true},
      {"SKF_X", "(HANDLE* hDev)", "i", false, true},
      {"SKF_X", "(HANDLE phDev)", "o", false, true},
      {"SKF_CloseContainer", "(ULONG ulFlags)", ".", true, true},
  };
  for (const auto& c : cases) {
    SlotParams s = ParseSlotParams(c.field, c.params);
    std::string roles;
    for (int i = 0; i < s.count; ++i) roles += ".io"[s.p[i].role];
    EXPECT_EQ(c.roles, roles) << c.params;
    EXPECT_EQ(c.closes, s.closes) << c.params;
    EXPECT_EQ(c.unknown, s.unknown) << c.params;
  }
  SlotParams mac = ParseSlotParams("SKF_MacInit", "(HANDLE hKey, BLOCKCIPHERPARAM* pMacParam, HANDLE* phMac)");
  EXPECT_EQ(KindBit(kKeyHandle), mac.p[0].kinds);
  EXPECT_EQ(kMacHandle, mac.p[2].kind);
  EXPECT_EQ("phMac", Name(mac.p[2]));
  EXPECT_EQ(kCloseHandleKinds, ParseSlotParams("SKF_CloseHandle", "(HANDLE hHandle)").p[0].kinds);
}

TEST(RoutingSetting, AllOrFirstInAnyCase) {
  const struct {
    const char* text;
    RoutingSetting setting;
  } cases[] = {
      {"", kRoutingFirst},       {"first", kRoutingFirst}, {"First", kRoutingFirst},
      {"all", kRoutingAll},      {"ALL", kRoutingAll},     {" all", kRoutingUnknown},
      {"all tokens", kRoutingUnknown}, {"1", kRoutingUnknown},
  };
  for (const auto& c : cases) EXPECT_EQ(c.setting, ParseRoutingSetting(c.text)) << c.text;
}

// The device list of all-token mode: list order, each name once to the
// first library that has it, and at most as many libraries as records.
TEST(UnionOfTokens, FirstLibraryWinsAndRecordsRunOut) {
  using Names = std::vector<std::vector<std::string>>;
  const struct {
    const char* what;
    Names libraries;
    size_t records;
    std::string expected;  // name:library ...
    std::vector<int> leftOut;
  } cases[] = {
      {"none", {{}, {}}, 8, "", {}},
      {"in list order", {{"a1", "a2"}, {}, {"c1"}}, 8, "a1:0 a2:0 c1:2", {}},
      {"a shared name goes to the first", {{"x", "a"}, {"b", "x"}}, 8, "x:0 a:0 b:1", {}},
      {"one library's repeats once", {{"a", "a"}}, 8, "a:0", {}},
      {"more libraries than records", {{"a"}, {}, {"b"}, {"c"}, {"a", "d"}}, 2, "a:0 b:2", {3, 4}},
  };
  for (const auto& c : cases) {
    std::vector<int> leftOut;
    std::string got;
    for (const ListedToken& t : UnionOfTokens(c.libraries, c.records, &leftOut))
      got += (got.empty() ? "" : " ") + t.name + ":" + std::to_string(t.library);
    EXPECT_EQ(c.expected, got) << c.what;
    EXPECT_EQ(c.leftOut, leftOut) << c.what;
  }
}

}  // namespace
