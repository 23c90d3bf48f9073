/*
 * Shows how far a trace read has got and lets the user stop it. The reading driver calls in
 * through ReadProgress: ReadShow opens the window and starts a timer, and each tick copies the
 * driver's shared counters into the controls. Stopping works the other way, by setting
 * ReadStopRequested. Once ReadDone is set, the ticks show the final state and count CloseWaitMs up
 * to CloseWaitTargetMs, while ReadWaitForClose holds the driver in a nested event loop; ReadHide
 * ends it all. The ticks need the event loop to run during the read.
 */
#include "engine/dialogs/ProcessTraceForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "engine/CommonData.h"
#include "engine/ProcessTrace.h"
#include "engine/ReadTraceFile.h"
#include "engine/Trace.h"
#include "library/global/ScreenCentre.h"
#include "library/PassingWindow.h"
#include "library/TextBox.h"
#include "ui_ProcessTraceFileForm.h"

TProcessTraceFileForm* ProcessTraceFileForm = nullptr;

namespace {

// Finds the window by object name among the top-level widgets; null when there is none, which both
// callers check.
QWidget* MainWindow() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == QLatin1String("MainForm")) return w;
  return nullptr;
}

}  // namespace

QString ApplicationTitle = QStringLiteral("Pelorant");

// The text of the program's task-bar entry while it is minimised. Never the
// application's display name: the platform appends that to every caption.
std::function<void(const QString&)> ApplyApplicationTitle = [](const QString& title) {
  if (QWidget* main = MainWindow()) main->setWindowIconText(title);
};

std::function<bool()> MainWindowMinimised = [] {
  QWidget* main = MainWindow();
  return main && main->isMinimized();
};

namespace {

// Serves both as the timer period and as the amount each tick adds to CloseWaitMs, so the two stay
// in step if it changes.
constexpr int kTimerInterval = 100;
// The button's label is also its state: CancelButtonClick compares it with kOk, so set it through
// these constants only.
const QString kStop = QStringLiteral("&Stop");
const QString kOk = QStringLiteral("&OK");

bool ApplicationIconic() {
  if (MainWindowMinimised && MainWindowMinimised()) return true;
  return QGuiApplication::applicationState() == Qt::ApplicationHidden;
}

// Cuts after the last slash or backslash, whichever comes later: "a/b\c.trc" gives "c.trc". A path
// without either is returned whole.
QString FileNamePart(const std::string& path) {
  const size_t cut = path.find_last_of("/\\");
  return QString::fromLatin1(cut == std::string::npos ? path.c_str() : path.c_str() + cut + 1);
}

}  // namespace

TProcessTraceFileForm::TProcessTraceFileForm(QWidget* parent)
    : QDialog(parent), FUi(std::make_unique<Ui::ProcessTraceFileForm>()) {
  FUi->setupUi(this);
  setModal(false);
  setFixedSize(306, 112);
  // This replaces the whole set of flags, and with CustomizeWindowHint the title bar gets only the
  // parts named here.
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                 Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

  FUi->FrameCountTextBox->SetAlignment(taRightJustify);
  FUi->FrameCountTextBox->SetCaption(QStringLiteral("0"));
  FUi->TraceDurationTextBox->SetAlignment(taRightJustify);
  // Stands for a trace shorter than a second; the timer replaces it only once at least one whole
  // second has been covered.
  FUi->TraceDurationTextBox->SetCaption(QStringLiteral("<00:00:01"));
  FUi->PctProgressBar->setRange(0, 100);
  FUi->PctProgressBar->setValue(0);

  FShowProgressTimer = new QTimer(this);
  FShowProgressTimer->setObjectName(QStringLiteral("ShowProgressTimer"));
  FShowProgressTimer->setInterval(kTimerInterval);
  connect(FShowProgressTimer, &QTimer::timeout, this, [this] { ShowProgressTimerTimer(); });
  connect(FUi->CancelButton, &QPushButton::clicked, this, [this] { CancelButtonClick(); });

  ReadProgress.ResetDuration = [this] {
    FUi->TraceDurationTextBox->SetCaption(QStringLiteral("00:00:00"));
  };
  ReadProgress.Show = [this] { ReadShow(); };
  ReadProgress.BusyCursor = [this](bool busy) { ReadBusyCursor(busy); };
  ReadProgress.ResetButton = [this] { ReadResetButton(); };
  ReadProgress.WaitForClose = [this] { ReadWaitForClose(); };
  ReadProgress.Hide = [this] { ReadHide(); };
}

