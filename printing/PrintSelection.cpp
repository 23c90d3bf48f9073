/*
 * Captures the ticked windows as pictures and prints each on a sheet of its own. OKPrtBtnClick
 * grabs a window, asks MakePrintTarget for a printer, and goes through PrintFormImage for a
 * separate job or AddFormSheet for a shared one. Both end in PlaceOnSheet and DrawSheet, and the
 * EPrinterError they may throw is caught in OKPrtBtnClick. Margins, scale choice and header choice
 * live in variables outside the dialog, which the controls change at once and the printing reads.
 */
#include "printing/PrintSelection.h"

#include <QApplication>
#include <QCheckBox>
#include <QPainter>
#include <QRadioButton>
#include <QShowEvent>
#include <QStyle>
#include <QToolButton>

#include "app/Printer.h"
#include "app/Program.h"
#include "app/Tips.h"
#include "engine/CommonData.h"
#include "engine/Trace.h"
#include "engine/TraceDetect.h"
#include "library/global/ScreenCentre.h"
#include "library/OrvoPanels.h"
#include "printing/PageLayout.h"
#include "printing/Preview.h"
#include "printing/PrintMessage.h"
#include "printing/PrintSelection2.h"
#include "printing/PrintStatus.h"
#include "printing/PrintTarget.h"
#include "ui_PrintSelectionForm.h"

TPrintSelectionForm* PrintSelectionForm = nullptr;

// The row number ties a window to its button, check box and status text, and the loops below run
// over exactly these eight rows. The button and check names must match the form's object names,
// because findChild returns null for an unknown name and the constructor uses the result
// unchecked.
const TSnapshotWindow SnapshotWindows[8] = {
    {WindowNames::MainForm, "PrtMainBtn", "PrtMainCheck", psMainWindow},
    {WindowNames::StationStats, "PrtStationBtn", "PrtStationCheck", psStationStatistics},
    {WindowNames::NetworkStatisticsForm, "PrtNetworkBtn", "PrtNetworkCheck", psNetworkStatistics},
    {WindowNames::QuendarixToolboxForm, "PrtVisualizeBtn", "PrtVisualizeCheck", psVisualizer},
    {WindowNames::LatencyAnalysisForm, "PrtLatencyBtn", "PrtLatencyCheck", psLatencyAnalysis},
    {WindowNames::ThroughputAnalysisForm, "PrtThruputBtn", "PrtThruputCheck", psThroughputAnalysis},
    {WindowNames::ProblemAnalysisForm, "PrtProblemBtn", "PrtProblemCheck", psProblemAnalysis},
    {WindowNames::WhatIfAnalysisForm, "PrtWhatIfBtn", "PrtWhatIfCheck", psWhatIfAnalysis},
};

namespace {

// Positions in the shared PageMargins array; PrintSelection2.cpp indexes the same array with the
// same numbers, so both sets must agree.
constexpr int kLeft = 0, kRight = 1, kTop = 2, kBottom = 3;

QWidget* SnapshotWindow(int i) { return ApplicationWindow(SnapshotWindows[i].Name); }

// A window that exists but is hidden counts as closed.
bool WindowOpen(int i) {
  const QWidget* w = SnapshotWindow(i);
  return w && w->isVisible();
}

// The button pictures: the windows' own icons where they have one.
QIcon PairPicture(int i) {
  if (const QWidget* w = SnapshotWindow(i); w && !w->windowIcon().isNull()) return w->windowIcon();
  return QApplication::style()->standardIcon(QStyle::SP_ComputerIcon);
}

}  // namespace

