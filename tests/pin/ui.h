// Driving the real dialog and message boxes from a second thread while the
// thread under test waits in them.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>
#include <mutex>

namespace ui {

extern const wchar_t kDialogCaption[];  // USBKey密码验证 (also the verify boxes)
extern const wchar_t kWarnCaption[];    // 提示

enum Kind { kDialog, kBox };  // the PIN dialog (has edit 1000) or a message box

// Visible dialog-class windows of this process with that caption (null: any) and kind.
std::vector<HWND> FindAll(const wchar_t* caption, Kind kind);
std::wstring ItemText(HWND w, int id);
std::wstring BoxText(HWND box);                 // the message box's static 0xFFFF
void Type(HWND dlg, const std::wstring& text);  // WM_CHAR per character into edit 1000
void SetEdit(HWND dlg, const std::wstring& text);
void Press(HWND w, int id);                     // WM_COMMAND, posted
bool WaitGone(HWND w);                          // until destroyed (generous timeout)

// A script run on its own thread. When the body is done, the thread keeps
// watching: any dialog or box that still shows up is an unexpected window,
// recorded and closed, so that the call under test always comes back.
class Script {
 public:
  explicit Script(std::function<void(Script&)> body = nullptr);
  ~Script();
  // Waits for a window; records a failure and returns null when none comes
  // or the call under test has already returned.
  HWND Expect(const wchar_t* caption, Kind kind);
  // Expects every window of a kind and caption at once, n of them.
  std::vector<HWND> ExpectN(const wchar_t* caption, Kind kind, size_t n);
  void Check(bool ok, const std::string& what);
  template <typename A, typename B>
  void Eq(const A& want, const B& got, const std::string& what) {
    Check(want == got, what);
  }
  // Presses a button and waits for the window to end.
  void Close(HWND w, int id);
  // Ends watching; the failures, unexpected windows included.
  std::vector<std::string> Finish();

 private:
  void Run(std::function<void(Script&)> body);
  std::atomic<bool> done_{false};
  std::mutex mu_;
  std::vector<std::string> failures_;
  std::thread thread_;
  bool finished_ = false;
};

std::string Utf8(const std::wstring& w);
std::string Joined(const std::vector<std::string>& v);

}  // namespace ui
