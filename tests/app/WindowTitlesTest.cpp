// The captions of the program's windows around reads opened through File >
// Open, with the main window minimised the moment the file dialog closes and
// restored once the read is done, or left as it is: every caption is the
// window's own, both as the window holds it and as the window system shows
// it, and the application title only names the minimised main window's
// task-bar entry while a read is under way: a read that ends, stopped or cut
// short too, gives the task bar back to "Pelorant".
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QPushButton>
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <filesystem>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "TestEnv.h"
#include "WindowWaits.h"
#include "app/Main.h"
#include "app/Program.h"
#include "app/startup/Startup.h"
#include "engine/ProcessTrace.h"
#include "engine/ReadTraceFile.h"
#include "engine/Trace.h"
#include "engine/dialogs/ProcessTraceForm.h"
#include "platform/EventPump.h"
#include "toolbox/LatencyAnalysis.h"
#include "toolbox/QuendarixToolbox.h"

namespace {

std::string S(const QString& text) { return text.toStdString(); }

// Waits a little for the window system to hold what the window set.
QString XPropertyOnceEqual(QWidget* window, const char* atom, const QString& expected) {
  QString seen;
  const QDeadlineTimer deadline(3000);
  do {
    QApplication::processEvents();
    seen = windowwait::TextProperty(window, atom);
  } while (seen != expected && !deadline.hasExpired());
  return seen;
}

void ExpectCaption(QWidget* window, const QString& expected) {
  SCOPED_TRACE(window->objectName().toStdString());
  EXPECT_EQ(S(window->windowTitle()), S(expected));
  ASSERT_NE(window->windowHandle(), nullptr);
  EXPECT_EQ(S(window->windowHandle()->title()), S(expected));
  if (windowwait::OnX11()) {
    EXPECT_EQ(S(XPropertyOnceEqual(window, "_NET_WM_NAME", expected)), S(expected));
    EXPECT_EQ(S(XPropertyOnceEqual(window, "WM_NAME", expected)), S(expected));
  }
}

void ExpectTaskBarText(const QString& expected) {
  EXPECT_EQ(S(MainForm->windowIconText()), S(expected));
  if (windowwait::OnX11()) {
    EXPECT_EQ(S(XPropertyOnceEqual(MainForm, "_NET_WM_ICON_NAME", expected)), S(expected));
  }
}

// Waits until the window's own activation has run and the window system has
// shown it.
void WaitShownAndActive(QWidget* window) {
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->isVisible() && !window->isMinimized(); }, 5000))
      << window->objectName().toStdString();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window, 5000)) << window->objectName().toStdString();
  QApplication::processEvents();
}

enum class TEnd { Complete, Stopped, Cut };

struct TRead {
  const char* File;
  bool Minimised;  // minimised as the file dialog closes, restored after
  TEnd End;        // Stopped: Stop pressed in the reading dialog; Cut: the file ends mid-frame
  int Frames;
};

class WindowTitlesTest : public apptest::TProgramTest {
 protected:
  void BeforeCreate() override {
    savedName_ = QCoreApplication::applicationName();
    SetApplicationNames();  // as the program starts
    SetEventPumpHandler([] { QCoreApplication::processEvents(); });  // so that Stop reaches a read
  }
  void TearDown() override {
    TProgramTest::TearDown();
    SetEventPumpHandler(nullptr);
    QCoreApplication::setApplicationName(savedName_);
  }

