// The doctor's facts about the log's settings, as the DLL reads them: the
// level, the folder (taken or refused), dumps and the size cap, and what
// holds the log's names when it is not a plain file.
#pragma once

#include "diagnosis.h"

// Adds them to the diagnosis's "log" section.
void AddLogSettings(doctor::Diagnosis& d);
