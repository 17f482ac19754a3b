#include "harness.h"

#include <cstdio>
#include <cstring>

#include "gtest/gtest.h"
#include "support/exe_folder.h"
#include "support/log.h"
#include "support/names.h"

namespace harness {

std::string ReadFileBytes(const char* path) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return std::string();
  std::string s;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  std::fclose(f);
  return s;
}

std::string ReadLog() { return ReadFileBytes(KORVAN_LOG_PATH); }

namespace {

// korvan-cli run elevated, as Wine's user is, loads the DLL from the system
// folder only, where the installer puts it: each test program's prefix gets
// this build's DLL there before its tests run (a 32-bit program's system
// folder is the prefix's 32-bit one).
// The other architecture's build goes into its system folder likewise, for
// the tests that run its korvan-cli.
const bool g_routerInSystemFolder = [] {
  char sys[MAX_PATH], other[MAX_PATH];
  UINT n = GetSystemDirectoryA(sys, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return false;
  bool ok = CopyFileA((ExeFolder() + "\\" KORVAN_DLL_FILE).c_str(),
                      (std::string(sys, n) + "\\" KORVAN_DLL_FILE).c_str(), FALSE) != 0;
  const std::string otherBuild = OtherArchDir();
  // A 32-bit process reaches the 64-bit system folder as "sysnative".
  UINT m = sizeof(void*) == 8 ? GetSystemWow64DirectoryA(other, MAX_PATH) : GetWindowsDirectoryA(other, MAX_PATH);
  if (!otherBuild.empty() && m > 0 && m < MAX_PATH) {
    std::string folder(other, m);
    if (sizeof(void*) == 4) folder += "\\sysnative";
    CopyFileA((otherBuild + "\\" KORVAN_DLL_FILE).c_str(), (folder + "\\" KORVAN_DLL_FILE).c_str(), FALSE);
  }
  return ok;
}();

}  // namespace

void DeleteLog() {
  DeleteFileA(KORVAN_LOG_PATH);
  DeleteFileA(KORVAN_LOG_ROTATED_PATH);
}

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
  Bind(module, TrackHandles, "TV_TrackHandles");
  Bind(module, GetHandleFacts, "TV_GetHandleFacts");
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

void SetLogSetting(const char* name, DWORD value, bool otherView) {
  const REGSAM view = !otherView ? 0 : sizeof(void*) == 8 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
  HKEY h;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, MODULE_LIST_KEY, 0, nullptr, 0, KEY_SET_VALUE | view,
                                           nullptr, &h, nullptr));
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(h, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value));
  RegCloseKey(h);
  ForgetLogSettings();
}

void ClearLogSettings() {
  for (const char* name : {LOG_MAX_KB_VALUE, LOG_DUMPS_VALUE, LOG_LEVEL_VALUE, LOG_PATH_VALUE}) {
    DeleteRegValue(MODULE_LIST_KEY, name);
    DeleteOtherViewValue(MODULE_LIST_KEY, name);
  }
  ForgetLogSettings();
}

namespace {

const struct {
  DWORD code;
  const char* name;
} kExceptions[] = {
    {0xC0000005, "access violation"},
    {0xC00000FD, "stack overflow"},
    {0xC0000409, "stack buffer overrun (fail fast)"},
    {0xC0000374, "heap corruption"},
    {0xC000001D, "illegal instruction"},
    {0xC0000096, "privileged instruction"},
    {0xC0000094, "integer division by zero"},
    {0xC0000095, "integer overflow"},
    {0xC000008E, "floating-point division by zero"},
    {0xC0000025, "noncontinuable exception"},
    {0xC0000026, "invalid disposition"},
    {0xC0000006, "in-page error"},
    {0xC0000417, "invalid parameter to a C runtime function"},
    {0xC0000135, "DLL not found"},
    {0xC0000139, "entry point not found"},
    {0xC0000142, "DLL initialization failed"},
    {0xC000013A, "ended by Ctrl+C"},
    {0x80000003, "breakpoint"},
    {0x80000004, "single step"},
    {0xE06D7363, "C++ exception not caught"},
};

std::string Describe(DWORD code) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(code));
  std::string name = ExceptionName(code);
  return name.empty() ? std::string(hex) : std::string(hex) + " " + name;
}

