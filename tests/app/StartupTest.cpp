// Start-up and end of the program: window order, the splash and its
// deadline, the first activation, and the settings written at the end.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include "AppTestSupport.h"
#include "app/About.h"
#include "app/ErrorInformation.h"
#include "app/ChartProperties.h"
#include "app/FileOpening.h"
#include "app/Main.h"
#include "app/NetworkStatistics.h"
#include "app/Progress.h"
#include "app/Program.h"
#include "app/RegistrySettings.h"
#include "app/Splash.h"
#include "app/StnStats.h"
#include "app/SystemInformation.h"
#include "app/TechnicalSupport.h"
#include "app/VendorTable.h"
#include "app/startup/Startup.h"
#include "engine/CommonData.h"
#include "engine/dialogs/PortsForm.h"
#include "engine/dialogs/ProcessTraceForm.h"
#include "engine/Trace.h"
#include "library/DualListDialog.h"
#include "platform/Registry.h"
#include "printing/Preview.h"
#include "printing/PrintSelection.h"
#include "printing/PrintSelection2.h"
#include "printing/PrintStatus.h"
#include "toolbox/LatencyAnalysis.h"
#include "toolbox/ProblemAnalysisForm.h"
#include "toolbox/QuendarixToolbox.h"
#include "toolbox/Settings.h"
#include "toolbox/ThroughputAnalysis.h"
#include "toolbox/VisualizerAttributes.h"
#include "toolbox/WhatIfAnalysis.h"

namespace {

// A deadline near the top of the 32-bit range wraps: 0xFFFFFF00 + 2000 gives 1744, since 256 ticks
// are used up before zero. A plain Now >= Deadline would then report 0xFFFFFFFF as late although
// 1745 ticks remain. The cases on both sides of the wrap pin down that the distance between the
// two counts decides, not their size.
TEST(SplashDeadlineTest, PassesOnceTheTickCountReachesItAcrossTheWrap) {
  struct TCase {
    uint32_t Deadline;
    uint32_t Now;
    bool Reached;
  } cases[] = {
      {2000, 0, false},
      {2000, 1999, false},
      {2000, 2000, true},
      {2000, 2001, true},
      {0xFFFFFF00u + 2000, 0xFFFFFF00u, false},  // deadline wrapped past zero
      {0xFFFFFF00u + 2000, 0xFFFFFFFFu, false},
      {0xFFFFFF00u + 2000, 1000, false},
      {0xFFFFFF00u + 2000, 1744, true},
      {0xFFFFFF00u + 2000, 5000, true},
  };
  for (const auto& c : cases) EXPECT_EQ(TickReached(c.Deadline, c.Now), c.Reached) << c.Deadline << " " << c.Now;
}

class StartupTest : public ::testing::Test {
 protected:
  // The trace name is a global of its own and is cleared apart from the program state, so a path
  // left by another test cannot be taken for an open trace.
  void SetUp() override {
    apptest::ResetProgramState();
    TraceFileName.clear();
  }
  // DestroyWindows writes settings and window placements, so the reset has to follow it. In the
  // other order those values would still be stored when the next test creates its windows.
  void TearDown() override {
    DestroyWindows();
    TraceFileName.clear();
    apptest::ResetProgramState();
  }
};

TEST_F(StartupTest, WindowsAreCreatedOnceInOrderAndTheSplashGoesAfterItsDeadline) {
  // The deadline is generous so that slow (sanitizer) builds still create
  // every window before it; the check runs at the first pumped event.
  SetWaitTimesForTests({1500, 50});
  bool splashShownDuringWait = false;
  // Nothing in the test pumps events before CreateWindows, so this zero timer fires from inside
  // its wait. That is the one moment at which the splash can be seen from here, because it is gone
  // when the call returns.
  QTimer::singleShot(0, [&] { splashShownDuringWait = SplashForm && SplashForm->isVisible(); });
  QElapsedTimer clock;
  clock.start();
  CreateWindows();
  // The bound lies 10 ms under the 1500 ms set above, which leaves room for small differences
  // between the timers.
  EXPECT_GE(clock.elapsed(), 1490);
  EXPECT_TRUE(splashShownDuringWait);
  EXPECT_EQ(SplashForm, nullptr);

  std::vector<std::string> names;
  for (const auto& w : ApplicationWindows) names.push_back(w.Name.Text);
  // The splash has gone; the toolbox and printing windows are at their places.
  const std::vector<std::string> expected = {
      "PreviewForm",          "ProcessTraceFileForm", "ProblemSettings",       "VisualizerAttributes",
      "Progress",             "ServerPorts",          "PrintSelectionForm",    "PrintSelectionForm2",
      "AboutForm",            "ChartPropertiesForm",  "DualListDialogForm",    "ErrorInformationForm",
      "LatencyAnalysisForm",  "NetworkStatisticsForm", "PrintStatusForm",      "QuendarixToolboxForm",
      "ProblemAnalysisForm",  "StationStats",         "SystemInformationForm", "TechnicalSupportForm",
      "ThroughputAnalysisForm", "WhatIfAnalysisForm", "MainForm"};
  EXPECT_EQ(names, expected);
  // The pointers stand in the same order as the names above, so that index i means the same window
  // in both lists. A window added to the start-up needs an entry at the same place in each.
  const std::vector<const QWidget*> globals = {
      PreviewForm,          ProcessTraceFileForm,  ProblemSettings,      VisualizerAttributes,  Progress,
      ServerPorts,          PrintSelectionForm,    PrintSelectionForm2,  AboutForm,             ChartPropertiesForm,
      DualListDialogForm,   ErrorInformationForm,  LatencyAnalysisForm,  NetworkStatisticsForm, PrintStatusForm,
      QuendarixToolboxForm, ProblemAnalysisForm,   StationStats,         SystemInformationForm, TechnicalSupportForm,
      ThroughputAnalysisForm, WhatIfAnalysisForm,  MainForm};
  // The sizes must agree before the loop, which indexes ApplicationWindows by the length of the
  // other list.
  ASSERT_EQ(ApplicationWindows.size(), globals.size());
  for (size_t i = 0; i < globals.size(); ++i) EXPECT_EQ(ApplicationWindows[i].Window, globals[i]) << names[i];
  EXPECT_TRUE(ApplicationExceptionHandler) << "the error window installs the handler";

  // This test program has no vendor table beside it.
  ASSERT_EQ(apptest::ShownBoxes().size(), 1u);
  EXPECT_EQ(apptest::ShownBoxes()[0].Icon, QMessageBox::Warning);
  EXPECT_EQ(apptest::ShownBoxes()[0].Caption, "Pelorant");
  EXPECT_EQ(apptest::ShownBoxes()[0].Text, QString::fromLatin1(OUIMissingText));

  DestroyWindows();
  EXPECT_TRUE(ApplicationWindows.empty());
  // The forms have different types, so their pointers are cast to const void* to fit into one
  // list.
  for (const void* global : {static_cast<const void*>(MainForm), static_cast<const void*>(AboutForm),
                             static_cast<const void*>(ServerPorts), static_cast<const void*>(ErrorInformationForm),
                             static_cast<const void*>(SystemInformationForm),
                             static_cast<const void*>(TechnicalSupportForm),
                             static_cast<const void*>(ChartPropertiesForm), static_cast<const void*>(Progress)})
    EXPECT_EQ(global, nullptr);
  EXPECT_FALSE(ApplicationExceptionHandler);
}

TEST_F(StartupTest, FirstActivationTakesTheCommandLineTraceOnce) {
  CommandLineArgument = "/traces/first.cap";
  CreateWindows();
  ASSERT_NE(MainForm, nullptr);
  auto* pages = MainForm->findChild<QTabWidget*>(QStringLiteral("MainPageControl"));
  ASSERT_NE(pages, nullptr);
  // Showing the pages clears their hidden state even while the main window is not up. The isHidden
  // check further down therefore proves that the activation hid them.
  pages->show();
  EXPECT_TRUE(TraceFileName.empty()) << "nothing is opened before the window is up";

  MainForm->show();
  MainForm->activateWindow();
  // Activation arrives as an event from the window system, so the test waits for it before it
  // looks at the results.
  ASSERT_TRUE(QTest::qWaitForWindowActive(MainForm));
  // The path was handed to the file processing, which refuses a missing file.
  ASSERT_FALSE(apptest::ShownBoxes().empty());
  EXPECT_EQ(apptest::ShownBoxes().back().Text, QString::fromLatin1(UnableToOpenText));
  EXPECT_TRUE(TraceFileName.empty());
  EXPECT_TRUE(pages->isHidden());

  // Later activations open nothing again.
  apptest::ShownBoxes().clear();
  // Another window has to take the activation first, or the main window would not receive a second
  // one. The list of boxes was emptied before, so a second attempt at the missing file would show
  // up as a new box.
  AboutForm->show();
  AboutForm->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(AboutForm));
  AboutForm->hide();
  MainForm->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(MainForm));
  EXPECT_TRUE(apptest::ShownBoxes().empty());
}

