#pragma once
// Integer entry field with up and down arrows. Value is clamped into
// MinValue..MaxValue (equal bounds mean no bounds), stepped by Increment
// (arrows, Up/Down keys) or FastIncrement (PgUp/PgDn), and typed text becomes
// Value only on Enter, on leaving the field and before a step. OnChange fires
// only when Value changes; typing alone fires nothing.
#include <QLineEdit>
#include <QString>
#include <QToolButton>
#include <QWidget>

#include <functional>

#include "library/global/OrvoGlobal.h"

class TBetterSpinEdit;

// The up/down button pair at the right edge of the edit; it never takes the
// focus, which stays in the edit.
class TSpinButton : public QWidget {
  Q_OBJECT

 public:
  explicit TSpinButton(TBetterSpinEdit* edit);
  QToolButton* UpButton() const { return FUp; }
  QToolButton* DownButton() const { return FDown; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QToolButton* FUp;
  QToolButton* FDown;
};

class TBetterSpinEdit : public QLineEdit {
  Q_OBJECT

 public:
  using TNotifyEvent = std::function<void(QObject* Sender)>;

  explicit TBetterSpinEdit(QWidget* parent = nullptr);
  ~TBetterSpinEdit() override;

  int Value() const { return FValue; }
  void SetValue(int V);
  int MinValue() const { return FMinValue; }
  void SetMinValue(int V);
  int MaxValue() const { return FMaxValue; }
  void SetMaxValue(int V);
  int Increment() const { return FIncrement; }
  void SetIncrement(int V) { FIncrement = V; }
  int FastIncrement() const { return FFastIncrement; }
  void SetFastIncrement(int V) { FFastIncrement = V; }
  bool EditorEnabled() const { return FEditorEnabled; }
  void SetEditorEnabled(bool V) { FEditorEnabled = V; }
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment V);
  bool Infinity() const { return FInfinity; }
  void SetInfinity(bool V);
  bool AutoSelect() const { return FAutoSelect; }
  void SetAutoSelect(bool V) { FAutoSelect = V; }
  // 0 means no limit.
  void SetMaxLength(int V);

  // The value of the typed text: Value while Infinity is on or the text is
  // empty; otherwise the text without any "-" after the first character, and
  // 0 for a text that is no integer.
  int GetValue() const;

  virtual bool IsValidChar(QChar Key) const;
  virtual void UpClick();
  virtual void DownClick();

  TSpinButton* SpinButton() const { return FButton; }

  TNotifyEvent OnChange;
  TNotifyEvent OnUpClick;
  TNotifyEvent OnUpClicking;
  TNotifyEvent OnDownClick;
  TNotifyEvent OnDownClicking;

 protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void Step(long long Delta, const TNotifyEvent& Before, const TNotifyEvent& After);
  int Clamp(long long V) const;
  bool EditAllowed() const { return FEditorEnabled && !isReadOnly(); }
  int MinHeight() const;
  void PlaceButton();

  TSpinButton* FButton = nullptr;
  int FMinValue = 0;
  int FMaxValue = 0;
  int FValue = 0;
  int FIncrement = 1;
  int FFastIncrement = 10;
  bool FEditorEnabled = true;
  TAlignment FAlignment = taLeftJustify;
  bool FInfinity = false;
  bool FAutoSelect = true;
};
