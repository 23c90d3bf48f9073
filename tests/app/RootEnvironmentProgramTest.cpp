// Both programs run by root with an ordinary user's folders in the
// environment (sudo -E): each ends at once with status 1 and one line, and
// nothing of the user's, nor of root's behind the user's links, changes.
// With root's own folders both still run.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <algorithm>
#include <filesystem>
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

const QString kPelorant = QStringLiteral(PELORANT_BINARY_DIR "/app/Pelorant");
const QString kRegTool = QStringLiteral(PELORANT_BINARY_DIR "/regtool/VostrelProject");

// Root's own folders below base, and nothing of anyone else's: what a run
// as root with its own environment (sudo -H, a login shell) has.
QProcessEnvironment RootsEnvironment(const std::string& base) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* v : {"XDG_CONFIG_DIRS", "QT_PLUGIN_PATH", "QT_QPA_PLATFORM_PLUGIN_PATH", "QML_IMPORT_PATH",
                        "QML2_IMPORT_PATH", "QT_QPA_FONTDIR", "QT_LOGGING_CONF", "FONTCONFIG_FILE", "FONTCONFIG_PATH",
                        "FONTCONFIG_SYSROOT", "QTWEBENGINEPROCESS_PATH", "QTWEBENGINE_RESOURCES_PATH",
                        "QTWEBENGINE_LOCALES_PATH", "QTWEBENGINE_DICTIONARIES_PATH"})
    env.remove(v);
  const std::pair<const char*, const char*> folders[] = {
      {"HOME", "home"},          {"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"},
      {"XDG_CACHE_HOME", "cache"}, {"XDG_STATE_HOME", "state"},   {"XDG_RUNTIME_DIR", "runtime"},
      {"TMPDIR", "tmp"},         {"XDG_DATA_DIRS", "system"}};
  for (const auto& [variable, folder] : folders) {
    const std::string path = base + "/" + folder;
    fs::create_directories(path);
    fs::permissions(path, fs::perms::owner_all);
    env.insert(variable, QString::fromStdString(path));
  }
  env.insert("QT_QPA_PLATFORM", "offscreen");
  return env;
}

// A program that would be registered: root's, in root's folder.
std::string RootsProgram(const std::string& base) {
  const std::string path = base + "/bin/Pelorant";
  fs::create_directories(base + "/bin");
  testenv::WriteFileBytes(path, "#!/bin/sh\nexit 0\n");
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  return path;
}

struct TRun {
  std::unique_ptr<QProcess> Process = std::make_unique<QProcess>();
  std::string Case;
};

// Waits for the run's end, until the runs' common deadline; one still
// running then is ended as a user would end it (SIGTERM, which writes its
// settings), then killed, and fails the case.
void Finish(TRun& run, const QDeadlineTimer& deadline) {
  QProcess& p = *run.Process;
  if (!p.waitForFinished(std::max<qint64>(deadline.remainingTime(), 1))) {
    ADD_FAILURE() << run.Case << ": still running";
    p.terminate();
    if (!p.waitForFinished(30000)) {
      p.kill();
      p.waitForFinished(30000);
    }
  }
}

