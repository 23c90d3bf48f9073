#pragma once
// Push buttons preset for dialogs: OK is the default button and accepts the
// dialog, Cancel answers Escape and rejects it.
#include <QPushButton>

class QShortcut;

class TOKButton : public QPushButton {
  Q_OBJECT
 public:
  explicit TOKButton(QWidget* parent = nullptr);
  // The code the owning dialog ends with when the button is clicked.
  int ModalResult() const { return FModalResult; }

 private:
  int FModalResult;
};

class TCancelButton : public QPushButton {
  Q_OBJECT
 public:
  explicit TCancelButton(QWidget* parent = nullptr);
  int ModalResult() const { return FModalResult; }
  // True: Escape anywhere in the button's window clicks the button.
  bool Cancel() const { return FCancel; }
  void SetCancel(bool value);

 private:
  int FModalResult;
  bool FCancel = false;
  QShortcut* FEscape = nullptr;
};
