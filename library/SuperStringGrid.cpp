/*
 * Shows a table of texts with fixed rows and columns on top of QTableView. The texts live in
 * FCells, indexed by row and then column over the whole grid, fixed cells included; the model,
 * headers, corner and delegate hold none and ask the grid for them. The model knows only the data
 * cells, so grid coordinates are shifted by FFixedRows and FFixedCols on the way in and out.
 * Writes to cells start a zero-delay timer that refreshes the view once, and a second one grows
 * rows and columns to their texts. Mouse events on the fixed cells are caught before the headers
 * see them and become selections, while sorting and moving reorder the store itself.
 */
#include "library/SuperStringGrid.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHash>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QStyleOptionHeader>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

// ---------------------------------------------------------------------------
// Model: a window onto the grid's data cells; the texts stay in the grid.

class TSuperStringGridModel : public QAbstractTableModel {
 public:
  explicit TSuperStringGridModel(TSuperStringGrid* grid) : QAbstractTableModel(grid), FGrid(grid) {}

  // Only data rows count: with FRowCount 5 and FFixedRows 1 the model has 4 rows, and model row 0
  // is grid row 1. A valid parent gets 0 because a table has no child rows.
  int rowCount(const QModelIndex& parent = QModelIndex()) const override {
    return parent.isValid() ? 0 : FGrid->FRowCount - FGrid->FFixedRows;
  }
  int columnCount(const QModelIndex& parent = QModelIndex()) const override {
    return parent.isValid() ? 0 : FGrid->FColCount - FGrid->FFixedCols;
  }
  // Only the text is answered here. Fonts, colours and alignment do not travel through model
  // roles; the delegate hands painting to PaintDataCell, which looks them up in the grid.
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
    return FGrid->Cells(index.column() + FGrid->FFixedCols, index.row() + FGrid->FFixedRows);
  }
  // No dataChanged is emitted at once: SetCells starts the update timer, and AllChanged then
  // reports the edit together with any others made in the same turn of the event loop.
  bool setData(const QModelIndex& index, const QVariant& value, int role) override {
    if (!index.isValid() || role != Qt::EditRole) return false;
    FGrid->SetCells(index.column() + FGrid->FFixedCols, index.row() + FGrid->FFixedRows,
                    value.toString());
    return true;
  }
  // Gives the text of the first fixed row or column only. The painted headings do not use it,
  // since paintSection draws every fixed cell through PaintFixedCell.
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (role != Qt::DisplayRole || section < 0) return {};
    if (orientation == Qt::Horizontal)
      return FGrid->FFixedRows > 0 ? FGrid->Cells(section + FGrid->FFixedCols, 0) : QString();
    return FGrid->FFixedCols > 0 ? FGrid->Cells(0, section + FGrid->FFixedRows) : QString();
  }
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (FGrid->FOptions & goEditing) f |= Qt::ItemIsEditable;
    return f;
  }

  // These wrappers open the protected begin and end calls to the grid. The grid must change its
  // counts between the two, so that rowCount and columnCount answer with the old size before the
  // change and the new one after it, as Qt's views expect.
  void BeginInsertRows(int first, int last) { beginInsertRows(QModelIndex(), first, last); }
  void EndInsertRows() { endInsertRows(); }
  void BeginRemoveRows(int first, int last) { beginRemoveRows(QModelIndex(), first, last); }
  void EndRemoveRows() { endRemoveRows(); }
  void BeginInsertColumns(int first, int last) { beginInsertColumns(QModelIndex(), first, last); }
  void EndInsertColumns() { endInsertColumns(); }
  void BeginRemoveColumns(int first, int last) { beginRemoveColumns(QModelIndex(), first, last); }
  void EndRemoveColumns() { endRemoveColumns(); }

  // Reports every data cell and heading as changed without resetting the model, so the selection
  // and scroll position survive. The checks keep an empty model from sending ranges that end at
  // -1.
  void AllChanged() {
    const int rows = rowCount(), cols = columnCount();
    if (rows > 0 && cols > 0) emit dataChanged(index(0, 0), index(rows - 1, cols - 1));
    if (cols > 0) emit headerDataChanged(Qt::Horizontal, 0, cols - 1);
    if (rows > 0) emit headerDataChanged(Qt::Vertical, 0, rows - 1);
  }

 private:
  TSuperStringGrid* FGrid;
};

// ---------------------------------------------------------------------------
// Header showing the fixed rows (horizontal) or fixed columns (vertical) of
// each section; the grid paints the cells so that they look like its own.

class TSuperGridHeader : public QHeaderView {
 public:
  TSuperGridHeader(Qt::Orientation o, TSuperStringGrid* grid) : QHeaderView(o, grid), FGrid(grid) {}

 protected:
  // One header section covers all the fixed cells of its column or row. With fixed row heights 20
  // and 30, the section of a column is painted as two cells, the second starting 20 pixels below
  // the first.
  void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override {
    if (!rect.isValid()) return;
    const bool horizontal = orientation() == Qt::Horizontal;
    const auto part =
        horizontal ? TSuperStringGrid::THeaderPart::ColHeader : TSuperStringGrid::THeaderPart::RowHeader;
    if (horizontal) {
      const int col = logicalIndex + FGrid->FFixedCols;
      int top = rect.top();
      for (int r = 0; r < FGrid->FFixedRows; ++r) {
        const int h = FGrid->FFixedRowHeights[r];
        // A cell looks pressed only while FPressedShown is set; HeaderMouse clears that when the
        // pointer is dragged off the cell, although the press itself is still being tracked.
        const bool pressed = FGrid->FPressedShown && FGrid->FPressedPart == part &&
                             FGrid->FPressedCol == col && FGrid->FPressedRow == r;
        FGrid->PaintFixedCell(painter, this, QRect(rect.left(), top, rect.width(), h), col, r, pressed);
        top += h;
      }
    } else {
      const int row = logicalIndex + FGrid->FFixedRows;
      int left = rect.left();
      for (int c = 0; c < FGrid->FFixedCols; ++c) {
        const int w = FGrid->FFixedColWidths[c];
        const bool pressed = FGrid->FPressedShown && FGrid->FPressedPart == part &&
                             FGrid->FPressedCol == c && FGrid->FPressedRow == row;
        FGrid->PaintFixedCell(painter, this, QRect(left, rect.top(), w, rect.height()), c, row, pressed);
        left += w;
      }
    }
  }

 private:
  TSuperStringGrid* FGrid;
};

// The cells where fixed rows and fixed columns meet.
class TSuperGridCorner : public QWidget {
 public:
  explicit TSuperGridCorner(TSuperStringGrid* grid) : QWidget(grid), FGrid(grid) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    int top = 0;
    for (int r = 0; r < FGrid->FFixedRows; ++r) {
      int left = 0;
      const int h = FGrid->FFixedRowHeights[r];
      for (int c = 0; c < FGrid->FFixedCols; ++c) {
        const int w = FGrid->FFixedColWidths[c];
        const bool pressed = FGrid->FPressedShown &&
                             FGrid->FPressedPart == TSuperStringGrid::THeaderPart::Corner &&
                             FGrid->FPressedCol == c && FGrid->FPressedRow == r;
        FGrid->PaintFixedCell(&painter, this, QRect(left, top, w, h), c, r, pressed);
        left += w;
      }
      top += h;
    }
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (!FGrid->HeaderMouse(TSuperStringGrid::THeaderPart::Corner, this, e)) QWidget::mousePressEvent(e);
  }
  // Qt sends the second press of a double click as this event instead of a press. Passing it on as
  // a press first lets the following release find a tracked cell; then the grid's OnDblClick is
  // told.
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    mousePressEvent(e);
    FGrid->DblClick(e);
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    if (!FGrid->HeaderMouse(TSuperStringGrid::THeaderPart::Corner, this, e)) QWidget::mouseMoveEvent(e);
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (!FGrid->HeaderMouse(TSuperStringGrid::THeaderPart::Corner, this, e)) QWidget::mouseReleaseEvent(e);
  }

 private:
  TSuperStringGrid* FGrid;
};

// Translates the view's style state into the grid's draw flags and passes painting on in grid
// coordinates. Editors come from QStyledItemDelegate unchanged and write back through the model's
// setData.
class TSuperGridDelegate : public QStyledItemDelegate {
 public:
  explicit TSuperGridDelegate(TSuperStringGrid* grid) : QStyledItemDelegate(grid), FGrid(grid) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    TGridDrawState state;
    if (option.state & QStyle::State_Selected) state |= gdSelected;
    if (option.state & QStyle::State_HasFocus) state |= gdFocused;
    FGrid->PaintDataCell(painter, option.rect, index.column() + FGrid->FFixedCols,
                         index.row() + FGrid->FFixedRows, state);
  }

 private:
  TSuperStringGrid* FGrid;
};

