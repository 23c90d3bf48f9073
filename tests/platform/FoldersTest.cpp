/*
 * Checks which folders follow from the environment, that the program's path and folder agree, and
 * that application paths come from the machine hive. TEnvVar changes the environment of the whole
 * process and puts it back at the end of its scope, so one test's values do not reach the next.
 */
#include <cstdlib>
#include <gtest/gtest.h>

#include "TestEnv.h"
#include "platform/Registry.h"
#include "platform/Folders.h"

namespace {

// Restores one environment variable when the case ends.
class TEnvVar {
 public:
  explicit TEnvVar(const char* name) : FName(name) {
    const char* v = std::getenv(name);
    // Keeps a variable that was unset apart from one set to "", which FOld alone could not do.
    FHad = v != nullptr;
    if (v) FOld = v;
  }
  ~TEnvVar() {
    if (FHad) setenv(FName, FOld.c_str(), 1);
    else unsetenv(FName);
  }
  // Null unsets the variable, which lets the case table tell "not set" from "set to nothing".
  void Set(const char* v) { v ? setenv(FName, v, 1) : unsetenv(FName); }

 private:
  const char* FName;
  bool FHad = false;
  std::string FOld;
};

TEST(FoldersTest, FoldersFollowTheXdgVariables) {
  TEnvVar config("XDG_CONFIG_HOME"), data("XDG_DATA_HOME"), home("HOME");
  home.Set("/home/tester");
  // A relative path and an empty value both count as not set, so the last row gives the same
  // folders under HOME as the row of nulls.
  const struct {
    const char* Config;
    const char* Data;
    const char* Windows;
    const char* AppData;
  } cases[] = {
      {"/cfg", "/data", "/cfg/Pelorant", "/data"},
      {nullptr, nullptr, "/home/tester/.config/Pelorant", "/home/tester/.local/share"},
      {"relative/cfg", "", "/home/tester/.config/Pelorant", "/home/tester/.local/share"},
  };
  for (const auto& c : cases) {
    config.Set(c.Config);
    data.Set(c.Data);
    EXPECT_EQ(WindowsDirectory(), c.Windows);
    EXPECT_EQ(AppDataFolder(), c.AppData);
  }
}

TEST(FoldersTest, ProgramFolderHoldsTheRunningExecutable) {
  std::string path = ProgramPath();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.substr(path.rfind('/') + 1), "tests_platform");
  EXPECT_EQ(ProgramFolder(), path.substr(0, path.rfind('/')));
}

TEST(FoldersTest, AppPathsComeFromTheMachineHive) {
  TEnvVar config("XDG_CONFIG_HOME");
  std::string dir = testenv::MakeTempDir("apppaths");
  config.Set(dir.c_str());
  ResetRegistryCache();
  EXPECT_EQ(AppPath("EP.EXE"), "");
  {
    TRegistry reg(THive::LocalMachine);
    ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\EP.EXE", true));
    ASSERT_TRUE(reg.WriteString("", "/opt/ep/EP.EXE"));
    ASSERT_TRUE(reg.WriteString("Path", "/opt/ep"));
    TRegistry user(THive::CurrentUser);  // the user's hive does not count
    ASSERT_TRUE(user.OpenKey("\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\TP.EXE", true));
    ASSERT_TRUE(user.WriteString("", "/opt/tp/TP.EXE"));
  }
  // Stored as EP.EXE and found as ep.exe: the lookup ignores case, as it does for the value name
  // "path" below.
  EXPECT_EQ(AppPath("ep.exe"), "/opt/ep/EP.EXE");
  EXPECT_EQ(AppPath("EP.EXE", "path"), "/opt/ep");
  EXPECT_EQ(AppPath("TP.EXE"), "");
  EXPECT_EQ(AppPath("..\\EP.EXE"), "");
  // Drops what was read from the temporary folder, so a later test does not find these entries.
  ResetRegistryCache();
}

}  // namespace
