/*
 * Builds the DLC error page and fills it from the analysed trace, with one view for Ethernet and
 * one for Token Ring, chosen by MediaType. Mounting creates the controls once. After a read, the
 * update clears the old figures, walks the station tree into the shared top-five table or the
 * soft-error lists and counters, then writes captions and notes. The clipboard texts are built
 * from the controls rather than from the trace, so they match what was last displayed. The
 * file-level arrays hold the results of the latest update, and each collecting step relies on its
 * caller having cleared them.
 */
#include "app/DlcErrorExpert.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <map>

#include "app/Main.h"
#include "app/RingMap.h"
#include "engine/CommonData.h"
#include "engine/ProcessTrace.h"
#include "engine/Trace.h"
#include "library/QtConvert.h"
#include "library/Gauge.h"
#include "library/TextBox.h"
#include "platform/Numbers.h"

std::array<TRetransmitter, 5> TopRetransmitters;
std::array<int32_t, 11> SoftErrorStations{};
// Set by MountDlcErrorExpert and put back to null when the view is destroyed, so a null test tells
// whether the page is mounted.
TDlcErrorExpertView* DlcErrorExpertView = nullptr;

// The position in this table is the row of the page controls, while Kind indexes SoftErrorTotals
// and SoftErrorStations and gives the bit tested in a station's SoftErrors. The two numbers need
// not be equal, so code must not swap one for the other.
const std::array<TSoftErrorKindRow, 10> SoftErrorKindRows = {{
    {seBurst, "Burst Error\t"},
    {seLine, "Line Error\t"},
    {seCongestion, "Receiver Congestion\t"},
    {seInternal, "Internal Error\t"},
    {seAbort, "Transmit Abort\t"},
    {seToken, "Token Error\t"},
    {seLostFrame, "Lost Frame Error\t"},
    {seFrameCopied, "Frame Copied\t"},
    {seFrequency, "Frequency\t"},
    {seAC, "AC\t"},
}};

namespace {

// Slot of SoftErrorStations that counts stations instead of records. The other slots are indexed
// by kind value, so those values must stay below 10.
constexpr int kSeveralNeighbours = 10;

// Label and Hint are shown to the user; Total, Stations and List are the object names given to the
// row's three controls.
struct TKindControl {
  const char* Label;
  const char* Hint;
  const char* Total;
  const char* Stations;
  const char* List;
};
// By SoftErrorKindRows order.
const TKindControl kKindControls[10] = {
    {"Burst Error", "Brief signal loss (2.5 bit times)", "BurstTotalTextBox", "BurstStationsTextBox", "BurstList"},
    {"Line Error", "CRC in packet or error in token", "LineTotalTextBox", "LineStationsTextBox", "LineList"},
    {"Rcvr Congestion", "Address recognized but packet not copied", "CongestionTotalTextBox",
     "CongestionStationsTextBox", "CongList"},
    {"Internal Error", "Adapter problem", "InternalTotalTextBox", "InternalStationsTextBox", "InternalList"},
    {"Transmit Abort", "Station prematurely ended transmission", "AbortTotalTextBox", "AbortStationsTextBox",
     "AbortList"},
    {"Token Error", "Token was lost or corrupted", "TokenTotalTextBox", "TokenStationsTextBox", "TokenList"},
    {"Lost Frame", "Frame was lost", "LostFrameTotalTextBox", "LostFrameStationsTextBox", "LostList"},
    {"Frame Copied", "Possible duplicate address", "FCTotalTextBox", "FCStationsTextBox", "FCList"},
    {"Frequency", "Signal deviation", "FrequencyTotalTextBox", "FrequencyStationsTextBox", "FrequencyList"},
    {"AC", "Duplicate SMP received", "ACTotalTextBox", "ACStationsTextBox", "ACList"},
};

TTextBox* Box(QWidget* parent, const QString& name, int width = 70) {
  auto* b = new TTextBox(parent);
  b->setObjectName(name);
  b->SetAlignment(taRightJustify);
  b->SetCaption(QStringLiteral("0"));
  b->setMinimumSize(width, 21);
  return b;
}

// Name and hint may be null, which leaves the object name or tooltip unset. The plain text format
// keeps Qt from reading a caption as rich text.
QLabel* Label(QWidget* parent, const char* name, const char* text, const char* hint = nullptr) {
  auto* l = new QLabel(QString::fromLatin1(text), parent);
  if (name) l->setObjectName(QString::fromLatin1(name));
  l->setTextFormat(Qt::PlainText);
  if (hint) l->setToolTip(QString::fromLatin1(hint));
  return l;
}

QPlainTextEdit* NotesMemo(QWidget* parent, const char* name) {
  auto* m = new QPlainTextEdit(parent);
  m->setObjectName(QString::fromLatin1(name));
  m->setReadOnly(true);
  m->setPlainText(QStringLiteral("Notes"));
  return m;
}

// Splits the memo so that the clipboard texts can end each note with CR LF like their other lines.
QStringList MemoLines(const QPlainTextEdit* memo) { return memo->toPlainText().split(QLatin1Char('\n')); }


// Neighbour labels read the vendor through the record's own index; one out
// of the table's range names no vendor.
std::string VendorName(int32_t ouiIndex) {
  // Index 0 stands for no vendor, so valid entries run from 1 to OUICount. The size test also
  // protects the lookup if the table holds fewer entries than OUICount says.
  if (ouiIndex <= 0 || ouiIndex > OUICount || size_t(ouiIndex) >= OUITable.size()) return {};
  return OUITable[size_t(ouiIndex)].Name;
}

}  // namespace