// ---------------------------------------------------------------------------

namespace {

// Cells returns a reference, so a cell without stored text needs an object that outlives the call;
// this one serves them all.
const QString kEmpty;

// Hoare quicksort of rows L..R by precomputed keys. The partitions are
// disjoint, so an explicit stack gives the same order as the recursion while
// keeping deep partitionings off the call stack.
template <class K, class Less, class Swap>
void HoareSort(std::vector<K>& keys, int L, int R, Less less, Swap swapRows) {
  std::vector<std::pair<int, int>> pending{{L, R}};
  while (!pending.empty()) {
    auto [l, r] = pending.back();
    pending.pop_back();
    int i;
    do {
      i = l;
      int j = r;
      // The pivot is a copy because the swaps below may move the key it was taken from. For keys
      // 3, 1, 2 the pivot is 1: the first pass swaps 3 and 1, and the next pass, over the last two
      // keys with pivot 3, gives 1, 2, 3.
      const K pivot = keys[(l + r) / 2];
      do {
        while (i < r && less(keys[i], pivot)) ++i;
        while (j > l && less(pivot, keys[j])) --j;
        if (i <= j) {
          // Keys and rows are exchanged together, so keys[i] stays the key of row i. Keys equal to
          // the pivot are exchanged too, so the sort is not stable: two rows with equal keys
          // change places.
          if (i != j) {
            std::swap(keys[i], keys[j]);
            swapRows(i, j);
          }
          ++i;
          --j;
        }
      } while (i <= j);
      // The left part is put aside and the loop goes on with the right one, from i to r. Parts of
      // a single row are never put aside.
      if (l < j) pending.emplace_back(l, j);
      l = i;
    } while (i < r);
  }
}

// Drops group separators and the first percent sign before reading the number. Where the separator
// is a comma, "1,250 %" becomes 1250. Text that is no number, or no finite one, counts as 0; a NaN
// let through would compare false with everything and spoil the sort order.
double NumericKey(const QLocale& loc, const QString& groupSep, QString text) {
  if (!groupSep.isEmpty()) text.remove(groupSep);
  const qsizetype pct = text.indexOf(QLatin1Char('%'));
  if (pct >= 0) text.remove(pct, 1);
  bool ok = false;
  const double v = loc.toDouble(QStringView(text).trimmed(), &ok);
  return ok && std::isfinite(v) ? v : 0.0;
}

int Sum(const std::vector<int>& v) {
  int s = 0;
  for (int x : v) s += x;
  return s;
}

}  // namespace

TSuperStringGrid::TSuperStringGrid(QWidget* parent) : QTableView(parent) {
  // The model, headers, delegate and corner are given the grid as parent, so Qt deletes them with
  // it and the destructor has nothing to do.
  FModel = new TSuperStringGridModel(this);
  FColHeader = new TSuperGridHeader(Qt::Horizontal, this);
  FRowHeader = new TSuperGridHeader(Qt::Vertical, this);
  FFixedRowHeights.assign(FFixedRows, FDefaultRowHeight);
  FFixedColWidths.assign(FFixedCols, FDefaultColWidth);
  FColAlignments.assign(FColCount, kAlignLeft);
  FRowColors.assign(FRowCount, QColor());
  for (QHeaderView* h : {static_cast<QHeaderView*>(FColHeader), static_cast<QHeaderView*>(FRowHeader)}) {
    // The grid tracks presses on fixed cells itself in HeaderMouse, so the header's own clicking
    // and highlighting are turned off.
    h->setSectionsClickable(false);
    h->setHighlightSections(false);
    h->setTextElideMode(Qt::ElideNone);
    h->setMinimumSectionSize(1);
  }
  FColHeader->setDefaultSectionSize(FDefaultColWidth);
  FRowHeader->setDefaultSectionSize(FDefaultRowHeight);
  setHorizontalHeader(FColHeader);
  setVerticalHeader(FRowHeader);
  setItemDelegate(new TSuperGridDelegate(this));
  setModel(FModel);
  setWordWrap(false);
  FCorner = new TSuperGridCorner(this);
  // A header is a scroll area whose mouse events arrive at its viewport, so the filter has to sit
  // there and not on the header itself.
  FColHeader->viewport()->installEventFilter(this);
  FRowHeader->viewport()->installEventFilter(this);
  // A resized column can bring others into view, and with FAutoWidth on, one dragged narrower than
  // its visible text grows back. The resize made by that fit schedules one more pass, which finds
  // nothing to widen, so it settles.
  connect(FColHeader, &QHeaderView::sectionResized, this, [this] { ScheduleFit(); });

  FFixedFont = font();
  FColHeader->setFont(FFixedFont);
  FRowHeader->setFont(FFixedFont);
  SetOptions(TGridOptions(goFixedVertLine) | goFixedHorzLine | goVertLine | goHorzLine | goRangeSelect |
             goDrawFocusSelected);
  resize(345, 105);

  // A single shot with no delay fires once the event loop is reached again, so filling thousands
  // of cells in one go costs one refresh.
  FUpdateTimer.setSingleShot(true);
  FUpdateTimer.setInterval(0);
  connect(&FUpdateTimer, &QTimer::timeout, this, [this] {
    FModel->AllChanged();
    FColHeader->viewport()->update();
    FRowHeader->viewport()->update();
    FCorner->update();
    ScheduleFit();
  });
  FFitTimer.setSingleShot(true);
  FFitTimer.setInterval(0);
  connect(&FFitTimer, &QTimer::timeout, this, [this] { FitVisibleCells(); });

  UpdateHeaderSizes();
  // Starts on the first data cell. This needs the selection model that setModel made, so it comes
  // after it.
  SetSelection({FFixedCols, FFixedRows, FFixedCols, FFixedRows});
}

TSuperStringGrid::~TSuperStringGrid() = default;

QAbstractItemModel* TSuperStringGrid::DataModel() const { return FModel; }

// --- store ------------------------------------------------------------------

const QString& TSuperStringGrid::Cells(int ACol, int ARow) const {
  // The column is not checked against FColCount: texts may be stored beyond the last shown column
  // and read back, for instance as sort keys. The reference points into the store and holds only
  // until the store grows or is reordered.
  if (ACol < 0 || ARow < 0 || static_cast<size_t>(ARow) >= FCells.size()) return kEmpty;
  const auto& row = FCells[ARow];
  return static_cast<size_t>(ACol) < row.size() ? row[ACol] : kEmpty;
}

// Grows the list of rows as far as ARow, which callers must have checked to be 0 or more. A later
// growth invalidates the returned reference.
std::vector<QString>& TSuperStringGrid::RowStore(int ARow) {
  if (static_cast<size_t>(ARow) >= FCells.size()) FCells.resize(static_cast<size_t>(ARow) + 1);
  return FCells[ARow];
}

void TSuperStringGrid::SetCells(int ACol, int ARow, const QString& Text) {
  if (ACol < 0 || ARow < 0) return;
  // Clearing a cell that is already empty returns here, so it neither enlarges the store nor
  // causes a refresh.
  if (Text.isEmpty() && Cells(ACol, ARow).isEmpty()) return;
  auto& row = RowStore(ARow);
  if (static_cast<size_t>(ACol) >= row.size()) row.resize(static_cast<size_t>(ACol) + 1);
  row[ACol] = Text;
  ContentChanged();
}

void TSuperStringGrid::ContentChanged() {
  if (!FUpdateTimer.isActive()) FUpdateTimer.start();
}

void TSuperStringGrid::ScheduleFit() {
  // Costs nothing while both automatic sizes are off. A fit already waiting will cover this
  // request too, as it reads the sizes and texts only when it runs.
  if ((FAutoWidth || FAutoHeight) && !FFitTimer.isActive()) FFitTimer.start();
}

// --- counts -----------------------------------------------------------------

