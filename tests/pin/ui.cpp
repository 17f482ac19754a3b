/*
 * Polls the desktop for this process's dialog windows and drives them with window messages while
 * the thread under test is blocked in a modal call. A Script starts its thread on construction,
 * runs the body there, then watches until Finish sets the atomic done_ and joins. Failures from
 * either thread collect in failures_ under mu_, so the test asserts on them after Finish rather
 * than in the script thread.
 */
#include "ui.h"

#include <chrono>

namespace ui {

const wchar_t kDialogCaption[] = L"USBKey\u5bc6\u7801\u9a8c\u8bc1";
const wchar_t kWarnCaption[] = L"\u63d0\u793a";

namespace {
const int kWaitMs = 30000;
const int kPollMs = 20;
}  // namespace

std::string Utf8(const std::wstring& w) {
  // WideCharToMultiByte fails on a length of 0, so empty text returns early.
  if (w.empty()) return std::string();
  int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), (int)w.size(), nullptr, 0, nullptr, nullptr);
  std::string s(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.c_str(), (int)w.size(), &s[0], n, nullptr, nullptr);
  return s;
}

std::string Joined(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& x : v) s += x + "\n";
  return s;
}

std::vector<HWND> FindAll(const wchar_t* caption, Kind kind) {
  std::vector<HWND> found;
  HWND w = nullptr;
  // Passing the last hit back in resumes the search after it; a null caption matches every title.
  while ((w = FindWindowExW(nullptr, w, L"#32770", caption)) != nullptr) {
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    if (pid != GetCurrentProcessId() || !IsWindowVisible(w)) continue;
    bool isDialog = GetDlgItem(w, 1000) != nullptr;
    if (isDialog == (kind == kDialog)) found.push_back(w);
  }
  return found;
}

std::wstring ItemText(HWND w, int id) {
  wchar_t buf[512] = {0};
  GetDlgItemTextW(w, id, buf, 512);
  return buf;
}

std::wstring BoxText(HWND box) { return ItemText(box, 0xFFFF); }

void Type(HWND dlg, const std::wstring& text) {
  HWND edit = GetDlgItem(dlg, 1000);
  for (wchar_t c : text) SendMessageW(edit, WM_CHAR, c, 1);
}

void SetEdit(HWND dlg, const std::wstring& text) { SetDlgItemTextW(dlg, 1000, text.c_str()); }

// Posted, not sent: a handler that opens the next modal window would otherwise block the script
// that has to answer it.
void Press(HWND w, int id) { PostMessageW(w, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(w, id)); }

bool WaitGone(HWND w) {
  // Counts only the sleeps: 30000 / 20 gives up to 1500 polls.
  for (int t = 0; t < kWaitMs; t += kPollMs) {
    if (!IsWindow(w)) return true;
    Sleep(kPollMs);
  }
  return false;
}

Script::Script(std::function<void(Script&)> body) {
  thread_ = std::thread([this, body] { Run(body); });
}

Script::~Script() { Finish(); }

void Script::Run(std::function<void(Script&)> body) {
  if (body) body(*this);
  // Watching: nothing more may show up until the call under test is back.
  while (!done_) {
    // Whatever its caption: a box whose caption came out garbled is
    // unexpected too, and must not keep the call from coming back.
    for (Kind kind : {kDialog, kBox}) {
      for (HWND w : FindAll(nullptr, kind)) {
        wchar_t caption[256] = {0};
        GetWindowTextW(w, caption, 256);
        Check(false, "unexpected window " + Utf8(caption) + ": " +
                         Utf8(kind == kBox ? BoxText(w) : std::wstring(L"PIN dialog")));
        // A box without a Cancel button can only be ended with OK.
        Press(w, GetDlgItem(w, IDCANCEL) ? IDCANCEL : IDOK);
        // Without this wait the next pass could find the same window and record it twice.
        WaitGone(w);
      }
    }
    Sleep(kPollMs);
  }
}

HWND Script::Expect(const wchar_t* caption, Kind kind) {
  std::vector<HWND> w = ExpectN(caption, kind, 1);
  return w.empty() ? nullptr : w[0];
}

std::vector<HWND> Script::ExpectN(const wchar_t* caption, Kind kind, size_t n) {
  // Once Finish sets done_ the wait stops early and counts as a failure.
  for (int t = 0; t < kWaitMs && !done_; t += kPollMs) {
    std::vector<HWND> w = FindAll(caption, kind);
    if (w.size() >= n) return w;
    Sleep(kPollMs);
  }
  Check(false, std::string("no ") + (kind == kBox ? "message box " : "PIN dialog ") + Utf8(caption));
  return {};
}

void Script::Check(bool ok, const std::string& what) {
  if (ok) return;
  std::lock_guard<std::mutex> lock(mu_);
  failures_.push_back(what);
}

void Script::Close(HWND w, int id) {
  Press(w, id);
  Check(WaitGone(w), "window did not end");
}

std::vector<std::string> Script::Finish() {
  // The destructor calls this again after an explicit Finish, and a thread can be joined only
  // once.
  if (!finished_) {
    finished_ = true;
    done_ = true;
    thread_.join();
  }
  std::lock_guard<std::mutex> lock(mu_);
  return failures_;
}

}  // namespace ui
