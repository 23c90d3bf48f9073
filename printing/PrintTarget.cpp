#include "printing/PrintTarget.h"

#include <QPrinter>

#include "app/Printer.h"

TPrinterTarget::TPrinterTarget(QPrinter& printer) : FPrinter(printer) {}

TPrinterTarget::~TPrinterTarget() { End(); }

void TPrinterTarget::SetDocName(const QString& name) { FPrinter.setDocName(name); }

bool TPrinterTarget::Begin() {
  // A file printer given no file refuses the job but stays "active", and
  // then ignores every later setting: asking it would leave the program
  // unable to print at all, even after a file is chosen in the set-up.
  if (FPrinter.outputFormat() == QPrinter::PdfFormat && FPrinter.outputFileName().isEmpty()) return false;
  return FPainter.begin(&FPrinter);
}

bool TPrinterTarget::NewPage() { return FPrinter.newPage(); }

void TPrinterTarget::End() {
  if (FPainter.isActive()) FPainter.end();
}

int TPrinterTarget::PixelsPerInchX() const { return FPrinter.logicalDpiX(); }
int TPrinterTarget::PixelsPerInchY() const { return FPrinter.logicalDpiY(); }

int TPrinterTarget::OffsetX() const {
  return FPrinter.pageRect(QPrinter::DevicePixel).toRect().left() -
         FPrinter.paperRect(QPrinter::DevicePixel).toRect().left();
}

int TPrinterTarget::OffsetY() const {
  return FPrinter.pageRect(QPrinter::DevicePixel).toRect().top() -
         FPrinter.paperRect(QPrinter::DevicePixel).toRect().top();
}

int TPrinterTarget::PageWidth() const { return FPrinter.width(); }
int TPrinterTarget::PageHeight() const { return FPrinter.height(); }
QString TPrinterTarget::OutputFile() const { return FPrinter.outputFileName(); }

TPrintTargetMaker PrintTargetMaker;

std::unique_ptr<TPrintTarget> MakePrintTarget() {
  if (PrintTargetMaker) return PrintTargetMaker();
  return std::make_unique<TPrinterTarget>(ProgramPrinter());
}
