#pragma once
// Where to reach technical support: four contact lines.
#include <QDialog>
#include <memory>
#include <string>

namespace Ui {
class TechnicalSupportForm;
}

// The contact details are settings: "Email", "Internet", "Phone" and "Fax"
// in this section of the settings key, these values when missing. The
// Help menu's web site is the same "Internet" address.
inline constexpr const char* kSupportSection = "Technical Support";
inline constexpr const char* DefaultSupportEmail = "support@orvogroup.example";
inline constexpr const char* DefaultSupportWebAddress = "https://www.orvogroup.example/";
inline constexpr const char* DefaultSupportPhone = "+1 555 0100";
inline constexpr const char* DefaultSupportFax = "+1 555 0199";

struct TSupportContacts {
  std::string Email;
  std::string Internet;
  std::string Phone;
  std::string Fax;
};
TSupportContacts SupportContacts();

class TTechnicalSupportForm : public QDialog {
  Q_OBJECT
 public:
  explicit TTechnicalSupportForm(QWidget* parent = nullptr);
  ~TTechnicalSupportForm() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void OKButtonClick();
  std::unique_ptr<Ui::TechnicalSupportForm> FUi;
};

extern TTechnicalSupportForm* TechnicalSupportForm;
