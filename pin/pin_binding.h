// What a cached PIN is bound to: the token it was verified on (the library
// that serves it, its serial number and its name), the application on that
// token and the PIN type. A cached PIN is offered only to a verification of
// the same three.
#pragma once

#include <cstdint>
#include <string>

#include "dispatch/skf_types.h"

struct PinBinding {
  uint64_t device;       // of the token's identity (DeviceIdentity)
  uint64_t application;  // of the application's name as opened or created
  ULONG pinType;
  // False for an application handle the DLL did not hand out: such a
  // binding matches nothing, so no PIN is offered to it or cached for it.
  bool known = true;
};

// Who a token is. The library stands by its file name (lowercase, without
// its folder): the 32-bit and x64 builds of one maker's library, in the two
// system folders, serve the same token, and a PIN cached through one is
// offered through the other. The serial number is the vendor's
// DEVINFO.SerialNumber, read once when the device is connected (empty when
// the vendor gives none).
struct DeviceIdentity {
  std::string library;
  std::string serial;
  std::string name;
};

// The library part of an identity: the file name of a path, in lowercase.
std::string LibraryIdentity(const char* path);

// The binding of a token, an application name and a PIN type. The texts
// are matched by their hashes; the names stand in the cache only in its
// label, for the doctor.
PinBinding BindingOf(const DeviceIdentity& device, const char* application, ULONG ulPINType);

// The binding of a verification on an application handle, from the record
// the DLL keeps of every application handle it handed out (opened or
// created); not known for any other value.
PinBinding BindingOfApplication(HAPPLICATION hApplication, ULONG ulPINType);

// What the record of an application handle says, for the cache's label
// (the doctor shows it): false when there is no record.
bool DescribeApplication(HAPPLICATION hApplication, DeviceIdentity* device, std::string* application);

// Kept at a successful SKF_ConnectDev: the device handle with its token's
// identity (the serving library, the serial number read now, the name).
// At a successful SKF_OpenApplication or SKF_CreateApplication: the
// application handle with its name and its device's identity; at a
// successful SKF_CloseApplication the record goes. Given to Forward as end
// code, after the end line.
void NoteDevice(DEVHANDLE hDev, const char* szName);
void NoteApplication(HAPPLICATION hApplication, DEVHANDLE hDev, const char* szAppName);
void ForgetApplication(HAPPLICATION hApplication);
inline auto NoteConnected(const char* szName, DEVHANDLE* phDev) {
  return [szName, phDev](ULONG rv) {
    if (rv == SAR_OK && phDev && szName) NoteDevice(*phDev, szName);
  };
}
inline auto NoteOpened(DEVHANDLE hDev, const char* szAppName, HAPPLICATION* phApplication) {
  return [hDev, szAppName, phApplication](ULONG rv) {
    if (rv == SAR_OK && phApplication && szAppName) NoteApplication(*phApplication, hDev, szAppName);
  };
}
inline auto NoteClosed(HAPPLICATION hApplication) {
  return [hApplication](ULONG rv) {
    if (rv == SAR_OK) ForgetApplication(hApplication);
  };
}

// The application records kept now: for the tests.
size_t RecordedApplications();
