/*
 * Turns the engine's station records into rows of text and runs the window that lists them. An
 * activation with the stale flag set writes the headings, which fixes the column positions, then
 * builds the rows, fills the grid and hands over to the derived class's map. Columns have a
 * logical number, used by the specs and row texts, and a display number, used by the grid;
 * DisplayColumn converts between them. Hidden rows stay stored below the grid's row count, found
 * through FAllRows, while FShownRows sets that count. FBusy turns away handlers that arrive while
 * a fill pumps events.
 */
#include "app/StatisticsWindow.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabWidget>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "app/Placement.h"
#include "engine/CommonData.h"
#include "engine/Trace.h"
#include "library/DialogBorder.h"
#include "library/DualListDialog.h"
#include "library/SuperStringGrid.h"
#include "platform/EventPump.h"
#include "platform/Profile.h"

// ---------------------------------------------------------------------------
// Column order

std::string DefaultColumnOrder(int n) {
  std::string s;
  for (int i = 1; i <= n; ++i) {
    if (i > 1) s += ',';
    s += std::to_string(i);
  }
  return s;
}

std::vector<int> ParseColumnOrder(const std::string& value, int n) {
  std::vector<int> identity(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) identity[static_cast<size_t>(i)] = i + 1;
  // A permutation of 1..n has the default's length whatever its order: 17 characters for n = 9, 23
  // for n = 11. This is also what refuses leading zeros, since "01" would pass the digit test
  // below but makes the text longer.
  if (value.size() != DefaultColumnOrder(n).size()) return identity;
  std::vector<int> positions;
  std::vector<bool> used(static_cast<size_t>(n) + 1);
  size_t at = 0;
  // The test includes the end position so that a trailing comma yields one more, empty item and
  // the value is refused. After a normal last item, at is size + 1 and the loop ends.
  while (at <= value.size()) {
    size_t end = value.find(',', at);
    if (end == std::string::npos) end = value.size();
    const std::string item = value.substr(at, end - at);
    // Plain decimal only: no sign, blank, hex prefix or empty item.
    if (item.empty() || item.size() > 2) return identity;
    int v = 0;
    for (char c : item) {
      if (c < '0' || c > '9') return identity;
      v = v * 10 + (c - '0');
    }
    // The range is tested before used is indexed: two digits can give up to 99, while used has n +
    // 1 entries.
    if (v < 1 || v > n || used[static_cast<size_t>(v)] || static_cast<int>(positions.size()) == n) return identity;
    used[static_cast<size_t>(v)] = true;
    positions.push_back(v);
    at = end + 1;
  }
  return static_cast<int>(positions.size()) == n ? positions : identity;
}

std::string ProgramIniName() {
  QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
  if (program.isEmpty()) program = QStringLiteral("Pelorant");
  const qsizetype dot = program.lastIndexOf(QLatin1Char('.'));
  // Cuts the last extension alone, so "a.b.exe" gives "a.b". A dot in first place is kept, as
  // cutting there would leave an empty name.
  if (dot > 0) program.truncate(dot);
  return program.toStdString() + ".INI";
}

std::string ReadColumnOrder(const std::string& section, int n) {
  return GetPrivateProfileString(section, "ColumnOrder", DefaultColumnOrder(n), ProgramIniName());
}

// ---------------------------------------------------------------------------
// Row texts

const std::array<TColumnSpec, kStationColumns> StationColumns = {{
    {"Source Address", kAlignCenter, false},
    {"Encapsulation", kAlignCenter, false},
    {"Protocols", kAlignCenter, false},
    {"Dests", kAlignRight, true},
    {"Snd+Rcv Pkts", kAlignRight, true},
    {"Snd+Rcv Bytes", kAlignRight, true},
    {"Utilization", kAlignRight, true},
    {"Ave Send", kAlignRight, true},
    {"Ave Recv", kAlignRight, true},
    {"Bdcasts", kAlignRight, true},
    {"Pkt Ratio", kAlignRight, false},
}};

// An entry's place is its logical column and must match the index FillNodeRow writes, as headings,
// alignment and the sort mode are looked up by it. The same holds for StationColumns and
// FillStationRow.
const std::array<TColumnSpec, kNodeColumns> NodeColumns = {{
    {"Network Address", kAlignRight, false},
    {"Protocols", kAlignCenter, false},
    {"Dests", kAlignRight, true},
    {"Snd+Rcv Pkts", kAlignRight, true},
    {"Snd+Rcv Bytes", kAlignRight, true},
    {"Utilization", kAlignRight, true},
    {"Ave Send", kAlignRight, true},
    {"Ave Recv", kAlignRight, true},
    {"Pkt Ratio", kAlignRight, false},
}};

