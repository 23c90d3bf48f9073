// What stands beside a hive file: its lock, the temporary files of saves.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "PipeRelease.h"
#include "HiveFixture.h"
#include "TestEnv.h"
#include "platform/Folders.h"
#include "platform/Registry.h"

namespace {

namespace fs = std::filesystem;

class RegistryFilesTest : public testenv::THiveTest {};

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

std::string Utf16(const std::string& utf8, bool bigEndian) {
  // The test's texts: ASCII, two-byte, three-byte and four-byte characters.
  std::u32string cps;
  for (size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    const size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t cp = n == 1 ? c : (c & (0x7F >> n));
    for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    cps += cp;
    i += n;
  }
  std::string out;
  auto put = [&](uint32_t u) {
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    out += bigEndian ? hi : lo;
    out += bigEndian ? lo : hi;
  };
  put(0xFEFF);
  for (char32_t cp : cps) {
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
    ResetRegistryCache();
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly("\\Software\\Other Program"));
    EXPECT_EQ(reg.ReadString("Name"), "Zo\xC3\xAB \xE2\x82\xAC \xF0\x9F\x98\x80");
    EXPECT_EQ(reg.ReadInteger("Count"), 42);
    ASSERT_TRUE(reg.OpenKey("\\Software\\Orvo Group\\Pelorant\\Tip Wizard", false));
    EXPECT_EQ(reg.ReadString("Enabled"), "0");
    ASSERT_TRUE(reg.WriteString("Seen", "1"));
    ResetRegistryCache();
    TRegistry again;
    ASSERT_TRUE(again.OpenKeyReadOnly("\\Software\\Other Program"));
    EXPECT_EQ(again.ReadString("Name"), "Zo\xC3\xAB \xE2\x82\xAC \xF0\x9F\x98\x80");
    EXPECT_TRUE(TakeSetAsideHiveFiles().empty());
  }
}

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
  auto marker = [](int round) { return "Windows Registry Editor Version 5.00\n\n; round " + std::to_string(round) + "\n"; };
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    testenv::WriteFileBytes(HivePath(), marker(round));
    fs::resize_file(HivePath(), 64 * 1024 * 1024 + 1);  // sparse
    ResetRegistryCache();
    TRegistry reg;
    EXPECT_FALSE(reg.KeyExists("\\Software"));
    ASSERT_TRUE(reg.OpenKey("\\Software\\App", true));
    ASSERT_TRUE(reg.WriteString("After", "a"));
    const std::string kept = round == 1 ? aside : aside + "-2";
    EXPECT_EQ(TakeSetAsideHiveFiles(), std::vector<std::string>{kept});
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
  EXPECT_FALSE(reg.KeyExists("\\Software"));
  ASSERT_TRUE(reg.OpenKey("\\Software\\App", true));
  ASSERT_TRUE(reg.WriteString("After", "a"));
  const std::string aside = hive + ".unreadable";
  EXPECT_EQ(TakeSetAsideHiveFiles(), std::vector<std::string>{aside});
  EXPECT_TRUE(TakeSetAsideHiveFiles().empty()) << "named once";
  checkAside(aside);
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(hive)));
  ResetRegistryCache();
  TRegistry again;
  ASSERT_TRUE(again.OpenKeyReadOnly("\\Software\\App"));
  EXPECT_EQ(again.ReadString("After"), "a");
}

TEST_F(RegistryFilesTest, AHiveThatIsALinkToItselfIsKeptAsideNotReplaced) {
  fs::create_directories(WindowsDirectory());
  const fs::path self = fs::path(HivePath()).filename();
  fs::create_symlink(self, HivePath());  // opening it fails with ELOOP, for root too
  ExpectKeptAsideByTheFirstSave(HivePath(), [&](const std::string& aside) {
    ASSERT_TRUE(fs::is_symlink(fs::symlink_status(aside)));
    EXPECT_EQ(fs::read_symlink(aside), self);
  });
}

TEST_F(RegistryFilesTest, AHiveTheUserCannotReadIsKeptAsideNotReplaced) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  const std::string text = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Old]\n\"K\"=\"v\"\n";
  fs::create_directories(WindowsDirectory());
  testenv::WriteFileBytes(HivePath(), text);
  fs::permissions(HivePath(), fs::perms::none);
  ExpectKeptAsideByTheFirstSave(HivePath(), [&](const std::string& aside) {
    ASSERT_TRUE(fs::is_regular_file(aside));
    fs::permissions(aside, fs::perms::owner_read);
    EXPECT_EQ(testenv::ReadFileBytes(aside), text);
  });
}

// Settings kept in another folder (a dotfile folder), the hive linked to
// them: every save goes to the linked file, and the links stay links.
TEST_F(RegistryFilesTest, AHiveThatIsALinkStaysALinkAndItsTargetGetsTheSave) {
  const std::string dir = WindowsDirectory();
  const std::string dotfiles = fs::path(dir).parent_path().parent_path() / "dotfiles";
  const std::string target = dotfiles + "/user.reg";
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
    for (const auto& [link, to] : c.Links) fs::create_symlink(to, link);
    ResetRegistryCache();
    for (const char* value : {"First", "Second"}) {
      TRegistry reg;
      ASSERT_TRUE(reg.OpenKey("\\Software\\App", true));
      ASSERT_TRUE(reg.WriteString(value, value)) << RegistrySaveError();
    }
    for (const auto& [link, to] : c.Links) {
      ASSERT_TRUE(fs::is_symlink(fs::symlink_status(link))) << link;
      EXPECT_EQ(fs::read_symlink(link), to);
    }
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
    const std::string text = testenv::ReadFileBytes(target);
    EXPECT_NE(text.find("\"Second\"=\"Second\""), std::string::npos) << text;
    EXPECT_EQ(text.find("\"Kept\"=\"k\"") != std::string::npos, c.TargetExists) << text;
    for (const std::string& folder : {dir, dotfiles})
      for (const auto& e : fs::directory_iterator(folder))
        EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
    ResetRegistryCache();
    TRegistry again;
    ASSERT_TRUE(again.OpenKeyReadOnly("\\Software\\App"));
    EXPECT_EQ(again.ReadString("First"), "First");
  }
}

TEST_F(RegistryFilesTest, AFailedSaveSaysWhy) {
  const std::string dir = WindowsDirectory();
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
    EXPECT_EQ(RegistrySaveError().substr(0, c.Reason.size()), c.Reason);
    fs::remove_all(dir);
    ASSERT_TRUE(reg.OpenKey("\\Software\\App", true));
    EXPECT_EQ(RegistrySaveError(), "") << "a save that succeeds clears it";
  }
}

}  // namespace
