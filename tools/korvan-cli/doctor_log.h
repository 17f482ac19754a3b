// The doctor's lines about the log's settings, as the DLL reads them: the
// level, the folder (taken or refused), dumps and the size cap, and what
// holds the log's names when it is not a plain file.
#pragma once

#include <string>
#include <vector>

#include "json_writer.h"

std::vector<std::string> LogSettingsLines();
// The same as members of the doctor's "log" object.
void LogSettingsJson(JsonWriter& w);
