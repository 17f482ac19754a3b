#include "diagnosis.h"

#include <cstdint>
#include <string>
#include <vector>

#include "json_writer.h"
#include "messages.h"
#include "support/names.h"

namespace doctor {

Section& Section::Text(const std::string& k, const std::string& value, const std::string& line) {
  Fact f;
  f.key = k, f.kind = Fact::kText, f.text = value, f.line = line;
  facts.push_back(f);
  return *this;
}

Section& Section::Flag(const std::string& k, bool value, const std::string& line) {
  Fact f;
  f.key = k, f.kind = Fact::kFlag, f.flag = value, f.line = line;
  facts.push_back(f);
  return *this;
}

Section& Section::Number(const std::string& k, int64_t value, const std::string& line) {
  Fact f;
  f.key = k, f.kind = Fact::kNumber, f.number = value, f.line = line;
  facts.push_back(f);
  return *this;
}

Section& Section::Null(const std::string& k, const std::string& line) {
  Fact f;
  f.key = k, f.kind = Fact::kNull, f.line = line;
  facts.push_back(f);
  return *this;
}

Section& Diagnosis::In(const std::string& key, const std::string& heading) {
  for (Section& s : sections)
    if (s.key == key) return s;
  sections.push_back({key, heading, {}});
  return sections.back();
}

const Section* Diagnosis::Find(const std::string& key) const {
  for (const Section& s : sections)
    if (s.key == key) return &s;
  return nullptr;
}

namespace {

using msg::Format;
using msg::T;

// The report's text, a line at a time.
struct Out {
  std::string text;
  void Line(const std::string& s) { text += s + "\n"; }
};

std::string Join(const std::vector<std::string>& v, const char* sep) {
  std::string s;
  for (const std::string& x : v) s += (s.empty() ? "" : sep) + x;
  return s;
}

// The sections the report has of its own, which added facts join.
bool IsOwnSection(const std::string& key) {
  return key == "moduleList" || key == "routing" || key == "pinCache" || key == "log";
}

// The lines of the facts added to the section of that key.
void Facts(Out& out, const Diagnosis& d, const std::string& key) {
  if (const Section* s = d.Find(key))
    for (const Fact& f : s->facts)
      if (!f.line.empty()) out.Line("  " + f.line);
}

void JsonFacts(JsonWriter& w, const Diagnosis& d, const std::string& key) {
  const Section* s = d.Find(key);
  if (!s) return;
  for (const Fact& f : s->facts) {
    if (f.key.empty()) continue;
    switch (f.kind) {
      case Fact::kText: w.Member(f.key, f.text); break;
      case Fact::kFlag: w.Member(f.key, f.flag); break;
      case Fact::kNumber: w.Member(f.key, f.number); break;
      case Fact::kNull: w.Key(f.key).Null(); break;
    }
  }
}

const char* SourceName(ModuleList::Source s) {
  switch (s) {
    case ModuleList::kRegistry: return T(msg::kFromRegistry);
    case ModuleList::kConfig: return "Config.ini";
    default: return T(msg::kFromBuiltIn);
  }
}

const char* SkipReason(SkippedEntry::Why why) {
  return T(why == SkippedEntry::kTooLong ? msg::kSkipTooLong : msg::kSkipTooMany);
}

// Whether a decoded list looks like names at all: a value made under
// another key decodes to bytes that are no text.
bool LooksLikeText(const std::string& s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f) return false;
  return !s.empty();
}

const char* RoutingName(RoutingSetting s) { return s == kRoutingAll ? ROUTING_ALL : ROUTING_FIRST; }

// Why the libraries were only inspected, first of all, since it changes
// what the report can say.
std::vector<std::string> Warnings(const Diagnosis& d) {
  std::vector<std::string> w;
  if (d.elevated && d.inspectOnly)
    w.push_back(T(msg::kWarnElevatedInspect));
  else if (d.elevated)
    w.push_back(T(msg::kWarnElevatedLoad));
  else if (d.inspectOnly)
    w.push_back(T(msg::kWarnInspectOnly));
  return w;
}

void MissingDependencies(Out& out, const Entry& e, const Encoding& enc) {
  for (const MissingDependency& m : e.missingDependencies) {
    std::vector<std::string> where;
    for (const std::string& f : e.dependencyFolders) where.push_back(enc.shown(f));
    out.Line(Format(msg::kNeeds, enc.shown(m.name).c_str(), enc.shown(m.neededBy).c_str(), Join(where, ", ").c_str()));
  }
}

// ---- the same facts as JSON ----

void Strings(JsonWriter& w, const std::string& key, const std::vector<std::string>& v, const Encoding& enc) {
  w.Key(key).BeginArray();
  for (const std::string& s : v) w.String(enc.utf8(s));
  w.EndArray();
}

void RegJson(JsonWriter& w, const std::string& key, const RegValue& r, const Encoding& enc) {
  w.Key(key).BeginObject().Member("keyExists", r.key).Member("exists", r.value);
  if (r.value) w.Member("type", r.type).Member("value", enc.utf8(r.shown));
  w.EndObject();
}

}  // namespace

