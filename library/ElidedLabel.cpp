#include "library/ElidedLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <algorithm>

QString ElideTail(const QFontMetrics& fm, const QString& lead, const QString& tail, int width) {
  const QString whole = lead + tail;
  if (fm.horizontalAdvance(whole) <= width) return whole;
  const int leadWidth = fm.horizontalAdvance(lead);
  const QString ellipsis(QChar(0x2026));
  // Widths are rounded apart and together, so the lead and the elided tail
  // may take a pixel or two more than their sum: the tail gets less until
  // both fit.
  for (int tailRoom = width - leadWidth; tailRoom >= fm.horizontalAdvance(ellipsis) && tailRoom > width - leadWidth - 8;
       --tailRoom) {
    const QString shown = lead + fm.elidedText(tail, Qt::ElideMiddle, tailRoom);
    if (fm.horizontalAdvance(shown) <= width) return shown;
  }
  return fm.elidedText(whole, Qt::ElideRight, width);
}

TElidedLabel::TElidedLabel(QWidget* parent) : QLabel(parent) { setTextFormat(Qt::PlainText); }

void TElidedLabel::SetText(const QString& lead, const QString& tail) {
  FLead = lead;
  FTail = tail;
  setToolTip(WholeText());
  Elide();
}

QSize TElidedLabel::sizeHint() const { return {minimumWidth(), QLabel::sizeHint().height()}; }

QSize TElidedLabel::minimumSizeHint() const { return {minimumWidth(), QLabel::minimumSizeHint().height()}; }

void TElidedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  Elide();
}

void TElidedLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) Elide();
}

void TElidedLabel::Elide() {
  const QFontMetrics fm(font());
  // The room QLabel draws its text in: inside the frame and the margin,
  // less the indent a framed label keeps on its aligned side.
  int room = contentsRect().width() - 2 * margin();
  int indent = this->indent();
  if (indent < 0 && frameWidth() > 0) indent = fm.horizontalAdvance(QLatin1Char('x')) / 2 - margin();
  if (indent > 0) room -= indent;
  const QString shown = ElideTail(fm, FLead, FTail, std::max(room, 0));
  if (shown != text()) setText(shown);
}
