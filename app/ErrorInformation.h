#pragma once
// The application-wide handler for exceptions nothing else catches: shows
// which exception and its message, modally. Exit ends the program; the close
// box lets it go on. Creating the window installs the handler.
#include <QDialog>
#include <QString>
#include <memory>
#include <string>

namespace Ui {
class ErrorInformationForm;
}

class TErrorInformationForm : public QDialog {
  Q_OBJECT
 public:
  explicit TErrorInformationForm(QWidget* parent = nullptr);
  ~TErrorInformationForm() override;

  // Fills the two lines for the exception and shows the window modally.
  // While it is up, further exceptions are written to standard error.
  void ApplicationException(const std::string& className, const std::string* message);

  // The two lines as ApplicationException sets them (each at most 255
  // characters): "Exception <class> in Module <program file> at <address>."
  // and the message with one full stop.
  static QString FirstLine(const std::string& className, const QString& moduleName, const void* address);
  static QString SecondLine(const std::string* message);
  // The program file's name without folder, at most 63 characters.
  static QString ModuleName();
  // An address relative to the start of the program's code; nil stays nil.
  static const void* ConvertAddr(const void* address);

  // The Exit button was used: the program ends once the window has closed.
  bool TerminateRequested() const { return FTerminateRequested; }
  bool Showing() const { return FShowing; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void FormCreate();
  void AbortButtonClick();

  std::unique_ptr<Ui::ErrorInformationForm> FUi;
  bool FShowing = false;
  bool FTerminateRequested = false;
};

extern TErrorInformationForm* ErrorInformationForm;
