// The dual-list dialog: its layout for the two callers, moving selected and
// all items both ways with their objects, and the buttons' state.
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include "library/DualListDialog.h"

namespace {

// Gives each test a new dialog that is never shown, except in the modal test. The tests fill the
// lists, call FormShow and then the click handlers directly, and read the result back from the two
// list widgets.
class DualListDialogTest : public ::testing::Test {
 protected:
  void SetUp() override { dialog = std::make_unique<TDualListDialogForm>(); }

  QListWidget* Src() const { return dialog->SrcList(); }
  QListWidget* Dst() const { return dialog->DstList(); }
  template <class T>
  T* Child(const char* name) const {
    // Widgets are found by object name, so renaming one in the dialog breaks these tests. The
    // check is an EXPECT because an ASSERT can't be used in a function that returns a value.
    T* w = dialog->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  // Items "a".."e" with objects 10, 11, ...
  void Fill(QListWidget* list, const QStringList& texts) {
    for (const QString& t : texts) {
      auto* item = new QListWidgetItem(t);
      // The object number follows from the first letter, "a" giving 10 and "d" 13, so a test can
      // tell whether an item's data travelled with its text.
      item->setData(Qt::UserRole, 10 + int(t.at(0).unicode() - 'a'));
      // The list takes ownership of the item here.
      list->addItem(item);
    }
  }
  static QStringList Texts(QListWidget* list) {
    QStringList t;
    for (int i = 0; i < list->count(); ++i) t << list->item(i)->text();
    return t;
  }
  static std::vector<int> Objects(QListWidget* list) {
    std::vector<int> o;
    for (int i = 0; i < list->count(); ++i) o.push_back(list->item(i)->data(Qt::UserRole).toInt());
    return o;
  }
  static std::vector<int> Selected(QListWidget* list) {
    std::vector<int> s;
    for (int i = 0; i < list->count(); ++i)
      if (list->item(i)->isSelected()) s.push_back(i);
    return s;
  }
  // The two buttons of one direction share a state: the include pair is enabled while the source
  // list has items, the exclude pair while the destination list has some.
  void ExpectButtons(bool src, bool dst) const {
    EXPECT_EQ(Child<QToolButton>("IncludeBtn")->isEnabled(), src);
    EXPECT_EQ(Child<QToolButton>("IncAllBtn")->isEnabled(), src);
    EXPECT_EQ(Child<QToolButton>("ExcludeBtn")->isEnabled(), dst);
    EXPECT_EQ(Child<QToolButton>("ExAllBtn")->isEnabled(), dst);
  }

  std::unique_ptr<TDualListDialogForm> dialog;
};

TEST_F(DualListDialogTest, LaysItselfOutForStationsOrNetwork) {
  const struct {
    bool Stations;
    int ListWidth, ClientWidth;
  } cases[] = {{true, 150, 357}, {false, 200, 457}};
  for (const auto& c : cases) {
    // Has to be set before FormShow, which does the layout. The same dialog goes through both
    // cases, so FormShow must set every position anew and not build on the previous one.
    DualListForStations = c.Stations;
    dialog->FormShow();
    EXPECT_EQ(dialog->width(), c.ClientWidth) << c.Stations;
    EXPECT_EQ(dialog->height(), 286);
    EXPECT_EQ(Src()->width(), c.ListWidth);
    EXPECT_EQ(Dst()->width(), c.ListWidth);
    // Margin, list and gap put the buttons at 166 for stations and 216 for the network. A button
    // width of 25 and another gap of 8 put the right list at 199 or 249, and its own width plus a
    // margin of 8 ends at the client width: 199 + 150 + 8 = 357.
    const int buttons = 8 + c.ListWidth + 8;
    EXPECT_EQ(Child<QToolButton>("IncludeBtn")->x(), buttons);
    EXPECT_EQ(Child<QToolButton>("ExAllBtn")->x(), buttons);
    EXPECT_EQ(Dst()->x(), buttons + 25 + 8);
    EXPECT_EQ(Child<QWidget>("DstLabel")->x(), Dst()->x());
    auto* ok = Child<QPushButton>("OKButton");
    auto* cancel = Child<QPushButton>("CancelButton");
    EXPECT_EQ(ok->x() + ok->width() + 4, cancel->x()) << "4 pixels between them";
    // The halving is done in integers: 357 / 2 + 2 is 180 and 457 / 2 + 2 is 230, so the gap
    // between the buttons lies around the middle.
    EXPECT_EQ(cancel->x(), c.ClientWidth / 2 + 2);
  }
  EXPECT_EQ(dialog->windowTitle(), "Viewable Stations");
}

TEST_F(DualListDialogTest, MovesSelectedItemsInReverseWithTheirObjects) {
  Fill(Src(), {"a", "b", "c", "d", "e"});
  dialog->FormShow();
  ExpectButtons(true, false);
  Src()->item(1)->setSelected(true);
  Src()->item(3)->setSelected(true);
  dialog->IncludeBtnClick();
  EXPECT_EQ(Texts(Src()), QStringList({"a", "c", "e"}));
  EXPECT_EQ(Texts(Dst()), QStringList({"d", "b"})) << "from the last index down";
  EXPECT_EQ(Objects(Dst()), (std::vector<int>{13, 11}));
  // "b" at index 1 was the first one moved, and "c" has taken its place.
  EXPECT_EQ(Selected(Src()), std::vector<int>{1}) << "the item now at the first moved index";
  ExpectButtons(true, true);

  // Selecting the last items leaves the selection on the new last one.
  Src()->clearSelection();
  Src()->item(1)->setSelected(true);
  Src()->item(2)->setSelected(true);
  // Indexes 1 and 2 leave a single item behind, so the first moved index is past the end and the
  // selection falls back to 0.
  dialog->IncludeBtnClick();
  EXPECT_EQ(Texts(Src()), QStringList({"a"}));
  EXPECT_EQ(Selected(Src()), std::vector<int>{0});

  // And back: "Hide" items to "Show".
  Dst()->clearSelection();
  // The list now reads d, b, e, c, as the second move also appended its items last one first. The
  // selection was cleared before this so that "d" alone goes back.
  Dst()->item(0)->setSelected(true);  // "d"
  dialog->ExcludeBtnClick();
  EXPECT_EQ(Texts(Src()), QStringList({"a", "d"}));
  EXPECT_EQ(Objects(Src()), (std::vector<int>{10, 13}));
  EXPECT_EQ(Texts(Dst()), QStringList({"b", "e", "c"}));
}

TEST_F(DualListDialogTest, NothingSelectedMovesNothingAndSelectsTheFirst) {
  Fill(Src(), {"a", "b", "c"});
  dialog->FormShow();
  dialog->IncludeBtnClick();
  EXPECT_EQ(Texts(Src()), QStringList({"a", "b", "c"}));
  EXPECT_EQ(Dst()->count(), 0);
  // The selection step runs even when no item was moved, and then picks index 0.
  EXPECT_EQ(Selected(Src()), std::vector<int>{0});
  // On an empty list nothing is selected and nothing breaks.
  dialog->ExcludeBtnClick();
  EXPECT_EQ(Src()->count(), 3);
}

TEST_F(DualListDialogTest, MovesAllItemsBothWaysInOrder) {
  Fill(Src(), {"a", "b"});
  Fill(Dst(), {"c"});
  dialog->FormShow();
  ExpectButtons(true, true);
  dialog->IncAllBtnClick();
  EXPECT_EQ(Src()->count(), 0);
  // Moving everything goes from front to back and appends behind what is already there, unlike the
  // move of selected items, which reverses them.
  EXPECT_EQ(Texts(Dst()), QStringList({"c", "a", "b"}));
  EXPECT_EQ(Objects(Dst()), (std::vector<int>{12, 10, 11}));
  ExpectButtons(false, true);
  dialog->ExcAllBtnClick();
  EXPECT_EQ(Texts(Src()), QStringList({"c", "a", "b"}));
  EXPECT_EQ(Dst()->count(), 0);
  EXPECT_EQ(Selected(Dst()), std::vector<int>{});
  ExpectButtons(true, false);
}

TEST_F(DualListDialogTest, OkAndCancelEndTheModalDialog) {
  for (const char* button : {"OKButton", "CancelButton"}) {
    // exec() blocks in its own event loop, so the click is queued first and runs once that loop
    // turns. The lambda may hold references because exec() returns only after the click, within
    // the same pass of the loop.
    QTimer::singleShot(0, dialog.get(), [&] { Child<QPushButton>(button)->click(); });
    const int result = dialog->exec();
    EXPECT_EQ(result, std::string(button) == "OKButton" ? QDialog::Accepted : QDialog::Rejected) << button;
  }
}

}  // namespace
