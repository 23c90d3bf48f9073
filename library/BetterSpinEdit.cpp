/*
 * Provides a line edit for whole numbers with up and down buttons. FValue is the committed value,
 * while the text may run ahead of it during typing; GetValue reads the text and SetValue clamps,
 * stores and rewrites it. Enter and leaving the field commit that way, whereas buttons, arrow keys
 * and page keys go through Step, which starts from the typed text. In the infinity state FValue is
 * frozen and only the sign is shown. Typed characters are filtered one by one, but pasted text is
 * not, so GetValue has to cope with anything.
 */
#include "library/BetterSpinEdit.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QStyle>

#include <climits>
#include <memory>

namespace {
constexpr int kButtonWidth = 15;
}

TSpinButton::TSpinButton(TBetterSpinEdit* edit) : QWidget(edit) {
  FUp = new QToolButton(this);
  FDown = new QToolButton(this);
  for (QToolButton* b : {FUp, FDown}) {
    // The buttons never take the focus, so pressing one does not count as leaving the edit and
    // commits nothing by itself.
    b->setFocusPolicy(Qt::NoFocus);
    b->setAutoRepeat(true);
    b->setIconSize(QSize(7, 5));
    // The focus stays with (or moves to) the edit, as with a spin button's
    // focus control.
    connect(b, &QToolButton::pressed, edit, [edit] { edit->setFocus(Qt::MouseFocusReason); });
  }
  FUp->setArrowType(Qt::UpArrow);
  FDown->setArrowType(Qt::DownArrow);
  connect(FUp, &QToolButton::clicked, edit, [edit] { edit->UpClick(); });
  connect(FDown, &QToolButton::clicked, edit, [edit] { edit->DownClick(); });
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::ArrowCursor);
  resize(kButtonWidth, 17);
}

void TSpinButton::resizeEvent(QResizeEvent*) {
  // With an odd height the spare pixel goes to the lower button: 17 is split into 8 and 9.
  const int half = height() / 2;
  FUp->setGeometry(0, 0, width(), half);
  FDown->setGeometry(0, half, width(), height() - half);
}

TBetterSpinEdit::TBetterSpinEdit(QWidget* parent) : QLineEdit(parent) {
  FButton = new TSpinButton(this);
  // Dropped text would bypass the character filter in keyPressEvent.
  setAcceptDrops(false);
  QLineEdit::setText(QStringLiteral("0"));
  SetAlignment(taLeftJustify);
  resize(65, 21);
  // Keeps the text from running underneath the buttons.
  setTextMargins(0, 0, kButtonWidth + 2, 0);
  PlaceButton();
}

TBetterSpinEdit::~TBetterSpinEdit() = default;

// Equal limits mean no limits, leaving just the range of int. The wide parameter lets callers pass
// a sum that no longer fits: without limits, INT_MAX + 1 comes back as INT_MAX.
int TBetterSpinEdit::Clamp(long long V) const {
  if (FMinValue != FMaxValue) {
    if (V < FMinValue) V = FMinValue;
    if (V > FMaxValue) V = FMaxValue;
  }
  if (V < INT_MIN) V = INT_MIN;
  if (V > INT_MAX) V = INT_MAX;
  return static_cast<int>(V);
}

void TBetterSpinEdit::SetValue(int V) {
  if (FInfinity) return;
  V = Clamp(V);
  if (V != FValue) {
    FValue = V;
    if (OnChange) OnChange(this);
  }
  // Rewritten even when the value is unchanged, so a typed "007" turns into "7" on commit.
  setText(QString::number(FValue));
}

void TBetterSpinEdit::SetMinValue(int V) {
  FMinValue = V;
  // Applies the new limit to the committed value, which may change it and fire OnChange; text not
  // yet committed is lost. The other limit counts as it stands at this moment.
  SetValue(FValue);
}

void TBetterSpinEdit::SetMaxValue(int V) {
  FMaxValue = V;
  SetValue(FValue);
}

void TBetterSpinEdit::SetAlignment(TAlignment V) {
  FAlignment = V;
  Qt::Alignment a = Qt::AlignLeft;
  if (V == taRightJustify) a = Qt::AlignRight;
  if (V == taCenter) a = Qt::AlignHCenter;
  setAlignment(a | Qt::AlignVCenter);
}

// The infinity sign is shown as the Unicode character, which every font here
// has, so the font stays as it is.
void TBetterSpinEdit::SetInfinity(bool V) {
  if (V == FInfinity) return;
  FInfinity = V;
  // FValue is left alone, so switching infinity off brings the earlier number back.
  setText(V ? QString(QChar(0x221E)) : QString::number(FValue));
}

// Zero or less stands for no limit of its own; 32767 is QLineEdit's default.
void TBetterSpinEdit::SetMaxLength(int V) { setMaxLength(V <= 0 ? 32767 : V); }

// Reads the text without committing it. Minus signs after the first character are skipped, so
// "-1-2" gives -12 and "5-3" gives 53. An empty field yields the committed value; a lone "-" or a
// number too big for int yields 0.
int TBetterSpinEdit::GetValue() const {
  const QString t = text();
  if (FInfinity || t.isEmpty()) return FValue;
  QString s = t.left(1);
  for (qsizetype i = 1; i < t.size(); ++i)
    if (t[i] != QLatin1Char('-')) s += t[i];
  bool ok = false;
  const int v = s.toInt(&ok, 10);
  return ok ? v : 0;
}

bool TBetterSpinEdit::IsValidChar(QChar Key) const {
  const char16_t code = Key.unicode();
  // Control codes other than 13 pass, so that editing keys such as Backspace reach QLineEdit. With
  // the editor disabled, Backspace (8) and everything printable are refused.
  bool valid = (code <= 31 && code != 13) || Key == QLatin1Char('-') ||
               (Key >= QLatin1Char('0') && Key <= QLatin1Char('9'));
  if (!FEditorEnabled && (code == 8 || code >= 32)) valid = false;
  return valid;
}

