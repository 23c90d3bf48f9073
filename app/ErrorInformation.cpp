/*
 * Shows exceptions that reach the application in a small fixed-size dialog and lets the user end
 * the program. Creating the form installs it as the application's exception handler, and
 * destroying it removes the handler. The handler composes two lines of text, runs the dialog
 * modally and then acts on the button that closed it.
 */
#include "app/ErrorInformation.h"

#include <QCoreApplication>
#include <QShowEvent>
#include <cstdint>
#include <cstdio>
#include <dlfcn.h>
#include <link.h>

#include "app/Program.h"
#include "library/DialogBorder.h"
#include "library/global/ScreenCentre.h"
#include "platform/Folders.h"
#include "ui_ErrorInformationForm.h"

TErrorInformationForm* ErrorInformationForm = nullptr;

namespace {

// Longest text, in characters, that either line of the dialog may hold.
constexpr qsizetype kMaxLine = 255;

// Load address of the program's code: the first loaded segment of the
// executable itself.
int FirstCodeSegment(struct dl_phdr_info* info, size_t, void* data) {
  // The loader reports the main program with an empty name. Returning 0 continues to the next
  // module and 1 ends the iteration.
  if (info->dlpi_name && info->dlpi_name[0] != '\0') return 0;  // a library
  *static_cast<uintptr_t*>(data) = static_cast<uintptr_t>(info->dlpi_addr);
  return 1;
}

}  // namespace

TErrorInformationForm::TErrorInformationForm(QWidget* parent)
    : QDialog(parent), FUi(std::make_unique<Ui::ErrorInformationForm>()) {
  FUi->setupUi(this);
  setFixedSize(536, 111);
  SetDialogBorder(this);
  connect(FUi->AbortButton, &QPushButton::clicked, this, [this] { AbortButtonClick(); });
  FormCreate();
}

TErrorInformationForm::~TErrorInformationForm() {
  // The handler captures this form, so it must not outlive it.
  ApplicationExceptionHandler = nullptr;
}

void TErrorInformationForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Spontaneous show events come from the window system, such as a restore after minimising, and
  // leave the dialog where the user put it.
  if (!event->spontaneous()) CentreOnScreen(this);
}

void TErrorInformationForm::FormCreate() {
  ApplicationExceptionHandler = [this](const std::string& className, const std::string* message) {
    ApplicationException(className, message);
  };
}

QString TErrorInformationForm::ModuleName() {
  const std::string path = ProgramPath();
  const size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return QString::fromLocal8Bit(name.data(), static_cast<qsizetype>(name.size())).left(63);
}

// Makes an address relative to the program's load base: 0x5123 with base 0x5000 gives 0x123. Null
// stays null, and an address below the base is returned unchanged.
const void* TErrorInformationForm::ConvertAddr(const void* address) {
  if (!address) return nullptr;
  uintptr_t base = 0;
  dl_iterate_phdr(FirstCodeSegment, &base);
  const auto a = reinterpret_cast<uintptr_t>(address);
  return reinterpret_cast<const void*>(a >= base ? a - base : a);
}

QString TErrorInformationForm::FirstLine(const std::string& className, const QString& moduleName,
                                         const void* address) {
  // Pads to at least eight digits, so a null address reads 00000000.
  const QString hex = QStringLiteral("%1")
                          .arg(static_cast<qulonglong>(reinterpret_cast<uintptr_t>(address)), 8, 16, QLatin1Char('0'))
                          .toUpper();
  return QStringLiteral("Exception %1 in Module %2 at %3.")
      .arg(QString::fromStdString(className), moduleName, hex)
      .left(kMaxLine);
}

QString TErrorInformationForm::SecondLine(const std::string* message) {
  if (!message) return QString();
  QString text = QString::fromStdString(*message);
  // Adds a closing full stop only if one is missing: "Disk full" becomes "Disk full." and an empty
  // message stays empty.
  if (!text.isEmpty() && !text.endsWith(QLatin1Char('.'))) text += QLatin1Char('.');
  return text.left(kMaxLine);
}

void TErrorInformationForm::ApplicationException(const std::string& className, const std::string* message) {
  // exec() runs its own event loop, so another exception can arrive while the dialog is open. It
  // goes to stderr and leaves the displayed text alone.
  if (FShowing) {
    std::fprintf(stderr, "Pelorant: exception %s%s%s\n", className.c_str(), message ? ": " : "",
                 message ? message->c_str() : "");
    return;
  }
  // A C++ exception carries no address of its raise: the address is nil.
  FUi->ErrorInfo1->setText(FirstLine(className, ModuleName(), ConvertAddr(nullptr)));
  FUi->ErrorInfo2->setText(SecondLine(message));
  FShowing = true;
  // Cleared before each run, so an earlier choice cannot end the program now.
  FTerminateRequested = false;
  exec();
  FShowing = false;
  if (FTerminateRequested) QCoreApplication::exit(1);
}

void TErrorInformationForm::AbortButtonClick() {
  // Set before accept() ends exec(), because the caller reads it straight afterwards. Closing the
  // dialog any other way lets the program go on.
  FTerminateRequested = true;
  accept();
}