// Falls back to the full hex address when vendors are switched off, when the index is 0, or when
// it lies outside the table's range.
std::string StationLabel(const TMacAddress& address, int32_t ouiIndex, bool byVendor) {
  const std::string hex = MacToHex(std::string_view(reinterpret_cast<const char*>(address.Data()), address.Size()));
  if (!byVendor || ouiIndex == 0) return hex;
  const std::string vendor = VendorName(ouiIndex);
  if (vendor.empty() && (ouiIndex < 0 || ouiIndex > OUICount)) return hex;
  // The vendor name takes the place of the first six hex digits: 0000AA123456 with a vendor named
  // Abc becomes Abc123456.
  return vendor + (hex.size() > 6 ? hex.substr(6) : std::string());
}

// Keeps the five highest retransmit ratios in descending order by inserting each station into the
// table during a single walk of the tree.
void CollectRetransmitters() {
  TopRetransmitters = {};
  MacTree.InOrder([](const TStationNode& n) {
    // Stations with fewer than 10 sent frames are left out, since one or two retransmits would
    // give them a high ratio. This also keeps the division below away from zero.
    if (!(n.Role & rbSource) || n.Retransmits <= 0 || n.FramesSent < 10) return;
    const float ratio = float(n.Retransmits) / float(n.FramesSent);
    for (size_t k = 0; k < TopRetransmitters.size(); ++k) {
      const TRetransmitter& slot = TopRetransmitters[k];
      // An empty slot counts as ratio 0, so a qualifying station, whose ratio is above 0, takes
      // it.
      const float slotRatio = slot.Retransmits > 0 && slot.Frames > 0 ? float(slot.Retransmits) / float(slot.Frames) : 0.0f;
      // The strict comparison leaves the station met earlier in front when two ratios are equal.
      if (slotRatio < ratio) {
        // Shifts from the end so that no entry is overwritten before it is copied; the last one
        // drops out. With ratios 0.30 and 0.10 in place, 0.20 stops at k = 1, moves 0.10 to slot 2
        // and takes slot 1.
        for (size_t j = TopRetransmitters.size() - 1; j > k; --j) TopRetransmitters[j] = TopRetransmitters[j - 1];
        TopRetransmitters[k] = {n.Retransmits, n.OUIIndex, n.FramesSent, n.Address};
        return;
      }
    }
  });
}

// Reads TopRetransmitters as it stands, so CollectRetransmitters has to run first.
std::vector<std::string> EthernetNotes(bool byVendor) {
  std::vector<std::string> notes;
  for (const TRetransmitter& r : TopRetransmitters) {
    if (r.Retransmits <= 0) continue;
    const int64_t pct = r.Frames > 0 ? RoundHalfEven(double(r.Retransmits) / double(r.Frames) * 100.0) : 0;
    // Both limits must be met: 5 retransmits in 50 frames give 10 percent and a note, while 20 in
    // 49 frames give none although the rate is about 41 percent.
    if (r.Frames >= 50 && pct >= 10)
      notes.push_back("DLC source " + StationLabel(r.Address, r.OUIIndex, byVendor) +
                      " is suspect for high collision rates when transmitting.");
  }
  if (FrameStats[siFragments].Value == 0) {
    // The wording depends on the other three error counts: if all are 0 the note says there are no
    // frame errors either, but a single bad FCS is enough to select the shorter text.
    const std::string text = FrameStats[siFcsErrors].Value + FrameStats[siRunts].Value + FrameStats[siLongFrames].Value == 0
                                 ? "No frame errors or collision fragments to analyze in trace file."
                                 : "No collision fragments to analyze in trace file.";
    if (notes.empty()) notes.push_back(text);
    else notes[0] = text;
  }
  // Reached with an empty list only when there are fragments but no station passed the limits
  // above; the heading then stands alone in the memo.
  if (notes.empty()) notes.push_back("Notes");
  return notes;
}

