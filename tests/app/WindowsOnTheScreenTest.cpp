// Every window the program opens, opened as the user opens it with a trace
// read: its frame lies inside the screen's available area and every control
// of it can be reached, on each of its pages, scrolling where the window
// scrolls. Where the area has room for a window's design size the window
// has that size, and a window whose content may scroll shows it whole.
// The desktop run starts this on screens of 800 x 600 and 640 x 480 too,
// under openbox, whose frames count.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "ReachCheck.h"
#include "TestEnv.h"
#include "TextFitCheck.h"
#include "WindowWaits.h"
#include "app/About.h"
#include "app/Main.h"
#include "app/NetworkStatistics.h"
#include "app/StnStats.h"
#include "library/DualListDialog.h"
#include "engine/CommonData.h"
#include "engine/Trace.h"
#include "engine/dialogs/PortsForm.h"
#include "printing/Preview.h"
#include "printing/PrintSelection.h"
#include "printing/PrintSelection2.h"
#include "toolbox/LatencyAnalysis.h"
#include "toolbox/ProblemAnalysisForm.h"
#include "toolbox/QuendarixToolbox.h"
#include "toolbox/Settings.h"
#include "toolbox/ThroughputAnalysis.h"
#include "toolbox/TimelineView.h"
#include "toolbox/VisualizerAttributes.h"
#include "toolbox/WhatIfAnalysis.h"

