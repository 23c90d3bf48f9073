// The placement store: the 17-byte value, clamping onto the screen, and the
// save/restore pair on real windows.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include "AppTestSupport.h"
#include "app/Main.h"
#include "library/global/ScreenCentre.h"
#include "platform/Registry.h"

namespace {

// Checks how a window's bounds and state become bytes, how they are fitted to a screen, and how
// TMainForm saves and restores them. The value and geometry cases call plain functions on numbers.
// The PlacementStoreTest cases go through real QWidgets and binary values under kPlacementKey,
// each stored under the window's object name. A TFormPlacement here is written as height, left,
// top, width, state, in that order. The store cases share the program's state, so their fixture
// resets it before and after each one.
TEST(PlacementValueTest, EncodesLittleEndianFieldsBackToBack) {
  const TFormPlacement p{0x01020304, -2, 0x7F, 1200, 2};
  // 1200 is 0x04B0, so it is stored as B0 04 00 00, and -2 is FE FF FF FF in two's complement.
  // Four 4-byte fields and a single state byte follow each other without padding.
  const std::vector<uint8_t> expected = {4, 3, 2, 1, 0xFE, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0xB0, 0x04, 0, 0, 2};
  EXPECT_EQ(EncodeFormPlacement(p), expected);
  EXPECT_EQ(DecodeFormPlacement(expected), p);
}

TEST(PlacementValueTest, OnlyAWholeSensibleValueIsAPlacement) {
  const auto good = EncodeFormPlacement({400, 10, 20, 600, 0});
  // Apart from the empty one, the bad values below are this one with a single thing changed. Its
  // decoding first shows that the change is what gets them refused.
  ASSERT_TRUE(DecodeFormPlacement(good));
  struct TCase {
    const char* What;
    std::vector<uint8_t> Bytes;
  } cases[] = {
      {"empty", {}},
      {"16 bytes", std::vector<uint8_t>(good.begin(), good.end() - 1)},
      {"18 bytes", [&] { auto b = good; b.push_back(0); return b; }()},
      {"height 0", EncodeFormPlacement({0, 10, 20, 600, 0})},
      {"negative width", EncodeFormPlacement({400, 10, 20, -600, 0})},
      {"state 3", EncodeFormPlacement({400, 10, 20, 600, 3})},
  };
  for (const auto& c : cases) EXPECT_FALSE(DecodeFormPlacement(c.Bytes)) << c.What;
}

TEST(PlacementClampTest, FitsTheWindowOntoTheScreen) {
  struct TCase {
    const char* What;
    TFormPlacement In;
    TFormPlacement Out;
  } cases[] = {
      {"inside stays", {300, 10, 20, 400, 0}, {300, 10, 20, 400, 0}},
      {"wider than the screen", {300, 500, 20, 1200, 0}, {300, 0, 20, 1024, 0}},
      {"taller than the screen", {900, 10, 100, 400, 0}, {768, 10, 0, 400, 0}},
      {"off the left and top", {300, -50, -10, 400, 0}, {300, 0, 0, 400, 0}},
      {"off the right", {300, 900, 20, 400, 0}, {300, 624, 20, 400, 0}},
      {"off the bottom", {300, 10, 700, 400, 0}, {300, 10, 468, 400, 0}},
      {"exactly at the edge", {368, 624, 400, 400, 0}, {368, 624, 400, 400, 0}},
      {"far right without overflow", {300, 2147483647, 20, 400, 0}, {300, 624, 20, 400, 0}},
      {"minimized is clamped too", {300, 900, 20, 400, 1}, {300, 624, 20, 400, 1}},
      {"maximized is left alone", {3000, 5000, -40, 4000, 2}, {3000, 5000, -40, 4000, 2}},
  };
  for (const auto& c : cases) {
    TFormPlacement p = c.In;
    // The size is limited before the position: left 500 with width 1200 becomes width 1024 at 0. A
    // window that fits is only moved, so left 900 with width 400 goes to 1024 - 400 = 624. For
    // left 2147483647 the sum left + width would overflow an int32_t, and the result must still be
    // 624. State 2 skips all of this.
    ClampFormPlacement(p, 1024, 768);
    EXPECT_EQ(p, c.Out) << c.What;
  }
}

TEST(PlacementFitTest, MovesTheWindowInsideTheAreaAndShrinksItNoFurtherThanItsLeastSize) {
  struct TCase {
    const char* What;
    // Least is the size the window may not be shrunk below, and Frame is what the window manager
    // adds to Size along this axis.
    int32_t Pos, Size, AreaPos, AreaSize, Least, Frame;
    int32_t WantPos, WantSize;
  } cases[] = {
      {"inside stays", 100, 400, 0, 1280, 0, 8, 100, 400},
      {"stored at 1200 on a 1280 screen", 1200, 400, 0, 1280, 0, 0, 880, 400},
      {"station design bounds, 18 past the edge", 435, 863, 0, 1280, 300, 0, 417, 863},
      {"the window manager's frame counts", 435, 863, 0, 1280, 300, 8, 409, 863},
      {"off the left edge", -40, 400, 0, 1280, 0, 8, 0, 400},
      {"a panel above the area", 0, 300, 24, 1000, 0, 29, 24, 300},
      {"past the bottom, above a panel", 900, 300, 0, 992, 0, 29, 663, 300},
      {"larger than the area: its size, frame included", 100, 2000, 0, 1280, 300, 8, 0, 1272},
      {"never below the least size, then at the near edge", 50, 900, 0, 600, 700, 0, 0, 700},
      {"a second screen to the right", 1500, 400, 1280, 1024, 0, 8, 1500, 400},
      {"left of that screen", 200, 400, 1280, 1024, 0, 8, 1280, 400},
      {"far right without overflow", 2147483647, 400, 0, 1280, 0, 8, 872, 400},
  };
  for (const auto& c : cases) {
    int32_t pos = c.Pos, size = c.Size;
    // Position and size are changed in place. The last position that fits is AreaPos + AreaSize -
    // Size - Frame: 0 + 1280 - 863 - 8 = 409 for the station bounds with a frame. A size of 2000
    // shrinks to 1280 - 8 = 1272. Where the least size wins, 700 in an area of 600, the window
    // overhangs the far edge and starts at the near one.
    FitAxis(pos, size, c.AreaPos, c.AreaSize, c.Least, c.Frame);
    EXPECT_EQ(pos, c.WantPos) << c.What;
    EXPECT_EQ(size, c.WantSize) << c.What;
  }
}

TEST(PlacementFitTest, EachAxisTakesItsOwnFrameExtra) {
  // A frame that adds 2 across (borders) and 26 down (title bar and borders).
  struct TCase {
    const char* What;
    QRect In, Area;
    QSize Least, Extra;
    QRect Want;
  } cases[] = {
      {"past the bottom: the title bar and borders count", {100, 800, 400, 300}, {0, 0, 1280, 1000}, {0, 0}, {2, 26},
       {100, 674, 400, 300}},
      {"past the right: the borders count", {1000, 100, 400, 300}, {0, 0, 1280, 1000}, {0, 0}, {2, 26},
       {878, 100, 400, 300}},
      {"past both, in an area below a panel", {1100, 900, 300, 200}, {0, 24, 1280, 1000}, {0, 0}, {8, 30},
       {972, 794, 300, 200}},
      {"taller than the area", {10, 50, 400, 1200}, {0, 0, 1280, 1000}, {100, 250}, {2, 26}, {10, 0, 400, 974}},
      {"wider than the area", {300, 50, 1400, 300}, {0, 0, 1280, 1000}, {100, 250}, {2, 26}, {0, 50, 1278, 300}},
      {"not below the least height", {10, 50, 400, 1200}, {0, 0, 1280, 600}, {100, 700}, {2, 26}, {10, 0, 400, 700}},
      {"inside stays", {100, 100, 400, 300}, {0, 0, 1280, 1000}, {0, 0}, {2, 26}, {100, 100, 400, 300}},
  };
  // Width goes with Extra's 2 and height with its 26, so swapping them shows up in the results:
  // the bottom case gives 1000 - 300 - 26 = 674 and the right case 1280 - 400 - 2 = 878. In the
  // area that starts at 24, the top becomes 24 + 1000 - 200 - 30 = 794.
  for (const auto& c : cases) EXPECT_EQ(FitIntoArea(c.In, c.Area, c.Least, c.Extra), c.Want) << c.What;
}

// A window whose content scrolls: the room of a 640 x 480 screen less a
// frame is 638 x 455, a scroll bar 15 across.
TEST(PlacementFitTest, ScrolledContentTakesTheRoomAndTheBarItNeeds) {
  struct TCase {
    const char* What;
    QSize Content, Want;
  } cases[] = {
      {"fits: the content's own size", {572, 400}, {572, 400}},
      {"too high: the room down, and the bar across beside the content", {572, 500}, {587, 455}},
      {"too wide: the room across, and the bar down below the content", {700, 300}, {638, 315}},
      {"too high, and with its bar too wide: the room", {630, 500}, {638, 455}},
      {"both: the room", {900, 700}, {638, 455}},
  };
  // A bar for one direction takes room from the other, so one overflow can cause a second. Content
  // of 572 x 500 is too high and needs 572 + 15 = 587 across, which still fits 638. At 630 across
  // the bar makes 645, so the width is held at 638 too.
  for (const auto& c : cases) EXPECT_EQ(ScrolledLeastSize(c.Content, QSize(638, 455), 15), c.Want) << c.What;
}

class PlacementStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { apptest::ResetProgramState(); }
  void TearDown() override { apptest::ResetProgramState(); }

