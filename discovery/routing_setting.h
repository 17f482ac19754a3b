// The routing setting's text, beside the module list. No Win32 in here.
#pragma once

#include <string>

// "all" or "first", in any letter case; an empty text means first, and so
// does any other text, which is unknown.
enum RoutingSetting { kRoutingFirst, kRoutingAll, kRoutingUnknown };
RoutingSetting ParseRoutingSetting(const std::string& text);
