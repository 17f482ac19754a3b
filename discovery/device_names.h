// The device names of a vendor's name list, as the per-thread enumeration
// hands them out. No Win32 in here.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The names of a vendor's list of size bytes, from its start: at most max
// of them, ending before the first name that is empty, does not fit a
// device name field or is not terminated before the list's last byte (see
// NameLengthAt). Reads no byte at or past list + size.
std::vector<std::string> VendorDeviceNames(const char* list, size_t size, size_t max);
