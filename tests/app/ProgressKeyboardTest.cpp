// The progress windows of a read ("Reading Trace File", then "Analyzing...")
// while the user has gone on in another application: under a window manager
// neither takes the keyboard from it, and as they go the main window is not
// brought back over it. The desktop run has openbox; another X client's
// window (xmessage) stands for the other application.
#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include "AppTestSupport.h"
#include "TestEnv.h"
#include "WindowWaits.h"
#include "app/Main.h"
#include "app/Program.h"
#include "app/Progress.h"
#include "engine/dialogs/ProcessTraceForm.h"

namespace {

constexpr int kBoundMs = 20000;

// The client windows from the bottom of the stack to its top, as the window
// manager keeps them (_NET_CLIENT_LIST_STACKING).
QList<WId> Stacking() {
  const QString out = windowwait::ToolOutput(QStringLiteral("xprop"),
                                             {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
  QList<WId> ids;
  for (const QRegularExpressionMatch& m : QRegularExpression(QStringLiteral("0x[0-9a-fA-F]+")).globalMatch(out))
    ids.append(WId(m.captured().toULongLong(nullptr, 16)));
  return ids;
}

class ProgressKeyboardTest : public apptest::TProgramTest {
 protected:
  void SetUp() override {
    if (!windowwait::OnX11() || windowwait::ToolOutput(QStringLiteral("sh"), {"-c", "command -v xmessage"}).isEmpty())
      GTEST_SKIP() << "needs an X server with a window manager, and xmessage";
    apptest::TProgramTest::SetUp();
  }
  void TearDown() override {
    if (FOther.state() != QProcess::NotRunning) {
      FOther.kill();
      FOther.waitForFinished(kBoundMs);
    }
    apptest::TProgramTest::TearDown();
  }
  QProcess FOther;
};

TEST_F(ProgressKeyboardTest, ProgressWindowsShownWhileAnotherApplicationHasTheKeyboardLeaveItThere) {
  if (windowwait::ActiveWindowId() == 0) GTEST_SKIP() << "needs a window manager (the desktop run has openbox)";
  ASSERT_TRUE(windowwait::WaitActive(MainForm));
  // Up long enough for the window manager to give them the keyboard.
  SetWaitTimesForTests({50, 1000});
  FOther.start(QStringLiteral("xmessage"), {"-title", "Another application", "another application"});
  ASSERT_TRUE(FOther.waitForStarted(kBoundMs));
  WId other = 0;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        other = windowwait::ToolOutput(QStringLiteral("xdotool"), {"search", "--name", "^Another application$"})
                    .trimmed()
                    .toULongLong();
        return other != 0 && windowwait::ActiveWindowId() == other && !MainForm->isActiveWindow();
      },
      kBoundMs))
      << "the other application never had the keyboard";

  // Watched while the read runs (it pumps the events).
  bool readingSeen = false, analysingSeen = false;
  QString keysTaken;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    readingSeen = readingSeen || ProcessTraceFileForm->isVisible();
    analysingSeen = analysingSeen || (Progress && Progress->isVisible());
    if (keysTaken.isEmpty() && windowwait::ActiveWindowId() != other)
      keysTaken = ProcessTraceFileForm->isVisible()       ? "while the reading window was up"
                  : Progress && Progress->isVisible() ? "while Analyzing... was up"
                                                      : "between the two";
  });
  watch.start(50);
  ASSERT_TRUE(apptest::ProcessTraceOnPage(
      testenv::GeneratedTrace("elsewhere.snoop", "--frames 3000 --clients 4 --servers 2 --seed 9"),
      "FileSummaryTabSheet"));
  watch.stop();
  EXPECT_TRUE(readingSeen && analysingSeen) << "reading " << readingSeen << ", analysing " << analysingSeen;
  EXPECT_EQ(keysTaken.toStdString(), "") << "the keyboard left the other application during it";

  // Nothing handed back later either, nor the main window raised over it.
  QTest::qWait(500);
  EXPECT_EQ(windowwait::ActiveWindowId(), other);
  EXPECT_FALSE(MainForm->isActiveWindow());
  const QList<WId> stack = Stacking();
  const qsizetype main = stack.indexOf(MainForm->windowHandle()->winId());
  ASSERT_GE(main, 0);
  EXPECT_LT(main, stack.indexOf(other)) << "the main window was raised over the other application";
}

}  // namespace
