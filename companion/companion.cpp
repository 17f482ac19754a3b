// korvan-companion: creates the PIN cache section "KorvanPin" (page file
// backed, owned by and open to the user who runs it and SYSTEM only, with a
// medium integrity label), holds
// it while it runs and clears it when it ends: on "--stop" or at logoff.
// It has no visible window; a hidden one receives the end-of-session
// messages.
//
//   korvan-companion          run (a second instance ends at once, exit 1)
//   korvan-companion --stop   make the running instance end; exit 0 when it
//                             has ended, 1 when none was running
//   korvan-companion --help   the usage, on the console it was started from
#include <windows.h>

#include <cstring>
#include <string>

#include "companion/companion.h"
#include "pin/cache_security.h"
#include "pin/pin_cache.h"

namespace {

// An object of one of our names that someone else made first (another
// owner, open to others): not ours to use.
bool Foreign(HANDLE object) { return GetLastError() == ERROR_ALREADY_EXISTS && !IsOwnerOnly(object); }

// The process of the running instance, found by its window; null before
// the instance has made it (it is starting) or when it cannot be opened.
HANDLE OpenInstanceProcess() {
  HWND w = FindWindowW(KORVAN_COMPANION_WINDOW_CLASS, nullptr);
  DWORD pid = 0;
  if (!w || !GetWindowThreadProcessId(w, &pid) || pid == GetCurrentProcessId()) return nullptr;
  return OpenProcess(SYNCHRONIZE, FALSE, pid);
}

int Stop() {
  HANDLE instance = OpenMutexA(SYNCHRONIZE | READ_CONTROL, FALSE, KORVAN_COMPANION_INSTANCE);
  HANDLE stop = OpenEventA(EVENT_MODIFY_STATE | READ_CONTROL, FALSE, KORVAN_COMPANION_STOP);
  // Objects someone else made under our names are no companion to stop.
  if (!instance || !stop || !IsOwnerOnly(instance) || !IsOwnerOnly(stop)) {
    if (instance) CloseHandle(instance);
    if (stop) CloseHandle(stop);
    return 1;
  }
  // Taken before the request: the instance's window goes with it.
  HANDLE process = OpenInstanceProcess();
  const DWORD start = GetTickCount();
  SetEvent(stop);
  CloseHandle(stop);
  // The instance releases its mutex once the cache is cleared and closed,
  // and its process ends a moment later; only then may its file be
  // replaced or deleted, which is what an installer does next.
  DWORD w = WaitForSingleObject(instance, KORVAN_COMPANION_STOP_WAIT_MS);
  if (w == WAIT_OBJECT_0 || w == WAIT_ABANDONED) ReleaseMutex(instance);
  CloseHandle(instance);
  if (process) {
    const DWORD spent = GetTickCount() - start;
    if (w != WAIT_TIMEOUT)
      w = WaitForSingleObject(process, spent < KORVAN_COMPANION_STOP_WAIT_MS ? KORVAN_COMPANION_STOP_WAIT_MS - spent : 0);
    CloseHandle(process);
  }
  return w == WAIT_TIMEOUT ? 1 : 0;
}

HANDLE g_section = nullptr;
char* g_view = nullptr;
bool g_ended = false;

// Clears the PIN and lets the section go, once.
void EndCache() {
  if (g_ended) return;
  g_ended = true;
  if (g_view) {
    {
      PinCacheTail* tail = TailOf(g_view);
      PinCacheLock lock(tail);
      SecureZeroMemory(g_view, KORVAN_PIN_SECTION_SIZE);
      // The binding and its label too: what the PIN was verified on.
      SecureZeroMemory(reinterpret_cast<char*>(tail) + offsetof(PinCacheTail, bound),
                       KORVAN_PIN_SECTION_BYTES - KORVAN_PIN_SECTION_SIZE - offsetof(PinCacheTail, bound));
    }
    UnmapViewOfFile(g_view);
    g_view = nullptr;
  }
  if (g_section) {
    CloseHandle(g_section);
    g_section = nullptr;
  }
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
  OwnerOnlySecurity security;
  SECURITY_ATTRIBUTES* sa = security.attributes();
  if (!sa) return 2;

  // The instance is whoever owns the mutex, not whoever made it: a "--stop"
  // that still holds a handle to it keeps no new instance out.
  HANDLE instance = CreateMutexA(sa, FALSE, KORVAN_COMPANION_INSTANCE);
  if (!instance) return 2;
  if (Foreign(instance)) {
    CloseHandle(instance);
    return 2;
  }
  DWORD owned = WaitForSingleObject(instance, 0);
  if (owned != WAIT_OBJECT_0 && owned != WAIT_ABANDONED) {
    CloseHandle(instance);
    return 1;
  }
  WNDCLASSW wc;
  std::memset(&wc, 0, sizeof wc);
  wc.lpfnWndProc = SessionWndProc;
  wc.hInstance = hInstance;
  wc.lpszClassName = KORVAN_COMPANION_WINDOW_CLASS;
  RegisterClassW(&wc);
  // Top-level but never shown: the end-of-session messages reach top-level
  // windows only. Made before the stop event, so that a "--stop" that finds
  // the event finds the window too, and waits for this process by it.
  HWND hwnd = CreateWindowExW(0, wc.lpszClassName, L"Korvan companion", WS_OVERLAPPED, 0, 0, 0, 0,
                              nullptr, nullptr, hInstance, nullptr);
  HANDLE stop = CreateEventA(sa, TRUE, FALSE, KORVAN_COMPANION_STOP);
  // One that someone else made could end us at will.
  if (stop && Foreign(stop)) {
    CloseHandle(stop);
    stop = nullptr;
  }
  if (stop) ResetEvent(stop);  // a request meant for an instance that has ended
  // A section that someone else made first may be open to others: not ours to fill.
  g_section = CreateFileMappingA(INVALID_HANDLE_VALUE, sa, PAGE_READWRITE, 0, KORVAN_PIN_SECTION_BYTES,
                                 KORVAN_PIN_SECTION);
  bool existed = g_section && GetLastError() == ERROR_ALREADY_EXISTS;
  if (g_section && !existed) g_view = static_cast<char*>(MapViewOfFile(g_section, FILE_MAP_WRITE, 0, 0, 0));
  if (!stop || !g_view) {
    if (g_section) CloseHandle(g_section);
    g_section = nullptr;
    if (stop) CloseHandle(stop);
    if (hwnd) DestroyWindow(hwnd);
    ReleaseMutex(instance);
    CloseHandle(instance);
    return 2;
  }
  // The section is new, so the system has zero-filled it. It is not cleared
  // again here: a verification may already have cached a PIN in it, and
  // clearing the PIN under its binding would cost that PIN.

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
