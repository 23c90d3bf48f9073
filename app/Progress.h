#pragma once
// The small "Analyzing..." window the Client/Server Expert shows while it
// analyses: the number of conversations so far and a busy animation.
#include <QDialog>
#include <memory>

class QLabel;

namespace Ui {
class Progress;
}

class TProgress : public QDialog {
  Q_OBJECT
 public:
  explicit TProgress(QWidget* parent = nullptr);
  ~TProgress() override;

  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  std::unique_ptr<Ui::Progress> FUi;
};

extern TProgress* Progress;
