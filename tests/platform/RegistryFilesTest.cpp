// What stands beside a hive file: its lock, the temporary files of saves.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <optional>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "FileEntries.h"
#include "PipeRelease.h"
#include "HiveFixture.h"
#include "TestEnv.h"
#include "platform/DesktopVerbs.h"
#include "platform/Folders.h"
#include "platform/Registry.h"

namespace {

namespace fs = std::filesystem;

class RegistryFilesTest : public testenv::THiveTest {};

using testenv::WithBase;

// Opening a named pipe normally blocks until the other end is opened too, so a save that opened
// its lock file without care would hang here.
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
  // Two seconds is well under the 10 s a save waits for a lock that is held, so the pipe must not
  // be taken for a busy lock either.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_FALSE(release.Released()) << "the save waited on the pipe";
  EXPECT_FALSE(saved);
  EXPECT_EQ(testenv::ReadFileBytes(HivePath()), before);
  EXPECT_FALSE(TRegistry().KeyExists("\\Software\\App\\New"));
  struct stat st {};
  // lstat looks at the entry itself and does not follow a link, so a link put in the pipe's place
  // would show.
  ASSERT_EQ(lstat((HivePath() + ".lock").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "what stands there is not ours to replace";
}

// Sorted because directory_iterator promises no order; callers compare the whole list at once.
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
    // rfind with position 0 can match at the start only, so this counts the names with that
    // prefix, the bool adding 0 or 1.
    for (const std::string& name : FilesBeside()) n += name.rfind("HKEY_CURRENT_USER.reg.tmp-", 0) == 0;
    return n;
  };
  for (int i = 0; i < 3; ++i) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // SIGKILL cannot be caught, so no destructor or handler of the child gets to remove the
      // temporary file, and the return is never reached.
      SetRegistrySaveHook([](const std::string&) {
        raise(SIGKILL);
        return false;
      });
      TRegistry reg;
      reg.OpenKey("\\Software\\Killed", true);
      // Reached only if no save called the hook. The child then ends normally and WIFSIGNALED
      // below fails.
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
  // flock ties the lock to this open file, so the temporary file counts as a live writer's for as
  // long as liveFd stays open.
  int liveFd = open(live.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(liveFd, 0);
  ASSERT_EQ(flock(liveFd, LOCK_EX), 0);
  const std::string dir = WindowsDirectory() + "/";
  // The first name belongs to another hive. The second has seven characters after the prefix where
  // Live01 has six, so it is not taken for a temporary file of a save.
  for (const char* name : {"HKEY_CLASSES_ROOT.reg.tmp-Other1", "HKEY_CURRENT_USER.reg.tmp-longer1", "notes.txt"})
    testenv::WriteFileBytes(dir + name, "x");

  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("\\Software\\App", false));
  ASSERT_TRUE(reg.WriteString("Saved", "s"));
  // Closed after the save and not before: closing gives up the lock, and the file would then look
  // like one left by a killed writer.
  close(liveFd);
  // The file of the last killed writer is gone, while the lock file stays in the folder after the
  // save that used it.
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

// Turns UTF-8 into UTF-16 with a byte order mark in front. The input has to be well-formed: lead
// bytes are trusted for the length of their sequence, and nothing checks that the bytes after them
// are there.
std::string Utf16(const std::string& utf8, bool bigEndian) {
  // The test's texts: ASCII, two-byte, three-byte and four-byte characters.
  std::u32string cps;
  for (size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    // The lead byte gives the length n, and 0x7F >> n clears its length bits. For the euro sign E2
    // 82 AC, n is 3 and the mask 0x0F leaves 2; the next bytes make 2 << 6 | 0x02 = 0x82 and then
    // 0x82 << 6 | 0x2C = 0x20AC.
    const size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t cp = n == 1 ? c : (c & (0x7F >> n));
    for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    cps += cp;
    i += n;
  }
  std::string out;
  // Appends one 16-bit unit in the byte order asked for. Everything goes through here, the mark
  // included, so text and mark agree.
  auto put = [&](uint32_t u) {
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    out += bigEndian ? hi : lo;
    out += bigEndian ? lo : hi;
  };
  // The byte order mark, by which a reader tells the two orders apart: FE FF in big-endian, FF FE
  // in little-endian.
  put(0xFEFF);
  for (char32_t cp : cps) {
    // Code points from 0x10000 on need a surrogate pair. U+1F600 leaves 0xF600 after the
    // subtraction: its upper ten bits 0x3D give 0xD83D, its lower ten 0x200 give 0xDE00.
    if (cp >= 0x10000) {
      put(0xD800 + ((cp - 0x10000) >> 10));
      put(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      put(cp);
    }
  }
  return out;
}

TEST_F(RegistryFilesTest, AUtf16ExportIsReadAsTheTextItIsAndKeptAtTheNextSave) {
  const std::string text =
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_CURRENT_USER\\Software\\Other Program]\r\n\"Name\"=\"Zo\xC3\xAB \xE2\x82\xAC \xF0\x9F\x98\x80\"\r\n"
      "\"Count\"=dword:0000002a\r\n\r\n"
      "[HKEY_CURRENT_USER\\Software\\Orvo Group\\Pelorant\\Tip Wizard]\r\n\"Enabled\"=\"0\"\r\n";
  for (bool bigEndian : {false, true}) {
    SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
    fs::create_directories(WindowsDirectory());
    testenv::WriteFileBytes(HivePath(), Utf16(text, bigEndian));
    // The cache still holds the hive of the round before, and without the reset the new bytes
    // would not be looked at.
    ResetRegistryCache();
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly("\\Software\\Other Program"));
    EXPECT_EQ(reg.ReadString("Name"), "Zo\xC3\xAB \xE2\x82\xAC \xF0\x9F\x98\x80");
    EXPECT_EQ(reg.ReadInteger("Count"), 42);
    // The write goes to another key than the one checked afterwards, so Name gets through the save
    // purely as content carried over from the old file.
    ASSERT_TRUE(reg.OpenKey("\\Software\\Orvo Group\\Pelorant\\Tip Wizard", false));
    EXPECT_EQ(reg.ReadString("Enabled"), "0");
    ASSERT_TRUE(reg.WriteString("Seen", "1"));
    ResetRegistryCache();
    TRegistry again;
    ASSERT_TRUE(again.OpenKeyReadOnly("\\Software\\Other Program"));
    EXPECT_EQ(again.ReadString("Name"), "Zo\xC3\xAB \xE2\x82\xAC \xF0\x9F\x98\x80");
    // The file was understood in full, so the save could replace it without keeping a copy aside.
    EXPECT_TRUE(TakeSetAsideHiveFiles().empty());
  }
}