void TSuperStringGrid::SetRowCount(int Value) {
  Value = std::max(Value, 1);
  if (Value == FRowCount) return;
  const int oldRows = FRowCount;
  // At least one data row must remain, so the fixed rows give way first. With 5 rows, 2 of them
  // fixed, a new count of 2 leaves 1 fixed row; the 4 data rows then shrink to 1.
  if (Value <= FFixedRows) SetFixedRows(Value - 1);
  const int oldData = FRowCount - FFixedRows;
  const int newData = Value - FFixedRows;
  if (newData > oldData) {
    // The count changes between the model's begin and end calls. The texts in FCells are not cut
    // when rows go, so they show again if the count grows back; row colours beyond the new count
    // are lost in SizeChanged.
    FModel->BeginInsertRows(oldData, newData - 1);
    FRowCount = Value;
    FModel->EndInsertRows();
  } else if (newData < oldData) {
    FModel->BeginRemoveRows(newData, oldData - 1);
    FRowCount = Value;
    FModel->EndRemoveRows();
  }
  FRowCount = Value;
  // Removing rows can move the current cell without selecting it, so the pair is brought together
  // again before any change handler runs.
  KeepCurrentSelected();
  SizeChanged(FColCount, oldRows);
}

void TSuperStringGrid::SetColCount(int Value) {
  Value = std::max(Value, 1);
  if (Value == FColCount) return;
  const int oldCols = FColCount;
  // As with rows, the fixed columns shrink first, so that one data column is left whatever the new
  // count.
  if (Value <= FFixedCols) SetFixedCols(Value - 1);
  const int oldData = FColCount - FFixedCols;
  const int newData = Value - FFixedCols;
  if (newData > oldData) {
    FModel->BeginInsertColumns(oldData, newData - 1);
    FColCount = Value;
    FModel->EndInsertColumns();
  } else if (newData < oldData) {
    FModel->BeginRemoveColumns(newData, oldData - 1);
    FColCount = Value;
    FModel->EndRemoveColumns();
  }
  FColCount = Value;
  KeepCurrentSelected();
  SizeChanged(oldCols, FRowCount);
}

// Alignments and colours are resized before the handlers are called, so a handler can already set
// them for the new columns or rows. The caller passes the present count for the direction that did
// not change, which skips that branch.
void TSuperStringGrid::SizeChanged(int OldColCount, int OldRowCount) {
  if (FColCount != OldColCount) {
    FColAlignments.resize(FColCount, kAlignLeft);
    if (OnColCountChange) OnColCountChange(this, OldColCount);
  }
  if (FRowCount != OldRowCount) {
    FRowColors.resize(FRowCount, QColor());
    if (OnRowCountChange) OnRowCountChange(this, OldRowCount);
  }
  ScheduleFit();
}

void TSuperStringGrid::SetFixedRows(int Value) {
  // The upper limit of FRowCount - 1 keeps one data row at all times.
  Value = std::clamp(Value, 0, FRowCount - 1);
  if (Value == FFixedRows) return;
  if (Value > FFixedRows) {
    const int k = Value - FFixedRows;
    // Rows becoming fixed leave the header, so their heights are copied before the model removes
    // the sections. Going from 1 to 3 fixed rows takes over the heights of sections 0 and 1.
    for (int i = 0; i < k; ++i) FFixedRowHeights.push_back(FRowHeader->sectionSize(i));
    FModel->BeginRemoveRows(0, k - 1);
    FFixedRows = Value;
    FModel->EndRemoveRows();
  } else {
    const int k = FFixedRows - Value;
    // The reverse way: heights past the new count are kept aside while the model inserts the rows
    // at its front. They can be given back only after EndInsertRows, when the header has sections
    // for them.
    std::vector<int> moved(FFixedRowHeights.begin() + Value, FFixedRowHeights.end());
    FFixedRowHeights.resize(Value);
    FModel->BeginInsertRows(0, k - 1);
    FFixedRows = Value;
    FModel->EndInsertRows();
    for (int i = 0; i < k; ++i) FRowHeader->resizeSection(i, moved[i]);
  }
  KeepCurrentSelected();
  UpdateHeaderSizes();
  ContentChanged();
}

void TSuperStringGrid::SetFixedCols(int Value) {
  Value = std::clamp(Value, 0, FColCount - 1);
  if (Value == FFixedCols) return;
  if (Value > FFixedCols) {
    const int k = Value - FFixedCols;
    // Widths are saved before the sections go, for the same reason as the heights in SetFixedRows.
    for (int i = 0; i < k; ++i) FFixedColWidths.push_back(FColHeader->sectionSize(i));
    FModel->BeginRemoveColumns(0, k - 1);
    FFixedCols = Value;
    FModel->EndRemoveColumns();
  } else {
    const int k = FFixedCols - Value;
    std::vector<int> moved(FFixedColWidths.begin() + Value, FFixedColWidths.end());
    FFixedColWidths.resize(Value);
    FModel->BeginInsertColumns(0, k - 1);
    FFixedCols = Value;
    FModel->EndInsertColumns();
    // The inserted sections start with the header's default size; this puts back the widths the
    // columns had while they were fixed.
    for (int i = 0; i < k; ++i) FColHeader->resizeSection(i, moved[i]);
  }
  KeepCurrentSelected();
  UpdateHeaderSizes();
  ContentChanged();
}

// Makes each header exactly as thick as its fixed cells together and hides it when there are none.
// QTableView takes these sizes as the margins around the data cells, so every change to a fixed
// size has to end here.
void TSuperStringGrid::UpdateHeaderSizes() {
  FColHeader->setVisible(FFixedRows > 0);
  if (FFixedRows > 0) FColHeader->setFixedHeight(Sum(FFixedRowHeights));
  FRowHeader->setVisible(FFixedCols > 0);
  if (FFixedCols > 0) FRowHeader->setFixedWidth(Sum(FFixedColWidths));
  updateGeometries();
  FColHeader->viewport()->update();
  FRowHeader->viewport()->update();
}

void TSuperStringGrid::updateGeometries() {
  QTableView::updateGeometries();
  // The base class may have placed the last page against the bottom edge again, so the top row is
  // realigned after it.
  AlignTopRow();
  // Qt can call this while the constructor is still setting up the headers, before the corner
  // exists.
  if (!FCorner) return;
  const bool show = FFixedRows > 0 && FFixedCols > 0;
  FCorner->setVisible(show);
  if (show) {
    // The corner fills the square the two headers leave open, and is raised so that nothing else
    // of the view covers it.
    FCorner->setGeometry(FRowHeader->x(), FColHeader->y(), FRowHeader->width(), FColHeader->height());
    FCorner->raise();
    FCorner->update();
  }
}

// --- sizes ------------------------------------------------------------------

void TSuperStringGrid::SetDefaultColWidth(int Value) {
  if (Value < 0 || Value == FDefaultColWidth) return;
  FDefaultColWidth = Value;
  FColHeader->setDefaultSectionSize(Value);
  // Fixed columns have no header section, so the new default is written to them by hand, replacing
  // widths set one by one.
  std::fill(FFixedColWidths.begin(), FFixedColWidths.end(), Value);
  UpdateHeaderSizes();
  ScheduleFit();
}

void TSuperStringGrid::SetDefaultRowHeight(int Value) {
  if (Value < 0 || Value == FDefaultRowHeight) return;
  FDefaultRowHeight = Value;
  FRowHeader->setDefaultSectionSize(Value);
  std::fill(FFixedRowHeights.begin(), FFixedRowHeights.end(), Value);
  UpdateHeaderSizes();
  ScheduleFit();
}

// Fixed widths come from the grid's own list, the others from the header, whose section 0 is the
// first data column. A column out of range answers with the default width.
int TSuperStringGrid::ColWidths(int ACol) const {
  if (ACol < 0 || ACol >= FColCount) return FDefaultColWidth;
  if (ACol < FFixedCols) return FFixedColWidths[ACol];
  return FColHeader->sectionSize(ACol - FFixedCols);
}

void TSuperStringGrid::SetColWidths(int ACol, int Width) {
  if (ACol < 0 || ACol >= FColCount || Width < 0) return;
  if (ACol < FFixedCols) {
    if (FFixedColWidths[ACol] == Width) return;
    FFixedColWidths[ACol] = Width;
    UpdateHeaderSizes();
  } else {
    // The header's sectionResized signal schedules the fit for this branch; a fixed column sends
    // no such signal, and changes the header's thickness instead.
    FColHeader->resizeSection(ACol - FFixedCols, Width);
  }
}

int TSuperStringGrid::RowHeights(int ARow) const {
  if (ARow < 0 || ARow >= FRowCount) return FDefaultRowHeight;
  if (ARow < FFixedRows) return FFixedRowHeights[ARow];
  return FRowHeader->sectionSize(ARow - FFixedRows);
}

