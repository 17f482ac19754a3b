// Who may hold the PIN cache's objects: the user who runs the companion and
// SYSTEM, nobody else. The companion creates its section, instance mutex and
// stop event with this security; the DLL and the companion refuse an object
// of one of these names that was made otherwise (made first by someone else
// to read the PINs or plant one).
#pragma once

#include <windows.h>

#include <string>

// "O:<user>D:P(A;;GA;;;<user>)(A;;GA;;;SY)S:(ML;;NWNR;;;ME)": owned by the
// running user, open to that user and SYSTEM only, nothing inherited, and a
// medium integrity label that keeps processes below it (a sandbox of the
// same user) from reading or writing.
class OwnerOnlySecurity {
 public:
  OwnerOnlySecurity();
  ~OwnerOnlySecurity();
  OwnerOnlySecurity(const OwnerOnlySecurity&) = delete;
  OwnerOnlySecurity& operator=(const OwnerOnlySecurity&) = delete;
  // Null when the descriptor could not be made.
  SECURITY_ATTRIBUTES* attributes() { return sa_.lpSecurityDescriptor ? &sa_ : nullptr; }

 private:
  SECURITY_ATTRIBUTES sa_;
};

// True when the object (a handle with READ_CONTROL) is owned by the running
// user, has a DACL that allows nobody but that user and SYSTEM, and carries
// no integrity label below medium. A null DACL (open to everyone), another
// owner or another allowed account make it foreign.
bool IsOwnerOnly(HANDLE object);

// Who owns an object (a handle with READ_CONTROL) and who else may use it,
// in words for the log and the doctor, never a secret: "owner NAME (SID),
// open to NAME, ..., integrity low". Parts that cannot be read say so. The
// process that made a named object cannot be told from the object itself.
std::string DescribeOwnership(HANDLE object);