// ---------------------------------------------------------------------------

TDlcErrorExpertView::TDlcErrorExpertView(QWidget* dlcPage, QWidget* ethernetPanel, QWidget* tokenRingPanel,
                                         QTabWidget* tokenRingPages, QWidget* statisticsPage)
    : QObject(dlcPage), DLCTokenRingPageControl(tokenRingPages) {
  (void)tokenRingPanel;
  // Top bar above both panels.
  auto* top = new QWidget(dlcPage);
  top->setObjectName(QStringLiteral("DLCTopBar"));
  top->setFixedHeight(33);
  auto* topLayout = new QHBoxLayout(top);
  topLayout->setContentsMargins(4, 2, 4, 2);
  DLCCopyButton = new QToolButton(top);
  DLCCopyButton->setObjectName(QStringLiteral("DLCCopyButton"));
  DLCCopyButton->setToolTip(QStringLiteral("Copy summary to  clipboard"));
  DLCCopyButton->setText(QStringLiteral("Copy"));
  ShowDLCbyOUI = new QCheckBox(QStringLiteral("Show Station by OUI"), top);
  ShowDLCbyOUI->setObjectName(QStringLiteral("ShowDLCbyOUI"));
  ShowDLCbyOUI->setChecked(true);
  topLayout->addWidget(DLCCopyButton);
  topLayout->addWidget(ShowDLCbyOUI);
  topLayout->addStretch(1);
  // Position 0 puts the bar above whatever the page's box layout already holds. A page without a
  // layout gets a new vertical one.
  if (auto* layout = qobject_cast<QBoxLayout*>(dlcPage->layout())) layout->insertWidget(0, top);
  else (new QVBoxLayout(dlcPage))->addWidget(top);
  connect(DLCCopyButton, &QToolButton::clicked, this, [this] { DLCCopyButtonClick(); });
  // The clicked signal comes from a click and not from setChecked, so setting the box in code does
  // not refill the page.
  connect(ShowDLCbyOUI, &QCheckBox::clicked, this, [this] { ShowDLCbyOUIClick(); });

  // Ethernet panel.
  auto* eth = new QVBoxLayout(ethernetPanel);
  auto* errors = new QGroupBox(QStringLiteral("Frame Error Summary"), ethernetPanel);
  errors->setObjectName(QStringLiteral("FrameErrorsGroupBox"));
  auto* el = new QGridLayout(errors);
  struct TErr {
    const char* Name;
    const char* Text;
    const char* Hint;
    const char* Box;
    // Address of the view's own pointer member, so the loop below can create each box and store it
    // in the right member.
    TTextBox** Target;
  };
  const TErr errs[] = {
      {"FCSLabel", "Bad FCS", "Frames that have an incorrect Frame Checksum (FCS)", "FCSTextBox", &FCSTextBox},
      {"RuntLabel", "Runt/Short", "Frames shorter than 64 bytes", "RuntTextBox", &RuntTextBox},
      {"LongLabel", "Long/Jabber", "Frames longer than 1518 bytes", "LongTextBox", &LongTextBox},
      {"FragmentLabel", "Fragment", "Runt/short frames with a FCS error", "FragmentTextBox", &FragmentTextBox},
  };
  int i = 0;
  for (const TErr& e : errs) {
    QLabel* l = Label(errors, e.Name, e.Text, e.Hint);
    // Two label and box pairs fit on a grid row: item 0 uses row 0, columns 0 and 1, and item 3
    // uses row 1, columns 2 and 3.
    el->addWidget(l, i / 2, (i % 2) * 2);
    *e.Target = Box(errors, QString::fromLatin1(e.Box));
    el->addWidget(*e.Target, i / 2, (i % 2) * 2 + 1);
    ++i;
  }
  eth->addWidget(errors);
  auto* coll = new QGroupBox(QStringLiteral("Collision Fragment Analysis"), ethernetPanel);
  coll->setObjectName(QStringLiteral("CollisionGroupBox"));
  auto* cl = new QGridLayout(coll);
  cl->addWidget(Label(coll, "DLCSourceLabel", "DLC Source", "Node's hardware address"), 0, 0);
  cl->addWidget(Label(coll, "TransmitLabel", "Transmits", "Total frames transmitted from source node"), 0, 1);
  cl->addWidget(Label(coll, "RetransmitLabel", "Retransmits", "Suspected number of retransmitted frames"), 0, 2);
  cl->addWidget(Label(coll, "PercentRetransLabel", "% Retransmitted", "Percentage of frames to retransmitted frames"),
                0, 3);
  // One row for each slot of TopRetransmitters. Grid row 0 holds the headings, hence k + 1, and
  // the object names also count from 1.
  for (int k = 0; k < 5; ++k) {
    EthernetSource[size_t(k)] = new QLabel(coll);
    EthernetSource[size_t(k)]->setObjectName(QStringLiteral("EthernetSource%1").arg(k + 1));
    EthernetSource[size_t(k)]->setTextFormat(Qt::PlainText);
    EthernetSource[size_t(k)]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    EthernetTrans[size_t(k)] = Box(coll, QStringLiteral("EthernetTrans%1").arg(k + 1));
    EthernetRetrans[size_t(k)] = Box(coll, QStringLiteral("EthernetRetrans%1").arg(k + 1));
    auto* g = new TGauge(coll);
    g->setObjectName(QStringLiteral("EthernetGauge%1").arg(k + 1));
    g->setRange(0, 100);
    g->setValue(0);
    QPalette p = g->palette();
    p.setColor(QPalette::Highlight, Qt::red);
    g->setPalette(p);
    EthernetGauge[size_t(k)] = g;
    cl->addWidget(EthernetSource[size_t(k)], k + 1, 0);
    cl->addWidget(EthernetTrans[size_t(k)], k + 1, 1);
    cl->addWidget(EthernetRetrans[size_t(k)], k + 1, 2);
    cl->addWidget(g, k + 1, 3);
  }
  eth->addWidget(coll);
  EthernetNotesMemo = NotesMemo(ethernetPanel, "EthernetNotesMemo");
  eth->addWidget(EthernetNotesMemo, 1);

  // Soft Error Summary page: the three groups share one column layout, so
  // their boxes line up, and each heading stands over its column.
  auto* sl = new QVBoxLayout(statisticsPage);
  sl->setContentsMargins(4, 4, 4, 4);
  sl->setSpacing(3);
  HeadingBar = new QWidget(statisticsPage);
  HeadingBar->setObjectName(QStringLiteral("SoftErrorHeadings"));
  Label14 = Label(HeadingBar, "Label14", "Total", "Total errors reported");
  Label15 = Label(HeadingBar, "Label15", "Stations", "Total stations reporting error");
  Label24 = Label(HeadingBar, "Label24", "Reporting Station/NAUN/Count",
                  "Station reporting the error, its upstream neighbor, & error count");
  HeadingBar->setFixedHeight(QFontMetrics(Label14->font()).height() + 2);
  sl->addWidget(HeadingBar);
  // The widest label of all ten kinds sets the first column in every group. Measuring per group
  // would give the three boxes different column positions.
  int labelWidth = 0;
  for (const TKindControl& c : kKindControls)
    labelWidth = std::max(labelWidth, QFontMetrics(statisticsPage->font()).horizontalAdvance(QLatin1String(c.Label)));
  struct TGroup {
    const char* Name;
    const char* Caption;
    const char* Hint;
    // Range of rows in kKindControls. The three ranges 0-1, 2-4 and 5-9 cover the ten rows without
    // overlap, and SoftErrorSummaryText repeats them, so a change here must be made there too.
    int First, Count;
  };
  const TGroup groups[] = {
      {"DomainGroupBox", "Fault Domain", "Errors between reporting station and its upstream neighbor", 0, 2},
      {"StationGroupBox", "Station Specific", "Errors specific to reporting station", 2, 3},
      {"RingGroupBox", "Ring Wide", "Errors anywhere on ring", 5, 5},
  };
  for (const TGroup& g : groups) {
    auto* box = new QGroupBox(QString::fromLatin1(g.Caption), statisticsPage);
    box->setObjectName(QString::fromLatin1(g.Name));
    box->setToolTip(QString::fromLatin1(g.Hint));
    auto* gl = new QGridLayout(box);
    gl->setContentsMargins(6, 2, 6, 4);
    gl->setHorizontalSpacing(6);
    gl->setVerticalSpacing(2);
    gl->setColumnMinimumWidth(0, labelWidth + 4);
    for (int r = 0; r < g.Count; ++r) {
      const int k = g.First + r;
      const TKindControl& c = kKindControls[k];
      gl->addWidget(Label(box, nullptr, c.Label, c.Hint), r, 0);
      TotalBoxes[size_t(k)] = Box(box, QString::fromLatin1(c.Total));
      StationsBoxes[size_t(k)] = Box(box, QString::fromLatin1(c.Stations));
      // A fixed width keeps the two number columns equal in all groups, on which the shared
      // headings depend.
      for (TTextBox* b : {TotalBoxes[size_t(k)], StationsBoxes[size_t(k)]}) b->setFixedWidth(70);
      Lists[size_t(k)] = new QComboBox(box);
      Lists[size_t(k)]->setObjectName(QString::fromLatin1(c.List));
      Lists[size_t(k)]->setMinimumWidth(260);
      Lists[size_t(k)]->setFixedHeight(21);
      gl->addWidget(TotalBoxes[size_t(k)], r, 1);
      gl->addWidget(StationsBoxes[size_t(k)], r, 2);
      gl->addWidget(Lists[size_t(k)], r, 3);
    }
    // Only the list column takes up spare width, so the columns before it stay put when the window
    // is resized.
    gl->setColumnStretch(3, 1);
    sl->addWidget(box);
  }
  // The headings are placed by hand, outside the group layouts, so they must follow when the bar
  // or the first row's controls move, change size or appear.
  for (QWidget* w : {static_cast<QWidget*>(HeadingBar), static_cast<QWidget*>(TotalBoxes[0]),
                     static_cast<QWidget*>(Lists[0])})
    w->installEventFilter(this);
  Memo1 = NotesMemo(statisticsPage, "Memo1");
  Memo1->setMinimumHeight(40);  // grows with the window; the rows come first
  sl->addWidget(Memo1, 1);

  // Page 0 of the tab control is taken to be the ring map. The copy functions compare the current
  // page with this pointer, so the tab order matters.
  RingMapPage = tokenRingPages ? tokenRingPages->widget(0) : nullptr;
  if (tokenRingPages)
    connect(tokenRingPages, &QTabWidget::currentChanged, this, [this] { DLCTokenRingPageControlChange(); });
  // Must come after the controls are created, because the reset writes to the Ethernet boxes,
  // labels and gauges without null checks.
  ResetEthernetDLC();
}

