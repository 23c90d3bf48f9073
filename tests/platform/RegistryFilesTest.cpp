// What stands beside a hive file: its lock, the temporary files of saves.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

std::vector<std::string> FilesBeside() {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(WindowsDirectory())) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(RegistryFilesTest, ASaveRemovesTemporaryFilesOfKilledWritersAndKeepsALiveWritersOne) {
  WriteHive("[HKEY_CURRENT_USER\\Software\\App]\n\"Kept\"=\"k\"\n");
  // Writers killed during their save, each just before the rename: each
  // save removes what the one before left, so one file stays at a time.
  auto leftOver = [] {
    size_t n = 0;
    for (const std::string& name : FilesBeside()) n += name.rfind("HKEY_CURRENT_USER.reg.tmp-", 0) == 0;
    return n;
  };
  for (int i = 0; i < 3; ++i) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      SetRegistrySaveHook([](const std::string&) {
        raise(SIGKILL);
        return false;
      });
      TRegistry reg;
      reg.OpenKey("\\Software\\Killed", true);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(leftOver(), 1u) << i;
  }

  // A writer in the middle of its save holds its temporary file's lock;
  // files of other names and of other hives are not this save's.
  const std::string live = HivePath() + ".tmp-Live01";
  int liveFd = open(live.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(liveFd, 0);
  ASSERT_EQ(flock(liveFd, LOCK_EX), 0);
  const std::string dir = WindowsDirectory() + "/";
  for (const char* name : {"HKEY_CLASSES_ROOT.reg.tmp-Other1", "HKEY_CURRENT_USER.reg.tmp-longer1", "notes.txt"})
    testenv::WriteFileBytes(dir + name, "x");

  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("\\Software\\App", false));
  ASSERT_TRUE(reg.WriteString("Saved", "s"));
  close(liveFd);
  EXPECT_EQ(FilesBeside(),
            (std::vector<std::string>{"HKEY_CLASSES_ROOT.reg.tmp-Other1", "HKEY_CURRENT_USER.reg",
                                      "HKEY_CURRENT_USER.reg.lock", "HKEY_CURRENT_USER.reg.tmp-Live01",
                                      "HKEY_CURRENT_USER.reg.tmp-longer1", "notes.txt"}));
  ResetRegistryCache();
  TRegistry again;
  ASSERT_TRUE(again.OpenKeyReadOnly("\\Software\\App"));
  EXPECT_EQ(again.ReadString("Saved"), "s");
  EXPECT_EQ(again.ReadString("Kept"), "k");
}

}  // namespace
