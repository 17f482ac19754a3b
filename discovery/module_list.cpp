#include "module_list.h"

#include <windows.h>

#include <cstring>

#include "support/config_decode.h"
#include "support/exe_folder.h"
#include "support/log.h"
#include "support/log_texts.h"
#include "support/lock.h"
#include "support/registry.h"

const char* const g_DefaultDLLList[5] = {
    "SKF_AHMIX.dll", "SKF_APP_HSIC.dll", "ShuttleCsp11_3003.dll", "SKF_HT_AH.dll", "SKF_HT_AH_30626.dll",
};
char g_szDLLPaths[CONFIG_BUFFER_SIZE];

// Two enumerations on different threads pass the Config.ini value through
// the one buffer: its read, decoding and logging are done under this lock.
static KorvanLock g_configLock;

static bool Exists(const std::string& path) {
  return !path.empty() && GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

ModuleListFacts BuildModuleList(bool withRemembered) {
  ModuleListFacts f;
  f.registryText = ReadRegString(kRootLocalMachine, MODULE_LIST_KEY, MODULE_LIST_VALUE);
  // A value without an entry in it (blanks only, say) is no list.
  std::vector<SkippedEntry> registrySkipped;
  const bool registryHasEntries = !SplitModuleList(f.registryText, &registrySkipped).empty();
  std::string text = registryHasEntries ? f.registryText : std::string();
  if (withRemembered) f.remembered = RememberedLibrary();
  if (!f.remembered.empty()) text = f.remembered + " " + text;
  if (text.empty()) {
    // What the registry value held is still said to be left out.
    f.skipped = registrySkipped;
    f.configRead = true;
    ConfigPlace first = {GetHostFilePath("\\" CONFIG_FOLDER "\\" CONFIG_FILE), false};
    first.exists = Exists(first.path);
    f.configPlaces.push_back(first);
    if (!first.exists) {
      ConfigPlace second = {GetHostFilePath("\\" CONFIG_FILE), false};
      second.exists = Exists(second.path);
      f.configPlaces.push_back(second);
    }
    const std::string& path = f.configPlaces.back().path;
    char value[CONFIG_BUFFER_SIZE] = {0};
    if (!path.empty()) GetPrivateProfileStringA(CONFIG_SECTION, CONFIG_KEY, "", value, CONFIG_BUFFER_SIZE, path.c_str());
    value[CONFIG_BUFFER_SIZE - 1] = '\0';
    f.configValue = value;
    f.configDecoded = DecodeConfigValue(value, &f.configComplaint);
    text = f.configDecoded;
  }
  std::vector<SkippedEntry> skipped;
  f.entries = SplitModuleList(text, &skipped);
  f.skipped.insert(f.skipped.end(), skipped.begin(), skipped.end());
  if (!f.entries.empty()) {
    f.source = f.configRead ? ModuleListFacts::kConfig : ModuleListFacts::kRegistry;
  } else {
    f.source = ModuleListFacts::kBuiltIn;
    f.entries.assign(g_DefaultDLLList, g_DefaultDLLList + 5);
  }
  return f;
}

std::vector<std::string> ReadModuleList(bool withRemembered) {
  // The value read is kept for the log line: the line shows the value of
  // the last read of Config.ini, also when this list came from the registry.
  char shown[CONFIG_BUFFER_SIZE];
  ModuleListFacts f;
  {
    KorvanLockHeld held(g_configLock);
    f = BuildModuleList(withRemembered);
    if (f.configRead) {
      std::memset(g_szDLLPaths, 0, sizeof g_szDLLPaths);
      std::memcpy(g_szDLLPaths, f.configValue.data(), f.configValue.size());
    }
    std::memcpy(shown, g_szDLLPaths, sizeof shown);
  }

  // The decoder's own words, in the log: never on the host's output.
  if (!f.configComplaint.empty()) WriteLog("%s", f.configComplaint.c_str());
  WriteLog(LOG_MODULE_LIST " %s", shown);
  return f.entries;
}

std::string ReadRoutingText() {
  std::string text = ReadRegString(kRootLocalMachine, MODULE_LIST_KEY, ROUTING_VALUE);
  if (text.empty()) text = ReadRegString(kRootLocalMachine, MODULE_LIST_KEY, ROUTING_VALUE, OtherRegistryView());
  return text;
}
