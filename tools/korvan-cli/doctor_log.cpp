#include "doctor_log.h"

#include <windows.h>

#include "messages.h"
#include "support/log.h"
#include "support/registry.h"

namespace {

enum class NameHolder { kNothingOrFile, kDirectory, kLink, kHardLinks };

// What holds a name, seen without following a link.
NameHolder HolderOf(const char* path) {
  HANDLE h = CreateFileA(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return NameHolder::kNothingOrFile;
  FILE_BASIC_INFO basic;
  FILE_STANDARD_INFO standard;
  NameHolder holder = NameHolder::kNothingOrFile;
  if (GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic)) {
    if (basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
      holder = NameHolder::kLink;
    else if (basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      holder = NameHolder::kDirectory;
  }
  if (holder == NameHolder::kNothingOrFile &&
      GetFileInformationByHandleEx(h, FileStandardInfo, &standard, sizeof standard) && standard.NumberOfLinks > 1)
    holder = NameHolder::kHardLinks;
  CloseHandle(h);
  return holder;
}

const char* LevelName(LogLevel level) { return level == kLogOff ? "off" : level == kLogFailures ? "failures" : "all"; }

}  // namespace

std::vector<std::string> LogSettingsLines() {
  using msg::Format;
  const LogSettingValues v = ReadLogSettings();
  unsigned long raw = 0;
  const bool levelSet = ReadRegDword(kRootLocalMachine, MODULE_LIST_KEY, LOG_LEVEL_VALUE, &raw) ||
                        ReadRegDword(kRootLocalMachine, MODULE_LIST_KEY, LOG_LEVEL_VALUE, &raw, OtherRegistryView());
  const char* notSet = levelSet ? "" : msg::T(msg::kLogNotSet);
  std::vector<std::string> lines;
  lines.push_back(Format(v.level == kLogOff       ? msg::kLogLevelOff
                         : v.level == kLogFailures ? msg::kLogLevelFailures
                                                   : msg::kLogLevelAll,
                         LOG_LEVEL_VALUE, notSet));
  if (v.folder.empty())
    lines.push_back(Format(msg::kLogPathNotSet, LOG_PATH_VALUE, v.paths.log));
  else
    lines.push_back(Format(v.paths.refused ? msg::kLogPathRefused : msg::kLogPathTaken, LOG_PATH_VALUE,
                           v.folder.c_str(), v.paths.log));
  lines.push_back(Format(v.dumps ? msg::kLogDumpsOn : msg::kLogDumpsOff, LOG_DUMPS_VALUE, LOG_MAX_KB_VALUE, v.capKb));
  switch (HolderOf(v.paths.log)) {
    case NameHolder::kDirectory: lines.push_back(Format(msg::kLogNameDirectory, v.paths.log)); break;
    case NameHolder::kLink: lines.push_back(Format(msg::kLogNameLink, v.paths.log)); break;
    case NameHolder::kHardLinks: lines.push_back(Format(msg::kLogNameHardLinks, v.paths.log)); break;
    case NameHolder::kNothingOrFile: break;
  }
  if (HolderOf(v.paths.rotated) == NameHolder::kDirectory)
    lines.push_back(Format(msg::kLogRotatedTaken, v.paths.rotated));
  return lines;
}

void LogSettingsJson(JsonWriter& w) {
  const LogSettingValues v = ReadLogSettings();
  w.Member("level", static_cast<int64_t>(v.level)).Member("levelName", LevelName(v.level));
  w.Member("pathSetting", v.folder).Member("pathRefused", v.paths.refused).Member("file", v.paths.log);
  w.Member("rotatedFile", v.paths.rotated).Member("dumps", v.dumps).Member("capKB", static_cast<int64_t>(v.capKb));
  const NameHolder holder = HolderOf(v.paths.log);
  w.Member("nameHeldBy", holder == NameHolder::kDirectory   ? "directory"
                         : holder == NameHolder::kLink      ? "link"
                         : holder == NameHolder::kHardLinks ? "file with more than one name"
                                                            : "");
  w.Member("rotatedNameIsDirectory", HolderOf(v.paths.rotated) == NameHolder::kDirectory);
}
