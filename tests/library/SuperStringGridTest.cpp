// The extended string grid: sorting, clipboard, header selection, colours,
// alignment and automatic widths.
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QImage>
#include <QLocale>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include <string>
#include <vector>

#include "library/SuperStringGrid.h"

namespace {

// Restores the default locale that a test pins.
class LocaleGuard {
 public:
  // The member initialiser runs before the body, so FOld takes the default locale while it is
  // still the old one. Setting the new default first would save the pinned locale and the
  // destructor would restore nothing.
  explicit LocaleGuard(const QLocale& loc) : FOld(QLocale()) { QLocale::setDefault(loc); }
  ~LocaleGuard() { QLocale::setDefault(FOld); }

 private:
  QLocale FOld;
};

// Reads a column from the first data row down to the last counted one, so captions stay out of the
// comparison. The column is not checked against ColCount, which lets a test read a column hidden
// by a smaller count.
std::vector<std::string> Column(const TSuperStringGrid& g, int col) {
  std::vector<std::string> out;
  for (int r = g.FixedRows(); r < g.RowCount(); ++r) out.push_back(g.Cells(col, r).toStdString());
  return out;
}

// One fixed row (the caption), column 0 the key, column 1 a tag naming the row.
void FillKeys(TSuperStringGrid& g, const std::vector<QString>& keys, const std::vector<QString>& tags) {
  // The counts are set before the texts, with one row more than there are keys: four keys give
  // RowCount 5 and fill rows 1 to 4. The tags are indexed by the key's position, so there must be
  // at least as many tags as keys.
  g.SetColCount(2);
  g.SetRowCount(static_cast<int>(keys.size()) + 1);
  g.SetCells(0, 0, "Key");
  g.SetCells(1, 0, "Tag");
  for (size_t i = 0; i < keys.size(); ++i) {
    g.SetCells(0, static_cast<int>(i) + 1, keys[i]);
    g.SetCells(1, static_cast<int>(i) + 1, tags[i]);
  }
}

// Builds one left-button event at a point in the widget's own coordinates. Delivery is
// synchronous, so a test can check the grid's state as soon as this returns.
void SendMouse(QWidget* w, QEvent::Type type, QPoint p, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  // Qt separates the button that caused an event from the buttons held during it. A move has no
  // causing button but still holds the left one, which makes it a drag; a release is caused by the
  // left button, which is then no longer held.
  const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent e(type, QPointF(p), w->mapToGlobal(QPointF(p)), button, buttons, mods);
  QApplication::sendEvent(w, &e);
}

// The same modifiers go with both halves, so a handler sees Shift whether it looks at the press or
// at the release.
void Click(QWidget* w, QPoint p, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  SendMouse(w, QEvent::MouseButtonPress, p, mods);
  SendMouse(w, QEvent::MouseButtonRelease, p, mods);
}

}  // namespace

struct SortCase {
  const char* name;
  std::vector<QString> keys;
  std::vector<QString> tags;  // empty: the keys are their own tags
  bool descending;
  bool alphabetic;
  // The rows are identified by their tags because equal keys could not be told apart: four keys
  // "1" look the same in any order, while C, D, A, B shows where each row went.
  std::vector<std::string> expected;  // tags top to bottom
};

// Equal keys come out as the quicksort leaves them, not in input order.
TEST(SuperStringGridSort, OrdersRowsByTextOrNumber) {
  // The C locale fixes "," as the grouping sign, so "1,200" is read as 1200. Under a locale with a
  // decimal comma it would be 1.2 and come before "15".
  LocaleGuard c(QLocale::c());
  // Text order compares character codes, so capitals come before small letters, and "100" comes
  // before "9" because "1" is less than "9". In the number cases "abc" counts 0 and "9%" counts 9,
  // which gives abc, 9%, 15, 1,200 when ascending.
  const std::vector<SortCase> cases = {
      {"text ascending by character codes", {"beta", "Alpha", "alpha", "Beta"}, {}, false, true,
       {"Alpha", "Beta", "alpha", "beta"}},
      {"text descending", {"beta", "Alpha", "alpha", "Beta"}, {}, true, true, {"beta", "alpha", "Beta", "Alpha"}},
      {"digits as text", {"10", "9", "100"}, {}, false, true, {"10", "100", "9"}},
      {"numbers ascending, non-numbers count 0", {"1,200", "15", "9%", "abc"}, {}, false, false,
       {"abc", "9%", "15", "1,200"}},
      {"numbers descending", {"1,200", "15", "9%", "abc"}, {}, true, false, {"1,200", "15", "9%", "abc"}},
      {"dash and empty sort as 0", {"2", "-", "-3", ""}, {"2", "dash", "-3", "empty"}, false, false,
       {"-3", "empty", "dash", "2"}},
      {"all keys equal, ascending", {"1", "1", "1", "1"}, {"A", "B", "C", "D"}, false, false, {"C", "D", "A", "B"}},
      {"all keys equal, descending", {"x", "x", "x", "x"}, {"A", "B", "C", "D"}, true, true, {"C", "D", "A", "B"}},
      {"equal keys among others, ascending", {"2", "1", "2", "1", "2"}, {"A", "B", "C", "D", "E"}, false, false,
       {"D", "B", "E", "A", "C"}},
      {"equal keys among others, descending", {"2", "1", "2", "1", "2"}, {"A", "B", "C", "D", "E"}, true, false,
       {"C", "E", "A", "D", "B"}},
  };
  for (const auto& tc : cases) {
    // A new grid for each case starts without a remembered sort. On a shared grid, a case with the
    // same column and direction as the one before would leave its rows unsorted.
    TSuperStringGrid g;
    FillKeys(g, tc.keys, tc.tags.empty() ? tc.keys : tc.tags);
    g.Sort(tc.descending, 0, tc.alphabetic);
    // The tag column is checked although column 0 is the key, so the test also shows that whole
    // rows move and not just the key cells.
    EXPECT_EQ(Column(g, 1), tc.expected) << tc.name;
    EXPECT_EQ(g.Cells(0, 0), "Key") << tc.name << ": the fixed row stays";
  }
}

