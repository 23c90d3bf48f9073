// The server-ports dialog driven through its real widgets.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <string>
#include <vector>

#include "engine/CommonData.h"
#include "engine/Ports.h"
#include "engine/dialogs/PortsForm.h"
#include "engine/Trace.h"
#include "platform/Registry.h"

// Readable failure output for the list's texts.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

// One call that would have shown a message box, kept so that a test can check how many there were
// and what they said.
struct TBox {
  QMessageBox::Icon icon;
  QString caption;
  QString text;
};

// Each test seeds the registry section, opens the real dialog with Open, works its widgets by
// simulated mouse and keys, then compares three places: the list on screen, the port names in use,
// and the section read back. Boxes land in FBoxes instead of on the screen, so a test can go on
// past a warning.
class PortsFormTest : public ::testing::Test {
 protected:
  // Starts from an absent section and an empty list, because both outlive a single test. The
  // replaced message hook captures this, so TearDown must put the normal one back before the
  // fixture is destroyed.
  void SetUp() override {
    TRegistry reg;
    reg.DeleteKey(kServerPortsKey);
    ServerPortList.Clear();
    ServerPortSet.reset();
    PortsMessageBox = [this](QMessageBox::Icon icon, const QString& caption, const QString& text) {
      FBoxes.push_back({icon, caption, text});
    };
  }
  // Runs while FDialog still exists, since members are destroyed only after TearDown returns.
  // Clearing TraceFileName matters to other tests: a non-empty name counts as an open trace.
  void TearDown() override {
    PortsMessageBox = ShowPortsMessageBox;
    TraceFileName.clear();
    TRegistry reg;
    reg.DeleteKey(kServerPortsKey);
    ServerPortList.Clear();
  }

  // Stores the items under the value names "0", "1" and so on, the numbering that ReadSection
  // walks. The ASSERTs leave only this helper, not the calling test.
  static void WriteSection(const std::vector<std::string>& items) {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kServerPortsKey, true));
    for (size_t n = 0; n < items.size(); ++n) ASSERT_TRUE(reg.WriteString(std::to_string(n), items[n]));
  }

  // Stops at the first number without a value, so a gap would hide whatever follows it. A missing
  // key gives an empty vector, the same result as an empty section.
  static std::vector<std::string> ReadSection() {
    TRegistry reg;
    std::vector<std::string> values;
    if (!reg.OpenKeyReadOnly(kServerPortsKey)) return values;
    for (int n = 0;; ++n) {
      auto value = reg.ReadString(std::to_string(n));
      if (!value) break;
      values.push_back(*value);
    }
    return values;
  }

  // Sets the trace name before the dialog is built; here an open trace means no more than a
  // non-empty name. The widgets are looked up by object name, so renaming one in the form makes
  // the last ASSERT fail. That ASSERT only returns from Open, and the test would carry on with
  // null pointers.
  void Open(bool traceOpen) {
    TraceFileName = traceOpen ? "/traces/open.cap" : "";
    FDialog = std::make_unique<TServerPorts>();
    FDialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(FDialog.get()));
    FPort = FDialog->findChild<QLineEdit*>("PortNumber");
    FName = FDialog->findChild<QLineEdit*>("PortName");
    FList = FDialog->findChild<QListWidget*>("ServerListBox");
    FAdd = FDialog->findChild<QPushButton*>("AddBtn");
    FUpdate = FDialog->findChild<QPushButton*>("UpdateBtn");
    FDelete = FDialog->findChild<QPushButton*>("DeleteBtn");
    FOk = FDialog->findChild<QPushButton*>("Button1");
    FCancel = FDialog->findChild<QPushButton*>("Button2");
    ASSERT_TRUE(FPort && FName && FList && FAdd && FUpdate && FDelete && FOk && FCancel);
  }

  // Replaces the text as a user would: focus, select all, delete, then key by key. Moving the
  // focus is part of the effect, because the field left behind gets its focus-out handling, which
  // is where a bad port number is first reported.
  void Type(QLineEdit* edit, const QString& text) {
    edit->setFocus(Qt::MouseFocusReason);
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
  }

  // Needs exactly one row with this full text, tab included. The click goes to the viewport
  // because visualItemRect gives its rectangle in viewport coordinates.
  void ClickItem(const QString& text) {
    const QList<QListWidgetItem*> found = FList->findItems(text, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << text.toStdString();
    QTest::mouseClick(FList->viewport(), Qt::LeftButton, {}, FList->visualItemRect(found.first()).center());
  }

  QStringList Shown() const {
    QStringList items;
    for (int i = 0; i < FList->count(); ++i) items << FList->item(i)->text();
    return items;
  }

  // Ignores the known flag on purpose: a port without an entry is recognised by its fallback name,
  // such as "Port 8080".
  static std::string NameOf(uint16_t port) {
    bool known;
    std::string name;
    PortToName(port, known, name);
    return name;
  }

  std::vector<TBox> FBoxes;
  // Owns the dialog, and through Qt's parent links the widgets below. Those pointers are borrowed
  // and are valid only after Open and as long as this dialog lives.
  std::unique_ptr<TServerPorts> FDialog;
  QLineEdit* FPort = nullptr;
  QLineEdit* FName = nullptr;
  QListWidget* FList = nullptr;
  QPushButton* FAdd = nullptr;
  QPushButton* FUpdate = nullptr;
  QPushButton* FDelete = nullptr;
  QPushButton* FOk = nullptr;
  QPushButton* FCancel = nullptr;
};

