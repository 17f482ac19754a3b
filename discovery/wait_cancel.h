// The cancel of the device event wait. SKF_CancelWaitForDevEvent ends every
// wait that polls at that moment, in the middle of its pause; a wait that
// begins to poll after a cancel is not ended by it. A wait, once it has
// taken its first snapshot, makes a CancelWatch and asks it after each
// pause and after each poll. Each platform keeps the count of cancels and
// wakes the pausing waits in its own way (platform/*/process.cpp).
#pragma once

#include "platform/platform.h"

using platform::CancelEveryWait;
using platform::CancelWatch;
