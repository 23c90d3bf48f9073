// The Client/Server Expert's legend of totals under the grid, on the main
// window: every line shows whole with seven-digit totals, at the default
// size and in a narrower window.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QFontMetrics>
#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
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
  ASSERT_TRUE(apptest::ProcessTraceOnPage(testenv::DataPath("../../resources/sample/sample.snoop"),
                                          "ClientServerTabSheet"));
  ASSERT_NE(ClientServerExpertView, nullptr);
  TClientServerExpertView* view = ClientServerExpertView;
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

// A memo given exactly the width it asks for lays every line out as one
// line: nothing wraps and nothing is cut, also when a style gives the memos
// a frame and the text a margin.
TEST_F(ClientServerLegendTest, EachMemoAtItsOwnWidthHintShowsEveryLineOnOneLine) {
  ASSERT_TRUE(apptest::ProcessTraceOnPage(testenv::DataPath("../../resources/sample/sample.snoop"),
                                          "ClientServerTabSheet"));
  TClientServerExpertView* view = ClientServerExpertView;
  ASSERT_NE(view, nullptr);
  view->ShowTotals({9876543, 1234567, 2345678, 3456789, 4567890, 5678901, 6789012, 7890123, 8901234});
  QCoreApplication::processEvents();
  struct TChrome {
    const char* Name;
    bool Framed;
    int Margin;
  };
  for (const TChrome& chrome : {TChrome{"as built", false, -1}, TChrome{"framed, 6-pixel margin", true, 6}}) {
    SCOPED_TRACE(chrome.Name);
    for (QPlainTextEdit* memo : {view->Memo2, view->Memo3, view->Memo4}) {
      SCOPED_TRACE(memo->objectName().toStdString());
      if (chrome.Framed) {
        memo->setFrameStyle(QFrame::Box | QFrame::Plain);
        memo->setLineWidth(3);
      }
      if (chrome.Margin >= 0) memo->document()->setDocumentMargin(chrome.Margin);
      memo->resize(memo->sizeHint().width(), memo->height());
      const QFontMetrics fm(memo->font());
      int lines = 0;
      for (QTextBlock b = memo->document()->begin(); b.isValid(); b = b.next(), ++lines) {
        ASSERT_NE(b.layout(), nullptr);
        memo->document()->documentLayout()->blockBoundingRect(b);  // laid out at the new width
        EXPECT_EQ(b.layout()->lineCount(), 1) << b.text().toStdString();
        // The line's end stands inside the text area.
        QTextCursor end(b);
        end.movePosition(QTextCursor::EndOfBlock);
        EXPECT_LE(memo->cursorRect(end).left(), memo->viewport()->width()) << b.text().toStdString();
        EXPECT_LE(fm.horizontalAdvance(b.text()), memo->viewport()->width()) << b.text().toStdString();
      }
      EXPECT_EQ(lines, 4);
    }
  }
}

}  // namespace
