#pragma once
// The print status window: which window or page is being printed, and a
// Cancel that the printing loops test between windows and pages.
#include <QDialog>
#include <cstdint>
#include <memory>

#include "printing/PrintGeometry.h"

namespace Ui {
class PrintStatusForm;
}

class TPrintStatusForm : public QDialog {
  Q_OBJECT
 public:
  explicit TPrintStatusForm(QWidget* parent = nullptr);
  ~TPrintStatusForm() override;

  // The status message: code 0 closes the window, every other code shows
  // its text; page is the page number of code 11.
  void WMPrintStatus(int code, int64_t page);
  bool Cancelled() const { return FCancelled; }
  void CancelButtonClick();
  // Clears the cancel flag; a job starts with it.
  void FormActivate();

  Ui::PrintStatusForm* Form() const { return FUi.get(); }

 protected:
  void showEvent(QShowEvent* event) override;
  void reject() override;

 private:
  std::unique_ptr<Ui::PrintStatusForm> FUi;
  bool FCancelled = false;
};

extern TPrintStatusForm* PrintStatusForm;

// Shows the status window (modeless) when it exists.
void ShowPrintStatus();
// Sends the status message when the window exists.
void SendPrintStatus(int code, int64_t page = 0);
// The window's cancel flag; false without a window.
bool PrintCancelled();