namespace {

// Where a window picture goes on the target's sheets.
struct TSheetPlace {
  TDeviceMargins Margins;
  int64_t Width = 0, Height = 0;  // the room inside the margins
};

// Measures the room left inside the margins in printer pixels: a printable width of 4800 with
// margins of 450 on both sides leaves 3900.
TSheetPlace PlaceOnSheet(TPrintTarget& target) {
  const TPageMargins m{PageMargins[kLeft], PageMargins[kRight], PageMargins[kTop], PageMargins[kBottom]};
  TSheetPlace place;
  place.Margins = SnapshotDeviceMargins(target.PixelsPerInchX(), target.PixelsPerInchY(), target.OffsetX(),
                                        target.OffsetY(), m);
  place.Width = target.PageWidth() - place.Margins.Left - place.Margins.Right;
  place.Height = target.PageHeight() - place.Margins.Top - place.Margins.Bottom;
  // Stops here so that DrawSheet is not handed an empty or inverted area.
  if (place.Width <= 0 || place.Height <= 0) throw EPrinterError("The margins leave no room on the page.");
  return place;
}

// Needs a sheet already opened by Begin or NewPage. The picture starts at the top left corner of
// the room and is not centred.
void DrawSheet(TPrintTarget& target, const TSheetPlace& place, const QImage& picture, TPrintScale scale, int formPpi,
               bool header) {
  const TDeviceMargins& dm = place.Margins;
  const TPixelSize dest = SnapshotDestSize(scale, picture.width(), picture.height(), place.Width, place.Height,
                                           target.PixelsPerInchX(), target.PixelsPerInchY(), formPpi);
  QPainter& p = target.Painter();
  p.drawImage(QRect(static_cast<int>(dm.Left), static_cast<int>(dm.Top), static_cast<int>(dest.Width),
                    static_cast<int>(dest.Height)),
              picture);
  if (header) {
    std::string format;
    TraceFormatName(format);
    p.setFont(MakeFont(QStringLiteral("Arial"), 0, 10));
    p.setPen(Qt::black);
    const QString text =
        QString::fromLatin1(format.c_str()) + QStringLiteral(" File ") + QString::fromLocal8Bit(TraceFileName.c_str());
    // The metrics are taken for the printer, not the screen, so the ascent is in the same pixels
    // as the margins.
    const QFontMetrics fm(p.font(), p.device());
    // drawText expects the baseline, so the ascent is added to put the top of the text halfway
    // down the top margin: at 225 for a margin of 450.
    p.drawText(static_cast<int>(dm.Left), static_cast<int>(dm.Top / 2) + fm.ascent(), text);
  }
}

// Asked before each sheet, so while Cancel is set the remaining windows are passed over without an
// error.
bool Printable(const QImage& picture) {
  // A window of no size gives no page.
  return !PrintCancelled() && picture.width() > 0 && picture.height() > 0;
}

}  // namespace


// The checks and the placing come before Begin or NewPage, so an empty picture, a cancel or
// margins without room do not open a sheet that stays blank.
bool AddFormSheet(TPrintTarget& target, const QImage& picture, TPrintScale scale, int formPpi, bool header,
                  bool first) {
  if (!Printable(picture)) return false;
  // repaint draws at once; an ordinary update would wait for the event loop, which does not run
  // while this code is busy.
  if (PrintStatusForm) PrintStatusForm->repaint();
  const TSheetPlace place = PlaceOnSheet(target);
  if (first) {
    // The name is set before Begin so that the job starts with it.
    target.SetDocName(QStringLiteral("Output from Pelorant"));
    if (!target.Begin()) throw EPrinterError(kJobNotStartedText);
  } else if (!target.NewPage()) {
    throw EPrinterError("The printer could not start a new page.");
  }
  DrawSheet(target, place, picture, scale, formPpi, header);
  return true;
}

void PrintFormImage(TPrintTarget& target, const QImage& picture, TPrintScale scale, int formPpi, bool header) {
  // A job of one sheet; ending a job that never began does nothing.
  struct TEnd {
    TPrintTarget& Target;
    // Runs on a thrown EPrinterError too, so a started job is not left open.
    ~TEnd() { Target.End(); }
  } end{target};
  AddFormSheet(target, picture, scale, formPpi, header, true);
}

QString SnapshotFileText(int sheets, const QString& file) {
  if (sheets == 1) return QStringLiteral("1 window printed to %1.").arg(file);
  // The file name goes in last, so a percent sign and digit inside it are not taken for a
  // placeholder.
  return QStringLiteral("%1 windows printed to %2, one page each.").arg(sheets).arg(file);
}

