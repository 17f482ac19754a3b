#include "module_list.h"

#include <windows.h>

#include <cstring>

#include "support/config_decode.h"
#include "support/exe_folder.h"
#include "support/log.h"
#include "support/registry.h"

const char* const g_DefaultDLLList[5] = {
    "SKF_AHMIX.dll", "SKF_APP_HSIC.dll", "ShuttleCsp11_3003.dll", "SKF_HT_AH.dll", "SKF_HT_AH_30626.dll",
};
char g_szLastDLLPath[SKF_PATH_MAX];
char g_szDLLPaths[CONFIG_BUFFER_SIZE];

// Two enumerations on different threads pass the Config.ini value through
// the one buffer: its read, decoding and logging are done under this lock.
static SRWLOCK g_configLock = SRWLOCK_INIT;

static bool Exists(const std::string& path) {
  return !path.empty() && GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<std::string> ReadModuleList(bool withRemembered) {
  std::string text = ReadRegString(kRootLocalMachine, MODULE_LIST_KEY, MODULE_LIST_VALUE);
  if (withRemembered && g_szLastDLLPath[0]) text = std::string(g_szLastDLLPath) + " " + text;

  char shown[CONFIG_BUFFER_SIZE];
  AcquireSRWLockExclusive(&g_configLock);
  if (text.empty()) {
    std::string path = GetHostFilePath("\\" CONFIG_FOLDER "\\" CONFIG_FILE);
    if (!Exists(path)) path = GetHostFilePath("\\" CONFIG_FILE);
    g_szDLLPaths[0] = '\0';
    if (!path.empty())
      GetPrivateProfileStringA(CONFIG_SECTION, CONFIG_KEY, "", g_szDLLPaths, CONFIG_BUFFER_SIZE, path.c_str());
    g_szDLLPaths[CONFIG_BUFFER_SIZE - 1] = '\0';
    text = DecodeConfigValue(g_szDLLPaths);
  }
  std::memcpy(shown, g_szDLLPaths, sizeof shown);
  ReleaseSRWLockExclusive(&g_configLock);

  WriteLog("szDLLPaths %s", shown);

  std::vector<std::string> list = SplitModuleList(text);
  if (list.empty()) list.assign(g_DefaultDLLList, g_DefaultDLLList + 5);
  return list;
}
