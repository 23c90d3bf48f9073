/*
 * Keeps the timeline report's settings twice: the live copy in the controls and PageMargins, and
 * the Applied variables. TakeSnapshot copies live to applied when the dialog opens and on Apply;
 * CancelBtnClick copies back, and closing the dialog in whatever way runs it, so unapplied edits
 * are dropped. Preview and printing are both handed to PreviewForm, which becomes this dialog's
 * child window while previewing and must be detached before the dialog is destroyed.
 */
#include "printing/PrintSelection2.h"

#include <QShowEvent>

#include "app/Printer.h"
#include "app/Tips.h"
#include "engine/CommonData.h"
#include "library/Colors.h"
#include "library/global/ScreenCentre.h"
#include "library/OrvoPanels.h"
#include "platform/EventPump.h"
#include "printing/Preview.h"
#include "printing/PrintMessage.h"
#include "printing/SpinButtons.h"
#include "ui_PrintSelectionForm2.h"

// These starting values last until the dialog is first shown, when TakeSnapshot overwrites them.
bool AppliedIncludePrintedOnDate = true;
bool AppliedIncludePageNumber = true;
bool AppliedIncludeFileName = true;
QString AppliedTitle = QStringLiteral("Pelorant Flarimond");
double AppliedTopMargin = 1.0;
double AppliedLeftMargin = 1.0;
double AppliedBottomMargin = 1.0;
double AppliedRightMargin = 1.0;
TPrintSelectionForm2* PrintSelectionForm2 = nullptr;

namespace {

constexpr int kLeft = 0, kRight = 1, kTop = 2, kBottom = 3;

// Upper and lower bounds of each margin's steps.
struct TMarginBounds {
  double Up;
  double Down;
};
// Rows follow kLeft, kRight, kTop, kBottom. The top margin stops at 0.55 inch going down, and the
// bottom one at 2.0 going up.
constexpr TMarginBounds kBounds[4] = {{2.5, 0.05}, {2.5, 0.05}, {2.5, 0.55}, {2.0, 0.05}};

void ShowPanel(TOrvoCustomPanel* panel, double inches, int decimals) {
  panel->SetCaption(MarginText(inches, decimals));
}

}  // namespace

// The values are matched by position, so they must follow the field order of TPageMargins: left,
// right, top, bottom.
TPageMargins AppliedMargins() { return {AppliedLeftMargin, AppliedRightMargin, AppliedTopMargin, AppliedBottomMargin}; }

QString MarginText(double inches, int decimals) {
  // A decimals value other than 1 is treated as 2.
  return QString::fromStdString(" " + FormatFixedWidth(inches, 2, decimals == 1 ? 1 : 2) + "\"");
}

void WireMargins(std::initializer_list<TMarginControls> margins, const TStepMargin& step) {
  for (const TMarginControls& m : margins) {
    m.Panel->SetColor(clWhite);
    m.Panel->SetBevelOuter(bvLowered);
    m.Panel->SetAlignment(taCenter);
    m.Panel->SetCaption(QStringLiteral("1.0\""));
    // The handlers keep copies of step and m, because the list passed in is gone once this
    // function returns. The panels themselves must outlive the spin buttons' handlers.
    m.Spin->OnUpClick = [step, m](QObject*) { step(m.Index, true, m.Panel); };
    m.Spin->OnDownClick = [step, m](QObject*) { step(m.Index, false, m.Panel); };
  }
}

TPrintSelectionForm2::TPrintSelectionForm2(QWidget* parent)
    : QDialog(parent), FUi(std::make_unique<Ui::PrintSelectionForm2>()) {
  setObjectName(QStringLiteral("PrintSelectionForm2"));
  FUi->setupUi(this);
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  // Both page boxes stay at 1 to 1 until FormShow has counted the pages. They are set before
  // OnChange is assigned, so this does not reach EnableApply.
  FUi->PrintFirstPage->SetMinValue(1);
  FUi->PrintFirstPage->SetMaxValue(1);
  FUi->PrintFirstPage->SetValue(1);
  FUi->PrintLastPage->SetMinValue(1);
  FUi->PrintLastPage->SetMaxValue(1);
  FUi->PrintLastPage->SetValue(1);
  WireMargins({{FUi->SpinButton2, kTop, FUi->TopMarginPnl},
               {FUi->SpinButton4, kBottom, FUi->BottomMarginPnl},
               {FUi->SpinButton1, kLeft, FUi->LeftMarginPnl},
               {FUi->SpinButton3, kRight, FUi->RightMarginPnl}},
              [this](int index, bool up, TOrvoCustomPanel* panel) { StepMargin(index, up, panel); });
  for (QCheckBox* c : {FUi->IncludePrintedOnDateCheckBox, FUi->IncludePageNumberCheckBox, FUi->IncludeFileNameCheckBox})
    connect(c, &QCheckBox::clicked, this, [this] { EnableApply(); });
  connect(FUi->Title, &QLineEdit::textChanged, this, [this] { EnableApply(); });
  FUi->PrintFirstPage->OnChange = [this](QObject*) { EnableApply(); };
  FUi->PrintLastPage->OnChange = [this](QObject*) { EnableApply(); };
  connect(FUi->SetupBtn, &QPushButton::clicked, this, [this] { SetupBtnClick(FUi->SetupBtn); });
  connect(FUi->Button1, &QPushButton::clicked, this, [this] { Button1Click(FUi->Button1); });
  connect(FUi->Button2, &QPushButton::clicked, this, [this] { Button2Click(FUi->Button2); });
  connect(FUi->ApplyBtn, &QPushButton::clicked, this, [this] { ApplyBtnClick(FUi->ApplyBtn); });
  connect(FUi->CancelBtn, &QPushButton::clicked, this, [this] {
    // reject leads through done to FormClose, which restores the settings again; the second pass
    // writes the same values.
    CancelBtnClick(FUi->CancelBtn);
    reject();
  });
}

