// A run that fails says so on standard error: one line naming what was
// refused or could not be saved, and why, beside exit status 1.
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include "PipeRelease.h"
#include "RegToolTestSupport.h"
#include "TestEnv.h"
#include "platform/DesktopVerbs.h"
#include "platform/Folders.h"
#include "platform/Registry.h"

namespace fs = std::filesystem;

namespace {

// Shared by the tests in which the hive cannot be saved. What follows it, the file and the
// system's reason, differs from case to case.
const char kSaveFailed[] = "VostrelProject: the shell verbs could not be saved: ";

// Searching backwards from position 0 can match only at the start, so the rest of the string is
// not scanned.
bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// Something other than a plain file stands where the lock belongs. The run must give up before it
// changes anything: the hive keeps its bytes, the log stays empty and no data folder appears.
TEST_F(TRegToolTest, ALockFileThatIsNoFileFailsTheRunWithTheReason) {
  const std::string hive = HiveFileName(THive::ClassesRoot);
  const std::string lock = hive + ".lock";
  const struct {
    const char* Kind;
    const char* Reason;
  } cases[] = {
      {"pipe", "is not a regular file"},
      {"link", "Too many levels of symbolic links"},
      {"folder", "Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Kind);
    WriteHive("[HKEY_CLASSES_ROOT\\.cap]\n@=\"capFile\"\n\n");
    const std::string before = HiveText();
    fs::remove_all(lock);
    // Empty except in the pipe case. It is declared outside the branch so that it lives through
    // the run and the checks, and it is reset before the pipe is removed.
    std::unique_ptr<testenv::TPipeRelease> release;
    if (std::string(c.Kind) == "pipe") {
      ASSERT_EQ(mkfifo(lock.c_str(), 0600), 0);
      release = std::make_unique<testenv::TPipeRelease>(lock);
    } else if (std::string(c.Kind) == "link") {
      // The link points at a file that does not exist, so following it would create that file,
      // which is checked below. The expected reason is the text of ELOOP, which open gives for a
      // link it was told not to follow.
      fs::create_symlink(FRoot + "/elsewhere.lock", lock);
    } else {
      fs::create_directories(lock);
    }
    std::vector<std::string> lines;
    EXPECT_EQ(RunReporting({"Open", FProgram, FLog}, lines), vsSomeFailed);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(StartsWith(lines[0], kSaveFailed)) << lines[0];
    EXPECT_NE(lines[0].find(lock), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(c.Reason), std::string::npos) << lines[0];
    EXPECT_EQ(HiveText(), before);
    EXPECT_EQ(testenv::ReadFileBytes(FLog), "");
    EXPECT_FALSE(fs::exists(FData));
    EXPECT_FALSE(fs::exists(FRoot + "/elsewhere.lock")) << "the link is not followed";
    release.reset();
    fs::remove_all(lock);
  }
}

// File access as an unprivileged user for the calling thread, where the
// test runs as root (for whom a folder's permissions do not hold).
class TUnprivilegedFiles {
 public:
  static constexpr uid_t kNobody = 65534;
  explicit TUnprivilegedFiles(bool on) : FOn(on) {
    // On Linux this changes the user for file access in the calling thread only, and leaving 0
    // also drops the capabilities that let root pass over permissions. The call reports no
    // failure, which is why the test tries the folder itself afterwards.
    if (FOn) setfsuid(kNobody);
  }
  ~TUnprivilegedFiles() {
    // Returning to 0 brings those capabilities back, so clean-up after the scope works as root
    // again.
    if (FOn) setfsuid(0);
  }

 private:
  bool FOn;
};

TEST_F(TRegToolTest, AReadOnlySettingsFolderFailsTheRunWithTheReason) {
  const bool root = geteuid() == 0;
  if (root) {
    // The case's files in a folder of their own that the unprivileged user
    // owns and reaches.
    std::string base = (fs::temp_directory_path() / "pelorant-regtool-XXXXXX").string();
    // mkdtemp writes the chosen name over the six X characters, so it needs the string's own
    // buffer, and it makes the folder with access for its owner alone.
    ASSERT_NE(mkdtemp(base.data()), nullptr);
    // Everything SetUp derived from the old root is set again: the folders, the variables, the
    // registry cache, the program and the log. FSystem still points into the old root.
    FRoot = base;
    FConfig = FRoot + "/config";
    FData = FRoot + "/data";
    fs::create_directories(FConfig);
    setenv("XDG_CONFIG_HOME", FConfig.c_str(), 1);
    setenv("XDG_DATA_HOME", FData.c_str(), 1);
    ResetRegistryCache();
    FProgram = MakeProgram("Program Files/Pelorant Analyzer", "Pelorant");
    FLog = FRoot + "/register.log";
  }
  WriteHive("[HKEY_CLASSES_ROOT\\.cap]\n@=\"capFile\"\n\n");
  const std::string before = HiveText();
  const std::string folder = FConfig + "/Pelorant";
  if (root) {
    // Runs after WriteHive so that the hive changes owner too. The iterator does not give FRoot
    // itself, so that is changed separately below.
    for (const auto& e : fs::recursive_directory_iterator(FRoot))
      ASSERT_EQ(lchown(e.path().c_str(), TUnprivilegedFiles::kNobody, TUnprivilegedFiles::kNobody), 0);
    ASSERT_EQ(chown(FRoot.c_str(), TUnprivilegedFiles::kNobody, TUnprivilegedFiles::kNobody), 0);
  }
  // Read and search rights remain, so the hive can still be read, but no file can be created
  // beside it.
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);

  std::vector<std::string> lines;
  int status = 0;
  bool writable = false;
  {
    // Covers just the probe and the run. The folder's rights are restored after the scope has
    // ended.
    TUnprivilegedFiles as(root);
    const std::string probe = folder + "/probe";
    // Tests the condition instead of assuming it. If the file can be made in spite of the
    // permissions, the run is left out and the test is skipped once the rights are restored.
    const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    writable = fd >= 0;
    if (writable) {
      close(fd);
      unlink(probe.c_str());
    } else {
      status = RunReporting({"Open", FProgram, FLog}, lines);
    }
  }
  fs::permissions(folder, fs::perms::owner_all);
  if (writable) GTEST_SKIP() << "the folder cannot be made read-only here";

  EXPECT_EQ(status, vsSomeFailed);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(StartsWith(lines[0], kSaveFailed)) << lines[0];
  // Text that goes on after .reg matches as well, so a message naming the lock file beside the
  // hive would also pass.
  EXPECT_NE(lines[0].find(folder + "/HKEY_CLASSES_ROOT.reg"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("Permission denied"), std::string::npos) << lines[0];
  EXPECT_EQ(HiveText(), before);
  EXPECT_EQ(testenv::ReadFileBytes(FLog), "");
  EXPECT_FALSE(fs::exists(FData));
  // This folder was made here and not by SetUp.
  if (root) fs::remove_all(FRoot);
}

TEST_F(TRegToolTest, ARefusedCaptionIsNamedWithTheReason) {
  // The quoted text shows control characters as escapes but a backslash as it is. With 59 letters
  // and a backslash the caption has 60 bytes and is shown whole. With 60 letters and a backslash
  // it has 61, so the cut drops the very character the reason names.
  const struct {
    std::string Caption;
    std::string Shown;  // as the line quotes it
    std::string Reason;
  } cases[] = {
      {"two\nlines", "\"two\\nlines\"", "it holds a line break"},
      {"carriage\rreturn", "\"carriage\\rreturn\"", "it holds a carriage return"},
      {"tab\there", "\"tab\\there\"", "it holds a tab"},
      {"bell\x07", "\"bell\\x07\"", "it holds a control character"},
      {"del\x7F", "\"del\\x7F\"", "it holds a control character"},
      // Shown whole up to 60 bytes, longer ones cut there.
      {std::string(59, 'x') + "\\", "\"" + std::string(59, 'x') + "\\\"", "it holds a backslash, which would make nested keys"},
      {std::string(60, 'x') + "\\", "\"" + std::string(60, 'x') + "\"... (61 bytes)",
       "it holds a backslash, which would make nested keys"},
      {"a\\b", "\"a\\b\"", "it holds a backslash, which would make nested keys"},
      {std::string(300, 'x'), "\"" + std::string(60, 'x') + "\"... (300 bytes)", "it is longer than 255 characters"},
      {"", "\"\"", "it is empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Reason);
    StartAfresh();
    std::vector<std::string> lines;
    const int status = RunReporting({c.Caption, FProgram, FLog}, lines);
    ExpectNothingRegistered(status);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "VostrelProject: cannot register the caption " + c.Shown + ": " + c.Reason);
  }
  // An accepted caption registers without a word.
  std::vector<std::string> lines;
  // The first caption in this test that may be written, after a loop of refusals that left no hive
  // and no data folder.
  EXPECT_EQ(RunReporting({"Open with Analyzer", FProgram, FLog}, lines), vsAllRegistered);
  // The message is built only when the check fails, so front is not called on an empty list.
  EXPECT_TRUE(lines.empty()) << lines.front();
}

TEST_F(TRegToolTest, ARefusedProgramIsNamedOnceWithTheReason) {
  const std::string plain = MakeProgram("plain", "Pelorant");
  // Without an execute bit not even root can run the file, so the case holds for every user.
  fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write);
  const struct {
    std::string Program;
    std::string Reason;
  } cases[] = {
      {FRoot + "/missing", "the program does not exist"},
      {plain, "the program is not executable"},
      {MakeProgram("pct 100%", "Pelorant"), "the desktop does not run a program whose path holds '%'"},
      {MakeProgram("quote\"d", "Pelorant"), "the program path holds a double quote"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Reason);
    // Clears the settings and data folders only. The programs made for the table lie elsewhere
    // below FRoot and stay.
    StartAfresh();
    std::vector<std::string> lines;
    const int status = RunReporting({"Open", c.Program, FLog}, lines);
    ExpectNothingRegistered(status);
    // Comparing the whole list shows that the program is named once, not once for each extension.
    EXPECT_EQ(lines, std::vector<std::string>{"VostrelProject: cannot register " + c.Program + ": " + c.Reason});
  }
}

TEST_F(TRegToolTest, AnExtensionThatCannotBeRegisteredIsNamed) {
  // The hive file doubles its backslashes, so the value read is ..\Elsewhere with one, and the
  // message below shows it that way.
  WriteHive("[HKEY_CLASSES_ROOT\\.dat]\n@=\"..\\\\Elsewhere\"\n\n");
  std::vector<std::string> lines;
  EXPECT_EQ(RunReporting({"Open", FProgram, FLog}, lines), vsSomeFailed);
  EXPECT_EQ(lines, (std::vector<std::string>{"VostrelProject: cannot register .dat: its file type \"..\\Elsewhere\" "
                                             "cannot be a key: it holds a backslash, which would make nested keys"}));
}

TEST_F(TRegToolTest, DesktopEntriesThatCannotBeMadeAreNamed) {
  // Every update fails without giving a reason, so the message names the tool and the folder but
  // no exit status. Only the desktop database is named, as its update comes first.
  SetDatabaseUpdateRunner([](const std::vector<std::string>&) { return false; });
  std::vector<std::string> lines;
  EXPECT_EQ(RunReporting({"Open", FProgram, FLog}, lines), vsSomeFailed);
  EXPECT_EQ(lines, (std::vector<std::string>{"VostrelProject: the desktop entries could not be made: "
                                             "update-desktop-database failed on " +
                                             FData + "/applications; the entries and indexes are as before"}));
}

// A class-root file the run cannot read whole is kept aside as it was, and
// the run says where; the verbs are registered in a new file all the same.
TEST_F(TRegToolTest, AClassRootFileThatCannotBeReadWholeIsKeptAsideAndNamed) {
  const std::string hive = HiveFileName(THive::ClassesRoot);
  // The zero byte is appended as a character of its own, since a string built from a literal would
  // end at it.
  const struct {
    const char* Kind;
    std::string Bytes;
    const char* Said;
  } cases[] = {
      {"not a settings file", "no settings here\n",
       "VostrelProject: could not read the settings file, so it was started anew; the old file was kept as "},
      {"a damaged section line",
       std::string("Windows Registry Editor Version 5.00\n\n[HKEY_CLASSES_ROOT\\.zzz]") + '\0' +
           "\n@=\"zzzFile\"\n\n[HKEY_CLASSES_ROOT\\.cap]\n@=\"capFile\"\n\n",
       "VostrelProject: could not read some lines of the settings file and left them out; the file as it was is "
       "kept as "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Kind);
    StartAfresh();
    fs::create_directories(WindowsDirectory());
    testenv::WriteFileBytes(hive, c.Bytes);
    // The bytes are written directly because WriteHive would put a valid header before them, so
    // the cache has to be reset here.
    ResetRegistryCache();
    std::vector<std::string> lines;
    EXPECT_EQ(RunReporting({"Open", FProgram, FLog}, lines), vsAllRegistered);
    EXPECT_EQ(lines, std::vector<std::string>{c.Said + hive + ".unreadable"});
    EXPECT_EQ(testenv::ReadFileBytes(hive + ".unreadable"), c.Bytes);
    // In the second case capFile comes from the section that could still be read. In the first
    // nothing survived, and the run made the file type itself.
    EXPECT_NE(HiveText().find("[HKEY_CLASSES_ROOT\\capFile\\Shell\\Open\\Command]"), std::string::npos);
  }
}

}  // namespace
