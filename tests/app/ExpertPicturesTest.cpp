// Pictures of the experts' pages as drawn offscreen: the Soft Error
// Summary's headings stand over their columns, which line up across the
// groups; a flagged Client/Server figure fills its whole cell with yellow.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QTabWidget>
#include <QTest>
#include <vector>

#include "AppTestSupport.h"
#include "TestEnv.h"
#include "app/ClientServerExpert.h"
#include "app/DlcErrorExpert.h"
#include "app/Main.h"
#include "app/Program.h"
#include "app/startup/Startup.h"
#include "engine/CommonData.h"
#include "engine/Trace.h"
#include "library/SuperStringGrid.h"
#include "library/TextBox.h"

namespace {

class ExpertPicturesTest : public apptest::TProgramTest {
 protected:
  // These tests read widget positions and grabbed pixels, so the main window has to be really on
  // screen.
  ExpertPicturesTest() : TProgramTest(TShow::Exposed) {}
  void Open(const char* fixture, const char* page) {
    // Boxes left from an earlier step would otherwise fail the check after the read.
    apptest::ShownBoxes().clear();
    TraceFileName = testenv::DataPath(fixture);
    MainForm->ProcessFile(MainForm);
    // A failed ASSERT in a helper returns from the helper alone; the calling test goes on after
    // it.
    ASSERT_TRUE(apptest::ShownBoxes().empty());
    auto* pages = MainForm->findChild<QTabWidget*>(QStringLiteral("MainPageControl"));
    pages->setCurrentWidget(MainForm->findChild<QWidget*>(QString::fromLatin1(page)));
    // Gives the event loop time to lay out and paint the page just switched to.
    QTest::qWait(20);
  }
};

// The columns of dark pixels in a band of the picture.
std::pair<int, int> InkColumns(const QImage& img, const QRect& band) {
  // Both stay at -1 when the band has no dark pixel, so callers check first before they use the
  // columns.
  int first = -1, last = -1;
  for (int x = band.left(); x <= band.right(); ++x)
    for (int y = band.top(); y <= band.bottom(); ++y)
      if (qGray(img.pixel(x, y)) < 128) {
        if (first < 0) first = x;
        last = x;
        // One dark pixel is enough for a column, so the rest of it is skipped.
        break;
      }
  return {first, last};
}

// Runs of dark columns in a band, split where more than gap columns are blank.
std::vector<std::pair<int, int>> InkRuns(const QImage& img, const QRect& band, int gap) {
  std::vector<std::pair<int, int>> runs;
  for (int x = band.left(); x <= band.right(); ++x) {
    bool ink = false;
    for (int y = band.top(); y <= band.bottom() && !ink; ++y) ink = qGray(img.pixel(x, y)) < 128;
    if (!ink) continue;
    // Compares column positions: with a gap of 8 and a run that ends at 40, ink at 48 extends the
    // run and ink at 49 starts a new one.
    if (runs.empty() || x - runs.back().second > gap)
      runs.push_back({x, x});
    else
      runs.back().second = x;
  }
  return runs;
}

TEST_F(ExpertPicturesTest, SoftErrorHeadingsStandOverTheirColumnsWhichLineUpAcrossTheGroups) {
  Open("tokenring/ring.snoop", "DLCTabSheet");
  auto* subPages = MainForm->findChild<QTabWidget*>(QStringLiteral("DLCTokenRingPageControl"));
  QWidget* page = MainForm->findChild<QWidget*>(QStringLiteral("Statistics"));
  subPages->setCurrentWidget(page);
  QTest::qWait(20);
  ASSERT_TRUE(page->isVisible());
  TDlcErrorExpertView* view = DlcErrorExpertView;
  // A widget's own x() is relative to its parent; mapping to the page makes positions from
  // different groups comparable.
  const auto left = [&](QWidget* w) { return w->mapTo(page, QPoint(0, 0)).x(); };
  // TotalBoxes sets the count for all three vectors, so they must be equally long.
  for (size_t k = 1; k < view->TotalBoxes.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(left(view->TotalBoxes[k]), left(view->TotalBoxes[0]));
    EXPECT_EQ(left(view->StationsBoxes[k]), left(view->StationsBoxes[0]));
    EXPECT_EQ(left(view->Lists[k]), left(view->Lists[0]));
  }

  const QImage img = page->grab().toImage();
  // The heading line as drawn: three texts, left to right.
  auto* total = page->findChild<QLabel*>(QStringLiteral("Label14"));
  ASSERT_NE(total, nullptr);
  const int top = total->mapTo(page, QPoint(0, 0)).y();
  // The band is one label high but as wide as the page, so it takes in the other two headings as
  // well. A gap of 8 bridges the spaces between letters and words while the wider space between
  // headings still splits them. Clipping to the picture keeps pixel() in range.
  const auto runs = InkRuns(img, QRect(0, top, page->width(), total->height()).intersected(img.rect()), 8);
  // Has to stop the test on failure, since the loop below indexes three runs.
  ASSERT_EQ(runs.size(), 3u) << "Total, Stations, Reporting Station/NAUN/Count";
  const struct {
    const char* Heading;
    QWidget* Column;
    bool Centred;
  } headings[] = {
      {"Total", view->TotalBoxes[0], true},
      {"Stations", view->StationsBoxes[0], true},
      {"Reporting Station/NAUN/Count", view->Lists[0], false},
  };
  for (size_t i = 0; i < 3; ++i) {
    const auto& h = headings[i];
    SCOPED_TRACE(h.Heading);
    const auto [first, last] = runs[i];
    // The right edge is inclusive, like the last column of a run, hence the minus one.
    const int colLeft = left(h.Column), colRight = colLeft + h.Column->width() - 1;
    if (h.Centred) {
      EXPECT_GE(first, colLeft);
      EXPECT_LE(last, colRight);
      // Centres may differ by 3 pixels, which absorbs the integer halving and the uneven blank
      // margins of letters.
      EXPECT_NEAR((first + last) / 2, (colLeft + colRight) / 2, 3);
    } else {
      EXPECT_GE(first, colLeft);
      EXPECT_LE(first, colLeft + 4);
    }
  }
}

TEST_F(ExpertPicturesTest, AFlaggedFigureFillsItsWholeCellYellowWithTheTextAtTheTopLeft) {
  Open("snoop/eth-snoop.snoop", "ClientServerTabSheet");
  TSuperStringGrid* g = ClientServerExpertView->ServerGrid;
  const QString flag = QString::fromLatin1(kFlagMark);
  // Row 0 is the heading, row 1 gets the flagged figures and row 2 the plain ones for comparison.
  g->SetRowCount(3);
  for (int c = 0; c < kServerGridCols; ++c) g->SetCells(c, 1, QString()), g->SetCells(c, 2, QString());
  // A flag sits in another column than the figure it marks: column 0 goes with the figure in 17,
  // column 1 with the one in 15.
  g->SetCells(0, 1, flag);  // A: client <- server throughput
  g->SetCells(17, 1, " 12.345");
  g->SetCells(1, 1, flag);  // B: response time
  g->SetCells(15, 1, " 1,234.567");
  g->SetCells(17, 2, " 99.999");  // no flag: right-aligned on white
  g->SetCells(15, 2, " 0.500");
  // Comes before the widening, as fitting the columns again would take the extra 30 pixels away.
  g->AutoSizeColumns();
  g->SetColWidths(15, g->ColWidths(15) + 30);  // room to see where the text stands
  g->SetColWidths(17, g->ColWidths(17) + 30);
  // The picture holds just the visible part of the grid, so the last tested column is scrolled in
  // first; the check on each cell's rectangle below relies on it.
  g->scrollTo(g->DataModel()->index(0, 17));
  // Moves the current cell to row 2, column 9, so that its highlight does not colour a cell under
  // test.
  g->SetRow(2);
  g->SetCol(9);
  QTest::qWait(20);
  const QImage img = g->viewport()->grab().toImage();
  const QColor yellow(255, 255, 0);
  for (int col : {15, 17}) {
    SCOPED_TRACE(col);
    const QRect cell = g->CellRect(col, 1);
    ASSERT_TRUE(img.rect().contains(cell));
    for (const QPoint& p : {cell.topLeft(), cell.topRight(), cell.bottomLeft(), cell.bottomRight()})
      EXPECT_EQ(img.pixelColor(p), yellow) << p.x() << "," << p.y();
    // Yellow has a qGray of 215, well above the limit of 128, so the filled background counts as
    // blank and just the text is found.
    const auto [first, last] = InkColumns(img, cell);
    ASSERT_GE(first, 0);
    EXPECT_LE(first - cell.left(), 6) << "the figure starts at the cell's left";
    // The text ends left of the middle, which can be told from right alignment because the column
    // was made wider than its text.
    EXPECT_LT(last, cell.center().x());
    // Starts at the bottom edge and moves up to the highest dark pixel.
    int topInk = cell.bottom();
    for (int y = cell.top(); y <= cell.bottom(); ++y)
      for (int x = cell.left(); x <= cell.right(); ++x)
        if (qGray(img.pixel(x, y)) < 128) topInk = std::min(topInk, y);
    EXPECT_LE(topInk - cell.top(), 4) << "and at its top";

    const QRect plain = g->CellRect(col, 2);
    EXPECT_NE(img.pixelColor(plain.topLeft()), yellow);
    const auto [plainFirst, plainLast] = InkColumns(img, plain);
    // Same column, same width, no flag: the text now begins right of the middle, so the alignment
    // follows the flag and not the column.
    EXPECT_GT(plainFirst, plain.center().x()) << "an unflagged figure stays right-aligned";
    EXPECT_GE(plainLast, plain.right() - 4);
  }
}

}  // namespace
