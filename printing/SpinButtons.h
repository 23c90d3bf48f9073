#pragma once
// A pair of small up and down arrows beside a value the dialog steps itself.
#include <QWidget>
#include <functional>

class QToolButton;

class TUpDownButton : public QWidget {
  Q_OBJECT
 public:
  explicit TUpDownButton(QWidget* parent = nullptr);
  QToolButton* UpButton() const { return FUp; }
  QToolButton* DownButton() const { return FDown; }

  std::function<void(QObject* sender)> OnUpClick;
  std::function<void(QObject* sender)> OnDownClick;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QToolButton* FUp;
  QToolButton* FDown;
};