  // Writes raw bytes, so a case can store values that SaveFormPlacement would not produce. An
  // ASSERT that fails here leaves only this helper: the failure is recorded, but the calling test
  // runs on.
  static void Store(const char* name, const std::vector<uint8_t>& bytes) {
    TRegistry reg(THive::CurrentUser);
    ASSERT_TRUE(reg.OpenKey(kPlacementKey, true));
    ASSERT_TRUE(reg.WriteBinary(name, bytes));
  }
};

TEST_F(PlacementStoreTest, SavedPlacementComesBackOnAnotherWindowOfTheSameName) {
  QWidget first;
  first.setObjectName(QStringLiteral("StationStats"));
  first.resize(333, 222);
  first.move(40, 50);
  TMainForm::SaveFormPlacement(&first);

  TRegistry reg(THive::CurrentUser);
  ASSERT_TRUE(reg.OpenKeyReadOnly(kPlacementKey));
  const auto bytes = reg.ReadBinary("StationStats");
  ASSERT_TRUE(bytes);
  // The window was 333 wide and 222 high at 40, 50, and height comes first in the value. State 0
  // is a window neither minimized nor maximized.
  EXPECT_EQ(DecodeFormPlacement(*bytes), (TFormPlacement{222, 40, 50, 333, 0}));

  QWidget second;
  second.setObjectName(QStringLiteral("StationStats"));
  // A size other than the stored one, so that 333 x 222 can only come from the restore.
  second.resize(100, 100);
  ASSERT_TRUE(TMainForm::RestoreFormPlacement(&second, true));
  EXPECT_EQ(second.size(), QSize(333, 222));
  EXPECT_EQ(second.pos(), QPoint(40, 50));

  QWidget positionOnly;
  positionOnly.setObjectName(QStringLiteral("StationStats"));
  positionOnly.resize(100, 90);
  // With false only the position is taken from the store, and the window keeps its own 100 x 90.
  ASSERT_TRUE(TMainForm::RestoreFormPlacement(&positionOnly, false));
  EXPECT_EQ(positionOnly.size(), QSize(100, 90));
  EXPECT_EQ(positionOnly.pos(), QPoint(40, 50));
}

