#include "harness.h"

#include <cstdio>
#include <cstring>

#include "gtest/gtest.h"

namespace harness {

const char kModuleListKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\DetectionTool";
const char kModuleListValue[] = "KorvanMultiDevdll";

std::string ReadLog() {
  FILE* f = std::fopen("C:\\SKF_Korvan.log", "rb");
  if (!f) return std::string();
  std::string s;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  std::fclose(f);
  return s;
}

void DeleteLog() { DeleteFileA("C:\\SKF_Korvan.log"); }

bool LogExists() { return GetFileAttributesA("C:\\SKF_Korvan.log") != INVALID_FILE_ATTRIBUTES; }

std::vector<std::string> LogMessages() {
  std::vector<std::string> lines;
  std::string log = ReadLog();
  size_t pos = 0;
  while (pos < log.size()) {
    size_t end = log.find("\r\n", pos);
    if (end == std::string::npos) end = log.size();
    std::string line = log.substr(pos, end - pos);
    pos = end + 2;
    if (line.empty() || line.rfind("Times: [", 0) == 0) continue;
    lines.push_back(line);
  }
  return lines;
}

std::string ExeDir() {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string s(path, n);
  return s.substr(0, s.find_last_of('\\'));
}

template <typename T>
static void Bind(HMODULE m, T& fn, const char* name) {
  fn = reinterpret_cast<T>(GetProcAddress(m, name));
  if (!fn) ADD_FAILURE() << "test vendor lacks " << name;
}

Vendor::Vendor(const std::string& file) {
  std::string path = file.find('\\') == std::string::npos ? ExeDir() + "\\" + file : file;
  module = LoadLibraryA(path.c_str());
  if (!module) {
    ADD_FAILURE() << "cannot load " << path;
    return;
  }
  Bind(module, Reset, "TV_Reset");
  Bind(module, SetResult, "TV_SetResult");
  Bind(module, SetOutDword, "TV_SetOutDword");
  Bind(module, SetOutBytes, "TV_SetOutBytes");
  Bind(module, SetDevices, "TV_SetDevices");
  Bind(module, SetPin, "TV_SetPin");
  Bind(module, CallCount, "TV_CallCount");
  Bind(module, GetCall, "TV_GetCall");
  Bind(module, GetCapture, "TV_GetCapture");
  Bind(module, ClearCalls, "TV_ClearCalls");
  Bind(module, SetRecording, "TV_SetRecording");
  Reset();
}

Vendor::~Vendor() {
  if (module) FreeLibrary(module);
}

void Vendor::SetDeviceNames(const std::vector<std::string>& names, ULONG result) {
  std::string list;
  for (const std::string& n : names) list.append(n).push_back('\0');
  list.push_back('\0');
  SetDevices(list.data(), static_cast<ULONG>(list.size()), result);
}

std::vector<Vendor::Call> Vendor::Calls() {
  std::vector<Call> calls;
  int n = CallCount();
  for (int i = 0; i < n; ++i) {
    char name[128];
    TV_WORD words[16];
    int k = GetCall(i, name, sizeof name, words, 16);
    calls.push_back({name, std::vector<TV_WORD>(words, words + (k < 16 ? k : 16))});
  }
  return calls;
}

std::vector<Vendor::Call> Vendor::CallsOf(const std::string& name) {
  std::vector<Call> out;
  for (Call& c : Calls())
    if (c.name == name) out.push_back(c);
  return out;
}

std::string Vendor::Capture(int call, int arg) {
  std::vector<char> buf(65536);
  int n = GetCapture(call, arg, buf.data(), static_cast<int>(buf.size()));
  return n < 0 ? std::string() : std::string(buf.data(), n);
}

void SetRegValue(const char* key, const char* name, DWORD type, const void* data, DWORD size) {
  HKEY h;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_SET_VALUE,
                                           nullptr, &h, nullptr));
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(h, name, 0, type, static_cast<const BYTE*>(data), size));
  RegCloseKey(h);
}

void SetRegString(const char* key, const char* name, const std::string& value) {
  SetRegValue(key, name, REG_SZ, value.c_str(), static_cast<DWORD>(value.size() + 1));
}

void DeleteRegValue(const char* key, const char* name) {
  HKEY h;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_SET_VALUE, &h) != ERROR_SUCCESS) return;
  RegDeleteValueA(h, name);
  RegCloseKey(h);
}

void SetModuleList(const std::string& list) { SetRegString(kModuleListKey, kModuleListValue, list); }
void ClearModuleList() { DeleteRegValue(kModuleListKey, kModuleListValue); }

std::string Hex(const void* data, size_t len) {
  std::string s;
  const unsigned char* p = static_cast<const unsigned char*>(data);
  char b[4];
  for (size_t i = 0; i < len; ++i) {
    std::snprintf(b, sizeof b, " %02x", p[i]);
    s += b;
  }
  return s;
}

}  // namespace harness