// Counts are shown with the locale's grouping; the key is the number as shown.
TEST(SuperStringGridSort, ReadsNumbersWithTheLocalesSeparators) {
  const std::vector<QLocale> locales = {QLocale::c(), QLocale(QLocale::German, QLocale::Germany),
                                        QLocale(QLocale::French, QLocale::France),
                                        QLocale(QLocale::English, QLocale::UnitedStates)};
  for (const QLocale& loc : locales) {
    // The guard lives for one pass of the loop, so the previous default is back before the next
    // locale is pinned.
    LocaleGuard guard(loc);
    const QString name = loc.name();
    TSuperStringGrid g;
    // The keys are written by the locale under test, so their signs differ: in German 1234567
    // becomes "1.234.567" and 1.5 becomes "1,5". The tags are plain text and stay the same, which
    // lets one expected order serve the four locales.
    FillKeys(g, {loc.toString(1234567), loc.toString(15), loc.toString(1.5, 'f', 1), loc.toString(1200), "-"},
             {"1234567", "15", "1.5", "1200", "dash"});
    g.Sort(false, 0, false);
    // The dash counts 0 and so comes before 1.5. A grouping sign read as a decimal point would put
    // 1200 among the small numbers.
    EXPECT_EQ(Column(g, 1), (std::vector<std::string>{"dash", "1.5", "15", "1200", "1234567"})) << name.toStdString();
  }
  {
    // A text that groups with "," means something else where "," is the decimal point.
    LocaleGuard de(QLocale(QLocale::German, QLocale::Germany));
    // CellNumericValue is static and takes no locale; it follows the default one. With German
    // pinned, "," is the decimal sign and "." groups, so the two similar texts give 1.2 and 1200.
    EXPECT_DOUBLE_EQ(TSuperStringGrid::CellNumericValue("1,200"), 1.2);
    EXPECT_DOUBLE_EQ(TSuperStringGrid::CellNumericValue("1.200"), 1200.0);
    EXPECT_DOUBLE_EQ(TSuperStringGrid::CellNumericValue("12%"), 12.0);
  }
}

TEST(SuperStringGridSort, SameSortTwiceLeavesRowsUntilReset) {
  TSuperStringGrid g;
  FillKeys(g, {"1", "1", "1", "1"}, {"A", "B", "C", "D"});
  // With equal keys the result depends on the input order, so it shows how often the sort has run.
  // One run turns A, B, C, D into C, D, A, B; a second run moves the last two rows to the front
  // again and restores A, B, C, D.
  const std::vector<std::string> once{"C", "D", "A", "B"};
  const std::vector<std::string> twice{"A", "B", "C", "D"};
  g.Sort(false, 0, false);
  ASSERT_EQ(Column(g, 1), once);
  g.Sort(false, 0, false);
  // Had the second call sorted, the rows would read A, B, C, D here.
  EXPECT_EQ(Column(g, 1), once) << "same column and direction: no sort";
  g.ResetSort();
  g.Sort(false, 0, false);
  EXPECT_EQ(Column(g, 1), twice) << "after ResetSort it sorts again";
  g.Sort(true, 0, false);
  // The rows stood at A, B, C, D after the previous sort, so one more run gives C, D, A, B again.
  // No ResetSort is needed, since the changed direction is enough.
  EXPECT_EQ(Column(g, 1), once) << "the other direction sorts";
  g.MoveRow(1, 2);
  // After the move the rows may no longer be in sorted order, so the grid must not treat the next
  // identical request as already done. A SortCol of -1 stands for no remembered sort.
  EXPECT_EQ(g.SortCol(), -1) << "a moved row forgets the sort";
}

// The number sort works on the column it is given, whatever the current one.
TEST(SuperStringGridSort, NumberSortUsesTheGivenColumn) {
  TSuperStringGrid g;
  FillKeys(g, {"b", "a", "c"}, {"2", "3", "1"});
  // Makes column 0 the current one while the sort is asked for column 1. Sorting by the current
  // column would read "b", "a" and "c" as numbers.
  g.SetCol(0);
  g.Sort(false, 1, false);
  EXPECT_EQ(Column(g, 1), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(g.SortCol(), 1);
  g.Sort(false, 1, false);
  // The rows were b2, a3 and c1, so ordering the tags as 1, 2, 3 puts the keys in the order c, b,
  // a. The repeated call before this check changes nothing.
  EXPECT_EQ(Column(g, 0), (std::vector<std::string>{"c", "b", "a"}));
}

// Hidden columns travel with their rows, a hidden row below RowCount and the
// fixed-column labels stay where they are; a hidden key column can be sorted by.
TEST(SuperStringGridSort, KeepsFixedCellsAndHiddenRowsInPlace) {
  TSuperStringGrid g;
  // The grid is filled at its full size of four columns and six rows and made smaller afterwards.
  // The texts of column 3 and row 5 then lie outside the counts but are still stored.
  g.SetColCount(4);
  g.SetFixedCols(1);
  g.SetRowCount(6);
  const std::vector<std::vector<QString>> rows = {{"#", "Count", "Name", "key"},
                                                  {"r1", "30", "thirty", "3"},
                                                  {"r2", "10", "ten", "1"},
                                                  {"r3", "20", "twenty", "2"},
                                                  {"r4", "40", "forty", "4"},
                                                  {"hidden", "5", "five", "0"}};
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < 4; ++c) g.SetCells(c, r, rows[r][c]);
  g.SetColCount(3);
  g.SetRowCount(5);
  // Row 2 is the row "ten" before sorting. The colour belongs to the row's content, so the later
  // checks look for it wherever "ten" has gone.
  g.SetRowColor(2, Qt::yellow);

  g.Sort(false, 1, false);
  // The labels in the fixed column keep their places while the cells beside them move, so r1
  // stands beside 10 after the sort and no longer beside 30.
  EXPECT_EQ(Column(g, 0), (std::vector<std::string>{"r1", "r2", "r3", "r4"}));
  EXPECT_EQ(Column(g, 1), (std::vector<std::string>{"10", "20", "30", "40"}));
  EXPECT_EQ(Column(g, 3), (std::vector<std::string>{"1", "2", "3", "4"})) << "hidden column moved with its rows";
  // The hidden row holds 5 in the sort column. Had it taken part, it would have come first in
  // ascending order.
  EXPECT_EQ(g.Cells(2, 5), "five") << "the row beyond RowCount is untouched";
  EXPECT_EQ(g.GetRowColor(1), QColor(Qt::yellow)) << "the colour went with row \"ten\"";
  // Row 2 now holds "twenty", which had no colour. An invalid QColor means that no colour is set
  // for the row.
  EXPECT_FALSE(g.GetRowColor(2).isValid());

  // Column 3 lies beyond ColCount here and still serves as the key. Its values 4, 3, 2, 1 give
  // forty, thirty, twenty, ten, so the yellow row ends at row 4.
  g.Sort(true, 3, false);
  EXPECT_EQ(Column(g, 2), (std::vector<std::string>{"forty", "thirty", "twenty", "ten"}));
  EXPECT_EQ(g.GetRowColor(4), QColor(Qt::yellow));
  g.SetColCount(4);
  // This cell was outside both counts while the two sorts ran. Its text is still the one written
  // at the start, so neither sort touched it.
  EXPECT_EQ(g.Cells(3, 5), "0") << "texts beyond the counts reappear";
}

