// Where the program's windows come back: the placements written at the end
// of a session, read at the next start, and the frames on the screen.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <map>
#include <optional>
#include <string>

#include "AppTestSupport.h"
#include "TestEnv.h"
#include "WindowWaits.h"
#include "app/Main.h"
#include "app/NetworkStatistics.h"
#include "app/StnStats.h"
#include "app/startup/Startup.h"
#include "engine/Trace.h"
#include "platform/Registry.h"
#include "printing/Preview.h"
#include "printing/PrintSelection2.h"
#include "toolbox/QuendarixToolbox.h"
#include "ui_PrintSelectionForm2.h"

namespace {

QRect Area() { return QGuiApplication::primaryScreen()->availableGeometry(); }

void StorePlacement(const char* name, const TFormPlacement& p) {
  TRegistry reg(THive::CurrentUser);
  ASSERT_TRUE(reg.OpenKey(kPlacementKey, true));
  ASSERT_TRUE(reg.WriteBinary(name, EncodeFormPlacement(p)));
}

std::optional<TFormPlacement> StoredPlacement(const char* name) {
  TRegistry reg(THive::CurrentUser);
  if (!reg.OpenKeyReadOnly(kPlacementKey)) return std::nullopt;
  const auto bytes = reg.ReadBinary(name);
  return bytes ? DecodeFormPlacement(*bytes) : std::nullopt;
}

// Placements written before the windows are created, as a last session
// left them.
class PlacementProgramTest : public apptest::TProgramTest {
 protected:
  void BeforeCreate() override {
    for (const auto& [name, p] : FStored) StorePlacement(name.c_str(), p);
  }
  // The program ends as File > Exit ends it, keeping what it wrote.
  void EndSession() {
    DestroyWindows();
    FEnded = true;
  }
  void TearDown() override {
    if (!FEnded) DestroyWindows();
    apptest::ResetProgramState();
  }
  // Waits until the window manager has put the window in its frame.
  static bool Framed(QWidget* w) {
    return QTest::qWaitFor([w] { return w->frameGeometry().size() != w->size(); });
  }

  std::map<std::string, TFormPlacement> FStored;
  bool FEnded = false;
};

class NeverShownTest : public PlacementProgramTest {
 protected:
  void BeforeCreate() override {
    // Restored but not shown this session; position only for this window.
    FStored["LatencyAnalysisForm"] = {500, 40, 30, 572, 0};
    PlacementProgramTest::BeforeCreate();
  }
};

TEST_F(NeverShownTest, AWindowNotShownStoresThePlacementItWasCreatedWith) {
  EndSession();
  EXPECT_EQ(StoredPlacement("LatencyAnalysisForm"), (TFormPlacement{500, 40, 30, 572, 0}));
  // Neither restored nor given a position nor shown: nothing to store, so
  // the next start places them as this one would have.
  for (const char* name : {"PreviewForm", "ThroughputAnalysisForm", "WhatIfAnalysisForm", "QuendarixToolboxForm",
                           "NetworkStatisticsForm"})
    EXPECT_FALSE(StoredPlacement(name)) << name;
  // The main window was shown.
  const auto main = StoredPlacement("MainForm");
  ASSERT_TRUE(main);
  EXPECT_EQ(main->Width, 850);
}

// The preview stored at the corner of the available area and away from it,
// opened through the timeline print dialog, which takes it as its own window.
class PreviewPlacedTest : public PlacementProgramTest, public ::testing::WithParamInterface<QPoint> {
 protected:
  QPoint Stored() const { return Area().topLeft() + GetParam(); }
  void BeforeCreate() override {
    FStored["PreviewForm"] = {420, Stored().x(), Stored().y(), 560, 0};
    PlacementProgramTest::BeforeCreate();
  }
};

TEST_P(PreviewPlacedTest, ThePreviewOpensWithItsFrameAtTheStoredPlaceAndStoresTheSamePlace) {
  for (int opening = 1; opening <= 3; ++opening) {
    SCOPED_TRACE(opening);
    PrintSelectionForm2->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(PrintSelectionForm2));
    PrintSelectionForm2->Form()->Button1->click();
    ASSERT_TRUE(PreviewForm->isVisible());
    ASSERT_TRUE(QTest::qWaitForWindowActive(PreviewForm));
    ASSERT_TRUE(Framed(PreviewForm));
    // The frame, title bar included, at the stored place; the page below it.
    EXPECT_EQ(PreviewForm->frameGeometry().topLeft(), Stored());
    EXPECT_GT(PreviewForm->geometry().top(), Stored().y());
    EXPECT_EQ(PreviewForm->size(), QSize(560, 420));
    PrintSelectionForm2->Form()->CancelBtn->click();
    ASSERT_FALSE(PreviewForm->isVisible());
  }
  EndSession();
  EXPECT_EQ(StoredPlacement("PreviewForm"), (TFormPlacement{420, Stored().x(), Stored().y(), 560, 0}));
}