namespace {

QRect Area() { return QGuiApplication::primaryScreen()->availableGeometry(); }

std::string Where(const QRect& r) {
  return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
         std::to_string(r.height());
}

void Trigger(const char* action) {
  auto* a = MainForm->findChild<QAction*>(QLatin1String(action));
  ASSERT_NE(a, nullptr) << action;
  ASSERT_TRUE(a->isEnabled()) << action;
  a->trigger();
}

// A tool button of the toolbox, by its layout name.
void Click(const char* name) {
  auto* button = QuendarixToolboxForm->findChild<QToolButton*>(QLatin1String(name));
  ASSERT_NE(button, nullptr) << name;
  ASSERT_TRUE(button->isEnabled()) << name;
  button->click();
}

// The window shown, framed where a window manager frames it, and settled:
// its frame inside the area, and its design size where the area has room
// for that; checked then, with each control and page.
void ExpectOnTheScreen(QWidget* window, QSize design) {
  ASSERT_NE(window, nullptr);
  SCOPED_TRACE(window->objectName().toStdString());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  if (windowwait::OnX11()) {
    ASSERT_TRUE(windowwait::WaitFramed(window));
  }
  // The window manager's frame comes first, then the fit to it.
  QApplication::processEvents();
  const auto settled = [window] { return Area().contains(window->frameGeometry()); };
  (void)QTest::qWaitFor(settled, 5000);
  const QRect frame = window->frameGeometry();
  EXPECT_TRUE(Area().contains(frame)) << Where(frame) << " in " << Where(Area());
  const QSize extra = frame.size() - window->size();
  const auto roomFor = [&](QSize size) {
    return (size + extra).width() <= Area().width() && (size + extra).height() <= Area().height();
  };
  if (design.isValid() && roomFor(design)) {
    EXPECT_EQ(window->size(), design) << "the design size, which the area has room for";
  }
  // Content that scrolls on a small screen shows whole where the area has
  // room for it, as it did before it could scroll.
  if (auto* scroll = window->findChild<QScrollArea*>(QStringLiteral("ContentScrollArea")); scroll && scroll->widget()) {
    const QWidget* content = scroll->widget();
    if (roomFor(content->minimumSize().expandedTo(content->minimumSizeHint()))) {
      EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
      EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
    }
  }
  for (const std::string& fault : reach::UnreachableOnAnyPage(window)) ADD_FAILURE() << fault;
}

// A modal dialog, checked while open() shows it, then closed with Cancel.
void ExpectModalOnTheScreen(QDialog* dialog, const std::function<void()>& open) {
  textfit::WhileShownModally(dialog, open, [dialog] { ExpectOnTheScreen(dialog, QSize()); });
}

void Choose(QComboBox* box, int i) {
  box->setCurrentIndex(i);
  emit box->activated(i);
  QApplication::processEvents();
}

// The toolbox's Source and Destination on the pair whose Protocol/App list
// is the widest: the list widens until its longest entry shows whole.
void ChooseTheWidestPair() {
  auto* source = QuendarixToolboxForm->findChild<QComboBox*>(QStringLiteral("SourceBox"));
  auto* target = QuendarixToolboxForm->findChild<QComboBox*>(QStringLiteral("TargetBox"));
  auto* app = QuendarixToolboxForm->findChild<QComboBox*>(QStringLiteral("AppBox"));
  ASSERT_TRUE(source && target && app);
  int widest = -1, bestSource = 0, bestTarget = 0;
  for (int s = 0; s < source->count(); ++s) {
    Choose(source, s);
    for (int t = 0; t < target->count(); ++t) {
      Choose(target, t);
      if (app->minimumWidth() > widest) widest = app->minimumWidth(), bestSource = s, bestTarget = t;
    }
  }
  Choose(source, bestSource);
  Choose(target, bestTarget);
}

class WindowsOnTheScreenTest : public apptest::TProgramTest {};

TEST_F(WindowsOnTheScreenTest, EveryWindowLiesInsideTheAreaWithEveryControlReachable) {
  // The sample: IPX conversations with long socket names among them.
  TraceFileName = testenv::DataPath("../../resources/sample/sample.snoop");
  MainForm->ProcessFile(MainForm);
  ASSERT_TRUE(apptest::ShownBoxes().empty()) << apptest::ShownBoxes().front().Text.toStdString();

  Trigger("AnalyzeBtn");
  TQuendarixToolboxForm* toolbox = QuendarixToolboxForm;
  ASSERT_TRUE(QTest::qWaitFor([toolbox] { return toolbox->TimelinePasses() > 0; }));
  ExpectOnTheScreen(toolbox, QSize(647, 486));
  ChooseTheWidestPair();
  if (HasFatalFailure()) return;
  ExpectOnTheScreen(toolbox, QSize());

  struct TRow {
    const char* Name;
    std::function<void()> Open;
    QWidget* Window;
    QSize Design;
  };
  const TRow toolboxRows[] = {
      {"latency", [] { Click("ToolThruputBtn"); }, LatencyAnalysisForm, QSize(572, 500)},
      {"throughput", [] { Click("ToolLatencyBtn"); }, ThroughputAnalysisForm, QSize(542, 428)},
      // Its button is on for conversations with diagnostics; it opens it so.
      {"problem summary", [] { ShowWindowNormal(ProblemAnalysisForm); }, ProblemAnalysisForm, QSize(368, 274)},
      {"what if", [] { ShowWindowNormal(WhatIfAnalysisForm); }, WhatIfAnalysisForm, QSize()},
      {"preview", [] { PreviewForm->ShowPreview(); }, PreviewForm, QSize(783, 617)},
      // Its sheet larger than the window: the bars to scroll it are in sight.
      {"preview, zoomed in",
       [] {
         PreviewForm->ShowPreview();
         auto* zoomIn = PreviewForm->findChild<QToolButton*>(QStringLiteral("ZoomInBtn"));
         ASSERT_NE(zoomIn, nullptr);
         zoomIn->click();
         zoomIn->click();
       },
       PreviewForm, QSize(783, 617)},
  };
  for (const TRow& row : toolboxRows) {
    SCOPED_TRACE(row.Name);
    row.Open();
    if (HasFatalFailure()) return;
    ExpectOnTheScreen(row.Window, row.Design);
    row.Window->close();
  }
  ExpectModalOnTheScreen(PrintSelectionForm2, [] { Click("ToolButton3"); });
  ExpectModalOnTheScreen(VisualizerAttributes, [] { Click("ToolButton1"); });
  {
    // The attributes dialog's font chooser, shown as that dialog shows it.
    TTimelineFontDialog font(TimelineQFont(), VisualizerFont.Color, VisualizerAttributes);
    ExpectModalOnTheScreen(&font, [&font] { font.exec(); });
  }
  toolbox->close();

  const TRow mainRows[] = {
      {"station", [] { Trigger("StationBtn"); }, StationStats, QSize()},
      {"network", [] { Trigger("NetworkBtn"); }, NetworkStatisticsForm, QSize()},
  };
  for (const TRow& row : mainRows) {
    SCOPED_TRACE(row.Name);
    row.Open();
    if (HasFatalFailure()) return;
    ExpectOnTheScreen(row.Window, row.Design);
    ExpectModalOnTheScreen(DualListDialogForm, [&row] {
      auto* select = row.Window->findChild<QPushButton*>(QStringLiteral("SelStnBtn"));
      ASSERT_NE(select, nullptr);
      select->click();
    });
    row.Window->close();
  }
  ExpectModalOnTheScreen(ProblemSettings, [] { Trigger("BrevicorBtn"); });
  ExpectModalOnTheScreen(PrintSelectionForm, [] { Trigger("PrintBtn"); });
  ExpectModalOnTheScreen(ServerPorts, [] { Trigger("ServerPorts1"); });
  ExpectModalOnTheScreen(AboutForm, [] { Trigger("About1"); });
}

}  // namespace