TEST_F(PortsFormTest, AddUpdateDeleteAndOkRewriteTheSection) {
  WriteSection({"80\tWeb"});
  Open(true);
  EXPECT_EQ(FDialog->windowTitle(), "User-defined Ports");
  EXPECT_EQ(Shown(), QStringList{"80\tWeb"});
  EXPECT_FALSE(FAdd->isEnabled());
  EXPECT_FALSE(FUpdate->isEnabled());
  EXPECT_FALSE(FDelete->isEnabled());

  Type(FPort, "8080");
  EXPECT_FALSE(FAdd->isEnabled());  // the name is still empty
  Type(FName, "Alt");
  EXPECT_TRUE(FAdd->isEnabled());
  EXPECT_FALSE(FUpdate->isEnabled());  // nothing selected
  QTest::mouseClick(FAdd, Qt::LeftButton);
  // The rows are in text order: after "80" the tab sorts before the "8" of "8080".
  EXPECT_EQ(Shown(), (QStringList{"80\tWeb", "8080\tAlt"}));
  EXPECT_EQ(NameOf(8080), "Alt");  // live at once, before OK

  ClickItem("80\tWeb");
  EXPECT_EQ(FPort->text(), "80");
  EXPECT_EQ(FName->text(), "Web");
  EXPECT_TRUE(FUpdate->isEnabled());
  EXPECT_TRUE(FDelete->isEnabled());
  // Only the name is retyped. The port field still holds the 80 filled in by the click, so Update
  // rewrites the selected row rather than adding one.
  Type(FName, "Intranet");
  QTest::mouseClick(FUpdate, Qt::LeftButton);
  EXPECT_EQ(Shown(), (QStringList{"80\tIntranet", "8080\tAlt"}));
  EXPECT_EQ(NameOf(80), "Intranet");

  ClickItem("8080\tAlt");
  QTest::mouseClick(FDelete, Qt::LeftButton);
  EXPECT_EQ(Shown(), QStringList{"80\tIntranet"});
  EXPECT_FALSE(FDelete->isEnabled());
  EXPECT_FALSE(FUpdate->isEnabled());
  // Deleting also takes effect before OK: the lookup falls back to the generic name.
  EXPECT_EQ(NameOf(8080), "Port 8080");

  Type(FPort, "1024");
  Type(FName, "High");
  QTest::mouseClick(FAdd, Qt::LeftButton);
  // None of the four edits has raised a box; the warning belongs to closing.
  EXPECT_TRUE(FBoxes.empty());

  QTest::mouseClick(FOk, Qt::LeftButton);
  EXPECT_EQ(FDialog->result(), QDialog::Accepted);
  EXPECT_FALSE(FDialog->isVisible());
  EXPECT_TRUE(FPort->text().isEmpty());
  EXPECT_TRUE(FName->text().isEmpty());
  // 1024 was added last but is stored first, since the order is by text and "1" sorts before "8".
  // The deleted 8080 leaves no gap in the numbering; otherwise ReadSection would stop early.
  EXPECT_EQ(ReadSection(), (std::vector<std::string>{"1024\tHigh", "80\tIntranet"}));
  ASSERT_EQ(FBoxes.size(), 1u);
  EXPECT_EQ(FBoxes[0].icon, QMessageBox::Warning);
  EXPECT_EQ(FBoxes[0].caption, "User-defined Ports");
  EXPECT_EQ(FBoxes[0].text, "You must re-open the file for port changes to take affect.");
}