TRowInputs CurrentRowInputs(bool smartNames, bool showOUI) {
  TRowInputs in;
  in.MediaType = MediaType;
  in.LinkBytesPerSec = LinkBytesPerSec;
  in.SliceCount = SliceCount;
  in.SmartNames = smartNames;
  in.ShowOUI = showOUI;
  return in;
}

std::string UtilizationText(int32_t framesSent, int64_t bytesSent, const TRowInputs& in) {
  // On Ethernet, 1000 frames with 480,000 bytes count as 500,000 bytes; at 1,250,000 bytes per
  // second over 10 slices that is 4%. The product is taken in 64 bits because 20 times a large
  // frame count can overflow 32.
  const int64_t overhead = in.MediaType == mtEthernet ? 20 : 1;
  double u = 0;
  if (in.LinkBytesPerSec > 0 && in.SliceCount > 0)
    u = double(overhead * int64_t(framesSent) + bytesSent) * 100.0 / double(in.LinkBytesPerSec) /
        double(in.SliceCount);
  return FormatFixed(u, 2, false) + "%";
}

std::string BlankControls(std::string text) {
  // The cast matters where char is signed: a Latin-1 letter such as 0xE9 would be negative,
  // compare below 0x20 and be blanked.
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return text;
}

std::string StationAddressText(const uint8_t* mac, uint16_t ouiIndex, bool smartNames, bool showOUI) {
  std::string text;
  if (smartNames) text = LookupName(mac, 6);
  if (text.empty()) {
    text = MacToHex(mac);
    // Index 0 means no vendor. The index is checked against the table's real size as well as
    // OUICount before use, and the vendor's name then replaces the first six characters of the hex
    // text.
    if (showOUI && ouiIndex != 0 && ouiIndex <= OUICount && ouiIndex < OUITable.size())
      text = OUITable[ouiIndex].Name + text.substr(6);
  }
  return BlankControls(std::move(text));
}

std::string NodeAddressText(const uint8_t* addr, size_t len, bool smartNames, bool showIPXOUI) {
  std::string text;
  if (smartNames) text = LookupName(addr, len);
  if (text.empty()) {
    // The view carries an explicit length because address bytes may be zero. Ten bytes select the
    // IPX form, any other length the IP form.
    const std::string_view raw(reinterpret_cast<const char*>(addr), len);
    text = len == 10 ? IpxToText(raw, true, showIPXOUI) : IpToText(raw, true);
  }
  return BlankControls(std::move(text));
}

namespace {

template <class T>
int32_t ChainLength(const TRecordStore<T>& store, int32_t first) {
  // A damaged chain cannot hold more records than the store.
  int32_t n = 0;
  // Has is asked before a record is read, so an empty chain gives 0 and a bad link ends the count.
  // The limit also stops a chain that loops back on itself.
  for (int32_t i = first; store.Has(i) && n < store.Count(); i = store[i].FNext) ++n;
  return n;
}

// Bit i stands for name(i), joined with commas in bit order: a set of 5 gives name(0) and name(2),
// and 0 gives an empty text. The shift works on 32 bits, so count must not exceed 32.
std::string SetNames(uint32_t set, int count, const char* (*name)(int)) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    if (!(set & (1u << i))) continue;
    if (!text.empty()) text += ',';
    text += name(i);
  }
  return text;
}

// Integer division drops the fraction: 1000 bytes in 3 frames give 333. Without frames the result
// is "0" instead of a division by zero.
std::string Average(int64_t bytes, int32_t frames) { return frames != 0 ? FormatCount(bytes / frames) : "0"; }

}  // namespace

// The indexes are logical columns, independent of the display order. Utilization takes the sent
// figures alone, whereas the packet and byte columns add both directions.
TStationRowTexts FillStationRow(const TStationNode& n, const TRowInputs& in) {
  TStationRowTexts r;
  r[0] = StationAddressText(n.Address.Data(), n.OUIIndex, in.SmartNames, in.ShowOUI);
  r[1] = SetNames(n.Encaps, EncapsulationCount, EncapsulationName);
  r[2] = SetNames(n.Families, ProtocolFamilyCount, ProtocolFamilyName);
  r[3] = FormatCount(ChainLength(ObjectList.DlcPeers, n.FirstDlcPeer));
  // Widened before adding, since two 32-bit frame counts can overflow in their sum.
  r[4] = FormatCount(int64_t(n.FramesSent) + n.FramesRecv);
  r[5] = FormatCount(n.BytesSent + n.BytesRecv);
  r[6] = UtilizationText(n.FramesSent, n.BytesSent, in);
  r[7] = Average(n.BytesSent, n.FramesSent);
  r[8] = Average(n.BytesRecv, n.FramesRecv);
  r[9] = FormatCount(n.GroupSent);
  r[10] = FormatRatio(n.FramesSent, n.FramesRecv);
  return r;
}

