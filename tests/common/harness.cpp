#include "harness.h"

#include <cstdio>
#include <cstring>

#include "gtest/gtest.h"
#include "support/exe_folder.h"
#include "support/names.h"

namespace harness {

std::string ReadLog() {
  FILE* f = std::fopen(KORVAN_LOG_PATH, "rb");
  if (!f) return std::string();
  std::string s;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  std::fclose(f);
  return s;
}

void DeleteLog() { DeleteFileA(KORVAN_LOG_PATH); }

bool LogExists() { return GetFileAttributesA(KORVAN_LOG_PATH) != INVALID_FILE_ATTRIBUTES; }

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

template <typename T>
static void Bind(HMODULE m, T& fn, const char* name) {
  fn = reinterpret_cast<T>(GetProcAddress(m, name));
  if (!fn) ADD_FAILURE() << "test vendor lacks " << name;
}

Vendor::Vendor(const std::string& file) {
  std::string path = file.find('\\') == std::string::npos ? ExeFolder() + "\\" + file : file;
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
  Bind(module, HoldEnumDev, "TV_HoldEnumDev");
  Reset();
}

Vendor::~Vendor() { Unload(); }

void Vendor::Unload() {
  if (module) FreeLibrary(module);
  module = nullptr;
}

int FreeLeftovers(const char* file) {
  int frees = 0;
  HMODULE m;
  while ((m = GetModuleHandleA(file)) != nullptr && frees < 1000) {
    FreeLibrary(m);
    ++frees;
  }
  return frees;
}

std::string NameList(const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& n : names) list.append(n).push_back('\0');
  list.push_back('\0');
  return list;
}

void Vendor::SetDeviceNames(const std::vector<std::string>& names, ULONG result) {
  std::string list = NameList(names);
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

void SetModuleList(const std::string& list) { SetRegString(MODULE_LIST_KEY, MODULE_LIST_VALUE, list); }
void ClearModuleList() { DeleteRegValue(MODULE_LIST_KEY, MODULE_LIST_VALUE); }

namespace {

// Read on a thread of its own, so that a child filling the other pipe
// never blocks.
struct PipeReader {
  explicit PipeReader(HANDLE h) : pipe(h) {}
  HANDLE pipe;
  std::string text;
  HANDLE thread = nullptr;
  static DWORD WINAPI Main(void* self) {
    PipeReader* r = static_cast<PipeReader*>(self);
    char buf[4096];
    DWORD n;
    while (ReadFile(r->pipe, buf, sizeof buf, &n, nullptr) && n > 0)
      for (DWORD i = 0; i < n; ++i)
        if (buf[i] != '\r') r->text += buf[i];
    return 0;
  }
  void Start() { thread = CreateThread(nullptr, 0, Main, this, 0, nullptr); }
  void Join() {
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }
};

}  // namespace

HANDLE LimitedToken() {
  static HANDLE limited = [] {
    HANDLE own = nullptr, primary = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE | TOKEN_ASSIGN_PRIMARY, &own))
      return primary;
    TOKEN_LINKED_TOKEN linked = {};
    TOKEN_ELEVATION_TYPE type = TokenElevationTypeDefault;
    DWORD n = 0;
    HANDLE base = own;
    if (GetTokenInformation(own, TokenElevationType, &type, sizeof type, &n) && type == TokenElevationTypeFull &&
        GetTokenInformation(own, TokenLinkedToken, &linked, sizeof linked, &n))
      base = linked.LinkedToken;
    DuplicateTokenEx(base, MAXIMUM_ALLOWED, nullptr, SecurityImpersonation, TokenPrimary, &primary);
    if (base != own) CloseHandle(base);
    CloseHandle(own);
    return primary;
  }();
  return limited;
}

Run RunProgram(const std::string& exe, const std::string& args, const std::string& cwd, HANDLE token) {
  Run r;
  SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
  HANDLE outRead, outWrite, errRead, errWrite;
  if (!CreatePipe(&outRead, &outWrite, &sa, 0) || !CreatePipe(&errRead, &errWrite, &sa, 0)) {
    ADD_FAILURE() << "CreatePipe";
    return r;
  }
  SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = outWrite;
  si.hStdError = errWrite;
  PROCESS_INFORMATION pi;
  const std::string path = exe.find('\\') == std::string::npos ? ExeFolder() + "\\" + exe : exe;
  std::string cmd = "\"" + path + "\" " + args;
  const BOOL ok = token ? CreateProcessAsUserA(token, nullptr, &cmd[0], nullptr, nullptr, TRUE, 0, nullptr,
                                               cwd.c_str(), &si, &pi)
                        : CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, TRUE, 0, nullptr, cwd.c_str(), &si, &pi);
  CloseHandle(outWrite);
  CloseHandle(errWrite);
  PipeReader out(outRead), err(errRead);
  if (ok) {
    out.Start();
    err.Start();
    out.Join();
    err.Join();
    r.out = out.text;
    r.err = err.text;
    WaitForSingleObject(pi.hProcess, 60000);
    GetExitCodeProcess(pi.hProcess, &r.exitCode);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
  } else {
    ADD_FAILURE() << "cannot start " << cmd;
  }
  CloseHandle(outRead);
  CloseHandle(errRead);
  return r;
}

std::string OtherArchDir() {
#ifdef KORVAN_OTHER_ARCH_DIR
  // The build folder under Wine's drive Z:, the host's root.
  std::string dir = "Z:" KORVAN_OTHER_ARCH_DIR;
  for (char& c : dir)
    if (c == '/') c = '\\';
  return dir;
#else
  return std::string();
#endif
}

std::string Companion32Path() {
  std::string dir = sizeof(void*) == 4 ? ExeFolder() : OtherArchDir();
  return dir.empty() ? std::string() : dir + "\\korvan-companion.exe";
}

void SetOtherViewString(const char* key, const char* name, const std::string& value) {
  const REGSAM view = sizeof(void*) == 8 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
  HKEY h;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_SET_VALUE | view,
                                           nullptr, &h, nullptr));
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                          static_cast<DWORD>(value.size() + 1)));
  RegCloseKey(h);
}

void DeleteOtherViewValue(const char* key, const char* name) {
  const REGSAM view = sizeof(void*) == 8 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
  HKEY h;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_SET_VALUE | view, &h) != ERROR_SUCCESS) return;
  RegDeleteValueA(h, name);
  RegCloseKey(h);
}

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
