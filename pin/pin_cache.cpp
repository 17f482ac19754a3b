#include "pin_cache.h"

#include <windows.h>
#include <shellapi.h>

#include <cstring>
#include <string>

#include "support/lock.h"
#include "support/registry.h"
#include "cache_security.h"
#include "run_value.h"

namespace {

// Why PINs are asked again: the first time this process finds the section
// made by someone else, who owns it (a handle without the right to read
// that, null, for one closed to this user), for the next verification's log.
struct SquatterNote {
  KorvanLock lock;
  bool found = false, told = false;
  std::string who;
};
SquatterNote& Squatter() {
  static SquatterNote note;
  return note;
}

void NoteSquatter(HANDLE section) {
  SquatterNote& n = Squatter();
  {
    KorvanLockHeld held(n.lock);
    if (n.found) return;
  }
  std::string who = section ? DescribeOwnership(section) : "closed to this user, its owner cannot be read";
  KorvanLockHeld held(n.lock);
  if (n.found) return;
  n.found = true;
  n.who = who;
}

// A mapped view of the section; missing() when the section does not exist.
// One that exists but is not the companion's is not mapped (view() null):
// nothing is read from it or written into it, and nothing is started.
class CacheView {
 public:
  CacheView() {
    section_ = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, KORVAN_PIN_SECTION);
    // One that exists but is closed to us is someone else's, not missing.
    if (!section_) {
      missing_ = GetLastError() != ERROR_ACCESS_DENIED;
      if (!missing_) NoteSquatter(nullptr);
      return;
    }
    if (IsOwnerOnly(section_))
      view_ = static_cast<char*>(MapViewOfFile(section_, FILE_MAP_WRITE, 0, 0, 0));
    else
      NoteSquatter(section_);
  }
  ~CacheView() {
    if (view_) UnmapViewOfFile(view_);
    if (section_) CloseHandle(section_);
  }
  CacheView(const CacheView&) = delete;
  CacheView& operator=(const CacheView&) = delete;
  bool missing() const { return missing_; }
  char* view() const { return view_; }
  PinCacheTail* tail() const { return TailOf(view_); }

 private:
  HANDLE section_ = nullptr;
  bool missing_ = false;
  char* view_ = nullptr;
};

void StartCompanion() {
  // The Run key has a view per architecture on a 64-bit Windows, and one
  // companion serves both: registered in either view, it is found.
  std::string run = ReadRegString(kRootLocalMachine, KORVAN_RUN_KEY, KORVAN_RUN_VALUE);
  if (run.empty()) run = ReadRegString(kRootLocalMachine, KORVAN_RUN_KEY, KORVAN_RUN_VALUE, OtherRegistryView());
  // Quoted or not; a path that does not fit the 260-byte buffer is refused, not cut.
  std::string value = CompanionPathFromRunValue(run);
  if (value.empty()) return;
  char path[MAX_PATH] = {0};
  std::memcpy(path, value.c_str(), value.size() + 1);
  RunProgram(path, "");
}

}  // namespace

namespace {

// FNV-1a over the 64 bytes of the PIN area.
uint64_t Fingerprint(const char* area) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (int i = 0; i < KORVAN_PIN_SECTION_SIZE; ++i) h = (h ^ static_cast<unsigned char>(area[i])) * 0x100000001b3ULL;
  return h;
}

bool BoundTo(const char* area, const PinCacheTail* tail, const PinBinding& b) {
  return tail->bound == KORVAN_PIN_BOUND && tail->pinCheck == Fingerprint(area) && tail->device == b.device &&
         tail->application == b.application && tail->pinType == b.pinType;
}

void ClearBinding(char* view) {
  PinCacheTail* tail = TailOf(view);
  tail->bound = 0;
  tail->pinType = 0;
  tail->device = tail->application = tail->pinCheck = 0;
  std::memset(LabelOf(view), 0, sizeof(PinCacheLabel));
}

void PutText(char* field, size_t size, const std::string& text) {
  std::memset(field, 0, size);
  std::memcpy(field, text.data(), text.size() < size ? text.size() : size - 1);
}

std::string TextOf(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

// The read of both forms: with want, only a PIN bound to it.
int Read(const PinBinding* want, char* pin) {
  bool missing;
  {
    CacheView cache;
    missing = cache.missing();
    if (!missing) {
      char* v = cache.view();
      if (!v) return -1;
      PinCacheLock lock(cache.tail());
      if (!lock.held()) return -1;
      // Content without a zero byte in its 64 bytes is outside the layout:
      // treated as empty, so no more than 63 characters are ever handed on.
      if (v[0] == '\0' || !std::memchr(v, '\0', KORVAN_PIN_SECTION_SIZE)) return -1;
      if (want && (!want->known || !BoundTo(v, cache.tail(), *want))) return -1;
      std::memcpy(pin, v, KORVAN_PIN_SECTION_SIZE);
      return 0;
    }
  }
  if (missing) StartCompanion();
  return -1;
}

int Write(const PinBinding* with, const char* pin, const DeviceIdentity* device, const char* application) {
  if (!pin || (with && !with->known)) return -1;
  size_t len = strnlen(pin, KORVAN_PIN_SECTION_SIZE);
  if (len >= KORVAN_PIN_SECTION_SIZE) return -1;
  CacheView cache;
  if (!cache.view()) return -1;
  PinCacheLock lock(cache.tail());
  if (!lock.held()) return -1;
  char* v = cache.view();
  PinCacheTail* tail = cache.tail();
  ClearBinding(v);
  std::memset(v, 0, KORVAN_PIN_SECTION_SIZE);
  std::memcpy(v, pin, len + 1);
  if (with) {
    tail->pinType = with->pinType;
    tail->device = with->device;
    tail->application = with->application;
    tail->pinCheck = Fingerprint(v);
    tail->bound = KORVAN_PIN_BOUND;
    if (device && application) {
      PinCacheLabel* label = LabelOf(v);
      label->device = with->device;
      label->application = with->application;
      label->pinType = with->pinType;
      PutText(label->library, sizeof label->library, device->library);
      PutText(label->token, sizeof label->token, device->name);
      PutText(label->applicationName, sizeof label->applicationName, application);
    }
  }
  return 0;
}

}  // namespace