// A lone surrogate is no UTF-16 text: its line cannot be read, and the
// file is kept aside as it was by the save, as for any such line; the
// lines around it go on.
TEST_F(RegistryFilesTest, AUtf16LineWithALoneSurrogateIsALineThatCannotBeRead) {
  const std::string header = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Other Program]\r\n"
                             "\"Before\"=\"b\"\r\n";
  const std::string other = "HKEY_CURRENT_USER\\Software\\Other Program";
  // In the third case the damage is in a section line. The Name below it must not fall to the
  // section before, and the suffix opens Other Program again so that After is found there.
  const struct {
    const char* Case;
    uint16_t Unit;
    std::string Prefix, Suffix;  // the damaged line around the lone unit
    std::string Section;         // where it is said to be
  } cases[] = {
      {"a high surrogate alone", 0xD83D, "\"Name\"=\"x", "y\"", other},
      {"a low surrogate alone", 0xDE00, "\"Name\"=\"x", "y\"", other},
      {"in a section line", 0xDC00, "[" + other + "\\Sub", "]\r\n\"Name\"=\"s\"\r\n[" + other + "]",
       other + "\\Sub\xEF\xBF\xBD"},
  };
  for (bool bigEndian : {false, true})
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.Case) + (bigEndian ? ", big-endian" : ", little-endian"));
      // Also removes the .unreadable file of the case before, so that the name is free again for
      // this one.
      fs::remove_all(WindowsDirectory());
      fs::create_directories(WindowsDirectory());
      const char hi = static_cast<char>(c.Unit >> 8), lo = static_cast<char>(c.Unit & 0xFF);
      const std::string lone = bigEndian ? std::string{hi, lo} : std::string{lo, hi};
      // The lone unit is spliced in as raw bytes, since Utf16 makes surrogates in pairs only. The
      // second call puts a byte order mark in front of its text too; substr(2) drops it, so the
      // file has just the one at its start.
      const std::string bytes = Utf16(header + c.Prefix, bigEndian) + lone +
                                Utf16(c.Suffix + "\r\n\"After\"=\"a\"\r\n", bigEndian).substr(2);
      testenv::WriteFileBytes(HivePath(), bytes);
      ResetRegistryCache();
      TRegistry reg;
      ASSERT_TRUE(reg.OpenKey("\\Software\\Other Program", false));
      // Holds for the damaged Name line itself as well as for the Name that stands under the
      // damaged section line.
      EXPECT_EQ(reg.ReadString("Name"), std::nullopt);
      ASSERT_TRUE(reg.WriteString("New", "n")) << RegistrySaveError();
      const std::vector<TPartlyReadHive> partly = TakePartlyReadHiveFiles();
      ASSERT_EQ(partly.size(), 1u);
      EXPECT_EQ(partly[0].File, HivePath() + ".unreadable");
      // Where the section name itself is damaged, the report shows U+FFFD, the bytes EF BF BD, in
      // place of the lone unit. That is for the report: the last check of the loop makes sure the
      // character does not get into the hive.
      EXPECT_EQ(partly[0].Sections, std::vector<std::string>{c.Section});
      // A hive read in part is reported in its own list and not also among the files set aside
      // whole.
      EXPECT_TRUE(TakeSetAsideHiveFiles().empty());
      EXPECT_EQ(testenv::ReadFileBytes(HivePath() + ".unreadable"), bytes);
      ResetRegistryCache();
      TRegistry again;
      ASSERT_TRUE(again.OpenKeyReadOnly("\\Software\\Other Program"));
      EXPECT_EQ(again.ReadString("Before"), "b");
      EXPECT_EQ(again.ReadString("After"), "a");
      EXPECT_EQ(again.ReadString("New"), "n");
      EXPECT_EQ(again.ReadString("Name"), std::nullopt);
      EXPECT_EQ(testenv::ReadFileBytes(HivePath()).find("\xEF\xBF\xBD"), std::string::npos) << "a U+FFFD was written";
    }
}

