/*
 * Draws a bevelled box with a caption and turns mouse input into callbacks. A paint event goes
 * through Paint, which lays down bevels and background first and the caption over them. The text
 * rectangle starts from CaptionInset and is measured with the same TextFlags the caption is drawn
 * with, so placement and output agree. Nothing measured is cached: each paint works from the
 * current size, font and properties.
 */
#include "library/TextBox.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <climits>

#include "library/QtConvert.h"

namespace {

// Half the int range lets callers subtract two clamped values without overflow: INT_MAX / 2 minus
// INT_MIN / 2 is exactly INT_MAX.
int ClampToInt(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT_MIN / 2, INT_MAX / 2)); }

int HorizontalFlag(TAlignment alignment) {
  switch (alignment) {
    case taLeftJustify: return Qt::AlignLeft;
    case taRightJustify: return Qt::AlignRight;
    case taCenter: break;
  }
  return Qt::AlignHCenter;
}

}  // namespace

TTextBox::TTextBox(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);
  resize(121, 21);
}

// With padding 2, no border and one bevel of width 1 the inset is 3. Both tests are against
// bvNone, so a bvSpace bevel counts too. The sum is 64-bit because the widths have no upper limit.
int TTextBox::CaptionInset() const {
  int64_t inset = int64_t(FPadding) + FBorderWidth;
  if (FBevelInner != bvNone) inset += FBevelWidth;
  if (FBevelOuter != bvNone) inset += FBevelWidth;
  return ClampToInt(inset);
}

TRect TTextBox::PaddedRect() const {
  const int inset = CaptionInset();
  return {inset, inset, ClampToInt(int64_t(width()) - inset), ClampToInt(int64_t(height()) - inset)};
}

int TTextBox::TextFlags() const {
  return Qt::AlignTop | Qt::TextExpandTabs | HorizontalFlag(FAlignment) | (FWordWrap ? Qt::TextWordWrap : 0);
}

TRect TTextBox::TextRect() const {
  TRect r = PaddedRect();
  if (FLayout != tlTop) {
    // Measure the text in the padded width, shrink the rectangle to the text's
    // height, then move it down to the bottom or the middle.
    const int64_t inset = CaptionInset();
    // A box narrower than twice the inset has Right below Left, so the sizes are held at zero. The
    // width decides where wrapped lines break; the text may still measure taller than these
    // bounds.
    const QRect bounds(r.Left, r.Top, std::max(r.Right - r.Left, 0), std::max(r.Bottom - r.Top, 0));
    const int textHeight = QFontMetrics(font()).boundingRect(bounds, TextFlags(), FCaption).height();
    const int64_t measuredBottom = int64_t(r.Top) + textHeight;
    r.Bottom = ClampToInt(measuredBottom);
    // With height 21, inset 3 and text 13 high, measuredBottom is 16. Bottom layout shifts by 21 -
    // 16 - 3 = 2, giving 5 to 18; centre shifts by (21 - 19) / 2 = 1, giving 4 to 17. Text taller
    // than the padded area can make the shift negative, and its top then rises into the inset.
    int64_t shift = 0;
    if (FLayout == tlBottom)
      shift = int64_t(height()) - measuredBottom - inset;
    else
      shift = (int64_t(height()) - (measuredBottom + r.Top)) / 2;  // truncates toward zero
    r.Top = ClampToInt(r.Top + shift);
    r.Bottom = ClampToInt(r.Bottom + shift);
  }
  return r;
}

void TTextBox::paintEvent(QPaintEvent*) {
  QPainter canvas(this);
  Paint(canvas);
}

void TTextBox::Paint(QPainter& canvas) {
  PaintBevels(canvas);
  PaintCaption(canvas);
}

void TTextBox::PaintBevels(QPainter& canvas) {
  // A bvSpace ring takes its room but is left as it was.
  const auto colorsOf = [](TBevelCut cut, const QPalette& palette) {
    const QColor shadow = ColorToQColor(clBtnShadow, palette);
    const QColor highlight = ColorToQColor(clBtnHighlight, palette);
    if (cut == bvLowered) return TBevelColors{shadow, highlight};
    if (cut == bvRaised) return TBevelColors{highlight, shadow};
    return TBevelColors{ColorToQColor(clNone, palette), ColorToQColor(clNone, palette)};
  };
  const QColor face = ColorToQColor(FColor, palette());
  const TRect inside = PaintBevelFrame(canvas, {0, 0, width(), height()}, FBevelOuter, FBevelInner, FBevelWidth,
                                       FBorderWidth, face, palette(), colorsOf);
  if (!FTransparent) canvas.fillRect(ToQRect(inside), face);
}

void TTextBox::PaintCaption(QPainter& canvas) {
  const QPalette& pal = palette();
  canvas.setBrush(FTransparent ? QBrush(Qt::NoBrush) : QBrush(ColorToQColor(FColor, pal)));
  canvas.setFont(font());
  canvas.setPen(pal.color(QPalette::WindowText));
  bool defaultDraw = true;
  if (OnCustomDrawCaption) {
    // The handler may change pen, font or clipping; save and restore keep that out of the default
    // drawing below.
    canvas.save();
    OnCustomDrawCaption(this, canvas, PaddedRect(), defaultDraw);
    canvas.restore();
  }
  if (!defaultDraw || FCaption.isEmpty()) return;
  const QRect rect = ToQRect(TextRect());
  if (rect.isEmpty()) return;
  // Disabled text looks engraved: a highlight copy one pixel right and down, then the
  // shadow-coloured text over it.
  if (!isEnabled()) {
    canvas.setPen(ColorToQColor(clBtnHighlight, pal));
    canvas.drawText(rect.translated(1, 1), TextFlags(), FCaption);
    canvas.setPen(ColorToQColor(clBtnShadow, pal));
  }
  canvas.drawText(rect, TextFlags(), FCaption);
}

void TTextBox::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange || event->type() == QEvent::EnabledChange ||
      event->type() == QEvent::PaletteChange)
    update();
  QWidget::changeEvent(event);
}

void TTextBox::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) FPressed = true;
  if (OnMouseDown) OnMouseDown(this, event);
}

void TTextBox::mouseMoveEvent(QMouseEvent* event) {
  if (OnMouseMove) OnMouseMove(this, event);
}

void TTextBox::mouseReleaseEvent(QMouseEvent* event) {
  // Decided before FPressed is cleared: a click needs a left press seen here and a release inside
  // the box. OnMouseUp runs ahead of OnClick.
  const bool click = FPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  if (event->button() == Qt::LeftButton) FPressed = false;
  if (OnMouseUp) OnMouseUp(this, event);
  if (click && OnClick) OnClick(this);
}

// FPressed stays unset here, so the release that ends a double click raises OnMouseUp but no
// second OnClick.
void TTextBox::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && OnDblClick) OnDblClick(this);
  if (OnMouseDown) OnMouseDown(this, event);
}
