// Device names that more than one library lists, in all-token mode. Two
// makers' tokens of one name, or two tokens of one model, look alike to the
// application: the enumeration lists the name once, and the DLL cannot know
// which token a connect by that name means, so it refuses the name rather
// than pick one (a PIN typed for one token would cost the other a retry).
// No Win32 in here: the DLL and the doctor share it.
#pragma once

#include <string>
#include <vector>

struct SharedName {
  std::string name;
  std::vector<int> libraries;  // indexes into the lists given, in order
};

// The names that at least two of the libraries' lists hold, in the order
// of their first listing; a library that lists a name twice counts once.
std::vector<SharedName> SharedNames(const std::vector<std::vector<std::string>>& namesPerLibrary);