TEST(SuperStringGridSort, FillsAndSortsTwoHundredThousandRows) {
  LocaleGuard c(QLocale::c());
  constexpr int kRows = 200000;
  TSuperStringGrid g;
  g.SetColCount(3);
  g.SetRowCount(kRows + 1);
  QElapsedTimer t;
  t.start();
  for (int r = 1; r <= kRows; ++r) {
    // The unsigned product wraps round on overflow, which is well defined, where a signed one
    // would not be. The remainder lies between 0 and 1000002 and so fits an int; row 1 gives
    // 427799. The values are the same on every run and may repeat.
    const int v = static_cast<int>((static_cast<unsigned>(r) * 2654435761u) % 1000003u);
    // The same value goes in twice: formatted by the locale in the key column and as plain digits
    // in column 2. The second copy is what the order is checked against afterwards.
    g.SetCells(0, r, QLocale().toString(v));
    g.SetCells(1, r, QString::number(r));
    g.SetCells(2, r, QString::number(v));
  }
  // restart() returns the time so far and starts again from zero, so the sort time does not
  // include the filling. Both times are printed and not compared with a limit, so a slow machine
  // does not fail the test.
  const qint64 fillMs = t.restart();
  g.Sort(true, 0, false);
  const qint64 sortMs = t.elapsed();
  std::printf("200000 rows: fill %lld ms, number sort %lld ms\n", static_cast<long long>(fillMs),
              static_cast<long long>(sortMs));
  for (int r = 2; r <= kRows; ++r) {
    // Equal neighbours are allowed because values may repeat. ASSERT stops at the first wrong row,
    // where EXPECT could print a message for each of nearly 200000 rows.
    ASSERT_GE(g.Cells(2, r - 1).toInt(), g.Cells(2, r).toInt()) << "row " << r;
    // The key and its plain copy must still be in the same row. This fails if the sort moves key
    // cells without the rest of their rows.
    ASSERT_EQ(QLocale().toInt(g.Cells(0, r)), g.Cells(2, r).toInt()) << "row " << r;
  }
}

// --- clipboard -----------------------------------------------------------------

namespace {

// 3 x 3, one fixed row and column; the two data cells of row 1 selected.
void FillSmall(TSuperStringGrid& g) {
  // The fixed row is not set here and comes from the grid's default, while the fixed column is set
  // explicitly. Tests that use this grid count on "h0" to "h2" and "r1", "r2" being fixed cells.
  g.SetColCount(3);
  g.SetRowCount(3);
  g.SetFixedCols(1);
  const char* cells[3][3] = {{"h0", "h1", "h2"}, {"r1", "a", "b"}, {"r2", "c", "d"}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) g.SetCells(c, r, cells[r][c]);
  // The rectangle is given as left, top, right, bottom with both ends included, so {1, 1, 2, 1}
  // covers "a" and "b". It is set last, when the counts and fixed cells it refers to are in place.
  g.SetSelection({1, 1, 2, 1});
}

}  // namespace

TEST(SuperStringGridClipboard, CopiesTabSeparatedLinesByCopyMode) {
  struct Case {
    const char* name;
    TCopyModes modes;
    TGridRect sel;
    QString expected;
  };
  // The mode decides how far the copy reaches beyond the selection. With cmEntireCols the one
  // selected cell "b" becomes its whole data column, b and d, without "h2" because cmFixedRows is
  // absent. With cmEntireRows the cell "c" becomes c and d, without "r2" because cmFixedCols is
  // absent. The last line also ends in CR LF.
  const std::vector<Case> cases = {
      {"fixed rows and columns", TCopyModes(cmFixedCols) | cmFixedRows, {1, 1, 2, 1}, "h0\th1\th2\r\nr1\ta\tb\r\n"},
      {"selection only", TCopyModes(), {1, 1, 2, 1}, "a\tb\r\n"},
      {"entire columns", TCopyModes(cmEntireCols), {2, 1, 2, 1}, "b\r\nd\r\n"},
      {"entire rows with captions", TCopyModes(cmEntireRows) | cmFixedRows, {1, 2, 1, 2}, "h1\th2\r\nc\td\r\n"},
  };
  for (const auto& tc : cases) {
    TSuperStringGrid g;
    FillSmall(g);
    g.SetCopyModes(tc.modes);
    g.SetSelection(tc.sel);
    // A known text is put on the clipboard first, so that a copy that did nothing cannot pass on
    // what the previous case left there.
    QGuiApplication::clipboard()->setText("before");
    g.CopyToClipboard();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), tc.expected) << tc.name;
  }

  // This grid keeps its default copy and edit modes. Ctrl+C is expected to give the same text as
  // the first case, so the defaults must include the fixed rows and columns and allow copying.
  TSuperStringGrid g;
  FillSmall(g);
  QGuiApplication::clipboard()->setText("before");
  QTest::keyClick(&g, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "h0\th1\th2\r\nr1\ta\tb\r\n") << "Ctrl+C";
  g.SetEditModes(TEditModes());
  // The clipboard still holds the result of Ctrl+C at this point. It has to be replaced, or a
  // refused copy and a successful one would look the same.
  QGuiApplication::clipboard()->setText("before");
  g.CopyToClipboard();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "before") << "without emCopy nothing is copied";
}