// Only observes: the event goes on to the base class and is not consumed. Placing the headings
// moves just the labels, which are not watched, so it does not trigger this filter again.
bool TDlcErrorExpertView::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize || event->type() == QEvent::Move || event->type() == QEvent::Show)
    PlaceHeadings();
  return QObject::eventFilter(watched, event);
}

// Measures against row 0 alone, which is enough because the groups share the same column widths.
void TDlcErrorExpertView::PlaceHeadings() {
  if (!HeadingBar || !TotalBoxes[0] || !Lists[0]) return;
  QWidget* page = HeadingBar->parentWidget();
  const auto place = [&](QLabel* label, QWidget* column, bool centred) {
    // Converts the column's left edge to page coordinates and then to the bar's own. A column at
    // 150 with the bar at 4 gives 146; a centred label 40 wide over a column 70 wide then starts
    // at 146 + 15 = 161.
    const int x = column->mapTo(page, QPoint(0, 0)).x() - HeadingBar->x();
    const int w = QFontMetrics(label->font()).horizontalAdvance(label->text()) + 2;
    label->setGeometry(centred ? x + (column->width() - w) / 2 : x, 0, w, HeadingBar->height());
  };
  place(Label14, TotalBoxes[0], true);
  place(Label15, StationsBoxes[0], true);
  place(Label24, Lists[0], false);
}

