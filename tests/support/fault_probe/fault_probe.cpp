// The misbehaving child that tests/support starts: by default it writes
// through a null pointer, to see how a fault ends under the test prefix;
// "hang EVENT" prints a line, sets the named event and then never ends,
// for the child runner's deadline.
#include <windows.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "hang") == 0) {
    std::printf("waiting for ever\n");
    std::fflush(stdout);
    HANDLE started = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[2]);
    if (started) SetEvent(started);
    Sleep(INFINITE);
  }
  volatile int* p = nullptr;
  *p = 1;
  return 0;
}
