// Puts the router's state back to "just loaded" around each test that calls
// the core in-process.
#pragma once

#include <cstring>
#include <vector>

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

// Puts an edited copy of the record in place `index`: records are never
// written where they are.
template <typename Edit>
void EditRecord(int index, Edit edit) {
  SKFAPI rec = *Record(index);
  edit(rec);
  PublishRecord(index, rec);
}

// The records in their places now: equal lists mean nothing was put in
// place between them.
inline std::vector<const SKFAPI*> RecordsNow() {
  std::vector<const SKFAPI*> now;
  for (int i = 0; i < SKF_TABLE_SIZE; ++i) now.push_back(Record(i));
  return now;
}

class CoreTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetCore(); }
  void TearDown() override { ResetCore(); }

  // Loads a vendor copy into record 0 as a successful enumeration leaves it.
  static void LoadRecord0(const char* file, const char* devName) {
    SKFAPI rec = {};
    std::strcpy(rec.szDLLPath, file);
    ASSERT_EQ(1, LoadSKFAPI(&rec));
    std::strcpy(rec.szDevName, devName);
    PublishRecord(0, rec);
  }
};