// Empties the five station rows and the table behind them. The captions of the four error boxes
// and the notes are left alone here; UpdateEthernetDLC overwrites them.
void TDlcErrorExpertView::ResetEthernetDLC() {
  const std::pair<TTextBox*, const char*> hints[] = {
      {FCSTextBox, "Frames that have an incorrect Frame Checksum (FCS)"},
      {RuntTextBox, "Frames shorter than 64 bytes"},
      {LongTextBox, "Frames longer than 1518 bytes"},
      {FragmentTextBox, "Runt/short frames with a FCS error"}};
  for (const auto& [box, hint] : hints) box->setToolTip(QString::fromLatin1(hint));
  for (size_t k = 0; k < 5; ++k) {
    EthernetSource[k]->clear();
    EthernetTrans[k]->SetCaption(QStringLiteral("0"));
    EthernetRetrans[k]->SetCaption(QStringLiteral("0"));
    EthernetGauge[k]->setValue(0);
    FPercent[k] = 0;
  }
  TopRetransmitters = {};
}

void TDlcErrorExpertView::UpdateEthernetDLC() {
  ResetEthernetDLC();
  FCSTextBox->SetCaption(QString::fromStdString(FormatCount(FrameStats[siFcsErrors].Value)));
  RuntTextBox->SetCaption(QString::fromStdString(FormatCount(FrameStats[siRunts].Value)));
  LongTextBox->SetCaption(QString::fromStdString(FormatCount(FrameStats[siLongFrames].Value)));
  FragmentTextBox->SetCaption(QString::fromStdString(FormatCount(FrameStats[siFragments].Value)));
  // Must follow the reset, which empties the table, and precede both the rows and EthernetNotes,
  // which read it.
  CollectRetransmitters();
  const bool byVendor = ShowDLCbyOUI->isChecked();
  for (size_t k = 0; k < 5; ++k) {
    const TRetransmitter& r = TopRetransmitters[k];
    // An empty slot keeps the blank name and zeros that the reset gave its row.
    if (r.Retransmits <= 0) continue;
    const int64_t pct = r.Frames > 0 ? RoundHalfEven(double(r.Retransmits) / double(r.Frames) * 100.0) : 0;
    EthernetSource[k]->setText(Latin1(StationLabel(r.Address, r.OUIIndex, byVendor)));
    EthernetTrans[k]->SetCaption(QString::fromStdString(FormatCount(r.Frames)));
    EthernetRetrans[k]->SetCaption(QString::fromStdString(FormatCount(r.Retransmits)));
    // The copied text uses the percentage as computed, while the gauge is limited to its range: 30
    // retransmits in 20 frames are copied as 150% but shown as a full bar of 100.
    FPercent[k] = int(std::min<int64_t>(pct, INT32_MAX));
    EthernetGauge[k]->setValue(int(std::clamp<int64_t>(pct, 0, 100)));
  }
  QStringList lines;
  for (const auto& n : EthernetNotes(byVendor)) lines << Latin1(n);
  EthernetNotesMemo->setPlainText(lines.join(QLatin1Char('\n')));
}

