/*
 * Estimates packet rate, utilization and response time for a list of link speeds from packet
 * sizes, a send/receive ratio, delays and a number of users. Activating the window loads the edits
 * from the analysed trace when a reload is pending, and each later edit recalculates. Both paths
 * end in the member FillCells, which passes the edits' values to the free function of the same
 * name and shows the resulting text grid in the table. Row 0 of that grid is the header, so table
 * row n is grid row n + 1 throughout. FLoading suppresses recalculation while several edits are
 * set together.
 */
#include "toolbox/WhatIfAnalysis.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QToolButton>
#include <cmath>
#include <cstdio>

#include "app/Placement.h"
#include "app/Tips.h"
#include "engine/Analyze.h"
#include "engine/CommonData.h"
#include "engine/Trace.h"
#include "library/BetterSpinEdit.h"
#include "library/Colors.h"
#include "library/QtConvert.h"
#include "platform/ColorValues.h"
#include "platform/Numbers.h"
#include "toolbox/BarChart.h"
#include "app/analysis/ToolboxSelection.h"
#include "ui_WhatIfAnalysisForm.h"

TWhatIfAnalysisForm* WhatIfAnalysisForm = nullptr;
// Chooses the direction: true takes index 0 of the per-direction figures with the source as
// sender, false takes index 1 with the two names swapped.
bool WhatIfFromUpper = true;
// Raised to make the next activation overwrite the edits with the trace's figures. FormActivate
// lowers it after loading, so later activations keep what the user typed.
bool WhatIfReloadPending = true;

// Speeds in thousands of bits per second. The position in this list decides the grid row, so the
// order here is the order on screen.
const std::array<int32_t, kLinkSpeedCount> LinkSpeeds = {32,   56,    64,    128,   224,    256,    384,
                                                         512,  768,   1024,  1536,  2048,   4000,   10000,
                                                         16000, 45000, 100000, 155520, 622080, 1000000};

namespace {

// The header plus two rows, send and receive, for each of the twenty speeds.
constexpr int kMaxGridRows = 41;
const char* const kHeaders[6] = {"", "Bits/Sec", "Bytes/Sec", "Max Pkts/Sec", "Utilization", "Resp Time (secs)"};
constexpr int kColumnWidths[6] = {67, 118, 98, 93, 63, 103};

// A figure as "%<width>.<decimals>f" gives it, "-" where a divisor was zero.
std::string Figure(size_t width, int decimals, double value, const char* suffix = "") {
  // Infinity and NaN both end here, and the suffix is dropped too, so no "-%" appears.
  if (!std::isfinite(value)) return "-";
  return FormatFixedWidth(value, width, decimals) + suffix;
}

double Divide(double a, double b) {
  // Gives what floating-point division would give, without dividing by zero: NaN for 0/0,
  // otherwise an infinity with the sign of a. Figure turns either into "-".
  if (b == 0) return a == 0 ? std::nan("") : (a > 0 ? HUGE_VAL : -HUGE_VAL);
  return a / b;
}


}  // namespace