TNodeRowTexts FillNodeRow(const TNetStationNode& n, const TRowInputs& in) {
  TNodeRowTexts r;
  r[0] = NodeAddressText(n.Address.Data(), n.Address.Size(), in.SmartNames, in.ShowOUI);
  r[1] = SetNames(n.Protocols, ProtocolCodeCount, ProtocolName);
  r[2] = FormatCount(ChainLength(ObjectList.NetPeers, n.FirstPeer));
  r[3] = FormatCount(int64_t(n.FramesSent) + n.FramesRecv);
  r[4] = FormatCount(n.BytesSent + n.BytesRecv);
  r[5] = UtilizationText(n.FramesSent, n.BytesSent, in);
  r[6] = Average(n.BytesSent, n.FramesSent);
  r[7] = Average(n.BytesRecv, n.FramesRecv);
  r[8] = FormatRatio(n.FramesSent, n.FramesRecv);
  return r;
}

namespace {

// One row per sender, in the tree's address order.
template <class TNode, class TTree, class TFill>
std::vector<TStatRow> FillSenderRows(const TTree& tree, const TRowInputs& in, TFill fill,
                                     const std::function<void()>& pump) {
  std::vector<TStatRow> rows;
  tree.InOrder([&](const TNode& n) {
    // A station that has only received gets no row, though it can still count as a peer in another
    // station's Dests.
    if (!(n.Role & rbSource)) return;
    const auto t = fill(n, in);
    rows.push_back({n.Address.Text(), std::vector<std::string>(t.begin(), t.end())});
    // Runs in the middle of the tree walk, so nothing the pump lets in may change the tree.
    // UpdateStnGrid holds a TBusyGuard around this for that reason.
    if (pump) pump();
  });
  return rows;
}

}  // namespace

std::vector<TStatRow> FillStationRows(const TRowInputs& in, const std::function<void()>& pump) {
  return FillSenderRows<TStationNode>(MacTree, in, FillStationRow, pump);
}

std::vector<TStatRow> FillNodeRows(const TRowInputs& in, const std::function<void()>& pump) {
  return FillSenderRows<TNetStationNode>(NetTree, in, FillNodeRow, pump);
}

// The exchange loop looks, for each hidden row i, for the first shown row
// j > i. Rows i+1..j-1 are hidden and j is hidden after the exchange, so
// the next search starts beyond j: one pointer that only moves forward.
std::vector<int> ShownRowsFirst(const std::vector<bool>& shown) {
  // Hidden, shown, hidden, shown gives {1, 3, 2, 0}: old row 1 changes places with row 0, then row
  // 3 with row 0 again, now in second place. The shown rows keep their order, but the hidden ones
  // end as 2, 0.
  const size_t n = shown.size();
  std::vector<int> order(n);
  // A working copy, because the flags must move with the exchanges: a place that receives a hidden
  // row has to be seen as hidden when i reaches it.
  std::vector<bool> y = shown;
  for (size_t i = 0; i < n; ++i) order[i] = static_cast<int>(i);
  size_t j = 0;
  for (size_t i = 0; i + 1 < n; ++i) {
    if (y[i]) continue;
    // A run of shown rows moves i forward without moving j, so j may have fallen behind and must
    // be brought below i again.
    if (j <= i) j = i + 1;
    while (j < n && !y[j]) ++j;
    if (j >= n) break;  // no shown row below: nothing more moves
    std::swap(order[i], order[j]);
    y[i] = true;
    y[j] = false;
    ++j;
  }
  return order;
}

// ---------------------------------------------------------------------------
// The Statistics page's top bar

