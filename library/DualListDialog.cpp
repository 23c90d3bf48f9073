/*
 * Lets the user move items between two lists, in a dialog laid out anew on each show. A move
 * empties the source list and hands its items out again, so the same QListWidgetItem objects
 * travel with their data. It ends in SetSelection, which picks a row in the source list and
 * refreshes the buttons. Items a caller adds directly count for the buttons once FormShow runs.
 */
#include "library/DualListDialog.h"

#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <vector>

#include "library/DialogBorder.h"
#include "library/global/ScreenCentre.h"
#include "ui_DualListDialogForm.h"

bool DualListForStations = false;
TDualListDialogForm* DualListDialogForm = nullptr;

TDualListDialogForm::TDualListDialogForm(QWidget* parent)
    : QDialog(parent), FUi(std::make_unique<Ui::DualListDialogForm>()) {
  FUi->setupUi(this);
  SetDialogBorder(this);
  FUi->OKButton->setDefault(true);
  connect(FUi->OKButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(FUi->CancelButton, &QPushButton::clicked, this, &QDialog::reject);
  connect(FUi->IncludeBtn, &QToolButton::clicked, this, [this] { IncludeBtnClick(); });
  connect(FUi->IncAllBtn, &QToolButton::clicked, this, [this] { IncAllBtnClick(); });
  connect(FUi->ExcludeBtn, &QToolButton::clicked, this, [this] { ExcludeBtnClick(); });
  connect(FUi->ExAllBtn, &QToolButton::clicked, this, [this] { ExcAllBtnClick(); });
}

// Defined here, where the form class is complete; unique_ptr cannot delete a type that is only
// declared.
TDualListDialogForm::~TDualListDialogForm() = default;

QListWidget* TDualListDialogForm::SrcList() const { return FUi->SrcList; }
QListWidget* TDualListDialogForm::DstList() const { return FUi->DstList; }

void TDualListDialogForm::showEvent(QShowEvent* event) {
  FormShow();
  QDialog::showEvent(event);
  // Centred on the screen at the width just set, not over its owner.
  CentreOnScreen(this);
}

void TDualListDialogForm::FormShow() {
  const int listWidth = DualListForStations ? 150 : 200;
  const int top = FUi->SrcList->y(), height = FUi->SrcList->height();
  FUi->SrcList->setGeometry(FUi->SrcList->x(), top, listWidth, height);
  // Positions follow from SrcList, not from an earlier layout, so showing twice gives the same
  // result. With SrcList at x 8, lists 150 wide and buttons 24 wide, the buttons go to 166,
  // DstList to 198, and the client width is 356.
  const int buttonLeft = FUi->SrcList->x() + listWidth + 8;
  for (QToolButton* b : {FUi->IncludeBtn, FUi->IncAllBtn, FUi->ExcludeBtn, FUi->ExAllBtn}) b->move(buttonLeft, b->y());
  const int dstLeft = buttonLeft + FUi->IncludeBtn->width() + 8;
  FUi->DstList->setGeometry(dstLeft, top, listWidth, height);
  FUi->DstLabel->move(dstLeft, FUi->DstLabel->y());
  const int clientWidth = dstLeft + listWidth + 8;
  setFixedSize(clientWidth, 286);
  FUi->OKButton->move(clientWidth / 2 - FUi->OKButton->width() - 2, FUi->OKButton->y());
  FUi->CancelButton->move(clientWidth / 2 + 2, FUi->CancelButton->y());
  UpdateButtons();
}

void TDualListDialogForm::IncludeBtnClick() { MoveSelected(FUi->SrcList, FUi->DstList); }
void TDualListDialogForm::IncAllBtnClick() { MoveAll(FUi->SrcList, FUi->DstList); }
void TDualListDialogForm::ExcludeBtnClick() { MoveSelected(FUi->DstList, FUi->SrcList); }
void TDualListDialogForm::ExcAllBtnClick() { MoveAll(FUi->DstList, FUi->SrcList); }

void TDualListDialogForm::UpdateButtons() {
  // Items count here, not selected ones: Include stays enabled with nothing selected, and then
  // moves nothing.
  const bool src = FUi->SrcList->count() > 0, dst = FUi->DstList->count() > 0;
  FUi->IncludeBtn->setEnabled(src);
  FUi->IncAllBtn->setEnabled(src);
  FUi->ExcludeBtn->setEnabled(dst);
  FUi->ExAllBtn->setEnabled(dst);
}

namespace {

// Every item, in order, out of the list; taken from the end, so a long list
// costs no shifting.
std::vector<QListWidgetItem*> TakeAll(QListWidget* list) {
  // takeItem gives up ownership, so the caller must add every returned item to a list again or it
  // leaks.
  std::vector<QListWidgetItem*> items(static_cast<size_t>(list->count()));
  for (int i = list->count() - 1; i >= 0; --i) items[static_cast<size_t>(i)] = list->takeItem(i);
  return items;
}

}  // namespace

// The moved items arrive in reverse order, as a scan from the last index
// down would move them.
void TDualListDialogForm::MoveSelected(QListWidget* from, QListWidget* to) {
  // The lowest selected index, which after the move belongs to the next item that stayed. With A B
  // C D and B, D selected, A C stay, D B arrive, and index 1 selects C.
  int first = -1;
  std::vector<bool> selected(static_cast<size_t>(from->count()));
  for (int i = 0; i < from->count(); ++i) selected[static_cast<size_t>(i)] = from->item(i)->isSelected();
  std::vector<QListWidgetItem*> kept, moved;
  const std::vector<QListWidgetItem*> items = TakeAll(from);  // a taken item is no longer selected
  for (size_t i = 0; i < items.size(); ++i) {
    if (selected[i]) {
      if (first < 0) first = static_cast<int>(i);
      moved.push_back(items[i]);
    } else {
      kept.push_back(items[i]);
    }
  }
  for (QListWidgetItem* item : kept) from->addItem(item);
  for (auto it = moved.rbegin(); it != moved.rend(); ++it) to->addItem(*it);
  SetSelection(from, first);
}

void TDualListDialogForm::MoveAll(QListWidget* from, QListWidget* to) {
  // Unlike MoveSelected this keeps the order: A B C arrive as A B C.
  for (QListWidgetItem* item : TakeAll(from)) to->addItem(item);
  SetSelection(from, 0);
}

void TDualListDialogForm::SetSelection(QListWidget* list, int index) {
  list->setFocus();
  list->clearSelection();
  // The upper bound is applied last, so an empty list ends with index -1 and selects nothing. When
  // the last of three rows has moved, index 2 becomes 1.
  const int last = list->count() - 1;
  if (index < 0) index = 0;
  if (index > last) index = last;
  if (index >= 0) {
    list->setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
  }
  UpdateButtons();
}
