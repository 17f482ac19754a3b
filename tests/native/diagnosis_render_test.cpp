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

}  // namespace
