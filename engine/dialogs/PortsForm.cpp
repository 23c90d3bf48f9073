/*
 * Lets the user edit server port entries, each shown as a port number, a tab and a name. Add,
 * Update and Delete change the shared ServerPortList first; FillList then rebuilds the list box
 * from it and UpdateEditButtons works out which buttons apply. Picking a row copies its two parts
 * into the edit fields, and EditedItem joins them again for the next change. PortsChanged is reset
 * when the dialog is shown, set by each successful change and read in done, which OK and the
 * cancelling paths both pass through.
 */
#include "engine/dialogs/PortsForm.h"

#include <QApplication>
#include <QFocusEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTextOption>

#include "engine/Ports.h"
#include "engine/Trace.h"
#include "library/global/ScreenCentre.h"
#include "ui_PortsForm.h"

TServerPorts* ServerPorts = nullptr;

void ShowPortsMessageBox(QMessageBox::Icon icon, const QString& caption, const QString& text) {
  QMessageBox box(icon, caption, text, QMessageBox::Ok);
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}

TPortsMessageBox PortsMessageBox = ShowPortsMessageBox;

namespace {

const QString kCaption = QStringLiteral("User-defined Ports");

// Draws the items with the list box's tab width of 30 dialog units, so
// names line up in a column after the port numbers.
class TTabStopDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // Paints in two passes: the style draws the background, selection and focus with the text
  // removed, then the text is drawn on top with its own tab stops.
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QString text = opt.text;
    // With the text left in, the style would draw it too, under the second pass and with other tab
    // stops.
    opt.text.clear();
    QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);

    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, opt.widget);
    QTextOption textOption(Qt::AlignLeft | Qt::AlignVCenter);
    textOption.setWrapMode(QTextOption::NoWrap);
    // A dialog unit is a quarter of the font's average character width.
    textOption.setTabStopDistance(opt.fontMetrics.averageCharWidth() * 30.0 / 4.0);
    // The view uses one painter for many items, so the font and pen set here must not leak into
    // the next one.
    painter->save();
    painter->setFont(opt.font);
    const bool selected = opt.state & QStyle::State_Selected;
    painter->setPen(opt.palette.color(QPalette::Normal,
                                      selected ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(textRect, text, textOption);
    painter->restore();
  }
};

}  // namespace

TServerPorts::TServerPorts(QWidget* parent) : QDialog(parent), FUi(std::make_unique<Ui::ServerPorts>()) {
  FUi->setupUi(this);
  setFixedSize(287, 215);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setWindowFlag(Qt::MSWindowsFixedSizeDialogHint, true);

  QPalette memoPalette = FUi->Memo1->palette();
  memoPalette.setColor(QPalette::Base, memoPalette.color(QPalette::Button));
  FUi->Memo1->setPalette(memoPalette);
  FUi->ServerListBox->setItemDelegate(new TTabStopDelegate(FUi->ServerListBox));

  FUi->PortNumber->installEventFilter(this);
  // textEdited reports typing only, not setText or clear, so code that fills the fields itself has
  // to call UpdateEditButtons afterwards.
  connect(FUi->PortNumber, &QLineEdit::textEdited, this, [this] { PortNumberKeyUp(); });
  connect(FUi->PortName, &QLineEdit::textEdited, this, [this] { PortNameKeyUp(); });
  connect(FUi->ServerListBox, &QListWidget::itemSelectionChanged, this,
          [this] { ServerListBoxClick(); });
  // Clicking the row that is already selected changes no selection; this signal still copies the
  // entry back over whatever was typed. A click on another row runs the handler twice with the
  // same result.
  connect(FUi->ServerListBox, &QListWidget::itemClicked, this, [this] { ServerListBoxClick(); });
  connect(FUi->AddBtn, &QPushButton::clicked, this, [this] { AddBtnClick(); });
  connect(FUi->UpdateBtn, &QPushButton::clicked, this, [this] { UpdateBtnClick(); });
  connect(FUi->DeleteBtn, &QPushButton::clicked, this, [this] { DeleteBtnClick(); });
  // The list is saved before accept, which ends in done and may show the re-open notice.
  connect(FUi->Button1, &QPushButton::clicked, this, [this] {
    Button1Click();
    accept();
  });
  connect(FUi->Button2, &QPushButton::clicked, this, &TServerPorts::reject);

  FormCreate();
}

TServerPorts::~TServerPorts() = default;

// Brings the dialog to its starting state from the stored ports. It runs at construction and again
// on Cancel, so it may not assume empty fields or an empty list.
void TServerPorts::FormCreate() {
  FUi->PortNumber->clear();
  FUi->PortName->clear();
  LoadServerPorts();
  FillList(-1);
  UpdateEditButtons();
}

void TServerPorts::FormActivate() { PortsChanged = false; }

void TServerPorts::FormClose() {
  // With no trace file named there is nothing to re-open, so the notice is left out.
  if (PortsChanged && !TraceFileName.empty()) {
    PortsMessageBox(QMessageBox::Warning, kCaption,
                    QStringLiteral("You must re-open the file for port changes to take affect."));
  }
}

// Gives the row of the first selected item, or -1 when nothing is selected; callers test for the
// negative value.
int TServerPorts::SelectedIndex() const {
  const QList<QListWidgetItem*> selected = FUi->ServerListBox->selectedItems();
  if (selected.isEmpty()) return -1;
  return FUi->ServerListBox->row(selected.first());
}