std::string SystemError(DWORD error) {
  char* text = nullptr;
  DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, error, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                           reinterpret_cast<char*>(&text), 0, nullptr);
  std::string s = n && text ? std::string(text, n) : std::string();
  if (text) LocalFree(text);
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '.')) s.pop_back();
  return "error " + std::to_string(error) + (s.empty() ? "" : " (" + s + ")");
}

// How long the pipes may stay open once the child has ended: longer only
// when a process that it started holds them.
const DWORD kDrainMs = 10000;

// How long a start that fails for want of processes or memory is tried.
const DWORD kStartRetryMs = 60000;

bool IsTransientStartError(DWORD error) {
  return error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY || error == ERROR_NO_SYSTEM_RESOURCES ||
         error == ERROR_COMMITMENT_LIMIT || error == ERROR_INTERNAL_ERROR || error == ERROR_MAX_THRDS_REACHED;
}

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

std::string ExceptionName(DWORD code) {
  for (const auto& e : kExceptions)
    if (e.code == code) return e.name;
  return std::string();
}

bool IsCrashCode(DWORD code) {
  if (code == 0xFFFFFFFF) return false;
  return code >= 0xC0000000 || !ExceptionName(code).empty();
}

// One pipe read on a thread of its own, so that a child filling the other
// pipe never blocks. Shared by the thread and the child, and freed by the
// last of the two: a reader whose pipe a grandchild holds open can be left
// behind safely.
struct Child::Reader {
  HANDLE pipe;
  HANDLE thread = nullptr;
  CRITICAL_SECTION lock;
  std::string text;
  LONG refs = 2;

  explicit Reader(HANDLE h) : pipe(h) { InitializeCriticalSection(&lock); }
  static DWORD WINAPI Main(void* self) {
    Reader* r = static_cast<Reader*>(self);
    char buf[4096];
    DWORD n;
    while (ReadFile(r->pipe, buf, sizeof buf, &n, nullptr) && n > 0) {
      EnterCriticalSection(&r->lock);
      for (DWORD i = 0; i < n; ++i)
        if (buf[i] != '\r') r->text += buf[i];
      LeaveCriticalSection(&r->lock);
    }
    r->Drop();
    return 0;
  }
  std::string Text() {
    EnterCriticalSection(&lock);
    std::string s = text;
    LeaveCriticalSection(&lock);
    return s;
  }
  // Waits up to ms for the end of the pipe; whether it came.
  bool Join(DWORD ms) { return !thread || WaitForSingleObject(thread, ms) == WAIT_OBJECT_0; }
  void Drop() {
    if (InterlockedDecrement(&refs) != 0) return;
    if (thread) CloseHandle(thread);
    CloseHandle(pipe);
    DeleteCriticalSection(&lock);
    delete this;
  }
};

