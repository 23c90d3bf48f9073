// The program's windows that stand centred on the screen, opened the way the
// user opens them: each one's whole frame centred in the available area on
// every opening, wherever it was moved meanwhile; the preview and the
// problem summary centred at their first showing only.
#include <gtest/gtest.h>

#include <QAction>
#include <QElapsedTimer>
#include <QApplication>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "TestEnv.h"
#include "app/About.h"
#include "app/ErrorInformation.h"
#include "app/Main.h"
#include "app/Placement.h"
#include "app/SystemInformation.h"
#include "app/TechnicalSupport.h"
#include "engine/Trace.h"
#include "engine/dialogs/PortsForm.h"
#include "printing/Preview.h"
#include "printing/PrintSelection.h"
#include "printing/PrintSelection2.h"
#include "toolbox/ProblemAnalysisForm.h"
#include "toolbox/QuendarixToolbox.h"
#include "ui_PrintSelectionForm2.h"
#include "ui_QuendarixToolboxForm.h"

namespace {

QRect Area() { return QGuiApplication::primaryScreen()->availableGeometry(); }

// Where a frame of this size stands centred: half the room left over on
// each side, rounded down.
QPoint CentredFrame(QSize frame) {
  return {Area().left() + (Area().width() - frame.width()) / 2, Area().top() + (Area().height() - frame.height()) / 2};
}

// The window's frame as the window system has it. The widget's own
// frameGeometry() keeps the frame it learnt of when it last moved, which
// under a window manager may be one taken halfway through the framing.
QRect Frame(const QWidget* window) {
  const QWindow* handle = window->windowHandle();
  return handle ? handle->frameGeometry() : window->frameGeometry();
}

// Shown in its frame: the window manager puts the frame together before it
// maps the window.
bool Framed(const QWidget* window) {
  const QWindow* handle = window->windowHandle();
  return handle && handle->isExposed() && Frame(window).size() != window->size();
}

// Waits until the window manager has framed the window and the window
// stands centred in that frame.
bool CentredOnceFramed(const QWidget* window) {
  return QTest::qWaitFor([window] {
    const QRect frame = Frame(window);
    return Framed(window) && frame.topLeft() == CentredFrame(frame.size());
  });
}

struct TSeen {
  QRect Frame;
  QSize Client;
};

// Opens the window through open() (which may run a modal loop), notes its
// frame and client size once it shows in its frame, centred or not after a
// while, moves it as the user would and closes it.
TSeen SeenWhenShown(QWidget* window, const std::function<void()>& open) {
  TSeen seen;
  QTimer poll;
  poll.setInterval(5);
  QElapsedTimer shown;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!window->isVisible()) return;
    if (!shown.isValid()) shown.start();
    // The window manager frames the window in its own time.
    const QRect frame = Frame(window);
    if (!(Framed(window) && frame.topLeft() == CentredFrame(frame.size())) && shown.elapsed() < 5000) return;
    poll.stop();
    seen = {Frame(window), window->size()};
    window->move(window->pos() + QPoint(-70, 45));
    window->close();
  });
  poll.start();
  open();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }));
  return seen;
}

class CentredWindowsProgramTest : public apptest::TProgramTest {
 protected:
  void SetUp() override {
    TProgramTest::SetUp();
    if (HasFatalFailure()) return;
    TraceFileName = testenv::DataPath("../../resources/sample/sample.snoop");
    MainForm->ProcessFile(MainForm);
    ASSERT_TRUE(apptest::ShownBoxes().empty());
  }
};

