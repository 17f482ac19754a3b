// The doctor's word on the PIN cache, for "my PIN is asked again": whether
// a PIN is cached and for which token, application and PIN type (never the
// PIN itself), and who made the cache's objects when someone else did.
// The doctor calls ExamineCachedPin once; the renderers say it.
#include <windows.h>

#include <string>
#include <vector>

#include "companion/companion.h"
#include "diagnosis.h"
#include "pin/cache_security.h"
#include "pin/pin_cache.h"

namespace {

using doctor::CachedPin;
using doctor::Squatter;

// What the section holds, when it is the companion's.
CachedPin Cached(HANDLE section) {
  CachedPin c;
  char* view = static_cast<char*>(MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, 0));
  if (!view) {
    c.state = CachedPin::kUnmapped;
    return c;
  }
  PinCacheState s;
  bool read = ReadPinCacheState(view, &s);
  UnmapViewOfFile(view);
  if (!read)
    c.state = CachedPin::kLockHeld;
  else if (!s.cached)
    c.state = CachedPin::kNone;
  else if (!s.bound)
    c.state = CachedPin::kUnbound;
  else if (!s.labelled)
    c.state = CachedPin::kUnlabelled, c.pinType = s.pinType;
  else
    c.state = CachedPin::kOne, c.pinType = s.pinType, c.token = s.token, c.library = s.library,
    c.application = s.application;
  return c;
}

// One of the cache's names taken by someone else: who, so that support
// sees why PINs are asked again (object null: closed to this user).
Squatter Squatted(Squatter::Object what, const char* name, HANDLE object) {
  Squatter q;
  q.object = what, q.name = name, q.ownerKnown = object != nullptr;
  if (object) q.owner = DescribeOwnership(object);
  return q;
}

}  // namespace

void ExamineCachedPin(doctor::Pin* p) {
  HANDLE s = OpenFileMappingA(FILE_MAP_ALL_ACCESS | READ_CONTROL, FALSE, KORVAN_PIN_SECTION);
  DWORD err = GetLastError();
  if (!s && err == ERROR_ACCESS_DENIED)
    p->squatters.push_back(Squatted(Squatter::kSection, KORVAN_PIN_SECTION, nullptr));
  else if (s && !IsOwnerOnly(s))
    p->squatters.push_back(Squatted(Squatter::kSection, KORVAN_PIN_SECTION, s));
  else if (s)
    p->cached = Cached(s);
  if (s) CloseHandle(s);
  // The companion's own names: taken first, the companion refuses to start.
  struct Named {
    Squatter::Object what;
    const char* name;
  } named[] = {{Squatter::kMutex, KORVAN_COMPANION_INSTANCE}, {Squatter::kEvent, KORVAN_COMPANION_STOP}};
  for (const Named& n : named) {
    HANDLE h = n.what == Squatter::kMutex ? OpenMutexA(READ_CONTROL, FALSE, n.name) : OpenEventA(READ_CONTROL, FALSE, n.name);
    DWORD e = GetLastError();
    if (!h && e == ERROR_ACCESS_DENIED) p->squatters.push_back(Squatted(n.what, n.name, nullptr));
    if (h && !IsOwnerOnly(h)) p->squatters.push_back(Squatted(n.what, n.name, h));
    if (h) CloseHandle(h);
  }
}
