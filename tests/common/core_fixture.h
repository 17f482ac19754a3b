// Puts the router's process-wide state back to "just loaded" around each
// test that calls the core in-process.
#pragma once

#include <cstring>

#include "discovery/module_list.h"
#include "dispatch/skfapi.h"
#include "gtest/gtest.h"
#include "harness.h"

class CoreTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetCore(); }
  void TearDown() override { ResetCore(); }

  static void ResetCore() {
    std::memset(g_SKFAPITable, 0, sizeof g_SKFAPITable);
    g_pCurSKFAPI = nullptr;
    g_szLastDLLPath[0] = '\0';
    g_szDLLPaths[0] = '\0';
    harness::ClearModuleList();
    harness::DeleteLog();
  }

  // Loads a vendor copy into record 0 as a successful enumeration leaves it.
  static void LoadRecord0(const char* file, const char* devName) {
    std::strcpy(g_SKFAPITable[0].szDLLPath, file);
    ASSERT_EQ(1, LoadSKFAPI(&g_SKFAPITable[0]));
    std::strcpy(g_SKFAPITable[0].szDevName, devName);
  }
};
