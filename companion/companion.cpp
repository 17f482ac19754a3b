// korvan-companion: creates the PIN cache section "KorvanPin" (64 bytes,
// page file backed, open to the user who runs it and to SYSTEM only), holds
// it while it runs and clears it when it ends: on "--stop" or at logoff.
// It has no visible window; a hidden one receives the end-of-session
// messages.
//
//   korvan-companion          run (a second instance ends at once, exit 1)
//   korvan-companion --stop   make the running instance end; exit 0 when it
//                             has ended, 1 when none was running
//   korvan-companion --help   the usage, on the console it was started from
#include <windows.h>
#include <sddl.h>

#include <cstring>
#include <string>

#include "companion/companion.h"
#include "pin/pin_cache.h"

namespace {

// "D:P(A;;GA;;;<user>)(A;;GA;;;SY)": the running user and SYSTEM, nobody
// else, and nothing inherited.
bool MakeOwnerOnly(SECURITY_ATTRIBUTES* sa) {
  HANDLE token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::string buf(size ? size : 1, '\0');
  bool ok = GetTokenInformation(token, TokenUser, &buf[0], size, &size) != 0;
  CloseHandle(token);
  if (!ok) return false;
  LPWSTR sid = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(&buf[0])->User.Sid, &sid)) return false;
  std::wstring sddl = L"D:P(A;;GA;;;" + std::wstring(sid) + L")(A;;GA;;;SY)";
  LocalFree(sid);
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr))
    return false;
  sa->nLength = sizeof *sa;
  sa->lpSecurityDescriptor = sd;  // kept for the life of the process
  sa->bInheritHandle = FALSE;
  return true;
}

int Stop() {
  HANDLE instance = OpenMutexA(SYNCHRONIZE, FALSE, KORVAN_COMPANION_INSTANCE);
  HANDLE stop = OpenEventA(EVENT_MODIFY_STATE, FALSE, KORVAN_COMPANION_STOP);
  if (!instance || !stop) {
    if (instance) CloseHandle(instance);
    if (stop) CloseHandle(stop);
    return 1;
  }
  SetEvent(stop);
  CloseHandle(stop);
  // The instance releases its mutex once the cache is cleared and closed.
  DWORD w = WaitForSingleObject(instance, KORVAN_COMPANION_STOP_WAIT_MS);
  if (w == WAIT_OBJECT_0 || w == WAIT_ABANDONED) ReleaseMutex(instance);
  CloseHandle(instance);
  return w == WAIT_TIMEOUT ? 1 : 0;
}

HANDLE g_section = nullptr;
char* g_view = nullptr;
bool g_ended = false;

// Clears the PIN and lets the section go, once.
void EndCache() {
  if (g_ended) return;
  g_ended = true;
  HANDLE lock = CreateMutexA(nullptr, FALSE, KORVAN_PIN_LOCK);
  DWORD w = lock ? WaitForSingleObject(lock, KORVAN_PIN_LOCK_WAIT_MS) : WAIT_FAILED;
  if (g_view) {
    SecureZeroMemory(g_view, KORVAN_PIN_SECTION_SIZE);
    UnmapViewOfFile(g_view);
    g_view = nullptr;
  }
  if (g_section) {
    CloseHandle(g_section);
    g_section = nullptr;
  }
  if (w == WAIT_OBJECT_0 || w == WAIT_ABANDONED) ReleaseMutex(lock);
  if (lock) CloseHandle(lock);
}

LRESULT CALLBACK SessionWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_ENDSESSION:
      // The process may be ended right after this message: clear now.
      if (wParam) {
        EndCache();
        PostQuitMessage(0);
      }
      return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

