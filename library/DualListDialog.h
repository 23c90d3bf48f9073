#pragma once
// The "Viewable Stations" dialog: the caller splits its items between the
// "Show" and "Hide" lists, the user moves them across, and after OK the
// caller reads "Show" back. Each item carries an object (Qt::UserRole) that
// moves with it, so callers identify items by it rather than by their text.
#include <QDialog>
#include <memory>

class QListWidget;

namespace Ui {
class DualListDialogForm;
}

// Set by the caller before showing the dialog: true for the station window
// (narrow lists), false for the network window.
extern bool DualListForStations;

class TDualListDialogForm : public QDialog {
  Q_OBJECT
 public:
  explicit TDualListDialogForm(QWidget* parent = nullptr);
  ~TDualListDialogForm() override;

  QListWidget* SrcList() const;  // "Show"
  QListWidget* DstList() const;  // "Hide"

  void FormShow();
  void IncludeBtnClick();  // selected "Show" items to "Hide"
  void IncAllBtnClick();   // all "Show" items to "Hide"
  void ExcludeBtnClick();  // selected "Hide" items to "Show"
  void ExcAllBtnClick();   // all "Hide" items to "Show"

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void MoveSelected(QListWidget* from, QListWidget* to);
  void MoveAll(QListWidget* from, QListWidget* to);
  void SetSelection(QListWidget* list, int index);
  void UpdateButtons();

  std::unique_ptr<Ui::DualListDialogForm> FUi;
};

extern TDualListDialogForm* DualListDialogForm;
