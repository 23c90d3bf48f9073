#pragma once
// The server-ports dialog: edits the engine's ServerPortList and keeps it in
// the registry section "Server Ports" (OK saves, Cancel reloads).
#include <QDialog>
#include <QMessageBox>
#include <QString>
#include <functional>
#include <memory>

namespace Ui {
class ServerPorts;
}

// Every message box of the dialog goes through this hook, so tests can
// answer them. The default shows a task-modal box without owner window.
using TPortsMessageBox =
    std::function<void(QMessageBox::Icon icon, const QString& caption, const QString& text)>;
extern TPortsMessageBox PortsMessageBox;
void ShowPortsMessageBox(QMessageBox::Icon icon, const QString& caption, const QString& text);

class TServerPorts : public QDialog {
  Q_OBJECT

 public:
  explicit TServerPorts(QWidget* parent = nullptr);
  ~TServerPorts() override;

  void done(int result) override;
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FormCreate();
  void FormActivate();
  void FormClose();
  void ServerListBoxClick();
  void PortNumberExit();
  void PortNumberKeyUp();
  void PortNameKeyUp();
  void AddBtnClick();
  void UpdateBtnClick();
  void DeleteBtnClick();
  void Button1Click();
  void Button2Click();

  int SelectedIndex() const;
  void FillList(int selected);
  void UpdateEditButtons();
  bool CheckPortNumber();
  std::string EditedItem() const;

  std::unique_ptr<Ui::ServerPorts> FUi;
};

// The dialog instance, created once at start-up.
extern TServerPorts* ServerPorts;
