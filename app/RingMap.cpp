/*
 * Draws the stations of the ring poll as labels around a circle, with lines between the stations
 * of a fault domain. Draw does the work: it gets the geometry from ComputeRingLayout, a slot per
 * station from RingStationSlots and the text from RingStationLabel, then hands the finished pixmap
 * to the paint box. Resizing, the radio buttons and UpdateRingMap all end in Draw, which also
 * writes the label positions back into the shared RingPollTable. MountRingMap creates the single
 * view; before that UpdateRingMap does nothing.
 */
#include "app/RingMap.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QRadioButton>
#include <QResizeEvent>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <map>

#include "app/DlcErrorExpert.h"
#include "engine/CommonData.h"
#include "engine/ProcessTrace.h"
#include "library/Colors.h"
#include "library/OrvoPanels.h"
#include "platform/Numbers.h"

TRingMapView* RingMapView = nullptr;

namespace {

// Used for measuring in ComputeRingLayout and for drawing in Draw, so the computed sizes match the
// painted text.
QFont MapFont(int size) {
  QFont f(QStringLiteral("Liberation Sans"));
  f.setPointSize(size);
  return f;
}

// Bounds the global count, so that loops from 1 to the count do not run past kRingPollSlots.
int32_t PollCount() { return std::clamp(RingPollCount, 0, kRingPollSlots); }

QString HexLabel(int32_t entry) {
  const TMacAddress& a = RingPollTable[entry].Address;
  return QString::fromStdString(MacToHex(std::string_view(reinterpret_cast<const char*>(a.Data()), a.Size())));
}

QColor KeyColor(TColor c) { return ColorToQColor(c); }

}  // namespace

// Places the slots in rows of equal vertical distance and takes each x from the circle's equation.
// Even rows, not even angles, keep the one-line labels beside the ring from overlapping. Slots are
// offsets from the centre, with y growing downwards.
TRingLayout ComputeRingLayout(int width, int height, int32_t pollCount, const QString& firstLabel) {
  TRingLayout l;
  // At least four slots are assumed, so a ring of one or two stations still gets a sensible
  // spacing.
  const int32_t n = std::clamp(pollCount, 4, kRingSlots);
  l.SlotCount = n;
  l.CenterY = height / 2;
  l.CenterX = width / 2;
  l.FontSize = 8;
  QFontMetrics fm(MapFont(l.FontSize));
  // The first station's label stands in for the width of all labels; 5 pixels are the gap to the
  // circle.
  l.LabelWidth = pollCount == 0 ? 0 : fm.horizontalAdvance(firstLabel) + 5;
  // Room for a label is left on both sides. With a width of 400 and a label width of 80 this gives
  // 200 - 80 - 6 = 114; the next line lowers it further if the height allows less.
  int32_t r = l.CenterX - l.LabelWidth - 6;
  r = std::min(r, l.CenterY - 10 - n / 10);
  // Draw divides by the radius, so it must not reach zero in a tiny window.
  l.Radius = std::max(r, 1);
  const double R = l.Radius;
  // Keeps the last row inside the circle: for n = 20 there are 6 rows per quarter, and the last
  // lies at 5 * 4R / 23, about 0.87 R.
  l.Spacing = 4.0 * R / double(n + 3);
  l.LabelHeight = fm.height();
  // Lowers the font a point at a time until a line fits the row spacing, from 8 down to 4 at the
  // least. Once it fits, the remaining rounds change nothing.
  for (int i = 0; i < 4; ++i) {
    if (l.LabelHeight - 2 > RoundHalfEven(l.Spacing)) {
      --l.FontSize;
      l.LabelHeight = QFontMetrics(MapFont(l.FontSize)).height();
    }
  }
  int e;
  // Rows per quarter circle, the one through the centre included. One or two stations need only
  // that row, which has its ends at 9 and 3 o'clock.
  if (pollCount <= 2) e = 1;
  else if (pollCount <= 4) e = 2;
  else e = (n + 5) / 4;
  l.Small = pollCount == 3 || pollCount == 4;
  std::vector<int> u(static_cast<size_t>(e)), v(static_cast<size_t>(e));
  for (int k = 0; k < e; ++k) {
    v[size_t(k)] = int(RoundHalfEven(k * l.Spacing));
    // Squared in 64 bits, since the squares could exceed 32 bits. Rounding on a tiny radius can
    // leave zero here, which puts the point on the vertical axis.
    const int64_t rr = int64_t{l.Radius} * l.Radius - int64_t{v[size_t(k)]} * v[size_t(k)];
    u[size_t(k)] = rr > 0 ? int(RoundHalfEven(std::sqrt(double(rr)))) : 0;
  }
  int s = 0;
  auto put = [&](int x, int y) {
    ++s;
    // Slot 0 stays unused. The bound matters for a full ring: n = 180 gives 46 rows and 183
    // points, of which the last three are dropped.
    if (s >= 1 && s <= kRingSlots) l.Slots[size_t(s)] = QPoint(x, y);
  };
  // Upper half, clockwise: from 9 o'clock up the left side, then down the right side to 3 o'clock.
  for (int k = 0; k < e; ++k) put(-u[size_t(k)], -v[size_t(k)]);
  for (int k = e - 1; k >= 0; --k) put(u[size_t(k)], -v[size_t(k)]);
  // The next loop starts at 3 o'clock again, where the last one ended; stepping back lets that
  // point keep a single slot.
  --s;
  // Lower half: down the right side, then up the left side back to 9 o'clock.
  for (int k = 0; k < e; ++k) put(u[size_t(k)], v[size_t(k)]);
  for (int k = e - 1; k >= 0; --k) put(-u[size_t(k)], v[size_t(k)]);
  return l;
}

