#pragma once
// The problem summary window: the counters of the toolbox's last timeline
// pass as sentences, one memo per direction.
#include <QWidget>

class QLabel;
class QPlainTextEdit;

class TProblemAnalysisForm : public QWidget {
  Q_OBJECT
 public:
  explicit TProblemAnalysisForm(QWidget* parent = nullptr);

  void ResetDisplay();
  void DisplayResults();
  void FormActivate();

  QLabel* Source = nullptr;
  QLabel* Destination = nullptr;
  QLabel* ProtocolApp = nullptr;
  QPlainTextEdit* Memo1 = nullptr;
  QPlainTextEdit* Memo2 = nullptr;

 protected:
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void FormCreate();
  bool FActivating = false;
  bool FCentred = false;
};

extern TProblemAnalysisForm* ProblemAnalysisForm;