// Adds to SoftErrorStations and the lists without clearing them, so UpdateTokenRingDLC empties
// both first. It also writes vendor indexes and record links into RingPollTable for the ring map.
void TDlcErrorExpertView::CollectSoftErrors() {
  // The first ring-poll entry of each address, so no station walks the poll.
  std::map<std::string, int32_t> pollIndex;
  // Entries are counted from 1, and the clamp keeps a bad count from running past the table.
  const int32_t pollCount = std::clamp(RingPollCount, 0, kRingPollSlots);
  // Going downwards lets the lowest entry win when an address occurs twice: for entries 7 and 3, 7
  // is stored first and then replaced by 3.
  for (int32_t t = pollCount; t >= 1; --t) pollIndex[RingPollTable[t].Address.Text()] = t;
  const bool byVendor = ShowDLCbyOUI->isChecked();
  auto& infos = ObjectList.MacInfos;
  MacTree.InOrder([&](const TStationNode& n) {
    if (!(n.Role & rbSource)) return;
    const auto poll = pollIndex.find(n.Address.Text());
    // Done before the soft-error test, so stations without errors also get their vendor index in
    // the poll table.
    if (poll != pollIndex.end()) RingPollTable[poll->second].OUIIndex = n.OUIIndex;
    if (n.SoftErrors == 0) return;
    const TMACInfo* first = infos.Find(n.FirstMacInfo);
    if (!first) return;
    // A second record in the chain means a further upstream neighbour. The station is counted once
    // here, however long its chain is.
    const bool several = first->FNext != NoLink;
    if (several) ++SoftErrorStations[kSeveralNeighbours];
    if (poll != pollIndex.end()) RingPollTable[poll->second].FirstMacInfo = n.FirstMacInfo;
    // Start of each list entry, which reads station/neighbour/count, for example
    // *Abc123456/Abc654321/3, where the asterisk marks several neighbours.
    const std::string station = (several ? "*" : "") + StationLabel(n.Address, n.OUIIndex, byVendor) + "/";
    // A damaged chain (a link back into itself) ends after as many steps as
    // there are records.
    int32_t steps = infos.Count();
    for (int32_t i = n.FirstMacInfo; steps-- > 0;) {
      TMACInfo* r = infos.Find(i);
      // A link that finds no record ends the walk; this is the normal end of the chain.
      if (!r) break;
      const std::string prefix = station + StationLabel(r->FNeighbour, r->FOUIIndex, byVendor) + "/";
      for (int kind = 0; kind < SoftErrorKindCount; ++kind) {
        // The station's mask has one bit per kind, so kind 3 is tested with value 8. The mask
        // covers the whole station, so the record's own counter is still checked for zero below.
        if (!(n.SoftErrors & (1u << kind))) continue;
        const int32_t* counter = MacInfoCounter(*r, kind);
        if (!counter || *counter == 0) continue;
        for (size_t row = 0; row < SoftErrorKindRows.size(); ++row) {
          if (SoftErrorKindRows[row].Kind != kind) continue;
          // Counts records, not distinct stations: a station reporting line errors against two
          // neighbours adds 2. The counter goes by kind, the list by row.
          ++SoftErrorStations[size_t(kind)];
          Lists[row]->addItem(Latin1(prefix + FormatCount(*counter)));
          // Keeps the first entry showing in the closed list.
          Lists[row]->setCurrentIndex(0);
        }
      }
      i = r->FNext;
    }
  });
}

