// The program itself run by root with an ordinary user's settings folder,
// between runs of that user, each ended by SIGTERM. Root's environment is
// root's own (with the user's it refuses to run); its settings folder is
// root's link to the user's, as an administrator may set one up. The
// user's next run finds the settings as the user left them, each file
// there still the user's, and saves; root follows no link
// of the user's, and says so at its end; what an earlier run of root's left
// in the user's folder is named by the user's run and given back by root's.
// The user's own runs save behind root's links and keep a hive's group.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <csignal>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "FileEntries.h"
#include "HiveFixture.h"
#include "TestEnv.h"

namespace {

namespace fs = std::filesystem;

const char* const kHive = "HKEY_CURRENT_USER.reg";
const std::string kOurs = "[HKEY_CURRENT_USER\\Software\\Orvo Group\\Pelorant\\";

// The program run as the ordinary user or as root with its settings in
// config, started at once and ended by End: SIGTERM, once the program
// handles it, ends it as File > Exit does, settings written.
class TProgramRun {
 public:
  // extraGroup: a group the ordinary user is a member of besides its own.
  TProgramRun(bool asUser, const std::string& config, const std::string& home,
              gid_t extraGroup = testenv::kOrdinaryGid) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_CONFIG_HOME", QString::fromStdString(config));
    env.insert("HOME", QString::fromStdString(home));
    env.remove("XDG_RUNTIME_DIR");
    FProcess.setProcessEnvironment(env);
    if (asUser)
      FProcess.setChildProcessModifier([extraGroup] {
        if (!testenv::BecomeOrdinaryUser(extraGroup)) _exit(126);
      });
    FProcess.start(QString::fromStdString(kProgram), {});
  }
  ~TProgramRun() {
    if (FProcess.state() != QProcess::NotRunning) {
      FProcess.kill();
      FProcess.waitForFinished(30000);
    }
  }
  TProgramRun(const TProgramRun&) = delete;
  TProgramRun& operator=(const TProgramRun&) = delete;

  // What the program said on standard error; "" with a failure when it did
  // not end by the request.
  std::string End() {
    const bool ready = FProcess.waitForStarted(30000) && WaitForHandler();
    EXPECT_TRUE(ready) << "the program never came to handle SIGTERM";
    FProcess.terminate();
    const bool ended = FProcess.waitForFinished(30000);
    EXPECT_TRUE(ended && FProcess.exitStatus() == QProcess::CrashExit) << "the program did not end by SIGTERM";
    return FProcess.readAllStandardError().toStdString();
  }

 private:
  static inline const std::string kProgram = PELORANT_BINARY_DIR "/app/Pelorant";

  // The program (not the child before it became the program) catches
  // SIGTERM: from then on a request ends it with its settings written.
  bool WaitForHandler() {
    const std::string proc = "/proc/" + std::to_string(FProcess.processId());
    for (int waited = 0; waited < 3000; ++waited) {
      if (FProcess.state() != QProcess::Running) return false;
      const std::string cmdline = testenv::ReadFileBytes(proc + "/cmdline");
      const std::string status = testenv::ReadFileBytes(proc + "/status");
      const size_t at = status.find("SigCgt:\t");
      if (cmdline.compare(0, kProgram.size() + 1, std::string(kProgram.c_str(), kProgram.size() + 1)) == 0 &&
          at != std::string::npos) {
        const unsigned long long caught = std::stoull(status.substr(at + 8, 16), nullptr, 16);
        if (caught & (1ull << (SIGTERM - 1))) return true;
      }
      usleep(10000);
    }
    return false;
  }

  QProcess FProcess;
};

