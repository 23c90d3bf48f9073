// The integer spin edit: clamping, typed text, steps by arrows and keys.
#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "library/BetterSpinEdit.h"

// Equal bounds switch clamping off, which includes the default pair 0 and 0; that is why -7
// survives there. The text must follow the clamped value, not the one passed in.
TEST(BetterSpinEdit, ClampsIntoTheBoundsUnlessTheyAreEqual) {
  struct Case {
    const char* name;
    int min, max, set, expected;
  };
  const std::vector<Case> cases = {
      {"below", 1, 10, 0, 1},          {"above", 1, 10, 11, 10},        {"inside", 1, 10, 7, 7},
      {"equal bounds: none", 1, 1, 500, 500}, {"default bounds: none", 0, 0, -7, -7},
  };
  for (const auto& tc : cases) {
    TBetterSpinEdit e;
    e.SetMinValue(tc.min);
    e.SetMaxValue(tc.max);
    e.SetValue(tc.set);
    EXPECT_EQ(e.Value(), tc.expected) << tc.name;
    EXPECT_EQ(e.text(), QString::number(tc.expected)) << tc.name;
  }

  TBetterSpinEdit e;
  e.SetMinValue(1);
  e.SetMaxValue(10);
  e.SetValue(8);
  // Counting starts after the set-up, so the changes made by the first three calls are not
  // included.
  int changes = 0;
  e.OnChange = [&](QObject*) { ++changes; };
  // The value 8 lies outside the new range 1 to 5 and is pulled down at once, with no further
  // SetValue.
  e.SetMaxValue(5);
  EXPECT_EQ(e.Value(), 5);
  EXPECT_EQ(changes, 1) << "a new bound re-clamps through the writer";
  // The typed text is still uncommitted, so the value remains 5 and the next call counts as no
  // change, although the text differs.
  e.setText("3");
  e.SetValue(5);
  EXPECT_EQ(changes, 1) << "the same value fires nothing";
  EXPECT_EQ(e.text(), "5") << "but rewrites the typed text";
}

// Both ways of committing must give the same result, so the whole table runs once with Enter and
// once with a focus change.
TEST(BetterSpinEdit, TypedTextCommitsOnEnterAndOnLeaving) {
  struct Case {
    const char* typed;
    int expected;
  };
  // A minus counts only in front, so "1-2-3" is 123 while "-5" stays negative. Empty text keeps
  // the old 42; a lone minus, a number too large for int, or letters give 0. Letters can get here
  // because setText does not pass through the key filter.
  const std::vector<Case> cases = {{"1-2-3", 123}, {"-5", -5}, {"-", 0}, {"", 42}, {"99999999999", 0}, {"12ab", 0}};
  for (bool byEnter : {true, false}) {
    for (const auto& tc : cases) {
      QWidget window;
      auto* e = new TBetterSpinEdit(&window);
      // Gives the focus somewhere to go, since the edit commits when it loses it. Both widgets
      // belong to the window and are destroyed with it in each round.
      auto* other = new QPushButton("other", &window);
      other->move(0, 40);
      window.show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
      // Set before the handler is attached, so that only the commit is counted.
      e->SetValue(42);
      int changes = 0;
      e->OnChange = [&](QObject*) { ++changes; };
      e->setFocus();
      e->setText(tc.typed);
      EXPECT_EQ(e->Value(), 42) << "typing alone changes nothing";
      if (byEnter)
        QTest::keyClick(e, Qt::Key_Return);
      else
        other->setFocus(Qt::TabFocusReason);
      EXPECT_EQ(e->Value(), tc.expected) << tc.typed << (byEnter ? " (Enter)" : " (leaving)");
      // The empty text leaves 42 in place and must therefore fire nothing; the other texts fire
      // exactly once.
      EXPECT_EQ(changes, tc.expected != 42 ? 1 : 0) << tc.typed;
    }
  }
}

// Unwanted keys are dropped one by one without spoiling the rest: from "1a-2 x3" the 1, the minus,
// the 2 and the 3 remain. A minus is accepted at any position, and sorting it out is left to the
// commit.
TEST(BetterSpinEdit, AcceptsOnlyDigitsAndMinus) {
  TBetterSpinEdit e;
  e.clear();
  QTest::keyClicks(&e, "1a-2 x3");
  EXPECT_EQ(e.text(), "1-23");
  QTest::keyClick(&e, Qt::Key_Backspace);
  EXPECT_EQ(e.text(), "1-2");

  e.SetEditorEnabled(false);
  QTest::keyClicks(&e, "45");
  QTest::keyClick(&e, Qt::Key_Backspace);
  EXPECT_EQ(e.text(), "1-2") << "no typing with the editor switched off";
  // The step first reads the text "1-2" as 12 and then adds 1.
  QTest::keyClick(&e, Qt::Key_Up);
  EXPECT_EQ(e.Value(), 13) << "steps still work";
}

