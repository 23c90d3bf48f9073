// A hive file's place on disk, alone: which links lead to it, who owns what
// a save leaves, what a read gives.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "FileEntries.h"
#include "HiveFixture.h"
#include "PipeRelease.h"
#include "TestEnv.h"
#include "platform/HiveFile.h"

namespace {

namespace fs = std::filesystem;

const char* const kName = "HKEY_CURRENT_USER.reg";

// One whole save, as the registry makes it: folder, lock, target, write.
bool Save(THiveFile& file, const std::string& data,
          const std::function<bool(const std::string&)>& beforeRename = {}) {
  THiveFileId written;
  return file.OpenFolder(true) && file.Lock() && file.FindTarget() && file.Write(data, written, beforeRename);
}

using testenv::GiveToOrdinaryUser;

struct TLinkCase {
  const char* Case;
  bool OthersLink;  // needs root, to give a link to another user
  // Lays out base; returns the hive's path and where the save must land
  // ("" when it is refused).
  std::function<std::pair<std::string, std::string>(const std::string& base)> Prepare;
  std::string Refused;  // the reason, with base for "@"
};

using testenv::WithBase;

// Links are followed only where they are this user's or root's, on the whole
// way: the settings folder, $XDG_CONFIG_HOME and the folders above it, the
// folders on the way of the hive's own link.
TEST(HiveFileTest, OnlyLinksOfThisUserOrRootAreFollowedOnTheWholeWay) {
  const TLinkCase cases[] = {
      {"settings folder is the user's link", false,
       [](const std::string& base) {
         fs::create_directories(base + "/config");
         fs::create_directories(base + "/dotfiles/Pelorant");
         fs::create_directory_symlink(base + "/dotfiles/Pelorant", base + "/config/Pelorant");
         return std::pair{base + "/config/Pelorant/" + kName, base + "/dotfiles/Pelorant/" + kName};
       },
       ""},
      {"settings folder is the user's relative link", false,
       [](const std::string& base) {
         fs::create_directories(base + "/config");
         fs::create_directories(base + "/dotfiles/Pelorant");
         fs::create_directory_symlink("../dotfiles/Pelorant", base + "/config/Pelorant");
         return std::pair{base + "/config/Pelorant/" + kName, base + "/dotfiles/Pelorant/" + kName};
       },
       ""},
      {"config home is the user's link, its settings folder not made yet", false,
       [](const std::string& base) {
         fs::create_directories(base + "/real-config");
         fs::create_directory_symlink(base + "/real-config", base + "/config");
         return std::pair{base + "/config/Pelorant/" + kName, base + "/real-config/Pelorant/" + kName};
       },
       ""},
      {"settings folder is another user's link", true,
       [](const std::string& base) {
         fs::create_directories(base + "/config");
         fs::create_directories(base + "/dotfiles/Pelorant");
         fs::create_directory_symlink(base + "/dotfiles/Pelorant", base + "/config/Pelorant");
         GiveToOrdinaryUser(base + "/config/Pelorant");
         return std::pair{base + "/config/Pelorant/" + kName, std::string()};
       },
       "@/config/Pelorant is another user's link"},
      {"config home is another user's link", true,
       [](const std::string& base) {
         fs::create_directories(base + "/real-config/Pelorant");
         fs::create_directory_symlink(base + "/real-config", base + "/config");
         GiveToOrdinaryUser(base + "/config");
         return std::pair{base + "/config/Pelorant/" + kName, std::string()};
       },
       "@/config is another user's link"},
      {"a folder above config home is another user's link", true,
       [](const std::string& base) {
         fs::create_directories(base + "/real-home/config/Pelorant");
         fs::create_directory_symlink(base + "/real-home", base + "/home");
         GiveToOrdinaryUser(base + "/home");
         return std::pair{base + "/home/config/Pelorant/" + kName, std::string()};
       },
       "@/home is another user's link"},
      {"the hive's link goes through another user's folder link", true,
       [](const std::string& base) {
         fs::create_directories(base + "/config/Pelorant");
         fs::create_directories(base + "/secret");
         testenv::WriteFileBytes(base + "/secret/user.reg", "root's own");
         fs::create_directory_symlink(base + "/secret", base + "/dotfiles");
         GiveToOrdinaryUser(base + "/dotfiles");
         fs::create_symlink(base + "/dotfiles/user.reg", base + "/config/Pelorant/" + kName);
         return std::pair{base + "/config/Pelorant/" + kName, std::string()};
       },
       "@/dotfiles is another user's link"},
  };
  const bool root = geteuid() == 0;
  auto run = [&](const TLinkCase& c, const std::string& base) {
    const auto [hive, lands] = c.Prepare(base);
    const auto before = testenv::Entries({base});
    THiveFile file(hive);
    const bool saved = Save(file, "saved");
    if (!lands.empty()) {
      ASSERT_TRUE(saved) << file.Error();
      EXPECT_EQ(testenv::ReadFileBytes(lands), "saved");
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(lands)));
      const fs::path lock = fs::path(lands).parent_path() / "HKEY_CURRENT_USER.reg.lock";
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(lock)));
    } else {
      EXPECT_FALSE(saved);
      EXPECT_EQ(file.Error(), WithBase(c.Refused, base));
      EXPECT_TRUE(testenv::Entries({base}) == before) << "something was made or replaced";
      std::string bytes;
      THiveFileId id;
      EXPECT_EQ(file.Read(bytes, id, nullptr), THiveRead::Empty) << "a refused hive reads as none";
    }
  };
  for (const TLinkCase& c : cases) {
    SCOPED_TRACE(c.Case);
    if (c.OthersLink && !root) {
      std::cout << "[ SKIPPED  ] " << c.Case << ": only root may give a link to another user\n";
      continue;
    }
    run(c, testenv::MakeTempDir("hive-links"));
    if (c.OthersLink || !root) continue;
    // A user's own links, as that user.
    const testenv::TOrdinaryUsersFolder baseFolder;
    const std::string& base = baseFolder.Path();
    ASSERT_FALSE(base.empty());
    testenv::RunAsOrdinaryUser([&] { run(c, base); });
  }
}