void FillCells(const TWhatIfInputs& in, bool reinit, TWhatIfGrid& grid) {
  if (grid.empty()) return;
  const int rows = std::min<int>(int(grid.size()), kMaxGridRows);
  // Clears the body and rewrites the headers. Without reinit the labels and speed columns are left
  // as they are and only the calculated figures change.
  if (reinit) {
    for (int r = 1; r < rows; ++r) grid[size_t(r)] = TWhatIfRow();
    for (int c = 0; c < 6; ++c) grid[0][size_t(c)] = kHeaders[c];
  }
  const double S = in.SendRatio;
  const double R = in.RcvRatio;
  const double P = in.PktsTrans;
  const double U = in.Users;
  // The four delays are in milliseconds and T below is in seconds.
  const double D = (double(in.Latency) + in.Contention + in.Host + in.Client) / 1000;
  // Packets in each direction for all users together, rounded to whole packets. With a ratio of
  // 1:3, 8 packets per transaction and 2 users, NS is 1/4 * 8 * 2 = 4 and NR is 12.
  const double NS = double(RoundHalfEven(Divide(S, S + R) * P * U));
  const double NR = double(RoundHalfEven(Divide(R, S + R) * P * U));
  // Gives null for the header row and for rows the grid lacks, so put drops such text. In a grid
  // of 41 rows with full duplex off, rows 21 to 40 simply stay empty.
  const auto cell = [&grid, rows](int row, int col) -> std::string* {
    return row >= 1 && row < rows ? &grid[size_t(row)][size_t(col)] : nullptr;
  };
  const auto put = [&](int row, int col, const std::string& text) {
    if (std::string* c = cell(row, col)) *c = text;
  };
  for (int k = 1; k <= kLinkSpeedCount; ++k) {
    const int64_t L = LinkSpeeds[size_t(k - 1)];
    // Bytes per second: the entry 56 means 56000 bits and gives 7000.
    const double B = double((L * 1000) / 8);
    // Only these three speeds add 20 bytes to every packet, so a size of 64 counts as 84 there.
    const double O = L == 10000 || L == 100000 || L == 1000000 ? 20 : 0;
    const double Ls = in.AveSend + O;  // sizes with the overhead
    const double Lr = in.AveRcv + O;
    // Seconds one user needs for S packets out and R packets back at this speed, with the delays
    // added once. At 10000, with both sizes 64, a 1:1 ratio and 1 ms of delay, T is 2 * 84 /
    // 1250000 + 0.001 = 0.0011344.
    const double T = Ls / B * S + Lr / B * R + D;
    if (reinit) {
      // Full duplex gives each speed a pair of rows: the third speed fills rows 5 and 6 instead of
      // row 3.
      const int first = in.FullDuplex ? 2 * k - 1 : k;
      const int last = in.FullDuplex ? 2 * k : k;
      for (int row = first; row <= last; ++row) {
        put(row, 1, FormatCount(L * 1000));
        put(row, 2, FormatCount(int64_t(B)));
      }
    }
    if (!in.FullDuplex) {
      if (reinit) put(k, 0, "Send/Rcv");
      // Mean packet size weighted by the ratio. Both directions share the link, so B / A is the
      // most packets it can carry and the rate is cut to that. In the example at T, one user gives
      // 2 / 0.0011344 = 1763.05 packets per second, well under the limit of 14880.95, which is
      // 11.85% utilization.
      const double A = Divide(Ls * S + Lr * R, S + R);
      double rate = Divide((S + R) * U, T);
      const double limit = Divide(B, A);
      if (limit < rate) rate = limit;
      put(k, 3, Figure(6, 2, rate));
      put(k, 4, Figure(3, 2, rate * A / B * 100, "%"));
      // A rate that is not finite is passed on as it is and shows "-". Dividing by an infinite
      // rate would show a response time of zero instead.
      put(k, 5, Figure(6, 6, std::isfinite(rate) ? Divide(NS + NR, rate) : rate));
      continue;
    }
    // Byte products compare as integers, so a tie scales neither way.
    const int64_t sendBytes = int64_t(Ls) * in.SendRatio;
    const int64_t rcvBytes = int64_t(Lr) * in.RcvRatio;
    double scale = 1.0;
    const int sendRow = 2 * k - 1;
    const int rcvRow = 2 * k;
    // Runs once with f = 1 to find the send rate, and again if the receive side turns out to be
    // the limit. f applies only when more bytes are received than sent. When the link caps the
    // first run, scale records by how much, so that the receive rate can be slowed alike.
    const auto fillSendRow = [&](double f) {
      double rateS = Divide(S * U, T);
      if (rcvBytes > sendBytes) rateS *= f;
      const double maxS = Divide(B, Ls);
      if (maxS >= rateS) {
        scale = 1.0;
      } else {
        if (f == 1.0) scale = Divide(maxS, rateS);
        rateS = maxS;
      }
      put(sendRow, 3, Figure(6, 2, rateS));
      put(sendRow, 4, Figure(3, 2, Ls * rateS / B * 100, "%"));
    };
    if (reinit) {
      put(sendRow, 0, "Send");
      put(rcvRow, 0, "Receive");
    }
    scale = 1.0;
    // Must precede the receive row, which uses scale. Take speed 32, sizes 1000 and 500, ratio
    // 1:1, 10 users and no delay: T is 0.375 and both sides want 26.67 packets per second. Sending
    // is capped at 4, scale becomes 0.15, and receiving drops to 4 as well, using 50% of its
    // direction.
    fillSendRow(1.0);
    double rateR = Divide(R * U, T);
    if (sendBytes > rcvBytes) rateR *= scale;
    const double maxR = Divide(B, Lr);
    if (maxR < rateR) {
      // The receive side is saturated, so the send row is written again with the same slowdown,
      // which takes effect only if receiving carries more bytes.
      fillSendRow(Divide(maxR, rateR));
      rateR = maxR;
    }
    put(rcvRow, 3, Figure(6, 2, rateR));
    put(rcvRow, 4, Figure(3, 2, Lr * rateR / B * 100, "%"));
    // Response time stands in the receive row alone and counts only the received packets. The send
    // row's last column stays empty.
    put(rcvRow, 5, Figure(6, 6, std::isfinite(rateR) ? Divide(NR, rateR) : rateR));
  }
}

