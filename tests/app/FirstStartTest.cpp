// What a new user meets on the first starts: the command-line trace opens
// without a window manager's activation, a relative path becomes a full
// one, the recent files show after a restart, captions are the windows' own,
// and the main window keeps its design size with a trace loaded.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <functional>
#include <QFileDialog>
#include <QLabel>
#include <QTabWidget>
#include <QTest>
#include <filesystem>
#include <unistd.h>

#include "AppTestSupport.h"
#include "TestEnv.h"
#include "app/Main.h"
#include "library/ElidedLabel.h"
#include "app/Program.h"
#include "app/RegistrySettings.h"
#include "app/startup/Startup.h"
#include "engine/CommonData.h"
#include "engine/Trace.h"
#include "platform/Registry.h"

namespace {

// Both names are relative and go through testenv::DataPath before use.
const char* const kEthernetTrace = "snoop/eth-snoop.snoop";
const char* const kTokenRingTrace = "tokenring/ring.snoop";

// Each test creates the windows itself, because what it stores beforehand (CommandLineArgument,
// the registry, the current directory) has to be in place when CreateWindows runs.
class FirstStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    apptest::ResetProgramState();
    TraceFileName.clear();
  }
  void TearDown() override {
    // The windows go before the program state is reset, the same order the loops below use between
    // their rounds.
    DestroyWindows();
    TraceFileName.clear();
    apptest::ResetProgramState();
  }

  // Pumps events until the condition holds or the time is up.
  static bool WaitFor(const std::function<bool()>& condition, int ms = 20000) {
    // The condition is tested before the clock, so one that already holds returns true without
    // pumping any events. The limit is checked between waits of 10 ms, so a false result can come
    // slightly after ms.
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
      if (clock.elapsed() > ms) return false;
      QTest::qWait(10);
    }
    return true;
  }
  // A non-empty status panel 1 stands for a loaded trace; the first test also relies on it being
  // empty again after Close1.
  static bool Opened() { return MainForm && !MainForm->StatusPanel(1)->text().isEmpty(); }
  // Waiting for Opened() || Refused() ends as soon as a message box with this caption is recorded,
  // instead of running out the 20 seconds; the tests then check which of the two it was.
  static bool Refused() {
    for (const auto& box : apptest::ShownBoxes())
      if (box.Caption == "Open Trace File") return true;
    return false;
  }
};

// What a window manager that never activates new windows leaves: the
// window is shown but hears of no activation.
class TNoActivation : public QObject {
 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    // Returning true stops the event before the window's own handlers see it; other events pass
    // through.
    return event->type() == QEvent::ActivationChange || event->type() == QEvent::WindowActivate;
  }
};

TEST_F(FirstStartTest, TheCommandLineTraceOpensOnceWhenTheWindowIsShownWithoutActivation) {
  CommandLineArgument = testenv::DataPath(kEthernetTrace);
  CreateWindows();
  ASSERT_NE(MainForm, nullptr);
  auto* openBtn = MainForm->findChild<QAction*>(QStringLiteral("OpenBtn"));
  TNoActivation noActivation;
  // The filter has to be in place before show(), which may already bring the first activation.
  MainForm->installEventFilter(&noActivation);
  MainForm->show();
  ASSERT_TRUE(WaitFor([] { return Opened() || Refused(); }));
  EXPECT_FALSE(Refused());
  EXPECT_EQ(TraceFileName, CommandLineArgument);
  EXPECT_TRUE(openBtn->isEnabled());
  EXPECT_TRUE(MainForm->findChild<QTabWidget*>(QStringLiteral("MainPageControl"))->isVisible());

  // Once only: closing the trace and showing or activating the window again
  // opens nothing.
  MainForm->findChild<QAction*>(QStringLiteral("Close1"))->trigger();
  MainForm->hide();
  MainForm->show();
  // From here activation reaches the window again, so the second half covers both showing and
  // activating.
  MainForm->removeEventFilter(&noActivation);
  MainForm->activateWindow();
  // Nothing is expected to happen, so there is no condition to wait for; the fixed pause gives a
  // wrong second opening time to show up.
  QTest::qWait(100);
  EXPECT_TRUE(TraceFileName.empty());
  EXPECT_TRUE(MainForm->StatusPanel(1)->text().isEmpty());
}

TEST_F(FirstStartTest, ARelativeCommandLinePathIsKeptAsAFullPath) {
  // canonical() resolves symbolic links in the temporary directory. The current directory is
  // reported with links resolved, so without this the string comparisons with full could fail on
  // the same file.
  const std::string dir = std::filesystem::canonical(testenv::MakeTempDir("relative-argument")).string();
  std::filesystem::create_directories(dir + "/traces");
  std::filesystem::copy_file(testenv::DataPath(kEthernetTrace), dir + "/traces/eth.snoop");
  const std::string full = dir + "/traces/eth.snoop";
  // Both spellings name the same file, and the second also needs its "traces/.." folded away to
  // equal full.
  const char* const given[] = {"traces/eth.snoop", "./traces/../traces/eth.snoop"};
  const std::filesystem::path before = std::filesystem::current_path();
  for (const char* argument : given) {
    SCOPED_TRACE(argument);
    // The relative argument only means something from dir, so the directory changes before the
    // windows are created and stays until the wait is over.
    std::filesystem::current_path(dir);
    CommandLineArgument = argument;
    CreateWindows();
    ASSERT_NE(MainForm, nullptr);
    MainForm->show();
    const bool done = WaitFor([] { return Opened() || Refused(); });
    std::filesystem::current_path(before);  // Reopen works from anywhere now
    // Asserted only after the directory is restored, since a failed ASSERT leaves the test at
    // once.
    ASSERT_TRUE(done);
    EXPECT_FALSE(Refused());
    EXPECT_EQ(TraceFileName, full);
    EXPECT_EQ(MainForm->RecentFiles().front(), full);
    EXPECT_EQ(LastDirectory, dir + "/traces");
    EXPECT_EQ(MainForm->FilePanel()->WholeText(), QStringLiteral("Sun Snoop file ") + QString::fromStdString(full));
    DestroyWindows();
    apptest::ResetProgramState();
  }
}