struct TOwner {
  uid_t Uid;
  gid_t Gid;
  mode_t Mode;
  bool operator==(const TOwner&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TOwner& o) {
  return out << o.Uid << ":" << o.Gid << " " << std::oct << o.Mode << std::dec;
}

TOwner OwnerOf(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return {static_cast<uid_t>(-1), static_cast<gid_t>(-1), 0};
  return {st.st_uid, st.st_gid, st.st_mode & 07777};
}

// Root saving into a user's folder leaves nothing there that the user cannot
// read and replace: what it makes gets the folder's owner and group, and a
// hive it replaces keeps its owner, group and mode.
TEST(HiveFileTest, RootGivesWhatItMakesTheFoldersOwnerAndAReplacedHiveKeepsItsOwn) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may give files to another user";
  const uid_t user = testenv::kOrdinaryUid;
  const gid_t group = testenv::kOrdinaryGid;
  const testenv::TOrdinaryUsersFolder baseFolder;
  const std::string& base = baseFolder.Path();
  ASSERT_FALSE(base.empty());
  const std::string folder = base + "/config/Pelorant";
  const std::string hive = folder + "/" + kName;

  // Nothing there yet: the folders, the lock, the temporary file and the hive.
  std::optional<TOwner> temp;
  {
    THiveFile first(hive);
    ASSERT_TRUE(Save(first, "first", [&](const std::string& path) {
      temp = OwnerOf(path);
      return true;
    })) << first.Error();
  }
  EXPECT_EQ(OwnerOf(base + "/config"), (TOwner{user, group, 0700}));
  EXPECT_EQ(OwnerOf(folder), (TOwner{user, group, 0700}));
  EXPECT_EQ(OwnerOf(hive + ".lock"), (TOwner{user, group, 0600}));
  EXPECT_EQ(temp, (TOwner{user, group, 0600}));
  EXPECT_EQ(OwnerOf(hive), (TOwner{user, group, 0600}));

  // A hive of another owner, group and mode than the folder's keeps all three.
  ASSERT_EQ(chown(hive.c_str(), 4242, 4343), 0);
  ASSERT_EQ(chmod(hive.c_str(), 0640), 0);
  THiveFile second(hive);
  ASSERT_TRUE(Save(second, "second")) << second.Error();
  EXPECT_EQ(testenv::ReadFileBytes(hive), "second");
  EXPECT_EQ(OwnerOf(hive), (TOwner{4242, 4343, 0640}));
  EXPECT_EQ(OwnerOf(hive + ".lock"), (TOwner{user, group, 0600}));
}

// A lock of root's that an earlier run left in a user's settings folder is
// given to the user, unless it has a second name: that may be any other
// file of root's, which the user would get with it.
TEST(HiveFileTest, RootGivesBackALockItLeftButNoFileWithASecondName) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may give files to another user";
  for (const bool secondName : {false, true}) {
    SCOPED_TRACE(secondName ? "a second name" : "one name");
    const testenv::TOrdinaryUsersFolder baseFolder;
    const std::string& base = baseFolder.Path();
    ASSERT_FALSE(base.empty());
    const std::string folder = base + "/config/Pelorant";
    fs::create_directories(folder);
    GiveToOrdinaryUser(base + "/config");
    GiveToOrdinaryUser(folder);
    const std::string lock = folder + "/" + kName + ".lock";
    const std::string other = base + "/roots/shadow";
    fs::create_directories(base + "/roots");
    fs::permissions(base + "/roots", fs::perms::owner_all);
    testenv::WriteFileBytes(other, "root's own");
    fs::permissions(other, fs::perms::owner_read | fs::perms::owner_write);
    if (secondName) fs::create_hard_link(other, lock);
    else testenv::WriteFileBytes(lock, "");
    fs::permissions(lock, fs::perms::owner_read | fs::perms::owner_write);
    THiveFile file(folder + "/" + kName);
    ASSERT_TRUE(Save(file, "saved")) << file.Error();
    EXPECT_EQ(OwnerOf(lock), secondName ? (TOwner{0, 0, 0600}) : (TOwner{testenv::kOrdinaryUid, testenv::kOrdinaryGid, 0600}));
    EXPECT_EQ(OwnerOf(other), (TOwner{0, 0, 0600}));
    EXPECT_EQ(testenv::ReadFileBytes(other), "root's own");
  }
}