// Clears the old results, collects new ones only if there are errors to explain, then writes the
// captions in every case, so a trace without errors shows zeros.
void TDlcErrorExpertView::UpdateTokenRingDLC() {
  SoftErrorStations = {};
  for (QComboBox* list : Lists) list->clear();
  QPlainTextEdit& notes = *Memo1;
  notes.setPlainText(QStringLiteral("Notes"));
  int64_t totals = 0;
  for (const auto& t : SoftErrorTotals) totals += t.Value;
  // The two messages separate a trace with no MAC frames at all from one whose MAC frames report
  // no errors.
  if (MacFrameCount == 0) {
    notes.setPlainText(QStringLiteral("No Media Access Control (MAC) frames in trace to analyze."));
  } else if (totals == 0) {
    notes.setPlainText(QStringLiteral("No Media Access Control (MAC) error report frames in trace to analyze."));
  } else {
    CollectSoftErrors();
    // CollectSoftErrors has just filled this slot. With 0 the memo keeps its plain heading.
    const int32_t n = SoftErrorStations[kSeveralNeighbours];
    if (n == 1)
      notes.setPlainText(QStringLiteral("1 station (marked by an *) has had multiple upstream neighbors."));
    else if (n > 1)
      notes.setPlainText(QString::fromStdString(FormatCount(n)) +
                         QStringLiteral(" stations (marked by an *) have had multiple upstream neighbors."));
  }
  for (size_t row = 0; row < SoftErrorKindRows.size(); ++row) {
    const int kind = SoftErrorKindRows[row].Kind;
    TotalBoxes[row]->SetCaption(QString::fromStdString(FormatCount(SoftErrorTotals[kind].Value)));
    StationsBoxes[row]->SetCaption(QString::number(SoftErrorStations[size_t(kind)]));
  }
  // Comes last because the map reads the poll entries that CollectSoftErrors fills in. The pointer
  // is null until the ring map is mounted.
  if (RingMap) RingMap->Refresh();
}

QString TDlcErrorExpertView::EthernetSummaryText() const {
  QStringList lines;
  lines << QStringLiteral("Frame Error Summary");
  lines << QStringLiteral("Bad FCS \t") + FCSTextBox->Caption();
  lines << QStringLiteral("Runt/Short \t") + RuntTextBox->Caption();
  lines << QStringLiteral("Long/Jabber \t") + LongTextBox->Caption();
  lines << QStringLiteral("Fragment \t") + FragmentTextBox->Caption();
  lines << QString() << QStringLiteral("Collision Fragment Analysis")
        << QStringLiteral("DLC Source\tTransmits\tRetransmits\t% Retransmitted");
  // All five rows are written, so an empty slot appears as a blank name followed by 0, 0 and 0%.
  for (size_t k = 0; k < 5; ++k)
    lines << EthernetSource[k]->text() + QLatin1Char('\t') + EthernetTrans[k]->Caption() + QLatin1Char('\t') +
                 EthernetRetrans[k]->Caption() + QLatin1Char('\t') + QString::number(FPercent[k]) + QLatin1Char('%');
  lines << QString();
  lines << MemoLines(EthernetNotesMemo);
  QString text;
  for (const QString& l : lines) text += l + QStringLiteral("\r\n");
  return text;
}

QString TDlcErrorExpertView::SoftErrorSummaryText() const {
  QStringList lines;
  // Writes one group of rows. The caption already ends with a tab, so the total falls into the
  // second column.
  auto kindLines = [&](size_t first, size_t count) {
    for (size_t row = first; row < first + count; ++row) {
      const QComboBox* list = Lists[row];
      lines << QString::fromLatin1(SoftErrorKindRows[row].CopyCaption) + TotalBoxes[row]->Caption() +
                   QLatin1Char('\t') + StationsBoxes[row]->Caption() + QLatin1Char('\t') +
                   (list->count() > 0 ? list->itemText(0) : QString());
      // The first list entry shares the line with the totals; three tabs place the remaining ones
      // under it in the fourth column.
      for (int i = 1; i < list->count(); ++i) lines << QStringLiteral("\t\t\t") + list->itemText(i);
    }
  };
  lines << QStringLiteral("\tTotal\tStations\tReporting Station/NAUN/Count") << QString()
        << QStringLiteral("Fault Domain Errors");
  kindLines(0, 2);
  lines << QString() << QStringLiteral("Station Specific Errors");
  kindLines(2, 3);
  lines << QString() << QStringLiteral("Ring Wide Errors");
  kindLines(5, 5);
  lines << QString();
  lines << MemoLines(Memo1);
  QString text;
  for (const QString& l : lines) text += l + QStringLiteral("\r\n");
  return text;
}

