/*
 * Blocks in a parentless message box and returns the pressed button.
 */
#include "printing/PrintMessage.h"

QMessageBox::StandardButton ShowPrintMessageBox(QMessageBox::Icon icon, const QString& caption, const QString& text,
                                                QMessageBox::StandardButtons buttons) {
  QMessageBox box(icon, caption, text, buttons);
  // File names and printer errors are shown literally, not parsed as markup.
  box.setTextFormat(Qt::PlainText);
  box.setWindowModality(Qt::ApplicationModal);
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

TPrintMessageBox PrintMessageBox = ShowPrintMessageBox;
