// What the program says at its end about settings it could not keep: a save
// that failed, and a settings file it could not read and kept aside.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sys/stat.h>

#include "AppTestSupport.h"
#include "HiveFixture.h"
#include "PipeRelease.h"
#include "TestEnv.h"
#include "app/Program.h"
#include "app/startup/Startup.h"
#include "platform/Folders.h"
#include "platform/Registry.h"

namespace {

namespace fs = std::filesystem;

class SettingsMessagesTest : public testenv::THiveTest {
 protected:
  void SetUp() override {
    THiveTest::SetUp();
    apptest::ResetProgramState();
  }
  void TearDown() override {
    DestroyWindows();
    THiveTest::TearDown();
    apptest::ResetProgramState();
  }
  // The texts of the boxes about settings (the vendor table's is another).
  static std::vector<QString> SettingsBoxes() {
    std::vector<QString> texts;
    for (const auto& box : apptest::ShownBoxes())
      if (box.Text.contains(QStringLiteral("settings"))) {
        EXPECT_EQ(box.Caption, "Pelorant");
        EXPECT_EQ(box.Icon, QMessageBox::Warning);
        texts.push_back(box.Text);
      }
    return texts;
  }
};

TEST_F(SettingsMessagesTest, ASaveThatFailsAtTheEndIsSaidOnceWithItsReason) {
  CreateWindows();
  const std::string before = testenv::ReadFileBytes(HivePath());
  fs::remove(HivePath() + ".lock");
  ASSERT_EQ(mkfifo((HivePath() + ".lock").c_str(), 0600), 0);
  testenv::TPipeRelease release(HivePath() + ".lock");
  apptest::ShownBoxes().clear();
  const auto start = std::chrono::steady_clock::now();
  DestroyWindows();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_FALSE(release.Released()) << "the end waited on the pipe";
  EXPECT_EQ(SettingsBoxes(), std::vector<QString>{QString::fromStdString(
                                 "Pelorant could not save its settings: the lock file " + HivePath() +
                                 ".lock is not a regular file.")});
  EXPECT_EQ(testenv::ReadFileBytes(HivePath()), before);
}

TEST_F(SettingsMessagesTest, AnUnreadableSettingsFileIsKeptAsideAndSaidOnce) {
  fs::create_directories(WindowsDirectory());
  testenv::WriteFileBytes(HivePath(), "Windows Registry Editor Version 5.00\n\n");
  fs::resize_file(HivePath(), 64 * 1024 * 1024 + 1);
  ResetRegistryCache();
  CreateWindows();
  apptest::ShownBoxes().clear();
  DestroyWindows();
  EXPECT_EQ(SettingsBoxes(), std::vector<QString>{QString::fromStdString(
                                 "Pelorant could not read its settings file, so its settings were reset. "
                                 "The old file was kept as " +
                                 HivePath() + ".unreadable.")});
  EXPECT_EQ(fs::file_size(HivePath() + ".unreadable"), 64u * 1024 * 1024 + 1);
  EXPECT_LT(fs::file_size(HivePath()), 64u * 1024);
  TRegistry reg;
  EXPECT_TRUE(reg.KeyExists("\\Software\\Orvo Group\\Pelorant\\Tip Wizard"));
}

}  // namespace
