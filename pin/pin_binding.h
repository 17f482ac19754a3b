// What a cached PIN is bound to: the token it was verified on, the
// application on that token and the PIN type. A cached PIN is offered only
// to a verification of the same three.
#pragma once

#include <windows.h>

#include <cstdint>

#include "dispatch/skf_types.h"

struct PinBinding {
  uint64_t device;       // of the token's identity: its name as connected
  uint64_t application;  // of the application's name as opened, or of its handle
  ULONG pinType;
};

// The binding of a device identity, an application identity (texts of any
// length) and a PIN type. Both routing modes bind through this one function;
// the identities are hashed, so the section holds no names.
PinBinding BindingOf(const char* deviceIdentity, const char* applicationIdentity, ULONG ulPINType);

// The binding of a verification on an application handle: the device's
// name as connected and the application's name as opened in this process.
// An application not opened through this DLL stands as "handle:" and its
// handle value, on the device the current library was last connected to.
PinBinding BindingOfApplication(HAPPLICATION hApplication, ULONG ulPINType);

// Remembered at a successful SKF_ConnectDev and SKF_OpenApplication, for
// BindingOfApplication. Given to Forward as end code, after the end line.
void NoteDevice(DEVHANDLE hDev, const char* szName);
void NoteApplication(HAPPLICATION hApplication, DEVHANDLE hDev, const char* szAppName);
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
