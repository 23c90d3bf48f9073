#pragma once
// The timeline's print dialog: page range, title, the header and footer
// lines, margins in 0.05 inch steps, preview and print. Title and margins
// take effect on Apply; closing the dialog in any way returns to the last
// applied state.
#include <QDialog>
#include <QString>
#include <functional>
#include <initializer_list>
#include <memory>

#include "printing/PrintGeometry.h"

namespace Ui {
class PrintSelectionForm2;
}
class TOrvoCustomPanel;
class TUpDownButton;

// The applied snapshot, which the page layout and the print job use.
extern bool AppliedIncludePrintedOnDate;
extern bool AppliedIncludePageNumber;
extern bool AppliedIncludeFileName;
extern QString AppliedTitle;
extern double AppliedTopMargin;
extern double AppliedLeftMargin;
extern double AppliedBottomMargin;
extern double AppliedRightMargin;
TPageMargins AppliedMargins();

// The margin panels' text: " 0.55\"".
QString MarginText(double inches, int decimals);

// One margin of a print dialog: the spin button that steps it, its index in
// PageMargins and the panel that shows it.
struct TMarginControls {
  TUpDownButton* Spin;
  int Index;
  TOrvoCustomPanel* Panel;
};
using TStepMargin = std::function<void(int index, bool up, TOrvoCustomPanel* panel)>;
// Dresses the margin panels (white, lowered, centred, 1.0") and has each spin
// button's arrows call step for its margin.
void WireMargins(std::initializer_list<TMarginControls> margins, const TStepMargin& step);

class TPrintSelectionForm2 : public QDialog {
  Q_OBJECT
 public:
  explicit TPrintSelectionForm2(QWidget* parent = nullptr);
  ~TPrintSelectionForm2() override;

  // The Include boxes as they are now (read at drawing time).
  bool IncludeFileName() const;
  bool IncludePrintedOnDate() const;
  bool IncludePageNumber() const;

  void ApplyBtnClick(QObject* sender);
  void CancelBtnClick(QObject* sender);
  void Button1Click(QObject* sender);  // preview
  void Button2Click(QObject* sender);  // print
  void SetupBtnClick(QObject* sender);

  Ui::PrintSelectionForm2* Form() const { return FUi.get(); }

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  void done(int result) override;

 private:
  void FormShow();
  void FormActivate();
  void FormClose();
  void TakeSnapshot();
  void StepMargin(int index, bool up, TOrvoCustomPanel* panel);
  void ShowMargins();
  void EnableApply();
  void DetachPreview();

  std::unique_ptr<Ui::PrintSelectionForm2> FUi;
  bool FQuiet = false;  // programmatic changes enable nothing
  bool FClosing = false;
};

extern TPrintSelectionForm2* PrintSelectionForm2;
