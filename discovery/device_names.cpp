#include "device_names.h"

#include "module_list_split.h"

std::vector<std::string> VendorDeviceNames(const char* list, size_t size, size_t max) {
  std::vector<std::string> names;
  size_t pos = 0;
  for (int len; names.size() < max && (len = NameLengthAt(list, size, pos)) > 0; pos += len + 1)
    names.emplace_back(list + pos, static_cast<size_t>(len));
  return names;
}
