// A window of the program that closes with the keyboard gives it back to
// the window it passed over (the one active when it opened), else to the
// window it belongs to or the main window; never takes it from a window the
// user went on in, nor brings back a minimised one.
#include <QApplication>
#include <QDialog>
#include <QMainWindow>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

#include "library/PassingWindow.h"

namespace {

enum class TAfter {
  Nothing,
  OtherActive,       // the user went on in another window
  MainMinimised,     // and the main window is minimised
  PassedOverClosed,  // the window passed over closed meanwhile
};
enum class TBack { Main, PassedOver, Other, Nobody };

struct TCase {
  const char* Name;
  bool Parented;    // the closing window is a child window of the main one
  bool OverDialog;  // it opened over a dialog, not over the main window
  TAfter After;
  TBack Back;  // the window active once it has closed
};

class PassingWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { InstallActivationKeeper(); }
  void TearDown() override { RemoveActivationKeeper(); }
};

bool Activate(QWidget* w) {
  w->show();
  w->activateWindow();
  return QTest::qWaitForWindowActive(w);
}

TEST_F(PassingWindowTest, AClosingWindowGivesTheKeyboardBackOnlyWhereNobodyElseTookIt) {
  const TCase cases[] = {
      {"over the main window", false, false, TAfter::Nothing, TBack::Main},
      {"the main window's child", true, false, TAfter::Nothing, TBack::Main},
      {"over a dialog", false, true, TAfter::Nothing, TBack::PassedOver},
      {"the dialog passed over closed meanwhile", false, true, TAfter::PassedOverClosed, TBack::Main},
      {"another window went on", false, false, TAfter::OtherActive, TBack::Other},
      {"the main window minimised", false, false, TAfter::MainMinimised, TBack::Nobody},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    QMainWindow main;
    main.resize(300, 200);
    ASSERT_TRUE(Activate(&main));
    QDialog under;
    if (c.OverDialog) {
      ASSERT_TRUE(Activate(&under));
    }
    auto closing = std::make_unique<QDialog>(c.Parented ? &main : nullptr);
    ASSERT_TRUE(Activate(closing.get()));
    QDialog other;
    if (c.After == TAfter::OtherActive) {
      ASSERT_TRUE(Activate(&other));
    }
    if (c.After == TAfter::MainMinimised) main.showMinimized();
    if (c.After == TAfter::PassedOverClosed) {
      under.hide();
      ASSERT_TRUE(QTest::qWaitForWindowActive(closing.get())) << "the dialog below took the keyboard";
    }
    closing->hide();
    switch (c.Back) {
      case TBack::Main:
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &main; }, 2000));
        break;
      case TBack::PassedOver:
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &under; }, 2000));
        break;
      case TBack::Other:
      case TBack::Nobody:
        QTest::qWait(100);
        EXPECT_NE(QApplication::activeWindow(), &main);
        if (c.Back == TBack::Other) {
          EXPECT_EQ(QApplication::activeWindow(), &other);
        } else {
          EXPECT_TRUE(main.isMinimized());
        }
        break;
    }
  }
}

}  // namespace
