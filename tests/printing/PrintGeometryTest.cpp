// Figures of the pages and the preview: sizes, zoom steps, rectangles,
// margin steps, snapshot sizes and the status texts.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "printing/PrintGeometry.h"

namespace {

TZoomInput Box(int w, int h, int paperWidth = 816, bool snap = true) {
  TZoomInput in;
  in.BoxWidth = w;
  in.BoxHeight = h;
  in.ToolBarHeight = 42;
  in.ScreenPpi = 96;
  in.PaperWidth = paperWidth;
  in.Snap = snap;
  return in;
}

// Zoom percent after each of a run of clicks, starting at a width.
std::vector<int64_t> ZoomRun(int mode, int paperWidth, int clicks) {
  std::vector<int64_t> seen;
  for (int i = 0; i < clicks; ++i) {
    const TZoomResult r = ApplyZoom(mode, Box(2000, 2000, paperWidth));
    if (r.Changed) paperWidth = r.Width;
    seen.push_back(ZoomPercent(paperWidth, 96));
  }
  return seen;
}

TEST(PrintGeometry, TimelinePictureFillsTheSheetInsideTheMargins) {
  EXPECT_EQ(TimelineBitmapSize(96, {1.0, 1.0, 1.0, 1.0}), (TPixelSize{624, 830}));
  EXPECT_EQ(TimelineBitmapSize(96, {0.5, 0.25, 0.55, 0.05}), (TPixelSize{744, 965}));
  // 8.5 - 4.5 - 4.5 leaves nothing: the callers refuse to print.
  EXPECT_TRUE(TimelineBitmapSize(96, {4.5, 4.5, 1.0, 1.0}).IsEmpty());
  EXPECT_TRUE(TimelineBitmapSize(96, {1.0, 1.0, 6.0, 5.0}).IsEmpty());
}

TEST(PrintGeometry, ZoomInAndOutStepThroughTwentiesAndStopAtTheEnds) {
  EXPECT_EQ(ZoomRun(zmZoomIn, 816, 6), (std::vector<int64_t>{120, 140, 160, 180, 200, 200}));
  EXPECT_EQ(ZoomRun(zmZoomOut, 816, 6), (std::vector<int64_t>{80, 60, 40, 20, 20, 20}));
  // From a fitted 57 %, the next step in is 60 %, out 20 % (40 - 20).
  EXPECT_EQ(ZoomRun(zmZoomIn, 465, 1), (std::vector<int64_t>{60}));
  EXPECT_EQ(ZoomRun(zmZoomOut, 465, 1), (std::vector<int64_t>{20}));
}

TEST(PrintGeometry, ReappliedZoomKeepsTheCurrentSize) {
  const TZoomResult r = ApplyZoom(zmZoomIn, Box(2000, 2000, 979, false));
  ASSERT_TRUE(r.Changed);
  EXPECT_EQ(r.Width, 979);  // 120 % stays 120 %
  EXPECT_EQ(r.Height, 1267);
}

TEST(PrintGeometry, ZoomModesSizeAndPlaceTheSheet) {
  struct TCase {
    int Mode, BoxW, BoxH;
    TZoomResult Want;
  };
  const TCase cases[] = {
      // Fit: the available height wins in a wide box, the width in a tall one.
      {zmFit, 600, 500, {true, 122, 20, 355, 460}},
      {zmFit, 400, 800, {true, 20, 167, 360, 466}},
      // Page width: the scroll bar's room is kept; top at least below the tool bar.
      {zmPageWidth, 600, 500, {true, 20, 62, 542, 701}},
      {zmPageWidth, 300, 900, {true, 20, 293, 242, 313}},
      // 100 %: centred when it fits with its border, else at 20.
      {zmActualSize, 1000, 600, {true, 83, 62, 816, 1056}},
      {zmActualSize, 700, 600, {true, 20, 62, 816, 1056}},
      {zmActualSize, 900, 1300, {true, 33, 122, 816, 1056}},
  };
  for (const TCase& c : cases) {
    const TZoomResult r = ApplyZoom(c.Mode, Box(c.BoxW, c.BoxH));
    EXPECT_EQ(r.Changed, c.Want.Changed);
    EXPECT_EQ(r.Left, c.Want.Left) << c.Mode << " " << c.BoxW << "x" << c.BoxH;
    EXPECT_EQ(r.Top, c.Want.Top) << c.Mode << " " << c.BoxW << "x" << c.BoxH;
    EXPECT_EQ(r.Width, c.Want.Width) << c.Mode << " " << c.BoxW << "x" << c.BoxH;
    EXPECT_EQ(r.Height, c.Want.Height) << c.Mode << " " << c.BoxW << "x" << c.BoxH;
  }
}

TEST(PrintGeometry, PreviewScrollsOnlyAlongTheAxesTheSheetOverflows) {
  struct TCase {
    const char* What;
    int Right, Bottom;
    TPixelSize Want;
  };
  // A 600 x 500 view with 17 px bars.
  const TCase cases[] = {
      {"fits both ways: the whole view", 580, 480, {600, 500}},
      {"page width: taller only, the width fits beside the bar", 562, 760, {583, 780}},
      {"taller, and the bar pushes the width over", 590, 760, {610, 780}},
      {"wider, and the bar pushes the height over", 900, 490, {920, 510}},
      {"wider only", 900, 470, {920, 483}},
      {"larger both ways", 836, 1118, {856, 1138}},
      {"ends exactly at the view's edges", 600, 500, {600, 500}},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(PreviewScrollExtent(c.Right, c.Bottom, 600, 500, 17), c.Want) << c.What;
}

TEST(PrintGeometry, TimelineAreaOnThePreviewSheetAndThePrinterPage) {
  const TPageMargins m{1.0, 0.5, 1.0, 2.0};
  // Preview sheet at 100 %: 96 ppi, laid at (20, 62).
  EXPECT_EQ(PreviewTimelineRect({20, 62, 836, 1118}, 96, 96, m), (TRect{116, 192, 788, 926}));
  // Printer at 600 ppi with offsets 25/30 and a printable 5050 x 6540.
  EXPECT_EQ(PrinterTimelineRect(600, 600, 25, 30, 5050, 6540, m), (TRect{575, 780, 4775, 5370}));
}

TEST(PrintGeometry, TimelineMarginsStepOnWholeHundredths) {
  struct TCase {
    double From;
    bool Up;
    double Bound;
    double Want;
  };
  const TCase cases[] = {
      {0.60, false, 0.55, 0.55}, {0.55, false, 0.55, 0.55},                           // the top stops at 0.55
      {2.45, true, 2.5, 2.50},   {2.50, true, 2.5, 2.50},   {2.55, true, 2.5, 2.55},  // above the bound: kept
      {0.10, false, 0.05, 0.05}, {0.05, false, 0.05, 0.05}, {1.95, true, 2.0, 2.00},
      {0.333, true, 2.5, 0.38},  // a stored odd value lands on a hundredth
  };
  for (const TCase& c : cases) EXPECT_DOUBLE_EQ(StepMarginHundredths(c.From, c.Up, c.Bound), c.Want) << c.From;
  // Twenty steps down from 1.00 reach 0.05 exactly and stop there.
  double m = 1.0;
  for (int i = 0; i < 25; ++i) m = StepMarginHundredths(m, false, 0.05);
  EXPECT_EQ(m, 0.05);
}

TEST(PrintGeometry, SnapshotMarginsStepOnWholeTenths) {
  double m = 1.0;
  for (int i = 0; i < 10; ++i) m = StepMarginTenths(m, false, 0.0);
  EXPECT_EQ(m, 0.0);
  EXPECT_EQ(StepMarginTenths(m, false, 0.0), 0.0);
  EXPECT_EQ(StepMarginTenths(0.5, false, 0.5), 0.5);
  EXPECT_EQ(StepMarginTenths(2.0, true, 2.0), 2.0);
  EXPECT_DOUBLE_EQ(StepMarginTenths(1.9, true, 2.0), 2.0);
}

TEST(PrintGeometry, PageRangeSizeDoesNotWrap) {
  EXPECT_EQ(PageRangeSize(1, INT_MAX), int64_t{INT_MAX});
  EXPECT_EQ(PageRangeSize(INT_MIN, INT_MAX), int64_t{1} << 32);
  EXPECT_EQ(PageRangeSize(5, 3), -1);
}

TEST(PrintGeometry, SnapshotDeviceMarginsAreClampedOnEverySide) {
  struct TCase {
    TPageMargins M;
    int OffX, OffY;
    TDeviceMargins Want;
  };
  const TCase cases[] = {
      {{1.0, 1.0, 1.0, 1.0}, 25, 30, {575, 575, 570, 570}},
      {{0.0, 0.0, 0.5, 0.0}, 25, 30, {0, 0, 270, 0}},  // none below 0
      {{0.04, 0.02, 0.0, 0.05}, 25, 30, {0, 0, 0, 0}},
  };
  for (const TCase& c : cases) EXPECT_EQ(SnapshotDeviceMargins(600, 600, c.OffX, c.OffY, c.M), c.Want);
}

TEST(PrintGeometry, SnapshotDestinationSizes) {
  struct TCase {
    TPrintScale Scale;
    int64_t W, H, AW, AH;
    TPixelSize Want;
  };
  const TCase cases[] = {
      // Screen size at the printer's resolution.
      {poProportional, 400, 300, 4000, 5000, {2500, 1875}},
      // Wider than the page: squeezed on that axis only, the height kept.
      {poProportional, 1000, 300, 4000, 5000, {4000, 1875}},
      {poProportional, 300, 1000, 4000, 5000, {1875, 5000}},
      // To fit: a tall window fills top to bottom, a wide one left to right.
      {poPrintToFit, 300, 600, 4000, 5000, {2500, 5000}},
      {poPrintToFit, 800, 200, 4000, 5000, {4000, 1000}},
      {poNone, 800, 200, 4000, 5000, {800, 200}},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(SnapshotDestSize(c.Scale, c.W, c.H, c.AW, c.AH, 600, 600, 96), c.Want) << c.Scale << " " << c.W;
}

TEST(PrintGeometry, MulDivRoundsHalvesAwayFromZero) {
  EXPECT_EQ(MulDiv(5, 1, 2), 3);
  EXPECT_EQ(MulDiv(-5, 1, 2), -3);
  EXPECT_EQ(MulDiv(7, 600, 96), 44);  // 43.75
  EXPECT_EQ(MulDiv(7, 600, 0), 0);
}

TEST(PrintGeometry, StatusTexts) {
  EXPECT_EQ(PrintStatusText(psVisualizerPage, 3), "Printing Flarimond Page 3...");
  EXPECT_EQ(PrintStatusText(psVisualizerPage, 3000000000LL), "Printing Flarimond Page 3000000000...");
  EXPECT_EQ(PrintStatusText(2, 0), "Printing ...");
  EXPECT_EQ(PrintStatusText(psWhatIfAnalysis, 0), "Printing \"What If\" Analysis...");
  EXPECT_EQ(PrintStatusText(psMainWindow, 0), "Printing Main Window...");
}

}  // namespace
