#include "app/Printer.h"

#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>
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
  return dialog.exec() == QDialog::Accepted;
}
