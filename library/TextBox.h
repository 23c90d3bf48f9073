/*
 * Declares a widget whose look is held in plain properties and whose behaviour is supplied through
 * optional callbacks. Property setters pass through SetAndRepaint, and painting reads the fields
 * afresh. Subclasses can replace the whole drawing or just the bevel or caption step.
 */
#pragma once
// The bevelled read-only value box the windows show numbers and texts in.
#include <QWidget>
#include <algorithm>
#include <cstdint>
#include <functional>

#include "library/Colors.h"
#include "library/OrvoPanels.h"
#include "platform/Rect.h"

class QMouseEvent;
class QPainter;

// Vertical placement of the caption. tlTop keeps the full padded rectangle, while the other two
// need the text measured first.
enum TTextLayout { tlTop, tlCenter, tlBottom };

class TTextBox : public QWidget {
  Q_OBJECT
 public:
  // Called before the caption is drawn, with the padded text rectangle; a
  // handler that draws the caption itself sets defaultDraw to false.
  using TCustomDrawCaptionEvent =
      std::function<void(TTextBox* sender, QPainter& canvas, const TRect& aRect, bool& defaultDraw)>;
  using TNotifyEvent = std::function<void(TTextBox* sender)>;
  using TMouseEvent = std::function<void(TTextBox* sender, QMouseEvent* event)>;

  explicit TTextBox(QWidget* parent = nullptr);

  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment value) { SetAndRepaint(*this, FAlignment, value); }
  TBevelCut BevelInner() const { return FBevelInner; }
  void SetBevelInner(TBevelCut value) { SetAndRepaint(*this, FBevelInner, value); }
  TBevelCut BevelOuter() const { return FBevelOuter; }
  void SetBevelOuter(TBevelCut value) { SetAndRepaint(*this, FBevelOuter, value); }
  int BevelWidth() const { return FBevelWidth; }
  // Held at 1 or more; a bevel is removed by setting its cut to bvNone, not by a zero width.
  void SetBevelWidth(int value) { SetAndRepaint(*this, FBevelWidth, std::max(value, 1)); }
  int BorderWidth() const { return FBorderWidth; }
  void SetBorderWidth(int value) { SetAndRepaint(*this, FBorderWidth, std::max(value, 0)); }
  const QString& Caption() const { return FCaption; }
  void SetCaption(const QString& value) { SetAndRepaint(*this, FCaption, value); }
  TColor Color() const { return FColor; }
  void SetColor(TColor value) { SetAndRepaint(*this, FColor, value); }
  TTextLayout Layout() const { return FLayout; }
  void SetLayout(TTextLayout value) { SetAndRepaint(*this, FLayout, value); }
  uint16_t Padding() const { return FPadding; }
  void SetPadding(uint16_t value) { SetAndRepaint(*this, FPadding, value); }
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool value) { SetAndRepaint(*this, FTransparent, value); }
  bool WordWrap() const { return FWordWrap; }
  void SetWordWrap(bool value) { SetAndRepaint(*this, FWordWrap, value); }

  // Inset of the text from every side: padding, border and bevels.
  int CaptionInset() const;
  // The rectangle the caption is drawn in after the layout has placed it.
  TRect TextRect() const;

  // Every callback may be left empty; each is tested before it is called. The caption handler runs
  // even when the caption is empty.
  TCustomDrawCaptionEvent OnCustomDrawCaption;
  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  TMouseEvent OnMouseDown;
  TMouseEvent OnMouseMove;
  TMouseEvent OnMouseUp;

 protected:
  // Calls PaintBevels, then PaintCaption. The order matters, because the bevel step fills the
  // background of an opaque box and would cover the text.
  virtual void Paint(QPainter& canvas);
  virtual void PaintBevels(QPainter& canvas);
  virtual void PaintCaption(QPainter& canvas);

  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  // The mouse overrides do not call QWidget's versions, which would ignore the event and let it
  // pass on to the parent.
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  // The box less CaptionInset on all sides, before the layout moves anything; the custom caption
  // handler receives this rectangle, not TextRect.
  TRect PaddedRect() const;
  // Shared by measuring and drawing; a flag given to just one of them would misplace the text.
  int TextFlags() const;

  TAlignment FAlignment = taLeftJustify;
  TBevelCut FBevelInner = bvNone;
  TBevelCut FBevelOuter = bvLowered;
  int FBevelWidth = 1;
  int FBorderWidth = 0;
  QString FCaption;
  TColor FColor = clBtnFace;
  TTextLayout FLayout = tlCenter;
  uint16_t FPadding = 2;
  bool FTransparent = false;
  bool FWordWrap = false;
  // True from a left press until the left release; it separates a real click from a release whose
  // press was not seen here.
  bool FPressed = false;
};
