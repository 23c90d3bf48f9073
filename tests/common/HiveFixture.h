// Tests that read and write hive files: each test gets its own settings
// folder and a fresh registry cache, and gives them back at the end.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <iostream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "TestEnv.h"
#include "platform/Folders.h"
#include "platform/Registry.h"

namespace testenv {

// CI runs as root, for whom no file's permissions hold: cases that need an
// ordinary user run as this one (nobody) in a child process.
constexpr uid_t kOrdinaryUid = 65534;
constexpr gid_t kOrdinaryGid = 65534;

// Makes this process the ordinary user, a member of extraGroup as well when
// one is given; false when it cannot. Safe in a forked child before it runs
// a program.
inline bool BecomeOrdinaryUser(gid_t extraGroup = kOrdinaryGid) {
  const gid_t groups[] = {extraGroup};
  return setgroups(extraGroup == kOrdinaryGid ? 0 : 1, groups) == 0 && setgid(kOrdinaryGid) == 0 &&
         setuid(kOrdinaryUid) == 0;
}

// text with base in place of each "@": a case's paths and messages.
inline std::string WithBase(const std::string& text, const std::string& base) {
  std::string out;
  for (char c : text) out += c == '@' ? base : std::string(1, c);
  return out;
}

// Gives path itself (a link, not what it leads to) to the ordinary user.
inline void GiveToOrdinaryUser(const std::string& path) {
  EXPECT_EQ(lchown(path.c_str(), kOrdinaryUid, kOrdinaryGid), 0) << path << ": " << errno;
}

// A fresh folder below the system's temporary folder that the ordinary user
// owns and may reach (the test's own user when it is not root), removed
// with this object.
class TOrdinaryUsersFolder {
 public:
  TOrdinaryUsersFolder() {
    std::string base = (std::filesystem::temp_directory_path() / "pelorant-user-XXXXXX").string();
    if (!mkdtemp(base.data())) {
      ADD_FAILURE() << "mkdtemp: " << errno;
      return;
    }
    FPath = base;
    if (geteuid() == 0 && chown(base.c_str(), kOrdinaryUid, kOrdinaryGid) != 0) ADD_FAILURE() << "chown: " << errno;
  }
  ~TOrdinaryUsersFolder() {
    std::error_code ec;
    if (!FPath.empty()) std::filesystem::remove_all(FPath, ec);
  }
  TOrdinaryUsersFolder(const TOrdinaryUsersFolder&) = delete;
  TOrdinaryUsersFolder& operator=(const TOrdinaryUsersFolder&) = delete;
  const std::string& Path() const { return FPath; }

 private:
  std::string FPath;
};

// Runs body as an ordinary user: as root in a child process that becomes
// kOrdinaryUid, otherwise here. What fails in the child fails the test.
inline void RunAsOrdinaryUser(const std::function<void()>& body) {
  if (geteuid() != 0) {
    body();
    return;
  }
  std::cout.flush();
  std::fflush(stdout);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (BecomeOrdinaryUser()) body();
    else ADD_FAILURE() << "cannot become uid " << kOrdinaryUid << ": " << errno;
    std::cout.flush();
    std::fflush(stdout);
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the case failed as uid " << kOrdinaryUid;
}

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
