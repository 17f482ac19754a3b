// What the router's core asks of the system it runs on, in one small
// interface: loading a vendor library and finding its entry points, where
// the module list and the router's settings come from, appending to the log
// file, the PIN store and the PIN prompt, starting the companion, the device
// wait's pause and cancel, and the process number. Each platform implements it
// in a folder of its own (platform/posix/, platform/win32/); the core
// includes only this header. No system header in here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// ---- Vendor libraries ----

// A loaded vendor library; null for none.
using Library = void*;

// Loads the library at path, an absolute path (anything else is refused
// without a try), binding every symbol at once. Null with a reason in *why
// (when why is not null) on failure.
Library LoadLibraryAt(const char* path, std::string* why);
// The address of name in that library's own file: null when the library
// does not define it, and also when the name is only found in another
// object (a library it depends on, or the router itself), since a call
// through it would not reach the vendor's code.
void* FindOwnSymbol(Library library, const char* name);
// Releases a library loaded by LoadLibraryAt.
void ReleaseLibrary(Library library);
// The file a loaded library was loaded from; empty when it cannot be told.
std::string LibraryFile(Library library);

// ---- The module list and the router's settings ----

// One vendor library to route to, from the module list.
struct ModuleEntry {
  std::string path;    // absolute path of the library
  int priority;        // lower first
  std::string source;  // where the entry was read (for the log and the doctor)
};

// The module list as read: the usable entries in the order the router
// tries them, and one line per entry or place that was refused, naming it
// and why.
struct ModuleList {
  std::vector<ModuleEntry> entries;
  std::vector<std::string> refusals;
};
ModuleList ReadModuleList();

// The routing mode and log settings.
struct RouterSettings {
  bool allTokens = false;       // "all": every token; else the first
  unsigned long logMaxKb = 0;   // 0: the default cap
  bool logDumps = false;        // hex dumps of data buffers
  int logLevel = 2;             // 2 every call, 1 failures and events, 0 off
  std::vector<std::string> refusals;  // a settings file not used, and why
};
RouterSettings ReadRouterSettings();

// ---- The log file ----

// Appends one whole entry to the log in one write, when the log can be
// opened safely; rotates the log once the entry brings it to capBytes.
// Keeps the caller's error state (errno, the last error) as it was.
void AppendLogEntry(const char* bytes, size_t n, unsigned long long capBytes);
// Where entries go in this process; empty when nowhere.
std::string LogFilePath();

// ---- The PIN store and the PIN prompt ----

// The longest PIN the store and the prompt take, without its zero byte.
constexpr size_t kPinMax = 63;

// The PIN store of this user's session, keyed by an opaque binding (what
// the PIN was verified on, as bytes). A PIN is offered only for exactly
// the binding it was stored with. Nothing is stored, and nothing found,
// when the store cannot be reached. 0 on success, else -1; FetchPin leaves
// pin (kPinMax + 1 bytes) untouched when it finds nothing.
int StorePin(const std::string& binding, const char* pin);
int FetchPin(const std::string& binding, char* pin);
int ClearPins();
// Starts the store's keeper (the companion) when none runs; true when one
// runs afterwards.
bool StartCompanion();

// What a PIN prompt shows (the texts of the Windows dialog, in UTF-8) and
// what it takes: a PIN of 1 to maxChars letters and digits; any other text
// is refused with the warning and the prompt asks again.
struct PinPromptTexts {
  std::string title;
  std::string description;
  std::string prompt;
  std::string ok;
  std::string cancel;
  std::string warning;
  size_t maxChars = 16;
};
enum class PromptResult {
  kEntered,    // a PIN in pin
  kEmpty,      // confirmed without a PIN
  kCancelled,  // the user cancelled
  kNotShown,   // no prompt could be shown; why says why
};
// Asks the user for a PIN of at most kPinMax characters into pin
// (kPinMax + 1 bytes, always zero-terminated).
PromptResult PromptPin(const PinPromptTexts& texts, char* pin, std::string* why);
// Shows a message with one button (a locked PIN); false when it could not
// be shown.
bool ShowMessage(const std::string& title, const std::string& text);
// Asks with two buttons (the retry message: go on, or stop asking).
enum class ConfirmResult { kConfirmed, kDeclined, kNotShown };
ConfirmResult Confirm(const std::string& title, const std::string& text, const std::string& ok,
                      const std::string& cancel);

// ---- The device wait ----

// A wait's view of the cancels: made when the wait begins, it is cancelled
// by every CancelEveryWait that comes after, and by no earlier one.
class CancelWatch {
 public:
  CancelWatch();
  CancelWatch(const CancelWatch&) = delete;
  CancelWatch& operator=(const CancelWatch&) = delete;
  bool Cancelled() const;
  // Waits ms milliseconds, or less when a cancel comes meanwhile.
  void Pause(unsigned long ms) const;
  ~CancelWatch();

 private:
  unsigned long long cancelsSeen_;
  [[maybe_unused]] void* wake_ = nullptr;  // the platform's own wake-up of this wait, where it has one
};
void CancelEveryWait();
// One message of this thread's windows per poll, where the system has
// them, so that a waiting thread's windows stay alive.
void ServeOneMessage();

// ---- The process ----

// This process's number.
uint32_t ProcessId();

}  // namespace platform
