// A progress window that had the keyboard gives it back to the window it
// passed over as it goes, but never takes it from a window the user went
// on in, nor brings back a minimised one.
#include <QApplication>
#include <QDialog>
#include <QMainWindow>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

#include "library/PassingWindow.h"

namespace {

enum class TAfter { Nothing, OtherActive, MainMinimised };

struct TCase {
  const char* Name;
  bool Parented;  // the passing window is a child window of the main one
  TAfter After;
  bool MainActiveAfter;
};

TEST(PassingWindowTest, GivesTheKeyboardBackOnlyWhereNobodyElseTookIt) {
  const TCase cases[] = {
      {"no parent", false, TAfter::Nothing, true},
      {"the main window's child", true, TAfter::Nothing, true},
      {"another window went on", false, TAfter::OtherActive, false},
      {"the main window minimised", false, TAfter::MainMinimised, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    QMainWindow main;
    main.resize(300, 200);
    main.show();
    main.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    std::unique_ptr<QDialog> passing = std::make_unique<QDialog>(c.Parented ? &main : nullptr);
    passing->setModal(false);
    passing->show();
    passing->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(passing.get()));
    QDialog other;
    if (c.After == TAfter::OtherActive) {
      other.show();
      other.activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    }
    if (c.After == TAfter::MainMinimised) main.showMinimized();
    passing->hide();
    GiveActivationBack(passing.get());
    if (c.MainActiveAfter) {
      EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &main; }, 2000));
    } else {
      QTest::qWait(100);
      EXPECT_NE(QApplication::activeWindow(), &main);
      if (c.After == TAfter::OtherActive) {
        EXPECT_EQ(QApplication::activeWindow(), &other);
      }
      if (c.After == TAfter::MainMinimised) {
        EXPECT_TRUE(main.isMinimized());
      }
    }
  }
}

}  // namespace
