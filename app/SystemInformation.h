#pragma once
// Processor, operating system, screen and memory of this machine; the free
// share of physical memory is refreshed every second while the window shows.
#include <QDialog>
#include <memory>

class QTimer;

namespace Ui {
class SystemInformationForm;
}

class TSystemInformationForm : public QDialog {
  Q_OBJECT
 public:
  explicit TSystemInformationForm(QWidget* parent = nullptr);
  ~TSystemInformationForm() override;

  QTimer* Timer1() const { return FTimer1; }

 protected:
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void FormCreate();
  void FitColumns();
  void FormActivate();
  void FormVisibleChange(bool shown);
  void Timer1Timer();
  void FormClose();

  std::unique_ptr<Ui::SystemInformationForm> FUi;
  QTimer* FTimer1;
};

extern TSystemInformationForm* SystemInformationForm;
