#pragma once
// The start-up picture, shown until the splash deadline has passed.
#include <QWidget>
#include <memory>

namespace Ui {
class SplashForm;
}

class TSplashForm : public QWidget {
  Q_OBJECT
 public:
  explicit TSplashForm(QWidget* parent = nullptr);
  ~TSplashForm() override;

 private:
  void FormCreate();
  std::unique_ptr<Ui::SplashForm> FUi;
};

extern TSplashForm* SplashForm;
