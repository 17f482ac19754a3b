// doctor on Linux: why is the token (not) found? Reads the module list as
// the router reads it (the same reader and its refusals), examines each
// library on disk (the file, its machine, its dependencies searched as the
// dynamic loader searches them, its required entry points), then loads each
// usable one into this process and asks it for tokens as SKF_EnumDev does;
// and says where the log goes, what korvan.conf sets, whether a companion
// runs and whether pinentry is there. Changes nothing and writes nothing to
// the log. Run as root it only inspects, unless --load is given.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../cli.h"
#include "../json_writer.h"
#include "discovery/enum_probe.h"
#include "elf_search.h"
#include "module_check.h"
#include "places.h"
#include "platform/posix/companion_protocol.h"
#include "platform/posix/posix.h"
#include "support/names.h"
#include "support/names_posix.h"
#include "support/result_codes.h"

namespace {

using cli::Format;
using msg::T;

// These three are filled by the option parse, through the flags bound in doctor_cmd, before Doctor
// runs.
bool g_json = false;
bool g_inspectOnly = false;
// Matters only for root: Diagnose loads libraries for any other user unless --inspect-only is
// given.
bool g_load = false;

// One library of the module list, filled in three steps: the finding from disk, the answer by Ask,
// and last the fate, which is worded from the other two. result and size mean something only when
// asked is set.
struct Entry {
  ModuleFinding finding;
  bool asked = false;  // loaded and asked for tokens
  std::string loadError;
  ULONG result = 0, size = 0;
  std::vector<std::string> devices;
  std::string fate;
};

// An empty folder means that there is no place for the log: both paths stay empty, the sizes 0 and
// canAppend false.
struct Log {
  std::string folder, path, rotatedPath;
  bool system = false, exists = false, rotatedExists = false, canAppend = false;
  long long size = 0, rotatedSize = 0;
  std::string why;
};

// socketWhy is set exactly when something is at the socket's path but no companion answers there.
struct Pin {
  std::string runtime, socket;
  bool runtimeOwn = false, socketExists = false, answers = false, programExists = false;
  std::string socketWhy;
  std::string pinentry;
};

// Everything the report says. Diagnose fills it once and both renderers only read it, so the text
// and the JSON document come from the same findings.
struct Diagnosis {
  bool elevated = false, inspectOnly = false;
  std::string modulesDir;
  platform::ModuleList list;
  std::vector<Entry> entries;
  // Index into entries from 0, or -1 for none; the texts show it plus 1, the JSON document as it
  // is.
  int picked = -1;
  std::string verdict;
  std::string confPath;
  bool confExists = false;
  platform::RouterSettings settings;
  Log log;
  Pin pin;
};

// Chosen when the program is built, so it names the machine of this process, which is what a
// library has to match, and not that of the kernel.
const char* MachineOfThisProcess() {
#if defined(__x86_64__)
  return "x86-64";
#elif defined(__aarch64__)
  return "64-bit ARM";
#else
  return "this machine";
#endif
}

bool Has(const ModuleFinding& f, ModuleProblem p) {
  for (const ModuleIssue& i : f.issues)
    if (i.problem == p) return true;
  return false;
}

// The pointer goes into f.issues and is good only as long as that finding is neither changed nor
// destroyed; nullptr when it has no such issue.
const ModuleIssue* First(const ModuleFinding& f, ModuleProblem p) {
  for (const ModuleIssue& i : f.issues)
    if (i.problem == p) return &i;
  return nullptr;
}

// The enumeration's own step, into this process: the library loaded as the
// router loads it, its own SKF_EnumDev asked for the name list.
void Ask(Entry* e) {
  std::string why;
  // Loading runs the library's own start-up code in this process. That is why Diagnose calls Ask
  // only for entries without issues, and not at all when it only inspects.
  platform::Library lib = platform::LoadLibraryAt(e->finding.entry.path.c_str(), &why);
  if (!lib) {
    e->loadError = why;
    return;
  }
  auto enumDev = reinterpret_cast<PFN_SKF_EnumDev>(platform::FindOwnSymbol(lib, "SKF_EnumDev"));
  if (enumDev) {
    // The buffer has one byte more than the library is told of, so a list that fills all the room
    // it was given is still followed by a zero byte.
    char list[ENUM_BUFFER_SIZE + 1] = {0};
    ULONG size = ENUM_BUFFER_SIZE;
    e->asked = true;
    // TRUE asks for the devices that are present now, not for all those the library could serve.
    e->result = enumDev(TRUE, list, &size);
    e->size = size;
    // After a failed call the buffer is not read and devices stays empty; the result code alone
    // then tells what happened.
    if (e->result == SAR_OK) e->devices = NamesInList(list, ENUM_BUFFER_SIZE);
  }
  // The entry holds only strings and numbers of its own, so the library can go here; enumDev must
  // not be called after this.
  platform::ReleaseLibrary(lib);
}

// One sentence on what becomes of the entry. The first check that fits decides, from the file on
// disk through the loading to the answer, so an entry with several issues gets only the earliest
// of them here while the report lists them all. Outside of inspection it needs the results of Ask.
std::string FateOf(const Entry& e, bool inspectOnly) {
  const char* name = e.finding.entry.path.c_str();
  if (const ModuleIssue* i = First(e.finding, ModuleProblem::kMissing)) return Format(msg::kFateNotFound, i->detail.c_str());
  if (Has(e.finding, ModuleProblem::kNotALibrary)) return Format(msg::kLxFateNotLibrary, name);
  if (const ModuleIssue* i = First(e.finding, ModuleProblem::kOtherMachine))
    return Format(msg::kLxFateOtherMachine, name, i->detail.c_str());
  if (const ModuleIssue* i = First(e.finding, ModuleProblem::kReplaceable))
    return Format(msg::kLxFateReplaceable, name, i->detail.c_str());
  // Only the part of the detail before its first blank is named: "libx.so (needed by liby.so)"
  // gives "libx.so". Without a blank the whole detail is taken.
  if (const ModuleIssue* i = First(e.finding, ModuleProblem::kMissingDependency))
    return Format(msg::kFateNeeds, name, i->detail.substr(0, i->detail.find(' ')).c_str());
  // Missing entry points are gathered before anything is said, since the sentence names the first
  // and counts the others: three of them give the first name and the number 2.
  std::vector<std::string> lacks;
  for (const ModuleIssue& i : e.finding.issues)
    if (i.problem == ModuleProblem::kMissingRequired) lacks.push_back(i.detail);
  if (lacks.size() == 1) return Format(msg::kFateLacksOne, name, lacks[0].c_str());
  if (!lacks.empty()) return Format(msg::kFateLacksMany, name, lacks[0].c_str(), static_cast<int>(lacks.size() - 1));
  // Has to come before the checks below: nothing was loaded, so the empty device list and the
  // result 0 would read as an answer without tokens.
  if (inspectOnly) return Format(msg::kFateWouldAsk, name);
  if (!e.loadError.empty()) return Format(msg::kFateNoLoad, name);
  // The code is shown for a success too: a library can answer SAR_OK with an empty list.
  if (e.devices.empty()) return Format(msg::kFateNoDevice, name, cli::Code(e.result).c_str());
  return Format(msg::kFateReports, name, e.devices.front().c_str());
}

// Follows a symbolic link to its target. Any failure of stat counts as not existing, with size 0,
// even when the reason is a folder this user may not search.
long long SizeOf(const std::string& path, bool* exists) {
  struct stat st;
  *exists = stat(path.c_str(), &st) == 0;
  return *exists ? static_cast<long long>(st.st_size) : 0;
}

Log ExamineLog() {
  Log l;
  l.folder = cli::posix::LogFolder(&l.system);
  if (l.folder.empty()) return l;
  l.path = l.folder + "/" KORVAN_LOG_NAME;
  l.rotatedPath = l.folder + "/" KORVAN_LOG_ROTATED_NAME;
  l.size = SizeOf(l.path, &l.exists);
  l.rotatedSize = SizeOf(l.rotatedPath, &l.rotatedExists);
  // The router appends to the file, or makes it in its folder (making a
  // missing state folder first).
  std::string probe = l.exists ? l.path : l.folder;
  while (!l.exists && access(probe.c_str(), F_OK) != 0 && probe.rfind('/') > 0) probe.erase(probe.rfind('/'));
  // For a log that does not exist yet, probe is now the nearest folder above it that does: if only
  // /a is there, /a/b/c was cut to /a/b and then to /a. Write permission there decides whether the
  // missing folders can be made.
  l.canAppend = access(probe.c_str(), W_OK) == 0;
  // errno still belongs to the access call above, so no other call that may set it can go between
  // the two.
  if (!l.canAppend) l.why = probe + ": " + std::strerror(errno);
  return l;
}

Pin ExaminePin() {
  Pin p;
  p.runtime = cli::posix::RuntimeFolder();
  p.runtimeOwn = platform::posix::FolderIsOwnAlone(p.runtime);
  p.socket = p.runtime + "/" KORVAN_COMPANION_SOCKET;
  struct stat st;
  // lstat does not follow a link, so a symbolic link at this path is reported as not a socket,
  // whatever it points to. st is filled only on success, which is why the tests below ask for
  // socketExists first.
  p.socketExists = lstat(p.socket.c_str(), &st) == 0;
  if (p.socketExists && !S_ISSOCK(st.st_mode))
    p.socketWhy = "not a socket";
  else if (p.socketExists && st.st_uid != geteuid())
    p.socketWhy = "owned by user " + std::to_string(st.st_uid);
  // The order matters: a connection is tried only once the folder is this user's alone and the
  // path is a socket of the same user. If one of these fails, nothing is sent to whoever listens
  // there.
  p.answers = p.runtimeOwn && p.socketExists && p.socketWhy.empty() && platform::posix::CompanionAnswersAt(p.socket);
  // Also reached without a connection, when the socket looks right but its folder is not this
  // user's alone.
  if (p.socketExists && !p.answers && p.socketWhy.empty()) p.socketWhy = "a socket left behind, or another user's";
  // Asks for the right to run it, so a file that is there but not executable for this user counts
  // as missing.
  p.programExists = access(KORVAN_COMPANION_PROGRAM, X_OK) == 0;
  p.pinentry = platform::posix::FindPinentry();
  return p;
}

// The separator goes in front of each item once s holds some text, so there is none at the end and
// an empty list gives an empty string.
std::string Join(const std::vector<std::string>& v, const char* sep) {
  std::string s;
  for (const std::string& x : v) s += (s.empty() ? "" : sep) + x;
  return s;
}

// Gathers the facts in the order in which they depend on each other: list, findings, answers,
// fates, pick, verdict. Settings, log and PIN cache follow and have no influence on the pick. The
// fates and the verdict are worded here, in the language set at the time of the call.
Diagnosis Diagnose() {
  Diagnosis d;
  d.elevated = cli::RunsElevated();
  // Root loads nothing unless --load is given; for another user only --inspect-only prevents the
  // loading.
  d.inspectOnly = g_inspectOnly || (d.elevated && !g_load);
  const std::string etc = cli::posix::Place(KORVAN_ETC_DIR);
  d.modulesDir = cli::posix::Place(KORVAN_MODULES_DIR);
  d.list = platform::posix::ReadModuleListFrom(etc, cli::posix::SettingsOwner());
  const ModuleDiagnosis md = DiagnoseModules(d.list, SystemLibraryFolders());
  for (const ModuleFinding& f : md.modules) {
    Entry e;
    e.finding = f;
    // Does not stop at the first library with a token: every entry without issues is asked, so
    // that the report can show the answers of the later ones too.
    if (f.issues.empty() && !d.inspectOnly) Ask(&e);
    // After Ask, since the fate is worded from loadError, result and devices.
    e.fate = FateOf(e, d.inspectOnly);
    d.entries.push_back(e);
  }
  // The first entry that has no issues and reports a device wins, in list order. When only
  // inspecting, no devices are known and the first entry without issues is taken.
  for (size_t i = 0; i < d.entries.size() && d.picked < 0; ++i) {
    const Entry& e = d.entries[i];
    if (e.finding.issues.empty() && (d.inspectOnly || !e.devices.empty())) d.picked = static_cast<int>(i);
  }
  // The fates of the entries ahead of the pick, or of all entries when there is none: with picked
  // 2 these are entries 0 and 1.
  std::string before;
  for (size_t i = 0; i < d.entries.size() && (d.picked < 0 || static_cast<int>(i) < d.picked); ++i)
    before += (before.empty() ? "" : T(msg::kSemicolon)) + d.entries[i].fate;
  if (d.picked >= 0) {
    const Entry& e = d.entries[d.picked];
    const std::string where = Format(msg::kEntryWhere, e.finding.entry.path.c_str(), d.picked + 1);
    // The first device is read only when libraries were asked, and there a picked entry has at
    // least one.
    d.verdict = d.inspectOnly ? Format(msg::kVerdictInspected, where.c_str())
                              : Format(msg::kVerdictPick, where.c_str(), e.devices.front().c_str());
    if (!before.empty()) d.verdict += Format(msg::kVerdictPassedOver, before.c_str());
  } else {
    d.verdict = std::string(T(d.inspectOnly ? msg::kVerdictUnusable : msg::kVerdictNoToken)) +
                (d.entries.empty() ? Format(msg::kLxNoModule, d.modulesDir.c_str()) : before);
  }
  d.confPath = cli::posix::Place(KORVAN_CONF_FILE);
  struct stat st;
  // lstat counts a link whose target is gone as an existing file.
  d.confExists = lstat(d.confPath.c_str(), &st) == 0;
  d.settings = platform::posix::ReadRouterSettingsFrom(etc, cli::posix::SettingsOwner());
  d.log = ExamineLog();
  d.pin = ExaminePin();
  return d;
}

// ---- the report ----

struct Text {
  std::string text;
  void Line(const std::string& s) { text += s + "\n"; }
};

std::string RenderText(const Diagnosis& d) {
  Text out;
  // Three cases for the warning: root that inspects by default, root that loads because of --load,
  // and inspection by request. Root with --inspect-only gets the third, as g_inspectOnly tells the
  // request from the default.
  if (d.elevated && d.inspectOnly && !g_inspectOnly) out.Line(Format(msg::kWarning, T(msg::kLxWarnRoot)));
  else if (d.elevated && !d.inspectOnly) out.Line(Format(msg::kWarning, T(msg::kLxWarnRootLoad)));
  else if (d.inspectOnly) out.Line(Format(msg::kWarning, T(msg::kWarnInspectOnly)));
  out.Line(Format(msg::kLxModuleList, d.modulesDir.c_str(), KORVAN_MODULE_SUFFIX));
  for (const std::string& r : d.list.refusals) out.Line(Format(msg::kLxRefused, r.c_str()));
  if (d.list.entries.empty()) out.Line(T(msg::kLxNoEntries));
  for (size_t i = 0; i < d.list.entries.size(); ++i) {
    const platform::ModuleEntry& m = d.list.entries[i];
    out.Line(Format(msg::kLxListed, static_cast<int>(i + 1), m.path.c_str(), m.priority, m.source.c_str()));
  }
  for (size_t i = 0; i < d.entries.size(); ++i) {
    const Entry& e = d.entries[i];
    out.Line("");
    out.Line(Format(msg::kEntry, static_cast<int>(i + 1), e.finding.entry.path.c_str()));
    std::vector<std::string> lacks;
    for (const ModuleIssue& issue : e.finding.issues) {
      // There is no default case: a new kind of problem prints nothing until it gets a line here,
      // in FateOf and in ProblemName.
      switch (issue.problem) {
        case ModuleProblem::kMissing: out.Line(Format(msg::kLxMissing, issue.detail.c_str())); break;
        case ModuleProblem::kNotALibrary: out.Line(Format(msg::kLxNotLibrary, issue.detail.c_str())); break;
        case ModuleProblem::kReplaceable: out.Line(Format(msg::kLxReplaceable, issue.detail.c_str())); break;
        case ModuleProblem::kOtherMachine:
          out.Line(Format(msg::kLxOtherMachine, issue.detail.c_str(), MachineOfThisProcess()));
          break;
        case ModuleProblem::kMissingDependency: {
          // Splits "libx.so (needed by liby.so)" at the marker of 12 characters. Here cut is 7 and
          // the size 27, so the second name starts at 19 and is 27 - 7 - 13 = 7 long, which leaves
          // off the closing bracket. Without the marker the whole detail is the name and by stays
          // empty.
          const size_t cut = issue.detail.find(" (needed by ");
          const std::string name = issue.detail.substr(0, cut);
          const std::string by = cut == std::string::npos ? std::string()
                                                          : issue.detail.substr(cut + 12, issue.detail.size() - cut - 13);
          out.Line(Format(msg::kLxNeeds, name.c_str(), by.c_str(), Join(issue.searched, ", ").c_str()));
          break;
        }
        case ModuleProblem::kMissingRequired: out.Line(Format(msg::kLxLacks, issue.detail.c_str())); break;
      }
    }
    // An entry with issues was never loaded, so there is no answer to show for it.
    if (!e.finding.issues.empty()) continue;
    out.Line(T(msg::kLxUsable));
    if (d.inspectOnly) {
      out.Line(T(msg::kLoadNotTried));
    } else if (!e.loadError.empty()) {
      out.Line(Format(msg::kLxLoadFails, e.loadError.c_str()));
    } else if (e.asked) {
      std::string answer = Format(msg::kEnumAnswer, cli::Code(e.result).c_str(), std::to_string(e.size).c_str());
      answer += e.devices.empty() ? std::string(T(msg::kNoDeviceSuffix))
                                  : Format(msg::kDevicesSuffix, Join(e.devices, ", ").c_str());
      out.Line(answer);
    }
  }
  out.Line("");
  out.Line(Format(msg::kVerdict, d.verdict.c_str()));

  out.Line("");
  out.Line(Format(msg::kLxConf, d.confPath.c_str()));
  if (!d.confExists) out.Line(T(msg::kLxConfMissing));
  for (const std::string& r : d.settings.refusals) out.Line(Format(msg::kLxRefused, r.c_str()));
  out.Line(T(d.settings.allTokens ? msg::kLxRoutingAll : msg::kLxRoutingFirst));
  // Any level other than 0 and 1 is described as level 2.
  out.Line(T(d.settings.logLevel == 0 ? msg::kLxLogLevel0 : d.settings.logLevel == 1 ? msg::kLxLogLevel1
                                                                                       : msg::kLxLogLevel2));
  // A cap of 0 gets the remark on the default after it; any other number stands alone.
  out.Line(Format(msg::kLxLogCap, d.settings.logMaxKb, d.settings.logMaxKb ? "" : T(msg::kLxDefaultCap),
                  T(d.settings.logDumps ? msg::kLxOn : msg::kLxOff)));

  out.Line("");
  const Log& l = d.log;
  const std::string systemDir = cli::posix::Place(KORVAN_LOG_SYSTEM_DIR);
  if (l.folder.empty()) {
    out.Line(Format(msg::kLxLog, "-"));
    out.Line(Format(msg::kLxLogNone, systemDir.c_str()));
  } else {
    out.Line(Format(msg::kLxLog, l.path.c_str()));
    out.Line(l.system ? std::string(T(msg::kLxLogSystem)) : Format(msg::kLxLogState, systemDir.c_str()));
    out.Line(l.exists ? Format(msg::kLxLogExists, l.size) : std::string(T(msg::kLxLogNotYet)));
    if (l.rotatedExists) out.Line(Format(msg::kLxLogRotated, l.rotatedPath.c_str(), l.rotatedSize));
    out.Line(l.canAppend ? std::string(T(msg::kLxLogAppend)) : Format(msg::kLxLogNoAppend, l.why.c_str()));
  }

  out.Line("");
  const Pin& p = d.pin;
  out.Line(T(msg::kLxPin));
  out.Line(Format(msg::kLxSocket, p.socket.c_str()));
  // The folder comes first because its state decides whether the companion was asked at all. In
  // the last case socketWhy is never empty: ExaminePin gives a reason for every socket that does
  // not answer.
  if (!p.runtimeOwn)
    out.Line(Format(msg::kLxRuntimeUnsafe, p.runtime.c_str()));
  else if (p.answers)
    out.Line(T(msg::kLxSocketAnswers));
  else if (!p.socketExists)
    out.Line(Format(msg::kLxSocketNone, KORVAN_COMPANION_PROGRAM));
  else
    out.Line(Format(msg::kLxSocketSilent, p.socketWhy.c_str()));
  out.Line(Format(msg::kLxCompanionProgram, KORVAN_COMPANION_PROGRAM, p.programExists ? "" : T(msg::kLxMissingSuffix)));
  if (p.pinentry.empty()) {
    std::vector<std::string> folders = KORVAN_PINENTRY_FOLDERS;
    out.Line(Format(msg::kLxNoPinentry, Join(folders, ", ").c_str()));
  } else {
    out.Line(Format(msg::kLxPinentry, p.pinentry.c_str()));
  }
  return out.text;
}

// These words are part of the JSON format, so they stay out of the catalogue, and a changed one
// breaks the scripts that look for it.
const char* ProblemName(ModuleProblem p) {
  switch (p) {
    case ModuleProblem::kMissing: return "missing";
    case ModuleProblem::kNotALibrary: return "notALibrary";
    case ModuleProblem::kReplaceable: return "replaceable";
    case ModuleProblem::kOtherMachine: return "otherMachine";
    case ModuleProblem::kMissingDependency: return "missingDependency";
    case ModuleProblem::kMissingRequired: return "missingRequired";
  }
  return "unknown";
}

// An empty list is written as an empty array, so a reader of the document finds the key either
// way.
void Strings(JsonWriter& w, const std::string& key, const std::vector<std::string>& v) {
  w.Key(key).BeginArray();
  for (const std::string& s : v) w.String(s);
  w.EndArray();
}

// Some members come only with their case: loadError after a failed load, result, resultText, size
// and devices for an entry that was asked, why for a log that cannot be written. The picked entry,
// the log path and pinentry are there in every document, as null when there is none.
std::string RenderJson(const Diagnosis& d) {
  JsonWriter w;
  w.BeginObject().Member("elevated", d.elevated).Member("inspectOnly", d.inspectOnly);
  w.Key("moduleList").BeginObject().Member("folder", d.modulesDir);
  Strings(w, "refused", d.list.refusals);
  w.EndObject();
  w.Key("entries").BeginArray();
  for (const Entry& e : d.entries) {
    w.BeginObject().Member("path", e.finding.entry.path)
        .Member("priority", static_cast<int64_t>(e.finding.entry.priority))
        .Member("source", e.finding.entry.source);
    w.Key("problems").BeginArray();
    for (const ModuleIssue& i : e.finding.issues) {
      w.BeginObject().Member("problem", ProblemName(i.problem)).Member("detail", i.detail);
      if (i.problem == ModuleProblem::kMissingDependency) Strings(w, "searched", i.searched);
      w.EndObject();
    }
    w.EndArray();
    w.Member("usable", e.finding.issues.empty()).Member("asked", e.asked);
    if (!e.loadError.empty()) w.Member("loadError", e.loadError);
    if (e.asked) {
      // The code goes out as a plain number, so 0x0A000001 appears as 167772161, with its
      // explanation beside it.
      w.Member("result", static_cast<int64_t>(e.result)).Member("resultText", ExplainResult(e.result))
          .Member("size", static_cast<int64_t>(e.size));
      Strings(w, "devices", e.devices);
    }
    w.Member("fate", e.fate).EndObject();
  }
  w.EndArray();
  // Counts from 0 as an index into the entries array, one less than the number in the text report.
  if (d.picked >= 0)
    w.Member("picked", static_cast<int64_t>(d.picked));
  else
    w.Key("picked").Null();
  w.Member("verdict", d.verdict);
  w.Key("settings").BeginObject().Member("path", d.confPath).Member("exists", d.confExists)
      .Member("routing", d.settings.allTokens ? ROUTING_ALL : ROUTING_FIRST)
      .Member("logLevel", static_cast<int64_t>(d.settings.logLevel))
      .Member("logMaxKb", static_cast<int64_t>(d.settings.logMaxKb)).Member("logDumps", d.settings.logDumps);
  Strings(w, "refused", d.settings.refusals);
  w.EndObject();
  const Log& l = d.log;
  w.Key("log").BeginObject();
  if (l.folder.empty())
    w.Key("path").Null();
  else
    w.Member("path", l.path);
  w.Member("systemFolder", l.system).Member("exists", l.exists).Member("size", static_cast<int64_t>(l.size))
      .Member("rotatedExists", l.rotatedExists).Member("canAppend", l.canAppend);
  if (!l.canAppend) w.Member("why", l.why);
  w.EndObject();
  const Pin& p = d.pin;
  w.Key("pinCache").BeginObject().Member("socket", p.socket).Member("runtimeFolderOwn", p.runtimeOwn)
      .Member("socketExists", p.socketExists).Member("companionAnswers", p.answers)
      .Member("companionProgram", KORVAN_COMPANION_PROGRAM).Member("companionProgramExists", p.programExists);
  if (p.pinentry.empty())
    w.Key("pinentry").Null();
  else
    w.Member("pinentry", p.pinentry);
  // Closes pinCache; the next call closes the document itself.
  w.EndObject();
  w.EndObject();
  return w.Text();
}

int Doctor() {
  // The JSON document is English throughout, its free texts too.
  if (g_json) msg::SetLanguage(msg::Lang::kEn);
  // Comes after the change of language: Diagnose already words the fates and the verdict, and a
  // later change would leave those in the language chosen before.
  const Diagnosis d = Diagnose();
  cli::Out(g_json ? RenderJson(d) : RenderText(d));
  // The exit status of the program: 0 with a pick, 1 without, while main keeps 2 for wrong
  // arguments. When only inspecting, 0 means a usable library, not a token.
  return d.picked >= 0 ? 0 : 1;
}

// Constructing this object registers the command before main starts. The setup function runs
// later, from main, when the language is chosen, so the calls of T in it give the right texts.
cli::Command doctor_cmd(
    "doctor", msg::kHelpDoctor,
    [](CLI::App& c) {
      c.add_flag("--json", g_json, T(msg::kHelpJson));
      CLI::Option* inspect = c.add_flag("--inspect-only", g_inspectOnly, T(msg::kHelpInspectOnly));
      // Together with --inspect-only this is a parse error, so Diagnose never sees both flags set.
      c.add_flag("--load", g_load, T(msg::kHelpLoad))->excludes(inspect);
    },
    Doctor);

}  // namespace
