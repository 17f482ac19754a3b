// Someone else on the machine who takes the PIN cache's names first, or
// holds its lock: makes one object, says it is ready and waits to be ended.
//
//   pin_squatter section PIN   "KorvanPin" with a null DACL, PIN planted in it
//   pin_squatter instance      the companion's instance mutex, null DACL
//   pin_squatter stop          the companion's stop event, null DACL
//   pin_squatter lock          a named mutex "KorvanPinLock", held
//   pin_squatter hold          the lock in the companion's section, never let go
#include <windows.h>

#include <cstring>
#include <string>

#include "companion/companion.h"
#include "pin/pin_cache.h"
#include "squatter.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string kind = argv[1];
  SECURITY_DESCRIPTOR open;
  InitializeSecurityDescriptor(&open, SECURITY_DESCRIPTOR_REVISION);
  SetSecurityDescriptorDacl(&open, TRUE, nullptr, FALSE);  // everybody may do everything
  SECURITY_ATTRIBUTES sa = {sizeof sa, &open, FALSE};
  HANDLE made = nullptr;
  if (kind == "section" && argc == 3) {
    made = CreateFileMappingA(INVALID_HANDLE_VALUE, &sa, PAGE_READWRITE, 0, KORVAN_PIN_SECTION_SIZE,
                              KORVAN_PIN_SECTION);
    char* view = made ? static_cast<char*>(MapViewOfFile(made, FILE_MAP_WRITE, 0, 0, 0)) : nullptr;
    if (!view) return 1;
    std::memset(view, 0, KORVAN_PIN_SECTION_SIZE);
    std::strncpy(view, argv[2], KORVAN_PIN_SECTION_SIZE - 1);
  } else if (kind == "instance") {
    made = CreateMutexA(&sa, FALSE, KORVAN_COMPANION_INSTANCE);
  } else if (kind == "stop") {
    made = CreateEventA(&sa, TRUE, FALSE, KORVAN_COMPANION_STOP);
  } else if (kind == "lock") {
    made = CreateMutexA(&sa, TRUE, SQUATTER_LOCK_NAME);
  } else if (kind == "hold") {
    made = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, KORVAN_PIN_SECTION);
    char* view = made ? static_cast<char*>(MapViewOfFile(made, FILE_MAP_WRITE, 0, 0, 0)) : nullptr;
    if (!view) return 1;
    while (InterlockedCompareExchange(&TailOf(view)->lock, SQUATTER_HOLD_TAG, 0) != 0) Sleep(1);
  } else {
    return 2;
  }
  if (!made) return 1;
  HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, SQUATTER_READY_EVENT);
  if (ready) SetEvent(ready);
  Sleep(INFINITE);
  return 0;
}