int ReadPinCache(char* pin) { return Read(nullptr, pin); }
int ReadPinCacheFor(const PinBinding& binding, char* pin) { return Read(&binding, pin); }
int WritePinCache(const char* pin) { return Write(nullptr, pin, nullptr, nullptr); }
int WritePinCacheFor(const PinBinding& binding, const char* pin, const DeviceIdentity* device,
                     const char* application) {
  return Write(&binding, pin, device, application);
}

int ClearPinCache() {
  CacheView cache;
  if (!cache.view()) return -1;
  PinCacheLock lock(cache.tail());
  if (!lock.held()) return -1;
  SecureZeroMemory(cache.view(), KORVAN_PIN_SECTION_SIZE);
  ClearBinding(cache.view());
  return 0;
}

int ClearPinCacheOf(const PinBinding& binding, bool anyType) {
  if (!binding.known) return 0;
  CacheView cache;
  if (!cache.view()) return -1;
  PinCacheLock lock(cache.tail());
  if (!lock.held()) return -1;
  PinBinding b = binding;
  if (anyType) b.pinType = cache.tail()->pinType;
  if (!BoundTo(cache.view(), cache.tail(), b)) return 0;
  SecureZeroMemory(cache.view(), KORVAN_PIN_SECTION_SIZE);
  ClearBinding(cache.view());
  return 1;
}

bool ReadPinCacheState(char* view, PinCacheState* state) {
  *state = PinCacheState();
  PinCacheTail* tail = TailOf(view);
  PinCacheLock lock(tail);
  if (!lock.held()) return false;
  state->cached = view[0] != '\0' && std::memchr(view, '\0', KORVAN_PIN_SECTION_SIZE);
  state->bound = state->cached && tail->bound == KORVAN_PIN_BOUND && tail->pinCheck == Fingerprint(view);
  if (!state->bound) return true;
  state->pinType = tail->pinType;
  const PinCacheLabel* label = LabelOf(view);
  state->labelled = label->device == tail->device && label->application == tail->application &&
                    label->pinType == tail->pinType;
  if (state->labelled) {
    state->library = TextOf(label->library, sizeof label->library);
    state->token = TextOf(label->token, sizeof label->token);
    state->application = TextOf(label->applicationName, sizeof label->applicationName);
  }
  return true;
}

PinCacheLock::PinCacheLock(PinCacheTail* tail) : tail_(tail) {
  LONG tag = InterlockedIncrement(&tail->tickets);
  if (tag == 0) tag = InterlockedIncrement(&tail->tickets);  // 0 means free
  const DWORD start = GetTickCount();
  LONG seen = 0;
  DWORD seenSince = start;
  for (int spins = 0;; ++spins) {
    LONG holder = InterlockedCompareExchange(&tail->lock, tag, 0);
    if (holder == 0) break;
    DWORD now = GetTickCount();
    if (holder != seen) {
      seen = holder;
      seenSince = now;
    } else if (now - seenSince >= KORVAN_PIN_LOCK_WAIT_MS) {
      // One hold past any operation's length: taken over, so that nobody
      // who stops in the middle, or holds on purpose, switches the cache off.
      if (InterlockedCompareExchange(&tail->lock, tag, holder) == holder) break;
    }
    // Holds that keep coming back to back for this long: given up.
    if (now - start >= 4 * KORVAN_PIN_LOCK_WAIT_MS) return;
    Sleep(spins < 8 ? 0 : 1);
  }
  tag_ = tag;
}

PinCacheLock::~PinCacheLock() {
  // Only our own hold: one that was taken over from us is left alone.
  if (tag_) InterlockedCompareExchange(&tail_->lock, 0, tag_);
}

int RunProgram(const char* path, const char* parameters) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(path, &found);
  if (search == INVALID_HANDLE_VALUE) return -1;
  FindClose(search);

  SHELLEXECUTEINFOA info;
  std::memset(&info, 0, sizeof info);
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.hwnd = nullptr;
  info.lpVerb = "open";
  info.lpFile = path;
  info.lpParameters = parameters;
  info.lpDirectory = nullptr;
  info.nShow = SW_SHOWNORMAL;
  info.hInstApp = nullptr;
  ShellExecuteExA(&info);
  if (info.hProcess) CloseHandle(info.hProcess);
  return 0;
}

bool TakeSquatterNote(std::string* who) {
  SquatterNote& n = Squatter();
  KorvanLockHeld held(n.lock);
  if (!n.found || n.told) return false;
  n.told = true;
  *who = n.who;
  return true;
}
