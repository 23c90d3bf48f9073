#include "library/OrvoButtons.h"

#include <QDialog>
#include <QShortcut>

namespace {

// A click ends the dialog the button sits in with the button's code; a button
// outside a dialog only reports the click.
void EndDialogWith(QPushButton* button, int code) {
  if (auto* dialog = qobject_cast<QDialog*>(button->window())) dialog->done(code);
}

}  // namespace

TOKButton::TOKButton(QWidget* parent) : QPushButton(parent), FModalResult(QDialog::Accepted) {
  setText(QStringLiteral("OK"));
  setDefault(true);
  connect(this, &QPushButton::clicked, this, [this] { EndDialogWith(this, FModalResult); });
}

TCancelButton::TCancelButton(QWidget* parent) : QPushButton(parent), FModalResult(QDialog::Rejected) {
  SetCancel(true);
  setText(QStringLiteral("Cancel"));
  connect(this, &QPushButton::clicked, this, [this] { EndDialogWith(this, FModalResult); });
}

void TCancelButton::SetCancel(bool value) {
  if (value == FCancel) return;
  FCancel = value;
  if (!FEscape) {
    FEscape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    FEscape->setContext(Qt::WindowShortcut);
    // A hidden or disabled button must not close the window on Escape.
    connect(FEscape, &QShortcut::activated, this, [this] {
      if (isVisible() && isEnabled()) click();
    });
  }
  FEscape->setEnabled(FCancel);
}
