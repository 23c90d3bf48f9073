// Which folders of root's environment count as another user's: the folder,
// a folder above it or a link on the way that is not root's, or that others
// may change.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fcntl.h>
#include <sched.h>
#include <sys/prctl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "HiveFixture.h"
#include "TestEnv.h"
#include "platform/RootEnvironment.h"

namespace {

namespace fs = std::filesystem;

// Sets one variable for the case's life and puts back what was there.
class TSetVariable {
 public:
  // The old value is copied into FOld at once, since the pointer from getenv may no longer hold
  // after setenv. FHad is kept apart from FOld so that a variable set to the empty string is told
  // from one that was not set.
  TSetVariable(const std::string& name, const std::string& value) : FName(name) {
    if (const char* old = std::getenv(name.c_str())) FOld = old;
    FHad = std::getenv(name.c_str()) != nullptr;
    setenv(name.c_str(), value.c_str(), 1);
  }
  // A variable that was not set is removed again rather than left empty. In a loop this runs at
  // the end of each pass, so no case sees the variable of the one before.
  ~TSetVariable() {
    if (FHad) setenv(FName.c_str(), FOld.c_str(), 1);
    else unsetenv(FName.c_str());
  }

 private:
  std::string FName, FOld;
  bool FHad = false;
};

// Builds the whole refusal, so that a case compares every word of it. With the reason "HOME=/u is
// nobody's" and runAs "nobody", the text ends "HOME=/u is nobody's. Run it as nobody, or as root
// with root's own folders (sudo -H)."
std::string Refusal(const std::string& reason, const std::string& runAs) {
  return "P does not run as root with another user's folders: " + reason + ". Run it as " + runAs +
         ", or as root with root's own folders (sudo -H).";
}

// Gives the last folder of path its owner and mode; parents made on the way keep the defaults. The
// mode is set by chmod because the umask cuts down what create_directories asks for, and 0777
// would come out narrower. A failed ASSERT leaves only this helper, and the test goes on.
void MakeFolder(const std::string& path, mode_t mode, uid_t uid = 0, gid_t gid = 0) {
  fs::create_directories(path);
  ASSERT_EQ(chown(path.c_str(), uid, gid), 0) << path;
  ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

// Lays out one tree of root's and one of the ordinary user's, then points one variable at a time
// into them and compares the exact answer. Giving folders away needs root, as does the check
// itself.
TEST(RootEnvironmentTest, AFolderThatIsNotRootsAloneIsNamedWithItsOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "the check is root's";
  // Each case changes a single variable, so the rest of the environment must already pass, or its
  // refusal would show up in every case.
  ASSERT_EQ(ForeignFolderInEnvironment("P"), "") << "the tests' own environment";
  const testenv::TOrdinaryUsersFolder usersFolder;
  const std::string user = usersFolder.Path();
  ASSERT_FALSE(user.empty());
  const std::string root = testenv::MakeTempDir("rootenv");
  MakeFolder(root + "/roots", 0755);
  MakeFolder(user + "/roots-in-users", 0755);
  // The target stays root's and only the link changes hands, so a refusal here can come from the
  // link's owner alone.
  fs::create_directory_symlink(root + "/roots", root + "/users-link");
  testenv::GiveToOrdinaryUser(root + "/users-link");
  fs::create_directory_symlink(user, root + "/roots-link");
  fs::create_directory_symlink(root + "/roots", root + "/link-to-roots");
  MakeFolder(root + "/users-sub", 0755, testenv::kOrdinaryUid, testenv::kOrdinaryGid);
  // The target is read from the folder that holds the link, so the message is expected to name
  // root + "/users-sub" and not the bare "users-sub".
  fs::create_directory_symlink("users-sub", root + "/relative-link");
  // This folder and the next have the same mode and differ in their group only: write permission
  // for a group counts against a folder unless the group is root's.
  MakeFolder(root + "/group", 0775, 0, 4242);
  MakeFolder(root + "/roots-group", 0775, 0, 0);
  MakeFolder(root + "/anyone", 0777);
  // The sticky bit is what sets this folder apart from "anyone": in it a user may not rename or
  // remove another's entries, so root's entries stay root's although anyone may add their own.
  MakeFolder(root + "/sticky", 01777);
  MakeFolder(root + "/sticky/inner", 0755);
  testenv::WriteFileBytes(root + "/fonts.conf", "<fontconfig/>");
  testenv::GiveToOrdinaryUser(root + "/fonts.conf");
  testenv::WriteFileBytes(user + "/.Xauthority", "");
  testenv::GiveToOrdinaryUser(user + "/.Xauthority");

  // The wording tells where the trouble lies: "is" for the named path itself, "is in" for a folder
  // above it, "leads through" or "leads to" for what a link brings in. A path that does not exist
  // is judged by the folders above it, so user + "/no/such" is refused for user while root +
  // "/no/such" passes.
  const struct {
    const char* Case;
    const char* Variable;
    // May be a list: "/usr/share:" + user is refused for its second entry, and the message names
    // that entry and not the whole value. A newline or an escape character in the value appears as
    // \n or \x1B in the message.
    std::string Value;
    std::string Said;  // "" for none
  } cases[] = {
      {"a folder of the user's", "HOME", user, Refusal("HOME=" + user + " is nobody's", "nobody")},
      {"a folder of root's in the user's folder", "XDG_CONFIG_HOME", user + "/roots-in-users",
       Refusal("XDG_CONFIG_HOME=" + user + "/roots-in-users is in " + user + ", which is nobody's", "nobody")},
      {"a missing folder in the user's folder", "XDG_DATA_HOME", user + "/no/such",
       Refusal("XDG_DATA_HOME=" + user + "/no/such is in " + user + ", which is nobody's", "nobody")},
      {"a link of the user's on the way to root's folder", "XDG_CACHE_HOME", root + "/users-link/sub",
       Refusal("XDG_CACHE_HOME=" + root + "/users-link/sub leads through " + root + "/users-link, a link of nobody's",
               "nobody")},
      {"root's link into the user's folder", "XDG_STATE_HOME", root + "/roots-link/roots-in-users",
       Refusal("XDG_STATE_HOME=" + root + "/roots-link/roots-in-users leads through " + user +
                   ", which is nobody's",
               "nobody")},
      {"root's relative link to the user's folder beside it", "HOME", root + "/relative-link",
       Refusal("HOME=" + root + "/relative-link leads to " + root + "/users-sub, which is nobody's", "nobody")},
      {"a folder of root's that another group may change", "TMPDIR", root + "/group",
       Refusal("TMPDIR=" + root + "/group is writable by group 4242", "an ordinary user")},
      {"a folder in one that anyone may change", "TMPDIR", root + "/anyone/tmp",
       Refusal("TMPDIR=" + root + "/anyone/tmp is in " + root + "/anyone, which is writable by anyone",
               "an ordinary user")},
      {"an entry of a list", "XDG_DATA_DIRS", "/usr/share:" + user,
       Refusal("the XDG_DATA_DIRS entry " + user + " is nobody's", "nobody")},
      {"a file of the user's", "FONTCONFIG_FILE", root + "/fonts.conf",
       Refusal("FONTCONFIG_FILE=" + root + "/fonts.conf is nobody's", "nobody")},
      {"control characters in the path", "HOME", user + "/new\nline\x1b",
       Refusal("HOME=" + user + "/new\\nline\\x1B is in " + user + ", which is nobody's", "nobody")},
      {"a folder of root's that root's group may change", "TMPDIR", root + "/roots-group", ""},
      {"the system's sticky temporary folder", "TMPDIR", "/tmp", ""},
      {"a sticky folder of root's that anyone may change", "TMPDIR", root + "/sticky", ""},
      {"a folder of root's in a sticky folder", "XDG_RUNTIME_DIR", root + "/sticky/inner", ""},
      {"a missing folder in root's folder", "XDG_CONFIG_HOME", root + "/no/such", ""},
      {"root's link to root's folder", "XDG_DATA_HOME", root + "/link-to-roots", ""},
      {"the user's display authority", "XAUTHORITY", user + "/.Xauthority", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    // A named object, so that the value lasts through the check below; an unnamed one would be
    // undone at the end of its own statement.
    const TSetVariable set(c.Variable, c.Value);
    EXPECT_EQ(ForeignFolderInEnvironment("P"), c.Said);
  }
}

// For any other user the environment is its own business, and so it is for
// root of a user namespace an ordinary user made: it acts on files as that
// user, and sees root's own folders as nobody's.
TEST(RootEnvironmentTest, NoOtherUserIsRefused) {
  const testenv::TOrdinaryUsersFolder usersFolder;
  ASSERT_FALSE(usersFolder.Path().empty());
  // The same kind of value is refused for root in the test above, so an empty answer here comes
  // from who is asking.
  const TSetVariable home("HOME", usersFolder.Path());
  testenv::RunAsOrdinaryUser([&] { EXPECT_EQ(ForeignFolderInEnvironment("P"), ""); });
  // In a child of its own: a namespace once entered is never left.
  if (geteuid() != 0) GTEST_SKIP() << "the namespace case runs in a child of root's";
  testenv::RunAsOrdinaryUser([&] {
    // Some systems forbid user namespaces to ordinary users. The case then returns without a
    // failure, and the printed line is the only sign that it did not run.
    if (unshare(CLONE_NEWUSER) != 0) {
      std::printf("no user namespace here (%d): that case is left out\n", errno);
      return;
    }
    // A process that changed its user may not open its own /proc files
    // until it says it may be looked at again.
    ASSERT_EQ(prctl(PR_SET_DUMPABLE, 1), 0);
    // The fields are the id inside, the id outside and how many ids follow on: for uid 1000 the
    // line would be "0 1000 1". Only this one id is mapped, so files of any other owner, real root
    // included, show up as the overflow user's.
    const std::string map = "0 " + std::to_string(testenv::kOrdinaryUid) + " 1\n";
    const int fd = open("/proc/self/uid_map", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << errno;
    // The kernel takes the map in a single write and only once for a namespace, so a short write
    // cannot be continued and counts as a failure.
    EXPECT_EQ(write(fd, map.data(), map.size()), static_cast<ssize_t>(map.size())) << errno;
    close(fd);
    // Until the map is in place the process has no proper id in the namespace. Without this check
    // an empty answer below could just mean that the caller was not root at all.
    ASSERT_EQ(geteuid(), 0u) << "not root of the namespace";
    EXPECT_EQ(ForeignFolderInEnvironment("P"), "");
  });
}

}  // namespace
