#pragma once
// The About box: product name and release over the start-up picture, with
// the way to the system-information and technical-support windows.
#include <QDialog>
#include <memory>

namespace Ui {
class AboutForm;
}

class TAboutForm : public QDialog {
  Q_OBJECT
 public:
  explicit TAboutForm(QWidget* parent = nullptr);
  ~TAboutForm() override;

 protected:
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FormCreate();
  void FormActivate();
  void SystemInfoButtonClick();
  void TechSupportButtonClick();
  void LightOffImageClick();
  void ShowCreditsImageMouseDown(Qt::KeyboardModifiers modifiers);
  void CreditsCanvasPanelClick();

  std::unique_ptr<Ui::AboutForm> FUi;
};

extern TAboutForm* AboutForm;