// Skips leading blanks and reads digits up to the first other character, so " 12x" gives 12, and
// text without leading digits gives 0. Capping at each digit keeps long input from overflowing.
int RatioPartValue(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > 1000000) value = 1000000;  // far above any ratio bound
  }
  return int(value);
}

std::pair<int, int> ParseRatioText(const std::string& text) {
  const size_t colon = text.find(':');
  // Without a colon the whole text is the send part and the receive part is 0, while "3:5" gives 3
  // and 5.
  if (colon == std::string::npos) return {RatioPartValue(text), 0};
  return {RatioPartValue(text.substr(0, colon)), RatioPartValue(text.substr(colon + 1))};
}

std::string WhatIfCopyText(const TWhatIfGrid& grid, int left, int top, int right, int bottom) {
  if (grid.empty()) return {};
  left = std::clamp(left, 0, 5);
  // Clamped from left upwards, so a reversed range shrinks to the single column left.
  right = std::clamp(right, left, 5);
  // The header line is added in any case, so starting at row 1 keeps it from being copied twice.
  // If bottom ends up above top, the header is all that is returned.
  top = std::max(top, 1);
  bottom = std::min(bottom, int(grid.size()) - 1);
  const auto line = [&](const TWhatIfRow& row) {
    std::string text;
    for (int c = left; c <= right; ++c) {
      if (c > left) text += '\t';
      text += row[size_t(c)];
    }
    return text + "\r\n";
  };
  std::string text = line(grid[0]);
  for (int r = top; r <= bottom; ++r) text += line(grid[size_t(r)]);
  return text;
}

TWhatIfCellLook WhatIfCellLook(int col, int row, bool selected) {
  TWhatIfCellLook look;
  if (row == 0) {
    look.Brush = col == 0 ? clBtnFace : clTeal;
    look.Text = clWhite;
    look.Centred = true;
    return look;
  }
  look.Courier = true;
  if (selected) {
    look.Brush = clNavy;
    look.Text = clWhite;
  } else {
    // Odd rows are white and even rows aqua. In full duplex this makes every send row white and
    // every receive row aqua.
    look.Brush = row % 2 == 1 ? clWhite : clAqua;
    look.Text = clBlack;
  }
  return look;
}

namespace {

void PaintCell(QPainter* p, const QRect& r, const QString& text, const TWhatIfCellLook& look, const QFont& base,
               bool focused) {
  p->save();
  p->fillRect(r, ColorToQColor(look.Brush));
  QFont font = base;
  if (look.Courier) {
    font = QFont(QStringLiteral("Liberation Mono"));
    font.setPointSize(10);
  }
  p->setFont(font);
  p->setPen(ColorToQColor(look.Text));
  p->setClipRect(r);
  const QFontMetrics fm(font);
  const int width = fm.horizontalAdvance(text);
  // Body text is right-aligned. Text wider than its cell starts left of it, and the clip rectangle
  // then cuts off its beginning and keeps the last digits.
  const int x = look.Centred ? r.left() + (r.width() - width) / 2 : r.left() + r.width() - width;
  const int y = r.top() + (look.Centred ? 1 : 0);
  p->drawText(QRect(x, y, width + 1, r.height()), Qt::AlignLeft | Qt::AlignTop, text);
  if (focused) {
    p->setPen(QPen(Qt::black, 1, Qt::DotLine));
    p->setBrush(Qt::NoBrush);
    p->drawRect(r.adjusted(0, 0, -1, -1));
  }
  p->restore();
}

// The grid's cells as RespGridDrawCell draws them.
class TRespGridDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const bool selected = (option.state & QStyle::State_Selected) != 0;
    const bool focused = (option.state & QStyle::State_HasFocus) != 0;
    // The model does not count the header, hence row + 1 to get the grid row that decides the
    // colours.
    PaintCell(p, option.rect, index.data().toString(), WhatIfCellLook(index.column(), index.row() + 1, selected),
              option.font, focused);
  }
};