std::vector<int> RingStationSlots(int32_t count, bool small) {
  std::vector<int> result;
  int s = 0;
  for (int32_t t = 0; t < count; ++t) {
    if (s < kRingSlots) {
      ++s;
      while (small && (s == 1 || s == 4 || s == 5)) ++s;
    }
    // The slot number stops at 180, so all stations beyond that share the last slot, which Draw
    // labels as overflow.
    result.push_back(std::min(s, kRingSlots));
  }
  return result;
}

QString RingStationLabel(int32_t entry, bool byVendor) {
  QString label = HexLabel(entry);
  // The four special addresses all start with C, so other labels skip the comparison.
  if (label.startsWith(QLatin1Char('C'))) {
    static const std::pair<const char*, const char*> kNames[] = {{"C00000000002", "Ring Param Svr"},
                                                                 {"C00000000008", "Ring Err Mon"},
                                                                 {"C00000000010", "Ring Config Svr"},
                                                                 {"C000FFFFFFFF", "Ring Broadcast"}};
    for (const auto& [hex, name] : kNames)
      if (label == QLatin1String(hex)) label = QString::fromLatin1(name);
  }
  const int32_t oui = RingPollTable[entry].OUIIndex;
  // An index of zero or less, or one past the table, leaves the label alone. Otherwise the vendor
  // name replaces the first six hex digits: with the name Abc, 001122334455 becomes Abc334455.
  if (byVendor && oui > 0 && oui <= OUICount && size_t(oui) < OUITable.size())
    label = QString::fromLatin1(OUITable[size_t(oui)].Name.c_str()) + label.mid(6, 6);
  return label;
}

// ---------------------------------------------------------------------------

void TRingMapPaintBox::SetPicture(const QPixmap& p) {
  FPicture = p;
  update();
}

void TRingMapPaintBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawPixmap(0, 0, FPicture);
}

void TRingMapPaintBox::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The callback is empty until the view has set it, so earlier resizes are passed over.
  if (OnResize) OnResize();
}

