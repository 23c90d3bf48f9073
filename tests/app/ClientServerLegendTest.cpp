// The Client/Server Expert's legend of totals under the grid, on the main
// window: every line shows whole with seven-digit totals, at the default
// size and in a narrower window.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QTextCursor>
#include <array>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "TestEnv.h"
#include "TextFitCheck.h"
#include "app/ClientServerExpert.h"
#include "app/Main.h"
#include "app/Program.h"
#include "engine/CommonData.h"
#include "engine/Trace.h"
#include "library/SuperStringGrid.h"

namespace {

class ClientServerLegendTest : public apptest::TProgramTest {
 protected:
  ClientServerLegendTest() : TProgramTest(TShow::Exposed) {}
  void BeforeCreate() override {
    savedLocale_ = NumberLocale;
    NumberLocale = TNumberLocale{",", "."};
  }
  void TearDown() override {
    TProgramTest::TearDown();
    NumberLocale = savedLocale_;
  }
  TNumberLocale savedLocale_;
};

TEST_F(ClientServerLegendTest, EveryLineShowsWithSevenDigitTotals) {
  TraceFileName = testenv::DataPath("../../resources/sample/sample.snoop");
  MainForm->ProcessFile(MainForm);
  ASSERT_TRUE(apptest::ShownBoxes().empty());
  ASSERT_NE(ClientServerExpertView, nullptr);
  TClientServerExpertView* view = ClientServerExpertView;
  auto* pages = MainForm->findChild<QTabWidget*>(QStringLiteral("MainPageControl"));
  pages->setCurrentWidget(MainForm->findChild<QWidget*>(QStringLiteral("ClientServerTabSheet")));
  const QSize defaultSize = MainForm->size();
  view->ShowTotals({9876543, 1234567, 2345678, 3456789, 4567890, 5678901, 6789012, 7890123, 8901234});
  ASSERT_EQ(view->Memo2->toPlainText().section(QLatin1Char('\n'), 0, 0),
            "A = Low Server to Client Throughput - 9,876,543");
  ASSERT_EQ(view->Memo3->toPlainText().section(QLatin1Char('\n'), 1, 1),
            "F = # of Pkts In/Out Same Router Port - 5,678,901");

  struct TSizeCase {
    const char* Name;
    int Width;
  };
  for (const TSizeCase& c : {TSizeCase{"default size", defaultSize.width()}, TSizeCase{"narrow window", 620}}) {
    SCOPED_TRACE(c.Name);
    MainForm->resize(c.Width, defaultSize.height());
    QTest::qWait(30);
    QCoreApplication::processEvents();
    for (QPlainTextEdit* memo : {view->Memo2, view->Memo3, view->Memo4}) {
      SCOPED_TRACE(memo->objectName().toStdString());
      EXPECT_FALSE(memo->horizontalScrollBar()->isVisible());
      EXPECT_EQ(memo->horizontalScrollBar()->value(), 0) << "scrolled sideways";
      EXPECT_EQ(memo->verticalScrollBar()->value(), 0) << "scrolled down";
      // The end of the last line, wrapped or not, lies inside the memo.
      QTextCursor end(memo->document());
      end.movePosition(QTextCursor::End);
      const QRect at = memo->cursorRect(end);
      EXPECT_LE(at.bottom(), memo->viewport()->height());
      EXPECT_LE(at.right(), memo->viewport()->width());
      EXPECT_TRUE(memo->isVisible());
    }
    // The same as the text-fit check of every window sees it.
    std::vector<std::string> memoFaults;
    for (const std::string& f : textfit::Faults(MainForm))
      if (f.find("Memo") != std::string::npos || f.find("TotalConversations") != std::string::npos)
        memoFaults.push_back(f);
    EXPECT_TRUE(memoFaults.empty()) << memoFaults.front();
    // The grid keeps most of the page.
    EXPECT_GT(view->ServerGrid->height(), view->Memo2->height() * 2);
  }
}

}  // namespace