// Row 0 stays in view as the header and is drawn as the fixed row.
class TRespGridHeader : public QHeaderView {
 public:
  explicit TRespGridHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}

 protected:
  void paintSection(QPainter* p, const QRect& rect, int section) const override {
    const QString text = model() ? model()->headerData(section, Qt::Horizontal).toString() : QString();
    PaintCell(p, rect, text, WhatIfCellLook(section, 0, false), font(), false);
    p->save();
    p->setPen(palette().color(QPalette::Mid));
    p->drawLine(rect.topRight(), rect.bottomRight());
    p->drawLine(rect.bottomLeft(), rect.bottomRight());
    p->restore();
  }
};

}  // namespace

TWhatIfAnalysisForm::TWhatIfAnalysisForm(QWidget* parent)
    : QWidget(parent, Qt::Window), FUi(std::make_unique<Ui::WhatIfAnalysisForm>()) {
  FUi->setupUi(this);
  setObjectName(QStringLiteral("WhatIfAnalysisForm"));
  const struct {
    TBetterSpinEdit* Edit;
    int Min, Max, Value;
  } ranges[] = {
      {FUi->AveSend, 64, 1518, 64},   {FUi->AveRcv, 64, 1518, 64},     {FUi->Latency, 0, 10000, 0},
      {FUi->Contention, 0, 10000, 0}, {FUi->SendRatio, 1, 100, 1},     {FUi->RcvRatio, 1, 100, 1},
      {FUi->Users, 1, 1000, 1},       {FUi->PktsTrans, 2, 10000, 2},   {FUi->Client, 0, 10000, 0},
      {FUi->Host, 0, 10000, 0},
  };
  for (const auto& r : ranges) {
    r.Edit->SetMinValue(r.Min);
    r.Edit->SetMaxValue(r.Max);
    r.Edit->SetValue(r.Value);
    r.Edit->SetAlignment(taRightJustify);
  }
  // The handlers are attached after the starting values are set, so the set-up above triggers no
  // calculation.
  for (TBetterSpinEdit* edit : {FUi->AveSend, FUi->AveRcv, FUi->Latency, FUi->Contention, FUi->Users, FUi->Client,
                                FUi->Host})
    edit->OnChange = [this](QObject*) { FillCells(); };
  // The ratio and packet-count edits take another route than the plain ones, because the packet
  // count must not fall below the ratio's sum.
  FUi->SendRatio->OnChange = [this](QObject*) { SendRatioExit(); };
  FUi->RcvRatio->OnChange = [this](QObject*) { RcvRatioExit(); };
  FUi->PktsTrans->OnChange = [this](QObject*) { PktsTransExit(); };
  connect(FUi->Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(FUi->FullDuplex, &QCheckBox::clicked, this, [this] { FullDuplexClick(); });
  FUi->SpeedBtn->setIcon(CopyButtonIcon(false));
  connect(FUi->SpeedBtn, &QToolButton::clicked, this, [this] { SpeedBtnClick(); });

  QTableWidget* grid = FUi->RespGrid;
  // Installed before the header settings below, which would otherwise go to the header being
  // replaced.
  grid->setHorizontalHeader(new TRespGridHeader(grid));
  grid->setColumnCount(6);
  grid->verticalHeader()->setVisible(false);
  grid->verticalHeader()->setDefaultSectionSize(14);
  grid->verticalHeader()->setMinimumSectionSize(14);
  grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  grid->horizontalHeader()->setFixedHeight(18);
  grid->horizontalHeader()->setSectionsClickable(false);
  grid->horizontalHeader()->setHighlightSections(false);
  grid->setSelectionMode(QAbstractItemView::ContiguousSelection);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->setItemDelegate(new TRespGridDelegate(grid));
  grid->setWordWrap(false);
  for (int c = 0; c < 6; ++c) grid->setColumnWidth(c, kColumnWidths[c]);

  // FormCreate
  WhatIfReloadPending = true;
  RefreshPending = true;
  RestoreFormPlacement(this, true);
  // ShowGrid reads row 0 without a check, so the grid must have its rows before anything is shown
  // or calculated. The table stays blank until the first activation loads figures.
  FGrid.assign(kMaxGridRows, TWhatIfRow());
  ShowGrid();
}

TWhatIfAnalysisForm::~TWhatIfAnalysisForm() { SaveFormPlacement(this); }

void TWhatIfAnalysisForm::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The event arrives both on gaining and on losing activation, and only gaining it may reload.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}