TEST(RootEnvironmentProgramTest, RootWithAUsersFolderRefusesAtOnceAndTouchesNothing) {
  if (geteuid() != 0) GTEST_SKIP() << "the case is root's run with another user's environment";
  const std::string root = testenv::MakeTempDir("rootenv-program");
  const std::string program = RootsProgram(root);

  // The user's folders, each in a folder of root's as a home is in /home;
  // the user's settings and data folders hold links into root's own file
  // and folder.
  const std::pair<const char*, std::string> variables[] = {
      {"HOME", root + "/home"},
      {"XDG_CONFIG_HOME", root + "/config"},
      {"XDG_DATA_HOME", root + "/data"},
      {"TMPDIR", root + "/tmp"},
      {"QT_PLUGIN_PATH", root + "/plugins"},
  };
  std::vector<std::string> users;
  for (const auto& [variable, folder] : variables) {
    fs::create_directories(folder);
    testenv::GiveToOrdinaryUser(folder);
    users.push_back(folder);
  }
  const std::string rootsFile = root + "/roots-file";
  testenv::WriteFileBytes(rootsFile, "root's own\n");
  const std::string rootsFolder = root + "/roots-folder";
  fs::create_directories(rootsFolder);
  testenv::WriteFileBytes(rootsFolder + "/kept.desktop", "[Desktop Entry]\nName=Kept\n");
  fs::create_symlink(rootsFile, root + "/config/QtProject.conf");
  testenv::GiveToOrdinaryUser(root + "/config/QtProject.conf");
  fs::create_directory_symlink(rootsFolder, root + "/data/applications");
  testenv::GiveToOrdinaryUser(root + "/data/applications");

  // The user's folders themselves and everything below them, as they stand.
  auto usersEntries = [&] {
    auto entries = testenv::Entries(users, true);
    for (const std::string& folder : users) entries[folder] = testenv::EntryAt(folder);
    return entries;
  };
  const auto usersBefore = usersEntries();
  const auto rootsBefore = testenv::Entries({rootsFolder}, true);
  const testenv::TEntry rootsFileBefore = testenv::EntryAt(rootsFile);

  const std::pair<QString, std::string> programs[] = {{kPelorant, "Pelorant"}, {kRegTool, "VostrelProject"}};
  std::vector<TRun> runs;
  std::vector<std::string> logs;
  for (const auto& [variable, value] : variables)
    for (const auto& [binary, name] : programs) {
      TRun& run = runs.emplace_back();
      run.Case = name + " with " + variable + "=" + value;
      QProcessEnvironment env = RootsEnvironment(root + "/env-" + std::to_string(runs.size()));
      env.insert(variable, QString::fromStdString(value));
      run.Process->setProcessEnvironment(env);
      QStringList args;
      if (binary == kRegTool) {
        logs.push_back(root + "/register-" + std::to_string(runs.size()) + ".log");
        args = {QStringLiteral("Open with Pelorant"), QString::fromStdString(program),
                QString::fromStdString(logs.back())};
      }
      run.Process->start(binary, args);
    }
  const QDeadlineTimer deadline(30000);
  for (size_t i = 0; i < runs.size(); ++i) {
    TRun& run = runs[i];
    SCOPED_TRACE(run.Case);
    Finish(run, deadline);
    QProcess& p = *run.Process;
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 1);
    const auto& [variable, value] = variables[i / 2];
    EXPECT_EQ(p.readAllStandardError().toStdString(),
              programs[i % 2].second + " does not run as root with another user's folders: " + variable + "=" +
                  value + " is nobody's. Run it as nobody, or as root with root's own folders (sudo -H).\n");
    EXPECT_TRUE(p.readAllStandardOutput().isEmpty());
  }
  for (const std::string& log : logs) EXPECT_FALSE(fs::exists(log)) << log;
  EXPECT_TRUE(usersEntries() == usersBefore) << "something of the user's changed or was made";
  EXPECT_TRUE(testenv::Entries({rootsFolder}, true) == rootsBefore) << "root's folder behind the user's link changed";
  EXPECT_TRUE(testenv::EntryAt(rootsFile) == rootsFileBefore) << "root's file behind the user's link changed";
}

TEST(RootEnvironmentProgramTest, RootWithItsOwnFoldersRunsBothPrograms) {
  const std::string root = testenv::MakeTempDir("rootenv-own");
  const std::string program = RootsProgram(root);
  const std::string log = root + "/register.log";

  TRun regtool{std::make_unique<QProcess>(), "VostrelProject"};
  regtool.Process->setProcessEnvironment(RootsEnvironment(root + "/regtool"));
  regtool.Process->start(kRegTool, {QStringLiteral("Open with Pelorant"), QString::fromStdString(program),
                                    QString::fromStdString(log)});
  // The quick way through the start-up: past the check, Pelorant comes to
  // look for its display.
  TRun pelorant{std::make_unique<QProcess>(), "Pelorant"};
  QProcessEnvironment env = RootsEnvironment(root + "/pelorant");
  for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(v);
  pelorant.Process->setProcessEnvironment(env);
  pelorant.Process->start(kPelorant, {});

  const QDeadlineTimer deadline(120000);
  Finish(pelorant, deadline);
  EXPECT_EQ(pelorant.Process->exitCode(), 1);
  const std::string said = pelorant.Process->readAllStandardError().toStdString();
  EXPECT_EQ(said.rfind("Pelorant: no display to show its windows on: ", 0), 0u) << said;

  Finish(regtool, deadline);
  EXPECT_EQ(regtool.Process->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(regtool.Process->exitCode(), 0) << regtool.Process->readAllStandardError().toStdString();
  const std::string written = testenv::ReadFileBytes(log);
  EXPECT_NE(written.find("RegDB Tree: trcFile\\Shell\\Open_with_Pelorant\r\n"), std::string::npos) << written;
  bool entry = false;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(root + "/regtool/data/applications", ec))
    entry = entry || e.path().extension() == ".desktop";
  EXPECT_TRUE(entry) << "no desktop entry in root's own data folder";
}

}  // namespace