TEST_F(FirstStartTest, TheRecentFilesOfTheLastRunShowInTheMenuAtStart) {
  // Value i belongs to menu item MRU(i+1). The gaps check that an empty entry hides its own item
  // without moving the later ones up: index 7 stays "&8".
  const char* const stored[kRecentFileCount] = {"/traces/a.snoop", "", "/traces/b&c.cap", "", "", "", "", "/x/h.enc"};
  {
    // The inner block closes the registry object before CreateWindows reads the list.
    TRegistry reg(THive::CurrentUser);
    ASSERT_TRUE(reg.OpenKey(std::string(kSettingsKey) + "\\Recent Files", true));
    for (int i = 0; i < kRecentFileCount; ++i) reg.WriteString(std::to_string(i), stored[i]);
  }
  CreateWindows();
  ASSERT_NE(MainForm, nullptr);
  // The first ampersand marks the shortcut digit; one inside a path is doubled so that it shows as
  // a character, as "b&c.cap" becomes "b&&c.cap". A null pointer means the item is hidden.
  const char* const captions[kRecentFileCount] = {"&1 /traces/a.snoop", nullptr, "&3 /traces/b&&c.cap", nullptr,
                                                  nullptr, nullptr, nullptr, "&8 /x/h.enc"};
  for (int i = 0; i < kRecentFileCount; ++i) {
    SCOPED_TRACE(i);
    auto* item = MainForm->findChild<QAction*>(QStringLiteral("MRU%1").arg(i + 1));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->isVisible(), captions[i] != nullptr);
    if (captions[i]) {
      EXPECT_EQ(item->text(), QString::fromLatin1(captions[i]));
    }
  }
}

TEST_F(FirstStartTest, CaptionsAreTheWindowsOwnWithoutTheApplicationName) {
  // An explicit display name would be appended to every caption by the
  // platform; without one it follows the application's name.
  const QString before = QCoreApplication::applicationName();
  SetApplicationNames();
  // Had SetApplicationNames set a display name, that name would still be returned here instead of
  // "ProbeName".
  QCoreApplication::setApplicationName(QStringLiteral("ProbeName"));
  EXPECT_EQ(QGuiApplication::applicationDisplayName(), QStringLiteral("ProbeName"));
  QCoreApplication::setApplicationName(before);

  CreateWindows();
  ASSERT_NE(MainForm, nullptr);
  MainForm->show();
  // The trailing space is part of the caption.
  ASSERT_TRUE(WaitFor([] { return MainForm->windowTitle() == QStringLiteral("Pelorant Quendarix (tm) "); }));
  // The QWindow's title is checked besides the widget's, as it is the one handed to the platform;
  // windowHandle() needs the native window that show() creates.
  EXPECT_EQ(MainForm->windowHandle()->title(), QStringLiteral("Pelorant Quendarix (tm) "));
  EXPECT_EQ(MainForm->OpenDialog()->windowTitle(), QStringLiteral("Open Trace File"));
}

TEST_F(FirstStartTest, TheMainWindowKeepsItsDesignSizeWithATraceOnEveryPage) {
  for (const char* trace : {kEthernetTrace, kTokenRingTrace}) {
    SCOPED_TRACE(trace);
    CreateWindows();
    ASSERT_NE(MainForm, nullptr);
    MainForm->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(MainForm));
    EXPECT_EQ(MainForm->size(), QSize(850, 643));
    // ProcessFile is given only the form, so the path is passed through this global.
    TraceFileName = testenv::DataPath(trace);
    MainForm->ProcessFile(MainForm);
    // There is no wait: the trace has to be loaded by the time ProcessFile returns.
    ASSERT_TRUE(Opened());
    auto* pages = MainForm->findChild<QTabWidget*>(QStringLiteral("MainPageControl"));
    for (int i = 0; i < pages->count(); ++i) {
      pages->setCurrentIndex(i);
      // Lets pending layout events run, so that a page that would stretch the window has done so
      // before the size is read.
      QTest::qWait(10);
      EXPECT_EQ(MainForm->size(), QSize(850, 643)) << pages->tabText(i).toStdString();
      // A layout that needs more than 643 in height would push the window past its design size.
      EXPECT_LE(MainForm->minimumSizeHint().height(), 643) << pages->tabText(i).toStdString();
    }
    DestroyWindows();
    // The placement is read after DestroyWindows and has to hold the same 850 by 643 after every
    // page was shown.
    TRegistry reg(THive::CurrentUser);
    ASSERT_TRUE(reg.OpenKeyReadOnly(kPlacementKey));
    const auto saved = DecodeFormPlacement(reg.ReadBinary("MainForm").value_or(std::vector<uint8_t>{}));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->Width, 850);
    EXPECT_EQ(saved->Height, 643);
    apptest::ResetProgramState();
  }
}

}  // namespace