TBarLayout LayOutStatBar(const std::vector<TBarItem>& items, int32_t designHeight, int32_t width) {
  constexpr int32_t kInset = 4;  // above and below the items of a line of their own
  TBarLayout out;
  out.Height = designHeight;
  for (const TBarItem& item : items) out.Places.push_back(item.Design);
  if (items.empty()) return out;
  const int32_t margin = items.front().Design.Left;
  const int32_t limit = width - margin;
  // First the lines and the left edges: line 0 is the design's.
  std::vector<int> line(items.size(), 0);
  int current = 0;
  bool lineEmpty = true;
  int32_t right = 0, designRight = margin;
  for (size_t i = 0; i < items.size(); ++i) {
    const TBarItem& item = items[i];
    if (!item.Shown) continue;
    // Measured from the previous shown item, so the design room of a hidden item between them
    // counts as part of the gap. Items that overlap in the design get a gap of 0 rather than a
    // negative one.
    const int32_t gap = std::max(item.Design.Left - designRight, 0);
    designRight = item.Design.Right;
    int32_t left = current == 0 ? std::max(item.Design.Left, lineEmpty ? 0 : right + gap)
                                : (lineEmpty ? margin : right + gap);
    // With margin 8 and width 200 the limit is 192. An item 90 wide starting at 116 would end at
    // 206, so it opens a new line at 8. An item too wide even for that is still placed there and
    // not moved again.
    if (left + item.Width > limit && !(current > 0 && lineEmpty)) {
      ++current;
      left = margin;
    }
    line[i] = current;
    out.Places[i].Left = left;
    out.Places[i].Right = left + item.Width;
    right = out.Places[i].Right;
    lineEmpty = false;
  }
  // Then the heights of the lines below and the tops.
  std::vector<int32_t> tops(static_cast<size_t>(current) + 1, 0), heights(tops.size(), 0);
  heights[0] = designHeight;
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].Shown && line[i] > 0)
      heights[size_t(line[i])] = std::max(heights[size_t(line[i])], items[i].Design.Height() + 2 * kInset);
  for (size_t l = 1; l < tops.size(); ++l) tops[l] = tops[l - 1] + heights[l - 1];
  for (size_t i = 0; i < items.size(); ++i) {
    if (!items[i].Shown) continue;
    const int32_t h = items[i].Design.Height();
    const size_t l = size_t(line[i]);
    out.Places[i].Top = l == 0 ? items[i].Design.Top : tops[l] + (heights[l] - h) / 2;
    out.Places[i].Bottom = out.Places[i].Top + h;
  }
  out.Height = tops.back() + heights.back();
  return out;
}

// ---------------------------------------------------------------------------
// The window shell

namespace {

// The speed buttons' glyphs: a triangle up or down, two sheets for copy.
QIcon Glyph(int kind) {
  // Kind 0 is the upward triangle, 2 the two sheets, and any other value the downward triangle.
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::black, 1));
  if (kind == 2) {
    p.setBrush(Qt::white);
    // The half-pixel offsets centre the one-pixel pen on whole pixels, which keeps the edges sharp
    // under antialiasing. The second sheet's white fill covers the corner of the first.
    p.drawRect(QRectF(2.5, 1.5, 8, 10));
    p.drawRect(QRectF(5.5, 4.5, 8, 10));
  } else {
    p.setBrush(kind == 0 ? QColor(0, 0, 128) : QColor(128, 0, 0));
    const QPointF up[] = {{8, 3}, {14, 12}, {2, 12}};
    const QPointF down[] = {{2, 4}, {14, 4}, {8, 13}};
    p.drawPolygon(kind == 0 ? up : down, 3);
  }
  return QIcon(pm);
}

}  // namespace

TStatisticsWindow::TStatisticsWindow(const TKind& kind, QWidget* parent) : QWidget(parent), FKind(kind) {
  // Makes this a window of its own even when it has a parent; otherwise it would be drawn inside
  // the parent.
  setWindowFlag(Qt::Window);
}

// The derived part is already destroyed here, so nothing called from this destructor may rely on
// the pure virtual methods.
TStatisticsWindow::~TStatisticsWindow() { SaveFormPlacement(this); }