// The save works in the folder the check found: one swapped for a link
// after the check does not take the save elsewhere.
TEST(HiveFileTest, AFolderSwappedAfterTheCheckDoesNotMoveTheSave) {
  const std::string base = testenv::MakeTempDir("hive-swap");
  const std::string folder = base + "/config/Pelorant";
  fs::create_directories(folder);
  fs::create_directories(base + "/decoy");
  THiveFile file(folder + "/" + kName);
  ASSERT_TRUE(file.OpenFolder(false) && file.Lock() && file.FindTarget()) << file.Error();
  fs::rename(folder, base + "/config/checked");
  fs::create_directory_symlink(base + "/decoy", folder);
  THiveFileId written;
  ASSERT_TRUE(file.Write("saved", written, {}));
  EXPECT_EQ(testenv::ReadFileBytes(base + "/config/checked/" + kName), "saved");
  EXPECT_TRUE(fs::is_empty(base + "/decoy"));
}

// A read gives the file's bytes, or says it is not there, unchanged, or
// unreadable (for the save to keep aside): a file that cannot be opened is
// unreadable, not missing.
TEST(HiveFileTest, AReadGivesTheBytesOrSaysWhyNot) {
  const std::string base = testenv::MakeTempDir("hive-read");
  const std::string hive = base + "/Pelorant/" + kName;
  fs::create_directories(base + "/Pelorant");
  auto read = [&](std::string& bytes, THiveFileId& id, const THiveFileId* known) {
    THiveFile file(hive);
    EXPECT_TRUE(file.OpenFolder(false) && file.FindTarget()) << file.Error();
    return file.Read(bytes, id, known);
  };
  std::string bytes;
  THiveFileId id, none;
  EXPECT_EQ(read(bytes, id, nullptr), THiveRead::Empty);
  EXPECT_FALSE(id.Exists);
  EXPECT_EQ(read(bytes, id, &none), THiveRead::Unchanged) << "still no file";

  const std::string data("not judged here\0\xFF", 18);
  testenv::WriteFileBytes(hive, data);
  EXPECT_EQ(read(bytes, id, &none), THiveRead::Bytes);
  EXPECT_EQ(bytes, data);
  EXPECT_TRUE(id.Exists);
  const THiveFileId known = id;
  EXPECT_EQ(read(bytes, id, &known), THiveRead::Unchanged);
  EXPECT_EQ(bytes, "");
  testenv::WriteFileBytes(hive, "changed");
  EXPECT_EQ(read(bytes, id, &known), THiveRead::Bytes);
  EXPECT_EQ(bytes, "changed");

  fs::resize_file(hive, kMaxHiveFileBytes + 1);  // sparse
  EXPECT_EQ(read(bytes, id, nullptr), THiveRead::Unreadable);
  EXPECT_EQ(bytes, "");

  fs::remove(hive);
  ASSERT_EQ(mkfifo(hive.c_str(), 0600), 0);
  {
    testenv::TPipeRelease release(hive);
    EXPECT_EQ(read(bytes, id, nullptr), THiveRead::Empty);
    EXPECT_FALSE(release.Released()) << "the read waited on the pipe";
  }
  fs::remove(hive);

  const testenv::TOrdinaryUsersFolder homeFolder;
  const std::string& home = homeFolder.Path();
  ASSERT_FALSE(home.empty());
  testenv::RunAsOrdinaryUser([&] {
    const std::string mine = home + "/" + kName;
    testenv::WriteFileBytes(mine, "the user's settings");
    fs::permissions(mine, fs::perms::none);
    ASSERT_NE(access(mine.c_str(), R_OK), 0) << "the file is still readable";
    THiveFile file(mine);
    ASSERT_TRUE(file.OpenFolder(false) && file.FindTarget()) << file.Error();
    std::string got;
    THiveFileId gotId;
    EXPECT_EQ(file.Read(got, gotId, nullptr), THiveRead::Unreadable);
  });
}

}  // namespace