Child::Child(const std::string& exe, const std::string& args, const std::string& cwd, bool capture, HANDLE token) {
  const std::string path = exe.find('\\') == std::string::npos ? ExeFolder() + "\\" + exe : exe;
  cmd_ = "\"" + path + "\"" + (args.empty() ? "" : " " + args);
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  HANDLE outWrite = nullptr, errWrite = nullptr;
  if (capture) {
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    HANDLE outRead, errRead;
    if (!CreatePipe(&outRead, &outWrite, &sa, 0)) {
      run_.what = "could not be started: CreatePipe: " + SystemError(GetLastError());
      ADD_FAILURE() << cmd_ << " " << run_.what;
      return;
    }
    if (!CreatePipe(&errRead, &errWrite, &sa, 0)) {
      run_.what = "could not be started: CreatePipe: " + SystemError(GetLastError());
      ADD_FAILURE() << cmd_ << " " << run_.what;
      CloseHandle(outRead);
      CloseHandle(outWrite);
      return;
    }
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
    out_ = new Reader(outRead);
    err_ = new Reader(errRead);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = outWrite;
    si.hStdError = errWrite;
  }
  // Wine starts a process by forking the starter, which fails while the
  // machine is out of processes or memory for a moment; the start is tried
  // again then, for a while, and the retries are told.
  PROCESS_INFORMATION pi;
  BOOL ok = FALSE;
  DWORD error = 0;
  const DWORD firstTry = GetTickCount();
  for (int attempt = 1;; ++attempt) {
    std::string cmd = cmd_;
    ok = token ? CreateProcessAsUserA(token, nullptr, &cmd[0], nullptr, nullptr, capture, 0, nullptr, cwd.c_str(), &si, &pi)
               : CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, capture, 0, nullptr, cwd.c_str(), &si, &pi);
    error = GetLastError();
    if (ok) {
      if (attempt > 1)
        std::printf("harness: %s started at attempt %d, %lu ms after the first\n", cmd_.c_str(), attempt,
                    static_cast<unsigned long>(GetTickCount() - firstTry));
      break;
    }
    if (!IsTransientStartError(error) || GetTickCount() - firstTry > kStartRetryMs) break;
    std::printf("harness: %s could not be started (%s), trying again\n", cmd_.c_str(), SystemError(error).c_str());
    Sleep(attempt < 5 ? 100u << attempt : 2000);
  }
  if (outWrite) CloseHandle(outWrite);
  if (errWrite) CloseHandle(errWrite);
  if (!ok) {
    run_.what = "could not be started: " + SystemError(error);
    ADD_FAILURE() << cmd_ << " " << run_.what;
    return;
  }
  CloseHandle(pi.hThread);
  process_ = pi.hProcess;
  for (Reader* r : {out_, err_})
    if (r) {
      r->thread = CreateThread(nullptr, 0, Reader::Main, r, 0, nullptr);
      if (!r->thread) r->Drop();  // the thread's share: it never ran
    }
}

Child::~Child() {
  if (process_) {
    // Not awaited (a failed check returned early): it ends with the test.
    if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) TerminateProcess(process_, 1);
    WaitForSingleObject(process_, kDrainMs);
    CloseHandle(process_);
  }
  for (Reader* r : {out_, err_})
    if (r) {
      r->Join(kDrainMs);
      r->Drop();
    }
}

HANDLE Child::Release() {
  HANDLE h = process_;
  process_ = nullptr;
  return h;
}

Run Child::Finish(int seconds, bool crashExpected) {
  if (!process_) return run_;
  const DWORD waited = WaitForSingleObject(process_, static_cast<DWORD>(seconds) * 1000);
  if (waited != WAIT_OBJECT_0) {
    run_.ending = Run::kTimedOut;
    run_.what = "did not finish in " + std::to_string(seconds) + " s";
    TerminateProcess(process_, 1);
    WaitForSingleObject(process_, kDrainMs);
  } else {
    GetExitCodeProcess(process_, &run_.exitCode);
    const bool crashed = IsCrashCode(run_.exitCode);
    run_.ending = crashed ? Run::kCrashed : Run::kExited;
    run_.what = crashed ? "crashed with " + Describe(run_.exitCode) : "exit code " + std::to_string(run_.exitCode);
  }
  CloseHandle(process_);
  process_ = nullptr;
  bool drained = true;
  for (Reader* r : {out_, err_})
    if (r) drained = r->Join(kDrainMs) && drained;
  if (out_) run_.out = out_->Text();
  if (err_) run_.err = err_->Text();
  for (Reader** r : {&out_, &err_})
    if (*r) {
      (*r)->Drop();
      *r = nullptr;
    }
  if (run_.ending == Run::kTimedOut || (run_.ending == Run::kCrashed && !crashExpected))
    ADD_FAILURE() << cmd_ << " " << run_.what << "; its output so far:\n"
                  << run_.out << (run_.err.empty() ? "" : "\n--- standard error:\n" + run_.err);
  if (!drained)
    ADD_FAILURE() << cmd_ << ": its output stayed open " << kDrainMs / 1000
                  << " s after its end (a process that it started holds it?)";
  return run_;
}

Run RunProgram(const std::string& exe, const std::string& args, const std::string& cwd, HANDLE token) {
  return Child(exe, args, cwd, true, token).Finish();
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
