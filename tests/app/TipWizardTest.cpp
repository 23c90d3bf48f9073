// The Tip Wizard panel: tip sets per window and page, hiding and showing.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>

#include "AppTestSupport.h"
#include "app/Main.h"

namespace {

class TipWizardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    apptest::ResetProgramState();
    FMain = new TMainForm();
    FMain->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FMain));
  }
  void TearDown() override {
    delete FMain;
    apptest::ResetProgramState();
  }

  QStringList Lines() const {
    const QString text = FMain->findChild<QPlainTextEdit*>(QStringLiteral("TipMemo"))->toPlainText();
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
  }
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
  EXPECT_EQ(Lines(), Expected({10, 11, 12, 23}));
  EXPECT_EQ(CurrentTips, MakeTips({10, 11, 12, 23}));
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

TEST_F(TipWizardTest, HiddenPanelKeepsItsSetAndShowsThePagesTipsWhenBack) {
  ASSERT_TRUE(ShowTipWizard()->isChecked());
  QTest::mouseClick(FMain->findChild<QLabel*>(QStringLiteral("Image1")), Qt::LeftButton);
  EXPECT_TRUE(Panel()->isHidden());
  EXPECT_FALSE(ShowTipWizard()->isChecked());

  const TTipSet before = CurrentTips;
  FMain->SetTips(nullptr, {10, 11, 12, 23});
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
  EXPECT_TRUE(Panel()->isHidden());
  EXPECT_FALSE(ShowTipWizard()->isChecked());
}

}  // namespace
