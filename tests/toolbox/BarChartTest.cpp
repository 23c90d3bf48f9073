// The four-bar chart: its scale top and labels, bar rectangles, one rendered
// picture, and the grouped three-decimal figure both measuring windows show.
#include <gtest/gtest.h>

#include <QFont>
#include <QImage>
#include <QLabel>
#include <cmath>
#include <limits>

#include "library/Colors.h"
#include "platform/ColorValues.h"
#include "toolbox/BarChart.h"

namespace {

// Feeds hand-made values to the chart's layout, drawing, title and number functions and compares
// exact results, without opening a window. Layout comes first: the largest value fixes the scale
// top, and the top then fixes every bar's height, so the picture test relies on the same geometry
// as the layout tests. The guard below pins the global separators while a test formats numbers and
// puts the old ones back on every exit from the scope.
struct TLocaleGuard {
  TNumberLocale Saved = NumberLocale;
  TLocaleGuard() { NumberLocale = {",", "."}; }
  ~TLocaleGuard() { NumberLocale = Saved; }
};

// Steps are 0.5 below 10, then 5, 50 and 500 per decade. A value already on a step moves to the
// next one, so 10 gives 15, but from 10000 on the value itself is the top. The middle label is
// half the top, rounded: 15 / 2 = 7.5 shows as 8.
TEST(BarChartScaleTest, TopIsTheNextStepAboveTheLargestValueAndLabelsFollowIt) {
  const struct {
    double Max, Top;
    const char *TopLabel, *MiddleLabel;
  } cases[] = {
      {0, 0.5, "0.5", "0.3"},          {2.5, 3.0, "3.0", "1.5"},  // 0.25: a half rounds away from zero
      {9.99, 10, "    10", "     5"},  {10, 15, "    15", "     8"},
      {99, 100, "   100", "    50"},   {100, 150, "   150", "    75"},
      {950, 1000, "  1000", "   500"}, {9999, 10000, " 10000", "  5000"},
      {1000, 1500, "  1500", "   750"}, {10000, 10000, " 10000", "  5000"},
      {12345, 12345, " 12345", "  6173"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Max);
    TBarChart chart = DefaultBarChart();
    // The largest value sits in the third bar; the others are smaller.
    chart.Values = {c.Max / 3, 0, c.Max, -1};
    const TChartLayout layout = LayoutBarChart(chart, 132, 116);
    EXPECT_DOUBLE_EQ(layout.Top, c.Top);
    EXPECT_EQ(layout.TopLabel, c.TopLabel);
    EXPECT_EQ(layout.MiddleLabel, c.MiddleLabel);
  }
}

TEST(BarChartScaleTest, ValuesThatAreNotFiniteNeitherRaiseTheScaleNorDrawABar) {
  TBarChart chart = DefaultBarChart();
  // Only the 4 counts here, and the next half step above it is 4.5.
  chart.Values = {std::numeric_limits<double>::infinity(), std::nan(""), 4, -std::numeric_limits<double>::infinity()};
  const TChartLayout layout = LayoutBarChart(chart, 132, 116);
  EXPECT_DOUBLE_EQ(layout.Top, 4.5);
  EXPECT_FALSE(layout.Bars[0]);
  EXPECT_FALSE(layout.Bars[1]);
  EXPECT_TRUE(layout.Bars[2]);
  EXPECT_FALSE(layout.Bars[3]);
  // Neither 1 / 0 nor 1e300 / 1e-300 has a finite double as its quotient, yet the height must
  // still be a usable 0.
  EXPECT_EQ(ChartBarHeight(1, 0), 0);
  EXPECT_EQ(ChartBarHeight(1e300, 1e-300), 0);
}

// Rectangle edges are inclusive: 100 gives 60 pixels, rows 43 to 102 at a height of 116, and
// columns 35 to 58 are 24 wide. The next bar starts right after, so the third begins at 35 + 48.
TEST(BarChartLayoutTest, BarsStandOnTheBaseAndThoseOfOnePixelOrLessAreLeftOut) {
  const int w = 132, h = 116;
  TBarChart chart = DefaultBarChart();
  // Top 150: a value of v gives v x 90 / 150 pixels.
  chart.Values = {100, 150 * 1.0 / 90, 150 * 2.0 / 90, 150 * 0.5 / 90};
  const TChartLayout layout = LayoutBarChart(chart, w, h);
  ASSERT_DOUBLE_EQ(layout.Top, 150);
  ASSERT_TRUE(layout.Bars[0]);
  EXPECT_EQ(*layout.Bars[0], (TRect{35, h - 13 - 60, 58, h - 14}));
  EXPECT_FALSE(layout.Bars[1]) << "1 px";
  ASSERT_TRUE(layout.Bars[2]) << "2 px";
  EXPECT_EQ(*layout.Bars[2], (TRect{35 + 48, h - 15, 35 + 48 + 23, h - 14}));
  EXPECT_FALSE(layout.Bars[3]) << "half a pixel rounds to 0";

  chart.Values = {1, 2, 3, 12345};
  const TChartLayout full = LayoutBarChart(chart, w, h);
  ASSERT_TRUE(full.Bars[3]);
  EXPECT_EQ(full.Bars[3]->Top, h - 13 - 90) << "a value at the top is 90 px high";
}

TEST(BarChartPictureTest, RenderedBarsHaveTheirColoursAndTheRestIsButtonFace) {
  const int w = 132, h = 116;
  const TBarChart chart = DefaultBarChart();  // 1.0 each: top 1.5, 60 px bars
  const QImage image = DrawBarChart(chart, w, h, QFont(QStringLiteral("Liberation Sans"), 8));
  ASSERT_EQ(image.size(), QSize(w, h));
  // Row 82 lies within the bars' rows 43 to 102; columns 40, 64 and 112 fall in the first, second
  // and fourth bar.
  const int inside = h - 14 - 20;
  EXPECT_EQ(image.pixelColor(40, inside), ColorToQColor(clFuchsia));
  EXPECT_EQ(image.pixelColor(40 + 24, inside), ColorToQColor(clLime));
  EXPECT_EQ(image.pixelColor(40 + 72, inside), ColorToQColor(clBlue));
  EXPECT_EQ(image.pixelColor(40, h - 13 - 60 - 4), ColorToQColor(clBtnFace)) << "above the bar";
  EXPECT_EQ(image.pixelColor(33, 40), QColor(Qt::black)) << "the axis";
}

// The title text takes the same readable colour as a gauge's text: red
// wants black (its contrast with white is only 4.0).
TEST(BarChartTitleTest, TitleTextIsReadableOnItsColour) {
  const struct {
    TColor Color;
    QColor Text;
  } cases[] = {{clRed, Qt::black}, {clBlue, Qt::white}, {0x00808000, Qt::white}, {clYellow, Qt::black}};
  for (const auto& c : cases) {
    QLabel label;
    SetTitleColor(&label, c.Color);
    EXPECT_EQ(label.palette().color(QPalette::Window), ColorToQColor(c.Color)) << std::hex << c.Color;
    EXPECT_EQ(label.palette().color(QPalette::WindowText), c.Text) << std::hex << c.Color;
  }
}

TEST(MeasureFigureTest, GroupedWithThreeDecimalsAndADashForNoNumber) {
  const TLocaleGuard locale;
  const struct {
    double Value;
    const char* Text;
  } cases[] = {
      {0, " 0.000"},
      {1234567.8916, " 1,234,567.892"},
      {-2.5, " -2.500"},
      {-0.0004, " 0.000"},
      {std::nan(""), "-"},
      {std::numeric_limits<double>::infinity(), "-"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatMeasure(c.Value), c.Text) << c.Value;
}

}  // namespace
