#pragma once
// What the station and the network window share: the column order read
// from the INI file, the row texts built from the engine's records, and the
// shell around the grid (activation after a new trace, sorting, copying,
// the Select Stations dialog, the map popup's Statistics command).
//
// The grid's rows carry a hidden key column beyond ColCount: "Y" (shown) or
// "N" (hidden) followed by the station's raw address as Latin-1. The grid
// moves every stored column of a row when it sorts, so the key travels
// with its row.
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/Tips.h"
#include "engine/TraceModel.h"
#include "platform/Rect.h"

class QCheckBox;
class QMenu;
class QAction;
class QPushButton;
class QTabWidget;
class QToolButton;
class TSuperStringGrid;

// ---------------------------------------------------------------------------
// Column order

// "1,2,...,n".
std::string DefaultColumnOrder(int n);
// The 1-based display position of each of the n logical columns. The value
// must have the default's length and be n plain decimal numbers 1..n
// without repeats; anything else gives the identity order.
std::vector<int> ParseColumnOrder(const std::string& value, int n);
// "ColumnOrder" of section, from the INI file named after the program.
std::string ReadColumnOrder(const std::string& section, int n);
// The INI file's name: the program file's name with the extension ".INI".
std::string ProgramIniName();

struct TColumnSpec {
  const char* Caption;
  uint8_t Alignment;  // kAlignLeft, kAlignRight, kAlignCenter
  bool Numeric;       // sorts by number, else as text
};

// ---------------------------------------------------------------------------
// Row texts, by logical column

constexpr int kStationColumns = 11;
constexpr int kNodeColumns = 9;
extern const std::array<TColumnSpec, kStationColumns> StationColumns;
extern const std::array<TColumnSpec, kNodeColumns> NodeColumns;

// The store's figures that utilisation needs, and the address options.
struct TRowInputs {
  uint8_t MediaType = 0;  // TMediaType
  int64_t LinkBytesPerSec = 0;
  int32_t SliceCount = 0;
  bool SmartNames = true;
  bool ShowOUI = true;  // station: vendor form of MAC; network: of IPX nodes
};
// The inputs from the open trace's globals with the given address options.
TRowInputs CurrentRowInputs(bool smartNames, bool showOUI);

// The station's share of the line: (o x FramesSent + BytesSent) x 100 per
// link byte per second and slice, o = 20 bytes on Ethernet, 1 otherwise;
// "0.00%" when there is no rate or no slice.
std::string UtilizationText(int32_t framesSent, int64_t bytesSent, const TRowInputs& in);

// Address texts as the grids show them (control characters blanked, so a
// name cannot split a copied cell or row).
std::string StationAddressText(const uint8_t* mac, uint16_t ouiIndex, bool smartNames, bool showOUI);
std::string NodeAddressText(const uint8_t* addr, size_t len, bool smartNames, bool showIPXOUI);
std::string BlankControls(std::string text);

using TStationRowTexts = std::array<std::string, kStationColumns>;
using TNodeRowTexts = std::array<std::string, kNodeColumns>;
TStationRowTexts FillStationRow(const TStationNode& n, const TRowInputs& in);
TNodeRowTexts FillNodeRow(const TNetStationNode& n, const TRowInputs& in);

// One data row: its raw address and its texts by logical column.
struct TStatRow {
  std::string Address;
  std::vector<std::string> Texts;
};
// Every transmitting station (rbSource) in address order; Pump runs once
// per row.
std::vector<TStatRow> FillStationRows(const TRowInputs& in, const std::function<void()>& pump = {});
std::vector<TStatRow> FillNodeRows(const TRowInputs& in, const std::function<void()>& pump = {});

// Moves the shown rows to the top keeping their order, exchanging each
// hidden row with the next shown one below it; the hidden rows end in the
// order that exchange leaves them. Returns, for each new place, the old
// index. Linear in the number of rows.
std::vector<int> ShownRowsFirst(const std::vector<bool>& shown);

// ---------------------------------------------------------------------------
// The Statistics page's top bar

struct TBarItem {
  TRect Design;   // its place in the window layout
  int32_t Width;  // the width its text needs, at least the design's
  bool Shown = true;
};
struct TBarLayout {
  std::vector<TRect> Places;  // by item; a hidden item keeps its design place
  int32_t Height = 0;
};
// The items keep their design places while the bar is wide enough for
// them, with the first item's left margin on the right as well; from the
// first one that would be cut on, they flow onto lines below, each line
// starting at that margin and keeping the design's gaps between items.
TBarLayout LayOutStatBar(const std::vector<TBarItem>& items, int32_t designHeight, int32_t width);

