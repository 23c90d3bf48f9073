// The captions of the program's windows around reads opened through File >
// Open, with the main window minimised the moment the file dialog closes and
// restored once the read is done, or left as it is: every caption is the
// window's own, both as the window holds it and as the window system shows
// it, and the application title only names the minimised main window's
// task-bar entry.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "TestEnv.h"
#include "WindowWaits.h"
#include "app/Main.h"
#include "app/startup/Startup.h"
#include "engine/Trace.h"
#include "engine/dialogs/ProcessTraceForm.h"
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

struct TRead {
  const char* File;
  bool Minimised;  // minimised as the file dialog closes, restored after
};

class WindowTitlesTest : public apptest::TProgramTest {
 protected:
  void BeforeCreate() override {
    savedName_ = QCoreApplication::applicationName();
    SetApplicationNames();  // as the program starts
  }
  void TearDown() override {
    TProgramTest::TearDown();
    QCoreApplication::setApplicationName(savedName_);
  }

  // File > Open: the file name typed into the program's own dialog and
  // Return pressed, the main window minimised at once when asked. Returns
  // when the command (and with it the read) is done; the reading dialog's
  // caption as it was shown is kept in progressCaption_.
  void OpenThroughTheMenu(const std::string& path, bool minimise) {
    progressCaption_.clear();
    progressSystemCaption_.clear();
    bool typed = false;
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
    });
    poll.start();
    auto* open = MainForm->findChild<QAction*>(QStringLiteral("Open1"));
    ASSERT_NE(open, nullptr);
    open->trigger();
    poll.stop();
    ASSERT_TRUE(typed) << "the file dialog was not shown";
    ASSERT_TRUE(apptest::ShownBoxes().empty()) << apptest::ShownBoxes().front().Text.toStdString();
    ASSERT_EQ(TraceFileName, path);
  }

  QString savedName_;
  QString progressCaption_;
  QString progressSystemCaption_;
};

TEST_F(WindowTitlesTest, EveryCaptionIsTheWindowsOwnAfterReadsWithTheMainWindowMinimisedOrNot) {
  ASSERT_NE(QuendarixToolboxForm, nullptr);
  ASSERT_NE(LatencyAnalysisForm, nullptr);
  ExpectTaskBarText(QStringLiteral("Pelorant"));  // the title the program starts with
  ExpectCaption(MainForm, QStringLiteral("Pelorant Quendarix (tm) "));
  const TRead reads[] = {{"lan1m.snoop", true}, {"second.snoop", false}, {"third.snoop", true}};
  for (const TRead& read : reads) {
    SCOPED_TRACE(read.File);
    const std::string path =
        testenv::GeneratedTrace(read.File, "--frames 20000 --clients 6 --servers 3 --seed 7");
    OpenThroughTheMenu(path, read.Minimised);
    if (HasFatalFailure()) return;
    const QString name = QString::fromLatin1(read.File);
    const QString mainCaption = QStringLiteral("Pelorant Quendarix (tm)  - ") + name;

    EXPECT_EQ(S(progressCaption_), S(QStringLiteral("Reading Trace File - ") + name));
    if (windowwait::OnX11()) {
      EXPECT_EQ(S(progressSystemCaption_), S(QStringLiteral("Reading Trace File - ") + name));
    }
    // Qt appends a display name, once one is set, to every caption it hands
    // the window system.
    EXPECT_EQ(S(QGuiApplication::applicationDisplayName()), S(QCoreApplication::applicationName()));

    if (read.Minimised) {
      ASSERT_TRUE(MainForm->isMinimized());
      ExpectTaskBarText(QStringLiteral(" Reading File [100%]"));
      ExpectCaption(MainForm, mainCaption);
      MainForm->showNormal();
    } else {
      ExpectTaskBarText(QStringLiteral("Pelorant"));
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
