/*
 * Reads the support contacts from the current user's settings, over built-in defaults, and shows
 * them in a small fixed-size dialog. The constructor reads them once, so a changed setting appears
 * in the next dialog created.
 */
#include "app/TechnicalSupport.h"

#include <QShowEvent>

#include "library/DialogBorder.h"
#include "library/global/ScreenCentre.h"
#include "platform/Registry.h"
#include "ui_TechnicalSupportForm.h"

TTechnicalSupportForm* TechnicalSupportForm = nullptr;

TSupportContacts SupportContacts() {
  TSupportContacts c{DefaultSupportEmail, DefaultSupportWebAddress, DefaultSupportPhone, DefaultSupportFax};
  TRegistry reg(THive::CurrentUser);
  // If the key cannot be opened, the defaults are returned as they stand.
  if (reg.OpenKeyReadOnly(std::string("\\Software\\Orvo Group\\Pelorant\\") + kSupportSection)) {
    const std::pair<const char*, std::string*> values[] = {
        {"Email", &c.Email}, {"Internet", &c.Internet}, {"Phone", &c.Phone}, {"Fax", &c.Fax}};
    // Each value falls back on its own: a key with just Phone replaces the phone and leaves the
    // other three defaults.
    for (const auto& [name, value] : values)
      if (auto text = reg.ReadString(name)) *value = *text;
  }
  return c;
}

TTechnicalSupportForm::TTechnicalSupportForm(QWidget* parent)
    : QDialog(parent), FUi(std::make_unique<Ui::TechnicalSupportForm>()) {
  FUi->setupUi(this);
  setFixedSize(257, 169);
  SetDialogBorder(this);
  FUi->OKButton->setDefault(true);
  connect(FUi->OKButton, &QPushButton::clicked, this, [this] { OKButtonClick(); });
  const TSupportContacts contacts = SupportContacts();
  const std::pair<TTextBox*, QString> lines[] = {
      {FUi->EmailTextBox, QStringLiteral("Email: ") + QString::fromLatin1(contacts.Email.c_str())},
      {FUi->InternetTextBox, QStringLiteral("Internet: ") + QString::fromLatin1(contacts.Internet.c_str())},
      {FUi->PhoneTextBox, QStringLiteral("Phone: ") + QString::fromLatin1(contacts.Phone.c_str())},
      {FUi->FaxTextBox, QStringLiteral("Fax: ") + QString::fromLatin1(contacts.Fax.c_str())},
  };
  for (const auto& [box, text] : lines) {
    box->SetAlignment(taCenter);
    box->SetCaption(text);
  }
}

TTechnicalSupportForm::~TTechnicalSupportForm() = default;

void TTechnicalSupportForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Centred when the program shows it, but left where it is when the window system brings it back.
  if (!event->spontaneous()) CentreOnScreen(this);
}

void TTechnicalSupportForm::OKButtonClick() { accept(); }
