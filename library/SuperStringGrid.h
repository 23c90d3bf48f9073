#pragma once
// The table control of the main, station and network windows: a string grid
// with clipboard copy/cut/clear, whole row/column/all selection from the
// header cells, per-column alignment, per-row colours, automatic sizing and
// sorting by one column.
//
// Coordinates are the string grid's: column and row 0 are the first fixed
// column/row; fixed rows are shown in the horizontal header, fixed columns in
// the vertical header. Texts live in the grid's own store, indexed by
// (column, row) whatever the counts: shrinking RowCount or ColCount keeps the
// texts beyond them, and growing the counts shows them again.
#include <QAbstractTableModel>
#include <QColor>
#include <QFlags>
#include <QFont>
#include <QHeaderView>
#include <QRect>
#include <QString>
#include <QTableView>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

enum TGridOption : unsigned {
  goFixedVertLine = 1u << 0,
  goFixedHorzLine = 1u << 1,
  goVertLine = 1u << 2,
  goHorzLine = 1u << 3,
  goRangeSelect = 1u << 4,
  goDrawFocusSelected = 1u << 5,
  goRowSizing = 1u << 6,
  goColSizing = 1u << 7,
  goRowMoving = 1u << 8,
  goColMoving = 1u << 9,
  goEditing = 1u << 10,
  goTabs = 1u << 11,
  goRowSelect = 1u << 12,
  goAlwaysShowEditor = 1u << 13,
  goThumbTracking = 1u << 14,
};
Q_DECLARE_FLAGS(TGridOptions, TGridOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TGridOptions)

// Which clipboard operations the grid performs (emPaste has no effect).
enum TEditMode : unsigned { emClear = 1u << 0, emCopy = 1u << 1, emCut = 1u << 2, emPaste = 1u << 3 };
Q_DECLARE_FLAGS(TEditModes, TEditMode)
Q_DECLARE_OPERATORS_FOR_FLAGS(TEditModes)

// What the clipboard text holds.
enum TCopyMode : unsigned {
  cmEntireCols = 1u << 0,  // every data row of the selected columns
  cmEntireRows = 1u << 1,  // every data column of the selected rows
  cmFixedCols = 1u << 2,   // the fixed-column cells in front of each line
  cmFixedRows = 1u << 3,   // the fixed rows as the first lines
};
Q_DECLARE_FLAGS(TCopyModes, TCopyMode)
Q_DECLARE_OPERATORS_FOR_FLAGS(TCopyModes)

enum TGridDrawStateItem : unsigned { gdSelected = 1u << 0, gdFocused = 1u << 1, gdFixed = 1u << 2 };
Q_DECLARE_FLAGS(TGridDrawState, TGridDrawStateItem)
Q_DECLARE_OPERATORS_FOR_FLAGS(TGridDrawState)

// A block of cells; all four sides are inclusive cell indexes.
struct TGridRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
  bool operator==(const TGridRect&) const = default;
};

class TSuperStringGrid;

// Column alignment bytes.
constexpr uint8_t kAlignLeft = 0;
constexpr uint8_t kAlignRight = 1;
constexpr uint8_t kAlignCenter = 2;

// The font a cell is drawn and measured with; the handler may change both.
using TGetCellFontEvent =
    std::function<void(TSuperStringGrid* Sender, QFont& AFont, QColor& AColor, int ACol, int ARow)>;
using TColRowCountChangeEvent = std::function<void(TSuperStringGrid* Sender, int OldCount)>;
// After the default drawing; ARect is the text rectangle of a drawn non-empty
// cell, otherwise the cell rectangle.
using TDrawCellEvent = std::function<void(TSuperStringGrid* Sender, QPainter& Canvas, int ACol,
                                          int ARow, const QRect& ARect, TGridDrawState AState)>;

class TSuperStringGridModel;
class TSuperGridHeader;
class TSuperGridCorner;

class TSuperStringGrid : public QTableView {
  Q_OBJECT