TProcessTraceFileForm::~TProcessTraceFileForm() {
  // The driver outlives the dialog: it must not call into a freed window.
  ReadProgress = TReadProgressCallbacks{};
  if (ProcessTraceFileForm == this) ProcessTraceFileForm = nullptr;
}

TTextBox* TProcessTraceFileForm::FrameCountTextBox() const { return FUi->FrameCountTextBox; }
TTextBox* TProcessTraceFileForm::TraceDurationTextBox() const { return FUi->TraceDurationTextBox; }
QLabel* TProcessTraceFileForm::PctComplete() const { return FUi->PctComplete; }
QProgressBar* TProcessTraceFileForm::PctProgressBar() const { return FUi->PctProgressBar; }
QPushButton* TProcessTraceFileForm::CancelButton() const { return FUi->CancelButton; }

// Keeps the driver's stop flag and the dialog's own FCancel equal. FCancel also decides whether
// Escape does anything.
void TProcessTraceFileForm::SetStopRequest(bool value) {
  FCancel = value;
  ReadStopRequested = value;
}

void TProcessTraceFileForm::SetTitle(const QString& title) {
  // The timer asks for a title on each tick, so repeats are dropped before they reach the window
  // system.
  if (title == ApplicationTitle) return;
  ApplicationTitle = title;
  if (ApplyApplicationTitle) ApplyApplicationTitle(title);
}

void TProcessTraceFileForm::FormActivate() {
  setWindowTitle(QStringLiteral("Reading Trace File - ") + FileNamePart(TraceFileName));
  FUi->FrameCountTextBox->SetCaption(QStringLiteral("0"));
  FUi->PctComplete->setText(QStringLiteral("%0 Complete"));
  FUi->PctProgressBar->setValue(0);
}

void TProcessTraceFileForm::CancelButtonClick() {
  // After the last frame the button only ends the closing wait: a stop then
  // would report a complete file as partly read.
  if (FUi->CancelButton->text() != kOk && !ReadDone) {
    // The first press during a read only asks the driver to stop and turns the button into OK; a
    // later press falls through to end the wait.
    SetStopRequest(true);
    FUi->CancelButton->setText(kOk);
    return;
  }
  // Filling up the count also covers a press made before the wait begins: ReadWaitForClose then
  // returns at once.
  CloseWaitMs = CloseWaitTargetMs;
  if (FWaitLoop) FWaitLoop->quit();
}

// Does not call QDialog::reject, so Escape cannot hide the window. Until FCancel is set it does
// nothing at all.
void TProcessTraceFileForm::reject() {
  if (FCancel) CancelButtonClick();
}

// After the read this ends the closing wait; during it, it asks for a stop. With no read running
// nothing happens.
void TProcessTraceFileForm::FormClose() {
  if (ReadDone) {
    CloseWaitMs = CloseWaitTargetMs;
    if (FWaitLoop) FWaitLoop->quit();
  } else if (ReadInProgress()) {
    SetStopRequest(true);
  }
}

void TProcessTraceFileForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormActivate();
}

void TProcessTraceFileForm::closeEvent(QCloseEvent* event) {
  FormClose();
  // The base class calls reject and, as the window is still visible after that, ignores the close.
  // The dialog stays up until ReadHide.
  QDialog::closeEvent(event);
}

