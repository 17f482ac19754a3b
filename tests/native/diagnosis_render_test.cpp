// The doctor's renderers over a diagnosis made by hand: both reports say
// the same facts, the facts other parts add land in their section, and a
// value of the wrong type is named with what the DLL does with it.
#include "tools/korvan-cli/diagnosis.h"

#include <string>

#include "gtest/gtest.h"
#include "tools/korvan-cli/messages.h"

namespace {

doctor::RegValue Value(const char* type, bool isSz, const char* shown) {
  doctor::RegValue v;
  v.key = v.value = true;
  v.type = type, v.isSz = isSz, v.shown = shown;
  return v;
}

doctor::Diagnosis Small() {
  doctor::Diagnosis d;
  d.reg = Value("REG_SZ", true, "vendor_a.dll");
  d.list.registryHasEntries = true;
  d.list.source = doctor::ModuleList::kRegistry;
  d.list.entries = {"vendor_a.dll"};
  doctor::Entry e;
  e.entry = "vendor_a.dll", e.file = "C:\\x\\vendor_a.dll", e.inspected = true, e.usable = true;
  e.machine = 0x14c, e.machineName = "a 32-bit library (x86)";
  e.fate = "vendor_a.dll would be asked";
  d.entries.push_back(e);
  d.picked = 0, d.inspectOnly = true, d.verdict = "the verdict";
  d.pin.sectionName = "KorvanPin", d.pin.section = "does not exist", d.pin.lock = "no section";
  d.log.path = "C:\\SKF_Korvan.log", d.log.rotatedPath = "C:\\SKF_Korvan.1.log", d.log.canAppend = true;
  return d;
}

const doctor::Encoding kAsIs = {[](const std::string& s) { return s; }, [](const std::string& s) { return s; }};

TEST(DiagnosisRender, AddedFactsJoinTheirSection) {
  msg::SetLanguage(msg::Lang::kEn);
  doctor::Diagnosis d = Small();
  d.In("log").Number("level", 1, "KorvanLogLevel = 1: failed calls only").Flag("jsonOnly", true);
  d.In("pinBindings", "Cached PINs").Text("token", "KORVAN-DEMO-0001", "a PIN is cached for KORVAN-DEMO-0001");
  const std::string text = doctor::RenderText(d, kAsIs), json = doctor::RenderJson(d, kAsIs);
  EXPECT_NE(std::string::npos, text.find("\nLog\n  C:\\SKF_Korvan.log: does not exist, this user can create it\n"
                                         "  KorvanLogLevel = 1: failed calls only\n"))
      << text;
  EXPECT_NE(std::string::npos, text.find("\n\nCached PINs\n  a PIN is cached for KORVAN-DEMO-0001\n")) << text;
  EXPECT_EQ(std::string::npos, text.find("jsonOnly")) << text;
  // In the log object, after its own members; a section of its own after all.
  const size_t log = json.find("\"log\": {"), level = json.find("\"level\": 1"), bindings = json.find("\"pinBindings\"");
  ASSERT_NE(std::string::npos, log) << json;
  EXPECT_LT(log, level) << json;
  EXPECT_LT(level, bindings) << json;
  EXPECT_NE(std::string::npos, json.find("\"jsonOnly\": true")) << json;
  EXPECT_NE(std::string::npos, json.find("\"token\": \"KORVAN-DEMO-0001\"")) << json;
  EXPECT_EQ('}', json[json.find_last_not_of("\n ")]);
}

// The routing value: how each kind reads in the text and what the JSON
// says the DLL takes.
TEST(DiagnosisRender, RoutingValueOfEachKind) {
  msg::SetLanguage(msg::Lang::kEn);
  const struct {
    const char* what;
    doctor::RegValue own;
    const char* text;  // the DLL's text
    RoutingSetting setting;
    const char* said;
    const char* takenFrom;
    bool ignored;
  } cases[] = {
      {"not set", {}, "", kRoutingFirst, "  KorvanRouting: not set: first token", "none", false},
      {"all", Value("REG_SZ", true, "all"), "all", kRoutingAll, "  KorvanRouting = \"all\": all tokens", "registry",
       false},
      {"a DWORD", Value("REG_DWORD", false, "01 00 00 00"), "", kRoutingFirst,
       "  KorvanRouting is REG_DWORD (01 00 00 00), not REG_SZ: the DLL ignores it\n  so first token", "none", true},
      {"an expandable text", Value("REG_EXPAND_SZ", false, "all"), "", kRoutingFirst,
       "  KorvanRouting is REG_EXPAND_SZ (all), not REG_SZ: the DLL ignores it\n  so first token", "none", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    doctor::Diagnosis d = Small();
    d.routing.own = c.own;
    d.routing.text = c.text;
    d.routing.setting = c.setting;
    const std::string text = doctor::RenderText(d, kAsIs), json = doctor::RenderJson(d, kAsIs);
    EXPECT_NE(std::string::npos, text.find(std::string("\nRouting\n") + c.said)) << text;
    EXPECT_EQ(std::string(c.what) == "not set", text.find(": not set:") != std::string::npos) << text;
    EXPECT_NE(std::string::npos, json.find(std::string("\"takenFrom\": \"") + c.takenFrom + "\"")) << json;
    EXPECT_EQ(c.ignored, json.find("\"ignored\": [\n      \"registry\"\n    ]") != std::string::npos) << json;
  }
}

// Two libraries that list one name: what a connect by that name does in
// each mode, said in the routing section and in the JSON; unknown (not
// said) when the libraries were only inspected.
TEST(DiagnosisRender, NamesThatTwoLibrariesList) {
  const struct {
    const char* what;
    RoutingSetting setting;
    bool known;
    int picked;
    const char* said;  // null: no line about it
    const char* json;
  } cases[] = {
      {"all tokens", kRoutingAll, true, 0,
       "  KORVAN-DEMO-0001 is listed by vendor_a.dll (entry 1), vendor_c.dll (entry 3): a connect by that name is "
       "refused",
       "\"usedEntry\": null"},
      {"first token, the pick lists it", kRoutingFirst, true, 0,
       "  KORVAN-DEMO-0001 is listed by vendor_a.dll (entry 1), vendor_c.dll (entry 3): in first-token mode the token "
       "of vendor_a.dll (entry 1) is the one used",
       "\"usedEntry\": 1"},
      {"first token, the pick does not list it", kRoutingFirst, true, 1,
       "  KORVAN-DEMO-0001 is listed by vendor_a.dll (entry 1), vendor_c.dll (entry 3): in first-token mode only "
       "vendor_b.dll (entry 2) serves, so none of these tokens is used",
       "\"usedEntry\": null"},
      {"inspected only", kRoutingAll, false, 0, nullptr, "\"sharedNames\": null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    msg::SetLanguage(msg::Lang::kEn);
    doctor::Diagnosis d = Small();
    d.entries.front().devices = {"KORVAN-DEMO-0001"};
    for (const char* name : {"vendor_b.dll", "vendor_c.dll"}) {
      d.entries.push_back(d.entries.front());
      d.entries.back().entry = name;
    }
    d.entries[1].devices = {"OTHER-0002"};
    d.picked = c.picked, d.inspectOnly = !c.known;
    d.routing.setting = c.setting, d.routing.sharedKnown = c.known;
    if (c.known) d.routing.shared = {{"KORVAN-DEMO-0001", {0, 2}}};
    const std::string text = doctor::RenderText(d, kAsIs), json = doctor::RenderJson(d, kAsIs);
    const size_t routing = text.find("\nRouting\n"), pin = text.find("\nPIN cache\n");
    if (c.said) {
      const size_t at = text.find(c.said);
      EXPECT_TRUE(at != std::string::npos && routing < at && at < pin) << text;
      EXPECT_NE(std::string::npos,
                json.find("\"sharedNames\": [\n      {\n        \"name\": \"KORVAN-DEMO-0001\",\n        \"entries\": [\n"
                          "          {\n            \"entry\": \"vendor_a.dll\",\n            \"index\": 1\n          },\n"
                          "          {\n            \"entry\": \"vendor_c.dll\",\n            \"index\": 3\n"))
          << json;
    } else {
      EXPECT_EQ(std::string::npos, text.find("is listed by")) << text;
    }
    EXPECT_NE(std::string::npos, json.find(c.json)) << json;
    // In Chinese, the list of libraries with the full-width list comma.
    msg::SetLanguage(msg::Lang::kZh);
    if (c.said && c.setting == kRoutingAll)
      EXPECT_NE(std::string::npos, doctor::RenderText(d, kAsIs).find(
                                       "  KORVAN-DEMO-0001 由多个库列出：vendor_a.dll（第 1 项）、vendor_c.dll（第 3 "
                                       "项）；按该名称连接会被拒绝"))
          << doctor::RenderText(d, kAsIs);
  }
  msg::SetLanguage(msg::Lang::kEn);
}

// What the cache holds and who squats its names: the text's lines as the
// doctor has always said them, and the same in the JSON, never a PIN.
TEST(DiagnosisRender, CachedPinAndSquatters) {
  msg::SetLanguage(msg::Lang::kEn);
  doctor::CachedPin one;
  one.state = doctor::CachedPin::kOne, one.pinType = 1;
  one.token = "KORVAN-DEMO-0001", one.library = "test_vendor.dll", one.application = "DEMO_APP";
  doctor::CachedPin old;
  old.state = doctor::CachedPin::kUnlabelled, old.pinType = 0;
  const struct {
    const char* what;
    doctor::CachedPin cached;
    const char* said;
    const char* json;
  } cases[] = {
      {"not read", {}, nullptr, "\"cachedPin\": null"},
      {"none", {doctor::CachedPin::kNone}, "  cached PIN: none (the next verification asks for the PIN)",
       "\"cachedPin\": {\n      \"state\": \"none\"\n    }"},
      {"unbound", {doctor::CachedPin::kUnbound}, "  cached PIN: one, bound to no token: offered to no verification",
       "\"state\": \"unbound\""},
      {"lock held", {doctor::CachedPin::kLockHeld}, "  cached PIN: cannot tell, the cache lock stays held",
       "\"state\": \"lockHeld\""},
      {"earlier version", old,
       "  cached PIN: one, admin PIN, for a token and application not named (written by an earlier version)",
       "\"state\": \"unlabelled\",\n      \"pinType\": 0,\n      \"pinTypeName\": \"admin PIN\""},
      {"bound", one,
       "  cached PIN: one, for token KORVAN-DEMO-0001 (library test_vendor.dll), application DEMO_APP, user PIN; "
       "offered to that token, application and PIN type only",
       "\"state\": \"bound\",\n      \"token\": \"KORVAN-DEMO-0001\",\n      \"library\": \"test_vendor.dll\",\n"
       "      \"application\": \"DEMO_APP\",\n      \"pinType\": 1,\n      \"pinTypeName\": \"user PIN\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    doctor::Diagnosis d = Small();
    d.pin.cached = c.cached;
    const std::string text = doctor::RenderText(d, kAsIs), json = doctor::RenderJson(d, kAsIs);
    if (c.said)
      EXPECT_NE(std::string::npos, text.find(std::string("  companion: not running\n") + c.said + "\n\nLog\n")) << text;
    else
      EXPECT_EQ(std::string::npos, text.find("cached PIN")) << text;
    EXPECT_NE(std::string::npos, json.find(c.json)) << json;
    EXPECT_NE(std::string::npos, json.find("\"squatters\": []\n")) << json;
  }

  doctor::Diagnosis d = Small();
  d.pin.squatters.push_back({doctor::Squatter::kSection, "KorvanPin", false, ""});
  d.pin.squatters.push_back({doctor::Squatter::kEvent, "KorvanCompanionStop", true, "owner EVE (S-1-5-21-9), open to everyone (no DACL)"});
  const std::string text = doctor::RenderText(d, kAsIs), json = doctor::RenderJson(d, kAsIs);
  EXPECT_NE(std::string::npos,
            text.find("  section KorvanPin was made by someone else (closed to this user, its owner cannot be read): the "
                      "PIN cache is off and every verification asks for the PIN; the process that made it cannot be "
                      "told from the object\n  event KorvanCompanionStop was made by someone else (owner EVE "
                      "(S-1-5-21-9), open to everyone (no DACL)): the PIN cache is off"))
      << text;
  EXPECT_NE(std::string::npos,
            json.find("\"squatters\": [\n      {\n        \"object\": \"section\",\n        \"name\": \"KorvanPin\",\n"
                      "        \"owner\": null\n      },\n      {\n        \"object\": \"event\",\n"
                      "        \"name\": \"KorvanCompanionStop\",\n        \"owner\": \"owner EVE (S-1-5-21-9), open to "
                      "everyone (no DACL)\"\n      }\n    ]"))
      << json;
  msg::SetLanguage(msg::Lang::kZh);
  d.pin.cached = one;
  const std::string zh = doctor::RenderText(d, kAsIs);
  EXPECT_NE(std::string::npos,
            zh.find("  缓存的 PIN：有，USBKey KORVAN-DEMO-0001（库 test_vendor.dll），应用 DEMO_APP，用户 PIN；只提供给该 "
                    "USBKey 的该应用和 PIN 类型\n  共享内存节 KorvanPin 由他人创建（对本用户关闭，无法读取其所有者）"))
      << zh;
  msg::SetLanguage(msg::Lang::kEn);
}

}  // namespace