// ---------------------------------------------------------------------------
// The window shell

// Controls of the window's layout the shell works with.
struct TStatControls {
  QTabWidget* PageControl1 = nullptr;
  QWidget* TabSheet1 = nullptr;  // "Statistics"
  QWidget* TabSheet2 = nullptr;  // "Peer Map"
  QWidget* Panel4 = nullptr;     // the bar above the grid
  QToolButton* SortAscendingBtn = nullptr;
  QToolButton* SortDescendingBtn = nullptr;
  QToolButton* CopytoClipBoardBtn = nullptr;
  QPushButton* SelStnBtn = nullptr;
  QCheckBox* SmartNames = nullptr;
  QCheckBox* ShowOUI = nullptr;  // ShowOUI or ShowIPXOUI
  TSuperStringGrid* StnGrid = nullptr;
};

class TStatisticsWindow : public QWidget {
  Q_OBJECT
 public:
  ~TStatisticsWindow() override;

  TSuperStringGrid* Grid() const { return FControls.StnGrid; }
  QMenu* PopupMenu() const { return FPopupMenu1; }
  int AllRows() const { return FAllRows; }
  int ShownRows() const { return FShownRows; }
  int HighlightRow() const { return FHighlightRow; }
  bool SortAscending() const { return FSortAscending; }
  const std::vector<int>& ColumnPositions() const { return FPositions; }
  // The grid column of a logical column.
  int DisplayColumn(int logical) const { return FPositions[static_cast<size_t>(logical)] - 1; }
  // The data row whose key is shown and holds the address; 0 when none.
  int ShownRowOf(const std::string& address) const;
  std::string RowAddress(int row) const;
  bool RowShown(int row) const;

  // Handlers of the layout.
  void FormActivate();
  void SetStnGridHeadings();
  void UpdateStnGrid();
  void ShowAddressRadioGroupClick();
  void SortAscendingBtnClick();
  void SortDescendingBtnClick();
  void StnGridDblClick();
  void CopytoClipBoardBtnClick();
  void SelStnBtnClick();
  void Statistics1Click();

 protected:
  struct TKind {
    const char* CaptionPrefix;  // "Station - "
    int Columns;
    const TColumnSpec* Specs;
    bool* StaleFlag;
    TTipSet Tips;
    bool ForStations;  // the dual-list dialog's switch
    int AddressAlignment;
  };
  TStatisticsWindow(const TKind& kind, QWidget* parent);
  // Set-up after the derived window has built its layout.
  void InitShell(const TStatControls& controls);

  virtual std::vector<TStatRow> BuildRows(const TRowInputs& in) = 0;
  virtual std::string AddressText(const std::string& address) const = 0;
  // Sets or clears rbSelected of the address's record; false when none.
  virtual bool SetRecordSelected(const std::string& address, bool selected) = 0;
  virtual bool RecordSelected(const std::string& address) const = 0;
  // The window's own part of an activation (map reset, vendor boxes).
  virtual void ActivateMap(bool newTrace) = 0;
  // Repaints the map after a change of the selection.
  virtual void RefreshMap() = 0;
  // The address of the label last right-clicked on the map.
  virtual std::string ClickedAddress() const = 0;
  // Puts the map's copy button back in its corner (page changes, resizes).
  virtual void SetCopyButton() = 0;

  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Places the bar's controls for its width (window resizes, a box shown or
  // hidden at activation).
  void LayOutPanel4();

  void ClearHighlight();
  void ApplyRowCount();
  void AutoSizeColumns();
  void Sort(bool descending);
  QString KeyText(bool shown, const std::string& address) const;

  TKind FKind;
  TStatControls FControls;
  QMenu* FPopupMenu1 = nullptr;
  QAction* FStatistics1 = nullptr;
  std::vector<QWidget*> FBarControls;  // Panel4's controls in design order
  std::vector<TRect> FBarDesign;
  int FBarDesignHeight = 0;
  std::string FColumnOrder;
  std::vector<int> FPositions;  // display position (1-based) by logical column
  int FAllRows = 0;
  int FShownRows = 0;
  int FHighlightRow = 0;
  bool FSortAscending = true;
  bool FBusy = false;  // a fill is pumping events
};