// Must run while the bar's controls still have their design geometry and after the object name is
// set, as that name is the INI section. Whatever the derived SetCopyButton uses must be ready too,
// because choosing the page at the end can already call it.
void TStatisticsWindow::InitShell(const TStatControls& controls) {
  FControls = controls;
  TSuperStringGrid* grid = FControls.StnGrid;
  grid->SetOptions(TGridOptions(goFixedVertLine) | goFixedHorzLine | goVertLine | goHorzLine | goRangeSelect |
                   goDrawFocusSelected | goColSizing);
  grid->SetAutoWidth(false);
  QFont fixed(QStringLiteral("Liberation Sans"));
  fixed.setPixelSize(11);
  grid->SetFixedFont(fixed);
  grid->SetFixedCols(0);
  grid->SetColCount(FKind.Columns);
  // A heading and one data row, the same minimum that ApplyRowCount keeps.
  grid->SetRowCount(2);

  FControls.SortAscendingBtn->setIcon(Glyph(0));
  FControls.SortDescendingBtn->setIcon(Glyph(1));
  FControls.CopytoClipBoardBtn->setIcon(Glyph(2));
  connect(FControls.SortAscendingBtn, &QToolButton::clicked, this, [this] { SortAscendingBtnClick(); });
  connect(FControls.SortDescendingBtn, &QToolButton::clicked, this, [this] { SortDescendingBtnClick(); });
  connect(FControls.CopytoClipBoardBtn, &QToolButton::clicked, this, [this] { CopytoClipBoardBtnClick(); });
  connect(FControls.SelStnBtn, &QPushButton::clicked, this, [this] { SelStnBtnClick(); });
  // Programmatic changes (the vendor table rule at activation) rewrite the
  // column too, so the texts always follow the boxes.
  connect(FControls.SmartNames, &QCheckBox::toggled, this, [this] { ShowAddressRadioGroupClick(); });
  connect(FControls.ShowOUI, &QCheckBox::toggled, this, [this] { ShowAddressRadioGroupClick(); });
  grid->OnDblClick = [this](TSuperStringGrid*) { StnGridDblClick(); };
  connect(FControls.PageControl1, &QTabWidget::currentChanged, this, [this] { SetCopyButton(); });

  FPopupMenu1 = new QMenu(this);
  FPopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
  FStatistics1 = FPopupMenu1->addAction(QStringLiteral("&Statistics"));
  FStatistics1->setObjectName(QStringLiteral("Statistics1"));
  connect(FStatistics1, &QAction::triggered, this, [this] { Statistics1Click(); });

  FBarControls = {FControls.SortAscendingBtn, FControls.SortDescendingBtn, FControls.CopytoClipBoardBtn,
                  FControls.SelStnBtn, FControls.SmartNames, FControls.ShowOUI};
  for (QWidget* w : FBarControls) {
    const QRect g = w->geometry();
    // The right and bottom edges are exclusive, as LayOutStatBar expects: left 8 and width 25 give
    // 33. QRect::right() would return 32.
    FBarDesign.push_back(TRect{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()});
  }
  FBarDesignHeight = FControls.Panel4->maximumHeight();
  // Installed after the design places are recorded, since a resize leads to LayOutPanel4, which
  // reads FBarDesign for each control.
  FControls.Panel4->installEventFilter(this);

  FColumnOrder = ReadColumnOrder(objectName().toStdString(), FKind.Columns);
  // Starts with the identity order so that DisplayColumn has valid entries before the first
  // activation; SetStnGridHeadings then applies the order read from the INI file. The stale flag
  // set below makes that activation do a full fill.
  FPositions = ParseColumnOrder(DefaultColumnOrder(FKind.Columns), FKind.Columns);
  FControls.PageControl1->setCurrentWidget(FControls.TabSheet2);
  *FKind.StaleFlag = true;
}

QString TStatisticsWindow::KeyText(bool shown, const std::string& address) const {
  // Latin-1 maps each byte to one character and back, so the raw address survives the round trip.
  // The explicit length keeps zero bytes, which would otherwise end the text.
  return QString::fromLatin1(shown ? "Y" : "N") + QString::fromLatin1(address.data(), qsizetype(address.size()));
}

std::string TStatisticsWindow::RowAddress(int row) const {
  // With 11 columns the visible ones are 0 to 10 and the key is in 12. Dropping its first
  // character, the Y or N mark, leaves the address.
  return Grid()->Cells(FKind.Columns + 1, row).mid(1).toLatin1().toStdString();
}

bool TStatisticsWindow::RowShown(int row) const {
  return Grid()->Cells(FKind.Columns + 1, row).startsWith(QLatin1Char('Y'));
}

int TStatisticsWindow::ShownRowOf(const std::string& address) const {
  // Comparing with a whole "Y" key means a hidden row cannot match, even though the loop also
  // passes over the hidden rows.
  const QString key = KeyText(true, address);
  for (int r = 1; r <= FAllRows; ++r)
    if (Grid()->Cells(FKind.Columns + 1, r) == key) return r;
  return 0;
}

void TStatisticsWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Qt sends this event when the window loses activation as well, hence the second test.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}

void TStatisticsWindow::closeEvent(QCloseEvent* event) {
  RestoreTips(this);
  QWidget::closeEvent(event);
}

