#pragma once
// Where printed pages go: the program's printer, or in tests a recording
// stand-in. Coordinates are device pixels with the origin at the printable
// area, as on the printer.
#include <QPainter>
#include <QString>
#include <functional>
#include <memory>
#include <stdexcept>

class QPrinter;

class TPrintTarget {
 public:
  virtual ~TPrintTarget() = default;
  virtual void SetDocName(const QString& name) = 0;
  // Starts the job; false when the device refuses it.
  virtual bool Begin() = 0;
  // Starts a new sheet; false when the device refuses it.
  virtual bool NewPage() = 0;
  // Ends the job; nothing when none runs.
  virtual void End() = 0;
  virtual QPainter& Painter() = 0;
  virtual int PixelsPerInchX() const = 0;
  virtual int PixelsPerInchY() const = 0;
  // Unprintable offsets of the printable area from the sheet's corner.
  virtual int OffsetX() const = 0;
  virtual int OffsetY() const = 0;
  // Printable size.
  virtual int PageWidth() const = 0;
  virtual int PageHeight() const = 0;
  // The file the device writes; empty for a printer.
  virtual QString OutputFile() const { return {}; }
};

// A print call the device refused.
class EPrinterError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a job the device would not begin says: at a first print no printer
// has been chosen yet, so it says where to choose one.
inline constexpr const char* kJobNotStartedText =
    "The printer could not start the print job. Choose a printer, or Print to File (PDF), in File > "
    "Printer Setup...";

class TPrinterTarget : public TPrintTarget {
 public:
  explicit TPrinterTarget(QPrinter& printer);
  ~TPrinterTarget() override;
  void SetDocName(const QString& name) override;
  bool Begin() override;
  bool NewPage() override;
  void End() override;
  QPainter& Painter() override { return FPainter; }
  int PixelsPerInchX() const override;
  int PixelsPerInchY() const override;
  int OffsetX() const override;
  int OffsetY() const override;
  int PageWidth() const override;
  int PageHeight() const override;
  QString OutputFile() const override;

 private:
  QPrinter& FPrinter;
  QPainter FPainter;
};

// The target the print commands use: the program's printer unless a test
// has put a maker in its place.
using TPrintTargetMaker = std::function<std::unique_ptr<TPrintTarget>()>;
extern TPrintTargetMaker PrintTargetMaker;  // empty: the program's printer
std::unique_ptr<TPrintTarget> MakePrintTarget();
