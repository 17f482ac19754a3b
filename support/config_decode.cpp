#include "config_decode.h"

// Placeholder until the decoder lands: every value decodes to nothing.
std::string DecodeConfigValue(const char* value) { return std::string(); }
