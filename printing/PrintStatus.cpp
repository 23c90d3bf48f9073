#include "printing/PrintStatus.h"

#include <QApplication>

#include "library/global/ScreenCentre.h"
#include "ui_PrintStatusForm.h"

TPrintStatusForm* PrintStatusForm = nullptr;

TPrintStatusForm::TPrintStatusForm(QWidget* parent) : QDialog(parent), FUi(std::make_unique<Ui::PrintStatusForm>()) {
  setObjectName(QStringLiteral("PrintStatusForm"));
  FUi->setupUi(this);
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint | Qt::MSWindowsFixedSizeDialogHint);
  setModal(false);
  FUi->StatusTextBox->SetAlignment(taCenter);
  FUi->StatusTextBox->SetBevelOuter(bvNone);
  FUi->StatusTextBox->SetCaption(QStringLiteral("Printing..."));
  connect(FUi->CancelButton, &QPushButton::clicked, this, [this] { CancelButtonClick(); });
}

TPrintStatusForm::~TPrintStatusForm() = default;

void TPrintStatusForm::WMPrintStatus(int code, int64_t page) {
  if (code == psClose) {
    hide();
    if (parentWidget()) {
      const Qt::WindowFlags flags = windowFlags();
      setParent(nullptr);
      setWindowFlags(flags);
    }
    return;
  }
  FUi->StatusTextBox->SetCaption(QString::fromStdString(PrintStatusText(code, page)));
  // The printing runs on this thread: show the text now, not at the next
  // turn of the event loop.
  FUi->StatusTextBox->repaint();
}

void TPrintStatusForm::CancelButtonClick() { FCancelled = true; }

void TPrintStatusForm::FormActivate() { FCancelled = false; }

void TPrintStatusForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  CentreOnScreen(this);
  // A job starts with the window's showing. Later activations keep the
  // flag: a click elsewhere and back must not undo a Cancel.
  FormActivate();
}

void TPrintStatusForm::reject() {
  // Escape is the Cancel button; the window stays until the printing ends.
  CancelButtonClick();
}

void ShowPrintStatus() {
  if (!PrintStatusForm) return;
  // Printing starts from modal dialogs, which would shut every other window
  // off from the mouse: Cancel must stay reachable.
  QWidget* modal = QApplication::activeModalWidget();
  if (modal && modal != PrintStatusForm && PrintStatusForm->parentWidget() != modal) {
    const Qt::WindowFlags flags = PrintStatusForm->windowFlags();
    PrintStatusForm->setParent(modal);
    PrintStatusForm->setWindowFlags(flags);
  }
  PrintStatusForm->FormActivate();
  PrintStatusForm->show();
  PrintStatusForm->raise();
  PrintStatusForm->activateWindow();
}

void SendPrintStatus(int code, int64_t page) {
  if (PrintStatusForm) PrintStatusForm->WMPrintStatus(code, page);
}

bool PrintCancelled() { return PrintStatusForm && PrintStatusForm->Cancelled(); }