// The table fills the rest of the window, the title spans it.
void TWhatIfAnalysisForm::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const QRect grid = FUi->RespGrid->geometry();
  FUi->RespGrid->setGeometry(grid.left(), grid.top(), width() - grid.left(), std::max(height() - grid.top(), 0));
  const QRect title = FUi->SourceToDestination->geometry();
  FUi->SourceToDestination->setGeometry(title.left(), title.top(), std::max(width() - title.left(), 0), title.height());
}

void TWhatIfAnalysisForm::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  // A refused close leaves the window open, so its tips then stay in force.
  if (event->isAccepted()) RestoreTips(this);
}

TWhatIfInputs TWhatIfAnalysisForm::Inputs() const {
  TWhatIfInputs in;
  in.SendRatio = FUi->SendRatio->Value();
  in.RcvRatio = FUi->RcvRatio->Value();
  in.PktsTrans = FUi->PktsTrans->Value();
  in.Users = FUi->Users->Value();
  in.AveSend = FUi->AveSend->Value();
  in.AveRcv = FUi->AveRcv->Value();
  in.Latency = FUi->Latency->Value();
  in.Contention = FUi->Contention->Value();
  in.Host = FUi->Host->Value();
  in.Client = FUi->Client->Value();
  in.FullDuplex = FUi->FullDuplex->isChecked();
  return in;
}

void TWhatIfAnalysisForm::FormActivate() {
  SetTips(this, {36, 37, 38, 39});
  // A new trace since the last reload counts as a raised flag.
  if (FLoadedGeneration != ToolboxSelection.Generation) WhatIfReloadPending = true;
  if (!WhatIfReloadPending) return;
  // Each SetValue below can trigger a change handler. The flag makes those return at once, so no
  // calculation runs on half-loaded inputs.
  FLoading = true;
  // The size limits follow the medium and are set before the sizes are loaded. For other media the
  // limits stay as they last were.
  if (MediaType == mtEthernet) {
    for (TBetterSpinEdit* edit : {FUi->AveSend, FUi->AveRcv}) {
      edit->SetMinValue(64);
      edit->SetMaxValue(1518);
    }
  } else if (MediaType == mtTokenRing) {
    for (TBetterSpinEdit* edit : {FUi->AveSend, FUi->AveRcv}) {
      edit->SetMinValue(18);
      edit->SetMaxValue(18200);
    }
  }
  FUi->Users->SetValue(1);
  FUi->Host->SetValue(0);
  FUi->Client->SetValue(0);
  setWindowTitle(Latin1("Load & Response Time Analysis for " + AppText));
  const size_t h = WhatIfFromUpper ? 0 : 1;
  QLabel* title = FUi->SourceToDestination;
  title->setText(Latin1(h == 0 ? "Sender: " + SourceText + "  Responder: " + DestText
                               : "Sender: " + DestText + "  Responder: " + SourceText));
  QPalette palette = title->palette();
  palette.setColor(QPalette::WindowText, ColorToQColor(h == 0 ? clBlue : clTeal));
  title->setPalette(palette);
  title->setAutoFillBackground(false);
  const auto [send, receive] = ParseRatioText(SendReceiveRatioText[h]);
  FUi->SendRatio->SetValue(send);
  FUi->RcvRatio->SetValue(receive);
  // Starts with exactly one round of the ratio. The sum is read back from the edits, so it matches
  // what they hold even if that differs from the parsed text.
  FUi->PktsTrans->SetValue(FUi->SendRatio->Value() + FUi->RcvRatio->Value());
  const auto nearest = [](double v) {
    if (!std::isfinite(v)) return 0;
    // The clamp comes before the conversion because casting a double outside int's range is
    // undefined. Figures that are not finite count as 0.
    return int(RoundHalfEven(std::clamp(v, -1e9, 1e9)));
  };
  FUi->Latency->SetValue(nearest(BestLatencyMs[h]));
  FUi->Contention->SetValue(nearest(ContentionMs[h]));
  FUi->AveSend->SetValue(nearest(AvgSendSize[h]));
  FUi->AveRcv->SetValue(nearest(AvgReceiveSize[h]));
  // The shared flag stays for the toolbox, whose Diagnostic list it rebuilds.
  WhatIfReloadPending = false;
  // Remembers which trace the edits show, so that only a newer one forces a reload at the next
  // activation.
  FLoadedGeneration = ToolboxSelection.Generation;
  // Has to be lowered before FillCells, which returns at once while it is set.
  FLoading = false;
  FReinitGrid = true;
  FillCells();
}