 public:
  explicit TSuperStringGrid(QWidget* parent = nullptr);
  ~TSuperStringGrid() override;

  // String grid basics.
  int RowCount() const { return FRowCount; }
  void SetRowCount(int Value);
  int ColCount() const { return FColCount; }
  void SetColCount(int Value);
  int FixedRows() const { return FFixedRows; }
  void SetFixedRows(int Value);
  int FixedCols() const { return FFixedCols; }
  void SetFixedCols(int Value);
  const QString& Cells(int ACol, int ARow) const;
  void SetCells(int ACol, int ARow, const QString& Text);
  int Col() const;
  void SetCol(int Value);
  int Row() const;
  void SetRow(int Value);
  TGridRect Selection() const;
  void SetSelection(const TGridRect& Value);
  int DefaultColWidth() const { return FDefaultColWidth; }
  void SetDefaultColWidth(int Value);
  int DefaultRowHeight() const { return FDefaultRowHeight; }
  void SetDefaultRowHeight(int Value);
  int ColWidths(int ACol) const;
  void SetColWidths(int ACol, int Width);
  int RowHeights(int ARow) const;
  void SetRowHeights(int ARow, int Height);
  TGridOptions Options() const { return FOptions; }
  void SetOptions(TGridOptions Value);
  bool DefaultDrawing() const { return FDefaultDrawing; }
  void SetDefaultDrawing(bool Value);
  // Moves a whole column or row as the string grid's column/row moving does.
  void MoveColumn(int From, int To);
  void MoveRow(int From, int To);

  // Own properties.
  bool AutoHeight() const { return FAutoHeight; }
  void SetAutoHeight(bool Value);
  bool AutoWidth() const { return FAutoWidth; }
  void SetAutoWidth(bool Value);
  TEditModes EditModes() const { return FEditModes; }
  void SetEditModes(TEditModes Value) { FEditModes = Value; }
  TCopyModes CopyModes() const { return FCopyModes; }
  void SetCopyModes(TCopyModes Value) { FCopyModes = Value; }
  const QFont& FixedFont() const { return FFixedFont; }
  void SetFixedFont(const QFont& Value);

  // Public operations.
  void SetColAlignment(int ACol, uint8_t Alignment);
  uint8_t ColAlignment(int ACol) const;
  // An invalid colour means "no colour" (the row is drawn in the grid's own).
  void SetRowColor(int ARow, const QColor& Color);
  QColor GetRowColor(int ARow) const;
  void AutoSizeColumns();
  void AutoSizeCol(int ACol);
  // A cell's text is drawn kCellTextMargin pixels in from either side of
  // the cell, and a data cell ends before the grid line: the column width
  // and row height that show a text of that width or height whole.
  static constexpr int kCellTextMargin = 2;
  // The rectangle a data cell is drawn in, in the coordinates OnDrawCell
  // paints in (the grid line excluded); empty for a fixed cell.
  QRect CellRect(int ACol, int ARow) const;
  int GridLineWidth() const;
  int WidthForText(int textWidth) const;
  int HeightForText(int textHeight) const;
  void CopyToClipboard();
  void SelectAll();
  void ResetSort();
  void Sort(bool Descending, int ACol, bool Alphabetic);
  int SortCol() const { return FSortCol; }
  bool SortDescending() const { return FSortDescending; }

  // The clipboard messages; the window's Edit commands call them.
  void WMCopy();
  void WMCut();
  void WMPaste();
  void WMClear();

  // Numeric sort key of a cell text: the number as displayed, read with the
  // default locale's group and decimal separators, without the first "%";
  // anything that is not a finite number (also "-" and "") counts as 0.
  static double CellNumericValue(const QString& Text);

  TGetCellFontEvent OnGetCellFont;
  TColRowCountChangeEvent OnColCountChange;
  TColRowCountChangeEvent OnRowCountChange;
  TDrawCellEvent OnDrawCell;
  // A double click with the left button anywhere on the grid, fixed cells
  // and the empty area below the rows included.
  std::function<void(TSuperStringGrid* Sender)> OnDblClick;

