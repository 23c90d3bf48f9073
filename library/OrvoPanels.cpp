/*
 * Paints a bevelled panel with a caption, turns mouse events into callbacks, and copies pictures
 * of the panel to the clipboard. Painting goes from the back to the front: frame and ground,
 * caption, then the OnPaint handler. The frame is drawn from the outside in, each step shrinking
 * the rectangle that the next one gets. GetCaptionRect works out the same inset by arithmetic, so
 * a change to the frame's make-up has to be made in both places.
 */
#include "library/OrvoPanels.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <climits>

#include "library/QtConvert.h"

namespace {

QColor Resolve(const QWidget* widget, TColor color) { return ColorToQColor(color, widget->palette()); }

// Half the int range leaves room for later arithmetic: even the distance between the two limits,
// 1073741823 + 1073741824 = 2147483647, still fits an int.
int ClampToInt(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT_MIN / 2, INT_MAX / 2)); }

int HorizontalFlag(TAlignment alignment) {
  switch (alignment) {
    case taLeftJustify: return Qt::AlignLeft;
    case taRightJustify: return Qt::AlignRight;
    case taCenter: break;
  }
  return Qt::AlignHCenter;
}

int VerticalFlag(TVerticalAlignment alignment) {
  switch (alignment) {
    case vaBottom: return Qt::AlignBottom;
    case vaTop: return Qt::AlignTop;
    case vaMiddle: break;
  }
  return Qt::AlignVCenter;
}

}  // namespace

void Frame3D(QPainter& canvas, TRect& r, const QColor& topLeft, const QColor& bottomRight, int width) {
  // One ring per pixel of width; the bottom-right colour owns the top-right
  // and bottom-left corners. Stops once nothing is left inside.
  for (; width > 0 && r.Right - r.Left >= 1 && r.Bottom - r.Top >= 1; --width) {
    // For a 10 by 6 rectangle at 0,0 the top line covers x 0 to 8 and the left line y 0 to 4; the
    // right column and the bottom row run their full length.
    const int w = r.Right - r.Left;
    const int h = r.Bottom - r.Top;
    // An invalid or fully transparent colour draws nothing, but the ring still takes its pixel
    // from r.
    if (topLeft.isValid() && topLeft.alpha() > 0) {
      canvas.fillRect(QRect(r.Left, r.Top, w - 1, 1), topLeft);
      canvas.fillRect(QRect(r.Left, r.Top, 1, h - 1), topLeft);
    }
    if (bottomRight.isValid() && bottomRight.alpha() > 0) {
      canvas.fillRect(QRect(r.Right - 1, r.Top, 1, h), bottomRight);
      canvas.fillRect(QRect(r.Left, r.Bottom - 1, w, 1), bottomRight);
    }
    // A single pixel 0,0,1,1 becomes 1,1,0,0 here, and the lines after the loop turn that into the
    // empty 1,1,1,1.
    r = {r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1};
  }
  // What is left may have collapsed; keep it empty rather than inverted.
  r.Right = std::max(r.Right, r.Left);
  r.Bottom = std::max(r.Bottom, r.Top);
}

TRect PaintBevelFrame(QPainter& canvas, TRect r, TBevelCut outer, TBevelCut inner, int bevelWidth,
                      int borderWidth, const QColor& face, const QPalette& palette, TBevelColorsOf colorsOf) {
  // Works on r by reference, so the order of the three calls below is the order of the rings. A
  // bevel of bvNone takes no room.
  auto bevel = [&](TBevelCut cut) {
    if (cut == bvNone) return;
    const TBevelColors colors = colorsOf(cut, palette);
    Frame3D(canvas, r, colors.TopLeft, colors.BottomRight, bevelWidth);
  };
  bevel(outer);
  Frame3D(canvas, r, face, face, borderWidth);
  bevel(inner);
  return r;
}

// ---------------------------------------------------------------------------

TOrvoCustomPanel::TOrvoCustomPanel(QWidget* parent) : QWidget(parent) {
  // Without tracking, Qt sends move events only while a button is held, and OnMouseMove would miss
  // the rest.
  setMouseTracking(true);
}

TRect TOrvoCustomPanel::GetCaptionRect() const {
  // Border 2 and two bevels of width 1 give an inset of 4, so a 200 by 40 panel yields 4,4,196,36.
  // A panel smaller than its frame yields an inverted rectangle, which PaintCaption rejects.
  int64_t w = FBorderWidth;
  if (FBevelInner != bvNone) w += FBevelWidth;
  if (FBevelOuter != bvNone) w += FBevelWidth;
  return {ClampToInt(w), ClampToInt(w), ClampToInt(int64_t(width()) - w), ClampToInt(int64_t(height()) - w)};
}

void TOrvoCustomPanel::SetEnabled(bool value) {
  // FEnabled is kept apart from QWidget's own enabled state; the caption is drawn as enabled only
  // while both are true.
  if (value == FEnabled) return;
  FEnabled = value;
  CMEnabledChanged();
}

void TOrvoCustomPanel::CMEnabledChanged() { update(); }

void TOrvoCustomPanel::paintEvent(QPaintEvent*) {
  QPainter canvas(this);
  Paint(canvas);
}

void TOrvoCustomPanel::Paint(QPainter& canvas) {
  PaintBevels(canvas);
  PaintCaption(canvas);
  if (FGenerateOnPaint && OnPaint) {
    // The handler starts from a fresh painter state whatever the caption left.
    canvas.save();
    OnPaint(this, canvas);
    canvas.restore();
  }
}