TEST_F(PlacementStoreTest, RestoringClampsToThePrimaryScreen) {
  const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
  // Wider than the screen by 176 and starting at 500, so both the width and the left must change:
  // the width to the screen's and the left to 0.
  Store("NetworkStatisticsForm", EncodeFormPlacement({200, 500, 10, screen.width() + 176, 0}));
  QWidget w;
  w.setObjectName(QStringLiteral("NetworkStatisticsForm"));
  ASSERT_TRUE(TMainForm::RestoreFormPlacement(&w, true));
  EXPECT_EQ(w.width(), screen.width());
  EXPECT_EQ(w.x(), 0);
}

TEST_F(PlacementStoreTest, MaximizedComesBackMaximizedWithoutTouchingTheBounds) {
  // The stored bounds differ from the window's own in every number, so any of them being applied
  // would show below.
  Store("PreviewForm", EncodeFormPlacement({300, 70, 80, 400, 2}));
  QWidget w;
  w.setObjectName(QStringLiteral("PreviewForm"));
  w.resize(150, 120);
  w.move(5, 6);
  ASSERT_TRUE(TMainForm::RestoreFormPlacement(&w, true));
  EXPECT_TRUE(w.windowState() & Qt::WindowMaximized);
  EXPECT_EQ(w.size(), QSize(150, 120));
  EXPECT_EQ(w.pos(), QPoint(5, 6));
}

