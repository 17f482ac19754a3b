// The cancel of the device event wait. SKF_CancelWaitForDevEvent ends every
// wait that polls at that moment, in the middle of its pause; a wait that
// begins to poll after a cancel is not ended by it.
//
// The protocol: a count of cancels, and an event per value of the count
// (manual-reset). A wait, once it has taken its first snapshot, makes a
// CancelWatch: it notes the count and holds a handle of its own to the
// event of that count. A cancel raises the count and sets that event under
// one lock, then drops the shared handle, so the waits after it get a new
// event; a set event lives on in the handles of the waits that hold it. A
// wait is cancelled once the count differs from the one it noted: it asks
// after each pause and after each poll, so a cancel that arrives together
// with a device change still ends the wait at its next question. A waiting
// thread ended by force leaves one handle of its own behind and nothing a
// cancel would touch.
#pragma once

#include <windows.h>

class CancelWatch {
 public:
  // Notes the count of cancels so far and takes a handle to its event.
  CancelWatch();
  ~CancelWatch();
  CancelWatch(const CancelWatch&) = delete;
  CancelWatch& operator=(const CancelWatch&) = delete;

  // Whether a cancel came since the watch was made.
  bool Cancelled() const;
  // Waits ms milliseconds, or less when a cancel comes meanwhile; a plain
  // sleep when no event could be had.
  void Pause(DWORD ms) const;

 private:
  LONG cancelsSeen_;
  HANDLE event_;  // null when it could not be made
};

// Ends every wait whose watch exists now.
void CancelEveryWait();