TRingMapView::TRingMapView(QWidget* parent, TDlcErrorExpertView* expert) : QWidget(parent), FExpert(expert) {
  setObjectName(QStringLiteral("RingMapView"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  CanvasPanel1 = new TCanvasPanel(this);
  CanvasPanel1->setObjectName(QStringLiteral("CanvasPanel1"));
  CanvasPanel1->SetBevelOuter(bvNone);
  auto* cl = new QHBoxLayout(CanvasPanel1);
  cl->setContentsMargins(0, 0, 0, 0);
  cl->setSpacing(0);
  Panel12 = new QWidget(CanvasPanel1);
  Panel12->setObjectName(QStringLiteral("Panel12"));
  Panel12->setFixedWidth(104);
  auto* kl = new QVBoxLayout(Panel12);
  // Narrow margins inside the groups, so the key's texts fit its width.
  constexpr int kKeyMargin = 3;
  kl->setContentsMargins(2, 2, 2, 2);
  auto radioGroup = [&](const char* name, const char* caption, const char* a, const char* b, QRadioButton*& ra,
                        QRadioButton*& rb) {
    // Each pair of buttons gets its own group box as parent, which makes Qt treat the pairs as
    // separate exclusive choices.
    auto* g = new QGroupBox(QString::fromLatin1(caption), Panel12);
    g->setObjectName(QString::fromLatin1(name));
    auto* gl = new QVBoxLayout(g);
    gl->setContentsMargins(kKeyMargin, kKeyMargin, kKeyMargin, kKeyMargin);
    ra = new QRadioButton(QString::fromLatin1(a), g);
    rb = new QRadioButton(QString::fromLatin1(b), g);
    // Does not start a redraw: the handlers listen to clicked, which setChecked does not emit.
    ra->setChecked(true);
    gl->addWidget(ra);
    gl->addWidget(rb);
    connect(ra, &QRadioButton::clicked, this, [this] { DomainRadioGroupClick(); });
    connect(rb, &QRadioButton::clicked, this, [this] { DomainRadioGroupClick(); });
    kl->addWidget(g);
  };
  radioGroup("DomainRadioGroup", "Fault Domain", "Burst Errors", "Line Errors", DomainBurst, DomainLine);
  radioGroup("StationIDRadioGroup", "ID Station by", "Ring Poll", "Station Errors", StationIDRingPoll,
             StationIDErrors);
  auto keyGroup = [&](const char* name, std::initializer_list<std::pair<const char*, TColor>> keys) {
    auto* g = new QGroupBox(QStringLiteral("Station Color Key"), Panel12);
    g->setObjectName(QString::fromLatin1(name));
    auto* gl = new QVBoxLayout(g);
    gl->setContentsMargins(kKeyMargin, kKeyMargin, kKeyMargin, kKeyMargin);
    for (const auto& [text, color] : keys) {
      auto* l = new QLabel(QString::fromLatin1(text), g);
      l->setTextFormat(Qt::PlainText);
      // A label does not fill its background by default, so the key colour set below would not
      // show without this.
      l->setAutoFillBackground(true);
      QPalette p = l->palette();
      p.setColor(QPalette::Window, KeyColor(color));
      // White text on the dark colours, black on the bright ones.
      p.setColor(QPalette::WindowText, color == clBlack || color == clTeal || color == clGray ? Qt::white : Qt::black);
      l->setPalette(p);
      gl->addWidget(l);
    }
    kl->addWidget(g);
    return g;
  };
  RingPollGroupBox = keyGroup("RingPollGroupBox", {{"Active Monitor", clAqua},
                                                   {"Ex-Active Monitor", clTeal},
                                                   {"Standby Monitor", clBlack},
                                                   {"Deinserted", clGray}});
  StationErrorsGroupBox = keyGroup("StationErrorsGroupBox",
                                   {{"Rcvr Congestion", clYellow}, {"Transmit Abort", clFuchsia}, {"Internal Error", clRed}});
  // Matches the initial choice of "Ring Poll"; DomainRadioGroupClick swaps the two keys later.
  StationErrorsGroupBox->hide();
  kl->addStretch(1);
  cl->addWidget(Panel12);

  RingMapPanel = new QWidget(CanvasPanel1);
  RingMapPanel->setObjectName(QStringLiteral("RingMapPanel"));
  auto* ml = new QVBoxLayout(RingMapPanel);
  ml->setContentsMargins(0, 0, 0, 0);
  RingMapPaintBox = new TRingMapPaintBox(RingMapPanel);
  RingMapPaintBox->setObjectName(QStringLiteral("RingMapPaintBox"));
  ml->addWidget(RingMapPaintBox);
  CopyRingMapBtn = new QToolButton(RingMapPanel);
  CopyRingMapBtn->setObjectName(QStringLiteral("CopyRingMapBtn"));
  CopyRingMapBtn->setToolTip(QStringLiteral("Copy graphic to clipboard"));
  CopyRingMapBtn->setText(QStringLiteral("Copy"));
  // The button is in no layout: it floats over the map, and RingMapPanelResize places it.
  CopyRingMapBtn->raise();
  connect(CopyRingMapBtn, &QToolButton::clicked, this, [this] { CopyRingMap(); });
  cl->addWidget(RingMapPanel, 1);
  outer->addWidget(CanvasPanel1, 1);

  Panel27 = new QLabel(QStringLiteral("Downstream Neighbors are Clockwise"), this);
  Panel27->setObjectName(QStringLiteral("Panel27"));
  Panel27->setTextFormat(Qt::PlainText);
  Panel27->setFixedHeight(17);
  Panel27->setAlignment(Qt::AlignCenter);
  Panel27->setFrameShape(QFrame::Panel);
  Panel27->setFrameShadow(QFrame::Sunken);
  outer->addWidget(Panel27);

  // Set last, because Draw reads the radio buttons and Panel27, which must exist by then.
  RingMapPaintBox->OnResize = [this] {
    RingMapPanelResize();
    Draw();
  };
}

void TRingMapView::Refresh() { Draw(); }

// Serves both radio groups: the colour key follows the station choice, and a change in either
// group redraws the map.
void TRingMapView::DomainRadioGroupClick() {
  const bool ringPoll = StationIDRingPoll->isChecked();
  RingPollGroupBox->setVisible(ringPoll);
  StationErrorsGroupBox->setVisible(!ringPoll);
  Draw();
}

// Keeps the copy button in the top right corner, one pixel from the edge.
void TRingMapView::RingMapPanelResize() {
  CopyRingMapBtn->adjustSize();
  CopyRingMapBtn->move(RingMapPanel->width() - CopyRingMapBtn->width() - 1, 0);
}

// Rebuilds the picture and the lists behind LabelPoints, DomainLines and Labels from scratch. It
// works in two passes, labels first and fault domains second, because a line may lead to a station
// later in the poll.
void TRingMapView::Draw() {
  // A pixmap without width or height cannot be painted on, so both are at least 1.
  const int width = std::max(1, RingMapPaintBox->width());
  const int height = std::max(1, RingMapPaintBox->height());
  const int32_t count = PollCount();
  FLayout = ComputeRingLayout(width, height, count, count > 0 ? HexLabel(1) : QString());
  FLabelPoints.assign(size_t(count), QPoint());
  FLines.clear();
  FLabels.clear();

  QPixmap picture(width, height);
  const QPalette pal = palette();
  picture.fill(pal.color(QPalette::Window));
  QPainter p(&picture);
  const QColor shadow = ColorToQColor(clBtnShadow, pal);
  const QColor text = ColorToQColor(clBtnText, pal);
  const int R = FLayout.Radius;
  p.setPen(QPen(shadow, 2));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QRect(FLayout.CenterX - R, FLayout.CenterY - R, 2 * R, 2 * R));
  p.setPen(QPen(shadow, 1));

  if (count == 0) Panel27->setText(QStringLiteral("(There is no ring poll in the trace file)"));
  else if (count == 1) Panel27->setText(QStringLiteral("(There is only one station in the ring poll)"));
  else Panel27->setText(QStringLiteral("(Downstream neighbors are clockwise)"));

  const QFont font = MapFont(FLayout.FontSize);
  p.setFont(font);
  const QFontMetrics fm(font);
  // Without a DLC view, vendor names stay off.
  const bool byVendor = FExpert && FExpert->ShowDLCbyOUI->isChecked();
  const bool byErrors = StationIDErrors->isChecked();
  auto& infos = ObjectList.MacInfos;
  // Chains are walked at most as many steps as there are records.
  auto forChain = [&infos](int32_t first, auto&& visit) {
    // The step limit ends the walk even if the FNext links form a loop.
    int32_t steps = infos.Count();
    for (int32_t i = first; steps-- > 0;) {
      TMACInfo* r = infos.Find(i);
      if (!r) break;
      visit(*r);
      i = r->FNext;
    }
  };

  const std::vector<int> stationSlots = RingStationSlots(count, FLayout.Small);
  for (int32_t t = 1; t <= count; ++t) {
    // Table entries count from 1, the vectors from 0.
    const int s = stationSlots[size_t(t - 1)];
    const TRingPollEntry& e = RingPollTable[t];
    const QString label = s == kRingSlots ? QStringLiteral("OVERFLOW      ") : RingStationLabel(t, byVendor);
    const QPoint slot = FLayout.Slots[size_t(s)];
    const QPoint point(FLayout.CenterX + slot.x(), FLayout.CenterY + slot.y());
    FLabelPoints[size_t(t - 1)] = point;
    // The table keeps 16-bit coordinates; clamping prevents a wrap to the opposite side.
    RingPollTable[t].LabelX = static_cast<int16_t>(std::clamp(point.x(), -32768, 32767));
    RingPollTable[t].LabelY = static_cast<int16_t>(std::clamp(point.y(), -32768, 32767));
    // Labels on the right start 7 pixels after the point; the others end 5 pixels before it, so
    // the text stays outside the circle.
    const int x = slot.x() > 0 ? point.x() + 7 : point.x() - fm.horizontalAdvance(label) - 5;
    // Shifts labels away from the centre line by up to 9 pixels. With slot.y() = -80 and a radius
    // of 100 the shift is -7.2, rounded to -7, so the text starts 12 pixels above the point.
    const int y = point.y() - 5 + int(RoundHalfEven(double(slot.y()) / double(R) * 9.0));
    QColor color;
    if (!byErrors) {
      color = e.Seen != 0 ? text : shadow;
      // The order decides: a later test overrides an earlier one, so active beats former monitor,
      // and a station not seen is grey whatever its flags.
      if (e.Flags & rfFormerMonitor) color = KeyColor(clTeal);
      if (e.Flags & rfActiveMonitor) color = KeyColor(clAqua);
      if (e.Seen == 0) color = shadow;
    } else {
      TColor c = clBtnText;
      forChain(e.FirstMacInfo, [&c](const TMACInfo& r) {
        // Keeps the gravest error over the whole chain, not the last one: red beats fuchsia, and
        // fuchsia beats yellow. A congestion record after an abort record therefore leaves the
        // label fuchsia.
        if (r.FInternalErrors != 0) c = clRed;
        else if (r.FAbortErrors != 0 && c != clRed) c = clFuchsia;
        else if (r.FCongestionErrors != 0 && c != clRed && c != clFuchsia) c = clYellow;
      });
      color = ColorToQColor(c, pal);
    }
    p.setPen(color);
    p.drawText(QRect(x, y, fm.horizontalAdvance(label) + 2, fm.height()), Qt::AlignLeft | Qt::AlignTop, label);
    FLabels.emplace_back(label, color);
  }

  // Fault domains: from a reporting station to its upstream neighbour.
  std::map<std::string, int32_t> pollIndex;
  // Runs backwards so that, if an address occurs twice, the entry with the lowest number is the
  // one that stays.
  for (int32_t t = count; t >= 1; --t) pollIndex[RingPollTable[t].Address.Text()] = t;
  const bool burst = DomainBurst->isChecked();
  p.setPen(QPen(KeyColor(clRed), 1));
  for (int32_t t = 1; t <= count; ++t) {
    forChain(RingPollTable[t].FirstMacInfo, [&](const TMACInfo& r) {
      // Only records with errors of the chosen kind count.
      if (burst ? r.FBurstErrors == 0 : r.FLineErrors == 0) return;
      const auto up = pollIndex.find(r.FNeighbour.Text());
      // A neighbour that is not in the ring poll has no point on the map, so no line is drawn.
      if (up == pollIndex.end()) return;
      const QPoint a = FLabelPoints[size_t(t - 1)], b = FLabelPoints[size_t(up->second - 1)];
      p.drawLine(a, b);
      FLines.emplace_back(a, b);
    });
  }
  // Painting must be finished before the pixmap is handed on.
  p.end();
  RingMapPaintBox->SetPicture(picture);
}

// Returns the map with its key as an image. The copy button is hidden for the grab and shown again
// afterwards.
QImage TRingMapView::CopyPicture() {
  CopyRingMapBtn->hide();
  // Hiding only queues a repaint; delivering the queued update requests now keeps the button out
  // of the grabbed picture.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
  const QImage image = CanvasPanel1->GrabRect(CanvasPanel1->GetCaptionRect());
  CopyRingMapBtn->show();
  return image;
}

// Takes the same steps as CopyPicture, but the result goes to the clipboard.
void TRingMapView::CopyRingMap() {
  CopyRingMapBtn->hide();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
  CanvasPanel1->CopyRectToClipboard(CanvasPanel1->GetCaptionRect());
  CopyRingMapBtn->show();
}

// ---------------------------------------------------------------------------

void MountRingMap(QWidget* ringMapPage) {
  // A second call keeps the existing view.
  if (RingMapView || !ringMapPage) return;
  auto* layout = qobject_cast<QBoxLayout*>(ringMapPage->layout());
  if (!layout) {
    layout = new QVBoxLayout(ringMapPage);
    layout->setContentsMargins(0, 0, 0, 0);
  }
  // The page becomes the view's parent and deletes it along with itself.
  RingMapView = new TRingMapView(ringMapPage, DlcErrorExpertView);
  layout->addWidget(RingMapView);
  // Clears the global when the view goes, so UpdateRingMap does not use a dead pointer and the map
  // can be mounted again.
  QObject::connect(RingMapView, &QObject::destroyed, [] { RingMapView = nullptr; });
  // The link is made only if the DLC view exists at this point, and the constructor call above
  // reads the same global; hence the mounting order.
  if (DlcErrorExpertView) DlcErrorExpertView->RingMap = RingMapView;
}

void UpdateRingMap() {
  if (RingMapView) RingMapView->Refresh();
}