TEST(SuperStringGridClipboard, CutAndClearEmptyOnlyWhatTheyMay) {
  // Cut and Clear call the grid's methods directly, while CtrlX and DeleteKey go through the
  // keyboard handling. The expected results are the same for both ways.
  enum class Op { Cut, CtrlX, Clear, DeleteKey };
  struct Case {
    const char* name;
    TEditModes modes;
    bool editing;
    Op op;
    QString clipboard;
    bool emptied;
  };
  const QString lines = "h0\th1\th2\r\nr1\ta\tb\r\n";
  // Cutting has two conditions. emCut allows the copy to the clipboard, and goEditing is needed as
  // well before the cells are emptied, so the third case fills the clipboard and keeps the texts.
  // Clearing needs emClear alone and leaves the clipboard as it was.
  const std::vector<Case> cases = {
      {"cut with editing", TEditModes(emCut), true, Op::Cut, lines, true},
      {"Ctrl+X with editing", TEditModes(emCut), true, Op::CtrlX, lines, true},
      {"cut without editing copies only", TEditModes(emCut), false, Op::Cut, lines, false},
      {"cut not allowed", TEditModes(emCopy), true, Op::Cut, "before", false},
      {"clear", TEditModes(emClear), false, Op::Clear, "before", true},
      {"Delete key", TEditModes(emClear), false, Op::DeleteKey, "before", true},
      {"clear not allowed", TEditModes(emCopy), false, Op::DeleteKey, "before", false},
  };
  for (const auto& tc : cases) {
    TSuperStringGrid g;
    FillSmall(g);
    g.SetEditModes(tc.modes);
    // SetOptions takes the whole set, so goEditing is added to the options already there. Passing
    // it alone would switch the others off.
    if (tc.editing) g.SetOptions(g.Options() | goEditing);
    QGuiApplication::clipboard()->setText("before");
    switch (tc.op) {
      case Op::Cut: g.WMCut(); break;
      case Op::CtrlX: QTest::keyClick(&g, Qt::Key_X, Qt::ControlModifier); break;
      case Op::Clear: g.WMClear(); break;
      case Op::DeleteKey: QTest::keyClick(&g, Qt::Key_Delete); break;
    }
    EXPECT_EQ(QGuiApplication::clipboard()->text(), tc.clipboard) << tc.name;
    // Both selected cells must share the same fate, which would expose an operation that empties
    // just the current cell.
    EXPECT_EQ(g.Cells(1, 1).isEmpty(), tc.emptied) << tc.name;
    EXPECT_EQ(g.Cells(2, 1).isEmpty(), tc.emptied) << tc.name;
    EXPECT_EQ(g.Cells(0, 1), "r1") << tc.name << ": fixed cells stay";
    EXPECT_EQ(g.Cells(1, 0), "h1") << tc.name;
    EXPECT_EQ(g.Cells(1, 2), "c") << tc.name << ": unselected cells stay";
  }
}

// --- header cells --------------------------------------------------------------

class SuperStringGridHeader : public ::testing::Test {
 protected:
  // The header tests need real section positions, so the grid is shown and pending events are
  // handled before a test computes a click point. An ASSERT that fails here keeps the test body
  // from running.
  void SetUp() override {
    g.SetColCount(4);
    g.SetRowCount(5);
    g.SetFixedCols(1);
    g.resize(400, 200);
    g.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&g));
    QApplication::processEvents();
  }
  // The headers are scroll areas, and their mouse input arrives at the inner viewport. An event
  // sent to the header widget itself would miss the path a real click takes.
  QWidget* ColHeader() { return g.horizontalHeader()->viewport(); }
  QWidget* RowHeader() { return g.verticalHeader()->viewport(); }
  // Turns a grid column into a point in the middle of its header cell. The Qt header counts just
  // the columns that are not fixed, so with one fixed column grid column 2 is section 1. The
  // position is relative to the viewport and so takes scrolling into account.
  QPoint ColMid(int col) {
    const int s = col - g.FixedCols();
    return {g.horizontalHeader()->sectionViewportPosition(s) + g.horizontalHeader()->sectionSize(s) / 2,
            g.horizontalHeader()->height() / 2};
  }
  // The same for rows: with one fixed row, grid row 3 is section 2 of the vertical header.
  QPoint RowMid(int row) {
    const int s = row - g.FixedRows();
    return {g.verticalHeader()->width() / 2,
            g.verticalHeader()->sectionViewportPosition(s) + g.verticalHeader()->sectionSize(s) / 2};
  }
  TSuperStringGrid g;
};

TEST_F(SuperStringGridHeader, ClicksSelectRowsColumnsAndEverything) {
  Click(ColHeader(), ColMid(2));
  // With five rows, one of them fixed, a whole column runs from row 1 to row 4. The caption is not
  // part of the selection.
  EXPECT_EQ(g.Selection(), (TGridRect{2, 1, 2, 4})) << "column header";
  EXPECT_EQ(g.Col(), 2);

  Click(RowHeader(), RowMid(3));
  EXPECT_EQ(g.Selection(), (TGridRect{1, 3, 3, 3})) << "row header";
  Click(RowHeader(), RowMid(1), Qt::ShiftModifier);
  // The earlier click on row 3 is the anchor, so Shift extends upwards to row 1. The rectangle is
  // still given from its smaller row to its larger one.
  EXPECT_EQ(g.Selection(), (TGridRect{1, 1, 3, 3})) << "Shift-click extends over the rows between";
  Click(ColHeader(), ColMid(3), Qt::ShiftModifier);
  // A range cannot run from a row header to a column header, so Shift has no effect here and
  // column 3 is selected as by a plain click.
  EXPECT_EQ(g.Selection(), (TGridRect{3, 1, 3, 4})) << "anchor is a row header: a whole column instead";

  // The corner lies left of the column header and above the row header. It is found by taking x
  // from the vertical header and y from the horizontal one, three pixels inside each.
  const QPoint cornerAt(g.verticalHeader()->x() + 3, g.horizontalHeader()->y() + 3);
  QWidget* corner = g.childAt(cornerAt);
  ASSERT_NE(corner, nullptr);
  Click(corner, QPoint(3, 3));
  EXPECT_EQ(g.Selection(), (TGridRect{1, 1, 3, 4})) << "corner cell";
}

TEST_F(SuperStringGridHeader, DraggingOffThePressedCellSelectsNothing) {
  // Starts from a selection that no header click could give, so that an unwanted change would show
  // at the end.
  g.SetSelection({1, 1, 1, 1});
  SendMouse(ColHeader(), QEvent::MouseButtonPress, ColMid(2));
  EXPECT_TRUE(g.PressedShown());
  EXPECT_EQ(g.PressedCol(), 2);
  // Moving to another column raises the pressed cell while the press goes on. Moving back shows it
  // pressed again, so the grid remembers which cell was pressed until the button is released.
  SendMouse(ColHeader(), QEvent::MouseMove, ColMid(3));
  EXPECT_FALSE(g.PressedShown()) << "raised again off the cell";
  SendMouse(ColHeader(), QEvent::MouseMove, ColMid(2));
  EXPECT_TRUE(g.PressedShown());
  // The button is released over column 3 although column 2 was pressed. Neither is selected,
  // because a click needs the press and the release on the same cell.
  SendMouse(ColHeader(), QEvent::MouseButtonRelease, ColMid(3));
  EXPECT_FALSE(g.PressedShown());
  EXPECT_EQ(g.Selection(), (TGridRect{1, 1, 1, 1}));
}

