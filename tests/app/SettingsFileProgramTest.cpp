// The program itself, started on settings files it must not write through:
// the start reads them at once, as the defaults, and its save leaves them
// as they were; a file that is no hive is kept aside and the settings take
// its place; a chain as long as the system follows is followed.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FileEntries.h"
#include "TestEnv.h"

namespace {

namespace fs = std::filesystem;

const std::string kHeader = "Windows Registry Editor Version 5.00\n";
const char* const kLock = "HKEY_CURRENT_USER.reg.lock";

// Starts the program with its settings in configHome and ends it once the
// save it makes at its start is done, seen as the first close of the hive's
// lock file. It is ended by SIGKILL, so that no other save follows. False
// when that save does not come.
bool RunUntilTheStartSave(const std::string& configHome, QString& output) {
  const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (watch < 0 || inotify_add_watch(watch, (configHome + "/Pelorant").c_str(), IN_CLOSE) < 0) {
    ADD_FAILURE() << "inotify: " << errno;
    if (watch >= 0) close(watch);
    return false;
  }
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("XDG_CONFIG_HOME", QString::fromStdString(configHome));
  QProcess p;
  p.setProcessEnvironment(env);
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(QStringLiteral(PELORANT_BINARY_DIR "/app/Pelorant"), {});
  bool saved = false;
  if (p.waitForStarted(30000)) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!saved && std::chrono::steady_clock::now() < deadline && !p.waitForFinished(0)) {
      pollfd fd{watch, POLLIN, 0};
      if (poll(&fd, 1, 100) <= 0) continue;
      alignas(inotify_event) char buf[4096];
      const ssize_t n = read(watch, buf, sizeof buf);
      for (ssize_t i = 0; i < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buf + i);
        if (e->len && std::string(e->name) == kLock) saved = true;
        i += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
  }
  close(watch);
  p.kill();
  p.waitForFinished(30000);
  output = QString::fromLocal8Bit(p.readAll());
  return saved;
}

struct TProgramCase {
  const char* Case;
  bool RootOnly;
  // Makes the hive in folder, from folder elsewhere; returns the check of
  // what the start's save left, or none when everything must be as it was.
  std::function<std::function<void()>(const std::string& folder, const std::string& elsewhere)> Prepare;
};