// A step starts from the text in the field, not from the last committed value, and text and step
// together count as one change. Arrow keys and buttons move by 1, the page keys by 10.
TEST(BetterSpinEdit, StepsFromTheTypedValue) {
  enum class How { UpKey, DownKey, PageUp, PageDown, UpButton, DownButton };
  struct Case {
    const char* name;
    int min, max, value;
    const char* typed;  // nullptr: nothing typed
    How how;
    int expected;
    int changes;
  };
  // In the first row the typed 7 replaces 3 and the step makes it 8, with one event instead of
  // two. A typed 10 or 50 ends on the bound 10, which is one change from 3 but none when the value
  // was 10 already. In the last two rows the equal bounds do not clamp, so the step itself must
  // stop at the limits of int.
  const std::vector<Case> cases = {
      {"typed 7, up", 0, 0, 3, "7", How::UpKey, 8, 1},
      {"down key", 0, 0, 3, nullptr, How::DownKey, 2, 1},
      {"page up", 0, 0, 3, nullptr, How::PageUp, 13, 1},
      {"page down", 0, 0, 3, nullptr, How::PageDown, -7, 1},
      {"up button", 0, 0, 3, nullptr, How::UpButton, 4, 1},
      {"down button", 1, 10, 1, nullptr, How::DownButton, 1, 0},
      {"typed value on the bound", 1, 10, 3, "10", How::UpKey, 10, 1},
      {"typed value beyond the bound", 1, 10, 3, "50", How::PageUp, 10, 1},
      {"already on the bound", 1, 10, 10, "10", How::UpKey, 10, 0},
      {"no overflow", 0, 0, INT_MAX, nullptr, How::PageUp, INT_MAX, 0},
      {"no underflow", 0, 0, INT_MIN, nullptr, How::DownKey, INT_MIN, 0},
  };
  for (const auto& tc : cases) {
    TBetterSpinEdit e;
    e.SetMinValue(tc.min);
    e.SetMaxValue(tc.max);
    e.SetValue(tc.value);
    e.show();
    int changes = 0;
    e.OnChange = [&](QObject*) { ++changes; };
    // With nullptr the field keeps the text that SetValue wrote, so the step starts from the value
    // itself.
    if (tc.typed) e.setText(tc.typed);
    switch (tc.how) {
      case How::UpKey: QTest::keyClick(&e, Qt::Key_Up); break;
      case How::DownKey: QTest::keyClick(&e, Qt::Key_Down); break;
      case How::PageUp: QTest::keyClick(&e, Qt::Key_PageUp); break;
      case How::PageDown: QTest::keyClick(&e, Qt::Key_PageDown); break;
      case How::UpButton: QTest::mouseClick(e.SpinButton()->UpButton(), Qt::LeftButton); break;
      case How::DownButton: QTest::mouseClick(e.SpinButton()->DownButton(), Qt::LeftButton); break;
    }
    EXPECT_EQ(e.Value(), tc.expected) << tc.name;
    EXPECT_EQ(e.text(), QString::number(tc.expected)) << tc.name;
    EXPECT_EQ(changes, tc.changes) << tc.name;
  }
}

// In read-only mode a step still announces itself, first with the clicking and then with the click
// event, whether it comes from a direct call or from a key. The value does not move, the pending
// "9" is not committed, and no change event appears in the list.
TEST(BetterSpinEdit, ReadOnlyStepsOnlyFireTheirEvents) {
  TBetterSpinEdit e;
  e.SetValue(5);
  e.setReadOnly(true);
  std::vector<std::string> events;
  e.OnUpClicking = [&](QObject*) { events.push_back("up clicking"); };
  e.OnUpClick = [&](QObject*) { events.push_back("up click"); };
  e.OnDownClicking = [&](QObject*) { events.push_back("down clicking"); };
  e.OnDownClick = [&](QObject*) { events.push_back("down click"); };
  e.OnChange = [&](QObject*) { events.push_back("change"); };
  e.setText("9");
  e.UpClick();
  QTest::keyClick(&e, Qt::Key_PageDown);
  EXPECT_EQ(e.Value(), 5);
  EXPECT_EQ(events, (std::vector<std::string>{"up clicking", "up click", "down clicking", "down click"}));
}

// Enter commits the typed value and goes no further: the dialog's default
// button is not pressed.
TEST(BetterSpinEdit, EnterStaysWithTheEdit) {
  QDialog dialog;
  auto* layout = new QVBoxLayout(&dialog);
  auto* e = new TBetterSpinEdit(&dialog);
  auto* ok = new QPushButton("OK", &dialog);
  // A default button is what makes this test meaningful: an Enter that reached the dialog would
  // press it.
  ok->setDefault(true);
  layout->addWidget(e);
  layout->addWidget(ok);
  int okClicks = 0;
  QObject::connect(ok, &QPushButton::clicked, [&] { ++okClicks; });
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  e->setFocus();
  e->setText("17");
  QTest::keyClick(e, Qt::Key_Return);
  EXPECT_EQ(e->Value(), 17);
  EXPECT_EQ(okClicks, 0);
  // A result of 0 is also what a rejected dialog reports, so the visibility check below is needed
  // to show that it is still open.
  EXPECT_EQ(dialog.result(), 0);
  EXPECT_TRUE(dialog.isVisible());
}

TEST(BetterSpinEdit, NarrowControlIsWidened) {
  QWidget window;
  auto* e = new TBetterSpinEdit(&window);
  // Shown before the resize because Qt holds back the resize event of a hidden widget until it is
  // shown.
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  e->resize(20, e->height());
  EXPECT_EQ(e->width(), 33);
  // right() is the last column inside the rectangle, so being less than the width means that the
  // buttons fit entirely.
  EXPECT_LT(e->SpinButton()->geometry().right(), e->width());
}