TEST_F(SuperStringGridHeader, ClickOnASizingBorderSelectsNothing) {
  g.SetOptions(g.Options() | goColSizing);
  g.SetSelection({1, 1, 1, 1});
  const int s = 2 - g.FixedCols();
  // The first x coordinate past the column. Two pixels to the left of it is still inside column 2
  // but within reach of the sizing border, where a press is for resizing and must not select.
  const int right = g.horizontalHeader()->sectionViewportPosition(s) + g.horizontalHeader()->sectionSize(s);
  Click(ColHeader(), QPoint(right - 2, 5));
  EXPECT_EQ(g.Selection(), (TGridRect{1, 1, 1, 1}));
  Click(ColHeader(), ColMid(2));
  EXPECT_EQ(g.Selection(), (TGridRect{2, 1, 2, 4})) << "the middle of the same cell still selects";
}

// A double click sends press, release, double-click and release, as the
// window system delivers it.
void DoubleClick(QWidget* w, QPoint p) {
  // The first press and release form a normal click that already selects. The second press arrives
  // as a double-click event in place of a press, so a handler that waits for two presses would see
  // just one.
  Click(w, p);
  SendMouse(w, QEvent::MouseButtonDblClick, p);
  SendMouse(w, QEvent::MouseButtonRelease, p);
}

TEST_F(SuperStringGridHeader, DoubleClickAnywhereOnTheGridIsReported) {
  g.SetRowCount(3);  // leaves empty space below the rows
  QApplication::processEvents();
  int fired = 0;
  TGridRect selectionWhenFired;
  g.OnDblClick = [&](TSuperStringGrid* sender) {
    // The handler records the selection at the moment it is called, which shows that the first
    // click's selection is in place before the double click is reported.
    EXPECT_EQ(sender, &g);
    ++fired;
    selectionWhenFired = g.Selection();
  };
  QWidget* corner = g.childAt(QPoint(g.verticalHeader()->x() + 3, g.horizontalHeader()->y() + 3));
  ASSERT_NE(corner, nullptr);
  QWidget* cells = g.viewport();
  // Model indexes leave out the fixed cells. With one fixed row and one fixed column, model row 0
  // and column 1 are grid row 1 and column 2, hence the expected {2, 1, 2, 1}.
  const QRect cell = g.visualRect(g.DataModel()->index(0, 1));
  // The order of the cases matters at the end. The point below the last row names no cell, so the
  // expected selection is the one left by the data cell case just before it. With three rows,
  // whole columns end at row 2.
  const struct {
    const char* Place;
    QWidget* On;
    QPoint At;
    TGridRect Selected;  // what the first click of the pair has selected
  } cases[] = {
      {"column header", ColHeader(), ColMid(3), {3, 1, 3, 2}},
      {"row header", RowHeader(), RowMid(2), {1, 2, 3, 2}},
      {"corner", corner, QPoint(3, 3), {1, 1, 3, 2}},
      {"data cell", cells, cell.center(), {2, 1, 2, 1}},
      {"below the last row", cells, QPoint(cell.center().x(), cells->height() - 3), {2, 1, 2, 1}},
  };
  for (const auto& c : cases) {
    fired = 0;
    DoubleClick(c.On, c.At);
    // Exactly one report is expected, although the sequence holds four mouse events and may pass
    // through the header, the corner or the cell area.
    EXPECT_EQ(fired, 1) << c.Place;
    EXPECT_EQ(selectionWhenFired, c.Selected) << c.Place;
  }

  fired = 0;
  // Built by hand because SendMouse sends the left button. No click comes first, since the test is
  // about the double-click event itself.
  QMouseEvent right(QEvent::MouseButtonDblClick, QPointF(ColMid(2)), ColHeader()->mapToGlobal(QPointF(ColMid(2))),
                    Qt::RightButton, Qt::RightButton, Qt::NoModifier);
  QApplication::sendEvent(ColHeader(), &right);
  EXPECT_EQ(fired, 0) << "right button";
}

// --- drawing and sizes -----------------------------------------------------------

TEST(SuperStringGridDrawing, RowColoursAndAlignmentSurviveASort) {
  TSuperStringGrid g;
  g.SetColCount(3);
  g.SetRowCount(4);
  g.SetFixedCols(0);
  // The first column is the sort key, the second names the row and the third holds the text for
  // the alignment check. Sorting by 30, 10, 20 takes row "c" from the top to the bottom.
  const char* rows[3][3] = {{"30", "c", "1"}, {"10", "a", "1"}, {"20", "b", "1"}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) g.SetCells(c, r + 1, rows[r][c]);
  g.SetColAlignment(2, kAlignRight);
  g.SetRowColor(1, QColor(255, 255, 0));
  // RowCount is 4, so the valid rows are 0 to 3 and index 4 is one past the end. Setting it is
  // ignored, and reading it gives an invalid colour, as does -1.
  g.SetRowColor(4, Qt::red);
  EXPECT_FALSE(g.GetRowColor(4).isValid()) << "a row index equal to RowCount changes nothing";
  EXPECT_FALSE(g.GetRowColor(-1).isValid());
  g.resize(300, 150);
  g.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&g));
  // Puts the selection in column 0, so that its highlight does not cover the cells in columns 1
  // and 2 whose pixels are read below.
  g.SetSelection({0, 3, 0, 3});
  g.Sort(false, 0, false);
  QApplication::processEvents();
  ASSERT_EQ(g.Cells(1, 3), "c");

  const QImage img = g.viewport()->grab().toImage();
  // Without fixed columns the column index is the same in the model, while the row loses one for
  // the caption. The rectangles are in viewport coordinates and so match the picture taken of the
  // viewport.
  auto cellRect = [&](int col, int row) { return g.visualRect(g.DataModel()->index(row - 1, col)); };
  const QRect marked = cellRect(1, 3);  // row "c", now the last row
  // Sampled near the right edge, which the short left-aligned text does not reach, so that the row
  // colour is read and not the text.
  EXPECT_EQ(img.pixelColor(marked.right() - 2, marked.center().y()), QColor(255, 255, 0));
  const QRect plain = cellRect(1, 1);
  EXPECT_NE(img.pixelColor(plain.right() - 2, plain.center().y()), QColor(255, 255, 0));

  // The right-aligned column draws its text in the right half of the cell.
  const QRect right = cellRect(2, 1);
  // Right-aligned text leaves the left edge of the cell free, so one pixel inside it gives the
  // fill colour. Any pixel that differs from it counts as text.
  const QColor background = img.pixelColor(right.left() + 1, right.center().y());
  int leftmostInk = right.right();
  for (int x = right.left(); x <= right.right(); ++x)
    for (int y = right.top(); y <= right.bottom(); ++y)
      if (img.pixelColor(x, y) != background) leftmostInk = std::min(leftmostInk, x);
  EXPECT_GT(leftmostInk, right.center().x());
  EXPECT_EQ(g.ColAlignment(2), kAlignRight);
}

