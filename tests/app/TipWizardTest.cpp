// The Tip Wizard panel: tip sets per window and page, hiding and showing.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QAbstractTextDocumentLayout>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QTest>

#include "AppTestSupport.h"
#include "app/Main.h"

namespace {

// Drives a real main window and reads the tip memo back as text lines, to be compared with lines
// built from TipTexts by tip number. Setup clears the program's state before it builds and shows
// the window, and each test then changes the set through SetTips, RestoreTips, a page switch or
// the panel's menu action. CurrentTips lives outside the window, so state is reset on both sides
// of a test. The scrolling test also needs a window that is exposed and laid out, since it
// measures text lines in pixels and clicks the scroll bar's own arrows.
class TipWizardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    apptest::ResetProgramState();
    FMain = new TMainForm();
    FMain->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FMain));
  }
  void TearDown() override {
    // The window goes first, since its destruction writes the settings and the reset has to come
    // after that write.
    delete FMain;
    apptest::ResetProgramState();
  }

  // One entry per tip, however many lines it wraps to. An empty memo needs its own case, because
  // splitting an empty string gives a list holding one empty string.
  QStringList Lines() const {
    const QString text = FMain->findChild<QPlainTextEdit*>(QStringLiteral("TipMemo"))->toPlainText();
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
  }
  // Tip numbers count from 1, so 30 reads TipTexts[29]; 0 would index out of range. The order
  // given is kept, so callers list tips in the order the memo shows them.
  static QStringList Expected(std::initializer_list<int> tips) {
    QStringList lines;
    for (int n : tips) lines << QStringLiteral("Tip: ") + TipTexts[static_cast<size_t>(n - 1)];
    return lines;
  }
  QWidget* Panel() const { return FMain->findChild<QWidget*>(QStringLiteral("TipPanel")); }
  QAction* ShowTipWizard() const { return FMain->findChild<QAction*>(QStringLiteral("ShowTipWizard1")); }
  QTabWidget* Pages() const { return FMain->findChild<QTabWidget*>(QStringLiteral("MainPageControl")); }

  TMainForm* FMain = nullptr;
};

TEST_F(TipWizardTest, TipTextsAreTheProgramsOwn) {
  EXPECT_EQ(TipTexts[0], "Right click on the graphic to change its properties.");
  EXPECT_EQ(TipTexts[9], "Too many nodes on a peer map?  Use the \"Select Stations\" button in the statistics to "
                         "select only certain stations for viewing.");
  EXPECT_EQ(TipTexts[43], "When analyzing a new trace for the first time, you may wish to \"Restore All Defaults.\"");
  for (int n : {4, 45, 46, 47, 48, 49, 50}) EXPECT_TRUE(TipTexts[static_cast<size_t>(n - 1)].isEmpty()) << n;
}

TEST_F(TipWizardTest, TheSetFollowsTheWindowInFrontAndReturnsToThePage) {
  FMain->SetTips(FMain, {30, 31});
  EXPECT_EQ(Lines(), Expected({30, 31}));

  // A station window comes to the front, then closes.
  FMain->SetTips(nullptr, {23, 10, 12, 11});
  // Given as 23, 10, 12, 11, the tips appear in ascending order.
  EXPECT_EQ(Lines(), Expected({10, 11, 12, 23}));
  EXPECT_EQ(CurrentTips, MakeTips({10, 11, 12, 23}));
  // Restoring brings back the current page's tips, not the {30, 31} set before.
  FMain->RestoreTips(nullptr);
  EXPECT_EQ(Lines(), Expected({34, 35}));

  struct {
    const char* Page;
    std::initializer_list<int> Tips;
  } pages[] = {
      {"ClientServerTabSheet", {2, 3, 5, 6, 7, 8, 29}},
      {"PacketSizeTabSheet", {1, 33}},
      {"ProtoChartTabSheet", {1, 33}},
      {"ProtocolTableTabSheet", {8, 9}},
      {"FileSummaryTabSheet", {34, 35}},
  };
  for (const auto& p : pages) {
    Pages()->setCurrentWidget(FMain->findChild<QWidget*>(QString::fromLatin1(p.Page)));
    EXPECT_EQ(Lines(), Expected(p.Tips)) << p.Page;
    // A different set comes in between, so the second check passes only if RestoreTips really
    // refills the memo.
    FMain->SetTips(nullptr, {36, 37, 38, 39});
    FMain->RestoreTips(nullptr);
    EXPECT_EQ(Lines(), Expected(p.Tips)) << p.Page;
  }
}

TEST_F(TipWizardTest, SevenTipsScrollInThePanel) {
  Pages()->show();
  Pages()->setCurrentWidget(FMain->findChild<QWidget*>(QStringLiteral("ClientServerTabSheet")));
  EXPECT_EQ(Lines().size(), 7);
  for (const QString& line : Lines()) EXPECT_TRUE(line.startsWith("Tip: ")) << line.toStdString();
  QApplication::processEvents();
  EXPECT_EQ(Panel()->height(), 37);
  EXPECT_EQ(Panel()->y(), 0) << "the panel sits at the top, under the tool bar";
  EXPECT_GT(Pages()->height(), FMain->height() / 2) << "the pages fill the rest";
  EXPECT_GT(FMain->findChild<QPlainTextEdit*>(QStringLiteral("TipMemo"))->verticalScrollBar()->maximum(), 0);
}

