#include "pin_binding.h"

#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "dispatch/routing.h"
#include "dispatch/skfapi.h"
#include "platform/platform.h"
#include "support/lock.h"

namespace {

// FNV-1a continued over a text and its terminator, so that "ab"+"c" and
// "a"+"bc" differ.
uint64_t Hash(uint64_t h, const std::string& text) {
  for (unsigned char c : text) h = (h ^ c) * 0x100000001b3ULL;
  return (h ^ 0) * 0x100000001b3ULL;
}
const uint64_t kHashStart = 0xcbf29ce484222325ULL;

struct Application {
  std::string name;
  DeviceIdentity device;  // as it was when the application was opened
};

// Every device and application handle handed out, by value. A value a
// library hands out again replaces its record. In all-token mode the DLL's
// values are not handed out again, so records of handles that have since
// been closed (with their device, say) are dropped whenever the table has
// doubled since it was last pruned.
struct Records {
  KorvanLock lock;
  std::unordered_map<HANDLE, DeviceIdentity> devices;
  std::unordered_map<HANDLE, Application> applications;
  size_t devicesPruneAt = 64, applicationsPruneAt = 64;
};
Records& State() {
  static Records r;
  return r;
}

// Whether the router still knows h as an open handle of the kind (in
// first-token mode every handle counts as open: the library judges it).
bool Live(HANDLE h, HandleKind kind) { return ActiveRouter().Reaches(h, KindBit(kind)); }

template <typename Map>
void Prune(Map& map, HandleKind kind, size_t* pruneAt) {
  if (map.size() < *pruneAt) return;
  for (auto it = map.begin(); it != map.end();) it = Live(it->first, kind) ? std::next(it) : map.erase(it);
  *pruneAt = map.size() * 2 > 64 ? map.size() * 2 : 64;
}

// The library that serves a device handle and that library's own value.
const SKFAPI* ServingLibrary(DEVHANDLE hDev, DEVHANDLE* own) {
  return ActiveRouter().ServingRecord(hDev, KindBit(kDeviceHandle), own);
}

// The token's identity at its connect: the serial number from the vendor's
// device information (not logged: no call of the application's).
DeviceIdentity IdentityOf(DEVHANDLE hDev, const char* szName) {
  DeviceIdentity id;
  id.name = szName;
  DEVHANDLE own;
  const SKFAPI* rec = ServingLibrary(hDev, &own);
  if (!rec) return id;
  std::string path = platform::LibraryFile(rec->hModule);
  if (path.empty()) path = rec->szDLLPath;
  id.library = LibraryIdentity(path.c_str());
  if (rec->SKF_GetDevInfo) {
    DEVINFO info;
    std::memset(&info, 0, sizeof info);
    if (rec->SKF_GetDevInfo(own, &info) == SAR_OK)
      id.serial.assign(info.SerialNumber, strnlen(info.SerialNumber, sizeof info.SerialNumber));
  }
  return id;
}

}  // namespace

std::string LibraryIdentity(const char* path) {
  std::string name = path ? path : "";
  size_t slash = name.find_last_of("\\/");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return name;
}

PinBinding BindingOf(const DeviceIdentity& device, const char* application, ULONG ulPINType) {
  PinBinding b;
  b.device = Hash(Hash(Hash(kHashStart, device.library), device.serial), device.name);
  b.application = Hash(kHashStart, application ? application : "");
  b.pinType = ulPINType;
  return b;
}

bool DescribeApplication(HAPPLICATION hApplication, DeviceIdentity* device, std::string* application) {
  Records& r = State();
  KorvanLockHeld held(r.lock);
  auto it = r.applications.find(hApplication);
  if (it == r.applications.end()) return false;
  *device = it->second.device;
  *application = it->second.name;
  return true;
}

PinBinding BindingOfApplication(HAPPLICATION hApplication, ULONG ulPINType) {
  DeviceIdentity device;
  std::string application;
  if (!DescribeApplication(hApplication, &device, &application)) {
    PinBinding none = BindingOf(DeviceIdentity(), "", ulPINType);
    none.known = false;
    return none;
  }
  return BindingOf(device, application.c_str(), ulPINType);
}

void NoteDevice(DEVHANDLE hDev, const char* szName) {
  DeviceIdentity id = IdentityOf(hDev, szName);
  Records& r = State();
  KorvanLockHeld held(r.lock);
  Prune(r.devices, kDeviceHandle, &r.devicesPruneAt);
  r.devices[hDev] = std::move(id);
}

void NoteApplication(HAPPLICATION hApplication, DEVHANDLE hDev, const char* szAppName) {
  Records& r = State();
  KorvanLockHeld held(r.lock);
  Application app;
  app.name = szAppName;
  auto dev = r.devices.find(hDev);
  // A device not connected through this DLL: the library that serves the
  // application and no serial number or name, so that it shares no PIN
  // with a token that was.
  if (dev != r.devices.end()) {
    app.device = dev->second;
  } else {
    DEVHANDLE own;
    const SKFAPI* rec = ServingLibrary(hDev, &own);
    app.device.library = LibraryIdentity(rec ? rec->szDLLPath : "");
  }
  Prune(r.applications, kApplicationHandle, &r.applicationsPruneAt);
  r.applications[hApplication] = std::move(app);
}

void ForgetApplication(HAPPLICATION hApplication) {
  Records& r = State();
  KorvanLockHeld held(r.lock);
  r.applications.erase(hApplication);
}

size_t RecordedApplications() {
  Records& r = State();
  KorvanLockHeld held(r.lock);
  return r.applications.size();
}