TPrintSelectionForm::TPrintSelectionForm(QWidget* parent)
    : QDialog(parent), FUi(std::make_unique<Ui::PrintSelectionForm>()) {
  setObjectName(QStringLiteral("PrintSelectionForm"));
  FUi->setupUi(this);
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  for (int i = 0; i < 8; ++i) {
    connect(Button(i), &QToolButton::clicked, this, [this, i] {
      // setChecked does not emit clicked, so the check box's own handler stays silent and
      // EnableOkBtn must be called here.
      Check(i)->setChecked(!Check(i)->isChecked());
      EnableOkBtn();
    });
    connect(Check(i), &QCheckBox::clicked, this, [this] { EnableOkBtn(); });
  }
  WireMargins({{FUi->SpinButton1, kLeft, FUi->LeftMarginPnl},
               {FUi->SpinButton3, kRight, FUi->RightMarginPnl},
               {FUi->SpinButton2, kTop, FUi->TopMarginPnl},
               {FUi->SpinButton4, kBottom, FUi->BottomMarginPnl}},
              [this](int index, bool up, TOrvoCustomPanel* panel) { StepMargin(index, up, panel); });
  connect(FUi->PrintHeaderBox, &QCheckBox::clicked, this, [this] { PrintHeader = FUi->PrintHeaderBox->isChecked(); });
  connect(ProportionalChoice(), &QRadioButton::clicked, this, [] { PrintToFit = false; });
  connect(FitToPageChoice(), &QRadioButton::clicked, this, [] { PrintToFit = true; });
  connect(FUi->SetupBtn, &QPushButton::clicked, this, [this] { PrinterSetupDialog(this); });
  connect(FUi->OKPrtBtn, &QPushButton::clicked, this, [this] {
    // Closes the dialog on each way out of the printing, early returns and exceptions included.
    struct TCloser {
      QDialog* Dialog;
      ~TCloser() { Dialog->done(QDialog::Accepted); }
    } closer{this};
    OKPrtBtnClick(FUi->OKPrtBtn);
  });
  connect(FUi->CancelBtn, &QPushButton::clicked, this, [this] { reject(); });
  FormCreate();
}

TPrintSelectionForm::~TPrintSelectionForm() = default;

QCheckBox* TPrintSelectionForm::Check(int i) const {
  return findChild<QCheckBox*>(QLatin1String(SnapshotWindows[i].Check));
}

QToolButton* TPrintSelectionForm::Button(int i) const {
  return findChild<QToolButton*>(QLatin1String(SnapshotWindows[i].Button));
}

QRadioButton* TPrintSelectionForm::ProportionalChoice() const { return FUi->RadioGroup1Item0; }
QRadioButton* TPrintSelectionForm::FitToPageChoice() const { return FUi->RadioGroup1Item1; }

// A new dialog starts at screen proportions, whatever PrintToFit held before.
void TPrintSelectionForm::FormCreate() { PrintToFit = false; }

void TPrintSelectionForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A spontaneous show comes from the window system, such as restoring a minimised window, and
  // must not move the dialog back to the centre.
  if (event->spontaneous()) return;
  CentreOnScreen(this);
  FormActivate();
}

void TPrintSelectionForm::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  // Refreshes on each activation, since windows may have opened or closed while another one was in
  // front.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}

void TPrintSelectionForm::FormActivate() {
  SetTips(this, {15, 16});
  ShowMargins();
  // The stored choices, not the last ones clicked.
  ProportionalChoice()->setChecked(!PrintToFit);
  FitToPageChoice()->setChecked(PrintToFit);
  FUi->PrintHeaderBox->setChecked(PrintHeader);
  for (int i = 0; i < 8; ++i) {
    Button(i)->setIcon(PairPicture(i));
    // The main window's row stays selectable without a check; OKPrtBtnClick still tests its
    // visibility before capturing.
    const bool enabled = i == 0 || WindowOpen(i);
    Button(i)->setEnabled(enabled);
    Check(i)->setEnabled(enabled);
  }
  EnableOkBtn();
}

// Accepting, rejecting and the close button all pass through here, so the tips changed by
// FormActivate are restored in one place.
void TPrintSelectionForm::done(int result) {
  FormClose();
  QDialog::done(result);
}

void TPrintSelectionForm::FormClose() { RestoreTips(this); }

void TPrintSelectionForm::EnableOkBtn() {
  bool any = false;
  for (int i = 0; i < 8; ++i) any = any || Check(i)->isChecked();
  FUi->OKPrtBtn->setEnabled(any);
}