// Works as SetColWidths does, with the row header holding the heights of the data rows and
// FFixedRowHeights those above them.
void TSuperStringGrid::SetRowHeights(int ARow, int Height) {
  if (ARow < 0 || ARow >= FRowCount || Height < 0) return;
  if (ARow < FFixedRows) {
    if (FFixedRowHeights[ARow] == Height) return;
    FFixedRowHeights[ARow] = Height;
    UpdateHeaderSizes();
  } else {
    FRowHeader->resizeSection(ARow - FFixedRows, Height);
  }
}

void TSuperStringGrid::SetOptions(TGridOptions Value) {
  FOptions = Value;
  // Ranges are limited to one contiguous block, which fits Selection and SetSelection, as both
  // deal in a single rectangle.
  setSelectionMode((Value & goRangeSelect) ? QAbstractItemView::ContiguousSelection
                                           : QAbstractItemView::SingleSelection);
  setSelectionBehavior((Value & goRowSelect) ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
  setEditTriggers((Value & goEditing) ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                            QAbstractItemView::AnyKeyPressed
                                      : QAbstractItemView::NoEditTriggers);
  FColHeader->setSectionResizeMode((Value & goColSizing) ? QHeaderView::Interactive : QHeaderView::Fixed);
  FRowHeader->setSectionResizeMode((Value & goRowSizing) ? QHeaderView::Interactive : QHeaderView::Fixed);
  // The view has one switch for its lines, so either flag turns on both directions. GridLineWidth
  // follows this switch when sizes are worked out.
  setShowGrid(Value & (goVertLine | goHorzLine));
  setTabKeyNavigation(Value & goTabs);
  viewport()->update();
}

void TSuperStringGrid::SetDefaultDrawing(bool Value) {
  FDefaultDrawing = Value;
  viewport()->update();
}

void TSuperStringGrid::SetAutoHeight(bool Value) {
  if (Value == FAutoHeight) return;
  // Turning this off keeps the heights already reached, since fitting only ever enlarges.
  FAutoHeight = Value;
  viewport()->update();
  ScheduleFit();
}

void TSuperStringGrid::SetAutoWidth(bool Value) {
  if (Value == FAutoWidth) return;
  FAutoWidth = Value;
  viewport()->update();
  ScheduleFit();
}

void TSuperStringGrid::SetFixedFont(const QFont& Value) {
  // The grid keeps its own copy because measuring and painting use FFixedFont directly. A later
  // change of the widget's font leaves it alone.
  FFixedFont = Value;
  FColHeader->setFont(Value);
  FRowHeader->setFont(Value);
  FColHeader->viewport()->update();
  FRowHeader->viewport()->update();
  FCorner->update();
  ScheduleFit();
}

void TSuperStringGrid::SetColAlignment(int ACol, uint8_t Alignment) {
  if (ACol < 0 || ACol >= FColCount || FColAlignments[ACol] == Alignment) return;
  FColAlignments[ACol] = Alignment;
  viewport()->update();
}

uint8_t TSuperStringGrid::ColAlignment(int ACol) const {
  return ACol >= 0 && ACol < FColCount ? FColAlignments[ACol] : kAlignLeft;
}

void TSuperStringGrid::SetRowColor(int ARow, const QColor& Color) {
  if (ARow < 0 || ARow >= FRowCount || FRowColors[ARow] == Color) return;
  // An invalid colour means the row has none and shows the normal background.
  FRowColors[ARow] = Color;
  viewport()->update();
}

QColor TSuperStringGrid::GetRowColor(int ARow) const {
  return ARow >= 0 && ARow < FRowCount ? FRowColors[ARow] : QColor();
}

QFont TSuperStringGrid::CellFont(int ACol, int ARow, bool Fixed, QColor* Color) const {
  QFont f = Fixed ? FFixedFont : font();
  // The handler may change the font and the colour it is given. It is asked both when measuring
  // and when painting, so its answers for a cell should agree or the text will not fit. Callers
  // hold a reference to the cell's text across this call, so it must not write cells.
  if (OnGetCellFont) {
    QColor dummy;
    OnGetCellFont(const_cast<TSuperStringGrid*>(this), f, Color ? *Color : dummy, ACol, ARow);
  }
  return f;
}

QRect TSuperStringGrid::CellRect(int ACol, int ARow) const {
  // Fixed cells get an empty rectangle, as the model has no index for them.
  if (ACol < FFixedCols || ARow < FFixedRows || ACol >= FColCount || ARow >= FRowCount) return QRect();
  return visualRect(FModel->index(ARow - FFixedRows, ACol - FFixedCols));
}

int TSuperStringGrid::GridLineWidth() const { return showGrid() ? 1 : 0; }

// Mirrors the insets used by PaintDataCell. The view paints a cell one pixel narrower than its
// column when lines are shown, so that pixel is added to the two margins and the full text width
// is left.
int TSuperStringGrid::WidthForText(int textWidth) const { return textWidth + 2 * kCellTextMargin + GridLineWidth(); }

// A font 12 high needs 15 with lines on: the cell is painted 14 high, and PaintDataCell leaves out
// 2 of these, which gives 12 again.
int TSuperStringGrid::HeightForText(int textHeight) const { return textHeight + 2 + GridLineWidth(); }

void TSuperStringGrid::AutoSizeColumns() {
  for (int c = 0; c < FColCount; ++c) AutoSizeCol(c);
}

// Measures every row, not just those on screen, and sets the width outright. It can therefore make
// a column narrower as well as wider, though never below the default width.
void TSuperStringGrid::AutoSizeCol(int ACol) {
  if (ACol < 0 || ACol >= FColCount) return;
  int width = FDefaultColWidth;
  // A column of a big trace holds many rows but few fonts and many repeated
  // texts: each font's metrics are made once and each text measured once.
  struct TMeasured {
    QFont Font;
    QFontMetrics Metrics;
    QHash<QString, int> Widths;
  };
  std::vector<std::unique_ptr<TMeasured>> fonts;
  auto measure = [&](const QFont& f, const QString& text) {
    TMeasured* m = nullptr;
    for (const auto& e : fonts)
      if (e->Font == f) m = e.get();
    if (m == nullptr) {
      fonts.push_back(std::make_unique<TMeasured>(TMeasured{f, QFontMetrics(f), {}}));
      m = fonts.back().get();
    }
    // Repeated texts are answered from the table for their font, so a column with many equal
    // values is measured only as often as it has different ones.
    const auto it = m->Widths.constFind(text);
    if (it != m->Widths.constEnd()) return it.value();
    const int w = m->Metrics.horizontalAdvance(text);
    m->Widths.insert(text, w);
    return w;
  };
  for (int r = 0; r < FRowCount; ++r) {
    const QString& text = Cells(ACol, r);
    const bool isFixed = ACol < FFixedCols || r < FFixedRows;
    int w;
    // With a font handler, empty cells are measured as well, so the handler is called for each
    // row. Without one they are skipped, as they could not widen the column.
    if (OnGetCellFont) {
      w = measure(CellFont(ACol, r, isFixed, nullptr), text);
    } else {
      if (text.isEmpty()) continue;
      w = measure(isFixed ? FFixedFont : font(), text);
    }
    width = std::max(width, WidthForText(w));
  }
  SetColWidths(ACol, width);
}

// Grows the rows and columns on screen to fit their texts. Runs after a
// change, a scroll or a resize, never from a paint handler; only what is
// visible is measured, so it costs the same for a hundred or a million rows.
void TSuperStringGrid::FitVisibleCells() {
  // A hidden grid has no useful visible range; showEvent schedules the fit again when it appears.
  if (!isVisible() || (!FAutoWidth && !FAutoHeight)) return;
  const int dataRows = FRowCount - FFixedRows, dataCols = FColCount - FFixedCols;
  if (dataRows <= 0 || dataCols <= 0) return;
  // rowAt and columnAt give -1 where no cell lies. Ten data rows 20 high in a viewport of 300 end
  // at 200, so the lookup at 299 fails and r1 becomes 9, the last row.
  int r0 = rowAt(0), r1 = rowAt(viewport()->height() - 1);
  int c0 = columnAt(0), c1 = columnAt(viewport()->width() - 1);
  if (r0 < 0) r0 = 0;
  if (r1 < 0) r1 = dataRows - 1;
  if (c0 < 0) c0 = 0;
  if (c1 < 0) c1 = dataCols - 1;
  const QFontMetrics plain(font()), fixedFm(FFixedFont);
  auto fit = [&](int col, int row, bool isFixed) {
    const QString& text = Cells(col, row);
    if (text.isEmpty()) return;
    int w, h;
    if (OnGetCellFont) {
      const QFontMetrics fm(CellFont(col, row, isFixed, nullptr));
      w = fm.horizontalAdvance(text);
      h = fm.height();
    } else {
      const QFontMetrics& fm = isFixed ? fixedFm : plain;
      w = fm.horizontalAdvance(text);
      h = fm.height();
    }
    // Sizes only grow here. The rows and columns to measure are collected before the first change,
    // so widening one cannot alter the list halfway through.
    if (FAutoWidth && ColWidths(col) < WidthForText(w)) SetColWidths(col, WidthForText(w));
    if (FAutoHeight && RowHeights(row) < HeightForText(h)) SetRowHeights(row, HeightForText(h));
  };
  // A hidden row or column reads as zero-sized; sizing it would replace the
  // size it comes back with by the size of its text.
  std::vector<int> rows, cols;
  for (int r = r0; r <= r1; ++r)
    if (!isRowHidden(r)) rows.push_back(r);
  for (int c = c0; c <= c1; ++c)
    if (!isColumnHidden(c)) cols.push_back(c);
  // Data cells come first, then the fixed rows above the visible columns and the fixed columns
  // beside the visible rows, the corner cells last. Fixed cells are measured with the fixed font.
  for (int r : rows)
    for (int c : cols) fit(c + FFixedCols, r + FFixedRows, false);
  for (int fr = 0; fr < FFixedRows; ++fr)
    for (int c : cols) fit(c + FFixedCols, fr, true);
  for (int fc = 0; fc < FFixedCols; ++fc) {
    for (int r : rows) fit(fc, r + FFixedRows, true);
    for (int fr = 0; fr < FFixedRows; ++fr) fit(fc, fr, true);
  }
}

void TSuperStringGrid::resizeEvent(QResizeEvent* event) {
  QTableView::resizeEvent(event);
  ScheduleFit();
}

void TSuperStringGrid::showEvent(QShowEvent* event) {
  QTableView::showEvent(event);
  ScheduleFit();
}

void TSuperStringGrid::changeEvent(QEvent* event) {
  QTableView::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    viewport()->update();
    ScheduleFit();
  }
}

