// What the squatter and the tests that run it share.
#pragma once

// Set by the squatter once its object is made.
#define SQUATTER_READY_EVENT "KorvanTestSquatterReady"
// A named mutex of the name the cache's lock had while it was one: holding
// it must change nothing.
#define SQUATTER_LOCK_NAME "KorvanPinLock"
// The tag of the squatter's hold of the lock in the section.
#define SQUATTER_HOLD_TAG 0x5EED
