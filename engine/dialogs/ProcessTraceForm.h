#pragma once
// The reading-progress dialog: frames read, trace time covered and the part
// of the file read, with a Stop button that becomes OK when the read is
// done. Not modal. It follows the reading driver through the driver's
// callbacks, which the dialog installs when it is created.
#include <QDialog>
#include <QString>
#include <functional>
#include <memory>

class QEventLoop;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class TTextBox;

namespace Ui {
class ProcessTraceFileForm;
}

// The application title as the dialog last set it ("Pelorant" or a
// "Reading [..]" text while the program is minimised; "Pelorant" again once
// the dialog closes at the end of a read). Applying it goes
// through the hook (default: the icon text of the top-level window named
// "MainForm", which the window manager shows for it while it is minimised).
extern QString ApplicationTitle;
extern std::function<void(const QString&)> ApplyApplicationTitle;
// True when the main window is minimised (default: a top-level window named
// "MainForm" is minimised).
extern std::function<bool()> MainWindowMinimised;

class TProcessTraceFileForm : public QDialog {
  Q_OBJECT

 public:
  explicit TProcessTraceFileForm(QWidget* parent = nullptr);
  ~TProcessTraceFileForm() override;

  void reject() override;  // Escape: the button while it is the Cancel button

  // The dialog's controls, by their layout names.
  TTextBox* FrameCountTextBox() const;
  TTextBox* TraceDurationTextBox() const;
  QLabel* PctComplete() const;
  QProgressBar* PctProgressBar() const;
  QPushButton* CancelButton() const;
  QTimer* ShowProgressTimer() const { return FShowProgressTimer; }
  // The button's Cancel property: Escape clicks it. Mirrors the stop request.
  bool CancelButtonCancel() const { return FCancel; }

  void FormActivate();
  void CancelButtonClick();
  void ShowProgressTimerTimer();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void FormClose();
  void SetStopRequest(bool value);
  void SetTitle(const QString& title);
  // The driver's callbacks.
  void ReadShow();
  void ReadBusyCursor(bool busy);
  void ReadResetButton();
  void ReadWaitForClose();
  void ReadHide();

  std::unique_ptr<Ui::ProcessTraceFileForm> FUi;
  QTimer* FShowProgressTimer = nullptr;
  QEventLoop* FWaitLoop = nullptr;
  bool FCancel = false;
};

// The dialog instance, created once at start-up.
extern TProcessTraceFileForm* ProcessTraceFileForm;
