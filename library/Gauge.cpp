#include "library/Gauge.h"

#include <QColor>
#include <QPainter>
#include <QRegion>
#include <QStyle>
#include <QStyleOptionProgressBar>
#include <algorithm>

#include "library/Colors.h"

TGauge::TGauge(QWidget* parent) : QProgressBar(parent) {}

void TGauge::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QStyleOptionProgressBar opt;
  initStyleOption(&opt);
  // The text is drawn centred over the bar; a style that sets room aside
  // for a label beside the bar would otherwise shrink the groove.
  opt.textAlignment = Qt::AlignCenter;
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
  p.setPen(ReadableTextColor(fill));
  p.drawText(rect(), Qt::AlignCenter, caption);
}