void TOrvoCustomPanel::PaintBevels(QPainter& canvas) {
  // Only bvLowered has the shadow top-left; bvRaised and bvSpace both look raised.
  const auto colorsOf = [](TBevelCut cut, const QPalette& palette) {
    const QColor shadow = ColorToQColor(clBtnShadow, palette);
    const QColor highlight = ColorToQColor(clBtnHighlight, palette);
    return cut == bvLowered ? TBevelColors{shadow, highlight} : TBevelColors{highlight, shadow};
  };
  const QColor face = Resolve(this, FColor);
  const TRect inside = PaintBevelFrame(canvas, {0, 0, width(), height()}, FBevelOuter, FBevelInner, FBevelWidth,
                                       FBorderWidth, face, palette(), colorsOf);
  canvas.fillRect(ToQRect(inside), face);
}

void TOrvoCustomPanel::PaintCaption(QPainter& canvas) {
  if (FCaption.isEmpty()) return;
  TRect r = GetCaptionRect();
  r.Left += FCaptionPadding;
  r.Right -= FCaptionPadding;
  r.Top += FVerticalCaptionPadding;
  r.Bottom -= FVerticalCaptionPadding;
  if (r.Right <= r.Left || r.Bottom <= r.Top) return;
  canvas.setBrush(Qt::NoBrush);
  canvas.setFont(font());
  // With TextShowMnemonic an ampersand is not drawn but underlines the next character; a doubled
  // one shows as one.
  const int flags = Qt::TextSingleLine | Qt::TextExpandTabs | Qt::TextShowMnemonic |
                    HorizontalFlag(FAlignment) | VerticalFlag(FVerticalAlignment);
  const QRect rect = ToQRect(r);
  if (FEnabled && isEnabled()) {
    canvas.setPen(palette().color(QPalette::WindowText));
    canvas.drawText(rect, flags, FCaption);
  } else {
    // The disabled caption looks engraved: a light copy one pixel down and right, then the dark
    // one over it. In the other order the light copy would cover the dark text.
    canvas.setPen(Resolve(this, clBtnHighlight));
    canvas.drawText(rect.translated(1, 1), flags, FCaption);
    canvas.setPen(Resolve(this, clBtnShadow));
    canvas.drawText(rect, flags, FCaption);
  }
}

void TOrvoCustomPanel::changeEvent(QEvent* event) {
  if (event->type() == QEvent::EnabledChange || event->type() == QEvent::FontChange ||
      event->type() == QEvent::PaletteChange)
    update();
  QWidget::changeEvent(event);
}

void TOrvoCustomPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (OnResize) OnResize(this);
}

void TOrvoCustomPanel::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) FPressed = true;
  // The base handler is not called, as it would ignore the event and so pass it on to the parent
  // widget.
  if (OnMouseDown) OnMouseDown(this, event);
}

void TOrvoCustomPanel::mouseMoveEvent(QMouseEvent* event) {
  if (OnMouseMove) OnMouseMove(this, event);
}

void TOrvoCustomPanel::mouseReleaseEvent(QMouseEvent* event) {
  // Decided before OnMouseUp runs, so a handler that resizes the panel cannot change the outcome.
  // Qt sends the release here even when the pointer has left the panel, hence the test of the
  // position.
  const bool click = FPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  if (event->button() == Qt::LeftButton) FPressed = false;
  if (OnMouseUp) OnMouseUp(this, event);
  if (click && OnClick) OnClick(this);
}

void TOrvoCustomPanel::mouseDoubleClickEvent(QMouseEvent* event) {
  // Qt sends this event in place of the second press. FPressed stays false, so a left double click
  // gives OnClick once, OnDblClick once and OnMouseDown twice.
  if (event->button() == Qt::LeftButton && OnDblClick) OnDblClick(this);
  if (OnMouseDown) OnMouseDown(this, event);
}

// ---------------------------------------------------------------------------

TCanvasPanel::TCanvasPanel(QWidget* parent) : TOrvoCustomPanel(parent) {}

QImage TCanvasPanel::GrabRect(const TRect& r) {
  const int64_t w = int64_t(r.Right) - r.Left;
  const int64_t h = int64_t(r.Bottom) - r.Top;
  // An empty or inverted rectangle gives a null image.
  if (w <= 0 || h <= 0) return QImage();
  QImage image(static_cast<int>(w), static_cast<int>(h), QImage::Format_RGB32);
  if (image.isNull()) return QImage();  // too large to allocate
  image.fill(Qt::white);
  // The image keeps the full size of r, and what lies outside the panel stays white. On a 100 by
  // 50 panel, r = -10,0,50,20 gives a 60 by 20 image with the panel drawn from x 10.
  const QRect source = QRect(r.Left, r.Top, static_cast<int>(w), static_cast<int>(h)).intersected(rect());
  if (!source.isEmpty()) {
    // render() maps the top-left of the region it draws to the offset given.
    render(&image, source.topLeft() - QPoint(r.Left, r.Top), QRegion(source));
  }
  return image;
}

void TCanvasPanel::CopyRectToClipboard(const TRect& r) {
  // The picture is a new rendering, child widgets included, not a copy of the screen, so windows
  // covering the panel do not show in it.
  QGuiApplication::clipboard()->setImage(GrabRect(r));
}
