/*
 * Turns four figures into a small bar picture on a label, and supplies number texts, button icons
 * and title colours. UpdateChart calls DrawBarChart, which takes its geometry from LayoutBarChart;
 * that in turn uses ChartScaleTop, ChartScaleLabel and ChartBarHeight. Scale and layout are
 * computed without a painter, so they work on plain numbers. Labels, values and colours are
 * parallel arrays: index i means the same bar in all three and in the layout.
 */
#include "toolbox/BarChart.h"

#include <QLabel>
#include <algorithm>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <cmath>
#include <cstdio>

#include "library/Colors.h"
#include "platform/ColorValues.h"
#include "platform/Numbers.h"

TBarChart DefaultBarChart() {
  TBarChart chart;
  chart.Labels = {"Min", "Max", "Ave", "Con"};
  chart.Values = {1.0, 1.0, 1.0, 1.0};
  chart.Colors = {clFuchsia, clLime, clAqua, clBlue};
  return chart;
}

// Scanning from 0 makes negative values count as 0 too, and four zeros still give a top of 0.5, so
// the division by the top in ChartBarHeight has a positive divisor.
double ChartScaleTop(const std::array<double, 4>& values) {
  double m = 0;
  for (double v : values)
    if (std::isfinite(v) && v > m) m = v;
  // Works in tenths: 1.2 gives (12 + 5) / 5 = 3.4, cut to 3, times 5 is 15 tenths, so 1.5. The
  // branches below do the same in whole units: 12 gives 15, and 100 gives 150.
  if (m < 10) return std::trunc((m * 10 + 5) / 5) * 5 / 10;
  if (m < 100) return std::trunc((m + 5) / 5) * 5;
  if (m < 1000) return std::trunc((m + 50) / 50) * 50;
  if (m < 10000) return std::trunc((m + 500) / 500) * 500;
  return m;
}

// The format follows the top, not the value, so both scale labels match: with a top of 15 the
// middle value 7.5 is printed without decimals.
std::string ChartScaleLabel(double value, double top) {
  if (top < 10) return FormatFixed(value, 1, false);
  return FormatFixedWidth(value, 6, 0);
}

int ChartBarHeight(double value, double top) {
  // Written as a negation so that a NaN top is turned away as well.
  if (!(top > 0)) return 0;
  // The 90 pixels are the full scale: a value of 1.0 under a top of 1.5 gives a height of 60.
  const double h = value * 90 / top;
  if (!std::isfinite(h)) return 0;
  // Taller than the picture is as good as clipped; keeps the integer sane.
  return int(RoundHalfEven(std::clamp(h, -1e6, 1e6)));
}

TChartLayout LayoutBarChart(const TBarChart& chart, int width, int height) {
  (void)width;
  TChartLayout layout;
  layout.Top = ChartScaleTop(chart.Values);
  layout.TopLabel = ChartScaleLabel(layout.Top, layout.Top);
  layout.MiddleLabel = ChartScaleLabel(layout.Top / 2, layout.Top);
  for (int i = 0; i < 4; ++i) {
    const int h = ChartBarHeight(chart.Values[size_t(i)], layout.Top);
    // Also drops negative heights; the bar's entry then stays empty and DrawBarChart skips it.
    if (h < 2) continue;
    const int x = 35 + 24 * i;
    layout.Bars[size_t(i)] = TRect{x, height - 13 - h, x + 23, height - 14};
  }
  return layout;
}

QImage DrawBarChart(const TBarChart& chart, int width, int height, const QFont& font) {
  // A QImage without width or height is null and can't be painted on, hence at least one pixel
  // each way.
  QImage image(std::max(width, 1), std::max(height, 1), QImage::Format_RGB32);
  image.fill(ColorToQColor(clBtnFace));
  const TChartLayout layout = LayoutBarChart(chart, width, height);
  QPainter p(&image);
  p.setFont(font);
  p.setPen(QPen(Qt::black, 1));
  const int w = width;
  const int h = height;
  p.drawLine(33, 5, 33, h - 15);
  p.drawLine(33, h - 15, w - 2, h - 15);
  // The ticks sit 45 and 90 pixels above the axis, at half and full scale, and must change
  // together with the 90 in ChartBarHeight.
  for (int k = 1; k <= 2; ++k) p.drawLine(31, h - 15 - 45 * k, 33, h - 15 - 45 * k);
  const QFontMetrics fm(font);
  // Texts are placed by their top-left corner.
  const auto text = [&](int x, int y, const QString& s) {
    p.drawText(QRect(x, y, fm.horizontalAdvance(s) + 2, fm.height()), Qt::AlignLeft | Qt::AlignTop, s);
  };
  for (int i = 0; i < 4; ++i) text(37 + 24 * i, h - 14, QString::fromStdString(chart.Labels[size_t(i)]));
  text(30 - fm.horizontalAdvance(QStringLiteral("0")), h - 21, QStringLiteral("0"));
  const QString top = QString::fromStdString(layout.TopLabel);
  const QString middle = QString::fromStdString(layout.MiddleLabel);
  text(29 - fm.horizontalAdvance(top), h - 111, top);
  text(29 - fm.horizontalAdvance(middle), h - 66, middle);
  for (int i = 0; i < 4; ++i) {
    const std::optional<TRect>& bar = layout.Bars[size_t(i)];
    if (!bar) continue;
    const QColor fill = ColorToQColor(chart.Colors[size_t(i)]);
    // Outline and fill inside the exclusive rectangle, as the platform draws it.
    p.setBrush(fill);
    // A QRect outline drawn with a one-pixel pen covers one pixel more than its width and height,
    // hence the minus 1.
    p.drawRect(QRect(bar->Left, bar->Top, bar->Width() - 1, bar->Height() - 1));
  }
  return image;
}

void UpdateChart(const TBarChart& chart, QLabel* image) {
  if (image == nullptr) return;
  image->setPixmap(QPixmap::fromImage(DrawBarChart(chart, image->width(), image->height(), image->font())));
  image->setVisible(true);
}

std::string FormatMeasure(double value) {
  // Magnitudes from 9e15 on get the dash too.
  if (!std::isfinite(value) || std::fabs(value) >= 9e15) return "-";
  return " " + FormatFixed(value, 3);
}

QIcon CopyButtonIcon(bool graphic) {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setPen(Qt::black);
  p.setBrush(Qt::white);
  p.drawRect(2, 1, 11, 13);
  if (graphic) {
    const QColor colors[] = {ColorToQColor(clFuchsia), ColorToQColor(clLime), ColorToQColor(clBlue)};
    const int heights[] = {5, 9, 3};
    // Subtracting the height from 12 stands the bars on a common base line: the one of 9 starts at
    // y = 3.
    for (int i = 0; i < 3; ++i) p.fillRect(4 + 3 * i, 12 - heights[i], 2, heights[i], colors[i]);
  } else {
    for (int y = 4; y <= 11; y += 2) p.drawLine(4, y, 11, y);
  }
  return QIcon(pixmap);
}

void SetTitleColor(QLabel* label, int32_t color) {
  QPalette palette = label->palette();
  const QColor background = ColorToQColor(color);
  palette.setColor(QPalette::Window, background);
  palette.setColor(QPalette::WindowText, ReadableTextColor(background));
  label->setPalette(palette);
  // Without this the label wouldn't paint the new Window colour behind its text.
  label->setAutoFillBackground(true);
}
