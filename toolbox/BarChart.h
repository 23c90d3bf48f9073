#pragma once
// The four-bar chart of the measuring windows (Min, Max, Ave, Con), its
// scale and layout as plain functions, and the texts both windows share.
#include <QImage>
#include <array>
#include <optional>
#include <string>

#include "engine/CommonData.h"
#include "platform/Rect.h"

class QFont;
class QLabel;

// Labels "Min", "Max", "Ave", "Con"; values 1.0; fuchsia, lime, aqua, blue.
TBarChart DefaultBarChart();

// The scale top for the largest of the values: the next step strictly above
// it (0.5 below 10, then 5, 50 and 500), unchanged from 10000 on. Values
// that are not finite count as 0.
double ChartScaleTop(const std::array<double, 4>& values);
// "%6.0f" from a top of 10 on, else "%1.1f".
std::string ChartScaleLabel(double value, double top);
// Bar height in pixels: value x 90 / top, to the nearest integer; 0 for a
// value that is not finite or a top that is not positive.
int ChartBarHeight(double value, double top);

struct TChartLayout {
  double Top = 0;
  std::string TopLabel;     // at y = H - 111
  std::string MiddleLabel;  // at y = H - 66
  std::array<std::optional<TRect>, 4> Bars;  // none for 1 px or less
};
TChartLayout LayoutBarChart(const TBarChart& chart, int width, int height);

// The picture: axis, two ticks, captions, scale labels and bars.
QImage DrawBarChart(const TBarChart& chart, int width, int height, const QFont& font);
// Draws the chart into the image control at the control's size and shows it.
void UpdateChart(const TBarChart& chart, QLabel* image);

// " %1.3n": a leading blank, grouped thousands, three decimals; "-" when the
// value is not finite.
std::string FormatMeasure(double value);

class QIcon;
// The copy buttons' pictures: a page of lines (data) or of bars (graphic).
QIcon CopyButtonIcon(bool graphic);
// A title bar's background, as the design's label colour.
void SetTitleColor(QLabel* label, int32_t color);
