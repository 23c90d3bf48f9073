#include "library/Gauge.h"

#include <QColor>
#include <QPainter>
#include <QRegion>
#include <QStyle>
#include <QStyleOptionProgressBar>
#include <algorithm>
#include <cmath>

namespace {

// Relative luminance of an sRGB colour.
double Luminance(const QColor& c) {
  auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

// Black or white, whichever stands out more on the ground: the contrast
// ratios (L1 + 0.05) / (L2 + 0.05) against white and against black.
QColor ContrastingTextColor(const QColor& ground) {
  const double l = Luminance(ground);
  return (1.05 / (l + 0.05)) >= ((l + 0.05) / 0.05) ? QColor(Qt::white) : QColor(Qt::black);
}

}  // namespace

TGauge::TGauge(QWidget* parent) : QProgressBar(parent) {}

void TGauge::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QStyleOptionProgressBar opt;
  initStyleOption(&opt);
  // The frame and the ground as the style draws them; the fill and the text
  // are drawn here, so that the text changes colour exactly at the fill edge.
  style()->drawControl(QStyle::CE_ProgressBarGroove, &opt, &p, this);
  const QRect inside = style()->subElementRect(QStyle::SE_ProgressBarContents, &opt, this);
  const qint64 span = std::max<qint64>(1, qint64(maximum()) - minimum());
  const qint64 done = std::clamp<qint64>(qint64(value()) - minimum(), 0, span);
  const QRect filled(inside.left(), inside.top(), int(done * inside.width() / span), inside.height());
  const QColor fill = palette().color(QPalette::Highlight);
  p.fillRect(filled, fill);
  if (!isTextVisible()) return;
  const QString caption = text();
  p.setFont(font());
  const QRegion empty = QRegion(rect()).subtracted(QRegion(filled));
  p.setClipRegion(empty);
  p.setPen(palette().color(QPalette::Text));
  p.drawText(rect(), Qt::AlignCenter, caption);
  if (filled.isEmpty()) return;
  p.setClipRect(filled);
  p.setPen(ContrastingTextColor(fill));
  p.drawText(rect(), Qt::AlignCenter, caption);
}
