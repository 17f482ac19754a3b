#include "pin_binding.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "dispatch/skfapi.h"

namespace {

// FNV-1a over a text and its terminator, so that "ab"+"c" and "a"+"bc" differ.
uint64_t Hash(const char* text) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text);; ++p) {
    h = (h ^ *p) * 0x100000001b3ULL;
    if (!*p) break;
  }
  return h;
}

// The last devices connected and applications opened, by handle; the
// oldest entry makes room for a new one. An application keeps the name of
// its device from when it was opened, so that later connects, which push
// that device out of the devices' entries, cannot leave two tokens'
// applications of one name bound alike.
const int kRemembered = 32;
struct Opened {
  HANDLE handle = nullptr;
  std::string name;
  std::string deviceName;  // applications: of the device they were opened on, if it was connected here
};
struct Remembered {
  CRITICAL_SECTION cs;
  Opened devices[kRemembered], applications[kRemembered];
  int nextDevice = 0, nextApplication = 0;
  Remembered() { InitializeCriticalSection(&cs); }
};
Remembered& State() {
  static Remembered r;
  return r;
}

const Opened* Find(const Opened* table, HANDLE handle) {
  for (int i = 0; i < kRemembered; ++i)
    if (table[i].handle == handle && !table[i].name.empty()) return &table[i];
  return nullptr;
}

void Note(Opened* table, int* next, HANDLE handle, const char* name, const std::string& deviceName) {
  int at = -1;
  for (int i = 0; i < kRemembered && at < 0; ++i)
    if (table[i].handle == handle) at = i;
  if (at < 0) at = (*next)++ % kRemembered;
  table[at].handle = handle;
  table[at].name = name;
  table[at].deviceName = deviceName;
}

}  // namespace

PinBinding BindingOf(const char* deviceIdentity, const char* applicationIdentity, ULONG ulPINType) {
  PinBinding b;
  b.device = Hash(deviceIdentity ? deviceIdentity : "");
  b.application = Hash(applicationIdentity ? applicationIdentity : "");
  b.pinType = ulPINType;
  return b;
}

PinBinding BindingOfApplication(HAPPLICATION hApplication, ULONG ulPINType) {
  std::string device, application;
  Remembered& r = State();
  EnterCriticalSection(&r.cs);
  if (const Opened* app = Find(r.applications, hApplication)) {
    application = app->name;
    device = app->deviceName;
  }
  LeaveCriticalSection(&r.cs);
  if (application.empty()) {
    char handle[32];
    std::snprintf(handle, sizeof handle, "handle:%p", hApplication);
    application = handle;
  }
  // Not opened here: the device the current library was last connected to.
  if (device.empty()) {
    const SKFAPI* cur = CurrentRecord();
    if (cur) device = cur->szDevName;
  }
  return BindingOf(device.c_str(), application.c_str(), ulPINType);
}

void NoteDevice(DEVHANDLE hDev, const char* szName) {
  Remembered& r = State();
  EnterCriticalSection(&r.cs);
  Note(r.devices, &r.nextDevice, hDev, szName, std::string());
  LeaveCriticalSection(&r.cs);
}

void NoteApplication(HAPPLICATION hApplication, DEVHANDLE hDev, const char* szAppName) {
  Remembered& r = State();
  EnterCriticalSection(&r.cs);
  const Opened* dev = Find(r.devices, hDev);
  Note(r.applications, &r.nextApplication, hApplication, szAppName, dev ? dev->name : std::string());
  LeaveCriticalSection(&r.cs);
}