// A parent widget deletes its children, so a preview still attached here would be destroyed along
// with the dialog.
TPrintSelectionForm2::~TPrintSelectionForm2() { DetachPreview(); }

// This and the next two read the boxes as they stand, including ticks not yet applied.
bool TPrintSelectionForm2::IncludeFileName() const { return FUi->IncludeFileNameCheckBox->isChecked(); }
bool TPrintSelectionForm2::IncludePrintedOnDate() const { return FUi->IncludePrintedOnDateCheckBox->isChecked(); }
bool TPrintSelectionForm2::IncludePageNumber() const { return FUi->IncludePageNumberCheckBox->isChecked(); }

void TPrintSelectionForm2::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (event->spontaneous()) return;
  CentreOnScreen(this);
  FormShow();
  FormActivate();
}

void TPrintSelectionForm2::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}

void TPrintSelectionForm2::TakeSnapshot() {
  AppliedIncludePrintedOnDate = FUi->IncludePrintedOnDateCheckBox->isChecked();
  AppliedIncludePageNumber = FUi->IncludePageNumberCheckBox->isChecked();
  AppliedIncludeFileName = FUi->IncludeFileNameCheckBox->isChecked();
  AppliedTitle = FUi->Title->text();
  AppliedTopMargin = PageMargins[kTop];
  AppliedBottomMargin = PageMargins[kBottom];
  AppliedLeftMargin = PageMargins[kLeft];
  AppliedRightMargin = PageMargins[kRight];
  // Live and applied settings are equal now, so there is nothing to apply.
  FUi->ApplyBtn->setEnabled(false);
}

// The snapshot comes first because the count uses AppliedMargins, and the shared PageMargins may
// have changed since the last showing.
void TPrintSelectionForm2::FormShow() {
  FClosing = false;
  TakeSnapshot();
  // Count the pages at the applied margins.
  int64_t count = 1;
  const TPixelSize size = TimelineBitmapSize(ScreenPixelsPerInch(), AppliedMargins());
  int64_t found = 0;
  // The range 1 to 0 holds no page and the sink refuses pictures, as only the number of pages is
  // wanted. If the pass cannot run, count stays 1.
  if (RenderTimelinePages(
          this, 1, 0, size, false, [](int64_t, const QImage&) { return false; }, found))
    count = std::max<int64_t>(1, found);
  const int bound = static_cast<int>(std::min<int64_t>(count, INT32_MAX));
  // Keeps the page box's OnChange from enabling Apply for a change the user did not make.
  FQuiet = true;
  FUi->PrintLastPage->SetMaxValue(bound);
  FUi->PrintLastPage->SetValue(bound);
  FQuiet = false;
}

void TPrintSelectionForm2::FormActivate() {
  SetTips(this, {15, 16});
  ShowMargins();
}

void TPrintSelectionForm2::ShowMargins() {
  ShowPanel(FUi->LeftMarginPnl, PageMargins[kLeft], 2);
  ShowPanel(FUi->RightMarginPnl, PageMargins[kRight], 2);
  ShowPanel(FUi->TopMarginPnl, PageMargins[kTop], 2);
  ShowPanel(FUi->BottomMarginPnl, PageMargins[kBottom], 2);
}

void TPrintSelectionForm2::StepMargin(int index, bool up, TOrvoCustomPanel* panel) {
  const TMarginBounds& b = kBounds[index];
  // The step changes the shared margin at once; the applied copy follows only on Apply, and
  // closing without it puts the old value back.
  PageMargins[index] = StepMarginHundredths(PageMargins[index], up, up ? b.Up : b.Down);
  ShowPanel(panel, PageMargins[index], 2);
  FUi->ApplyBtn->setEnabled(true);
}

