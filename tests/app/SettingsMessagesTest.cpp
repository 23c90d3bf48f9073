// What the program says at its end about settings it could not keep: a save
// that failed, a settings file it could not read and kept aside, one with
// lines it could not read, kept aside as it was.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <sys/stat.h>

#include "AppTestSupport.h"
#include "HiveFixture.h"
#include "PipeRelease.h"
#include "TestEnv.h"
#include "app/Main.h"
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

// Settings the program cannot keep are said once, at the end, however many
// saves the session made: a hive that leads to a pipe is never replaced;
// notes linked in its place are kept aside as themselves.
TEST_F(SettingsMessagesTest, ASettingsFileThatCannotBeKeptIsSaidOnceAtTheEnd) {
  const std::string side = testenv::MakeTempDir("linked");
  const std::string pipe = side + "/pipe";
  const std::string notes = side + "/notes.txt";
  const struct {
    const char* Case;
    std::function<void()> Prepare;
    std::string Said;
  } cases[] = {
      {"link to a named pipe", [&] { ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0); fs::create_symlink(pipe, HivePath()); },
       "Pelorant could not save its settings: " + HivePath() + " leads to " + pipe +
           ", a named pipe, not a settings file."},
      {"link to a text file",
       [&] {
         testenv::WriteFileBytes(notes, "Shopping: milk, bread\n");
         fs::create_symlink(notes, HivePath());
       },
       "Pelorant could not read its settings file, so its settings were reset. The old file was kept as " + notes +
           ".unreadable."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    fs::remove_all(WindowsDirectory());
    fs::create_directories(WindowsDirectory());
    c.Prepare();
    ResetRegistryCache();
    apptest::ShownBoxes().clear();
    std::optional<testenv::TPipeRelease> release;
    if (fs::is_fifo(HivePath())) release.emplace(pipe);
    CreateWindows();
    {
      TRegistry reg;  // a save in the session, as a dialog's makes
      reg.OpenKey("\\Software\\Orvo Group\\Pelorant\\Session", true);
    }
    DestroyWindows();
    if (release) {
      EXPECT_FALSE(release->Released()) << "the start waited on the pipe";
    }
    release.reset();
    EXPECT_EQ(SettingsBoxes(), std::vector<QString>{QString::fromStdString(c.Said)});
    ASSERT_TRUE(fs::is_symlink(fs::symlink_status(HivePath())));
  }
  struct stat st {};
  ASSERT_EQ(lstat(pipe.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(testenv::ReadFileBytes(notes + ".unreadable"), "Shopping: milk, bread\n");
}

// A damaged line, a section line or a value line under a sound section,
// makes the reader skip it (a section's values with it); the save keeps the
// file as it was aside, so nothing is dropped unsaid, and the end names the
// sections it left out, three at most.
TEST_F(SettingsMessagesTest, ASettingsFileWithLinesThatCannotBeReadIsKeptAsItWasAndSaid) {
  const std::string sw = "HKEY_CURRENT_USER\\Software\\";
  const std::string counts = "[" + sw + "Counts]\n\"Good\"=dword:00000007\n";
  const std::string value = "\"Kept\"=\"the value under it\"\n";
  auto damagedValues = [&](const std::string& section) { return "[" + sw + section + "]\n\"Bad\"=dword:zz\n"; };
  const struct {
    const char* Case;
    std::string Lines;   // after the sound [Read] section
    std::string Places;  // where the box says the lines left out are
    bool CountsKept;     // the good value beside the damaged one goes on
  } cases[] = {
      {"a NUL after the closing bracket", std::string("[" + sw + "Notes]") + '\0' + "\n" + value,
       "in [" + sw + "Notes]", false},
      // The name is cut to 100 characters: 27 of them before the k's.
      {"a key of 100,000 characters", "[" + sw + std::string(100000, 'k') + "]\n" + value,
       "in [" + sw + std::string(73, 'k') + "...]", false},
      {"a dword that is no number", counts + "\"Count\"=dword:zz\n", "in [" + sw + "Counts]", true},
      {"a text without its closing quote", counts + "\"Name\"=\"no closing quote\n", "in [" + sw + "Counts]", true},
      {"hex with half a byte", counts + "\"A\"=hex:4\n", "in [" + sw + "Counts]", true},
      {"a dword of nine digits", counts + "\"Big\"=dword:123456789\n", "in [" + sw + "Counts]", true},
      {"two sections", damagedValues("A") + counts + "\"C\"=dword:\n",
       "in [" + sw + "A] and [" + sw + "Counts]", true},
      // A section met again, in another case, is the same section.
      {"five sections, one twice, and a value before any", "",
       "before the first section and in [" + sw + "A], [" + sw + "B], [" + sw + "C] and 2 more sections", false},
      {"four sections", damagedValues("A") + damagedValues("B") + damagedValues("C") + damagedValues("D"),
       "in [" + sw + "A], [" + sw + "B], [" + sw + "C] and 1 more section", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    fs::remove_all(WindowsDirectory());
    std::string lines = c.Lines;
    std::string start = "Windows Registry Editor Version 5.00\n\n";
    if (lines.empty()) {
      start += "\"Early\"=\"before any section\"\n\n";
      for (const char* section : {"A", "B", "C", "D", "E"}) lines += damagedValues(section);
      lines += "[hkey_current_user\\software\\a]\n\"Again\"=hex:zz\n";
    }
    const std::string text = start + "[" + sw + "Read]\n\"R\"=\"r\"\n\n" + lines;
    fs::create_directories(WindowsDirectory());
    testenv::WriteFileBytes(HivePath(), text);
    ResetRegistryCache();
    apptest::ShownBoxes().clear();
    CreateWindows();
    DestroyWindows();
    EXPECT_EQ(SettingsBoxes(), std::vector<QString>{QString::fromStdString(
                                   "Pelorant could not read some lines of its settings file and left them out of "
                                   "its settings. The lines left out are " + c.Places +
                                   ". The file as it was is kept as " + HivePath() + ".unreadable.")});
    // Compared whole, shown in part: the long key would fill the log.
    const std::string aside = testenv::ReadFileBytes(HivePath() + ".unreadable");
    EXPECT_TRUE(aside == text) << "kept aside: " << aside.size() << " bytes: " << aside.substr(0, 200);
    const std::string saved = testenv::ReadFileBytes(HivePath());
    EXPECT_NE(saved.find("[" + sw + "Read]\n\"R\"=\"r\"\n"), std::string::npos) << saved.substr(0, 200);
    EXPECT_EQ(saved.find("[" + sw + "Counts]\n\"Good\"=dword:00000007\n") != std::string::npos, c.CountsKept)
        << saved.substr(0, 300);
    EXPECT_NE(saved.find("[" + sw + "Orvo Group\\Pelorant"), std::string::npos) << saved.substr(0, 200);
  }
}

// Section names come from the settings file: a box shows its text as
// written, a name that looks like markup included.
TEST_F(SettingsMessagesTest, AMessageBoxShowsMarkupInItsTextAsWritten) {
  const QString text = QStringLiteral("The lines left out are in [HKEY_CURRENT_USER\\Software\\<b>Notes</b>].");
  bool plain = false, seen = false;
  QTimer::singleShot(0, [&] {
    seen = QTest::qWaitFor([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; },
                           10000);
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    plain = label && label->text() == text && label->textFormat() == Qt::PlainText;
    box->accept();
  });
  ShowMainMessageBox(QMessageBox::Warning, QStringLiteral("Pelorant"), text);
  EXPECT_TRUE(seen) << "no box was shown";
  EXPECT_TRUE(plain) << "the box takes its text for markup";
}

}  // namespace