void TSuperStringGrid::scrollContentsBy(int dx, int dy) {
  QTableView::scrollContentsBy(dx, dy);
  // Only vertical movement can reach or leave the last page. Any scrolling may show cells not yet
  // measured, hence the fit afterwards.
  if (dy != 0) AlignTopRow();
  ScheduleFit();
}

// On its last page the view puts the last row on the bottom edge, which leaves
// the top row partly under the heading. Here every page starts with a whole
// row right below the heading; the last one may end short of the bottom.
void TSuperStringGrid::AlignTopRow() {
  if (!FRowHeader || verticalScrollMode() != QAbstractItemView::ScrollPerItem) return;
  const QScrollBar* bar = verticalScrollBar();
  // Other positions already start with a whole row; the bottom alignment applies at the scroll
  // bar's maximum only.
  if (bar->maximum() <= 0 || bar->value() != bar->maximum()) return;
  const int old = FRowHeader->offset();
  // Thirty rows 20 high in a viewport of 190 put the last page at offset 410, while the bar stands
  // at row 21, which begins at 420. The header is moved to 420 and the viewport's contents by -10,
  // leaving 10 pixels free below the last row.
  FRowHeader->setOffsetToSectionPosition(bar->value());
  const int dy = old - FRowHeader->offset();
  if (dy != 0) viewport()->scroll(0, dy);
}

// --- painting -----------------------------------------------------------------

void TSuperStringGrid::PaintDataCell(QPainter* painter, const QRect& rect, int ACol, int ARow,
                                     TGridDrawState state) const {
  painter->save();
  const QPalette& pal = palette();
  const bool drawFocusSelected = FOptions & (goDrawFocusSelected | goRowSelect);
  // The focused cell of a selection is left unhighlighted unless one of the two options asks for
  // it, so it stands out from the rest of the range.
  const bool highlighted = (state & gdSelected) && (!(state & gdFocused) || drawFocusSelected);
  painter->fillRect(rect, highlighted ? pal.highlight() : pal.base());
  QRect textRect = rect;
  if (FDefaultDrawing) {
    const QColor rowColor = GetRowColor(ARow);
    // The row colour goes to cells with no state and to a focused cell that is not drawn as
    // selected; other selected cells keep the highlight.
    if ((state == TGridDrawState() || ((state & gdFocused) && !(FOptions & goDrawFocusSelected))) &&
        rowColor.isValid())
      painter->fillRect(rect, rowColor);
    QColor color = pal.color(QPalette::Text);
    if (!(state & gdFocused))
      color = pal.color((state & gdSelected) ? QPalette::HighlightedText : QPalette::Text);
    else if (FOptions & goDrawFocusSelected)
      color = pal.color(QPalette::HighlightedText);
    const QString& text = Cells(ACol, ARow);
    if (!text.isEmpty()) {
      const QFont f = CellFont(ACol, ARow, false, &color);
      const QFontMetrics fm(f);
      // Text wider than the room is cut to exactly that room, so all three alignments then start
      // at the left margin and the beginning of the text stays readable.
      const int w = std::min(fm.horizontalAdvance(text), rect.width() - 2 * kCellTextMargin);
      const int h = std::min(fm.height(), rect.height() - 2);
      int left;
      switch (ColAlignment(ACol)) {
        case kAlignRight: left = rect.left() + rect.width() - kCellTextMargin - w; break;
        // In a cell starting at 100 and 80 wide, a text 30 wide begins at 100 + 25 = 125.
        case kAlignCenter: left = rect.left() + (rect.width() - w) / 2; break;
        default: left = rect.left() + kCellTextMargin; break;
      }
      const int top = rect.top() + (rect.height() - h) / 2;
      // A cell narrower than its margins gives a negative width, which becomes 0. This rectangle
      // is also what OnDrawCell receives.
      textRect = QRect(left, top, std::max(w, 0), std::max(h, 0));
      painter->setFont(f);
      painter->setPen(color);
      painter->setClipRect(textRect.intersected(rect));
      painter->drawText(QPoint(left, top + fm.ascent()), text);
      painter->setClipping(false);
    }
    // With whole rows selected, the highlight already marks the row, so no single cell gets a
    // focus frame.
    if ((state & gdFocused) && !(FOptions & goRowSelect)) {
      QStyleOptionFocusRect fr;
      fr.initFrom(this);
      fr.rect = rect;
      fr.backgroundColor = pal.color(highlighted ? QPalette::Highlight : QPalette::Base);
      style()->drawPrimitive(QStyle::PE_FrameFocusRect, &fr, painter, this);
    }
  }
  painter->restore();
  // The handler draws on top of the finished cell, with the painter's state put back first. It is
  // called with default drawing off as well; then just the background is painted and textRect is
  // the whole cell.
  if (OnDrawCell) {
    painter->save();
    OnDrawCell(const_cast<TSuperStringGrid*>(this), *painter, ACol, ARow, textRect, state);
    painter->restore();
  }
}