namespace {

// The width at which a button's text shows whole: its design width, or
// more where the style's room for the text at that width is too narrow.
// Icon-only buttons keep their width.
int32_t WidthForText(QWidget* w, int32_t designWidth) {
  auto* b = qobject_cast<QAbstractButton*>(w);
  if (!b || b->text().isEmpty()) return designWidth;
  QString shown = b->text();  // as drawn: a single "&" marks the mnemonic
  // A double "&&" is a literal ampersand, so it is set aside before the single marks are removed:
  // "R&&D &Find" becomes "R&D Find".
  shown.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
  shown.remove(QLatin1Char('&'));
  shown.replace(QLatin1Char('\x01'), QLatin1Char('&'));
  QStyleOptionButton opt;
  opt.initFrom(b);
  opt.rect = QRect(0, 0, designWidth, b->height());
  opt.text = b->text();
  const QStyle::SubElement room =
      qobject_cast<QCheckBox*>(b) ? QStyle::SE_CheckBoxContents : QStyle::SE_PushButtonContents;
  const int has = b->style()->subElementRect(room, &opt, b).width();
  const int needs = QFontMetrics(b->font()).horizontalAdvance(shown);
  // The shortfall is added to the design width: at 75 wide with 61 left for the text, a text of 70
  // gives 84. A button with room to spare does not shrink.
  return designWidth + std::max(needs - has, 0);
}

}  // namespace

bool TStatisticsWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FControls.Panel4 && event->type() == QEvent::Resize) LayOutPanel4();
  // The resize is passed on, so the panel still handles it itself.
  return QWidget::eventFilter(watched, event);
}

void TStatisticsWindow::LayOutPanel4() {
  std::vector<TBarItem> items;
  for (size_t i = 0; i < FBarControls.size(); ++i) {
    QWidget* w = FBarControls[i];
    const TRect& d = FBarDesign[i];
    // isHidden tells whether the control itself was hidden. Testing isVisible would drop the whole
    // bar while the other page is in front.
    items.push_back({d, WidthForText(w, d.Width()), !w->isHidden()});
  }
  const TBarLayout layout = LayOutStatBar(items, FBarDesignHeight, FControls.Panel4->width());
  for (size_t i = 0; i < FBarControls.size(); ++i) {
    const TRect& r = layout.Places[i];
    FBarControls[i]->setGeometry(r.Left, r.Top, r.Width(), r.Height());
  }
  // A new height resizes the bar again at the same width, which gives the
  // same places.
  if (FControls.Panel4->minimumHeight() != layout.Height || FControls.Panel4->maximumHeight() != layout.Height)
    FControls.Panel4->setFixedHeight(layout.Height);
}

void TStatisticsWindow::FormActivate() {
  // A fill pumps events, which can bring in another activation; starting a second fill would
  // overwrite the rows of the first.
  if (FBusy) return;
  SetTips(this, FKind.Tips);
  FSortAscending = true;
  // Kept in a local because the flag is cleared before ActivateMap is told whether the trace is
  // new.
  const bool newTrace = *FKind.StaleFlag;
  if (newTrace) {
    setWindowTitle(QString::fromLatin1(FKind.CaptionPrefix) +
                   QString::fromStdString(std::filesystem::path(TraceFileName).filename().string()));
    // Comes before the fill because it searches up to the current row count; a coloured row beyond
    // a smaller new count would be missed. The headings also come first, as they set the positions
    // UpdateStnGrid writes to.
    ClearHighlight();
    SetStnGridHeadings();
    UpdateStnGrid();
    *FKind.StaleFlag = false;
  }
  ActivateMap(newTrace);
  LayOutPanel4();  // the vendor-form box may have been shown or hidden
}

void TStatisticsWindow::SetStnGridHeadings() {
  const int n = FKind.Columns;
  // With the order "2,1,3" logical column 0 has position 2 and goes to grid column 1.
  FPositions = ParseColumnOrder(FColumnOrder, n);
  for (int k = 0; k < n; ++k) {
    const int col = DisplayColumn(k);
    Grid()->SetCells(col, 0, QString::fromLatin1(FKind.Specs[k].Caption));
    Grid()->SetColAlignment(col, FKind.Specs[k].Alignment);
  }
}

void TStatisticsWindow::UpdateStnGrid() {
  TSuperStringGrid* grid = Grid();
  const TRowInputs in = CurrentRowInputs(FControls.SmartNames->isChecked(), FControls.ShowOUI->isChecked());
  // Events are pumped while the rows are built and written; the busy guard
  // keeps the trace data in place meanwhile.
  TBusyGuard busy;
  FBusy = true;
  const std::vector<TStatRow> rows = BuildRows(in);
  // Remembers how many rows the last fill stored, hidden ones included, so that the leftovers can
  // be cleared below.
  const int oldRows = FAllRows;
  FAllRows = FShownRows = static_cast<int>(rows.size());
  grid->ResetSort();
  ApplyRowCount();
  const int keyCol = FKind.Columns + 1;
  for (int r = 1; r <= FAllRows; ++r) {
    const TStatRow& row = rows[static_cast<size_t>(r - 1)];
    grid->SetCells(keyCol, r, KeyText(true, row.Address));
    for (int k = 0; k < FKind.Columns; ++k)
      grid->SetCells(DisplayColumn(k), r, QString::fromLatin1(row.Texts[static_cast<size_t>(k)]));
    PumpEvents();
  }
  // The grid keeps rows beyond its count: clear those of the previous
  // trace, so none is read back as a hidden row.
  for (int r = FAllRows + 1; r <= oldRows; ++r)
    for (int c = 0; c <= keyCol; ++c) grid->SetCells(c, r, QString());
  if (FAllRows == 0)
    for (int c = 0; c <= keyCol; ++c) grid->SetCells(c, 1, QString());
  AutoSizeColumns();
  // Released after the column sizing, which pumps events as well.
  FBusy = false;
}

