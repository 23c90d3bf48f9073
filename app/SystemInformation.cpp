/*
 * Shows facts about the machine in a fixed-size dialog, refreshed at three different rates. The
 * constructor fills the processor, system and total memory captions once and widens the boxes to
 * fit them; the screen size is read again on activation, and the memory percentage by a one-second
 * timer. The Qt event overrides call the Form methods, so the timer runs from a show until the
 * next hide or close.
 */
#include "app/SystemInformation.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QShowEvent>
#include <QTimer>
#include <algorithm>

#include "engine/CommonData.h"
#include "library/DialogBorder.h"
#include "library/global/OrvoGlobal.h"
#include "library/global/ScreenCentre.h"
#include "library/OrvoSystem.h"
#include "ui_SystemInformationForm.h"

TSystemInformationForm* SystemInformationForm = nullptr;

TSystemInformationForm::TSystemInformationForm(QWidget* parent)
    : QDialog(parent), FUi(std::make_unique<Ui::SystemInformationForm>()), FTimer1(new QTimer(this)) {
  FUi->setupUi(this);
  // The design size, from which FitColumns may widen the window when FormCreate runs below.
  setFixedSize(393, 177);
  SetDialogBorder(this);
  FTimer1->setObjectName(QStringLiteral("Timer1"));
  FTimer1->setInterval(1000);
  connect(FTimer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
  connect(FUi->OKButton, &QPushButton::clicked, this, &QDialog::accept);
  FUi->OKButton->setDefault(true);
  for (TTextBox* box : {FUi->ProcessorArchTextBox, FUi->ProcessorTypeTextBox, FUi->OSPlatformTextBox,
                        FUi->OSVersionTextBox})
    box->SetAlignment(taCenter);
  for (TTextBox* box : {FUi->ScreenResWidthTextBox, FUi->ScreenResHeightTextBox, FUi->MemoryPhysicalTextBox,
                        FUi->MemoryUtilizationTextBox})
    box->SetAlignment(taRightJustify);
  FormCreate();
}

TSystemInformationForm::~TSystemInformationForm() = default;

void TSystemInformationForm::FormCreate() {
  TMyComputer& computer = MyComputer();
  TProcessorInfo& processor = computer.GetProcessorInfo();
  FUi->ProcessorArchTextBox->SetCaption(processor.GetArchitectureText());
  FUi->ProcessorTypeTextBox->SetCaption(processor.GetProcessorTypeText());
  TOSInfo& os = computer.GetOSInfo();
  FUi->OSPlatformTextBox->SetCaption(os.GetPlatformText());
  FUi->OSVersionTextBox->SetCaption(os.GetVersionText() + QLatin1Char('.') + QString::number(os.GetBuildNumber()));
  // 64-bit all the way: machines have more than 4 GB.
  FUi->MemoryPhysicalTextBox->SetCaption(
      FormatByteSize(2, static_cast<double>(computer.GetMemoryInfo().GetTotalPhysical())));
  // Measures the captions set above, so it must stay last.
  FitColumns();
}

namespace {

// Pixels a box's caption lacks (0 when it fits).
int Shortfall(const TTextBox* box) {
  // The inset is taken off both sides: a box 120 wide with an inset of 4 has room for 112, so a
  // caption of 130 pixels lacks 18.
  const int room = box->width() - 2 * box->CaptionInset();
  return std::max(0, QFontMetrics(box->font()).horizontalAdvance(box->Caption()) - room);
}

}  // namespace

void TSystemInformationForm::FitColumns() {
  // A processor or system name longer than the design's boxes widens its
  // column of groups, and the window with it.
  const TTextBox* leftBoxes[] = {FUi->ProcessorArchTextBox, FUi->ProcessorTypeTextBox,
                                 FUi->ScreenResWidthTextBox, FUi->ScreenResHeightTextBox};
  const TTextBox* rightBoxes[] = {FUi->OSPlatformTextBox, FUi->OSVersionTextBox, FUi->MemoryPhysicalTextBox,
                                  FUi->MemoryUtilizationTextBox};
  // Each column grows by its worst shortfall: lacks of 30 and 12 on the left give left = 30, and
  // boxes that fit add 0.
  int left = 0, right = 0;
  for (const TTextBox* box : leftBoxes) left = std::max(left, Shortfall(box));
  for (const TTextBox* box : rightBoxes) right = std::max(right, Shortfall(box));
  if (left == 0 && right == 0) return;
  const auto widen = [](QWidget* w, int by) { w->resize(w->width() + by, w->height()); };
  for (QWidget* w : std::initializer_list<QWidget*>{FUi->ProcessorArchTextBox, FUi->ProcessorTypeTextBox,
                                                    FUi->ScreenResWidthTextBox, FUi->ScreenResHeightTextBox,
                                                    FUi->ProcessorGroupBox, FUi->ScreenResGroupBox})
    widen(w, left);
  for (QWidget* w : std::initializer_list<QWidget*>{FUi->OSPlatformTextBox, FUi->OSVersionTextBox,
                                                    FUi->MemoryPhysicalTextBox, FUi->MemoryUtilizationTextBox,
                                                    FUi->OSGroupBox, FUi->MemoryGroupBox})
    widen(w, right);
  // The right column makes way for the growth of the left one; its own growth extends its right
  // edge.
  for (QWidget* w : {FUi->OSGroupBox, FUi->MemoryGroupBox}) w->move(w->x() + left, w->y());
  // Has to come before the button is centred, as the next line reads the new width: 393 with left
  // = 30 and right = 10 becomes 433.
  setFixedSize(width() + left + right, height());
  FUi->OKButton->move((width() - FUi->OKButton->width()) / 2, FUi->OKButton->y());
}

void TSystemInformationForm::FormActivate() {
  const QSize screen = MyComputer().GetMetricsInfo().GetScreenResolution();
  FUi->ScreenResWidthTextBox->SetCaption(QString::fromStdString(FormatCount(screen.width())));
  FUi->ScreenResHeightTextBox->SetCaption(QString::fromStdString(FormatCount(screen.height())));
}

void TSystemInformationForm::FormVisibleChange(bool shown) {
  if (shown) {
    FTimer1->start();
    // Fills the caption at once instead of after the first second.
    Timer1Timer();
  } else {
    FTimer1->stop();
  }
}

void TSystemInformationForm::Timer1Timer() {
  const int percent = MyComputer().GetMemoryInfo().GetAvailablePercent();
  FUi->MemoryUtilizationTextBox->SetCaption(QString::number(percent) + QLatin1Char('%'));
}

void TSystemInformationForm::FormClose() { FTimer1->stop(); }

void TSystemInformationForm::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  // Qt sends ActivationChange for both gain and loss of activation; the second test picks the
  // gain.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}

void TSystemInformationForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A spontaneous show comes from the window system, as when a minimised window is restored; the
  // window then keeps its place.
  if (!event->spontaneous()) CentreOnScreen(this);
  FormVisibleChange(true);
}

// Minimising can also arrive here, so the timer rests until the next show event.
void TSystemInformationForm::hideEvent(QHideEvent* event) {
  QDialog::hideEvent(event);
  FormVisibleChange(false);
}

void TSystemInformationForm::closeEvent(QCloseEvent* event) {
  FormClose();
  QDialog::closeEvent(event);
}