  // File > Open: the file name typed into the program's own dialog and
  // Return pressed, the main window minimised at once when asked. Returns
  // when the command (and with it the read) is done; the reading dialog's
  // caption as it was shown is kept in progressCaption_.
  void OpenThroughTheMenu(const std::string& path, bool minimise, TEnd end) {
    progressCaption_.clear();
    progressSystemCaption_.clear();
    taskBarDuringRead_.clear();
    taskBarInClosingWait_.clear();
    bool typed = false;
    bool stopped = false;
    bool waiting = false;
    bool looked = false;  // in the closing wait after Stop
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      QFileDialog* dialog = MainForm->OpenDialog();
      if (!typed && dialog->isVisible() && QApplication::activeModalWidget() == dialog) {
        typed = true;
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(QString::fromStdString(path));
        QTest::keyClick(name, Qt::Key_Return);
        if (minimise) {
          MainForm->windowHandle()->setWindowStates(Qt::WindowMinimized);
          EXPECT_TRUE(QTest::qWaitFor([] { return MainForm->isMinimized(); }, 5000));
        }
        return;
      }
      if (typed && progressCaption_.isEmpty() && ProcessTraceFileForm->isVisible() &&
          ProcessTraceFileForm->windowHandle()) {
        progressCaption_ = ProcessTraceFileForm->windowHandle()->title();
        if (windowwait::OnX11()) progressSystemCaption_ = windowwait::TextProperty(ProcessTraceFileForm, "_NET_WM_NAME");
      }
      // A read that ends early, minimised, first shows its progress on the
      // task bar: the read waits here, inside its own event pump, until the
      // progress timer has run.
      if (minimise && end != TEnd::Complete && typed && !waiting && taskBarDuringRead_.isEmpty() &&
          ProcessTraceFileForm->isVisible() && !ReadDone && ProgressFrameCount > 1000) {
        waiting = true;
        const QDeadlineTimer deadline(5000);
        while (!ApplicationTitle.startsWith(QStringLiteral("Reading [")) && !deadline.hasExpired()) {
          QThread::msleep(10);
          QApplication::processEvents();
        }
        waiting = false;
        taskBarDuringRead_ = MainForm->windowIconText();
        if (end == TEnd::Stopped) {
          stopped = true;
          QTest::mouseClick(ProcessTraceFileForm->CancelButton(), Qt::LeftButton);
        }
      }
      // Stopped: the task bar names the program again as soon as the dialog
      // shows the partial read, not only once it closes. The closing wait is
      // long enough to look (OK ends it), the analysis' after it short.
      if (stopped && !looked && ReadDone && ProcessTraceFileForm->isVisible() &&
          ProcessTraceFileForm->PctComplete()->text() == QStringLiteral("FILE PARTIALLY READ")) {
        looked = true;
        taskBarInClosingWait_ = windowwait::OnX11()
                                    ? XPropertyOnceEqual(MainForm, "_NET_WM_ICON_NAME", QStringLiteral("Pelorant"))
                                    : MainForm->windowIconText();
        SetWaitTimesForTests({50, 50});
        QTest::mouseClick(ProcessTraceFileForm->CancelButton(), Qt::LeftButton);
      }
    });
    if (end == TEnd::Stopped) SetWaitTimesForTests({50, 60000});
    poll.start();
    auto* open = MainForm->findChild<QAction*>(QStringLiteral("Open1"));
    ASSERT_NE(open, nullptr);
    open->trigger();
    poll.stop();
    ASSERT_TRUE(typed) << "the file dialog was not shown";
    ASSERT_EQ(stopped, end == TEnd::Stopped) << "the read ended before Stop could be pressed";
    if (minimise && end != TEnd::Complete) {
      EXPECT_TRUE(taskBarDuringRead_.startsWith(QStringLiteral("Reading [")))
          << "during the read the task bar read " << S(taskBarDuringRead_);
    }
    if (end == TEnd::Stopped) {
      EXPECT_EQ(S(taskBarInClosingWait_), "Pelorant") << "the closing wait after Stop was not seen, or showed this";
    }
    ASSERT_TRUE(apptest::ShownBoxes().empty()) << apptest::ShownBoxes().front().Text.toStdString();
    ASSERT_EQ(TraceFileName, path);
  }

  QString savedName_;
  QString progressCaption_;
  QString progressSystemCaption_;
  QString taskBarDuringRead_;  // as the read showed it before it ended early
  QString taskBarInClosingWait_;  // as the window system had it while "FILE PARTIALLY READ" was shown
};

