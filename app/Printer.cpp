#include "app/Printer.h"

#include <QDialogButtonBox>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <memory>

QPrinter& ProgramPrinter() {
  static std::unique_ptr<QPrinter> printer;
  if (!printer) {
    printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    // The timeline report is laid out on letter sheets.
    printer->setPageSize(QPageSize(QPageSize::Letter));
  }
  return *printer;
}

bool PrinterSetupDialog(QWidget* parent) {
  QPrintDialog dialog(&ProgramPrinter(), parent);
  dialog.setWindowTitle(QStringLiteral("Printer Setup"));
  // It only sets the printer up: its accepting button prints nothing.
  for (auto* box : dialog.findChildren<QDialogButtonBox*>())
    if (QPushButton* ok = box->button(QDialogButtonBox::Ok)) ok->setText(QStringLiteral("&OK"));
  return dialog.exec() == QDialog::Accepted;
}