// The text of a value of ours in the hive text, "" when absent.
std::string ValueIn(const std::string& text, const std::string& section, const std::string& name) {
  const size_t at = text.find(kOurs + section + "]\n");
  if (at == std::string::npos) return "";
  const size_t end = std::min(text.find("\n[", at + 1), text.size());
  const std::string key = "\n\"" + name + "\"=\"";
  const size_t v = text.find(key, at);
  if (v == std::string::npos || v > end) return "";
  const size_t from = v + key.size();
  return text.substr(from, text.find('"', from) - from);
}

struct TOwnerCase {
  const char* Case;
  bool UserFirst;    // the user runs before root
  bool DropLock;     // the user's lock file is gone before root runs
  bool RootRefused;  // root's save is refused: the folder is the user's link
  // Lays out the user's settings in base; returns the folder the settings
  // are really in.
  std::function<std::string(const std::string& base)> Prepare;
};

using testenv::GiveToOrdinaryUser;

// Root's own folders (root's $XDG_CONFIG_HOME and HOME) with root's link
// from its config home to a user's settings folder: the way a run as root
// still reaches a user's settings once it refuses the user's environment.
struct TRootsOwnFolders {
  std::string Config, Home;
  explicit TRootsOwnFolders(const std::string& usersSettings)
      : Config(testenv::MakeTempDir("roots-config")), Home(testenv::MakeTempDir("roots-home")) {
    fs::create_directory_symlink(usersSettings, Config + "/Pelorant");
  }
};

// Root's own settings home whose Pelorant folder is root's link to the one
// in the user's usersConfig.
std::string RootsConfigLinkingTo(const std::string& usersConfig) {
  return TRootsOwnFolders(usersConfig + "/Pelorant").Config;
}

void SeedHive(const std::string& folder) {
  testenv::WriteFileBytes(folder + "/" + kHive, "Windows Registry Editor Version 5.00\n\n" + kOurs +
                                                    "Tip Wizard]\n\"Enabled\"=\"0\"\n\n"
                                                    "[HKEY_CURRENT_USER\\Software\\Kept]\n\"K\"=\"k\"\n");
  fs::permissions(folder + "/" + kHive, fs::perms::owner_read | fs::perms::owner_write);
  GiveToOrdinaryUser(folder + "/" + kHive);
}