// Shows the model's items; the widget never holds a list of its own.
void TServerPorts::FillList(int selected) {
  // Without the blocker, clearing and reselecting would run ServerListBoxClick and overwrite what
  // the user has typed. The price is that callers must refresh the buttons themselves.
  QSignalBlocker blocker(FUi->ServerListBox);
  FUi->ServerListBox->clear();
  for (const std::string& item : ServerPortList.Items()) {
    FUi->ServerListBox->addItem(QString::fromLatin1(item.data(), static_cast<qsizetype>(item.size())));
  }
  if (selected >= 0 && selected < FUi->ServerListBox->count()) {
    FUi->ServerListBox->setCurrentRow(selected);
  } else {
    FUi->ServerListBox->setCurrentRow(-1);
    FUi->ServerListBox->clearSelection();
  }
}

void TServerPorts::UpdateEditButtons() {
  // Add needs both fields, Delete needs a selected row and Update needs both conditions. With "80"
  // typed, no name and a row selected, only Delete is enabled.
  const bool haveBoth = !FUi->PortNumber->text().isEmpty() && !FUi->PortName->text().isEmpty();
  const bool selected = SelectedIndex() >= 0;
  FUi->AddBtn->setEnabled(haveBoth);
  FUi->UpdateBtn->setEnabled(haveBoth && selected);
  FUi->DeleteBtn->setEnabled(selected);
}

void TServerPorts::ServerListBoxClick() {
  const int index = SelectedIndex();
  // With no row selected the fields keep their text, so a half-typed entry survives losing the
  // selection.
  if (index >= 0) {
    const QString text = FUi->ServerListBox->item(index)->text();
    // Splits at the first tab: "80", tab, "web" gives number "80" and name "web". An item without
    // a tab goes whole into the number field and empties the name.
    const qsizetype tab = text.indexOf(QLatin1Char('\t'));
    FUi->PortNumber->setText(tab < 0 ? text : text.left(tab));
    FUi->PortName->setText(tab < 0 ? QString() : text.mid(tab + 1));
  }
  UpdateEditButtons();
}

void TServerPorts::PortNumberKeyUp() { UpdateEditButtons(); }

void TServerPorts::PortNameKeyUp() { UpdateEditButtons(); }

// Only 0 to 65535 can be a port; anything else is refused with the box.
bool TServerPorts::CheckPortNumber() {
  // The parsed value is dropped, as only the verdict matters here; EditedItem builds the entry
  // from the typed text.
  uint16_t port;
  if (ParseServerPortNumber(FUi->PortNumber->text().toStdString(), port)) return true;
  PortsMessageBox(QMessageBox::Critical, QStringLiteral("Error"), QStringLiteral("Invalid Port Number"));
  return false;
}

void TServerPorts::PortNumberExit() {
  // An empty number field may be left without a message. The verdict is ignored, so a bad number
  // is reported but stays in the field.
  if (!FUi->PortNumber->text().isEmpty()) CheckPortNumber();
}

std::string TServerPorts::EditedItem() const {
  const QByteArray item = (FUi->PortNumber->text() + QLatin1Char('\t') + FUi->PortName->text()).toLatin1();
  return std::string(item.constData(), static_cast<size_t>(item.size()));
}

void TServerPorts::AddBtnClick() {
  if (!CheckPortNumber()) return;
  int selected = SelectedIndex();
  const int index = ServerPortList.Add(EditedItem());
  if (index < 0) return;
  // Keeps the same entry selected when the new one lands at or above it: with row 3 selected and
  // the new item at 2, the old entry is now row 4. A selection of -1 stays -1, as index is not
  // negative here.
  if (selected >= index) ++selected;
  PortsChanged = true;
  FillList(selected);
  UpdateEditButtons();
}

void TServerPorts::UpdateBtnClick() {
  const int selected = SelectedIndex();
  if (selected < 0 || !CheckPortNumber()) return;
  const int index = ServerPortList.Replace(selected, EditedItem());
  if (index < 0) return;
  PortsChanged = true;
  // Selects the row Replace returned, not the old one, since the edited entry may now stand
  // elsewhere in the list.
  FillList(index);
  UpdateEditButtons();
}

void TServerPorts::DeleteBtnClick() {
  const int selected = SelectedIndex();
  if (!ServerPortList.Delete(selected)) return;
  PortsChanged = true;
  // The edit fields are not cleared, so the deleted entry's text stays there and Add can put it
  // back.
  FillList(-1);
  UpdateEditButtons();
}

void TServerPorts::Button1Click() {
  FUi->PortNumber->clear();
  FUi->PortName->clear();
  SaveServerPorts();
  UpdateEditButtons();
}

void TServerPorts::Button2Click() { FormCreate(); }

// Every way of leaving without OK (Cancel, Escape, the close box) discards
// the unsaved edits, so the live list always matches the registry after.
void TServerPorts::reject() {
  Button2Click();
  done(QDialog::Rejected);
}

// The notice comes first, while the dialog is still on screen; QDialog::done then hides it and
// sets the result.
void TServerPorts::done(int result) {
  FormClose();
  QDialog::done(result);
}

void TServerPorts::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The window system sends its own show events, for instance on restoring a minimised window.
  // Those must not recentre the dialog or forget that ports were changed.
  if (event->spontaneous()) return;
  CentreOnScreen(this);
  FormActivate();
}

bool TServerPorts::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FUi->PortNumber && event->type() == QEvent::FocusOut) {
    // Losing focus to a popup or another window (the error box itself) is
    // not leaving the field.
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) PortNumberExit();
  }
  // The filter only watches; the line edit still receives its focus event.
  return QDialog::eventFilter(watched, event);
}
