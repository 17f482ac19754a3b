// What the log level lets through, as a rule over the lines of one thread.
// The level comes from KorvanLogLevel: 2 every call (the default), 1
// failed calls and the router's own events only, 0 nothing.
//
// At level 1 a call's begin line waits, with the lines of that call that
// follow it (its dumps, its routing, its end line), until the call's result
// says whether it failed: then they are written, or dropped after a
// success. A line that is not the call's own (a walk over the module list,
// a refused handle, the PIN dialog, the PIN cache) is an event: it is
// written, and a call it interrupts is written with it, in full. A call
// whose result never comes (a library that never returns) leaves nothing.
// No Win32 in here.
#pragma once

#include <cstddef>

enum LogLevel { kLogOff = 0, kLogFailures = 1, kLogEverything = 2 };

// The level a KorvanLogLevel value stands for: a missing value, or one
// above 2, is every call.
LogLevel LogLevelFromSetting(bool present, unsigned long value);

// What to do with an entry at level 1.
enum class CallLineAction {
  kWrite,  // write it (after the held lines, when flushHeld)
  kHold,   // add it to the held lines
  kDrop,   // leave it out
};

struct CallLineDecision {
  CallLineAction action;
  bool flushHeld;  // the held lines are written first
  bool dropHeld;   // the held lines are dropped
};

// One thread's state at level 1.
class CallLineFilter {
 public:
  // An entry whose first line is text[0, n). message is false for a line
  // written alone (a dump or a data length line).
  CallLineDecision OnEntry(const char* text, size_t n, bool message);
  // The call's result: true when it failed. Held lines are written after a
  // failure and dropped after a success.
  CallLineDecision OnResult(bool failed);

 private:
  enum State { kNoCall, kHeld, kShown, kQuiet };
  State state_ = kNoCall;
  char name_[64] = {0};  // the function of the call, from its begin line
  size_t nameLen_ = 0;
};
