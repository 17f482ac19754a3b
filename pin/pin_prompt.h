// What a PIN verification shows the user, as each platform shows it: the
// PIN dialog, and after a refused PIN the retry or the locked message. On
// Windows the dialog resource and the code page 936 message boxes
// (pin_dialog.cpp, message_box.cpp); on Linux through pinentry
// (pin/posix/pin_prompt.cpp).
#pragma once

#include <cstddef>
#include <string>

#include "dispatch/skf_types.h"

enum class PinDialogEnd {
  kEntered,    // a PIN in pin
  kEmpty,      // confirmed without a PIN
  kCancelled,  // the user cancelled
  kNotShown,   // no dialog could be shown; why says why
};
// The dialog, into pin (64 bytes, unchanged without a PIN). why, when it was
// not shown: the system's words for it (on Windows the error number).
PinDialogEnd ShowPinDialog(char* pin, std::string* why);
// The value the log's line of a cancelled dialog names.
const int kPinDialogCancelled = -1;

enum class RetryAnswer {
  kAgain,     // the user asks to try again
  kStop,      // the user stops (or read the locked message)
  kNotShown,  // no message could be shown; why says why
};
// The locked message at 0 tries left, else the retry message with the
// count (1 to 15).
RetryAnswer ShowRefusal(ULONG tries, std::string* why);

// Zeroes a buffer that held a PIN, in a way the compiler keeps.
void WipePin(void* data, size_t n);