TEST(SuperStringGridDrawing, AutoWidthWidensColumnsOnScreen) {
  for (bool autoWidth : {true, false}) {
    TSuperStringGrid g;
    // The setting is made before the grid is shown, and the events handled after showing give the
    // automatic sizing its chance to run.
    g.SetAutoWidth(autoWidth);
    g.resize(600, 150);
    const QString wide = "a rather long text for one column";
    g.SetCells(1, 1, wide);
    g.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&g));
    QApplication::processEvents();
    // The column must hold the measured text and four pixels more. The check is for at least this
    // width, so a wider column is accepted.
    const int needed = g.fontMetrics().horizontalAdvance(wide) + 4;
    if (autoWidth)
      EXPECT_GE(g.ColWidths(1), needed);
    else
      EXPECT_EQ(g.ColWidths(1), g.DefaultColWidth());
    // Column 2 has no text, so it keeps the default width in both passes. The sizing widens the
    // columns that need it and leaves the others alone.
    EXPECT_EQ(g.ColWidths(2), g.DefaultColWidth());
  }
}

// Sized columns, by AutoSizeColumns or by AutoWidth while drawn, show the
// whole text: the drawn text rectangle is as wide as the text and lies in
// the cell, whatever the alignment and with grid lines on or off.
TEST(SuperStringGridDrawing, SizedColumnsDrawTheirWholeText) {
  const QString texts[] = {"00:00:00.003", "TCP/Port 59764<->NetBIOS Session", "Etype, LLC, NovRaw, SNAP"};
  for (bool autoWidth : {false, true})
    for (bool gridLines : {true, false})
      for (uint8_t alignment : {kAlignLeft, kAlignRight, kAlignCenter}) {
        SCOPED_TRACE(testing::Message() << "auto width " << autoWidth << ", grid lines " << gridLines
                                        << ", alignment " << int(alignment));
        TSuperStringGrid g;
        g.SetFixedCols(0);
        g.SetColCount(3);
        g.SetRowCount(2);
        // Ten pixels are far too narrow for these texts, so a column that was not sized could not
        // show its text whole.
        g.SetDefaultColWidth(10);
        g.SetAutoWidth(autoWidth);
        // Clears the two line flags and keeps the other options. Grid lines take space from a
        // cell, so the width has to be enough with them and without them.
        if (!gridLines) g.SetOptions(g.Options() & ~TGridOptions(goVertLine | goHorzLine));
        for (int c = 0; c < 3; ++c) {
          g.SetCells(c, 1, texts[c]);
          g.SetColAlignment(c, alignment);
        }
        std::map<int, QRect> drawn;
        // Records the rectangle passed for each cell of the data row and skips the caption row. A
        // later paint overwrites the entry for the same column.
        g.OnDrawCell = [&](TSuperStringGrid*, QPainter&, int col, int row, const QRect& r, TGridDrawState) {
          if (row == 1) drawn[col] = r;
        };
        g.resize(700, 120);
        g.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&g));
        // The two ways of sizing are kept apart: the explicit call is made just where the
        // automatic one is off.
        if (!autoWidth) g.AutoSizeColumns();
        QApplication::processEvents();
        // Paints made before the sizing have left rectangles from the narrow columns. They are
        // dropped so that the checks see the repaint below, which runs at once and does not wait
        // for the event loop.
        drawn.clear();
        g.viewport()->repaint();
        for (int c = 0; c < 3; ++c) {
          // Must come before drawn[c] is read, since operator[] would add an empty rectangle for a
          // column that was not drawn.
          ASSERT_TRUE(drawn.count(c)) << c;
          EXPECT_EQ(drawn[c].width(), g.fontMetrics().horizontalAdvance(texts[c])) << texts[c].toStdString();
          EXPECT_TRUE(g.CellRect(c, 1).contains(drawn[c])) << texts[c].toStdString();
        }
      }
}

// --- scrolling -------------------------------------------------------------------

