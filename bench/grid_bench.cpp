// Fill and sort times of the string grid at the size of a large station
// table. Prints its figures; asserts nothing.
#include <QApplication>
#include <QElapsedTimer>
#include <QLocale>

#include <cstdio>
#include <cstdlib>

#include "library/SuperStringGrid.h"

int main(int argc, char** argv) {
  // The last argument 0 keeps a platform the caller has already chosen. The variable must be set
  // before the application object is built, since Qt reads it there.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  const int rows = argc > 1 ? std::atoi(argv[1]) : 200000;
  constexpr int kCols = 8;

  TSuperStringGrid grid;
  grid.resize(800, 600);
  grid.show();
  QApplication::processEvents();

  // The texts are made first so that only the grid's own work is timed.
  std::vector<QString> counts(rows), names(rows);
  for (int r = 0; r < rows; ++r) {
    // The unsigned product wraps at 2^32 by design, which scatters the values but repeats them on
    // every run: row 1 gets 54,435,579 and the name station-579. With at most 5000 names, the text
    // sort meets many equal keys.
    const unsigned v = (static_cast<unsigned>(r) * 2654435761u) % 100000007u;
    counts[r] = QLocale().toString(static_cast<qlonglong>(v));
    names[r] = QStringLiteral("station-%1").arg(v % 5000);
  }

  QElapsedTimer t;
  t.start();
  grid.SetColCount(kCols);
  // One row more than the data, because the fill starts at row 1 and leaves row 0 without texts.
  grid.SetRowCount(rows + 1);
  for (int r = 0; r < rows; ++r) {
    grid.SetCells(0, r + 1, names[r]);
    for (int c = 1; c < kCols; ++c) grid.SetCells(c, r + 1, counts[(r + c) % rows]);
  }
  // Pending repaints are handled before the clock is read, so they count towards the fill.
  QApplication::processEvents();
  const qint64 fill = t.restart();
  grid.Sort(true, 1, false);
  QApplication::processEvents();
  const qint64 numberSort = t.restart();
  grid.Sort(false, 0, true);
  QApplication::processEvents();
  const qint64 textSort = t.restart();
  // The same sort again measures the cost on rows already in order.
  grid.Sort(false, 0, true);
  const qint64 repeated = t.restart();
  grid.AutoSizeCol(2);
  const qint64 autoSize = t.restart();

  std::printf("rows %d x %d columns\n", rows, kCols);
  std::printf("fill          %6lld ms\n", static_cast<long long>(fill));
  std::printf("number sort   %6lld ms\n", static_cast<long long>(numberSort));
  std::printf("text sort     %6lld ms\n", static_cast<long long>(textSort));
  std::printf("same sort     %6lld ms\n", static_cast<long long>(repeated));
  std::printf("auto size col %6lld ms\n", static_cast<long long>(autoSize));
  return 0;
}
