// What stands beside a hive file.
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "PipeRelease.h"
#include "TestEnv.h"
#include "platform/Folders.h"
#include "platform/Registry.h"

namespace {

namespace fs = std::filesystem;

class RegistryFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_CONFIG_HOME", testenv::MakeTempDir("registry-files").c_str(), 1);
    ResetRegistryCache();
  }
  void TearDown() override {
    SetRegistrySaveHook({});
    setenv("XDG_CONFIG_HOME", testenv::ConfigHome().c_str(), 1);
    ResetRegistryCache();
  }
  static std::string HivePath() { return HiveFileName(THive::CurrentUser); }
  static void WriteHive(const std::string& text) {
    fs::create_directories(WindowsDirectory());
    testenv::WriteFileBytes(HivePath(), "Windows Registry Editor Version 5.00\n\n" + text);
    ResetRegistryCache();
  }
};

TEST_F(RegistryFilesTest, APipeInTheLocksPlaceFailsTheSaveAtOnceAndLeavesTheHive) {
  WriteHive("[HKEY_CURRENT_USER\\Software\\App]\n\"Kept\"=\"k\"\n");
  const std::string before = testenv::ReadFileBytes(HivePath());
  ASSERT_EQ(mkfifo((HivePath() + ".lock").c_str(), 0600), 0);
  testenv::TPipeRelease release(HivePath() + ".lock");
  const auto start = std::chrono::steady_clock::now();
  bool saved = true;
  {
    TRegistryBatch batch;
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\App", false));
    ASSERT_TRUE(reg.WriteString("New", "n"));
    saved = batch.Commit();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_FALSE(release.Released()) << "the save waited on the pipe";
  EXPECT_FALSE(saved);
  EXPECT_EQ(testenv::ReadFileBytes(HivePath()), before);
  EXPECT_FALSE(TRegistry().KeyExists("\\Software\\App\\New"));
  struct stat st {};
  ASSERT_EQ(lstat((HivePath() + ".lock").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "what stands there is not ours to replace";
}

}  // namespace
