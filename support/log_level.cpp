#include "log_level.h"

#include <cstring>

#include "support/log_texts.h"

namespace {

bool Contains(const char* text, size_t n, const char* part) {
  const size_t m = std::strlen(part);
  for (size_t i = 0; m <= n && i <= n - m; ++i)
    if (std::memcmp(text + i, part, m) == 0) return true;
  return false;
}

// The function a line starts with: up to the first space or comma.
size_t NameLength(const char* text, size_t n) {
  size_t i = 0;
  while (i < n && text[i] != ' ' && text[i] != ',') ++i;
  return i;
}

// "NAME begin" or "NAME begin, ARGS".
bool IsBeginLine(const char* text, size_t n, size_t nameLen) {
  const size_t m = sizeof LOG_BEGIN - 1;
  if (nameLen == 0 || n - nameLen < m || std::memcmp(text + nameLen, LOG_BEGIN, m) != 0) return false;
  return nameLen + m == n || text[nameLen + m] == ',';
}

// Lines that carry a call's name but tell of the router's own doing.
const char* const kEventMarks[] = {
    LOG_DIALOG_OPEN,     LOG_DIALOG_OK,        LOG_DIALOG_EMPTY,  LOG_DIALOG_CANCELLED, LOG_DIALOG_NOT_SHOWN,
    LOG_RETRY_NOT_SHOWN, LOG_CACHE_SQUATTED,   LOG_NAME_SHARED,   LOG_NAME_REFUSED,     LOG_ROUTE_NO_HANDLE,
    LOG_ROUTE_NOT_ISSUED};

// The end of a call whose result did not come from the forwarding: its end
// line says it failed.
bool SaysFailed(const char* text, size_t n) {
  if (Contains(text, n, LOG_TOO_SMALL) || Contains(text, n, LOG_WAIT_NULL_BUFFER)) return true;
  const size_t m = sizeof LOG_RESULT - 1;
  for (size_t i = 0; m <= n && i <= n - m; ++i) {
    if (std::memcmp(text + i, LOG_RESULT, m) != 0) continue;
    size_t j = i + m;
    if (j < n && text[j] == '-') ++j;
    const size_t digits = j;
    bool nonzero = false;
    while (j < n && text[j] >= '0' && text[j] <= '9') nonzero |= text[j++] != '0';
    if (j > digits) return nonzero;
  }
  return false;
}

const CallLineDecision kWrite = {CallLineAction::kWrite, false, false};

}  // namespace

LogLevel LogLevelFromSetting(bool present, unsigned long value) {
  if (!present || value > kLogEverything) return kLogEverything;
  return static_cast<LogLevel>(value);
}

CallLineDecision CallLineFilter::OnEntry(const char* text, size_t n, bool message) {
  const size_t nameLen = message ? NameLength(text, n) : 0;
  if (message && IsBeginLine(text, n, nameLen)) {
    const bool dropHeld = state_ == kHeld;
    nameLen_ = nameLen < sizeof name_ ? nameLen : sizeof name_;
    std::memcpy(name_, text, nameLen_);
    state_ = kHeld;
    return {CallLineAction::kHold, false, dropHeld};
  }
  if (state_ == kNoCall || state_ == kShown) return kWrite;

  bool own = !message;
  if (message) {
    // "Korvan_Route NAME ...": the call's routing, unless it was refused.
    const size_t route = sizeof LOG_ROUTE - 1;
    own = (nameLen == route && std::memcmp(text, LOG_ROUTE, route) == 0) ||
          (nameLen == nameLen_ && std::memcmp(text, name_, nameLen_) == 0);
    for (const char* mark : kEventMarks)
      if (own && Contains(text, n, mark)) own = false;
  }
  if (!own) {
    // An event: written, with the call it interrupts.
    const bool flush = state_ == kHeld;
    if (flush) state_ = kShown;
    return {CallLineAction::kWrite, flush, false};
  }
  if (state_ == kQuiet) return {CallLineAction::kDrop, false, false};
  if (message && SaysFailed(text, n)) {
    state_ = kShown;
    return {CallLineAction::kWrite, true, false};
  }
  return {CallLineAction::kHold, false, false};
}

CallLineDecision CallLineFilter::OnResult(bool failed) {
  if (state_ != kHeld) return {CallLineAction::kDrop, false, false};
  state_ = failed ? kShown : kQuiet;
  return {CallLineAction::kDrop, failed, !failed};
}