void TPrintSelectionForm2::EnableApply() {
  if (!FQuiet) FUi->ApplyBtn->setEnabled(true);
}

void TPrintSelectionForm2::ApplyBtnClick(QObject*) {
  TakeSnapshot();
  // The snapshot is already taken, so a visible preview is rendered anew with the new settings.
  if (PreviewForm && PreviewForm->isVisible()) PreviewForm->ShowPreview();
}

// Returns to the last applied state, not to the state at opening: after an Apply, only later edits
// are undone.
void TPrintSelectionForm2::CancelBtnClick(QObject*) {
  // setText emits textChanged, which would otherwise enable Apply while the old title is being
  // restored.
  FQuiet = true;
  FUi->IncludePrintedOnDateCheckBox->setChecked(AppliedIncludePrintedOnDate);
  FUi->IncludePageNumberCheckBox->setChecked(AppliedIncludePageNumber);
  FUi->IncludeFileNameCheckBox->setChecked(AppliedIncludeFileName);
  FUi->Title->setText(AppliedTitle);
  FQuiet = false;
  PageMargins[kTop] = AppliedTopMargin;
  PageMargins[kBottom] = AppliedBottomMargin;
  PageMargins[kLeft] = AppliedLeftMargin;
  PageMargins[kRight] = AppliedRightMargin;
  if (PreviewForm && PreviewForm->isVisible()) PreviewForm->close();
  DetachPreview();
}

void TPrintSelectionForm2::FormClose() {
  RestoreTips(this);
  CancelBtnClick(this);
}

void TPrintSelectionForm2::done(int result) {
  // Cleans up once per showing, even if done is called again while closing; FormShow clears the
  // flag for the next time.
  if (!FClosing) {
    FClosing = true;
    FormClose();
  }
  QDialog::done(result);
}

void TPrintSelectionForm2::DetachPreview() {
  // The preview lives as long as the program; it is this dialog's child
  // window only while the dialog shows it.
  if (PreviewForm && PreviewForm->parentWidget() == this) PreviewForm->setParent(nullptr, Qt::Window);
}

void TPrintSelectionForm2::Button1Click(QObject*) {
  if (!PreviewForm) return;
  // Reparenting hides the window and makes a new native one, so it is done only when the preview
  // belongs elsewhere.
  if (PreviewForm->parentWidget() != this) {
    // Before the window manager has framed the preview its place is the
    // frame's, which a new native window takes from move(); the client
    // area's would put the title bar above it. Once framed, the client area
    // is known and kept: a move() would take the frame's place for the
    // client area's when the new native window is made.
    const QPoint at = PreviewForm->pos();
    // Position, client area and frame state are all read before setParent, which discards the
    // native window they come from.
    const QRect client = PreviewForm->geometry();
    const bool framed = !FrameExtra(PreviewForm).isEmpty();
    PreviewForm->setParent(this, Qt::Window);
    // A preview that was never placed has no position worth keeping, so none is set here.
    if (PreviewForm->Placed()) {
      if (framed) {
        PreviewForm->setGeometry(client);
      } else {
        PreviewForm->resize(client.size());
        PreviewForm->move(at);
      }
    }
  }
  PreviewForm->ShowPreview();
}

void TPrintSelectionForm2::Button2Click(QObject* sender) {
  // The dialog closes after the button, whatever the printing did.
  struct TCloser {
    TPrintSelectionForm2* Dialog;
    ~TCloser() { Dialog->done(QDialog::Accepted); }
  } closer{this};
  const int64_t first = FUi->PrintFirstPage->Value();
  const int64_t last = FUi->PrintLastPage->Value();
  const int64_t n = PageRangeSize(first, last);
  // Pages 1 to 100 print without a question, 1 to 101 ask first. A reversed range gives a count of
  // zero or less and does not ask either.
  if (n > 100) {
    const auto answer = PrintMessageBox(QMessageBox::Warning, QStringLiteral("Print"),
                                        QStringLiteral("You are about to print %1 pages.").arg(n),
                                        QMessageBox::Ok | QMessageBox::Cancel);
    if (answer != QMessageBox::Ok) return;
    // Handles waiting events, such as repaints where the box stood, before the long printing
    // begins.
    PumpEventsNow();
  }
  // The preview form does the printing even when its window is not shown; without that form
  // nothing is printed.
  if (PreviewForm) PreviewForm->PrintIt(sender, first, last);
}

void TPrintSelectionForm2::SetupBtnClick(QObject*) { PrinterSetupDialog(this); }