void TSuperStringGrid::PaintFixedCell(QPainter* painter, const QWidget* on, const QRect& rect, int ACol,
                                      int ARow, bool pressed) const {
  painter->save();
  QRect textRect = rect;
  if (FDefaultDrawing) {
    const QPalette& pal = on->palette();
    // Dark lines along the top and left edges make the cell look sunk in; the ordinary look comes
    // from the style's header section.
    if (pressed) {
      painter->fillRect(rect, pal.button());
      painter->setPen(pal.color(QPalette::Dark));
      painter->drawLine(rect.topLeft(), rect.topRight());
      painter->drawLine(rect.topLeft(), rect.bottomLeft());
      painter->setPen(pal.color(QPalette::Button));
      painter->drawLine(rect.bottomLeft(), rect.bottomRight());
      painter->drawLine(rect.topRight(), rect.bottomRight());
    } else {
      QStyleOptionHeader opt;
      opt.initFrom(on);
      opt.rect = rect;
      opt.state |= QStyle::State_Raised;
      opt.position = QStyleOptionHeader::Middle;
      on->style()->drawControl(QStyle::CE_HeaderSection, &opt, painter, on);
    }
    const QString& text = Cells(ACol, ARow);
    if (!text.isEmpty()) {
      QColor color = pal.color(QPalette::WindowText);
      const QFont f = CellFont(ACol, ARow, true, &color);
      const QFontMetrics fm(f);
      const int w = std::min(fm.horizontalAdvance(text), rect.width() - 2 * kCellTextMargin);
      const int h = std::min(fm.height(), rect.height() - 2);
      // Fixed cells are centred whatever the alignment of their column.
      int left = rect.left() + (rect.width() - w) / 2;
      int top = rect.top() + (rect.height() - h) / 2;
      textRect = QRect(left, top, std::max(w, 0), std::max(h, 0));
      // The text moves one pixel right and down with the press. textRect was taken before this, so
      // the draw handler gets the same place for both looks.
      if (pressed) {
        ++left;
        ++top;
      }
      painter->setFont(f);
      painter->setPen(color);
      painter->setClipRect(QRect(left, top, std::max(w, 0), std::max(h, 0)).intersected(rect));
      painter->drawText(QPoint(left, top + fm.ascent()), text);
      painter->setClipping(false);
    }
  }
  painter->restore();
  if (OnDrawCell) {
    painter->save();
    // The state is gdFixed alone, so the handler is not told whether the cell is pressed.
    OnDrawCell(const_cast<TSuperStringGrid*>(this), *painter, ACol, ARow, textRect, gdFixed);
    painter->restore();
  }
}

// --- selection ----------------------------------------------------------------

int TSuperStringGrid::Col() const {
  const QModelIndex cur = currentIndex();
  // Before any cell is current, the first data column is reported, so callers always get a usable
  // one.
  return cur.isValid() ? cur.column() + FFixedCols : FFixedCols;
}

int TSuperStringGrid::Row() const {
  const QModelIndex cur = currentIndex();
  return cur.isValid() ? cur.row() + FFixedRows : FFixedRows;
}

void TSuperStringGrid::SetCol(int Value) {
  // Fixed columns cannot be current, so such values are ignored and not clamped. A valid one
  // reduces the selection to a single cell in the current row.
  if (Value < FFixedCols || Value >= FColCount) return;
  selectionModel()->setCurrentIndex(FModel->index(Row() - FFixedRows, Value - FFixedCols),
                                    QItemSelectionModel::ClearAndSelect);
}

void TSuperStringGrid::SetRow(int Value) {
  if (Value < FFixedRows || Value >= FRowCount) return;
  selectionModel()->setCurrentIndex(FModel->index(Value - FFixedRows, Col() - FFixedCols),
                                    QItemSelectionModel::ClearAndSelect);
}

TGridRect TSuperStringGrid::Selection() const {
  const QItemSelection sel = selectionModel()->selection();
  // With nothing selected, the current cell counts as the selection, so copying and clearing still
  // have a cell to work on.
  if (sel.isEmpty()) {
    const int c = Col(), r = Row();
    return {c, r, c, r};
  }
  // The start values are beyond any real index, so the first range replaces all four. Several
  // ranges are joined into the smallest rectangle around them.
  int top = INT32_MAX, left = INT32_MAX, bottom = -1, right = -1;
  for (const QItemSelectionRange& range : sel) {
    top = std::min(top, range.top());
    left = std::min(left, range.left());
    bottom = std::max(bottom, range.bottom());
    right = std::max(right, range.right());
  }
  return {left + FFixedCols, top + FFixedRows, right + FFixedCols, bottom + FFixedRows};
}

// As in the string grid, the current cell becomes the bottom-right corner;
// the view does not scroll to it.
void TSuperStringGrid::SetSelection(const TGridRect& Value) {
  if (FRowCount <= FFixedRows || FColCount <= FFixedCols) return;
  // The sides may come in either order and outside the grid. With 5 columns, 1 fixed, Left 9 and
  // Right 0 become 1 and 4, which are model columns 0 and 3.
  const int left = std::clamp(std::min(Value.Left, Value.Right), FFixedCols, FColCount - 1) - FFixedCols;
  const int right = std::clamp(std::max(Value.Left, Value.Right), FFixedCols, FColCount - 1) - FFixedCols;
  const int top = std::clamp(std::min(Value.Top, Value.Bottom), FFixedRows, FRowCount - 1) - FFixedRows;
  const int bottom = std::clamp(std::max(Value.Top, Value.Bottom), FFixedRows, FRowCount - 1) - FFixedRows;
  // Making a cell current normally scrolls it into view; selecting a whole row would then jump to
  // its last column. The previous setting is put back right after.
  const bool scroll = hasAutoScroll();
  setAutoScroll(false);
  selectionModel()->setCurrentIndex(FModel->index(bottom, right), QItemSelectionModel::NoUpdate);
  setAutoScroll(scroll);
  selectionModel()->select(QItemSelection(FModel->index(top, left), FModel->index(bottom, right)),
                           QItemSelectionModel::ClearAndSelect);
}

// As in the string grid, the current cell is always part of the selection.
// The view moves it without selecting it when the rows or columns it was in
// go, and picks one without selecting it when it takes the focus without
// one; drawn focused but not selected, its text would vanish (the
// highlight text colour on the plain background).
void TSuperStringGrid::KeepCurrentSelected() {
  QItemSelectionModel* sm = selectionModel();
  if (!sm || FRowCount <= FFixedRows || FColCount <= FFixedCols) return;
  const QModelIndex current = sm->currentIndex();
  if (!current.isValid()) {
    SetSelection({FFixedCols, FFixedRows, FFixedCols, FFixedRows});
  } else if (!sm->isSelected(current)) {
    // The current cell wins: the rest of the selection is given up instead of moving the current
    // cell into it.
    sm->select(current, QItemSelectionModel::ClearAndSelect);
  }
}

void TSuperStringGrid::focusInEvent(QFocusEvent* event) {
  QTableView::focusInEvent(event);
  KeepCurrentSelected();
}

void TSuperStringGrid::SelectAll() {
  SetSelection({FFixedCols, FFixedRows, FColCount - 1, FRowCount - 1});
}

// Sends the view's own select-all through the grid's version, so that the current cell ends at the
// bottom right as with any other selection.
void TSuperStringGrid::selectAll() { SelectAll(); }

// --- header cells -------------------------------------------------------------

bool TSuperStringGrid::IsRowHeaderHit(int ACol, int ARow, int Y, const QRect& R) const {
  if (ACol >= FFixedCols) return false;
  if (!(FOptions & goRowSizing)) return true;
  const int top = R.top(), bottom = R.top() + R.height();
  // Three pixels at each edge are left to the header for sizing. For a row at 20 with height 20, Y
  // from 24 to 36 hits, and in the first data row 20 to 22 as well, because no row to be sized
  // lies above it.
  return (top + 3 < Y && Y < bottom - 3) || (ARow == FFixedRows && Y < top + 3);
}

bool TSuperStringGrid::IsColHeaderHit(int ACol, int ARow, int X, const QRect& R) const {
  if (ARow >= FFixedRows) return false;
  if (!(FOptions & goColSizing)) return true;
  const int left = R.left(), right = R.left() + R.width();
  // For a column at 100 with width 64, X from 104 to 160 hits; the first data column also takes
  // its left edge, from 100 on.
  return (left + 3 < X && X < right - 3) || (ACol == FFixedCols && X < right - 3);
}

bool TSuperStringGrid::HeaderCellAt(THeaderPart part, const QPoint& pos, int* ACol, int* ARow,
                                    QRect* R) const {
  // Walks along the sizes to the entry that contains the position. Sizes 20 and 30 with position
  // 25 give index 1 starting at 20; an entry of size 0 can never be hit.
  auto pick = [](const std::vector<int>& sizes, int at, int* index, int* start) {
    int s = 0;
    for (size_t i = 0; i < sizes.size(); ++i) {
      if (at >= s && at < s + sizes[i]) {
        *index = static_cast<int>(i);
        *start = s;
        return true;
      }
      s += sizes[i];
    }
    return false;
  };
  int index = 0, start = 0;
  switch (part) {
    case THeaderPart::ColHeader: {
      // The header answers -1 past its last section. Its positions include scrolling, so the
      // rectangle is in the same viewport coordinates as the mouse. The outputs are written only
      // when a cell is found.
      const int logical = FColHeader->logicalIndexAt(pos.x());
      if (logical < 0 || !pick(FFixedRowHeights, pos.y(), &index, &start)) return false;
      *ACol = logical + FFixedCols;
      *ARow = index;
      *R = QRect(FColHeader->sectionViewportPosition(logical), start, FColHeader->sectionSize(logical),
                 FFixedRowHeights[index]);
      return true;
    }
    case THeaderPart::RowHeader: {
      const int logical = FRowHeader->logicalIndexAt(pos.y());
      if (logical < 0 || !pick(FFixedColWidths, pos.x(), &index, &start)) return false;
      *ARow = logical + FFixedRows;
      *ACol = index;
      *R = QRect(start, FRowHeader->sectionViewportPosition(logical), FFixedColWidths[index],
                 FRowHeader->sectionSize(logical));
      return true;
    }
    case THeaderPart::Corner: {
      int col = 0, colStart = 0;
      if (!pick(FFixedColWidths, pos.x(), &col, &colStart) || !pick(FFixedRowHeights, pos.y(), &index, &start))
        return false;
      *ACol = col;
      *ARow = index;
      *R = QRect(colStart, start, FFixedColWidths[col], FFixedRowHeights[index]);
      return true;
    }
  }
  return false;
}