TEST_F(CentredWindowsProgramTest, EachCentredWindowIsCentredOnEveryOpening) {
  ASSERT_NE(AboutForm, nullptr);
  auto* systemInfo = AboutForm->findChild<QPushButton*>(QStringLiteral("SystemInfoButton"));
  auto* techSupport = AboutForm->findChild<QPushButton*>(QStringLiteral("TechSupportButton"));
  ASSERT_TRUE(systemInfo && techSupport);
  struct TCase {
    const char* Caption;
    QWidget* Window;
    QSize Client;  // of the design
    std::function<void()> Open;
    bool Widens = false;  // wider where a text of this machine needs it
  };
  const std::string message = "a test";
  const TCase cases[] = {
      {"Print Flarimond", PrintSelectionForm2, {354, 221},
       [] {
         QuendarixToolboxForm->show();
         QuendarixToolboxForm->Form()->ToolButton3->click();
       }},
      {"Print", PrintSelectionForm, {409, 330}, [] { MainForm->PrintBtnClick(MainForm); }},
      {"About Pelorant", AboutForm, {336, 402},
       [] { MainForm->findChild<QAction*>(QStringLiteral("About1"))->trigger(); }},
      {"System Information", SystemInformationForm, {393, 177},
       [&] {
         AboutForm->show();
         systemInfo->click();
       },
       true},
      {"Pelorant Technical Support", TechnicalSupportForm, {257, 169},
       [&] {
         AboutForm->show();
         techSupport->click();
       }},
      {"User-defined Ports", ServerPorts, {287, 215}, [] { MainForm->ServerPorts1Click(MainForm); }},
      {"Error Information", ErrorInformationForm, {536, 111},
       [&] { ErrorInformationForm->ApplicationException("ETest", &message); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Caption);
    ASSERT_NE(c.Window, nullptr);
    for (int opening = 1; opening <= 2; ++opening) {
      SCOPED_TRACE(opening);
      const TSeen seen = SeenWhenShown(c.Window, c.Open);
      EXPECT_EQ(c.Window->windowTitle(), c.Caption);
      if (c.Widens) {
        EXPECT_GE(seen.Client.width(), c.Client.width());
        EXPECT_EQ(seen.Client.height(), c.Client.height());
      } else {
        EXPECT_EQ(seen.Client, c.Client);
      }
      EXPECT_GT(seen.Frame.height(), seen.Client.height()) << "the frame is taken into account";
      EXPECT_EQ(seen.Frame.topLeft(), CentredFrame(seen.Frame.size()));
    }
    AboutForm->hide();
  }
}

TEST_F(CentredWindowsProgramTest, ThePreviewStartsCentredAndThenKeepsItsPlace) {
  PrintSelectionForm2->show();
  QApplication::processEvents();
  Ui::PrintSelectionForm2* ui = PrintSelectionForm2->Form();
  ui->Button1->click();
  ASSERT_TRUE(PreviewForm->isVisible());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(PreviewForm));
  EXPECT_TRUE(CentredOnceFramed(PreviewForm));
  EXPECT_EQ(Frame(PreviewForm).topLeft(), CentredFrame(Frame(PreviewForm).size()));
  EXPECT_GT(Frame(PreviewForm).height(), PreviewForm->height());
  const QPoint moved = PreviewForm->pos() + QPoint(-60, 35);
  PreviewForm->move(moved);
  PreviewForm->close();
  ui->Button1->click();
  ASSERT_TRUE(PreviewForm->isVisible());
  EXPECT_EQ(PreviewForm->pos(), moved) << "where the user put it";
  PreviewForm->close();
  PrintSelectionForm2->reject();
}

TEST_F(CentredWindowsProgramTest, TheProblemSummaryStartsCentredAndThenKeepsItsPlace) {
  ASSERT_NE(ProblemAnalysisForm, nullptr);
  // As the toolbox's problem button shows it.
  ShowWindowNormal(ProblemAnalysisForm);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(ProblemAnalysisForm));
  EXPECT_TRUE(CentredOnceFramed(ProblemAnalysisForm));
  EXPECT_EQ(ProblemAnalysisForm->size(), QSize(368, 274));
  EXPECT_EQ(Frame(ProblemAnalysisForm).topLeft(), CentredFrame(Frame(ProblemAnalysisForm).size()));
  const QPoint moved = ProblemAnalysisForm->pos() + QPoint(80, -50);
  ProblemAnalysisForm->move(moved);
  ProblemAnalysisForm->close();
  ShowWindowNormal(ProblemAnalysisForm);
  ASSERT_TRUE(ProblemAnalysisForm->isVisible());
  EXPECT_EQ(ProblemAnalysisForm->pos(), moved) << "where the user put it";
}

}  // namespace