void TPrintSelectionForm::ShowMargins() {
  FUi->LeftMarginPnl->SetCaption(MarginText(PageMargins[kLeft], 1));
  FUi->RightMarginPnl->SetCaption(MarginText(PageMargins[kRight], 1));
  FUi->TopMarginPnl->SetCaption(MarginText(PageMargins[kTop], 1));
  FUi->BottomMarginPnl->SetCaption(MarginText(PageMargins[kBottom], 1));
}

void TPrintSelectionForm::StepMargin(int index, bool up, TOrvoCustomPanel* panel) {
  // The top margin stops at 0.5 inch, while the others may go down to 0; the header line is drawn
  // inside that top margin.
  const double bound = up ? 2.0 : (index == kTop ? 0.5 : 0.0);
  PageMargins[index] = StepMarginTenths(PageMargins[index], up, bound);
  panel->SetCaption(MarginText(PageMargins[index], 1));
}

// Prints the ticked windows in table order. The local guards unwind in reverse: the file job is
// ended, then its target is destroyed, then the status window is closed.
void TPrintSelectionForm::OKPrtBtnClick(QObject*) {
  ShowPrintStatus();
  FPrintScale = PrintToFit ? poPrintToFit : poProportional;
  const int formPpi = ScreenPixelsPerInch();
  // The status window closes however the printing ends.
  struct TClose {
    ~TClose() { SendPrintStatus(psClose); }
  } closeStatus;
  // A printer that writes a file would overwrite it with each job: there
  // the windows become the pages of one job, and the user is told where.
  std::unique_ptr<TPrintTarget> fileJob;
  // Declared after fileJob so that it runs while the target still exists. It also runs after the
  // explicit End calls below, so End has to tolerate being repeated.
  struct TEndJob {
    std::unique_ptr<TPrintTarget>& Job;
    ~TEndJob() {
      if (Job) Job->End();
    }
  } endJob{fileJob};
  int sheets = 0;
  try {
    for (int i = 0; i < 8; ++i) {
      // A box can stay ticked after its window closed and FormActivate disabled it, so both states
      // are tested.
      if (!Check(i)->isChecked() || !Check(i)->isEnabled()) continue;
      QWidget* window = SnapshotWindow(i);
      // A window closed since the dialog opened is not there to capture.
      if (!window || !window->isVisible()) continue;
      SendPrintStatus(SnapshotWindows[i].StatusCode);
      // grab renders the widget itself, so other windows lying over it do not appear in the
      // picture.
      const QImage picture = window->grab().toImage();
      if (!fileJob) {
        std::unique_ptr<TPrintTarget> target = MakePrintTarget();
        // An empty output file means a real printer: this window gets its own job, fileJob stays
        // null and the next window asks for a new target.
        if (target->OutputFile().isEmpty()) {
          PrintFormImage(*target, picture, FPrintScale, formPpi, PrintHeader);
          continue;
        }
        fileJob = std::move(target);
      }
      // sheets counts what was really printed, not the loop position, so if the first picture is
      // empty the next one still starts the job.
      if (AddFormSheet(*fileJob, picture, FPrintScale, formPpi, PrintHeader, sheets == 0)) ++sheets;
    }
    if (fileJob) fileJob->End();
  } catch (const EPrinterError& e) {
    // A printer that refuses is a notice, not a fault of the program: the
    // rest of the windows are not printed.
    if (fileJob) fileJob->End();
    // The message box blocks, and the guard would close the status window only after it was
    // answered.
    SendPrintStatus(psClose);
    PrintMessageBox(QMessageBox::Warning, QStringLiteral("Pelorant - Print"), QString::fromUtf8(e.what()),
                    QMessageBox::Ok);
    return;
  }
  // Jobs sent to a real printer, and file jobs in which no sheet was printed, end without a
  // notice.
  if (fileJob && sheets > 0) {
    SendPrintStatus(psClose);
    PrintMessageBox(QMessageBox::Information, QStringLiteral("Pelorant - Print"),
                    SnapshotFileText(sheets, fileJob->OutputFile()), QMessageBox::Ok);
  }
}