// The pressed cell may be in either header or in the corner, so all three are repainted.
void TSuperStringGrid::RepaintPressed() {
  FColHeader->viewport()->update();
  FRowHeader->viewport()->update();
  FCorner->update();
}

// Press, drag and release on the fixed cells. Returns true when the event was
// taken; presses beside a hit (the sizing borders) go on to the header.
bool TSuperStringGrid::HeaderMouse(THeaderPart part, QWidget* on, QMouseEvent* event) {
  (void)on;
  const QPoint pos = event->position().toPoint();
  int col = -1, row = -1;
  QRect r;
  const bool onCell = HeaderCellAt(part, pos, &col, &row, &r);
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      if (event->button() != Qt::LeftButton) return false;
      bool hit = false;
      if (onCell) {
        if (part == THeaderPart::Corner)
          hit = true;
        else if (part == THeaderPart::RowHeader)
          hit = IsRowHeaderHit(col, row, pos.y(), r);
        else
          hit = IsColHeaderHit(col, row, pos.x(), r);
      }
      // A press on a sizing border, or beside the cells, forgets the earlier cell and is left to
      // the header, which can then start to resize.
      if (!hit) {
        FPressedCol = FPressedRow = -1;
        return false;
      }
      FPressedCol = col;
      FPressedRow = row;
      FPressedPart = part;
      FTracking = FPressedShown = true;
      RepaintPressed();
      return true;
    }
    case QEvent::MouseMove: {
      // Moves without a tracked press go on to the header, so it can still show its sizing cursor
      // and drag a border.
      if (FPressedCol < 0 || !FTracking) return false;
      // The cell pops up when the pointer leaves it and sinks again on return. With row or column
      // moving on, it stays pressed during the whole drag.
      const bool over = (onCell && part == FPressedPart && col == FPressedCol && row == FPressedRow) ||
                        (FPressedPart == THeaderPart::RowHeader && (FOptions & goRowMoving)) ||
                        (FPressedPart == THeaderPart::ColHeader && (FOptions & goColMoving));
      if (over != FPressedShown) {
        FPressedShown = over;
        RepaintPressed();
      }
      return true;
    }
    case QEvent::MouseButtonRelease: {
      if (event->button() != Qt::LeftButton || !FTracking) return false;
      // Tracking ends before the click is acted on. A release elsewhere is taken as well but
      // selects nothing, so a press can be called off by dragging away.
      FTracking = FPressedShown = false;
      RepaintPressed();
      if (onCell && part == FPressedPart && col == FPressedCol && row == FPressedRow)
        FinishHeaderClick(col, row, event->modifiers());
      return true;
    }
    default:
      return false;
  }
}

void TSuperStringGrid::FinishHeaderClick(int ACol, int ARow, Qt::KeyboardModifiers mods) {
  const bool range = (mods & Qt::ShiftModifier) && (FOptions & goRangeSelect);
  if (ACol < FFixedCols && ARow < FFixedRows) {
    SelectAll();
  } else if (ACol < FFixedCols) {
    // Shift extends from the last fixed cell clicked, provided it was in column 0. After row 3, a
    // Shift click on row 7 selects rows 3 to 7; the early return keeps 3 as the anchor, so a
    // further one on row 2 selects 2 to 3.
    if (range && FAnchorCol == 0) {
      TGridRect sel = Selection();
      // The anchor may be a corner cell, whose row is a fixed one; the selection then begins at
      // the first data row.
      sel.Top = std::max(std::min(FAnchorRow, ARow), FFixedRows);
      sel.Bottom = std::max(FAnchorRow, ARow);
      SetSelection(sel);
      return;
    }
    SetSelection({FFixedCols, ARow, FColCount - 1, ARow});
  } else {
    // The same for columns: the anchor must be in fixed row 0, and the rows of the selection stay
    // as they are.
    if (range && FAnchorRow == 0) {
      TGridRect sel = Selection();
      sel.Left = std::max(std::min(FAnchorCol, ACol), FFixedCols);
      sel.Right = std::max(FAnchorCol, ACol);
      SetSelection(sel);
      return;
    }
    SetSelection({ACol, FFixedRows, ACol, FRowCount - 1});
  }
  FAnchorCol = ACol;
  FAnchorRow = ARow;
}

bool TSuperStringGrid::eventFilter(QObject* watched, QEvent* event) {
  const auto type = event->type();
  const bool mouse = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick ||
                     type == QEvent::MouseMove || type == QEvent::MouseButtonRelease;
  if (mouse) {
    auto* e = static_cast<QMouseEvent*>(event);
    const bool colHeader = watched == FColHeader->viewport();
    if (colHeader || watched == FRowHeader->viewport()) {
      const bool taken =
          HeaderMouse(colHeader ? THeaderPart::ColHeader : THeaderPart::RowHeader, colHeader ? FColHeader : FRowHeader, e);
      // A double click on a header cell is a double click on the grid: the
      // first click has selected its column or row.
      if (type == QEvent::MouseButtonDblClick) DblClick(e);
      // A taken event stops here; the others reach the header, which handles sizing on its own.
      return taken;
    }
  }
  return QTableView::eventFilter(watched, event);
}

void TSuperStringGrid::mousePressEvent(QMouseEvent* event) {
  // A press on the data cells ends any claim a fixed cell had as the pressed one.
  if (event->button() == Qt::LeftButton) FPressedCol = FPressedRow = -1;
  QTableView::mousePressEvent(event);
}

void TSuperStringGrid::mouseDoubleClickEvent(QMouseEvent* event) {
  QTableView::mouseDoubleClickEvent(event);
  DblClick(event);
}

void TSuperStringGrid::DblClick(const QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && OnDblClick) OnDblClick(this);
}

// --- keys and clipboard ---------------------------------------------------------

void TSuperStringGrid::keyPressEvent(QKeyEvent* event) {
  // Copy and cut are taken before the view sees the keys, because its own copying knows nothing of
  // the copy modes or the tab-separated form.
  const bool ctrl = event->modifiers() & Qt::ControlModifier;
  if (ctrl && event->key() == Qt::Key_C) {
    WMCopy();
    event->accept();
    return;
  }
  if (ctrl && event->key() == Qt::Key_X) {
    WMCut();
    event->accept();
    return;
  }
  // The view would copy one cell or select everything on its own.
  if (event->matches(QKeySequence::Copy) || event->matches(QKeySequence::SelectAll)) {
    event->accept();
    return;
  }
  // The key still goes on to the view after clearing.
  if (event->key() == Qt::Key_Delete) WMClear();
  QTableView::keyPressEvent(event);
}

void TSuperStringGrid::CopyToClipboard() { WMCopy(); }

