/*
 * Runs a fixed-size product dialog on top of a generated form. The constructor connects the
 * buttons and sends the mouse events of two images through eventFilter, then calls FormCreate to
 * load the pictures and set what is hidden at first. After that the handlers toggle overlays, open
 * two other dialogs when their global pointers are set, and refill the label texts when the window
 * becomes active.
 */
#include "app/About.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QShowEvent>

#include "app/SystemInformation.h"
#include "app/TechnicalSupport.h"
#include "app/Program.h"
#include "library/DialogBorder.h"
#include "library/global/ScreenCentre.h"
#include "ui_AboutForm.h"

TAboutForm* AboutForm = nullptr;

TAboutForm::TAboutForm(QWidget* parent) : QDialog(parent), FUi(std::make_unique<Ui::AboutForm>()) {
  InitProgramResources();
  FUi->setupUi(this);
  setFixedSize(336, 402);
  SetDialogBorder(this);
  FUi->OKButton->setDefault(true);
  connect(FUi->OKButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(FUi->SystemInfoButton, &QPushButton::clicked, this, [this] { SystemInfoButtonClick(); });
  connect(FUi->TechSupportButton, &QPushButton::clicked, this, [this] { TechSupportButtonClick(); });
  FUi->LightOffImage->installEventFilter(this);
  FUi->ShowCreditsImage->installEventFilter(this);
  FUi->CreditsCanvasPanel->SetCaption(QStringLiteral("Pelorant Quendarix\nOrvo Group"));
  FUi->CreditsCanvasPanel->SetColor(clInfoBk);
  FUi->CreditsCanvasPanel->OnClick = [this](TOrvoCustomPanel*) { CreditsCanvasPanelClick(); };
  FormCreate();
}

// Defined here because deleting FUi needs the complete Ui::AboutForm, which the header only
// declares.
TAboutForm::~TAboutForm() = default;

void TAboutForm::FormCreate() {
  FUi->BulbOffImage->setPixmap(QPixmap(QStringLiteral(":/images/BULBOFF")));
  FUi->BulbOffImage->hide();
  FUi->CreditsCanvasPanel->hide();
  FUi->SplashImage->setPixmap(QPixmap(QStringLiteral(":/images/SPLASH")));
  FUi->SplashImage->show();
}

void TAboutForm::FormActivate() {
  FUi->Label2->setText(QStringLiteral("Pelorant Quendarix (tm)"));
  FUi->Label4->setText(QStringLiteral("Release 4.03 "));
  FUi->Label2->setFixedWidth(320);
  FUi->Label4->setFixedWidth(320);
}

void TAboutForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Spontaneous show events come from the window system, such as a restore after minimising.
  // Centring then would undo a move made by the user.
  if (!event->spontaneous()) CentreOnScreen(this);
}

void TAboutForm::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  // ActivationChange arrives on losing activation as well as on gaining it, so the second test
  // keeps the gain.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}

bool TAboutForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FUi->LightOffImage && event->type() == QEvent::MouseButtonRelease) {
    LightOffImageClick();
    return true;
  }
  if (watched == FUi->ShowCreditsImage && event->type() == QEvent::MouseButtonPress) {
    ShowCreditsImageMouseDown(static_cast<QMouseEvent*>(event)->modifiers());
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void TAboutForm::SystemInfoButtonClick() {
  if (SystemInformationForm) SystemInformationForm->exec();
}

void TAboutForm::TechSupportButtonClick() {
  if (TechnicalSupportForm) TechnicalSupportForm->exec();
}

// isVisibleTo(this) reads the image's own hidden state relative to the dialog, so the toggle works
// whether or not the dialog is on screen.
void TAboutForm::LightOffImageClick() { FUi->BulbOffImage->setVisible(!FUi->BulbOffImage->isVisibleTo(this)); }

void TAboutForm::ShowCreditsImageMouseDown(Qt::KeyboardModifiers modifiers) {
  if (modifiers & Qt::ShiftModifier) FUi->CreditsCanvasPanel->setVisible(!FUi->CreditsCanvasPanel->isVisibleTo(this));
}

void TAboutForm::CreditsCanvasPanelClick() { FUi->CreditsCanvasPanel->hide(); }
