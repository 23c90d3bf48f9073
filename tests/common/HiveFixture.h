// Tests that read and write hive files: each test gets its own settings
// folder and a fresh registry cache, and gives them back at the end.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "TestEnv.h"
#include "platform/Folders.h"
#include "platform/Registry.h"

namespace testenv {

class THiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* suite = ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name();
    setenv("XDG_CONFIG_HOME", MakeTempDir(suite).c_str(), 1);
    ResetRegistryCache();
  }
  void TearDown() override {
    SetRegistrySaveHook({});
    setenv("XDG_CONFIG_HOME", ConfigHome().c_str(), 1);
    ResetRegistryCache();
  }
  static std::string HivePath() { return HiveFileName(THive::CurrentUser); }
  static void WriteHive(const std::string& text) {
    std::filesystem::create_directories(WindowsDirectory());
    WriteFileBytes(HivePath(), "Windows Registry Editor Version 5.00\n\n" + text);
    ResetRegistryCache();
  }
};

}  // namespace testenv
