#include "app/TechnicalSupport.h"

#include "ui_TechnicalSupportForm.h"

TTechnicalSupportForm* TechnicalSupportForm = nullptr;

TTechnicalSupportForm::TTechnicalSupportForm(QWidget* parent)
    : QDialog(parent), FUi(std::make_unique<Ui::TechnicalSupportForm>()) {
  FUi->setupUi(this);
  setFixedSize(257, 169);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  FUi->OKButton->setDefault(true);
  connect(FUi->OKButton, &QPushButton::clicked, this, [this] { OKButtonClick(); });
  const std::pair<TTextBox*, QString> lines[] = {
      {FUi->EmailTextBox, QStringLiteral("Email: ") + QLatin1String(SupportEmail)},
      {FUi->InternetTextBox, QStringLiteral("Internet: ") + QLatin1String(SupportWebAddress)},
      {FUi->PhoneTextBox, QStringLiteral("Phone: ") + QLatin1String(SupportPhone)},
      {FUi->FaxTextBox, QStringLiteral("Fax: ") + QLatin1String(SupportFax)},
  };
  for (const auto& [box, text] : lines) {
    box->SetAlignment(taCenter);
    box->SetCaption(text);
  }
}

TTechnicalSupportForm::~TTechnicalSupportForm() = default;

void TTechnicalSupportForm::OKButtonClick() { accept(); }
