#pragma once
// Where to reach technical support: four contact lines.
#include <QDialog>
#include <memory>

namespace Ui {
class TechnicalSupportForm;
}

// The contact details shown.
inline constexpr const char* SupportEmail = "support@orvogroup.example";
inline constexpr const char* SupportWebAddress = "https://www.orvogroup.example/";
inline constexpr const char* SupportPhone = "+1 555 0100";
inline constexpr const char* SupportFax = "+1 555 0199";

class TTechnicalSupportForm : public QDialog {
  Q_OBJECT
 public:
  explicit TTechnicalSupportForm(QWidget* parent = nullptr);
  ~TTechnicalSupportForm() override;

 private:
  void OKButtonClick();
  std::unique_ptr<Ui::TechnicalSupportForm> FUi;
};

extern TTechnicalSupportForm* TechnicalSupportForm;