// Publishing the desktop entries re-reads the class-root file under its
// lock; one with a damaged line is still not the file the cache stands for,
// so the next save keeps it aside as it was and carries its readable values
// on with the new one.
TEST_F(RegistryFilesTest, AClassRootFileReReadUnderItsLockIsKeptAsideByTheNextSave) {
  const std::string hive = HiveFileName(THive::ClassesRoot);
  const char* data = std::getenv("XDG_DATA_HOME");
  // Copied, because the pointer from getenv may no longer hold once setenv changes the variable.
  // nullopt records that it was not set at all.
  const std::optional<std::string> dataBefore = data ? std::optional<std::string>(data) : std::nullopt;
  const struct {
    const char* Case;
    std::string Damaged;
  } cases[] = {
      {"a damaged value line", "\"Count\"=dword:zz\n"},
      {"a damaged section line", "[HKEY_CLASSES_ROOT\\.trc\\shell\n\"Lost\"=\"l\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    fs::remove_all(WindowsDirectory());
    fs::create_directories(WindowsDirectory());
    // Keeps what PublishShellVerbs publishes out of the data home in use.
    setenv("XDG_DATA_HOME", testenv::MakeTempDir("data").c_str(), 1);
    const std::string text = "Windows Registry Editor Version 5.00\n\n[HKEY_CLASSES_ROOT\\.cap]\n@=\"Other.Capture\"\n" +
                             c.Damaged + "\n[HKEY_CLASSES_ROOT\\.enc]\n@=\"Other.Encap\"\n";
    testenv::WriteFileBytes(hive, text);
    ResetRegistryCache();
    // Reads the damaged file ahead of any save. That must not use up the duty to keep it aside,
    // which the write below still has.
    EXPECT_TRUE(PublishShellVerbs()) << ShellVerbsPublishError();
    {
      TRegistry reg(THive::ClassesRoot);
      // Creating the key and writing its default value are two saves, yet one file is reported:
      // after the first save the hive on disk has no damaged line left. The empty name stands for
      // the default value, written as @ in the file.
      ASSERT_TRUE(reg.OpenKey("\\.new", true));
      ASSERT_TRUE(reg.WriteString("", "Pelorant.Trace")) << RegistrySaveError();
    }
    const std::vector<TPartlyReadHive> partly = TakePartlyReadHiveFiles();
    ASSERT_EQ(partly.size(), 1u);
    EXPECT_EQ(partly[0].File, hive + ".unreadable");
    EXPECT_EQ(testenv::ReadFileBytes(hive + ".unreadable"), text);
    ResetRegistryCache();
    TRegistry again(THive::ClassesRoot);
    for (const auto& [key, value] :
         {std::pair{"\\.cap", "Other.Capture"}, {"\\.enc", "Other.Encap"}, {"\\.new", "Pelorant.Trace"}}) {
      ASSERT_TRUE(again.OpenKeyReadOnly(key)) << key;
      EXPECT_EQ(again.ReadString(""), value) << key;
    }
  }
  // A variable that was unset before is removed again, as an empty one would not be the same to
  // getenv.
  if (dataBefore) setenv("XDG_DATA_HOME", dataBefore->c_str(), 1);
  else unsetenv("XDG_DATA_HOME");
}

// Returns at most n bytes. Reading past the end puts the stream in a failed state, but gcount
// still tells how many bytes came, and it is 0 for a file that cannot be opened. Lets the tests
// look at the start of a 64 MiB file without loading it.
std::string FirstBytes(const std::string& path, size_t n) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes(n, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(n));
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

TEST_F(RegistryFilesTest, AHiveTooLargeToReadIsKeptAsideNeverOverwrittenAndNamedOnce) {
  fs::create_directories(WindowsDirectory());
  const std::string aside = HivePath() + ".unreadable";
  // The round number in a comment line tells the two kept files apart.
  auto marker = [](int round) { return "Windows Registry Editor Version 5.00\n\n; round " + std::to_string(round) + "\n"; };
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    testenv::WriteFileBytes(HivePath(), marker(round));
    // One byte over 64 MiB is too large to read, however little of the file is text.
    fs::resize_file(HivePath(), 64 * 1024 * 1024 + 1);  // sparse
    ResetRegistryCache();
    TRegistry reg;
    EXPECT_FALSE(reg.KeyExists("\\Software"));
    ASSERT_TRUE(reg.OpenKey("\\Software\\App", true));
    ASSERT_TRUE(reg.WriteString("After", "a"));
    // In the second round the name .unreadable is taken by the first round's file, so the new one
    // gets -2 after it and the older copy is not overwritten.
    const std::string kept = round == 1 ? aside : aside + "-2";
    EXPECT_EQ(TakeSetAsideHiveFiles(), std::vector<std::string>{kept});
    // Taking the list empties it, so a caller that reports the files does not name one twice.
    EXPECT_TRUE(TakeSetAsideHiveFiles().empty()) << "named once";
    ASSERT_TRUE(fs::exists(kept));
    EXPECT_EQ(fs::file_size(kept), 64u * 1024 * 1024 + 1);
    EXPECT_EQ(FirstBytes(kept, marker(round).size()), marker(round));
    ResetRegistryCache();
    EXPECT_EQ(TRegistry().KeyExists("\\Software\\App"), true);
  }
  // The first one kept is still the first.
  EXPECT_EQ(FirstBytes(aside, marker(1).size()), marker(1));
}

// A hive file that is there but cannot be opened still holds the user's
// settings: the first save keeps it aside under its own name and names it
// once, then writes the new settings in its place.
void ExpectKeptAsideByTheFirstSave(const std::string& hive, const std::function<void(const std::string&)>& checkAside) {
  ResetRegistryCache();
  TRegistry reg;
  // This also loads the cache: a file that cannot be read gives no keys, and the save below starts
  // from there.
  EXPECT_FALSE(reg.KeyExists("\\Software"));
  ASSERT_TRUE(reg.OpenKey("\\Software\\App", true));
  ASSERT_TRUE(reg.WriteString("After", "a"));
  // hive has to be the path HivePath() gives at this moment, since TRegistry finds its file by
  // itself and the argument serves the checks alone.
  const std::string aside = hive + ".unreadable";
  EXPECT_EQ(TakeSetAsideHiveFiles(), std::vector<std::string>{aside});
  EXPECT_TRUE(TakeSetAsideHiveFiles().empty()) << "named once";
  checkAside(aside);
  // symlink_status does not follow links, so this asks for a regular file in the hive's own place.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(hive)));
  ResetRegistryCache();
  TRegistry again;
  ASSERT_TRUE(again.OpenKeyReadOnly("\\Software\\App"));
  EXPECT_EQ(again.ReadString("After"), "a");
}

// Root reads every file: the case runs as an ordinary user.
TEST_F(RegistryFilesTest, AHiveTheUserCannotReadIsKeptAsideNotReplaced) {
  const testenv::TOrdinaryUsersFolder homeFolder;
  const std::string& home = homeFolder.Path();
  ASSERT_FALSE(home.empty());
  testenv::RunAsOrdinaryUser([&] {
    // HivePath() and WindowsDirectory() follow the config home, so this comes before either is
    // used; the reset then drops what was cached for the earlier folder.
    setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    ResetRegistryCache();
    const std::string text =
        "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Old]\n\"K\"=\"v\"\n";
    fs::create_directories(WindowsDirectory());
    testenv::WriteFileBytes(HivePath(), text);
    fs::permissions(HivePath(), fs::perms::none);
    // Guards the setup: with root's rights the mode would not matter and the checks after it would
    // prove nothing.
    ASSERT_NE(access(HivePath().c_str(), R_OK), 0) << "the file is still readable";
    ExpectKeptAsideByTheFirstSave(HivePath(), [&](const std::string& aside) {
      ASSERT_TRUE(fs::is_regular_file(aside));
      // The file kept aside has the mode it had before, none at all, so its owner has to allow
      // reading before the bytes can be compared.
      fs::permissions(aside, fs::perms::owner_read);
      EXPECT_EQ(testenv::ReadFileBytes(aside), text);
    });
  });
}

