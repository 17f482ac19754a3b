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

void AddLogSettings(doctor::Diagnosis& d) {
  using msg::Format;
  auto unindented = [](const std::string& line) { return line.substr(line.find_first_not_of(' ')); };
  const LogSettingValues v = ReadLogSettings();
  unsigned long raw = 0;
  const bool levelSet = ReadRegDword(kRootLocalMachine, MODULE_LIST_KEY, LOG_LEVEL_VALUE, &raw) ||
                        ReadRegDword(kRootLocalMachine, MODULE_LIST_KEY, LOG_LEVEL_VALUE, &raw, OtherRegistryView());
  doctor::Section& log = d.In("log");
  log.Number("level", v.level,
             unindented(Format(v.level == kLogOff       ? msg::kLogLevelOff
                               : v.level == kLogFailures ? msg::kLogLevelFailures
                                                         : msg::kLogLevelAll,
                               LOG_LEVEL_VALUE, levelSet ? "" : msg::T(msg::kLogNotSet))));
  log.Text("levelName", LevelName(v.level));
  log.Text("pathSetting", v.folder,
           unindented(v.folder.empty() ? Format(msg::kLogPathNotSet, LOG_PATH_VALUE, v.paths.log)
                                       : Format(v.paths.refused ? msg::kLogPathRefused : msg::kLogPathTaken,
                                                LOG_PATH_VALUE, v.folder.c_str(), v.paths.log)));
  log.Flag("pathRefused", v.paths.refused).Text("file", v.paths.log).Text("rotatedFile", v.paths.rotated);
  log.Flag("dumps", v.dumps,
           unindented(Format(v.dumps ? msg::kLogDumpsOn : msg::kLogDumpsOff, LOG_DUMPS_VALUE, LOG_MAX_KB_VALUE,
                             v.capKb)));
  log.Number("capKB", v.capKb);
  const NameHolder holder = HolderOf(v.paths.log);
  const char* held = holder == NameHolder::kDirectory   ? "directory"
                     : holder == NameHolder::kLink      ? "link"
                     : holder == NameHolder::kHardLinks ? "file with more than one name"
                                                        : "";
  const msg::Id heldLine = holder == NameHolder::kDirectory ? msg::kLogNameDirectory
                           : holder == NameHolder::kLink    ? msg::kLogNameLink
                                                            : msg::kLogNameHardLinks;
  log.Text("nameHeldBy", held, *held ? unindented(Format(heldLine, v.paths.log)) : "");
  const bool rotatedIsDirectory = HolderOf(v.paths.rotated) == NameHolder::kDirectory;
  log.Flag("rotatedNameIsDirectory", rotatedIsDirectory,
           rotatedIsDirectory ? unindented(Format(msg::kLogRotatedTaken, v.paths.rotated)) : "");
}