TEST_F(WindowTitlesTest, EveryCaptionIsTheWindowsOwnAfterReadsWithTheMainWindowMinimisedOrNot) {
  ASSERT_NE(QuendarixToolboxForm, nullptr);
  ASSERT_NE(LatencyAnalysisForm, nullptr);
  ExpectTaskBarText(QStringLiteral("Pelorant"));  // the title the program starts with
  ExpectCaption(MainForm, QStringLiteral("Pelorant Quendarix (tm) "));
  const TRead reads[] = {
      {"lan1m.snoop", true, TEnd::Complete, 20000},  {"second.snoop", false, TEnd::Complete, 20000},
      {"third.snoop", true, TEnd::Complete, 20000},  {"stopped.snoop", true, TEnd::Stopped, 400000},
      {"cut.snoop", true, TEnd::Cut, 400000},
  };
  for (const TRead& read : reads) {
    SCOPED_TRACE(read.File);
    const std::string path = testenv::GeneratedTrace(
        read.File, "--frames " + std::to_string(read.Frames) + " --clients 6 --servers 3 --seed 7");
    if (read.End == TEnd::Cut) {
      // Half the file, and a few bytes more, so that the last frame is cut.
      const auto size = std::filesystem::file_size(path);
      std::filesystem::resize_file(path, size / 2 + 5);
    }
    OpenThroughTheMenu(path, read.Minimised, read.End);
    if (HasFatalFailure()) return;
    if (read.End != TEnd::Complete) {
      EXPECT_GT(TotalFrames, 0);
      EXPECT_LT(TotalFrames, read.Frames);
    }
    const QString name = QString::fromLatin1(read.File);
    const QString mainCaption = QStringLiteral("Pelorant Quendarix (tm)  - ") + name;

    EXPECT_EQ(S(progressCaption_), S(QStringLiteral("Reading Trace File - ") + name));
    if (windowwait::OnX11()) {
      EXPECT_EQ(S(progressSystemCaption_), S(QStringLiteral("Reading Trace File - ") + name));
    }
    // Qt appends a display name, once one is set, to every caption it hands
    // the window system.
    EXPECT_EQ(S(QGuiApplication::applicationDisplayName()), S(QCoreApplication::applicationName()));

    // Once the read is over the task bar names the program again, however
    // the read ended.
    ExpectTaskBarText(QStringLiteral("Pelorant"));
    if (read.Minimised) {
      ASSERT_TRUE(MainForm->isMinimized());
      ExpectCaption(MainForm, mainCaption);
      MainForm->showNormal();
    }
    WaitShownAndActive(MainForm);
    if (HasFatalFailure()) return;
    ExpectCaption(MainForm, mainCaption);

    auto* analyze = MainForm->findChild<QAction*>(QStringLiteral("AnalyzeBtn"));
    ASSERT_NE(analyze, nullptr);
    ASSERT_TRUE(analyze->isEnabled());
    analyze->trigger();
    WaitShownAndActive(QuendarixToolboxForm);
    if (HasFatalFailure()) return;
    ExpectCaption(QuendarixToolboxForm, QStringLiteral("Quendarix ToolBox (tm) - ") + name);

    auto* application = QuendarixToolboxForm->findChild<QComboBox*>(QStringLiteral("AppBox"));
    auto* latency = QuendarixToolboxForm->findChild<QAbstractButton*>(QStringLiteral("ToolThruputBtn"));
    ASSERT_NE(application, nullptr);
    ASSERT_NE(latency, nullptr);
    ASSERT_FALSE(application->currentText().isEmpty());
    ASSERT_TRUE(latency->isEnabled());
    latency->click();
    WaitShownAndActive(LatencyAnalysisForm);
    if (HasFatalFailure()) return;
    ExpectCaption(LatencyAnalysisForm, QStringLiteral("Detailed Response Time Analysis for ") + application->currentText());
    ExpectCaption(QuendarixToolboxForm, QStringLiteral("Quendarix ToolBox (tm) - ") + name);
    ExpectCaption(MainForm, mainCaption);
  }
}

}  // namespace