void TDlcErrorExpertView::CopyEthernetSummary() {
  QApplication::clipboard()->clear();
  QApplication::clipboard()->setText(EthernetSummaryText());
}

void TDlcErrorExpertView::CopySoftErrorSummary() {
  QApplication::clipboard()->clear();
  QApplication::clipboard()->setText(SoftErrorSummaryText());
}

// Copies whichever Token Ring page is in front, and falls back to the soft-error summary when no
// ring map is mounted.
void TDlcErrorExpertView::CopyTokenRingSummary() {
  if (RingMap && DLCTokenRingPageControl && DLCTokenRingPageControl->currentWidget() == RingMapPage)
    RingMap->CopyRingMap();
  else
    CopySoftErrorSummary();
}

// The station labels are stored in the controls as finished text, so switching between vendor and
// hex needs a complete refill. Other media do nothing.
void TDlcErrorExpertView::ShowDLCbyOUIClick() {
  if (MediaType == mtEthernet) UpdateEthernetDLC();
  else if (MediaType == mtTokenRing) UpdateTokenRingDLC();
}

void TDlcErrorExpertView::DLCCopyButtonClick() {
  if (MediaType == mtEthernet) CopyEthernetSummary();
  else if (MediaType == mtTokenRing) CopyTokenRingSummary();
}

void TDlcErrorExpertView::DLCTokenRingPageControlChange() {
  const bool ringMapActive = DLCTokenRingPageControl && DLCTokenRingPageControl->currentWidget() == RingMapPage;
  // The button is hidden over the ring map and for other media, though Edit > Copy still reaches
  // the map through DLCCopyButtonClick.
  DLCCopyButton->setVisible(MediaType == mtEthernet || (MediaType == mtTokenRing && !ringMapActive));
}

// ---------------------------------------------------------------------------

void MountDlcErrorExpert(QWidget* dlcPage, QWidget* ethernetPanel, QWidget* tokenRingPanel,
                         QTabWidget* tokenRingPages, QWidget* statisticsPage) {
  // A second call is ignored while a view exists, which prevents duplicate controls and signal
  // connections.
  if (DlcErrorExpertView) return;
  DlcErrorExpertView = new TDlcErrorExpertView(dlcPage, ethernetPanel, tokenRingPanel, tokenRingPages, statisticsPage);
  // The view is a child of the DLC page and goes with it; clearing the pointer lets later updates
  // return early and allows a new mount.
  QObject::connect(DlcErrorExpertView, &QObject::destroyed, [] { DlcErrorExpertView = nullptr; });
  // Edit > Copy copies the summary of the medium (or the ring map while it
  // shows); the page's activation sets the copy button.
  if (auto* mainForm = qobject_cast<TMainForm*>(dlcPage->window())) {
    TDlcErrorExpertView* view = DlcErrorExpertView;
    mainForm->SetPageCommands(dlcPage, {[view] { view->DLCCopyButtonClick(); }, {},
                                        [view](QObject*) { view->DLCTokenRingPageControlChange(); }});
  }
}

void UpdateDlcErrorExpert() {
  if (!DlcErrorExpertView) return;
  QWidget* page = qobject_cast<QWidget*>(DlcErrorExpertView->parent());
  // The panels are looked up by object name, so renaming them would stop the switching, although
  // the figures would still be filled in.
  QWidget* eth = page ? page->findChild<QWidget*>(QStringLiteral("EthernetPanel")) : nullptr;
  QWidget* tr = page ? page->findChild<QWidget*>(QStringLiteral("TokenRingPanel")) : nullptr;
  if (MediaType == mtEthernet) {
    if (tr) tr->hide();
    if (eth) eth->show();
    DlcErrorExpertView->UpdateEthernetDLC();
  } else if (MediaType == mtTokenRing) {
    if (eth) eth->hide();
    if (tr) tr->show();
    DlcErrorExpertView->UpdateTokenRingDLC();
  }
  // Runs for other media too, where it hides the copy button.
  DlcErrorExpertView->DLCTokenRingPageControlChange();
}
