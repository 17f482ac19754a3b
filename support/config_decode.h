// Decoding of the encoded values of Config.ini: Base64 text of the TDEA
// (three-key, ECB) encryption of the plain text, under the key block formed
// from the key setting. No Win32 in here.
#pragma once

#include <string>

// The decoded text, empty when the value is empty or decodes to nothing.
std::string DecodeConfigValue(const char* value);