// The grid's AutoSizeColumns measures every distinct text, which on a big
// trace costs more than the whole fill. A text's width is at most the sum of
// its characters' advances (kerning only narrows), so a text whose sum
// cannot beat the widest one measured so far is skipped; the widths are the
// same.
void TStatisticsWindow::AutoSizeColumns() {
  TSuperStringGrid* grid = Grid();
  const QFont dataFont = grid->font();
  const QFontMetrics data(dataFont), fixed(grid->FixedFont());
  const QFontMetricsF dataF(dataFont);
  std::array<qreal, 256> advance{};
  for (int c = 0; c < 256; ++c) advance[size_t(c)] = dataF.horizontalAdvance(QChar(c));
  for (int col = 0; col < grid->ColCount(); ++col) {
    // The heading sets the starting width and is measured in its own font, so data narrower than
    // it need not be measured.
    int widest = 0;
    if (!grid->Cells(col, 0).isEmpty()) widest = fixed.horizontalAdvance(grid->Cells(col, 0));
    for (int r = 1; r < grid->RowCount(); ++r) {
      const QString& text = grid->Cells(col, r);
      if (text.isEmpty()) continue;
      qreal bound = 0;
      for (QChar ch : text) {
        if (ch.unicode() > 0xFF) {
          bound = 1e9;  // no table entry: measure it
          break;
        }
        bound += advance[ch.unicode()];
      }
      // The half pixel allows for rounding to whole pixels. With 40 as the widest so far, a sum of
      // 40.3 cannot become 41 and is skipped, while 40.5 is measured.
      if (bound < widest + 0.5) continue;
      widest = std::max(widest, data.horizontalAdvance(text));
    }
    grid->SetColWidths(col, std::max(grid->DefaultColWidth(), grid->WidthForText(widest)));
    PumpEvents();
  }
}

// RowCount is shown rows + 1, but never 1: the heading row would become a
// data row. With nothing shown, the one data row left is hidden, as it may
// hold a hidden station.
void TStatisticsWindow::ApplyRowCount() {
  Grid()->SetRowCount(std::max(FShownRows, 1) + 1);
  // The flag is written in both cases, so the row reappears once something is shown again.
  Grid()->setRowHidden(0, FShownRows == 0);
}

void TStatisticsWindow::ShowAddressRadioGroupClick() {
  if (FBusy) return;
  // Rewrites the hidden rows too, working from the raw address in each key, so their texts are
  // right when they are shown later or listed in the selection dialog. The rows are not sorted
  // again.
  const int col = DisplayColumn(0);
  for (int r = 1; r <= FAllRows; ++r)
    Grid()->SetCells(col, r, QString::fromLatin1(AddressText(RowAddress(r))));
  if (FAllRows > 0) Grid()->AutoSizeCol(col);  // one column: the grid's own is fast enough
}

void TStatisticsWindow::Sort(bool descending) {
  if (FBusy) return;
  const int col = Grid()->Col();
  // The grid knows the display column, while Numeric belongs to the logical one, so the positions
  // are searched backwards. With the order "2,1,3", grid column 1 leads back to logical column 0.
  int logical = 0;
  for (int k = 0; k < FKind.Columns; ++k)
    if (DisplayColumn(k) == col) logical = k;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  Grid()->Sort(descending, col, !FKind.Specs[logical].Numeric);
  QApplication::restoreOverrideCursor();
  FSortAscending = !descending;
}

void TStatisticsWindow::SortAscendingBtnClick() { Sort(false); }
void TStatisticsWindow::SortDescendingBtnClick() { Sort(true); }
// Repeats the direction of the last sort rather than reversing it: after a descending sort
// FSortAscending is false and this calls Sort(true). FormActivate sets it back to ascending.
void TStatisticsWindow::StnGridDblClick() { Sort(!FSortAscending); }
void TStatisticsWindow::CopytoClipBoardBtnClick() { Grid()->CopyToClipboard(); }