void TProcessTraceFileForm::ShowProgressTimerTimer() {
  FUi->FrameCountTextBox->SetCaption(QString::fromStdString(FormatCount(ProgressFrameCount)));
  const int32_t secs = TraceElapsedSeconds();
  if (secs >= 1) FUi->TraceDurationTextBox->SetCaption(QString::fromStdString(FormatHMS(secs)));

  if (ReadDone) {
    // A peek pass must not overwrite the stored duration text.
    if (!PeekMode) TraceDurationText = FUi->TraceDurationTextBox->Caption().toStdString();
    if (ReadStopRequested || ReadError) {
      // A read ended by damaged data is partial as well; OK ends the wait.
      FUi->PctComplete->setText(QStringLiteral("FILE PARTIALLY READ"));
      FUi->CancelButton->setText(kOk);
      // Set directly and not through SetStopRequest, so a read ended by an error does not look as
      // if the user had stopped it.
      FCancel = true;
      SetTitle(QStringLiteral("Pelorant"));
    } else {
      FUi->CancelButton->setText(kOk);
      FUi->PctComplete->setText(QStringLiteral("100% Complete"));
      SetTitle(MainWindowMinimised && MainWindowMinimised() ? QStringLiteral(" Reading File [100%]")
                                                            : QStringLiteral("Pelorant"));
      FUi->PctProgressBar->setValue(100);
    }
    // The cap keeps the 16-bit counter from wrapping: 65500 + 100 would otherwise become 64 and
    // the wait would start over. Counting from 0, a target of 250 is met on the third tick, at
    // 300.
    CloseWaitMs = uint16_t(std::min<int>(CloseWaitMs + kTimerInterval, 65535));
    if (CloseWaitMs >= CloseWaitTargetMs && FWaitLoop) FWaitLoop->quit();
    // Leaves before the percentage code, which would overwrite the final text.
    return;
  }
  // An empty or unknown size gives no percentage, so the controls keep their values. While the
  // file is not open, the last known position is used.
  if (TraceFileSize > 0) {
    if (TraceFile.IsOpen()) CurFilePos = TraceFile.Tell();
    const int32_t pct = ReadPercent(CurFilePos, TraceFileSize);
    const QString text = QString::number(pct) + QStringLiteral("% Complete");
    FUi->PctComplete->setText(text);
    FUi->PctProgressBar->setValue(pct);
    SetTitle(ApplicationIconic() ? QStringLiteral("Reading [") + text + QStringLiteral("]")
                                 : QStringLiteral("Pelorant"));
  }
}

void TProcessTraceFileForm::ReadShow() {
  FUi->PctProgressBar->setValue(0);
  CentreOnScreen(this);
  ShowPassing(this);
  // Clears a stop left over from the previous read, which would otherwise end this one too.
  SetStopRequest(false);
  FShowProgressTimer->start();
}

void TProcessTraceFileForm::ReadBusyCursor(bool busy) {
  if (busy) {
    setCursor(Qt::WaitCursor);
    FUi->PctProgressBar->setCursor(Qt::WaitCursor);
  } else {
    unsetCursor();
    FUi->PctProgressBar->unsetCursor();
  }
}

void TProcessTraceFileForm::ReadResetButton() {
  FUi->CancelButton->setText(kStop);
  // Paints at once, since the driver may be busy for a while before events are handled again.
  repaint();
}

void TProcessTraceFileForm::ReadWaitForClose() {
  if (CloseWaitMs >= CloseWaitTargetMs) return;
  // The timer advances CloseWaitMs and quits the loop; OK quits it at once.
  QEventLoop loop;
  // Points at a local object. It must be null again before this method returns, because the
  // button, the timer and ReadHide all call quit through it.
  FWaitLoop = &loop;
  // Without ticks CloseWaitMs would not advance and only the user could end the loop.
  if (!FShowProgressTimer->isActive()) FShowProgressTimer->start();
  loop.exec();
  FWaitLoop = nullptr;
}

void TProcessTraceFileForm::ReadHide() {
  FShowProgressTimer->stop();
  if (FWaitLoop) FWaitLoop->quit();
  hide();
  // A progress text must not outlive its read, however the read ended.
  SetTitle(QStringLiteral("Pelorant"));
}