namespace {

// The data rows on screen: each cell rectangle in the grid's coordinates,
// with the heading's bottom edge and the viewport's bottom edge.
struct TShownRows {
  // Both edges are the first pixel below the area they end, unlike QRect::bottom(), which is the
  // last pixel inside. A row that starts right below the heading therefore has its top equal to
  // HeadingBottom.
  int HeadingBottom = 0;
  int ViewBottom = 0;
  std::vector<std::pair<int, QRect>> Rows;
};

// Lets a cell write reach the model and the automatic sizing run after it.
void Settle() {
  // Work queued by one pass may queue more work in turn, so one pass need not be enough for a cell
  // write and the sizing that follows it.
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

TShownRows ShownRows(const TSuperStringGrid& g) {
  TShownRows out;
  out.HeadingBottom = g.horizontalHeader()->geometry().bottom() + 1;
  out.ViewBottom = g.viewport()->geometry().bottom() + 1;
  for (int r = g.FixedRows(); r < g.RowCount(); ++r) {
    const QRect cell = g.CellRect(g.FixedCols(), r);
    // These limits are in viewport coordinates. A row that shows even one pixel is kept, so a
    // cut-off first or last row is still seen by the tests; rows without a valid rectangle or
    // fully outside are skipped.
    if (!cell.isValid() || cell.bottom() < 0 || cell.top() >= g.viewport()->height()) continue;
    // Moved into the grid's coordinates so that it can be compared with the heading, which lies
    // outside the viewport. Rows are added in ascending order, so front() is the topmost and
    // back() the lowest one on screen.
    out.Rows.emplace_back(r, cell.translated(g.viewport()->pos()));
  }
  return out;
}

}  // namespace

// However the last page is reached, it starts with a whole row right below
// the heading, as every other page does, and shows the last row whole.
TEST(SuperStringGridScrolling, LastPageStartsWithAWholeRowBelowTheHeading) {
  enum class TWay { ScrollBar, CtrlEnd, SelectLastRow };
  for (int fixedCols : {0, 1})
    for (TWay way : {TWay::ScrollBar, TWay::CtrlEnd, TWay::SelectLastRow}) {
      SCOPED_TRACE(testing::Message() << "fixed columns " << fixedCols << ", way " << int(way));
      TSuperStringGrid g;
      g.SetColCount(3);
      g.SetFixedCols(fixedCols);
      // One caption and 200 data rows, so the last grid row is 200 and its model row is 199.
      g.SetRowCount(201);
      for (int r = 0; r < g.RowCount(); ++r)
        for (int c = 0; c < 3; ++c) g.SetCells(c, r, QString::number(r * 10 + c));
      // A viewport that holds a whole number of rows plus a part of one.
      g.resize(300, 250);
      g.show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&g));
      QApplication::processEvents();
      const int rowHeight = g.RowHeights(1);
      // If the rows filled the viewport exactly, the last page would be aligned without any
      // special handling and the test would show nothing.
      ASSERT_NE(g.viewport()->height() % rowHeight, 0);
      switch (way) {
        case TWay::ScrollBar:
          g.verticalScrollBar()->setValue(g.verticalScrollBar()->maximum());
          break;
        case TWay::CtrlEnd:
          g.setFocus();
          QTest::keyClick(&g, Qt::Key_End, Qt::ControlModifier);
          break;
        case TWay::SelectLastRow:
          // The selection uses grid rows and columns with both ends included, while the index
          // given to scrollTo is a model row, one less because of the caption.
          g.SetSelection({fixedCols, 200, 2, 200});
          g.scrollTo(g.DataModel()->index(199, 0));
          break;
      }
      QApplication::processEvents();
      // Each of the three ways must end at the scroll bar's maximum, so that the checks below look
      // at the same page.
      ASSERT_EQ(g.verticalScrollBar()->value(), g.verticalScrollBar()->maximum());
      const TShownRows shown = ShownRows(g);
      ASSERT_FALSE(shown.Rows.empty());
      EXPECT_EQ(shown.Rows.front().second.top(), shown.HeadingBottom) << "first row " << shown.Rows.front().first;
      for (const auto& [row, rect] : shown.Rows) EXPECT_GE(rect.top(), shown.HeadingBottom) << row;
      EXPECT_EQ(shown.Rows.back().first, 200);
      // QRect::bottom() is the last pixel inside the row, so one is added before comparing it with
      // the exclusive lower edge of the viewport.
      EXPECT_LE(shown.Rows.back().second.bottom() + 1, shown.ViewBottom) << "the last row is whole";

      // A slightly taller window keeps the same last page, still aligned.
      const int top = shown.Rows.front().first;
      // Grows the window by half of what is missing for one more row. With rows of 24 pixels and
      // 10 left over, 14 are missing and 7 are added; the remainder of 17 is still less than a
      // row, so the same rows must make up the last page.
      g.resize(300, 250 + (rowHeight - g.viewport()->height() % rowHeight) / 2);
      QApplication::processEvents();
      ASSERT_EQ(g.verticalScrollBar()->value(), g.verticalScrollBar()->maximum());
      const TShownRows taller = ShownRows(g);
      ASSERT_FALSE(taller.Rows.empty());
      EXPECT_EQ(taller.Rows.front().first, top);
      EXPECT_EQ(taller.Rows.front().second.top(), taller.HeadingBottom);

      // One row back up, the page starts one row higher.
      g.verticalScrollBar()->setValue(g.verticalScrollBar()->maximum() - 1);
      QApplication::processEvents();
      const TShownRows up = ShownRows(g);
      ASSERT_FALSE(up.Rows.empty());
      EXPECT_EQ(up.Rows.front().first, shown.Rows.front().first - 1);
      EXPECT_EQ(up.Rows.front().second.top(), up.HeadingBottom);
    }
}

// A hidden row or column keeps the size it had: the automatic sizing, which
// only grows what is on screen, does not take it for a zero-sized one and
// shrink it to its text, so it comes back with that size.
TEST(SuperStringGridScrolling, HiddenRowsAndColumnsComeBackWithTheirSize) {
  struct TCase {
    const char* name;
    bool row;
    int rows;    // RowCount, one fixed row
    // The same number is used as a row or as a column, depending on the row flag. It is also read
    // as both in the size checks before hiding, so it must be valid in either sense.
    int hidden;  // grid row or column
  };
  const TCase cases[] = {
      {"a row between shown ones", true, 4, 2},
      {"the only data row", true, 2, 1},
      {"a column between shown ones", false, 4, 1},
  };
  for (const TCase& tc : cases) {
    SCOPED_TRACE(tc.name);
    TSuperStringGrid g;
    g.SetFixedCols(0);
    g.SetColCount(3);
    g.SetRowCount(tc.rows);
    // A font whose fitted row height and column width are below the defaults.
    QFont small(QStringLiteral("Liberation Sans"));
    small.setPixelSize(9);
    g.setFont(small);
    // The test depends on the fitted sizes being below the defaults. If the text needed as much
    // room as the default, a row shrunk to its text could not be told from one that kept its size.
    ASSERT_LT(g.HeightForText(QFontMetrics(small).height()), g.DefaultRowHeight());
    ASSERT_LT(g.WidthForText(QFontMetrics(small).horizontalAdvance("7")), g.DefaultColWidth());
    for (int r = 0; r < tc.rows; ++r)
      for (int c = 0; c < 3; ++c) g.SetCells(c, r, "7");
    g.resize(300, 150);
    g.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&g));
    QApplication::processEvents();
    ASSERT_EQ(g.RowHeights(tc.hidden), g.DefaultRowHeight());
    ASSERT_EQ(g.ColWidths(tc.hidden), g.DefaultColWidth());
    auto hide = [&](bool on) {
      // Qt hides by header section, so a grid row loses the fixed row first. The column needs no
      // such step because FixedCols is 0 here.
      if (tc.row)
        g.setRowHidden(tc.hidden - g.FixedRows(), on);
      else
        g.setColumnHidden(tc.hidden, on);
      Settle();
    };
    hide(true);
    // The write goes to the last row and column 1. In the second case that is inside the hidden
    // row and in the third inside the hidden column, so the sizing is prompted while the hidden
    // one has no size on screen.
    g.SetCells(1, tc.rows - 1, "8");  // written meanwhile, as a window reorders its rows
    Settle();
    hide(false);
    if (tc.row)
      EXPECT_EQ(g.RowHeights(tc.hidden), g.DefaultRowHeight());
    else
      EXPECT_EQ(g.ColWidths(tc.hidden), g.DefaultColWidth());
    const TShownRows shown = ShownRows(g);
    // The data rows must all be on screen again, which is RowCount less the caption: three rows
    // for a count of 4, one for a count of 2.
    ASSERT_EQ(shown.Rows.size(), size_t(tc.rows - 1));
    int top = shown.HeadingBottom;
    for (const auto& [r, rect] : shown.Rows) {
      EXPECT_EQ(rect.top(), top) << r;
      // A cell rectangle leaves out the grid line, while the distance between two rows includes
      // it. The height is therefore smaller than the step added to top below.
      EXPECT_EQ(rect.height(), g.DefaultRowHeight() - g.GridLineWidth()) << r;
      top += g.DefaultRowHeight();
    }
  }
}