int Run(HINSTANCE hInstance) {
  SECURITY_ATTRIBUTES sa;
  if (!MakeOwnerOnly(&sa)) return 2;

  // The instance is whoever owns the mutex, not whoever made it: a "--stop"
  // that still holds a handle to it keeps no new instance out.
  HANDLE instance = CreateMutexA(&sa, FALSE, KORVAN_COMPANION_INSTANCE);
  if (!instance) return 2;
  DWORD owned = WaitForSingleObject(instance, 0);
  if (owned != WAIT_OBJECT_0 && owned != WAIT_ABANDONED) {
    CloseHandle(instance);
    return 1;
  }
  HANDLE stop = CreateEventA(&sa, TRUE, FALSE, KORVAN_COMPANION_STOP);
  if (stop) ResetEvent(stop);  // a request meant for an instance that has ended
  // A section that someone else made first may be open to others: not ours to fill.
  g_section = CreateFileMappingA(INVALID_HANDLE_VALUE, &sa, PAGE_READWRITE, 0, KORVAN_PIN_SECTION_SIZE,
                                 KORVAN_PIN_SECTION);
  bool foreign = g_section && GetLastError() == ERROR_ALREADY_EXISTS;
  if (g_section && !foreign) g_view = static_cast<char*>(MapViewOfFile(g_section, FILE_MAP_WRITE, 0, 0, 0));
  if (!stop || !g_view) {
    if (g_section) CloseHandle(g_section);
    if (stop) CloseHandle(stop);
    ReleaseMutex(instance);
    CloseHandle(instance);
    return 2;
  }
  SecureZeroMemory(g_view, KORVAN_PIN_SECTION_SIZE);

  WNDCLASSW wc;
  std::memset(&wc, 0, sizeof wc);
  wc.lpfnWndProc = SessionWndProc;
  wc.hInstance = hInstance;
  wc.lpszClassName = L"KorvanCompanionSession";
  RegisterClassW(&wc);
  // Top-level but never shown: the end-of-session messages reach top-level windows only.
  HWND hwnd = CreateWindowExW(0, wc.lpszClassName, L"Korvan companion", WS_OVERLAPPED, 0, 0, 0, 0,
                              nullptr, nullptr, hInstance, nullptr);

  bool running = true;
  while (running) {
    DWORD w = MsgWaitForMultipleObjects(1, &stop, FALSE, INFINITE, QS_ALLINPUT);
    if (w == WAIT_OBJECT_0) break;
    if (w != WAIT_OBJECT_0 + 1) break;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        running = false;
        break;
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }

  EndCache();
  if (hwnd) DestroyWindow(hwnd);
  CloseHandle(stop);
  ReleaseMutex(instance);
  CloseHandle(instance);
  return 0;
}

}  // namespace

namespace {

// A windowed program has no console of its own: its text goes to the
// handle it was given (a pipe or file), else to the console of the program
// that started it, if that has one.
void Say(DWORD which, const std::string& text) {
  HANDLE h = GetStdHandle(which);
  HANDLE console = INVALID_HANDLE_VALUE;
  if (!h || h == INVALID_HANDLE_VALUE) {
    if (!AttachConsole(ATTACH_PARENT_PROCESS) && GetLastError() != ERROR_ACCESS_DENIED) return;
    console = CreateFileA("CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                          nullptr);
    h = console;
  }
  DWORD n = 0;
  if (h != INVALID_HANDLE_VALUE) WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
  if (console != INVALID_HANDLE_VALUE) CloseHandle(console);
}

const char kUsage[] =
    "usage:\n"
    "  korvan-companion          keep the PIN cache while the user is logged on\n"
    "  korvan-companion " KORVAN_COMPANION_STOP_SWITCH "   make the running one end (exit 0; 1: none was running)\n"
    "  korvan-companion --help   this text\n";

}  // namespace

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR cmdLine, int) {
  std::string args = cmdLine ? cmdLine : "";
  size_t b = args.find_first_not_of(" \t");
  size_t e = args.find_last_not_of(" \t");
  args = b == std::string::npos ? std::string() : args.substr(b, e - b + 1);
  if (args == KORVAN_COMPANION_STOP_SWITCH) return Stop();
  if (args == "--help" || args == "-h" || args == "/?") {
    Say(STD_OUTPUT_HANDLE, kUsage);
    return 0;
  }
  if (!args.empty()) {
    Say(STD_ERROR_HANDLE, "korvan-companion: unknown argument " + args + "\nRun korvan-companion --help for the usage.\n");
    return 2;
  }
  return Run(hInstance);
}