TEST(SettingsFileProgramTest, TheStartReadsWhatIsNoSettingsFileAtOnceAndReplacesNoneOfIt) {
  const bool root = geteuid() == 0;
  const std::string device = testenv::LinkableDevice(testenv::MakeTempDir("device"));
  const std::string notes = "Shopping\n[HKEY_CURRENT_USER\\Software\\Notes]\n\"Milk\"=\"2\"\n";
  const std::string kept = kHeader + "\n[HKEY_CURRENT_USER\\Software\\Kept]\n\"K\"=\"k\"\n";
  const std::string ours = "[HKEY_CURRENT_USER\\Software\\Orvo Group\\Pelorant";
  // The hive the start saved into file, with notes kept aside beside it.
  auto keptAside = [&](const std::string& file, const std::string& hive) {
    return [=] {
      EXPECT_EQ(testenv::ReadFileBytes(file + ".unreadable"), notes);
      ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
      const std::string saved = testenv::ReadFileBytes(file);
      EXPECT_EQ(saved.rfind(kHeader, 0), 0u) << saved;
      EXPECT_NE(saved.find(ours), std::string::npos) << saved;
      EXPECT_EQ(saved.find("Notes"), std::string::npos) << saved;
      if (file != hive) {
        ASSERT_TRUE(fs::is_symlink(fs::symlink_status(hive)));
        EXPECT_EQ(fs::read_symlink(hive), file);
        EXPECT_FALSE(fs::exists(fs::symlink_status(hive + ".unreadable")));
      }
    };
  };
  const TProgramCase cases[] = {
      {"link to a named pipe", false,
       [](const std::string& folder, const std::string& elsewhere) {
         EXPECT_EQ(mkfifo((elsewhere + "/pipe").c_str(), 0600), 0);
         fs::create_symlink(elsewhere + "/pipe", folder + "/HKEY_CURRENT_USER.reg");
         return std::function<void()>();
       }},
      {"link to a device", false,
       [&](const std::string& folder, const std::string&) {
         fs::create_symlink(device, folder + "/HKEY_CURRENT_USER.reg");
         const testenv::TEntry before = testenv::EntryAt(device);
         return std::function<void()>([device, before] { EXPECT_TRUE(testenv::EntryAt(device) == before); });
       }},
      {"text file that is no hive", false,
       [&](const std::string& folder, const std::string&) {
         testenv::WriteFileBytes(folder + "/HKEY_CURRENT_USER.reg", notes);
         return std::function<void()>(keptAside(folder + "/HKEY_CURRENT_USER.reg", folder + "/HKEY_CURRENT_USER.reg"));
       }},
      {"link to a text file that is no hive", false,
       [&](const std::string& folder, const std::string& elsewhere) {
         testenv::WriteFileBytes(elsewhere + "/notes.txt", notes);
         fs::create_symlink(elsewhere + "/notes.txt", folder + "/HKEY_CURRENT_USER.reg");
         return std::function<void()>(keptAside(elsewhere + "/notes.txt", folder + "/HKEY_CURRENT_USER.reg"));
       }},
      {"chain of 40 links", false,
       [&](const std::string& folder, const std::string& elsewhere) {
         const std::string end = elsewhere + "/user.reg";
         testenv::WriteFileBytes(end, kept);
         testenv::MakeLinkChain(folder + "/HKEY_CURRENT_USER.reg", elsewhere, 40, end);
         auto links = testenv::Entries({folder, elsewhere});
         links.erase(end);
         return std::function<void()>([=] {
           auto now = testenv::Entries({folder, elsewhere});
           now.erase(end);
           EXPECT_TRUE(now == links) << "a link was replaced";
           ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(end)));
           const std::string saved = testenv::ReadFileBytes(end);
           EXPECT_NE(saved.find(ours), std::string::npos) << saved;
           EXPECT_NE(saved.find("\"K\"=\"k\""), std::string::npos) << saved;
         });
       }},
      // Root with another user's settings folder, whose link leads to a
      // file that only root may read and write.
      {"another user's link", true,
       [&](const std::string& folder, const std::string& elsewhere) {
         testenv::WriteFileBytes(elsewhere + "/secret.reg", kept);
         fs::permissions(elsewhere + "/secret.reg", fs::perms::owner_read | fs::perms::owner_write);
         fs::create_symlink(elsewhere + "/secret.reg", folder + "/HKEY_CURRENT_USER.reg");
         EXPECT_EQ(lchown((folder + "/HKEY_CURRENT_USER.reg").c_str(), 65534, 65534), 0) << errno;
         return std::function<void()>();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    if (c.RootOnly && !root) {
      std::cout << "[ SKIPPED  ] " << c.Case << ": only root may give a link to another user\n";
      continue;
    }
    if (c.Case == std::string("link to a device") && device.empty()) {
      std::cout << "[ SKIPPED  ] " << c.Case << ": no device node may be made here\n";
      continue;
    }
    const std::string config = testenv::MakeTempDir("program-settings");
    const std::string folder = config + "/Pelorant";
    const std::string elsewhere = testenv::MakeTempDir("program-settings-elsewhere");
    fs::create_directories(folder);
    const std::function<void()> check = c.Prepare(folder, elsewhere);
    const auto before = testenv::Entries({folder, elsewhere});

    QString output;
    ASSERT_TRUE(RunUntilTheStartSave(config, output)) << "the start made no save\n" << output.toStdString();
    if (check) check();
    else EXPECT_TRUE(testenv::Entries({folder, elsewhere}) == before) << "something there was replaced or made";
    for (const auto& e : fs::directory_iterator(folder))
      EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
  }
  struct stat null {};
  ASSERT_EQ(stat("/dev/null", &null), 0);
  EXPECT_TRUE(S_ISCHR(null.st_mode)) << "/dev/null is no longer a device";
}

}  // namespace