void TWhatIfAnalysisForm::FillCells() {
  if (FLoading) return;
  ++FFills;
  ::FillCells(Inputs(), FReinitGrid, FGrid);
  // Labels and speeds are now in place, so later edits rewrite only the calculated columns. A call
  // that returned early above leaves the flag raised for the next real fill.
  FReinitGrid = false;
  ShowGrid();
}

void TWhatIfAnalysisForm::ShowGrid() {
  QTableWidget* grid = FUi->RespGrid;
  const int rows = int(FGrid.size());
  grid->setRowCount(std::max(rows - 1, 0));
  for (int c = 0; c < 6; ++c) {
    QTableWidgetItem* header = grid->horizontalHeaderItem(c);
    if (!header) grid->setHorizontalHeaderItem(c, header = new QTableWidgetItem());
    header->setText(Latin1(FGrid[0][size_t(c)]));
  }
  for (int r = 1; r < rows; ++r) {
    for (int c = 0; c < 6; ++c) {
      QTableWidgetItem* item = grid->item(r - 1, c);
      // Items are created once, handed to the table, which owns them, and reused on later fills.
      // Only their text changes.
      if (!item) grid->setItem(r - 1, c, item = new QTableWidgetItem());
      item->setText(Latin1(FGrid[size_t(r)][size_t(c)]));
    }
  }
}

void TWhatIfAnalysisForm::SendRatioExit() {
  if (FLoading) return;
  const int sum = FUi->SendRatio->Value() + FUi->RcvRatio->Value();
  // A transaction needs at least one full round of the ratio: with 3:5 and 2 packets, the count is
  // raised to 8. A larger count is kept, and lowering the ratio does not lower it.
  if (FUi->PktsTrans->Value() < sum) {
    FLoading = true;  // one fill below, not one per edit
    FUi->PktsTrans->SetValue(sum);
    FLoading = false;
  }
  FillCells();
}

void TWhatIfAnalysisForm::RcvRatioExit() { SendRatioExit(); }
void TWhatIfAnalysisForm::PktsTransExit() { SendRatioExit(); }

void TWhatIfAnalysisForm::FullDuplexClick() {
  // The header plus forty or twenty rows. Switching the mode moves every speed to other rows, so
  // labels and speed columns must be rewritten as well.
  const int rows = FUi->FullDuplex->isChecked() ? 41 : 21;
  FGrid.resize(size_t(rows));
  FReinitGrid = true;
  FillCells();
}

void TWhatIfAnalysisForm::Button1Click() {
  // Forces the reload even for a trace already loaded, which replaces the user's edits with the
  // trace's figures.
  WhatIfReloadPending = true;
  FormActivate();
  WhatIfReloadPending = false;
}

void TWhatIfAnalysisForm::SpeedBtnClick() {
  const QList<QTableWidgetSelectionRange> ranges = FUi->RespGrid->selectedRanges();
  // With nothing selected the clipboard keeps its content.
  if (ranges.isEmpty()) return;
  // Contiguous selection mode leaves one block at most, so the first range is the whole selection.
  // Its rows get 1 added below to become grid rows.
  const QTableWidgetSelectionRange& r = ranges.front();
  QGuiApplication::clipboard()->setText(
      Latin1(WhatIfCopyText(FGrid, r.leftColumn(), r.topRow() + 1, r.rightColumn(), r.bottomRow() + 1)));
}
