// A folder of its own per test, removed afterwards, and small file helpers.
#pragma once

#include <string>

#include "gtest/gtest.h"

class TempFolder : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // path below the folder
  std::string At(const std::string& name) const { return dir_ + "/" + name; }
  void Write(const std::string& path, const std::string& text, unsigned mode = 0644);
  std::string Read(const std::string& path) const;
  std::string dir_;
};