// Walks both edges of the 16-bit range (65535 passes, 65536 does not) as well as text that is no
// number at all. A refused port must leave the list unchanged.
TEST_F(PortsFormTest, OnlyPortsZeroTo65535AreAccepted) {
  struct Case {
    const char* port;
    bool accepted;
  };
  const Case cases[] = {{"abc", false}, {"-1", false}, {"99999", false}, {"65536", false},
                        {"8o", false},  {"0", true},   {"65535", true}};
  Open(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    // Boxes are counted per case, so those of the previous port must go first.
    FBoxes.clear();
    const int before = FList->count();
    Type(FPort, c.port);
    Type(FName, "X");  // leaves the port field
    EXPECT_EQ(FPort->text(), c.port);  // the text stays
    QTest::mouseClick(FAdd, Qt::LeftButton);
    EXPECT_EQ(FList->count(), before + (c.accepted ? 1 : 0));
    if (c.accepted) {
      EXPECT_TRUE(FBoxes.empty());
      continue;
    }
    ASSERT_EQ(FBoxes.size(), 2u);  // on leaving the field and on Add
    for (const TBox& box : FBoxes) {
      EXPECT_EQ(box.icon, QMessageBox::Critical);
      EXPECT_EQ(box.caption, "Error");
      EXPECT_EQ(box.text, "Invalid Port Number");
    }
  }
  // The refused ports left nothing behind in the shared list either, not just in the widget.
  EXPECT_EQ(ServerPortList.Items(), (std::vector<std::string>{"0\tX", "65535\tX"}));

  // Edited, but no trace is open: closing does not warn.
  FBoxes.clear();
  QTest::mouseClick(FOk, Qt::LeftButton);
  EXPECT_EQ(ReadSection(), (std::vector<std::string>{"0\tX", "65535\tX"}));
  EXPECT_TRUE(FBoxes.empty());
}

// Edits are live before OK, so Cancel has to undo them: the list and the name lookup return to the
// saved section. The warning still comes, because a trace was open while the names changed.
TEST_F(PortsFormTest, CancelDiscardsEditsAndStillWarns) {
  WriteSection({"80\tWeb"});
  Open(true);
  Type(FPort, "9000");
  Type(FName, "Temp");
  QTest::mouseClick(FAdd, Qt::LeftButton);
  ASSERT_EQ(NameOf(9000), "Temp");

  QTest::mouseClick(FCancel, Qt::LeftButton);
  EXPECT_EQ(FDialog->result(), QDialog::Rejected);
  EXPECT_EQ(ServerPortList.Items(), std::vector<std::string>{"80\tWeb"});
  EXPECT_EQ(NameOf(9000), "Port 9000");
  EXPECT_EQ(ReadSection(), std::vector<std::string>{"80\tWeb"});
  ASSERT_EQ(FBoxes.size(), 1u);
  EXPECT_EQ(FBoxes[0].icon, QMessageBox::Warning);

  // Opened again without edits, closing does not warn.
  FBoxes.clear();
  // Shows the same dialog object again, so this also checks that the edited state of the first
  // round was reset. Had it survived, Escape would raise the warning a second time.
  FDialog->show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(FDialog.get()));
  EXPECT_EQ(Shown(), QStringList{"80\tWeb"});
  EXPECT_FALSE(FAdd->isEnabled());
  QTest::keyClick(FDialog.get(), Qt::Key_Escape);
  EXPECT_FALSE(FDialog->isVisible());
  EXPECT_TRUE(FBoxes.empty());
}

}  // namespace
