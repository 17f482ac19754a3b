// Names the companion client shares with whoever starts, stops or tests it.
#pragma once

// Held by the running instance; a second one finds it and ends.
#define KORVAN_COMPANION_INSTANCE "KorvanCompanionInstance"
// Set by "korvan-companion --stop": the running instance clears the cache and ends.
#define KORVAN_COMPANION_STOP "KorvanCompanionStop"
#define KORVAN_COMPANION_STOP_SWITCH "--stop"
// How long "--stop" waits for the running instance to have ended.
#define KORVAN_COMPANION_STOP_WAIT_MS 30000
// The class of the running instance's hidden window, which receives the
// end-of-session messages; "--stop" finds the instance's process by it.
#define KORVAN_COMPANION_WINDOW_CLASS L"KorvanCompanionSession"
