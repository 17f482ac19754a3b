// The PIN cache on Linux: the user's companion (platform::StorePin and
// FetchPin), keyed by the binding a PIN was verified on, as bytes. A PIN is
// offered only to exactly the binding it was stored with; nothing is
// cached when no companion can be reached.
#include <cinttypes>
#include <cstdio>
#include <string>

#include "pin/pin_cache.h"
#include "pin/pin_prompt.h"
#include "platform/platform.h"

namespace {

// The binding as the store's key: the token's and the application's
// fingerprints and the PIN type.
std::string KeyOf(const PinBinding& b) {
  char key[64];
  std::snprintf(key, sizeof key, "%016" PRIx64 ":%016" PRIx64 ":%" PRIx32, b.device, b.application,
                static_cast<uint32_t>(b.pinType));
  return key;
}

// Whether the store holds a PIN for exactly that binding.
bool Holds(const PinBinding& b) {
  char pin[platform::kPinMax + 1] = {0};
  const bool found = platform::FetchPin(KeyOf(b), pin) == 0 && pin[0];
  WipePin(pin, sizeof pin);
  return found;
}

}  // namespace

int ReadPinCache(char* pin) {
  // No PIN is offered without a binding; the read starts the companion
  // for the verification to come.
  (void)pin;
  platform::StartCompanion();
  return -1;
}

int ReadPinCacheFor(const PinBinding& binding, char* pin) {
  if (!binding.known) return -1;
  char found[platform::kPinMax + 1] = {0};
  int rv = -1;
  if (platform::FetchPin(KeyOf(binding), found) == 0 && found[0]) {
    std::snprintf(pin, 64, "%s", found);
    rv = 0;
  } else {
    platform::StartCompanion();
  }
  WipePin(found, sizeof found);
  return rv;
}

int WritePinCacheFor(const PinBinding& binding, const char* pin, const DeviceIdentity*, const char*) {
  if (!binding.known || !pin || !pin[0]) return -1;
  return platform::StorePin(KeyOf(binding), pin);
}

int ClearPinCache() { return platform::ClearPins(); }

int ClearPinCacheOf(const PinBinding& binding, bool anyType) {
  if (!binding.known) return 0;
  bool ours = false;
  if (anyType) {
    for (ULONG type : {ULONG(ADMIN_TYPE), ULONG(USER_TYPE)}) {
      PinBinding b = binding;
      b.pinType = type;
      ours = ours || Holds(b);
    }
  } else {
    ours = Holds(binding);
  }
  if (!ours) return 0;
  return platform::ClearPins() == 0 ? 1 : -1;
}

// The companion's socket is checked by its owner's credentials: there is
// no section that someone else could have made first.
bool TakeSquatterNote(std::string*) { return false; }
