#pragma once
// Panels that paint their own bevels and caption. TCanvasPanel is the surface
// the windows draw their maps and the timeline on (through OnPaint), and it
// copies any rectangle of itself to the clipboard as a picture.
#include <QColor>
#include <QWidget>
#include <algorithm>
#include <cstdint>
#include <functional>

#include "library/Colors.h"
#include "library/global/OrvoGlobal.h"
#include "platform/Rect.h"

class QMouseEvent;
class QPainter;

enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };
enum TVerticalAlignment { vaBottom, vaMiddle, vaTop };

// Draws a 3D frame `width` pixels wide just inside r and shrinks r by it; the
// bottom-right colour owns the top-right and bottom-left corners. An invalid
// or transparent colour (clNone) leaves its two sides undrawn.
void Frame3D(QPainter& canvas, TRect& r, const QColor& topLeft, const QColor& bottomRight, int width);

// The top-left and bottom-right colours of one bevel cut; each control gives
// its own (the panel draws bvSpace raised, the value box leaves it blank).
struct TBevelColors {
  QColor TopLeft;
  QColor BottomRight;
};
using TBevelColorsOf = TBevelColors (*)(TBevelCut cut, const QPalette& palette);

// A bevelled control's frame, from r's edges inward: the outer bevel, a border
// borderWidth wide in face, the inner bevel; a bvNone cut takes no room.
// Returns what is left inside, for the caller to fill or leave.
TRect PaintBevelFrame(QPainter& canvas, TRect r, TBevelCut outer, TBevelCut inner, int bevelWidth,
                      int borderWidth, const QColor& face, const QPalette& palette, TBevelColorsOf colorsOf);

// The property setters of the painted controls: a changed value is stored and
// the control repainted; writing the value it has already does nothing.
template <typename T>
void SetAndRepaint(QWidget& control, T& field, const T& value) {
  if (value == field) return;
  field = value;
  control.update();
}

class TOrvoCustomPanel : public QWidget {
  Q_OBJECT
 public:
  // The handler draws on the panel through the painter it is handed.
  using TPaintEvent = std::function<void(TOrvoCustomPanel* sender, QPainter& canvas)>;
  using TNotifyEvent = std::function<void(TOrvoCustomPanel* sender)>;
  using TMouseEvent = std::function<void(TOrvoCustomPanel* sender, QMouseEvent* event)>;

  explicit TOrvoCustomPanel(QWidget* parent = nullptr);

  // Client rectangle inside the bevels and the border.
  TRect GetCaptionRect() const;

  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment value) { SetAndRepaint(*this, FAlignment, value); }
  TBevelCut BevelInner() const { return FBevelInner; }
  void SetBevelInner(TBevelCut value) { SetAndRepaint(*this, FBevelInner, value); }
  TBevelCut BevelOuter() const { return FBevelOuter; }
  void SetBevelOuter(TBevelCut value) { SetAndRepaint(*this, FBevelOuter, value); }
  int BevelWidth() const { return FBevelWidth; }
  void SetBevelWidth(int value) { SetAndRepaint(*this, FBevelWidth, std::max(value, 1)); }
  int BorderWidth() const { return FBorderWidth; }
  void SetBorderWidth(int value) { SetAndRepaint(*this, FBorderWidth, std::max(value, 0)); }
  const QString& Caption() const { return FCaption; }
  void SetCaption(const QString& value) { SetAndRepaint(*this, FCaption, value); }
  uint16_t CaptionPadding() const { return FCaptionPadding; }
  void SetCaptionPadding(uint16_t value) { SetAndRepaint(*this, FCaptionPadding, value); }
  TColor Color() const { return FColor; }
  void SetColor(TColor value) { SetAndRepaint(*this, FColor, value); }
  bool GenerateOnPaint() const { return FGenerateOnPaint; }
  void SetGenerateOnPaint(bool value) { FGenerateOnPaint = value; }
  TVerticalAlignment VerticalAlignment() const { return FVerticalAlignment; }
  void SetVerticalAlignment(TVerticalAlignment value) { SetAndRepaint(*this, FVerticalAlignment, value); }
  uint16_t VerticalCaptionPadding() const { return FVerticalCaptionPadding; }
  void SetVerticalCaptionPadding(uint16_t value) { SetAndRepaint(*this, FVerticalCaptionPadding, value); }

  // Enabled only changes the look: the widget keeps taking mouse input.
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool value);

  TPaintEvent OnPaint;
  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  TNotifyEvent OnResize;
  TMouseEvent OnMouseDown;
  TMouseEvent OnMouseMove;
  TMouseEvent OnMouseUp;

 protected:
  virtual void Paint(QPainter& canvas);
  virtual void PaintBevels(QPainter& canvas);
  virtual void PaintCaption(QPainter& canvas);
  virtual void CMEnabledChanged();

  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  TAlignment FAlignment = taCenter;
  TBevelCut FBevelInner = bvNone;
  TBevelCut FBevelOuter = bvLowered;
  int FBevelWidth = 1;
  int FBorderWidth = 0;
  QString FCaption;
  TColor FColor = clBtnFace;
  bool FEnabled = true;
  bool FPressed = false;
  uint16_t FCaptionPadding = 2;
  bool FGenerateOnPaint = true;
  TVerticalAlignment FVerticalAlignment = vaMiddle;
  uint16_t FVerticalCaptionPadding = 2;
};

class TCanvasPanel : public TOrvoCustomPanel {
  Q_OBJECT
 public:
  explicit TCanvasPanel(QWidget* parent = nullptr);

  // Puts a picture of rectangle r of the panel, (r.Right - r.Left) x
  // (r.Bottom - r.Top) pixels, on the clipboard. Parts of r outside the panel
  // come out white; an empty or inverted r gives a 0 x 0 picture.
  void CopyRectToClipboard(const TRect& r);

  // The picture CopyRectToClipboard puts on the clipboard.
  QImage GrabRect(const TRect& r);
};
