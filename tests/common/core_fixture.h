// Puts the router's state back to "just loaded" around each test that calls
// the core in-process.
#pragma once

#include <cstring>

#include "discovery/module_list.h"
#include "dispatch/skfapi.h"
#include "gtest/gtest.h"
#include "harness.h"

// Unloads every vendor library that the process-wide records and the
// calling thread's own records hold, clears them all, forgets the current
// and the remembered module, the Config.ini value and the DLL instance,
// the routing mode, the handles and the listed tokens, and removes the
// module list and routing values, the log settings and the log. Every test
// program resets with this one function.
void ResetCore();

class CoreTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetCore(); }
  void TearDown() override { ResetCore(); }

  // Loads a vendor copy into record 0 as a successful enumeration leaves it.
  static void LoadRecord0(const char* file, const char* devName) {
    std::strcpy(g_SKFAPITable[0].szDLLPath, file);
    ASSERT_EQ(1, LoadSKFAPI(&g_SKFAPITable[0]));
    std::strcpy(g_SKFAPITable[0].szDevName, devName);
  }
};
