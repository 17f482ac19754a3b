// The router's tests in one routing mode, the program's first argument
// ("first" or "all"): korvan.conf says it before the router's first call,
// since the router reads it once per process. The companion that the PIN
// tests start is stopped at the end.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "gtest/gtest.h"
#include "platform/posix/posix.h"
#include "router_env.h"
#include "support/names_posix.h"

int main(int argc, char** argv) {
  rt::Mode mode;
  if (!rt::TakeModeArgument(&argc, argv, &mode)) {
    std::fprintf(stderr, "usage: %s first|all [GoogleTest options]\n", argv[0]);
    return 2;
  }
  rt::PrepareRoot(mode);
  ::testing::InitGoogleTest(&argc, argv);
  const int rv = RUN_ALL_TESTS();
  platform::posix::StopCompanionAt(KORVAN_RUNTIME_BASE "/" + std::to_string(geteuid()) + "/" KORVAN_COMPANION_SOCKET);
  return rv;
}