TEST_F(PlacementStoreTest, MissingOrDamagedValueChangesNothing) {
  Store("LatencyAnalysisForm", {1, 2, 3});
  Store("ThroughputAnalysisForm", EncodeFormPlacement({0, 70, 80, 400, 0}));
  // The first name was never stored, the second holds 3 bytes, and the third has the full length
  // but height 0. All three must report false and leave the window as it was.
  for (const char* name : {"WhatIfAnalysisForm", "LatencyAnalysisForm", "ThroughputAnalysisForm"}) {
    QWidget w;
    w.setObjectName(QString::fromLatin1(name));
    w.resize(150, 120);
    w.move(5, 6);
    EXPECT_FALSE(TMainForm::RestoreFormPlacement(&w, true)) << name;
    EXPECT_EQ(w.size(), QSize(150, 120)) << name;
    EXPECT_EQ(w.pos(), QPoint(5, 6)) << name;
  }
}

// Before a window is first shown its frame is a guess. A fixed-size window
// gets no resize handle in its frame, so the frame of a resizable window is
// no guide to it: stored with its frame touching the bottom of the area, it
// stays there.
TEST_F(PlacementStoreTest, AFixedSizeWindowDoesNotTakeItsFrameFromAResizableOne) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  // Qt reports a frame geometry equal to the window's own until the window manager's frame is
  // known, so a difference in size means the frame has arrived.
  const auto framed = [](const QWidget& w) { return w.frameGeometry().size() != w.size(); };
  QSize fixedFrame;  // what the window manager puts around a fixed-size window
  {
    QWidget probe;
    probe.setFixedSize(400, 300);
    probe.move(area.topLeft() + QPoint(60, 40));
    probe.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return framed(probe); }));
    fixedFrame = probe.frameGeometry().size() - probe.size();
  }
  // Stays open through the rest of the test, so its frame is there to be taken by mistake when w
  // is restored.
  QWidget resizable;
  resizable.resize(500, 400);
  resizable.move(area.topLeft() + QPoint(20, 20));
  resizable.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return framed(resizable); }));

  // QRect::bottom() is the last row inside the area, hence the + 1. With an area of 1000 rows from
  // 0 and a frame 26 high, top is 999 + 1 - 300 - 26 = 674, the lowest place where window and
  // frame still fit.
  const int32_t top = area.bottom() + 1 - 300 - fixedFrame.height();
  Store("LatencyAnalysisForm", EncodeFormPlacement({300, area.left() + 300, top, 400, 0}));
  QWidget w;
  w.setObjectName(QStringLiteral("LatencyAnalysisForm"));
  w.setFixedSize(400, 300);
  ASSERT_TRUE(TMainForm::RestoreFormPlacement(&w, false));
  // Checked before the window is shown: a frame guessed too high would already have moved it up.
  EXPECT_EQ(w.pos(), QPoint(area.left() + 300, top));
  bool refitted = false;  // the fit made again in the real frame comes first
  WhenFramed(&w, [&] { refitted = true; });
  w.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return refitted; }));
  EXPECT_EQ(w.frameGeometry().size() - w.size(), fixedFrame);
  // The position stored is that of the frame, not of the content inside it, so the frame's corner
  // is what must match.
  EXPECT_EQ(w.frameGeometry().topLeft(), QPoint(area.left() + 300, top));
  EXPECT_EQ(w.frameGeometry().bottom(), area.bottom());
}

TEST_F(PlacementStoreTest, ShowWindowNormalBringsAMinimizedWindowBack) {
  QWidget w;
  // Set before the window is first shown, so the call has to both show it and clear the minimized
  // state.
  w.setWindowState(Qt::WindowMinimized);
  TMainForm::ShowWindowNormal(&w);
  EXPECT_TRUE(w.isVisible());
  EXPECT_FALSE(w.windowState() & Qt::WindowMinimized);
}

}  // namespace