std::string RenderText(const Diagnosis& d, const Encoding& enc) {
  Out out;
  for (const std::string& w : Warnings(d)) out.Line(Format(msg::kWarning, w.c_str()));
  out.Line(T(msg::kModuleList));
  if (!d.reg.key)
    out.Line(Format(msg::kRegNoKey, MODULE_LIST_KEY));
  else if (!d.reg.value)
    out.Line(Format(msg::kRegNoValue, MODULE_LIST_VALUE));
  else
    out.Line(Format(msg::kRegValue, MODULE_LIST_VALUE, d.reg.type.c_str(), enc.shown(d.reg.shown).c_str(),
                !d.reg.isSz                           ? T(msg::kRegNotSz)
                : !d.list.registryHasEntries ? T(msg::kRegNoEntry)
                                                               : ""));
  if (!d.list.configRead) {
    out.Line(T(msg::kConfigNotRead));
  } else {
    for (size_t i = 0; i < d.list.configPlaces.size(); ++i) {
      const ConfigPlace& p = d.list.configPlaces[i];
      if (p.path.empty()) {
        out.Line(T(msg::kConfigTooLong));
        continue;
      }
      std::string s = Format(p.exists ? msg::kConfigExists : msg::kConfigMissing, enc.shown(p.path).c_str());
      if (p.exists && i + 1 == d.list.configPlaces.size())
        s += Format(p.hasKey ? msg::kConfigHasKey : msg::kConfigNoKey, CONFIG_SECTION, CONFIG_KEY);
      out.Line(s);
    }
    if (!d.list.configValue.empty()) {
      if (LooksLikeText(d.list.configDecoded))
        out.Line(Format(msg::kConfigDecodes, enc.shown(d.list.configDecoded).c_str()));
      else if (d.list.configDecoded.empty())
        out.Line(T(msg::kConfigDecodesNothing));
      else
        out.Line(T(msg::kConfigDecodesNoText));
      if (!d.list.configComplaint.empty()) out.Line(Format(msg::kConfigRefused, d.list.configComplaint.c_str()));
      if (!d.configDamage.empty()) out.Line("  " + d.configDamage);
    }
  }
  out.Line(Format(msg::kListFrom, SourceName(d.list.source)));
  for (size_t i = 0; i < d.list.entries.size(); ++i)
    out.Line("    " + std::to_string(i + 1) + ". " + enc.shown(d.list.entries[i]));
  for (const SkippedEntry& s : d.list.skipped) out.Line(Format(msg::kSkipped, SkipReason(s.why), enc.shown(s.entry).c_str()));
  out.Line(T(msg::kFoundBefore));
  Facts(out, d, "moduleList");

  for (size_t i = 0; i < d.entries.size(); ++i) {
    const Entry& e = d.entries[i];
    out.Line("");
    out.Line(Format(msg::kEntry, static_cast<int>(i + 1), enc.shown(e.entry).c_str()));
    if (!e.file.empty()) {
      out.Line(Format(msg::kFile, enc.shown(e.file).c_str()));
    } else if (e.bare) {
      std::vector<std::string> searched;
      for (const std::string& f : e.searched) searched.push_back(enc.shown(f));
      out.Line(Format(msg::kFileNotSearched, Join(searched, ", ").c_str()));
    } else {
      out.Line(Format(msg::kFileNotAt, enc.shown(e.entry).c_str()));
    }
    for (const std::string& u : e.notUsed) out.Line(Format(msg::kNotUsed, enc.shown(u).c_str()));
    if (e.partOf >= 0) out.Line(Format(msg::kPartOf, e.partOf + 1));
    if (!e.splitPath.empty()) {
      out.Line(Format(e.splitEnd > i + 1 ? msg::kSplitMany : msg::kSplitOne, enc.shown(e.splitPath).c_str(),
                  e.splitExists ? T(msg::kSplitExists) : ""));
      if (e.splitShortName.empty())
        out.Line(T(msg::kFixNoShort));
      else
        out.Line(Format(msg::kFixShort, enc.shown(e.splitShortName).c_str()));
    }
    if (!e.file.empty()) {
      if (!e.version.present)
        out.Line(T(msg::kNoVersion));
      else
        out.Line(Format(msg::kVersion,
                    e.version.company.empty() ? T(msg::kNoMaker) : enc.shown(e.version.company).c_str(),
                    ((e.version.product.empty() ? std::string() : enc.shown(e.version.product) + " ") + e.version.version)
                        .c_str()));
      if (!e.machine)
        out.Line(T(msg::kArchNone));
      else if (e.mismatch.empty())
        out.Line(Format(msg::kArchSame, e.machineName.c_str()));
      else
        out.Line(Format(msg::kArchOther, e.mismatch.c_str()));
    }
    if (e.inspected) {
      if (e.file.empty() || !e.mismatch.empty() || !e.machine) continue;
      out.Line(T(msg::kLoadNotTried));
      MissingDependencies(out, e, enc);
    } else if (!e.loads) {
      out.Line(Format(msg::kLoadFails, e.loadErrorText.c_str()));
      MissingDependencies(out, e, enc);
      continue;
    } else {
      out.Line(Format(msg::kLoadsFrom, enc.shown(e.loadedFrom).c_str()));
    }
    if (e.missingRequired.empty())
      out.Line(T(msg::kRequiredAll));
    else
      out.Line(Format(msg::kRequiredMissing, Join(e.missingRequired, ", ").c_str()));
    if (!e.missingOptional.empty()) out.Line(Format(msg::kOptionalMissing, Join(e.missingOptional, ", ").c_str()));
    if (!e.asked) continue;
    std::string answer =
        Format(msg::kEnumAnswer, e.resultText.c_str(), std::to_string(e.size).c_str());
    if (e.devices.empty()) {
      answer += T(msg::kNoDeviceSuffix);
    } else {
      std::vector<std::string> devices;
      for (const std::string& n : e.devices) devices.push_back(enc.shown(n));
      answer += Format(msg::kDevicesSuffix, Join(devices, ", ").c_str());
    }
    if (!e.hasDevice && !e.devices.empty()) answer += T(msg::kNotNameList);
    out.Line(answer);
  }
  out.Line("");
  out.Line(Format(msg::kVerdict, d.verdict.c_str()));

  out.Line("");
  out.Line(T(msg::kRouting));
  const Routing& r = d.routing;
  // A value of another type than REG_SZ is passed over by the DLL.
  for (const RegValue* v : {&r.own, &r.other})
    if (v->value && !v->isSz)
      out.Line(Format(msg::kRoutingWrongType, ROUTING_VALUE, v == &r.other ? T(msg::kOtherView) : "",
                  v->type.c_str(), enc.shown(v->shown).c_str()));
  const bool wrongType = (r.own.value && !r.own.isSz) || (r.other.value && !r.other.isSz);
  if (r.text.empty() && wrongType)
    out.Line(T(msg::kRoutingIgnoredFirst));
  else if (r.text.empty())
    out.Line(Format(msg::kRoutingNotSet, ROUTING_VALUE));
  else if (r.setting == kRoutingUnknown)
    out.Line(Format(msg::kRoutingUnknown, ROUTING_VALUE, enc.shown(r.text).c_str(), ROUTING_ALL, ROUTING_FIRST));
  else
    out.Line(Format(msg::kRoutingSet, ROUTING_VALUE, enc.shown(r.text).c_str(), r.own.value ? "" : T(msg::kOtherView),
                T(r.setting == kRoutingAll ? msg::kModeAll : msg::kModeFirst)));
  if (r.setting == kRoutingAll) {
    if (d.inspectOnly)
      out.Line(T(msg::kRoutingNeedsLoad));
    else
      out.Line(T(r.tokens.empty() ? msg::kNoTokenListed : msg::kWouldList));
    for (const ListedToken& t : r.tokens)
      out.Line(Format(msg::kListedToken, enc.shown(t.name).c_str(), enc.shown(d.entries[t.library].entry).c_str(), t.library + 1));
    for (int i : r.leftOut) out.Line(Format(msg::kLeftOut, enc.shown(d.entries[i].entry).c_str(), i + 1));
  }

  Facts(out, d, "routing");

  out.Line("");
  out.Line(T(msg::kPinCache));
  if (!d.pin.run.value)
    out.Line(Format(msg::kRunMissing, KORVAN_RUN_VALUE));
  else
    out.Line(Format(msg::kRunValue, KORVAN_RUN_VALUE,
                d.pin.runOtherView ? T(sizeof(void*) == 8 ? msg::kView32 : msg::kView64) : "",
                d.pin.run.type.c_str(), enc.shown(d.pin.run.shown).c_str(),
                T(d.pin.programExists ? msg::kProgramExists : msg::kNoProgram),
                T(!d.pin.accepted ? msg::kRunNotAccepted : d.pin.quoted ? msg::kQuoted : msg::kNotQuoted)));
  out.Line(Format(msg::kSection, d.pin.sectionName.c_str(), d.pin.section.c_str()));
  out.Line(Format(msg::kLock, d.pin.lock.c_str()));
  out.Line(T(d.pin.companion ? msg::kCompanionRunning : msg::kCompanionNotRunning));

  Facts(out, d, "pinCache");

  out.Line("");
  out.Line(T(msg::kLogHeading));
  out.Line(Format(msg::kLogFacts, d.log.path.c_str(), (d.log.exists ? Format(msg::kBytes, d.log.size) : T(msg::kNoFile)).c_str(),
              (d.log.canAppend ? T(d.log.exists ? msg::kCanAppend : msg::kCanCreate)
                               : Format(msg::kCannotWrite, d.log.why.c_str()))
                  .c_str()));
  if (d.log.rotatedExists)
    out.Line(Format(msg::kLogRotated, d.log.rotatedPath.c_str(), Format(msg::kBytes, d.log.rotatedSize).c_str()));
  Facts(out, d, "log");
  // The sections others added, in the order they were made.
  for (const Section& s : d.sections) {
    if (IsOwnSection(s.key)) continue;
    out.Line("");
    out.Line(s.heading);
    Facts(out, d, s.key);
  }
  return out.text;
}