TEST_F(StartupTest, ClosingTheMainWindowEndsAndSavesSettingsAndPlacement) {
  CreateWindows();
  ASSERT_NE(MainForm, nullptr);
  bool closed = false;
  QObject::connect(MainForm, &TMainForm::Closed, [&] { closed = true; });
  MainForm->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(MainForm));
  MainForm->resize(700, 500);
  MainForm->move(30, 40);
  ThresholdTCPSlowAck = 321;
  MainForm->close();
  EXPECT_TRUE(closed);
  // The hook is set after the window has closed, so the count covers the writes made by
  // DestroyWindows and nothing earlier.
  int saves = 0;
  SetRegistrySaveHook([&](const std::string&) {
    ++saves;
    return true;
  });
  DestroyWindows();
  // The hook holds a reference to the local counter and must be gone before the test returns.
  SetRegistrySaveHook({});
  EXPECT_EQ(saves, 1) << "every setting and placement written at the end is one save";

  TRegistry reg(THive::CurrentUser);
  ASSERT_TRUE(reg.OpenKeyReadOnly(kPlacementKey));
  const auto bytes = reg.ReadBinary("MainForm");
  ASSERT_TRUE(bytes);
  // The fields run height, left, top, width: a window of 700 x 500 at (30, 40) is stored as 500,
  // 30, 40, 700.
  EXPECT_EQ(DecodeFormPlacement(*bytes), (TFormPlacement{500, 30, 40, 700, 0}));
  ASSERT_TRUE(reg.OpenKeyReadOnly(std::string(kSettingsKey) + "\\Brevicor"));
  EXPECT_EQ(reg.ReadString("ThresholdTCPSlowAck").value_or(""), "321");

  // The next start comes back where the window was.
  ThresholdTCPSlowAck = 250;
  // The variable was changed to 250 just before, so finding 321 afterwards shows that the start
  // read the stored value and did not merely keep the one in memory.
  CreateWindows();
  ASSERT_NE(MainForm, nullptr);
  EXPECT_EQ(MainForm->size(), QSize(700, 500));
  EXPECT_EQ(MainForm->pos(), QPoint(30, 40));
  EXPECT_EQ(ThresholdTCPSlowAck, 321);
}

}  // namespace