void TStatisticsWindow::ClearHighlight() {
  // Sorting moves a row's colour with the row, so look for it rather than
  // trusting the row number.
  TSuperStringGrid* grid = Grid();
  for (int r = 1; r < grid->RowCount(); ++r)
    if (grid->GetRowColor(r).isValid()) grid->SetRowColor(r, QColor());
  FHighlightRow = 0;
}

void TStatisticsWindow::SelStnBtnClick() {
  TDualListDialogForm* dialog = DualListDialogForm;
  // Refused during a fill, when the rows and keys are only partly written.
  if (!dialog || FBusy) return;
  QListWidget* src = dialog->SrcList();
  QListWidget* dst = dialog->DstList();
  src->clear();
  dst->clear();
  const int addressCol = DisplayColumn(0);
  for (int r = 1; r <= FAllRows; ++r) {
    auto* item = new QListWidgetItem(Grid()->Cells(addressCol, r));
    const std::string address = RowAddress(r);
    // The raw address goes with the item, since the visible text may be a name and could not be
    // turned back into a record.
    item->setData(Qt::UserRole, QByteArray(address.data(), qsizetype(address.size())));
    (RowShown(r) ? src : dst)->addItem(item);
  }
  DualListForStations = FKind.ForStations;
  SetDialogOwner(dialog, this);
  // Up to here just the dialog's lists have changed, so cancelling leaves the records and the grid
  // as they were.
  if (dialog->exec() != QDialog::Accepted) return;

  // The cells are rewritten below without moving row colours, so an old highlight would end up on
  // another station.
  ClearHighlight();
  auto apply = [this](QListWidget* list, bool selected) {
    for (int i = 0; i < list->count(); ++i)
      SetRecordSelected(list->item(i)->data(Qt::UserRole).toByteArray().toStdString(), selected);
  };
  // The source list holds the stations to show and the destination list those to hide, the same
  // split as when the lists were filled.
  apply(src, true);
  apply(dst, false);

  // Whole rows, key column included, in the new order.
  TSuperStringGrid* grid = Grid();
  const int keyCol = FKind.Columns + 1;
  std::vector<bool> shown(static_cast<size_t>(FAllRows));
  // A full copy is needed because rows are written back in a new order, and a row may be
  // overwritten before its old content is due elsewhere.
  std::vector<std::vector<QString>> cells(static_cast<size_t>(FAllRows));
  FShownRows = 0;
  for (int r = 1; r <= FAllRows; ++r) {
    const std::string address = RowAddress(r);
    // The mark is read back from the record instead of the list, so the grid agrees with what the
    // engine's records hold.
    const bool y = RecordSelected(address);
    shown[static_cast<size_t>(r - 1)] = y;
    FShownRows += y ? 1 : 0;
    auto& row = cells[static_cast<size_t>(r - 1)];
    // Cells are copied by display column, so no conversion is needed when they are written back.
    for (int c = 0; c < FKind.Columns; ++c) row.push_back(grid->Cells(c, r));
    row.push_back(KeyText(y, address));
  }
  const std::vector<int> order = ShownRowsFirst(shown);
  for (int r = 1; r <= FAllRows; ++r) {
    // The order counts from 0 and grid rows from 1, with the heading in row 0.
    const auto& row = cells[static_cast<size_t>(order[static_cast<size_t>(r - 1)])];
    for (int c = 0; c < FKind.Columns; ++c) grid->SetCells(c, r, row[static_cast<size_t>(c)]);
    grid->SetCells(keyCol, r, row.back());
  }
  // The exchange breaks any sorted order among the hidden rows, so the grid must not go on
  // treating the rows as sorted.
  grid->ResetSort();
  ApplyRowCount();
  RefreshMap();
}

void TStatisticsWindow::Statistics1Click() {
  ClearHighlight();
  const int row = ShownRowOf(ClickedAddress());
  // Zero means that the clicked station has no shown row, for example after being hidden; the page
  // then stays as it is, with the old highlight gone.
  if (row == 0) return;
  FHighlightRow = row;
  FControls.PageControl1->setCurrentWidget(FControls.TabSheet1);
  TSuperStringGrid* grid = Grid();
  const int rowHeight = std::max(1, grid->RowHeights(1));
  // Both lower limits are 1, which avoids a division by zero and a page of no rows while the
  // viewport has no height.
  const int visible = std::max(1, grid->viewport()->height() / rowHeight);
  // The row is put at the top unless that would scroll past the end. With 10 rows visible and 30
  // shown, row 25 gives top 21, so rows 21 to 30 are in view; row 3 fits the first page and gives
  // 1.
  const int top = visible >= row ? 1 : std::min(row, FShownRows - visible + 1);
  grid->verticalScrollBar()->setValue(top - 1);
  grid->SetRowColor(row, QColor(255, 255, 0));
}
