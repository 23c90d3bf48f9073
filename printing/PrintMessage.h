#pragma once
// Message boxes of the print windows: no owner, task-modal, captioned
// "Pelorant - " and the window's name. Tests put a recorder in their place.
#include <QMessageBox>
#include <QString>
#include <functional>

using TPrintMessageBox = std::function<QMessageBox::StandardButton(
    QMessageBox::Icon icon, const QString& caption, const QString& text, QMessageBox::StandardButtons buttons)>;
extern TPrintMessageBox PrintMessageBox;

QMessageBox::StandardButton ShowPrintMessageBox(QMessageBox::Icon icon, const QString& caption, const QString& text,
                                                QMessageBox::StandardButtons buttons);