// A step starts from the typed value; OnChange fires whenever Value ends up
// different from what it was before the step, also when the typed value
// already sat on the bound the step runs into.
void TBetterSpinEdit::Step(long long Delta, const TNotifyEvent& Before, const TNotifyEvent& After) {
  // Runs before the value is read, so the handler can still alter it. The After handler is called
  // even if the step was refused.
  if (Before) Before(this);
  if (isReadOnly()) {
    QApplication::beep();
  } else if (!FInfinity) {
    // This is the committed value, not the typed one. With 50 committed, 100 typed and a maximum
    // of 100, a step up stays at 100 but still reports the change from 50.
    const int old = FValue;
    FValue = Clamp(GetValue() + Delta);
    if (FValue != old && OnChange) OnChange(this);
    setText(QString::number(FValue));
  }
  if (After) After(this);
}

void TBetterSpinEdit::UpClick() { Step(FIncrement, OnUpClicking, OnUpClick); }

// Widened before negating, because the negative of INT_MIN does not fit an int.
void TBetterSpinEdit::DownClick() { Step(-static_cast<long long>(FIncrement), OnDownClicking, OnDownClick); }

bool TBetterSpinEdit::event(QEvent* e) {
  // Enter belongs to the edit (it commits), not to a window shortcut.
  if (e->type() == QEvent::ShortcutOverride) {
    const int key = static_cast<QKeyEvent*>(e)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      // Accepting the override makes Qt deliver the key as a normal key press, which keyPressEvent
      // then handles.
      e->accept();
      return true;
    }
  }
  return QLineEdit::event(e);
}

void TBetterSpinEdit::keyPressEvent(QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_PageUp:
      Step(FFastIncrement, OnUpClicking, OnUpClick);
      e->accept();
      return;
    case Qt::Key_PageDown:
      Step(-static_cast<long long>(FFastIncrement), OnDownClicking, OnDownClick);
      e->accept();
      return;
    case Qt::Key_Up:
      UpClick();
      e->accept();
      return;
    case Qt::Key_Down:
      DownClick();
      e->accept();
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Taken here, so a dialog's default button does not see it.
      SetValue(GetValue());
      e->accept();
      return;
    default:
      break;
  }
  // Must come before the character filter: Ctrl+V arrives as a control code, which IsValidChar
  // lets through even when editing is off.
  if (e->matches(QKeySequence::Paste) || e->matches(QKeySequence::Cut)) {
    if (!EditAllowed()) {
      e->accept();
      return;
    }
    QLineEdit::keyPressEvent(e);
    return;
  }
  const QString t = e->text();
  // Keys that carry no text skip this loop and go straight to QLineEdit.
  for (QChar ch : t) {
    if (!IsValidChar(ch)) {
      QApplication::beep();
      e->accept();
      return;
    }
  }
  QLineEdit::keyPressEvent(e);
}

void TBetterSpinEdit::focusInEvent(QFocusEvent* e) {
  QLineEdit::focusInEvent(e);
  // When the focus comes from a left click, the click itself places the caret, so nothing is
  // selected.
  if (FAutoSelect && !(QGuiApplication::mouseButtons() & Qt::LeftButton)) selectAll();
}

void TBetterSpinEdit::focusOutEvent(QFocusEvent* e) {
  // Leaving the field commits; a popup or another application taking the
  // focus is no leaving.
  if (e->reason() != Qt::PopupFocusReason && e->reason() != Qt::ActiveWindowFocusReason)
    SetValue(GetValue());
  QLineEdit::focusOutEvent(e);
}

int TBetterSpinEdit::MinHeight() const {
  const int s = QFontMetrics(QApplication::font()).height();
  const int f = fontMetrics().height();
  // With both fonts 16 pixels high this gives 16 + 4 + 4 + 1 = 25.
  return f + std::min(s, f) / 4 + 4 + 1;
}

void TBetterSpinEdit::resizeEvent(QResizeEvent* e) {
  const int w = width() <= 32 ? 33 : width();
  const int h = std::max(height(), MinHeight());
  if (w != width() || h != height()) {
    resize(w, h);
    // If a size constraint refuses the new size, execution goes on, so the button is still placed.
    if (size() == QSize(w, h)) return;  // the new size's own event places the button
  }
  QLineEdit::resizeEvent(e);
  PlaceButton();
}

void TBetterSpinEdit::PlaceButton() {
  if (!FButton) return;
  const int fw = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
  // At width 65 with a frame of 2 the button starts at 65 - 15 - 2 = 48. The minimum height of 2
  // leaves one pixel for each half.
  FButton->setGeometry(width() - kButtonWidth - fw, fw, kButtonWidth, std::max(height() - 2 * fw, 2));
}

void TBetterSpinEdit::contextMenuEvent(QContextMenuEvent* e) {
  // createStandardContextMenu hands the menu over to the caller, who has to delete it.
  std::unique_ptr<QMenu> menu(createStandardContextMenu());
  if (!EditAllowed()) {
    for (QAction* a : menu->actions())
      if (a->objectName() == QLatin1String("edit-paste") || a->objectName() == QLatin1String("edit-cut"))
        a->setEnabled(false);
  }
  menu->exec(e->globalPos());
}

void TBetterSpinEdit::mouseReleaseEvent(QMouseEvent* e) {
  // Middle-button paste of the selection counts as pasting.
  if (e->button() == Qt::MiddleButton && !EditAllowed()) {
    e->accept();
    return;
  }
  QLineEdit::mouseReleaseEvent(e);
}
