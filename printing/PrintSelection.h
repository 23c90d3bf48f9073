#pragma once
// The "Print" dialog: snapshots of the open windows, one print job each,
// inside the page margins, at screen proportions or fitted to the page,
// under one header line naming the trace.
#include <QDialog>
#include <QImage>
#include <memory>

#include "app/Program.h"
#include "printing/PrintGeometry.h"

namespace Ui {
class PrintSelectionForm;
}
class QCheckBox;
class QRadioButton;
class QToolButton;
class TOrvoCustomPanel;
class TPrintTarget;

// The windows that can be printed, in printing order.
struct TSnapshotWindow {
  TWindowName Name;    // the window
  const char* Button;  // toggling speed button
  const char* Check;   // its check box
  int StatusCode;      // print status code
};
extern const TSnapshotWindow SnapshotWindows[8];

// Prints one window picture as a job of its own; nothing when the status
// window's Cancel is set or the picture is empty.
void PrintFormImage(TPrintTarget& target, const QImage& picture, TPrintScale scale, int formPpi, bool header);
// The same picture as the next sheet of a job several windows share (the
// first one starts the job); false when nothing was printed (Cancel, an
// empty picture).
bool AddFormSheet(TPrintTarget& target, const QImage& picture, TPrintScale scale, int formPpi, bool header,
                  bool first);
// The notice naming the file several window sheets went to.
QString SnapshotFileText(int sheets, const QString& file);

class TPrintSelectionForm : public QDialog {
  Q_OBJECT
 public:
  explicit TPrintSelectionForm(QWidget* parent = nullptr);
  ~TPrintSelectionForm() override;

  // The print scale the next printing uses.
  TPrintScale PrintScale() const { return FPrintScale; }
  void EnableOkBtn();
  void OKPrtBtnClick(QObject* sender);

  Ui::PrintSelectionForm* Form() const { return FUi.get(); }

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  void done(int result) override;

 private:
  void FormCreate();
  void FormActivate();
  void FormClose();
  void StepMargin(int index, bool up, TOrvoCustomPanel* panel);
  void ShowMargins();
  QCheckBox* Check(int i) const;
  QToolButton* Button(int i) const;
  // The scale choice: at screen proportions, or fitted to the page.
  QRadioButton* ProportionalChoice() const;
  QRadioButton* FitToPageChoice() const;

  std::unique_ptr<Ui::PrintSelectionForm> FUi;
  TPrintScale FPrintScale = poProportional;
};

extern TPrintSelectionForm* PrintSelectionForm;