  // Header cell pressed with the left button (-1, -1 = none) and whether it is
  // drawn pressed just now.
  int PressedCol() const { return FPressedCol; }
  int PressedRow() const { return FPressedRow; }
  bool PressedShown() const { return FPressedShown; }

  // The model backing the view; its indexes are data cells only.
  QAbstractItemModel* DataModel() const;

 public slots:
  // The corner button and Ctrl+A of the view land here.
  void selectAll() override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void updateGeometries() override;
  void scrollContentsBy(int dx, int dy) override;
  // No search-by-typing: it would walk every row on each key.
  void keyboardSearch(const QString&) override {}

 private:
  friend class TSuperStringGridModel;
  friend class TSuperGridHeader;
  friend class TSuperGridCorner;
  friend class TSuperGridDelegate;

  enum class THeaderPart { Corner, ColHeader, RowHeader };

  std::vector<QString>& RowStore(int ARow);
  void SizeChanged(int OldColCount, int OldRowCount);
  void KeepCurrentSelected();
  void ContentChanged();
  void ScheduleFit();
  void FitVisibleCells();
  void UpdateHeaderSizes();
  void AlignTopRow();
  QFont CellFont(int ACol, int ARow, bool Fixed, QColor* Color) const;
  void PaintDataCell(QPainter* painter, const QRect& rect, int ACol, int ARow,
                     TGridDrawState state) const;
  void PaintFixedCell(QPainter* painter, const QWidget* on, const QRect& rect, int ACol, int ARow,
                      bool pressed) const;
  QString ClipboardLines(bool cut);
  void SortRows(int ACol, bool Descending, bool Alphabetic);
  void ExchangeRows(int R1, int R2);
  bool IsRowHeaderHit(int ACol, int ARow, int Y, const QRect& R) const;
  bool IsColHeaderHit(int ACol, int ARow, int X, const QRect& R) const;
  // Maps a point of a header part to a fixed cell and its rectangle there.
  bool HeaderCellAt(THeaderPart part, const QPoint& pos, int* ACol, int* ARow, QRect* R) const;
  bool HeaderMouse(THeaderPart part, QWidget* on, QMouseEvent* event);
  void RepaintPressed();
  void FinishHeaderClick(int ACol, int ARow, Qt::KeyboardModifiers mods);
  void DblClick(const QMouseEvent* event);

  TSuperStringGridModel* FModel = nullptr;
  TSuperGridHeader* FColHeader = nullptr;
  TSuperGridHeader* FRowHeader = nullptr;
  TSuperGridCorner* FCorner = nullptr;

  // Texts by row, then column; rows and columns beyond the counts are kept.
  std::vector<std::vector<QString>> FCells;
  int FRowCount = 5;
  int FColCount = 5;
  int FFixedRows = 1;
  int FFixedCols = 0;
  int FDefaultColWidth = 64;
  int FDefaultRowHeight = 17;
  std::vector<int> FFixedRowHeights;
  std::vector<int> FFixedColWidths;
  TGridOptions FOptions;
  bool FDefaultDrawing = true;

  bool FAutoHeight = true;
  bool FAutoWidth = true;
  TEditModes FEditModes = emCopy;
  TCopyModes FCopyModes = TCopyModes(cmFixedCols) | cmFixedRows;
  QFont FFixedFont;
  std::vector<uint8_t> FColAlignments;
  std::vector<QColor> FRowColors;
  int FPressedCol = -1;
  int FPressedRow = -1;
  THeaderPart FPressedPart = THeaderPart::Corner;
  bool FTracking = false;
  bool FPressedShown = false;
  int FAnchorCol = 0;
  int FAnchorRow = 0;
  int FSortCol = -1;
  bool FSortDescending = false;

  QTimer FUpdateTimer;  // coalesces cell writes into one model notification
  QTimer FFitTimer;     // automatic sizing, run outside painting
};