std::string RenderJson(const Diagnosis& d, const Encoding& enc) {
  JsonWriter w;
  w.BeginObject();
  w.Member("elevated", d.elevated).Member("inspectOnly", d.inspectOnly);
  Strings(w, "warnings", Warnings(d), enc);
  w.Key("moduleList").BeginObject();
  RegJson(w, "registry", d.reg, enc);
  w.Member("registryHasEntries", d.list.registryHasEntries);
  w.Member("configRead", d.list.configRead);
  w.Key("config").BeginArray();
  for (size_t i = 0; i < d.list.configPlaces.size(); ++i) {
    const ConfigPlace& p = d.list.configPlaces[i];
    w.BeginObject().Member("path", enc.utf8(p.path)).Member("exists", p.exists);
    if (p.exists && i + 1 == d.list.configPlaces.size()) {
      w.Member("hasKey", p.hasKey).Member("value", enc.utf8(d.list.configValue));
      w.Member("decodes", LooksLikeText(d.list.configDecoded)).Member("decoded", enc.utf8(d.list.configDecoded));
      w.Member("complaint", enc.utf8(d.list.configComplaint));
    }
    w.EndObject();
  }
  w.EndArray();
  w.Member("source", d.list.source == ModuleList::kRegistry ? "registry"
                     : d.list.source == ModuleList::kConfig ? "config"
                                                                 : "built-in");
  if (d.configDamage.empty())
    w.Key("configDamage").Null();
  else
    w.Member("configDamage", enc.utf8(d.configDamage));
  Strings(w, "entries", d.list.entries, enc);
  w.Key("skipped").BeginArray();
  for (const SkippedEntry& s : d.list.skipped)
    w.BeginObject().Member("entry", enc.utf8(s.entry)).Member("why", SkipReason(s.why)).EndObject();
  w.EndArray();
  JsonFacts(w, d, "moduleList");
  w.EndObject();

  w.Key("entries").BeginArray();
  for (const Entry& e : d.entries) {
    w.BeginObject().Member("entry", enc.utf8(e.entry)).Member("bareName", e.bare);
    Strings(w, "searched", e.searched, enc);
    if (e.file.empty())
      w.Key("file").Null();
    else
      w.Member("file", enc.utf8(e.file));
    Strings(w, "notUsed", e.notUsed, enc);
    if (e.version.present)
      w.Key("version").BeginObject().Member("company", enc.utf8(e.version.company)).Member("product", enc.utf8(e.version.product))
          .Member("fileVersion", e.version.version).EndObject();
    else
      w.Key("version").Null();
    if (e.machine)
      w.Member("architecture", e.machineName).Member("architectureMismatch", e.mismatch);
    if (e.inspected) {
      w.Key("loads").Null();
    } else if (e.loads) {
      w.Member("loads", true).Member("loadedFrom", enc.utf8(e.loadedFrom));
    } else {
      w.Member("loads", false).Member("loadError", static_cast<int64_t>(e.loadError))
          .Member("loadErrorText", enc.utf8(e.loadErrorText));
    }
    w.Key("missingDependencies").BeginArray();
    for (const MissingDependency& m : e.missingDependencies)
      w.BeginObject().Member("name", enc.utf8(m.name)).Member("neededBy", enc.utf8(m.neededBy)).EndObject();
    w.EndArray();
    Strings(w, "missingRequired", e.missingRequired, enc);
    Strings(w, "missingOptional", e.missingOptional, enc);
    if (e.splitPath.empty())
      w.Key("splitAtBlank").Null();
    else
      w.Key("splitAtBlank").BeginObject().Member("path", enc.utf8(e.splitPath)).Member("exists", e.splitExists)
          .Member("shortName", enc.utf8(e.splitShortName)).Member("lastEntry", static_cast<int64_t>(e.splitEnd + 1))
          .EndObject();
    if (e.partOf >= 0)
      w.Member("partOfEntry", static_cast<int64_t>(e.partOf + 1));
    else
      w.Key("partOfEntry").Null();
    w.Member("usable", e.usable);
    if (e.asked) {
      w.Key("enumDev").BeginObject().Member("result", static_cast<int64_t>(e.result))
          .Member("resultText", e.resultTextEn).Member("size", static_cast<int64_t>(e.size));
      Strings(w, "devices", e.devices, enc);
      w.EndObject();
    }
    w.Member("hasDevice", e.hasDevice).Member("fate", enc.utf8(e.fate));
    w.EndObject();
  }
  w.EndArray();

  // Inspected only, a library that would be asked is no token found.
  w.Key("pick").BeginObject().Member("found", d.picked >= 0 && !d.inspectOnly);
  if (d.picked >= 0) {
    w.Member("entry", enc.utf8(d.entries[d.picked].entry)).Member("index", static_cast<int64_t>(d.picked + 1));
    if (d.inspectOnly)
      w.Key("device").Null();
    else
      w.Member("device", enc.utf8(d.entries[d.picked].devices.front()));
  }
  w.Member("verdict", enc.utf8(d.verdict)).EndObject();

  w.Key("routing").BeginObject();
  RegJson(w, "registry", d.routing.own, enc);
  RegJson(w, "otherView", d.routing.other, enc);
  w.Member("mode", RoutingName(d.routing.setting)).Member("known", d.routing.setting != kRoutingUnknown);
  // Where the DLL takes the text from: this view's REG_SZ, else the other
  // view's; a value of another type is ignored.
  w.Member("takenFrom", d.routing.text.empty() ? "none"
                        : d.routing.own.value && d.routing.own.isSz ? "registry"
                                                                               : "otherView");
  w.Key("ignored").BeginArray();
  if (d.routing.own.value && !d.routing.own.isSz) w.String("registry");
  if (d.routing.other.value && !d.routing.other.isSz) w.String("otherView");
  w.EndArray();
  w.Key("tokens").BeginArray();
  if (d.routing.setting == kRoutingAll)
    for (const ListedToken& t : d.routing.tokens)
      w.BeginObject().Member("name", enc.utf8(t.name)).Member("entry", enc.utf8(d.entries[t.library].entry))
          .Member("index", static_cast<int64_t>(t.library + 1)).EndObject();
  w.EndArray();
  w.Key("leftOut").BeginArray();
  if (d.routing.setting == kRoutingAll)
    for (int i : d.routing.leftOut) w.BeginObject().Member("entry", enc.utf8(d.entries[i].entry))
        .Member("index", static_cast<int64_t>(i + 1)).EndObject();
  w.EndArray();
  JsonFacts(w, d, "routing");
  w.EndObject();

  w.Key("pinCache").BeginObject();
  RegJson(w, "run", d.pin.run, enc);
  w.Member("programExists", d.pin.programExists).Member("quoted", d.pin.quoted).Member("accepted", d.pin.accepted)
      .Member("usable", d.pin.usable);
  w.Member("section", d.pin.section).Member("lock", d.pin.lock).Member("companionRunning", d.pin.companion);
  JsonFacts(w, d, "pinCache");
  w.EndObject();

  w.Key("log").BeginObject().Member("path", d.log.path.c_str()).Member("exists", d.log.exists)
      .Member("size", static_cast<int64_t>(d.log.size)).Member("canAppend", d.log.canAppend);
  if (!d.log.canAppend) w.Member("why", enc.utf8(d.log.why));
  w.Key("rotated").BeginObject().Member("path", d.log.rotatedPath.c_str()).Member("exists", d.log.rotatedExists)
      .Member("size", static_cast<int64_t>(d.log.rotatedSize)).EndObject();
  JsonFacts(w, d, "log");
  w.EndObject();
  for (const Section& s : d.sections) {
    if (IsOwnSection(s.key)) continue;
    w.Key(s.key).BeginObject();
    JsonFacts(w, d, s.key);
    w.EndObject();
  }
  w.EndObject();
  return w.Text();
}


}  // namespace doctor