// Where the hive leads to no file of settings, reading gives the defaults
// at once, and no save replaces what is there, the link included: each
// save fails and says why.
TEST_F(RegistryFilesTest, AHiveThatLeadsToNoSettingsFileReadsAsEmptyAndIsNeverReplaced) {
  const std::string dir = WindowsDirectory();
  // The hive's folder lies directly in the config home, so two levels up is the folder that holds
  // the config home. What the links lead to is thus outside the settings.
  const std::string side = fs::path(dir).parent_path().parent_path() / "elsewhere";
  const std::string secretHive =
      "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Secret]\n\"Key\"=\"k\"\n";
  const bool root = geteuid() == 0;
  const std::string device = testenv::LinkableDevice(testenv::MakeTempDir("device"));
  // What Prepare hands to the checks: the exact text expected from RegistrySaveError, and the pipe
  // or device to watch. An empty Pipe or Device means the case has none.
  struct TSetUp {
    std::string Reason;
    std::string Pipe;    // a pipe that a read must not wait on
    std::string Device;  // a device outside the folders
  };
  const struct {
    const char* Case;
    bool RootOnly;
    std::function<TSetUp()> Prepare;
  } cases[] = {
      {"link to a named pipe", false,
       [&] {
         mkfifo((side + "/pipe").c_str(), 0600);
         fs::create_symlink(side + "/pipe", HivePath());
         return TSetUp{HivePath() + " leads to " + side + "/pipe, a named pipe, not a settings file", side + "/pipe",
                       ""};
       }},
      {"link to a device", false,
       [&] {
         fs::create_symlink(device, HivePath());
         return TSetUp{HivePath() + " leads to " + device + ", a device, not a settings file", "", device};
       }},
      {"link to a folder", false,
       [&] {
         fs::create_symlink(side, HivePath());
         return TSetUp{HivePath() + " leads to " + side + ", a folder, not a settings file", "", ""};
       }},
      {"link to itself", false,
       [&] {
         // The link holds just its own file name, which is looked up in its own folder and so
         // leads back to itself.
         fs::create_symlink(fs::path(HivePath()).filename(), HivePath());  // opening it fails with ELOOP
         return TSetUp{HivePath() + " is a chain of more than 40 links", "", ""};
       }},
      {"chain of 41 links", false,
       [&] {
         // The chain ends in a good hive with the key Secret, so following one link too many would
         // show as that key being found.
         testenv::WriteFileBytes(side + "/user.reg", secretHive);
         testenv::MakeLinkChain(HivePath(), side, 41, side + "/user.reg");
         return TSetUp{HivePath() + " is a chain of more than 40 links", "", ""};
       }},
      {"link into a folder that does not exist", false,
       [&] {
         // Here the folder is missing as well. Where only the file is missing the save makes it,
         // as the case of a link to a file not made yet shows in the next test.
         fs::create_symlink(side + "/gone/user.reg", HivePath());
         return TSetUp{HivePath() + " leads to " + side + "/gone/user.reg, in a folder that does not exist", "", ""};
       }},
      // Root in another user's settings folder: that user's link may lead
      // to a file only root may read and write.
      {"another user's link", true,
       [&] {
         testenv::WriteFileBytes(side + "/secret.reg", secretHive);
         fs::permissions(side + "/secret.reg", fs::perms::owner_read | fs::perms::owner_write);
         fs::create_symlink(side + "/secret.reg", HivePath());
         // lchown changes the owner of the link itself, while chown would change its target.
         // ADD_FAILURE is used because ASSERT macros need a function that returns void, and this
         // lambda returns a TSetUp.
         if (lchown(HivePath().c_str(), 65534, 65534) != 0) ADD_FAILURE() << "lchown: " << errno;
         return TSetUp{HivePath() + " is another user's link", "", ""};
       }},
      {"another user's link within the chain", true,
       [&] {
         testenv::WriteFileBytes(side + "/secret.reg", secretHive);
         fs::permissions(side + "/secret.reg", fs::perms::owner_read | fs::perms::owner_write);
         // The hive's own link stays root's and only the second one is given away, so the owner of
         // each link on the way has to be looked at, not just of the first. The message names the
         // link that stopped it.
         fs::create_symlink(side + "/middle.reg", HivePath());
         fs::create_symlink("secret.reg", side + "/middle.reg");
         if (lchown((side + "/middle.reg").c_str(), 65534, 65534) != 0) ADD_FAILURE() << "lchown: " << errno;
         return TSetUp{side + "/middle.reg is another user's link", "", ""};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    // Skips this case alone; GTEST_SKIP would end the whole test with the cases still to come.
    if (c.RootOnly && !root) {
      std::cout << "[ SKIPPED  ] " << c.Case << ": only root may give a link to another user\n";
      continue;
    }
    if (c.Case == std::string("link to a device") && device.empty()) {
      std::cout << "[ SKIPPED  ] " << c.Case << ": no device node may be made here\n";
      continue;
    }
    fs::remove_all(dir);
    fs::remove_all(side);
    fs::create_directories(dir);
    fs::create_directories(side);
    // Runs after both folders are made anew, because the cases put their pipes, files and links
    // into them.
    const TSetUp setUp = c.Prepare();
    std::optional<testenv::TPipeRelease> release;
    if (!setUp.Pipe.empty()) release.emplace(setUp.Pipe);
    // Taken before the registry is first used, so that all it may leave behind counts as a
    // difference.
    const auto before = testenv::Entries({dir, side});
    const testenv::TEntry device = setUp.Device.empty() ? testenv::TEntry{} : testenv::EntryAt(setUp.Device);
    ResetRegistryCache();

    const auto start = std::chrono::steady_clock::now();
    TRegistry reg;
    EXPECT_FALSE(reg.KeyExists("\\Software\\Secret")) << "the defaults apply";
    // Creating a key is a change and is saved at once, so the failure comes back from OpenKey
    // itself.
    EXPECT_FALSE(reg.OpenKey("\\Software\\App", true));
    EXPECT_EQ(RegistrySaveError(), setUp.Reason);
    {
      TRegistryBatch batch;
      TRegistry writer;
      // Within a batch the save is put off, so the result looked at is that of Commit and not this
      // one.
      writer.OpenKey("\\Software\\Batch", true);
      EXPECT_FALSE(batch.Commit());
    }
    EXPECT_EQ(RegistrySaveError(), setUp.Reason);
    // The key of the failed save must not linger in the cache, or the program would go on with
    // settings that were never stored.
    EXPECT_FALSE(reg.KeyExists("\\Software\\App"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    if (release) {
      EXPECT_FALSE(release->Released()) << "a read waited on the pipe";
    }
    release.reset();

    // Covers additions too: a refused save leaves no lock file and no temporary file in either
    // folder.
    EXPECT_TRUE(testenv::Entries({dir, side}) == before) << "something there was replaced or made";
    if (!setUp.Device.empty()) {
      EXPECT_TRUE(testenv::EntryAt(setUp.Device) == device);
    }
    EXPECT_TRUE(TakeSetAsideHiveFiles().empty());
  }
  // The system's own null device is looked at as well, since with root's rights a save could put a
  // plain file in the place of a device.
  struct stat null {};
  ASSERT_EQ(stat("/dev/null", &null), 0);
  EXPECT_TRUE(S_ISCHR(null.st_mode));
}

// Settings kept in another folder (a dotfile folder), the hive linked to
// them: every save goes to the linked file, and the links stay links.
TEST_F(RegistryFilesTest, AHiveThatIsALinkStaysALinkAndItsTargetGetsTheSave) {
  const std::string dir = WindowsDirectory();
  const std::string dotfiles = fs::path(dir).parent_path().parent_path() / "dotfiles";
  const std::string target = dotfiles + "/user.reg";
  // As long a chain as the system follows.
  std::vector<std::pair<std::string, std::string>> chain40{{HivePath(), dir + "/link-1"}};
  // HivePath() leads to link-1, the loop adds the links link-1 to link-38, and link-39 leads to
  // the target: 1 + 38 + 1 = 40.
  for (int i = 1; i < 39; ++i) chain40.emplace_back(dir + "/link-" + std::to_string(i), dir + "/link-" + std::to_string(i + 1));
  chain40.emplace_back(dir + "/link-39", target);
  // A relative link counts from the folder it stands in. ../../dotfiles goes up from the settings
  // folder through the config home, and the user.reg in last.reg means the one in dotfiles,
  // although the chain began in the settings folder.
  const struct {
    const char* Case;
    std::vector<std::pair<std::string, std::string>> Links;  // link, what it holds
    bool TargetExists;
  } cases[] = {
      {"absolute link", {{HivePath(), target}}, true},
      {"relative link", {{HivePath(), "../../dotfiles/user.reg"}}, true},
      {"chain of links",
       {{HivePath(), "middle.reg"}, {dir + "/middle.reg", dotfiles + "/last.reg"}, {dotfiles + "/last.reg", "user.reg"}},
       true},
      {"link to a file not made yet", {{HivePath(), target}}, false},
      {"chain of 40 links", chain40, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    fs::remove_all(dir);
    fs::remove_all(dotfiles);
    fs::create_directories(dir);
    fs::create_directories(dotfiles);
    if (c.TargetExists)
      testenv::WriteFileBytes(target, "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\App]\n"
                                      "\"Kept\"=\"k\"\n");
    // create_symlink takes the target first. A link may be made before the thing it leads to
    // exists, so the order of the list does not matter.
    for (const auto& [link, to] : c.Links) fs::create_symlink(to, link);
    ResetRegistryCache();
    // Two saves, because the first may have to make the target; the second then has to find the
    // same file again through links the first left alone.
    for (const char* value : {"First", "Second"}) {
      TRegistry reg;
      ASSERT_TRUE(reg.OpenKey("\\Software\\App", true));
      ASSERT_TRUE(reg.WriteString(value, value)) << RegistrySaveError();
    }
    for (const auto& [link, to] : c.Links) {
      ASSERT_TRUE(fs::is_symlink(fs::symlink_status(link))) << link;
      // Compares the stored text, so a relative link rewritten as an absolute one would show even
      // though it leads to the same file.
      EXPECT_EQ(fs::read_symlink(link), to);
    }
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
    const std::string text = testenv::ReadFileBytes(target);
    EXPECT_NE(text.find("\"Second\"=\"Second\""), std::string::npos) << text;
    // Kept can be there only where the target existed before. Its loss would mean the save wrote
    // the new values without those of the linked file.
    EXPECT_EQ(text.find("\"Kept\"=\"k\"") != std::string::npos, c.TargetExists) << text;
    // A temporary file could be left beside the link as well as beside the target, so both folders
    // are searched.
    for (const std::string& folder : {dir, dotfiles})
      for (const auto& e : fs::directory_iterator(folder))
        EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
    ResetRegistryCache();
    TRegistry again;
    ASSERT_TRUE(again.OpenKeyReadOnly("\\Software\\App"));
    EXPECT_EQ(again.ReadString("First"), "First");
  }
}


// A file that is there but holds no hive (notes linked by mistake, a file
// too large or not readable) still holds the user's bytes: the first save
// keeps that file aside, beside itself, the link stays a link to it, and
// the file then holds the new settings. An empty file is an empty hive.
// The older export header is a hive's too: its settings are read and kept.
TEST_F(RegistryFilesTest, AnOlderExportIsReadAndNotKeptAside) {
  fs::create_directories(WindowsDirectory());
  testenv::WriteFileBytes(HivePath(), "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Old]\r\n\"Milk\"=\"2\"\r\n");
  ResetRegistryCache();
  TRegistry reg;
  // Opens without creating, so this already fails if the older header kept the section from being
  // read.
  ASSERT_TRUE(reg.OpenKey("\\Software\\Old", false));
  EXPECT_EQ(reg.ReadString("Milk").value_or("missing"), "2");
  ASSERT_TRUE(reg.WriteString("Eggs", "6")) << RegistrySaveError();
  EXPECT_TRUE(TakeSetAsideHiveFiles().empty());
  EXPECT_FALSE(fs::exists(HivePath() + ".unreadable"));
  ResetRegistryCache();
  TRegistry again;
  ASSERT_TRUE(again.OpenKeyReadOnly("\\Software\\Old"));
  EXPECT_EQ(again.ReadString("Milk").value_or("missing"), "2");
  EXPECT_EQ(again.ReadString("Eggs").value_or("missing"), "6");
}

TEST_F(RegistryFilesTest, AFileThatIsNoHiveIsKeptAsideAsTheFileAndALinkToItStaysALink) {
  const std::string dir = WindowsDirectory();
  const std::string side = fs::path(dir).parent_path().parent_path() / "dotfiles";
  // The section and the value are well formed and just the header line is missing, so a reader
  // that skipped the header check would find the key Notes.
  const std::string notes = "Shopping\n[HKEY_CURRENT_USER\\Software\\Notes]\n\"Milk\"=\"2\"\n";
  const std::string large = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Notes]\n";
  const struct {
    const char* Case;
    bool Linked;
    std::string Bytes;
    uint64_t Size;  // larger than Bytes: the rest is a hole
    bool Unreadable;
    bool KeptAside;
  } cases[] = {
      {"text file", false, notes, notes.size(), false, true},
      {"link to a text file", true, notes, notes.size(), false, true},
      {"link to a UTF-16 text file", true, Utf16(notes, false), Utf16(notes, false).size(), false, true},
      {"link to a hive too large to read", true, large, 64u * 1024 * 1024 + 1, false, true},
      {"link to a hive the user cannot read", true, large, large.size(), true, true},
      {"link to an empty file", true, "", 0, false, false},
  };
  // Runs one case with the hive in folder and, for a linked case, its file in elsewhere. Both are
  // parameters because the unreadable case may run under another config home. The case type has no
  // name, hence auto.
  auto check = [&](const auto& c, const std::string& folder, const std::string& elsewhere) {
    fs::remove_all(folder);
    fs::remove_all(elsewhere);
    fs::create_directories(folder);
    fs::create_directories(elsewhere);
    const std::string file = c.Linked ? elsewhere + "/notes.txt" : HivePath();
    testenv::WriteFileBytes(file, c.Bytes);
    if (c.Size > c.Bytes.size()) fs::resize_file(file, c.Size);
    // Comes after the bytes and the size are set: with no permissions left, an ordinary user could
    // no longer write or resize the file.
    if (c.Unreadable) fs::permissions(file, fs::perms::none);
    if (c.Linked) fs::create_symlink(file, HivePath());
    ResetRegistryCache();

    TRegistry reg;
    EXPECT_FALSE(reg.KeyExists("\\Software\\Notes")) << "what is no hive gives no settings";
    ASSERT_TRUE(reg.OpenKey("\\Software\\App", true));
    ASSERT_TRUE(reg.WriteString("After", "a")) << RegistrySaveError();
    // Named after the file at the end of the link, so for a linked case the copy is expected in
    // elsewhere and not beside the hive's link.
    const std::string aside = file + ".unreadable";
    EXPECT_EQ(TakeSetAsideHiveFiles(), c.KeptAside ? std::vector<std::string>{aside} : std::vector<std::string>{});
    if (c.KeptAside) {
      ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(aside))) << "kept aside is the file, not a link";
      // The mode went along with the file, so reading has to be allowed before the content can be
      // compared.
      if (c.Unreadable) fs::permissions(aside, fs::perms::owner_read);
      EXPECT_EQ(fs::file_size(aside), c.Size);
      // The size is checked apart, so comparing the written bytes is enough and the hole of the
      // large file need not be read.
      EXPECT_EQ(FirstBytes(aside, c.Bytes.size()), c.Bytes);
    }
    if (c.Linked) {
      // symlink_status finds a dangling link too, which exists on the plain path would report as
      // nothing there.
      EXPECT_FALSE(fs::exists(fs::symlink_status(HivePath() + ".unreadable"))) << "the link was kept aside";
      ASSERT_TRUE(fs::is_symlink(fs::symlink_status(HivePath())));
      EXPECT_EQ(fs::read_symlink(HivePath()), file);
    }
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
    const std::string saved = testenv::ReadFileBytes(file);
    // The file now starts with the header, whatever it held before; the old text was not kept in
    // front of the settings.
    EXPECT_EQ(saved.rfind("Windows Registry Editor Version 5.00\n", 0), 0u) << saved;
    EXPECT_NE(saved.find("\"After\"=\"a\""), std::string::npos) << saved;
    ResetRegistryCache();
    TRegistry again;
    ASSERT_TRUE(again.OpenKeyReadOnly("\\Software\\App"));
    EXPECT_EQ(again.ReadString("After"), "a");
    EXPECT_FALSE(again.KeyExists("\\Software\\Notes"));
    // What the save wrote is a hive, so loading it again sets nothing aside.
    EXPECT_TRUE(TakeSetAsideHiveFiles().empty()) << "named once";
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    // Leaves the switch of user to the one combination that needs it, the unreadable file under
    // root. Everything else runs as the current user.
    if (!c.Unreadable || geteuid() != 0) {
      check(c, dir, side);
      continue;
    }
    // Root reads every file: the case runs as an ordinary user.
    const testenv::TOrdinaryUsersFolder homeFolder;
    const std::string& home = homeFolder.Path();
    ASSERT_FALSE(home.empty());
    testenv::RunAsOrdinaryUser([&] {
      // The config home is a folder below the user's home, so that dotfiles can lie beside it and
      // not within it.
      setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
      check(c, WindowsDirectory(), home + "/dotfiles");
    });
  }
}

// A save replaces the file with one of the same mode, reached through a
// link or not; a file a save makes is the user's alone.
TEST_F(RegistryFilesTest, ASaveKeepsTheModeOfTheFileItReplaces) {
  const std::string dir = WindowsDirectory();
  const std::string side = fs::path(dir).parent_path().parent_path() / "dotfiles";
  const struct {
    const char* Case;
    bool Linked;
    std::optional<fs::perms> Mode;  // none: no file yet
    fs::perms Expected;
  } cases[] = {
      {"plain file, 0644", false, fs::perms(0644), fs::perms(0644)},
      {"plain file, 0640", false, fs::perms(0640), fs::perms(0640)},
      {"linked file, 0644", true, fs::perms(0644), fs::perms(0644)},
      {"linked file, 0660", true, fs::perms(0660), fs::perms(0660)},
      {"new file", false, std::nullopt, fs::perms(0600)},
      {"new linked file", true, std::nullopt, fs::perms(0600)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    fs::remove_all(dir);
    fs::remove_all(side);
    fs::create_directories(dir);
    fs::create_directories(side);
    // The file whose mode counts: the one the link leads to, or the hive itself.
    const std::string file = c.Linked ? side + "/user.reg" : HivePath();
    if (c.Mode) {
      testenv::WriteFileBytes(file, "Windows Registry Editor Version 5.00\n\n");
      // Sets the mode outright, where a mode given at creation would be cut by the umask, so 0660
      // really is 0660 when the save sees it.
      fs::permissions(file, *c.Mode);
    }
    if (c.Linked) fs::create_symlink(file, HivePath());
    ResetRegistryCache();
    // The second save replaces a file the first one wrote, so the mode has to be carried on twice,
    // and for a new file 0600 has to last.
    for (const char* value : {"First", "Second"}) {
      TRegistry reg;
      ASSERT_TRUE(reg.OpenKey("\\Software\\App", true));
      ASSERT_TRUE(reg.WriteString(value, value)) << RegistrySaveError();
      EXPECT_EQ(fs::symlink_status(file).permissions(), c.Expected) << value;
    }
    EXPECT_NE(testenv::ReadFileBytes(file).find("\"Second\"=\"Second\""), std::string::npos);
  }
}

TEST_F(RegistryFilesTest, AFailedSaveSaysWhy) {
  const std::string dir = WindowsDirectory();
  // Each Prepare puts one obstacle in the way of the save: a lock that is a pipe, a plain file
  // where the folder should be, or a folder where the lock should be.
  const struct {
    const char* Case;
    std::function<void()> Prepare;
    std::string Reason;
  } cases[] = {
      {"pipe as lock", [&] { fs::create_directories(dir); mkfifo((HivePath() + ".lock").c_str(), 0600); },
       "the lock file " + HivePath() + ".lock is not a regular file"},
      {"folder is a file", [&] { testenv::WriteFileBytes(dir, "x"); },
       "cannot create the folder " + dir},
      {"lock is a folder", [&] { fs::create_directories(HivePath() + ".lock"); },
       "cannot open the lock file " + HivePath() + ".lock: Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    fs::remove_all(dir);
    ResetRegistryCache();
    c.Prepare();
    TRegistry reg;
    EXPECT_FALSE(reg.OpenKey("\\Software\\App", true));
    // Compares the start only, so the message may go on after Reason, for example with the
    // system's own words.
    EXPECT_EQ(RegistrySaveError().substr(0, c.Reason.size()), c.Reason);
    // remove_all deletes a file, a pipe or a folder alike, so the obstacle is gone in each case.
    // The same object then succeeds without a cache reset: a failed save does not block the later
    // ones.
    fs::remove_all(dir);
    ASSERT_TRUE(reg.OpenKey("\\Software\\App", true));
    EXPECT_EQ(RegistrySaveError(), "") << "a save that succeeds clears it";
  }
}

// A user's save that a file or folder of another user's stops names it,
// its owner and what clears the way (root's run with the user's folders
// would not start), and leaves everything where it is: a hive of root's
// the user may not read is not kept aside as unreadable.
TEST_F(RegistryFilesTest, ASaveThatAnotherUsersFileStopsNamesItAndWhatClearsTheWay) {
  if (geteuid() != 0) GTEST_SKIP() << "the cases need files of root's and of a third user in a user's folder";
  constexpr uid_t kThirdUid = 4243;
  // getpwuid returns a pointer to storage that a later call may overwrite, so the name is copied
  // into you right away.
  const struct passwd* user = getpwuid(testenv::kOrdinaryUid);
  ASSERT_NE(user, nullptr);
  // A user name with a colon and no group after it makes chown set the user's login group as well.
  const std::string you = std::string(user->pw_name) + ":";
  const std::string hive = "HKEY_CURRENT_USER.reg";
  const std::string settings = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Old]\n\"K\"=\"v\"\n";
  // The user's config home in base, with the user's settings folder and hive.
  auto usersSettings = [&](const std::string& config) {
    // The test runs as root, so what it makes is root's until handed over; each folder and the
    // hive are given to the user one by one.
    fs::create_directories(config + "/Pelorant");
    testenv::GiveToOrdinaryUser(config);
    testenv::GiveToOrdinaryUser(config + "/Pelorant");
    testenv::WriteFileBytes(config + "/Pelorant/" + hive, "Windows Registry Editor Version 5.00\n\n");
    testenv::GiveToOrdinaryUser(config + "/Pelorant/" + hive);
  };
  auto rootsFile = [](const std::string& path) {
    testenv::WriteFileBytes(path, "");
    // Readable and writable by its owner root alone, so the user can neither open nor lock it.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
  };
  const std::string lock = "@/config/Pelorant/" + hive + ".lock";
  const struct {
    const char* Case;
    std::string Config;  // the config home, "@" for base
    std::function<void(const std::string& config)> Prepare;
    std::string Said;
  } cases[] = {
      {"a lock of root's", "@/config",
       [&](const std::string& config) {
         usersSettings(config);
         rootsFile(config + "/Pelorant/" + hive + ".lock");
       },
       lock + " is root's: remove it as root (sudo rm " + lock + ") or give it to you (sudo chown " + you + " " + lock +
           ")"},
      {"a lock of root's, in a folder with a blank and a quote in its name", "@/it's config",
       [&](const std::string& config) {
         // The blank and the quote make the commands quote the path for the shell. A single quote
         // cannot stand inside single quotes, so they are closed, an escaped quote is added, and
         // they are opened again. The path named first in the message stays as it is.
         usersSettings(config);
         rootsFile(config + "/Pelorant/" + hive + ".lock");
       },
       "@/it's config/Pelorant/" + hive + ".lock is root's: remove it as root (sudo rm '@/it'\\''s config/Pelorant/" +
           hive + ".lock') or give it to you (sudo chown " + you + " '@/it'\\''s config/Pelorant/" + hive + ".lock')"},
      {"a settings folder of root's", "@/config",
       [&](const std::string& config) {
         fs::create_directories(config + "/Pelorant");
         testenv::GiveToOrdinaryUser(config);
         // The user may not look inside, and what it holds could be root's too, which is why the
         // command expected here is chown -R.
         fs::permissions(config + "/Pelorant", fs::perms::owner_all);
       },
       "@/config/Pelorant is root's: give it and what it holds to you (sudo chown -R " + you + " @/config/Pelorant)"},
      {"a config home of root's without a settings folder", "@/config",
       [&](const std::string& config) { fs::create_directories(config); },
       "@/config is root's: give it to you (sudo chown " + you + " @/config)"},
      {"a config home of root's that the user may not enter", "@/config",
       [&](const std::string& config) {
         usersSettings(config);
         testenv::GiveToOrdinaryUser(config + "/Pelorant");
         // usersSettings gave the config home to the user, so it is taken back here. The folder
         // and hive inside stay the user's, and the expected command therefore has no -R.
         EXPECT_EQ(chown(config.c_str(), 0, 0), 0);
         fs::permissions(config, fs::perms::owner_all);
       },
       "@/config is root's: give it to you (sudo chown " + you + " @/config)"},
      {"a hive of root's that the user may not read", "@/config",
       [&](const std::string& config) {
         usersSettings(config);
         // Holds the key Old, so a user who could read it after all would be caught by the
         // KeyExists check below. Writing into an existing file does not change its owner, hence
         // the chown after it.
         testenv::WriteFileBytes(config + "/Pelorant/" + hive, settings);
         EXPECT_EQ(chown((config + "/Pelorant/" + hive).c_str(), 0, 0), 0);
         fs::permissions(config + "/Pelorant/" + hive, fs::perms::owner_read | fs::perms::owner_write);
       },
       "@/config/Pelorant/" + hive + " is root's: give it to you (sudo chown " + you + " @/config/Pelorant/" + hive +
           ")"},
      {"a lock that is a third user's link", "@/config",
       [&](const std::string& config) {
         usersSettings(config);
         // The link leads to the user's own hive, so nothing but the owner of the link itself can
         // stop the save.
         fs::create_symlink(config + "/Pelorant/" + hive, config + "/Pelorant/" + hive + ".lock");
         EXPECT_EQ(lchown((config + "/Pelorant/" + hive + ".lock").c_str(), kThirdUid, kThirdUid), 0);
       },
       lock + " is user " + std::to_string(kThirdUid) + "'s link: remove it"},
      {"a lock that is root's link", "@/config",
       [&](const std::string& config) {
         usersSettings(config);
         // Made by root and not given away, so the link is root's although it stands in the user's
         // folder.
         fs::create_symlink(config + "/Pelorant/" + hive, config + "/Pelorant/" + hive + ".lock");
       },
       lock + " is root's link: remove it as root (sudo rm " + lock + ")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    const testenv::TOrdinaryUsersFolder baseFolder;
    ASSERT_FALSE(baseFolder.Path().empty());
    // Resolves links on the way to the folder, so that the paths in the messages cannot differ
    // from the expected ones by a link above it.
    const std::string base = fs::canonical(baseFolder.Path());
    const std::string config = WithBase(c.Config, base);
    c.Prepare(config);
    // Taken after Prepare and compared after the user's run, both times as root, since some of
    // these folders are closed to the user.
    const auto before = testenv::Entries({base});
    const std::string said = WithBase(c.Said, base);
    testenv::RunAsOrdinaryUser([&] {
      setenv("XDG_CONFIG_HOME", config.c_str(), 1);
      ResetRegistryCache();
      TRegistry reg;
      EXPECT_FALSE(reg.KeyExists("\\Software\\Old")) << "the user read a file of root's";
      EXPECT_FALSE(reg.OpenKey("\\Software\\App", true));
      EXPECT_EQ(RegistrySaveError(), said);
      // Neither list may name a hive: one that its owner keeps from the user is not a damaged one,
      // and moving it would take it from its place.
      EXPECT_TRUE(TakeSetAsideHiveFiles().empty());
      EXPECT_TRUE(TakePartlyReadHiveFiles().empty());
    });
    EXPECT_TRUE(testenv::Entries({base}) == before) << "something was moved, replaced or made";
  }
}

// Another process holds the lock for 30 s: the save gives up after its
// 10 s wait, says so, and leaves the hive as it was.
TEST_F(RegistryFilesTest, ASaveGivesUpOnALockAnotherProcessHoldsTooLong) {
  WriteHive("[HKEY_CURRENT_USER\\Software\\App]\n\"Kept\"=\"k\"\n");
  const std::string before = testenv::ReadFileBytes(HivePath());
  const std::string lock = HivePath() + ".lock";
  // The child writes a byte once it has the lock. Without that signal the save could start first
  // and take the lock itself.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    const int fd = open(lock.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || flock(fd, LOCK_EX) != 0 || write(ready[1], "x", 1) != 1) _exit(1);
    // sleep returns the seconds left when a signal cuts it short, so the loop makes up the full 30
    // s.
    for (unsigned left = 30; left > 0;) left = sleep(left);
    _exit(0);
  }
  // With the parent's write end closed, a child that ends early closes the pipe: poll wakes, read
  // returns 0 and held is false at once instead of after 10 s.
  close(ready[1]);
  char c = 0;
  pollfd wait{ready[0], POLLIN, 0};
  const bool held = poll(&wait, 1, 10000) == 1 && read(ready[0], &c, 1) == 1;
  close(ready[0]);
  bool saved = true;
  std::chrono::steady_clock::duration took{};
  if (held) {
    TRegistry reg;
    // Opening without creating changes nothing and needs no save, so the wait for the lock falls
    // into the timed call below.
    ASSERT_TRUE(reg.OpenKey("\\Software\\App", false));
    const auto start = std::chrono::steady_clock::now();
    saved = reg.WriteString("New", "n");
    took = std::chrono::steady_clock::now() - start;
  }
  // Ends and reaps the holder before the checks, because a failing ASSERT would return and leave
  // it asleep with the lock.
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  ASSERT_TRUE(held) << "the other process never took the lock";
  EXPECT_FALSE(saved);
  // Half a second under the 10 s wait leaves room for timing. The upper bound of 15 s is half the
  // holder's 30 s, so a save that simply waited for the holder to finish cannot pass.
  EXPECT_GE(took, std::chrono::milliseconds(9500));
  EXPECT_LT(took, std::chrono::seconds(15));
  EXPECT_EQ(RegistrySaveError(), "another program held the lock file " + lock + " too long");
  EXPECT_EQ(testenv::ReadFileBytes(HivePath()), before);
}

}  // namespace