// The lines of the memo that the panel shows in part: cut by the top or the
// bottom of what is visible of the memo's text area.
std::string LinesShownInPart(QPlainTextEdit* memo, QWidget* panel) {
  QWidget* viewport = memo->viewport();
  const QRect visible =
      viewport->rect().intersected(QRect(viewport->mapFrom(panel, QPoint(0, 0)), panel->size()));
  std::string cut;
  for (QTextBlock b = memo->document()->begin(); b.isValid(); b = b.next()) {
    // Called for its side effect: a block not yet laid out has no lines, and the loop below would
    // skip it.
    memo->document()->documentLayout()->blockBoundingRect(b);  // laid out
    QTextLayout* layout = b.layout();
    for (int i = 0; layout && i < layout->lineCount(); ++i) {
      QTextCursor at(b);
      // textStart() counts from the block's start while the cursor wants a document position: a
      // block at 50 with a line starting at 40 gives 90.
      at.setPosition(b.position() + layout->lineAt(i).textStart());
      const QRect line = memo->cursorRect(at);
      const QRect shown = line.intersected(visible);
      // Lines wholly in or wholly out of sight pass. A 15-pixel line starting at y 30 in a visible
      // height of 37 shows 7 pixels and is reported.
      if (!shown.isEmpty() && shown.height() < line.height())
        cut += QStringLiteral("\"%1...\", line %2 of the tip: %3 of %4 pixels\n")
                   .arg(b.text().left(30))
                   .arg(i + 1)
                   .arg(shown.height())
                   .arg(line.height())
                   .toStdString();
    }
  }
  return cut;
}

// One click on the middle of a scroll bar's arrow.
void ClickArrow(QScrollBar* bar, QStyle::SubControl arrow) {
  // Filled by hand because the scroll bar's initStyleOption() is protected; the style needs range,
  // value and orientation to place the arrow.
  QStyleOptionSlider opt;
  opt.initFrom(bar);
  opt.subControls = QStyle::SC_All;
  opt.orientation = bar->orientation();
  opt.minimum = bar->minimum();
  opt.maximum = bar->maximum();
  opt.sliderPosition = opt.sliderValue = bar->value();
  opt.singleStep = bar->singleStep();
  opt.pageStep = bar->pageStep();
  if (opt.orientation == Qt::Horizontal) opt.state |= QStyle::State_Horizontal;
  const QRect r = bar->style()->subControlRect(QStyle::CC_ScrollBar, &opt, arrow, bar);
  // A failure here leaves only this helper; the caller's check of the bar's value then stops the
  // test.
  ASSERT_FALSE(r.isEmpty());
  QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, r.center());
}

TEST_F(TipWizardTest, EveryScrollStepShowsWholeLines) {
  Pages()->show();
  Pages()->setCurrentWidget(FMain->findChild<QWidget*>(QStringLiteral("ClientServerTabSheet")));
  auto* memo = FMain->findChild<QPlainTextEdit*>(QStringLiteral("TipMemo"));
  QApplication::processEvents();
  QScrollBar* bar = memo->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 1);
  EXPECT_EQ(LinesShownInPart(memo, Panel()), "") << "at the top";
  int steps = 0;
  while (bar->value() < bar->maximum()) {
    const int before = bar->value();
    ClickArrow(bar, QStyle::SC_ScrollBarAddLine);
    ASSERT_EQ(bar->value(), before + 1);
    EXPECT_EQ(LinesShownInPart(memo, Panel()), "") << "down to " << bar->value();
    // Bounds the loop should the maximum keep growing.
    ASSERT_LT(++steps, 100);
  }
  {
    // The last step down shows the last tip's end.
    QTextCursor end(memo->document());
    end.movePosition(QTextCursor::End);
    const QRect at = memo->cursorRect(end);
    EXPECT_GE(at.top(), 0);
    // QRect's bottom is inclusive, so in a viewport 37 high the last row is 36.
    EXPECT_LE(at.bottom(), memo->viewport()->height() - 1);
  }
  while (bar->value() > 0) {
    const int before = bar->value();
    ClickArrow(bar, QStyle::SC_ScrollBarSubLine);
    ASSERT_EQ(bar->value(), before - 1);
    EXPECT_EQ(LinesShownInPart(memo, Panel()), "") << "up to " << bar->value();
  }
  EXPECT_GT(steps, 0);
}

TEST_F(TipWizardTest, HiddenPanelKeepsItsSetAndShowsThePagesTipsWhenBack) {
  ASSERT_TRUE(ShowTipWizard()->isChecked());
  QTest::mouseClick(FMain->findChild<QLabel*>(QStringLiteral("Image1")), Qt::LeftButton);
  EXPECT_TRUE(Panel()->isHidden());
  EXPECT_FALSE(ShowTipWizard()->isChecked());

  const TTipSet before = CurrentTips;
  FMain->SetTips(nullptr, {10, 11, 12, 23});
  // While the panel is hidden, SetTips leaves the current set alone.
  EXPECT_EQ(CurrentTips, before);

  ShowTipWizard()->trigger();
  EXPECT_TRUE(ShowTipWizard()->isChecked());
  EXPECT_FALSE(Panel()->isHidden());
  EXPECT_EQ(Lines(), Expected({34, 35}));

  ShowTipWizard()->trigger();
  EXPECT_TRUE(Panel()->isHidden());
}

TEST_F(TipWizardTest, AHiddenPanelStaysHiddenAtTheNextStart) {
  QTest::mouseClick(FMain->findChild<QLabel*>(QStringLiteral("Image1")), Qt::LeftButton);
  delete FMain;  // writes the settings
  FMain = new TMainForm();
  // isHidden() tells an explicit hide; isVisible() would be false anyway, as this second window is
  // never shown.
  EXPECT_TRUE(Panel()->isHidden());
  EXPECT_FALSE(ShowTipWizard()->isChecked());
}

}  // namespace