TEST(SuperStringGridCounts, ShrinkingKeepsTextsAndReportsOldCounts) {
  TSuperStringGrid g;
  std::vector<int> oldRows, oldCols;
  // The handlers receive the count from before the change. A new grid has five rows and five
  // columns, so the first value in each list is 5.
  g.OnRowCountChange = [&](TSuperStringGrid*, int old) { oldRows.push_back(old); };
  g.OnColCountChange = [&](TSuperStringGrid*, int old) { oldCols.push_back(old); };
  g.SetRowCount(10);
  // Written in the last row and the last column, so that it falls outside both counts when they
  // shrink.
  g.SetCells(4, 9, "last");
  g.SetColAlignment(4, kAlignCenter);
  g.SetRowCount(3);
  g.SetColCount(2);
  // The model holds data rows only, so three grid rows with one caption give two.
  EXPECT_EQ(g.DataModel()->rowCount(), 2);
  EXPECT_EQ(g.DataModel()->columnCount(), 2);
  g.SetRowCount(10);
  g.SetColCount(5);
  EXPECT_EQ(g.Cells(4, 9), "last");
  // Texts outlive a smaller count but alignments do not. Column 4 was centred before it was
  // removed and comes back with the default left alignment.
  EXPECT_EQ(g.ColAlignment(4), kAlignLeft) << "alignments are sized with ColCount";
  // The row count went from 5 to 10, 3 and 10, and each step reports the value it left. The change
  // to one row below comes after this check and so is not in the list.
  EXPECT_EQ(oldRows, (std::vector<int>{5, 10, 3}));
  EXPECT_EQ(oldCols, (std::vector<int>{5, 2}));
  // A single row cannot be both the caption and the rest of the grid, so the number of fixed rows
  // drops to 0.
  g.SetRowCount(1);
  EXPECT_EQ(g.FixedRows(), 0) << "fixed rows stay below RowCount";
}

// --- the current cell -------------------------------------------------------------

namespace {

// Whether a cell shows its text: away from its edges (the focus frame) it
// holds more than the one colour it is filled with.
bool ShowsText(const QImage& img, const QRect& cell) {
  // The cell must be more than six pixels wide and high, or nothing is left after removing three
  // pixels on each side. The top left pixel of the rest is taken as the fill colour, so it must
  // lie clear of the text.
  const QRect inner = cell.adjusted(3, 3, -3, -3);
  const QColor fill = img.pixelColor(inner.topLeft());
  for (int y = inner.top(); y <= inner.bottom(); ++y)
    for (int x = inner.left(); x <= inner.right(); ++x)
      if (img.pixelColor(x, y) != fill) return true;
  return false;
}

}  // namespace

// The current cell is always part of the selection, as in the string grid,
// so the focused grid draws it highlighted with its text, whatever moved it.
TEST(SuperStringGridCurrentCell, StaysSelectedAndShowsItsTextWhenRowsColumnsOrTheFocusMoveIt) {
  const struct {
    const char* Name;
    TGridRect Before;  // the selection; its bottom-right cell is the current one
    // The step that moves the current cell. It runs after the selection is set, on a grid that
    // already has the focus.
    std::function<void(TSuperStringGrid&)> Change;
    int Col, Row;  // where the current cell ends
  } cases[] = {
      {"rows removed under it", {2, 9, 2, 9}, [](TSuperStringGrid& g) { g.SetRowCount(4); }, 2, 3},
      {"down to one row and back", {3, 6, 3, 6},
       [](TSuperStringGrid& g) {
         g.SetRowCount(2);
         // Growing again does not take the current cell back to row 6; it stays at row 1, where
         // the smaller count had put it.
         g.SetRowCount(10);
       },
       3, 1},
      {"columns removed under it", {4, 2, 4, 2}, [](TSuperStringGrid& g) { g.SetColCount(3); }, 2, 2},
      {"focus without a current cell", {1, 1, 1, 1},
       [](TSuperStringGrid& g) {
         g.clearFocus();
         // Clears the current index along with the selection. The focus is given up first, because
         // setFocus on a widget that already has it would bring no focus event; when it returns,
         // the first data cell becomes current.
         g.selectionModel()->clear();
         g.setFocus(Qt::TabFocusReason);
       },
       0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TSuperStringGrid g;
    g.SetFixedCols(0);
    g.SetColCount(5);
    g.SetRowCount(10);
    for (int r = 1; r < 10; ++r)
      for (int col = 0; col < 5; ++col) g.SetCells(col, r, QStringLiteral("r%1c%2").arg(r).arg(col));
    g.resize(400, 260);
    g.show();
    g.activateWindow();
    // A widget has the keyboard focus only in an active window, so waiting for the window to be
    // merely visible would not be enough here.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&g));
    g.setFocus();
    g.SetSelection(c.Before);
    c.Change(g);
    QApplication::processEvents();
    ASSERT_TRUE(g.hasFocus());
    EXPECT_EQ(g.Col(), c.Col);
    EXPECT_EQ(g.Row(), c.Row);
    // The selection must be exactly the one current cell, with nothing left over from the
    // rectangle before the change.
    EXPECT_EQ(g.Selection(), (TGridRect{c.Col, c.Row, c.Col, c.Row}));
    // Asks the Qt selection model as well, since the highlight is drawn from its state and not
    // from the grid's own rectangle.
    EXPECT_TRUE(g.selectionModel()->isSelected(g.currentIndex()));
    const QImage img = g.viewport()->grab().toImage();
    EXPECT_TRUE(ShowsText(img, g.CellRect(c.Col, c.Row))) << g.Cells(c.Col, c.Row).toStdString();
  }
}