TEST(SettingsOwnerProgramTest, RootsRunLeavesTheUsersSettingsTheUsers) {
  if (geteuid() != 0) GTEST_SKIP() << "the case is root's run with another user's settings";
  auto usersFolder = [](const std::string& base) {
    fs::create_directories(base + "/config/Pelorant");
    GiveToOrdinaryUser(base + "/config/Pelorant");
    SeedHive(base + "/config/Pelorant");
    return base + "/config/Pelorant";
  };
  const TOwnerCase cases[] = {
      {"with the user's lock", true, false, false, usersFolder},
      {"without the user's lock", true, true, false, usersFolder},
      {"no settings folder yet", false, false, false,
       [](const std::string& base) { return base + "/config/Pelorant"; }},
      {"the settings folder is the user's link to the user's folder", true, false, true,
       [](const std::string& base) {
         fs::create_directories(base + "/dotfiles/Pelorant");
         GiveToOrdinaryUser(base + "/dotfiles");
         GiveToOrdinaryUser(base + "/dotfiles/Pelorant");
         SeedHive(base + "/dotfiles/Pelorant");
         fs::create_directory_symlink(base + "/dotfiles/Pelorant", base + "/config/Pelorant");
         GiveToOrdinaryUser(base + "/config/Pelorant");
         return base + "/dotfiles/Pelorant";
       }},
  };
  constexpr size_t kCases = std::size(cases);
  // The cases run side by side, one run of each at a time.
  std::vector<std::unique_ptr<testenv::TOrdinaryUsersFolder>> bases;
  std::string base[kCases], config[kCases], folder[kCases];
  for (size_t i = 0; i < kCases; ++i) {
    bases.push_back(std::make_unique<testenv::TOrdinaryUsersFolder>());
    base[i] = bases.back()->Path();
    ASSERT_FALSE(base[i].empty());
    config[i] = base[i] + "/config";
    fs::create_directories(config[i]);
    GiveToOrdinaryUser(config[i]);
    folder[i] = cases[i].Prepare(base[i]);
  }
  const std::string hive = std::string("/") + kHive;
  std::string rootsConfig[kCases];
  for (size_t i = 0; i < kCases; ++i) rootsConfig[i] = RootsConfigLinkingTo(config[i]);
  const std::string rootsHome = testenv::MakeTempDir("roots-home");
  auto runAll = [&](bool asUser, const std::function<bool(size_t)>& runs) {
    std::vector<std::unique_ptr<TProgramRun>> started(kCases);
    for (size_t i = 0; i < kCases; ++i)
      if (runs(i))
        started[i] = std::make_unique<TProgramRun>(asUser, asUser ? config[i] : rootsConfig[i],
                                                   asUser ? base[i] : rootsHome);
    std::vector<std::string> said(kCases);
    for (size_t i = 0; i < kCases; ++i)
      if (started[i]) {
        SCOPED_TRACE(cases[i].Case);
        said[i] = started[i]->End();
      }
    return said;
  };

  const auto first = runAll(true, [&](size_t i) { return cases[i].UserFirst; });
  for (size_t i = 0; i < kCases; ++i) {
    if (!cases[i].UserFirst) continue;
    SCOPED_TRACE(cases[i].Case);
    EXPECT_EQ(first[i].find("could not"), std::string::npos) << first[i];
    ASSERT_TRUE(fs::exists(folder[i] + hive + ".lock"));
    if (cases[i].DropLock) fs::remove(folder[i] + hive + ".lock");
  }

  std::vector<std::map<std::string, testenv::TEntry>> before(kCases);
  for (size_t i = 0; i < kCases; ++i)
    if (cases[i].RootRefused) before[i] = testenv::Entries({folder[i]});
  const auto root = runAll(false, [](size_t) { return true; });
  std::vector<ino_t> hiveBefore(kCases);
  for (size_t i = 0; i < kCases; ++i) {
    SCOPED_TRACE(cases[i].Case);
    if (cases[i].RootRefused) {
      const std::string said = "Pelorant could not save its settings: " + config[i] + "/Pelorant is another user's link.";
      EXPECT_NE(root[i].find(said), std::string::npos) << root[i];
      EXPECT_TRUE(testenv::Entries({folder[i]}) == before[i]) << "root replaced or made something";
    } else {
      EXPECT_EQ(root[i].find("could not"), std::string::npos) << root[i];
    }
    hiveBefore[i] = testenv::EntryAt(folder[i] + hive).Ino;
  }

  const auto second = runAll(true, [](size_t) { return true; });
  for (size_t i = 0; i < kCases; ++i) {
    SCOPED_TRACE(cases[i].Case);
    EXPECT_EQ(second[i].find("could not"), std::string::npos) << second[i];
    const testenv::TEntry saved = testenv::EntryAt(folder[i] + hive);
    EXPECT_NE(saved.Ino, hiveBefore[i]) << "the user's run saved nothing";
    if (cases[i].UserFirst) {
      EXPECT_EQ(ValueIn(saved.Content, "Tip Wizard", "Enabled"), "0") << "the settings were reset\n" << saved.Content;
      EXPECT_NE(saved.Content.find("[HKEY_CURRENT_USER\\Software\\Kept]\n\"K\"=\"k\""), std::string::npos)
          << saved.Content;
    }
    for (const std::string& path : {config[i], folder[i]}) {
      struct stat st {};
      ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
      EXPECT_EQ(st.st_uid, testenv::kOrdinaryUid) << path;
    }
    for (const auto& e : fs::directory_iterator(folder[i])) {
      const std::string name = e.path().filename();
      EXPECT_EQ(name.find(".unreadable"), std::string::npos) << name;
      EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
      struct stat st {};
      ASSERT_EQ(lstat(e.path().c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, testenv::kOrdinaryUid) << name << " is not the user's";
      EXPECT_TRUE(st.st_mode & S_IRUSR) << name << " is not readable by the user";
    }
  }
}

// Root with a user's settings folder that is the user's link into a folder
// only root may enter, where root's own settings are: root's settings stay
// as they were, and the end says why.
TEST(SettingsOwnerProgramTest, RootDoesNotFollowTheUsersLinkIntoRootsOwnSettings) {
  if (geteuid() != 0) GTEST_SKIP() << "the case is root's run with another user's settings";
  const testenv::TOrdinaryUsersFolder baseFolder;
  const std::string& base = baseFolder.Path();
  ASSERT_FALSE(base.empty());
  const std::string config = base + "/config";
  const std::string roots = base + "/root-only/Pelorant";
  fs::create_directories(roots);
  fs::permissions(base + "/root-only", fs::perms::owner_all);
  testenv::WriteFileBytes(roots + "/" + kHive,
                          "Windows Registry Editor Version 5.00\n\n" + kOurs + "Tip Wizard]\n\"Enabled\"=\"0\"\n");
  testenv::WriteFileBytes(roots + "/" + kHive + ".lock", "");
  fs::create_directories(config);
  GiveToOrdinaryUser(config);
  fs::create_directory_symlink(roots, config + "/Pelorant");
  GiveToOrdinaryUser(config + "/Pelorant");
  const auto before = testenv::Entries({base + "/root-only"});
  const testenv::TEntry lock = testenv::EntryAt(roots + "/" + kHive + ".lock");

  const std::string said = TProgramRun(false, RootsConfigLinkingTo(config), testenv::MakeTempDir("roots-home")).End();
  EXPECT_NE(said.find("Pelorant could not save its settings: " + config + "/Pelorant is another user's link."),
            std::string::npos)
      << said;
  EXPECT_TRUE(testenv::Entries({base + "/root-only"}) == before) << "root's own settings were replaced";
  EXPECT_TRUE(testenv::EntryAt(roots + "/" + kHive + ".lock") == lock);
}


// What an earlier build's run as root left in the user's settings folder
// blocks the user's saves: the user's run names it, its owner and how to
// clear the way, root's next run (reaching the folder through root's own
// link) gives it to the user, and the user's run after that saves.
TEST(SettingsOwnerProgramTest, WhatRootLeftInTheUsersFolderIsNamedAndRootsNextRunGivesItBack) {
  if (geteuid() != 0) GTEST_SKIP() << "the case needs files of root's in another user's folder";
  const std::string rootsHive = "Windows Registry Editor Version 5.00\n\n" + kOurs +
                                "Tip Wizard]\n\"Enabled\"=\"0\"\n\n[HKEY_CURRENT_USER\\Software\\Kept]\n\"K\"=\"k\"\n";
  // Root's own files, as an earlier run of root's left them in folder.
  auto rootsFiles = [&](const std::string& folder, fs::perms folderMode, fs::perms fileMode) {
    testenv::WriteFileBytes(folder + "/" + kHive, rootsHive);
    fs::permissions(folder + "/" + kHive, fileMode);
    testenv::WriteFileBytes(folder + "/" + kHive + ".lock", "");
    fs::permissions(folder + "/" + kHive + ".lock", fileMode);
    fs::permissions(folder, folderMode);
  };
  const fs::perms rw = fs::perms::owner_read | fs::perms::owner_write;
  const fs::perms readable = rw | fs::perms::group_read | fs::perms::others_read;
  const struct {
    const char* Case;
    bool UsersFolder;  // the settings folder and hive are the user's, the lock root's
    fs::perms FolderMode, FileMode;
    std::string Said;  // by the user's first run; "@" is the settings folder
  } cases[] = {
      {"a lock of root's", true, fs::perms::owner_all, rw,
       "@/HKEY_CURRENT_USER.reg.lock is root's: remove it as root (sudo rm @/HKEY_CURRENT_USER.reg.lock) or give it "
       "to you (sudo chown nobody: @/HKEY_CURRENT_USER.reg.lock)"},
      {"a settings folder of root's", false, fs::perms::owner_all, rw,
       "@ is root's: give it and what it holds to you (sudo chown -R nobody: @)"},
      {"a settings folder of root's that the user may read", false,
       fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
           fs::perms::others_exec,
       readable, "@ is root's: give it and what it holds to you (sudo chown -R nobody: @)"},
  };
  constexpr size_t kCases = std::size(cases);
  std::vector<std::unique_ptr<testenv::TOrdinaryUsersFolder>> bases;
  std::string base[kCases], config[kCases];
  for (size_t i = 0; i < kCases; ++i) {
    bases.push_back(std::make_unique<testenv::TOrdinaryUsersFolder>());
    base[i] = bases.back()->Path();
    ASSERT_FALSE(base[i].empty());
    config[i] = base[i] + "/config";
    fs::create_directories(config[i] + "/Pelorant");
    GiveToOrdinaryUser(config[i]);
    rootsFiles(config[i] + "/Pelorant", cases[i].FolderMode, cases[i].FileMode);
    if (cases[i].UsersFolder) {
      GiveToOrdinaryUser(config[i] + "/Pelorant");
      GiveToOrdinaryUser(config[i] + "/Pelorant/" + kHive);
    }
  }
  std::vector<TRootsOwnFolders> roots;
  for (size_t i = 0; i < kCases; ++i) roots.emplace_back(config[i] + "/Pelorant");
  auto runAll = [&](bool asUser) {
    std::vector<std::unique_ptr<TProgramRun>> started;
    for (size_t i = 0; i < kCases; ++i)
      started.push_back(asUser ? std::make_unique<TProgramRun>(true, config[i], base[i])
                               : std::make_unique<TProgramRun>(false, roots[i].Config, roots[i].Home));
    std::vector<std::string> said;
    for (size_t i = 0; i < kCases; ++i) {
      SCOPED_TRACE(cases[i].Case);
      said.push_back(started[i]->End());
    }
    return said;
  };

  const auto first = runAll(true);
  for (size_t i = 0; i < kCases; ++i) {
    SCOPED_TRACE(cases[i].Case);
    const std::string said = testenv::WithBase(cases[i].Said, config[i] + "/Pelorant");
    EXPECT_NE(first[i].find("Pelorant could not save its settings: " + said + "."), std::string::npos) << first[i];
  }
  const auto root = runAll(false);
  std::vector<ino_t> rootsSave(kCases);
  for (size_t i = 0; i < kCases; ++i) {
    SCOPED_TRACE(cases[i].Case);
    EXPECT_EQ(root[i].find("could not"), std::string::npos) << root[i];
    rootsSave[i] = testenv::EntryAt(config[i] + "/Pelorant/" + kHive).Ino;
  }
  const auto second = runAll(true);
  for (size_t i = 0; i < kCases; ++i) {
    SCOPED_TRACE(cases[i].Case);
    EXPECT_EQ(second[i].find("could not"), std::string::npos) << second[i];
    const testenv::TEntry saved = testenv::EntryAt(config[i] + "/Pelorant/" + kHive);
    EXPECT_NE(saved.Ino, rootsSave[i]) << "the user's run saved nothing";
    EXPECT_EQ(ValueIn(saved.Content, "Tip Wizard", "Enabled"), "0") << saved.Content;
    EXPECT_NE(saved.Content.find("[HKEY_CURRENT_USER\\Software\\Kept]\n\"K\"=\"k\""), std::string::npos)
        << saved.Content;
    std::vector<fs::path> settings{config[i] + "/Pelorant"};
    for (const auto& e : fs::recursive_directory_iterator(settings[0])) settings.push_back(e.path());
    for (const fs::path& path : settings) {
      struct stat st {};
      ASSERT_EQ(lstat(path.c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, testenv::kOrdinaryUid) << path << " is not the user's";
      EXPECT_EQ(st.st_gid, testenv::kOrdinaryGid) << path << " is not the user's group's";
    }
  }
}

// Root's save through root's own link into a user's folder gives back what
// of root's it finds as the settings folder and lock, and nothing else: a
// third user's settings folder or lock keeps its owner, and a folder of
// root's on the way above the settings folder stays root's.
TEST(SettingsOwnerProgramTest, RootsSaveThroughItsOwnLinkGivesBackOnlyRootsSettingsFolderAndLock) {
  if (geteuid() != 0) GTEST_SKIP() << "the case is root's run with a link into another user's folder";
  constexpr uid_t kThirdUid = 4243;
  const uid_t user = testenv::kOrdinaryUid;
  const std::string lock = std::string("/") + kHive + ".lock";
  const std::string hive = std::string("/") + kHive;
  const struct {
    const char* Case;
    std::string Settings;  // the settings folder, "@" for base, where a lock stands
    std::vector<std::pair<std::string, uid_t>> Folders;  // made in this order, with their owners
    uid_t LockOwner;
    std::map<std::string, uid_t> After;  // the owners root's run leaves
  } cases[] = {
      {"a third user's settings folder and lock", "@/config/Pelorant",
       {{"@/config", user}, {"@/config/Pelorant", kThirdUid}}, kThirdUid,
       {{"@/config", user},
        {"@/config/Pelorant", kThirdUid},
        {"@/config/Pelorant" + lock, kThirdUid},
        {"@/config/Pelorant" + hive, kThirdUid}}},
      {"a third user's lock in the user's settings folder", "@/config/Pelorant",
       {{"@/config", user}, {"@/config/Pelorant", user}}, kThirdUid,
       {{"@/config/Pelorant", user}, {"@/config/Pelorant" + lock, kThirdUid}, {"@/config/Pelorant" + hive, user}}},
      {"a folder of root's above root's settings folder", "@/shared/config/Pelorant",
       {{"@/shared", 0}, {"@/shared/config", user}, {"@/shared/config/Pelorant", 0}}, 0,
       {{"@/shared", 0},
        {"@/shared/config", user},
        {"@/shared/config/Pelorant", user},
        {"@/shared/config/Pelorant" + lock, user},
        {"@/shared/config/Pelorant" + hive, user}}},
  };
  constexpr size_t kCases = std::size(cases);
  std::vector<std::unique_ptr<testenv::TOrdinaryUsersFolder>> bases;
  std::vector<TRootsOwnFolders> roots;
  std::vector<std::unique_ptr<TProgramRun>> started;
  for (size_t i = 0; i < kCases; ++i) {
    bases.push_back(std::make_unique<testenv::TOrdinaryUsersFolder>());
    const std::string& base = bases.back()->Path();
    ASSERT_FALSE(base.empty());
    for (const auto& [folder, uid] : cases[i].Folders) {
      const std::string path = testenv::WithBase(folder, base);
      fs::create_directory(path);
      EXPECT_EQ(chown(path.c_str(), uid, uid), 0) << path;
    }
    const std::string settings = testenv::WithBase(cases[i].Settings, base);
    testenv::WriteFileBytes(settings + lock, "");
    EXPECT_EQ(chown((settings + lock).c_str(), cases[i].LockOwner, cases[i].LockOwner), 0);
    roots.emplace_back(settings);
    started.push_back(std::make_unique<TProgramRun>(false, roots[i].Config, roots[i].Home));
  }
  for (size_t i = 0; i < kCases; ++i) {
    SCOPED_TRACE(cases[i].Case);
    const std::string said = started[i]->End();
    EXPECT_EQ(said.find("could not"), std::string::npos) << said;
    for (const auto& [path, uid] : cases[i].After) {
      struct stat st {};
      const std::string at = testenv::WithBase(path, bases[i]->Path());
      ASSERT_EQ(lstat(at.c_str(), &st), 0) << at;
      EXPECT_EQ(st.st_uid, uid) << at;
    }
  }
}

// The user's own runs: settings reached through root's link (a /home that
// an administrator moved, a shared $XDG_CONFIG_HOME) are saved behind it,
// and a hive of another user's that the user may write through a shared
// group keeps that group.
TEST(SettingsOwnerProgramTest, TheUsersRunSavesBehindRootsLinksAndKeepsTheHivesGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "the cases need a link and a hive of other users";
  constexpr gid_t kSharedGid = 4242;
  constexpr uid_t kOtherUid = 4243;
  const struct {
    const char* Case;
    gid_t ExtraGroup;
    // Lays out base; returns the settings folder and the hive the save lands in.
    std::function<std::pair<std::string, std::string>(const std::string& base)> Prepare;
    gid_t HiveGid;
    fs::perms HiveMode;
  } cases[] = {
      {"the settings are behind root's link", testenv::kOrdinaryGid,
       [](const std::string& base) {
         fs::create_directories(base + "/data/home/config");
         GiveToOrdinaryUser(base + "/data");
         GiveToOrdinaryUser(base + "/data/home");
         GiveToOrdinaryUser(base + "/data/home/config");
         fs::create_directory_symlink(base + "/data/home", base + "/home");
         return std::pair{base + "/home/config", base + "/data/home/config/Pelorant/" + kHive};
       },
       testenv::kOrdinaryGid, fs::perms::owner_read | fs::perms::owner_write},
      {"another user's hive in a group of the user's", kSharedGid,
       [&](const std::string& base) {
         fs::create_directories(base + "/config/Pelorant");
         GiveToOrdinaryUser(base + "/config");
         GiveToOrdinaryUser(base + "/config/Pelorant");
         const std::string hive = base + "/config/Pelorant/" + kHive;
         testenv::WriteFileBytes(hive, "Windows Registry Editor Version 5.00\n\n");
         EXPECT_EQ(chown(hive.c_str(), kOtherUid, kSharedGid), 0);
         fs::permissions(hive, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                   fs::perms::group_write);
         return std::pair{base + "/config", hive};
       },
       kSharedGid, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::group_write},
  };
  constexpr size_t kCases = std::size(cases);
  std::vector<std::unique_ptr<testenv::TOrdinaryUsersFolder>> bases;
  std::vector<std::unique_ptr<TProgramRun>> started;
  std::string hive[kCases];
  for (size_t i = 0; i < kCases; ++i) {
    bases.push_back(std::make_unique<testenv::TOrdinaryUsersFolder>());
    const std::string& base = bases.back()->Path();
    ASSERT_FALSE(base.empty());
    const auto [config, lands] = cases[i].Prepare(base);
    hive[i] = lands;
    started.push_back(std::make_unique<TProgramRun>(true, config, base, cases[i].ExtraGroup));
  }
  for (size_t i = 0; i < kCases; ++i) {
    SCOPED_TRACE(cases[i].Case);
    const std::string said = started[i]->End();
    EXPECT_EQ(said.find("could not"), std::string::npos) << said;
    struct stat st {};
    if (lstat(hive[i].c_str(), &st) != 0) {
      ADD_FAILURE() << "nothing saved";
      continue;
    }
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_uid, testenv::kOrdinaryUid);
    EXPECT_EQ(st.st_gid, cases[i].HiveGid);
    EXPECT_EQ(st.st_mode & 0777, static_cast<mode_t>(cases[i].HiveMode));
    EXPECT_NE(testenv::ReadFileBytes(hive[i]).find(kOurs), std::string::npos) << "the hive holds no settings";
  }
}

}  // namespace