INSTANTIATE_TEST_SUITE_P(FromTheAreaCorner, PreviewPlacedTest, ::testing::Values(QPoint(0, 0), QPoint(120, 60)),
                         [](const ::testing::TestParamInfo<QPoint>& info) {
                           return info.param.isNull() ? "AtTheCorner" : "AwayFromTheCorner";
                         });

class MainNearTheRightEdgeTest : public PlacementProgramTest {
 protected:
  void BeforeCreate() override {
    // As x = 1200 on a 1280-pixel screen: 80 pixels from its right edge.
    FStored["MainForm"] = {500, Area().right() + 1 - 80, Area().top() + 30, 700, 0};
    PlacementProgramTest::BeforeCreate();
  }
};

TEST_F(MainNearTheRightEdgeTest, TheMainWindowComesBackWithItsWholeFrameInside) {
  ASSERT_TRUE(Framed(MainForm));
  // Fitted again once the window manager has framed it.
  EXPECT_TRUE(QTest::qWaitFor([] { return Area().contains(MainForm->frameGeometry()); }));
  const QRect frame = MainForm->frameGeometry();
  EXPECT_TRUE(Area().contains(frame)) << frame.left() << "," << frame.top() << " " << frame.width() << "x"
                                      << frame.height();
  EXPECT_EQ(frame.right(), Area().right()) << "moved in as far as the frame needs, no further";
  EXPECT_EQ(frame.top(), Area().top() + 30);
  EXPECT_EQ(MainForm->size(), QSize(700, 500));
}

// The toolbox opened for the first time, with no placement stored, from the
// main window's Toolbox button: the main window where a last session left
// it, alone or with a station window the user opened before. With the main
// window at the area's top left the window manager has the most room at the
// bottom right and may put the toolbox against both edges there. Where it
// goes is the window manager's choice: the program names no position.
struct TFirstOpening {
  const char* Name;
  QPoint Main;         // the main window's stored place, from the area's corner
  const char* Before;  // the window opened before, if any
};

class ToolboxFirstOpeningTest : public PlacementProgramTest, public ::testing::WithParamInterface<TFirstOpening> {
 protected:
  void BeforeCreate() override {
    const QPoint main = Area().topLeft() + GetParam().Main;
    FStored["MainForm"] = {643, main.x(), main.y(), 850, 0};
    PlacementProgramTest::BeforeCreate();
  }
  QWidget* OpenedBefore() const {
    const std::string name = GetParam().Before ? GetParam().Before : "";
    if (name == "StationStats") return StationStats;
    if (name == "NetworkStatisticsForm") return NetworkStatisticsForm;
    return nullptr;
  }
};

TEST_P(ToolboxFirstOpeningTest, TheWholeFrameStaysInsideTheAvailableArea) {
  TraceFileName = testenv::GeneratedTrace("placement.snoop", "--frames 2000");
  MainForm->ProcessFile(MainForm);
  ASSERT_TRUE(apptest::ShownBoxes().empty()) << apptest::ShownBoxes().front().Text.toStdString();
  if (QWidget* before = OpenedBefore()) {
    ShowWindowNormal(before);
    ASSERT_TRUE(QTest::qWaitForWindowActive(before));
  }
  MainForm->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(MainForm));
  auto* button = MainForm->findChild<QAction*>(QStringLiteral("AnalyzeBtn"));
  ASSERT_NE(button, nullptr);
  button->trigger();
  TQuendarixToolboxForm* toolbox = QuendarixToolboxForm;
  ASSERT_TRUE(toolbox->isVisible());
  ASSERT_TRUE(QTest::qWaitForWindowActive(toolbox));
  ASSERT_TRUE(windowwait::WaitFramed(toolbox));
  // The activation fills the lists and draws the timeline; the window may
  // take a new size from them. Its frame is looked at after that, and until
  // the window manager has settled it.
  ASSERT_TRUE(QTest::qWaitFor([toolbox] { return toolbox->TimelinePasses() > 0; }));
  QApplication::processEvents();
  (void)QTest::qWaitFor([toolbox] { return Area().contains(toolbox->frameGeometry()); }, 2000);
  const QRect frame = toolbox->frameGeometry();
  EXPECT_TRUE(Area().contains(frame)) << frame.left() << "," << frame.top() << " " << frame.width() << "x"
                                      << frame.height();
  // The design's size fits the area: nothing is cut off to keep it inside.
  EXPECT_EQ(toolbox->size(), QSize(647, 486));
  // Placed by the window manager, not by a position of the program's.
  if (windowwait::OnX11()) {
    EXPECT_FALSE(windowwait::PositionRequested(toolbox));
  }
}

INSTANTIATE_TEST_SUITE_P(Main, ToolboxFirstOpeningTest,
                         ::testing::Values(TFirstOpening{"Alone", {214, 178}, nullptr},
                                           TFirstOpening{"WithTheStationWindow", {214, 178}, "StationStats"},
                                           TFirstOpening{"WithTheNetworkWindow", {214, 178}, "NetworkStatisticsForm"},
                                           TFirstOpening{"AtTheCorner", {0, 0}, nullptr}),
                         [](const ::testing::TestParamInfo<TFirstOpening>& info) { return std::string(info.param.Name); });

}  // namespace
