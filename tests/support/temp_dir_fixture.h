// A test fixture that gives each test a scratch directory of its own, removed after it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_dir.h"

namespace support {

class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = MakeTempDir();
    ASSERT_FALSE(dir.empty());
  }
  void TearDown() override {
    if (!dir.empty()) RemoveTree(dir);
  }

  std::string dir;
};

}  // namespace support
