// The preset dialog buttons: captions, default/cancel roles and the code a
// click ends the dialog with.
#include <QDialog>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "library/OrvoButtons.h"

namespace {

TEST(OrvoButtons, PresetCaptionsAndRoles) {
  TOKButton ok;
  TCancelButton cancel;
  EXPECT_EQ(ok.text(), QStringLiteral("OK"));
  EXPECT_TRUE(ok.isDefault());
  EXPECT_EQ(ok.ModalResult(), QDialog::Accepted);
  EXPECT_EQ(cancel.text(), QStringLiteral("Cancel"));
  EXPECT_FALSE(cancel.isDefault());
  // QPushButton has a default role but none for Escape, so that one is a property of the button
  // class itself.
  EXPECT_TRUE(cancel.Cancel());
  EXPECT_EQ(cancel.ModalResult(), QDialog::Rejected);
}

// A dialog that is open but not blocking, so a test can send input and look at the result
// afterwards. The buttons are created without a parent, and the layout hands them to Dialog, which
// deletes them.
struct TDialogFixture {
  QDialog Dialog;
  TOKButton* Ok = new TOKButton;
  TCancelButton* CancelBtn = new TCancelButton;
  TDialogFixture() {
    auto* layout = new QVBoxLayout(&Dialog);
    layout->addWidget(Ok);
    layout->addWidget(CancelBtn);
    Dialog.open();
  }
};

TEST(OrvoButtons, ClickEndsTheDialogWithTheButtonsCode) {
  struct Case {
    bool ClickOk;
    int Result;
  };
  for (const Case c : {Case{true, QDialog::Accepted}, Case{false, QDialog::Rejected}}) {
    TDialogFixture f;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.Dialog));
    // A new dialog's result is 0, the same as Rejected, so without this the Cancel case would pass
    // even if the click did nothing.
    f.Dialog.setResult(-1);
    // The cast gives both branches a common type, as the two button classes don't convert to each
    // other.
    QTest::mouseClick(c.ClickOk ? static_cast<QPushButton*>(f.Ok) : f.CancelBtn, Qt::LeftButton);
    EXPECT_FALSE(f.Dialog.isVisible());
    EXPECT_EQ(f.Dialog.result(), c.Result);
  }
}

TEST(OrvoButtons, EnterPressesOkAndEscapePressesCancel) {
  struct Case {
    Qt::Key Key;
    bool OkClicked, CancelClicked;
    int Result;
  };
  const Case cases[] = {{Qt::Key_Return, true, false, QDialog::Accepted},
                        {Qt::Key_Escape, false, true, QDialog::Rejected}};
  for (const Case& c : cases) {
    TDialogFixture f;
    f.Dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.Dialog));
    QSignalSpy okSpy(f.Ok, &QPushButton::clicked);
    QSignalSpy cancelSpy(f.CancelBtn, &QPushButton::clicked);
    f.Dialog.setResult(-1);
    // The key goes to the dialog and not to a button, so the right button must be found through
    // its role.
    QTest::keyClick(&f.Dialog, c.Key);
    EXPECT_EQ(okSpy.count(), c.OkClicked ? 1 : 0) << c.Key;
    // QDialog rejects on Escape by itself, with the same result, so only the count proves that the
    // Cancel button was clicked.
    EXPECT_EQ(cancelSpy.count(), c.CancelClicked ? 1 : 0) << c.Key;
    EXPECT_EQ(f.Dialog.result(), c.Result) << c.Key;
  }
}

TEST(OrvoButtons, EscapeClicksCancelInAPlainWindowUnlessSwitchedOff) {
  for (bool cancel : {true, false}) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* button = new TCancelButton;
    layout->addWidget(button);
    button->SetCancel(cancel);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QSignalSpy spy(button, &QPushButton::clicked);
    // A plain QWidget does nothing on Escape, so a click can come only from the button's own
    // handling.
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_EQ(spy.count(), cancel ? 1 : 0);
    EXPECT_TRUE(window.isVisible());  // no dialog to end
  }
}

}  // namespace