QString TSuperStringGrid::ClipboardLines(bool cut) {
  const TGridRect sel = Selection();
  // Entire columns means every data row is taken, and entire rows every data column; otherwise the
  // selection sets the limits.
  const int top = (FCopyModes & cmEntireCols) ? FFixedRows : sel.Top;
  const int bottom = (FCopyModes & cmEntireCols) ? FRowCount - 1 : sel.Bottom;
  const int left = (FCopyModes & cmEntireRows) ? FFixedCols : sel.Left;
  const int right = (FCopyModes & cmEntireRows) ? FColCount - 1 : sel.Right;
  // Cutting in a grid that cannot be edited copies the texts and leaves them in place.
  const bool clear = cut && (FOptions & goEditing);
  bool cleared = false;
  QString text;
  auto line = [&](int r) {
    // Each fixed cell is followed by a tab, so a line with fixed cell 1 and data a and b reads 1,
    // tab, a, tab, b, and ends with a carriage return and line feed.
    if (FCopyModes & cmFixedCols) {
      for (int c = 0; c < FFixedCols; ++c) {
        text += Cells(c, r);
        text += QLatin1Char('\t');
      }
    }
    for (int c = left; c <= right; ++c) {
      if (c > left) text += QLatin1Char('\t');
      text += Cells(c, r);
      // The text is appended before it is cleared. A text that is not empty must be stored, so
      // FCells[r][c] exists; writing it directly leaves one ContentChanged call for the whole cut.
      if (clear && c >= FFixedCols && r >= FFixedRows && !Cells(c, r).isEmpty()) {
        FCells[r][c].clear();
        cleared = true;
      }
    }
    text += QLatin1String("\r\n");
  };
  // Headings come first and pass through the same function, but the row check above keeps them
  // from being cleared.
  if (FCopyModes & cmFixedRows)
    for (int r = 0; r < FFixedRows; ++r) line(r);
  for (int r = top; r <= bottom; ++r) line(r);
  if (cleared) ContentChanged();
  return text;
}

void TSuperStringGrid::WMCopy() {
  if (FEditModes & emCopy) QGuiApplication::clipboard()->setText(ClipboardLines(false));
}

void TSuperStringGrid::WMCut() {
  if (FEditModes & emCut) QGuiApplication::clipboard()->setText(ClipboardLines(true));
}

void TSuperStringGrid::WMPaste() {}

void TSuperStringGrid::WMClear() {
  if (!(FEditModes & emClear)) return;
  // SetCells skips cells that are already empty, and the update timer merges the remaining writes
  // into one refresh.
  const TGridRect sel = Selection();
  for (int r = sel.Top; r <= sel.Bottom; ++r)
    for (int c = sel.Left; c <= sel.Right; ++c) SetCells(c, r, QString());
}

// --- moving and sorting -----------------------------------------------------------

void TSuperStringGrid::MoveColumn(int From, int To) {
  if (From < 0 || To < 0 || From >= FColCount || To >= FColCount || From == To) return;
  // Rows are stored only as far as their last written cell. A row reaching into the moved span is
  // lengthened to cover it before rotating; one that ends before the span has nothing to move.
  const size_t need = static_cast<size_t>(std::max(From, To)) + 1;
  for (auto& row : FCells) {
    if (row.size() <= static_cast<size_t>(std::min(From, To))) continue;  // nothing stored there
    if (row.size() < need) row.resize(need);
    // Moving column 1 to 3 turns A, B, C, D into A, C, D, B: the columns between shift by one to
    // close the gap.
    if (From < To)
      std::rotate(row.begin() + From, row.begin() + From + 1, row.begin() + To + 1);
    else
      std::rotate(row.begin() + To, row.begin() + From, row.begin() + From + 1);
  }
  // Alignments travel with their texts. In the same move from 1 to 3, a sort on column 2 is
  // afterwards remembered as column 1, and one on column 1 as column 3.
  if (From < To)
    std::rotate(FColAlignments.begin() + From, FColAlignments.begin() + From + 1, FColAlignments.begin() + To + 1);
  else
    std::rotate(FColAlignments.begin() + To, FColAlignments.begin() + From, FColAlignments.begin() + From + 1);
  // The sorted column keeps naming the same texts, wherever the move puts them.
  if (FSortCol == From)
    FSortCol = To;
  else if (From < FSortCol && FSortCol <= To)
    --FSortCol;
  else if (To <= FSortCol && FSortCol < From)
    ++FSortCol;
  ContentChanged();
}

void TSuperStringGrid::MoveRow(int From, int To) {
  if (From < 0 || To < 0 || From >= FRowCount || To >= FRowCount || From == To) return;
  // Rotating needs an entry for every row, including those that never had a text.
  if (FCells.size() < static_cast<size_t>(FRowCount)) FCells.resize(FRowCount);
  if (From < To) {
    // Unlike the exchange used for sorting, this takes the cells of the fixed columns along, and
    // the row's colour with them.
    std::rotate(FCells.begin() + From, FCells.begin() + From + 1, FCells.begin() + To + 1);
    std::rotate(FRowColors.begin() + From, FRowColors.begin() + From + 1, FRowColors.begin() + To + 1);
  } else {
    std::rotate(FCells.begin() + To, FCells.begin() + From, FCells.begin() + From + 1);
    std::rotate(FRowColors.begin() + To, FRowColors.begin() + From, FRowColors.begin() + From + 1);
  }
  // The rows are no longer in sorted order, so the next Sort must not be skipped.
  FSortCol = -1;
  ContentChanged();
}

// Sort does nothing when column and direction are unchanged, so this has to be called for rows to
// be sorted again after their texts were edited.
void TSuperStringGrid::ResetSort() { FSortCol = -1; }

// Reads a text exactly as the numeric sort does, so values compared elsewhere agree with the order
// shown.
double TSuperStringGrid::CellNumericValue(const QString& Text) {
  const QLocale loc;
  return NumericKey(loc, loc.groupSeparator(), Text);
}

// The columns in front of FixedCols never move with their rows, so they are
// no sort keys; a column beyond ColCount (a hidden key column) is.
void TSuperStringGrid::Sort(bool Descending, int ACol, bool Alphabetic) {
  if (ACol < FFixedCols) return;
  if (Alphabetic && ACol < FColCount) SetCol(ACol);
  // Sorting an already sorted column again could reorder rows with equal keys, besides the cost; a
  // repeated request is therefore dropped.
  if (ACol != FSortCol || Descending != FSortDescending) SortRows(ACol, Descending, Alphabetic);
  FSortCol = ACol;
  FSortDescending = Descending;
}

// Row exchange in place: the data cells (hidden columns included) and the
// row colour change places, the fixed-column cells stay.
void TSuperStringGrid::ExchangeRows(int R1, int R2) {
  // Whole rows are swapped first, then the fixed cells are swapped back. Rows 1, x and 2, y with
  // one fixed column become 1, y and 2, x, so row numbers keep their places.
  std::swap(FCells[R1], FCells[R2]);
  if (FFixedCols > 0) {
    auto& a = FCells[R1];
    auto& b = FCells[R2];
    // A short row is lengthened so that each fixed column has a cell to swap.
    if (a.size() < static_cast<size_t>(FFixedCols)) a.resize(FFixedCols);
    if (b.size() < static_cast<size_t>(FFixedCols)) b.resize(FFixedCols);
    for (int c = 0; c < FFixedCols; ++c) std::swap(a[c], b[c]);
  }
  std::swap(FRowColors[R1], FRowColors[R2]);
}

void TSuperStringGrid::SortRows(int ACol, bool Descending, bool Alphabetic) {
  const int L = FFixedRows, R = FRowCount - 1;
  if (L >= R) return;
  // ExchangeRows indexes the store directly, so every row needs an entry before sorting starts.
  if (FCells.size() < static_cast<size_t>(FRowCount)) FCells.resize(FRowCount);
  auto swapRows = [this](int a, int b) { ExchangeRows(a, b); };
  if (Alphabetic) {
    // Ordinal comparison of the character codes, case-sensitive.
    std::vector<QString> keys(FRowCount);
    // Keys are indexed by grid row, like the store, so one index serves for both; the entries of
    // the fixed rows stay unused.
    for (int r = L; r <= R; ++r) keys[r] = Cells(ACol, r);
    if (Descending)
      HoareSort(keys, L, R, [](const QString& a, const QString& b) { return QString::compare(a, b) > 0; }, swapRows);
    else
      HoareSort(keys, L, R, [](const QString& a, const QString& b) { return QString::compare(a, b) < 0; }, swapRows);
  } else {
    const QLocale loc;
    const QString groupSep = loc.groupSeparator();
    std::vector<double> keys(FRowCount);
    // Each text is read as a number once per row here, and not again at every comparison.
    for (int r = L; r <= R; ++r) keys[r] = NumericKey(loc, groupSep, Cells(ACol, r));
    if (Descending)
      HoareSort(keys, L, R, [](double a, double b) { return a > b; }, swapRows);
    else
      HoareSort(keys, L, R, [](double a, double b) { return a < b; }, swapRows);
  }
  // Reports the new order at once, without waiting for the update timer. The current cell, the
  // selection and the row heights stay at their positions and do not follow the texts.
  FModel->AllChanged();
  viewport()->update();
  ScheduleFit();
}
