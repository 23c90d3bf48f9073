/*
 * Turns the global statistics of the processed trace into figures and shows them on four pages:
 * number boxes with gauges, a frame size chart, a protocol chart and a protocol table. The free
 * functions at the top only read the globals and return rows, texts or chart points; TSummaryChart
 * draws the points and look it is handed; TFileSummaryViews builds the widgets and carries the
 * figures into them. MountFileSummary has to run once before UpdateFileSummary has any effect.
 * After that, UpdateCharts is the common path for a new trace, another packet class, changed chart
 * properties and a resized protocol chart.
 */
#include "app/FileSummary.h"

#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QClipboard>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLegendMarker>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QPieSeries>
#include <QPieSlice>
#include <QProgressBar>
#include <QRadioButton>
#include <QResizeEvent>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

#include "app/ChartProperties.h"
#include "engine/CommonData.h"
#include "engine/Trace.h"
#include "engine/TraceModel.h"
#include "library/Colors.h"
#include "library/Gauge.h"
#include "library/SuperStringGrid.h"
#include "library/TextBox.h"
#include "platform/Numbers.h"

// Null until MountFileSummary creates the views, and null again once they are destroyed, so users
// test it first.
TFileSummaryViews* FileSummaryViews = nullptr;

// ---------------------------------------------------------------------------
// Figures

namespace {

// The negated test also turns away a NaN whole, which "whole <= 0" would let through to the
// division. A part of 1 in a whole of 3 gives 33.
int64_t Percent(double part, double whole) {
  if (!(whole > 0)) return 0;
  return RoundHalfEven(part / whole * 100.0);
}

int64_t Stat(int index) { return FrameStats[index].Value; }

// Builds the row of one group from its counter, its byte total and its largest frame. A negative
// counter is taken as 0, and with no frames the average is 0 instead of a division by zero. For
// example, 1500 bytes in 10 frames average 150.
TFrameStatRow GroupRow(int countIndex, int64_t bytes, int largestIndex) {
  TFrameStatRow r;
  r.Frames = std::max<int64_t>(0, Stat(countIndex));
  r.Bytes = bytes;
  r.FramePct = FramePercent(r.Frames);
  r.BytePct = BytePercent(r.Bytes);
  r.AveSize = r.Frames > 0 ? RoundHalfEven(static_cast<double>(bytes) / static_cast<double>(r.Frames)) : 0;
  r.Largest = Stat(largestIndex);
  return r;
}

}  // namespace

// The share is taken of all frames in the trace, so 50 frames of 200 give 25. An empty trace gives
// 0.
int64_t FramePercent(int64_t n) { return TotalFrames > 0 ? Percent(double(n), double(TotalFrames)) : 0; }

int64_t BytePercent(int64_t x) { return TraceBytes > 0 ? Percent(double(x), double(TraceBytes)) : 0; }

// Station frames have no counter here; they are what remains after both groups are taken out. With
// 1000 frames, 50 broadcasts and 30 multicasts, the row shows 920.
TFrameStatRow StationStatRow() {
  TFrameStatRow r;
  // Group counts larger than the total (a damaged trace) give 0, not a
  // negative row.
  r.Frames = std::max<int64_t>(0, int64_t{TotalFrames} - Stat(siBroadcasts) - Stat(siMulticasts));
  r.Bytes = std::max<int64_t>(0, TraceBytes - TraceBcastBytes - TraceMcastBytes);
  r.FramePct = FramePercent(r.Frames);
  r.BytePct = BytePercent(r.Bytes);
  r.AveSize = TotalFrames > 0 ? RoundHalfEven(double(TraceBytes) / double(TotalFrames)) : 0;
  r.Largest = Stat(siLargest);
  return r;
}

TFrameStatRow MulticastStatRow() { return GroupRow(siMulticasts, TraceMcastBytes, siLargestMulticast); }

TFrameStatRow BroadcastStatRow() { return GroupRow(siBroadcasts, TraceBcastBytes, siLargestBroadcast); }

// Takes a percentage already rounded to a whole number, so "<1%" stands for everything that
// rounded to 0, a true zero included.
std::string BandwidthText(int64_t percent) { return percent == 0 ? "<1%" : FormatCount(percent) + "%"; }

// Fills the caption and the six texts either for all frames or for the group traffic alone. It
// only reads globals, so it can be called again whenever the line speed or the duplex factor
// changes, without processing the trace anew.
TMediaUtilizationTexts MediaUtilizationTexts(bool broadcastOnly) {
  TMediaUtilizationTexts t;
  t.Caption = "Media Utilization (based on " + std::to_string(LineSpeedMbps) + " Mbps)";
  const double speed = double(LineSpeedMbps) * double(DuplexFactor);
  // The utilization figures are relative to ProcessedSpeed, so they are scaled to the speed now
  // chosen. With ProcessedSpeed 10, a 100 Mbps line and factor 1, the scale is 0.1 and a figure of
  // 40 reads 4%. Factor 2 halves that again. A speed of 0 gives a scale of 0.
  const double scale = speed > 0 ? double(ProcessedSpeed) / speed : 0.0;
  // Whole-number division drops the fraction: 1000 frames over 3 slices give 333. Without slices
  // the rate is 0.
  auto perSecond = [](int64_t total) { return SliceCount > 0 ? total / SliceCount : 0; };
  auto util = [scale](int index) { return BandwidthText(RoundHalfEven(scale * double(PeakStats[index].Value))); };
  if (!broadcastOnly) {
    t.AvePps = FormatCount(perSecond(TotalFrames));
    t.PeakPps = FormatCount(PeakStats[piPeakFramesPerSec].Value);
    t.AveBps = FormatCount(perSecond(TraceBytes));
    t.PeakBps = FormatCount(PeakStats[piPeakBytesPerSec].Value);
    t.AveBandwidth = util(piAvgUtilization);
    t.PeakBandwidth = util(piPeakUtilization);
  } else {
    t.AvePps = FormatCount(perSecond(Stat(siBroadcasts) + Stat(siMulticasts)));
    t.PeakPps = FormatCount(PeakStats[piPeakGroupFramesPerSec].Value);
    t.AveBps = FormatCount(perSecond(TraceBcastBytes));
    t.PeakBps = FormatCount(PeakStats[piPeakGroupBytesPerSec].Value);
    t.AveBandwidth = util(piAvgGroupUtilization);
    t.PeakBandwidth = util(piPeakBroadcastUtilization);
  }
  return t;
}

// Adds up the histogram slots of each band and returns all six bands in a fixed order, those with
// a zero sum too. The bar chart needs them all; UpdateCharts leaves the zero ones out of the pie.
std::vector<TChartPoint> FrameSizeBands(bool tokenRing) {
  // One band with its label and slot range for either medium. Both ends of a range are included,
  // and the slots are indexes into LengthHistogram, not frame lengths.
  struct TBand {
    const char* Ethernet;
    const char* TokenRing;
    TColor Color;
    int First, LastEthernet, FirstTokenRing, LastTokenRing;
  };
  // For each medium the ranges join without a gap or overlap, 0 to 7 for Ethernet and 0 to 71 for
  // Token Ring, so no frame in them is counted twice or lost. Keep that when moving a limit. The
  // labels end in a dash because the chart appends the value: "64 to 255 - 15%".
  static const TBand kBands[] = {
      {"18 to 64 -", " Less than 64 -", clFuchsia, 0, 0, 0, 0},
      {"64 to 255 -", "64 to 255 -", clLime, 1, 1, 1, 1},
      {"256 to 511 -", "256 to 511 -", clAqua, 2, 2, 2, 2},
      {"512 to 1023 -", "512 to 1023 -", clBlue, 3, 4, 3, 4},
      {"1024 to 1518 -", "1024 to 4097 -", clYellow, 5, 6, 5, 16},
      {"Greater than 1518 -", "Greater than 4097 -", clMaroon, 7, 7, 17, 71},
  };
  std::vector<TChartPoint> points;
  for (const TBand& b : kBands) {
    int64_t sum = 0;
    const int first = tokenRing ? b.FirstTokenRing : b.First, last = tokenRing ? b.LastTokenRing : b.LastEthernet;
    // For the fifth band Token Ring adds slots 5 to 16, while Ethernet adds only 5 and 6.
    for (int i = first; i <= last; ++i) sum += LengthHistogram[i];
    points.push_back({tokenRing ? b.TokenRing : b.Ethernet, sum, b.Color});
  }
  return points;
}

std::string FormatPercent3(long double x) { return FormatFixed(x, 2, true, 3); }

// Bit e of the mask stands for encapsulation number e. A mask of 5 (binary 101) lists names 0 and
// 2 with a comma between them, and a mask of 0 gives an empty text.
std::string EncapsulationText(uint8_t encaps) {
  std::string text;
  for (int e = 0; e < EncapsulationCount; ++e) {
    if (!(encaps & (1u << e))) continue;
    if (!text.empty()) text += ", ";
    text += EncapsulationName(e);
  }
  return text;
}

// Makes the table's rows of seven ready-formatted cells, in the column order of InitProtocolGrid's
// headings. Families without frames get no row, so an empty trace gives an empty list.
std::vector<TProtocolRow> ProtocolTableRows() {
  std::vector<TProtocolRow> rows;
  // The base of the broadcast percentage: a family's group frames are measured against all group
  // frames of the trace, not against the family's own frames.
  const int64_t groupTotal = Stat(siBroadcasts) + Stat(siMulticasts);
  auto add = [&](const std::string& name, int64_t frames, int64_t bytes, int64_t group, uint8_t encaps) {
    TProtocolRow r;
    r[0] = name;
    r[1] = FormatCount(frames);
    // In extended precision, so a quotient keeps the decimal digits it has.
    r[2] = FormatPercent3(TotalFrames > 0 ? static_cast<long double>(frames) / TotalFrames * 100 : 0) + "%";
    // The average is cut, not rounded: 1000 bytes in 3 frames show 333.
    r[3] = FormatCount(frames > 0 ? bytes / frames : 0);
    r[4] = FormatCount(group);
    r[5] = groupTotal > 0 ? FormatPercent3(static_cast<long double>(group) / groupTotal * 100) + "%"
                          : "0" + NumberLocale.DecimalSeparator + "00%";
    r[6] = EncapsulationText(encaps);
    rows.push_back(r);
  };
  // The loop ends before pfMac because MAC and Other are joined below. A family whose code lies
  // beyond pfMac would get no row from here.
  for (int f = 0; f < pfMac; ++f) {
    const TProtocolStat& s = ProtocolStats[f];
    if (s.Frames > 0) add(ProtocolFamilyName(f), s.Frames, s.Bytes, s.GroupFrames, s.Encaps);
  }
  // MAC frames are shown in one "Other" row with the Other family, counted
  // once: a second row of the Other family alone would count its frames twice.
  const TProtocolStat& mac = ProtocolStats[pfMac];
  const TProtocolStat& other = ProtocolStats[pfOther];
  if (mac.Frames > 0 || other.Frames > 0) {
    uint8_t encaps = 0;
    // MAC frames always bring the ecMac bit along, whatever their own mask holds. Each mask counts
    // only if its family has frames.
    if (mac.Frames > 0) encaps |= mac.Encaps | uint8_t(1u << ecMac);
    if (other.Frames > 0) encaps |= other.Encaps;
    // A negative frame count is taken as 0, so it cannot lower the other one: -5 and 20 give 20.
    // The sum is made in 64 bits, as two 32-bit counts could overflow.
    add(ProtocolFamilyName(pfOther), int64_t{std::max(0, mac.Frames)} + std::max(0, other.Frames),
        mac.Bytes + other.Bytes, int64_t{mac.GroupFrames} + other.GroupFrames, encaps);
  }
  return rows;
}

// Class 1 takes the group frames, class 2 the frames without them, any other value all frames.
// With 100 frames, 30 of them group frames, the classes give 30, 70 and 100. Unlike the table, MAC
// and Other stay two separate points here.
std::vector<TChartPoint> ProtocolChartPoints(int packetClass) {
  std::vector<TChartPoint> points;
  for (int f = 0; f < kProtocolStatSlots; ++f) {
    const TProtocolStat& s = ProtocolStats[f];
    int64_t value = packetClass == 1 ? s.GroupFrames
                    : packetClass == 2 ? int64_t{s.Frames} - s.GroupFrames
                                       : s.Frames;
    // More group frames than frames would give a negative share in class 2; it becomes 0, and zero
    // points are then left out.
    if (value < 0) value = 0;
    if (value != 0)
      points.push_back({std::string(ProtocolFamilyName(f)) + " -", value, static_cast<TColor>(ProtocolFamilyColor(f))});
  }
  return points;
}

// Gives the speed in Mbps behind the menu choices 1 to 3. Option 2 means 16 on Token Ring and 100
// otherwise. Values outside the range are moved to the nearest choice, so 7 counts as 3 and the
// table is not overrun.
int32_t BandwidthOptionSpeed(bool tokenRing, int option) {
  static const int32_t kTokenRing[3] = {4, 16, 100};
  static const int32_t kOther[3] = {10, 100, 1000};
  const int i = std::clamp(option, 1, 3) - 1;
  return tokenRing ? kTokenRing[i] : kOther[i];
}

// ---------------------------------------------------------------------------
// Chart

TSummaryChart::TSummaryChart(const QString& title, QWidget* parent) : QChartView(parent), FTitle(title) {
  setRenderHint(QPainter::Antialiasing);
  setRubberBand(QChartView::NoRubberBand);
  // With this policy a right click is reported by the customContextMenuRequested signal, which the
  // views use to open the chart menu.
  setContextMenuPolicy(Qt::CustomContextMenu);
  // Without animation the series stand at their final size at once, which Picture relies on when
  // it copies the chart.
  chart()->setAnimationOptions(QChart::NoAnimation);
  // The chart lays itself out later than Rebuild; the marks follow it.
  connect(chart(), &QChart::plotAreaChanged, this, [this] {
    PlacePieMarks();
    viewport()->update();
  });
  Rebuild();
}

// Empties both point lists but keeps the title and the look.
void TSummaryChart::ClearSeries() {
  FPie.clear();
  FBar.clear();
  Rebuild();
}

// The pie and the bars have their own lists because the pie may leave out points the bars show.
// Both are kept, so SetLook can switch between the two forms without new data.
void TSummaryChart::SetPoints(std::vector<TChartPoint> pie, std::vector<TChartPoint> bar) {
  FPie = std::move(pie);
  FBar = std::move(bar);
  Rebuild();
}

// Keeps the text as well as showing it, since each Rebuild sets the chart's title again from
// FTitle, or empties it when the look hides titles.
void TSummaryChart::SetTitleText(const QString& title) {
  FTitle = title;
  chart()->setTitle(FTitle);
}

void TSummaryChart::SetLook(const TChartLook& look) {
  FLook = look;
  Rebuild();
}

// Gives either the plain count or the whole percentage of the total: 30 of 200 reads "15%". The
// caller passes the total of the list it is walking; a total of 0 gives 0%.
QString TSummaryChart::ValueText(const TChartPoint& p, int64_t total) const {
  if (FLook.Percent)
    return QString::fromStdString(FormatCount(total > 0 ? RoundHalfEven(double(p.Value) / double(total) * 100.0) : 0)) +
           QLatin1Char('%');
  return QString::fromStdString(FormatCount(p.Value));
}

// One text for each point of the list being shown, in its order, or none when marks are off. A pie
// mark names its slice as well, while a bar mark is the value alone.
QStringList TSummaryChart::MarkTexts() const {
  QStringList texts;
  if (!FLook.ShowMarks) return texts;
  const auto& points = FLook.Pie ? FPie : FBar;
  int64_t total = 0;
  for (const auto& p : points) total += p.Value;
  for (const auto& p : points) {
    const QString value = ValueText(p, total);
    texts << (FLook.Pie ? QString::fromLatin1(p.Label.c_str()) + QLatin1Char(' ') + value : value);
  }
  return texts;
}

// Unlike the marks, the legend carries label and value in both forms, and it is filled even when
// marks are off.
QStringList TSummaryChart::LegendTexts() const {
  QStringList texts;
  const auto& points = FLook.Pie ? FPie : FBar;
  int64_t total = 0;
  for (const auto& p : points) total += p.Value;
  for (const auto& p : points) texts << QString::fromLatin1(p.Label.c_str()) + QLatin1Char(' ') + ValueText(p, total);
  return texts;
}

// Throws away all series and axes and builds the chart again from the stored look, title and
// points. Every setter that changes points or look ends here, so there is a single place where the
// chart's state is made.
void TSummaryChart::Rebuild() {
  QChart* c = chart();
  // Cleared before removeAllSeries, which deletes the series. A change of plot area during the
  // rebuild calls PlacePieMarks, and the null pointer keeps it from reading a deleted pie.
  FPieSeries = nullptr;
  FMarkTexts.clear();
  FPieMarks.clear();
  c->removeAllSeries();
  for (QAbstractAxis* axis : c->axes()) {
    // removeAxis hands ownership back to the caller, so the axis has to be deleted here or each
    // rebuild would leak two of them.
    c->removeAxis(axis);
    delete axis;
  }
  // Background: a gradient from the bottom colour up to the top colour.
  if (FLook.Gradient) {
    QLinearGradient g(0, 0, 0, 1);
    // In this mode the coordinates run from 0 to 1 across the painted area, with 0 at the top, so
    // the gradient follows a resize without being set again.
    g.setCoordinateMode(QGradient::ObjectBoundingMode);
    g.setColorAt(0, ColorToQColor(FLook.TopColor));
    g.setColorAt(1, ColorToQColor(FLook.BottomColor));
    c->setBackgroundBrush(g);
  } else {
    c->setBackgroundBrush(Qt::white);
  }
  c->setBackgroundPen(Qt::NoPen);
  c->setBackgroundRoundness(0);
  QFont titleFont(QStringLiteral("Liberation Sans"));
  titleFont.setPixelSize(13);
  titleFont.setBold(true);
  c->setTitleFont(titleFont);
  c->setTitleBrush(Qt::black);
  c->setTitle(FLook.ShowTitle ? FTitle : QString());
  c->legend()->setVisible(FLook.ShowLegend);
  c->legend()->setAlignment(Qt::AlignRight);
  // No 3D view in Qt Charts: a drop shadow, and exploded pie slices or
  // outlined bars, stand in for depth.
  c->setDropShadowEnabled(FLook.View3D);

  // Both lists run parallel to the points of the chosen form, which is why slices and legend
  // markers can be matched to them by index below.
  const QStringList marks = MarkTexts();
  const QStringList legend = LegendTexts();
  if (FLook.Pie) {
    auto* pie = new QPieSeries;
    // The pie fills 70 percent of the room it could take, which leaves a margin for the marks.
    // PlacePieMarks reads this value back, so it needs no change there.
    pie->setPieSize(0.7);
    for (size_t i = 0; i < FPie.size(); ++i) {
      const auto& p = FPie[i];
      auto* slice = pie->append(QString::fromLatin1(p.Label.c_str()), double(p.Value));
      const QColor color = ColorToQColor(p.Color);
      slice->setBrush(color);
      slice->setPen(QPen(FLook.View3D ? color.darker(160) : QColor(Qt::black), 1));
      slice->setExploded(FLook.View3D);
      slice->setExplodeDistanceFactor(0.04);
      // The marks are drawn by the view, placed apart (PlacePieMarks).
      if (FLook.ShowMarks && int(i) < marks.size()) slice->setLabel(marks[int(i)]);
    }
    c->addSeries(pie);
    // Only now, with the pie owned by the chart, may PlacePieMarks use it. In the bar form the
    // pointer stays null and no pie marks are placed.
    FPieSeries = pie;
    if (FLook.ShowMarks && !pie->slices().isEmpty()) FMarkTexts = marks;
    // The legend makes its markers when the series is added, so their texts can be replaced only
    // after addSeries.
    const auto markers = c->legend()->markers(pie);
    for (int i = 0; i < markers.size() && i < legend.size(); ++i) markers[i]->setLabel(legend[i]);
  } else {
    // Each point becomes a bar set of its own with one value, instead of one set with many values.
    // That gives every bar its own colour and its own legend entry.
    auto* bars = new QBarSeries;
    int64_t total = 0;
    for (const auto& p : FBar) total += p.Value;
    for (const auto& p : FBar) {
      auto* set = new QBarSet(QString::fromLatin1(p.Label.c_str()));
      const double value = FLook.Percent ? (total > 0 ? double(p.Value) / double(total) * 100.0 : 0.0) : double(p.Value);
      *set << value;
      const QColor color = ColorToQColor(p.Color);
      set->setBrush(color);
      set->setPen(QPen(FLook.View3D ? color.darker(160) : QColor(Qt::black), FLook.View3D ? 2 : 1));
      set->setLabelColor(Qt::black);
      bars->append(set);
    }
    bars->setBarWidth(0.9);
    bars->setLabelsVisible(FLook.ShowMarks);
    bars->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
    bars->setLabelsFormat(FLook.Percent ? QStringLiteral("@value%") : QStringLiteral("@value"));
    // The precision counts significant digits. Three turn 12.345 into 12.3, and twelve let a count
    // such as 1234567 appear in full instead of in exponent form.
    bars->setLabelsPrecision(FLook.Percent ? 3 : 12);
    c->addSeries(bars);
    auto* x = new QBarCategoryAxis;
    x->append(QStringLiteral(" "));
    auto* y = new QValueAxis;
    double top = 0;
    // Each set holds exactly one value, so looking at index 0 finds the tallest bar.
    for (const auto* set : bars->barSets()) top = std::max(top, set->at(0));
    // A tenth more than the tallest bar leaves room for the labels above it: 200 gives a range up
    // to 220. If all values are 0, or there are none, the range is 0 to 1, so it does not
    // collapse.
    y->setRange(0, top > 0 ? top * 1.1 : 1.0);
    // The axes must belong to the chart before a series can be attached to them. They are hidden
    // afterwards but still set the scale of the bars.
    c->addAxis(x, Qt::AlignBottom);
    c->addAxis(y, Qt::AlignLeft);
    bars->attachAxis(x);
    bars->attachAxis(y);
    x->setVisible(false);
    y->setVisible(false);
    const auto markers = c->legend()->markers(bars);
    for (int i = 0; i < markers.size() && i < legend.size(); ++i) markers[i]->setLabel(legend[i]);
  }
  PlacePieMarks();
  viewport()->update();
}

// Works out where the mark texts and their leader lines go, in chart coordinates. The list stays
// empty for bars, for hidden marks and as long as the plot area is not valid. It runs at the end
// of Rebuild and again whenever the plot area changes.
void TSummaryChart::PlacePieMarks() {
  FPieMarks.clear();
  if (!FPieSeries || FMarkTexts.isEmpty()) return;
  const QRectF plot = chart()->plotArea();
  if (!plot.isValid()) return;
  // The pie stands as the series draws it: centred in the plot area, its
  // size a share of the shorter side, exploded slices pushed out.
  TPieFrame frame;
  frame.CenterX = plot.left() + plot.width() * FPieSeries->horizontalPosition();
  frame.CenterY = plot.top() + plot.height() * FPieSeries->verticalPosition();
  // In a plot of 400 by 300 the shorter half side is 150, so a pie size of 0.7 gives a radius of
  // 105.
  frame.Radius = std::min(plot.width(), plot.height()) / 2 * FPieSeries->pieSize();
  const auto slices = FPieSeries->slices();
  if (slices.isEmpty()) return;
  // The chart theme's label face, as the legend shows it.
  FMarkFont = chart()->legend()->font();
  // Every property set, so the painter does not fill any in from the view's font.
  FMarkFont.setResolveMask(QFont::AllPropertiesResolved);
  // The texts are measured with the very font drawForeground paints with; another font there would
  // make them miss their boxes.
  const QFontMetrics fm(FMarkFont);
  std::vector<TPieMarkInput> inputs;
  // The inputs keep the order of the slices, because drawForeground pairs a mark with its text by
  // index.
  for (int i = 0; i < slices.size() && i < FMarkTexts.size(); ++i) {
    const QPieSlice* s = slices[i];
    TPieMarkInput in;
    // The leader starts from the middle of the slice: a slice starting at 90 degrees and spanning
    // 60 has its middle at 120.
    in.MidAngle = s->startAngle() + s->angleSpan() / 2;
    // An exploded slice is moved outwards by a share of the radius, so its mark moves too: 0.04 of
    // 105 is 4.2.
    in.Offset = s->isExploded() ? s->explodeDistanceFactor() * frame.Radius : 0;
    in.Width = fm.horizontalAdvance(FMarkTexts[i]) + 1;
    in.Height = fm.height();
    inputs.push_back(in);
  }
  // Rounded inwards on all four sides, so the whole-number bounds never reach outside the plot: a
  // left edge of 10.3 becomes 11 and a right edge of 200.7 becomes 200.
  const TRect bounds{int32_t(std::ceil(plot.left())), int32_t(std::ceil(plot.top())),
                     int32_t(std::floor(plot.right())), int32_t(std::floor(plot.bottom()))};
  FPieMarks = LayoutPieMarks(frame, inputs, bounds);
}

// Returns the marks in the view's coordinates. It shifts a copy, since the stored marks must stay
// relative to the chart for drawForeground.
std::vector<TPieMark> TSummaryChart::PieMarks() const {
  std::vector<TPieMark> marks = FPieMarks;
  const QPoint o = mapFromScene(chart()->mapToScene(QPointF(0, 0)));
  for (TPieMark& m : marks) {
    m.Text.Offset(o.x(), o.y());
    for (TMarkPoint* p : {&m.Anchor, &m.Elbow, &m.End}) *p = {p->X + o.x(), p->Y + o.y()};
  }
  return marks;
}

// Paints the pie's leader lines and mark texts above everything the chart has drawn itself.
// Nothing is placed here; it uses what PlacePieMarks left behind.
void TSummaryChart::drawForeground(QPainter* painter, const QRectF& rect) {
  QChartView::drawForeground(painter, rect);
  if (FPieMarks.empty()) return;
  painter->save();
  // The painter works in scene coordinates and the marks in those of the chart, so the origin is
  // moved to the chart's corner. The restore at the end undoes this together with the font and
  // pen.
  painter->translate(chart()->mapToScene(QPointF(0, 0)));
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setFont(FMarkFont);
  painter->setPen(QPen(Qt::black, 1));
  painter->setBrush(Qt::NoBrush);
  // Both lengths are tested, so a mark without a text, or a text without a mark, is simply not
  // drawn.
  for (size_t i = 0; i < FPieMarks.size() && int(i) < FMarkTexts.size(); ++i) {
    const TPieMark& m = FPieMarks[i];
    const QPointF leader[3] = {{m.Anchor.X, m.Anchor.Y}, {m.Elbow.X, m.Elbow.Y}, {m.End.X, m.End.Y}};
    painter->drawPolyline(leader, 3);
    painter->drawText(QRect(m.Text.Left, m.Text.Top, m.Text.Width(), m.Text.Height()),
                      Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, FMarkTexts[int(i)]);
  }
  painter->restore();
}

// Returns the chart as it looks on screen, for the clipboard. The grab is painted over white into
// a format without transparency, so see-through pixels come out white.
QImage TSummaryChart::Picture() {
  const QPixmap shot = grab();
  QImage image(shot.size(), QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.drawPixmap(0, 0, shot);
  return image;
}

void TSummaryChart::resizeEvent(QResizeEvent* event) {
  // The base class goes first, so the chart already has its new size when the hook runs. The hook
  // may be unset.
  QChartView::resizeEvent(event);
  if (OnResize) OnResize();
}

// ---------------------------------------------------------------------------
// Pages

namespace {

TTextBox* ValueBox(QWidget* parent, const char* name, int width = 80) {
  auto* box = new TTextBox(parent);
  box->setObjectName(QString::fromLatin1(name));
  box->SetAlignment(taRightJustify);
  box->SetCaption(QStringLiteral("0"));
  box->setMinimumSize(width, 21);
  return box;
}

// The range of 0 to 100 is the one SetGauge limits its values to; the two belong together.
QProgressBar* Gauge(QWidget* parent, const char* name) {
  auto* g = new TGauge(parent);
  g->setObjectName(QString::fromLatin1(name));
  g->setRange(0, 100);
  g->setValue(0);
  g->setFormat(QStringLiteral("%p%"));
  g->setMinimumWidth(60);
  return g;
}

QLabel* Label(QWidget* parent, const char* name, const QString& text) {
  auto* l = new QLabel(text, parent);
  if (name) l->setObjectName(QString::fromLatin1(name));
  // Plain text keeps Qt from guessing at markup in the label.
  l->setTextFormat(Qt::PlainText);
  return l;
}

void SetBox(TTextBox* box, const std::string& text) { box->SetCaption(QString::fromStdString(text)); }

// QProgressBar ignores a value outside its range and goes on showing the old one. With the limit,
// 120 shows as a full bar instead.
void SetGauge(QProgressBar* g, int64_t pct) { g->setValue(static_cast<int>(std::clamp<int64_t>(pct, 0, 100))); }

QToolButton* ToolButton(QWidget* parent, const char* name, const QString& hint, const QString& text) {
  auto* b = new QToolButton(parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setToolTip(hint);
  b->setText(text);
  return b;
}

// Rows of value boxes close together, so the page fits the window's design
// height in Debian's fonts.
void CompactRows(QGridLayout* grid) {
  grid->setContentsMargins(8, 4, 8, 6);
  grid->setVerticalSpacing(3);
}

QVBoxLayout* PageLayout(QWidget* page) {
  // A widget can have only one layout, so an existing one is reused and new content goes below
  // what it already holds.
  if (auto* existing = qobject_cast<QVBoxLayout*>(page->layout())) return existing;
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(4, 4, 4, 4);
  return layout;
}

}  // namespace

// Builds all four pages and connects their controls, but shows no figures yet; UpdateCharts does
// that. The host becomes the parent, so the views are deleted along with it.
TFileSummaryViews::TFileSummaryViews(QWidget* host, QWidget* fileSummaryPage, QWidget* packetSizePage,
                                     QWidget* protoChartPage, QWidget* protoTablePage)
    : QObject(host), FHost(host) {
  BuildFileSummaryPage(fileSummaryPage);

  PacketSizeChart = new TSummaryChart(QStringLiteral("Frame Size Distribution"), packetSizePage);
  PacketSizeChart->setObjectName(QStringLiteral("PacketSizeChart"));
  // BuildChartPage creates the copy button and stores it in the member, so the button can be named
  // and connected only after this call.
  BuildChartPage(packetSizePage, PacketSizeChart, PacketSizeChartSpeedButton, nullptr);
  PacketSizeChartSpeedButton->setObjectName(QStringLiteral("PacketSizeChartSpeedButton"));
  connect(PacketSizeChartSpeedButton, &QToolButton::clicked, this, [this] { CopyFrameSizeChart(); });

  auto* classGroup = new QGroupBox(QStringLiteral("Packet Class"), protoChartPage);
  classGroup->setObjectName(QStringLiteral("ProtocolChartRadioGroup"));
  auto* classLayout = new QHBoxLayout(classGroup);
  ProtocolClassAll = new QRadioButton(QStringLiteral("All"), classGroup);
  ProtocolClassBroadcast = new QRadioButton(QStringLiteral("Broadcast"), classGroup);
  ProtocolClassNonBroadcast = new QRadioButton(QStringLiteral("Non-Broadcast"), classGroup);
  ProtocolClassAll->setChecked(true);
  for (QRadioButton* b : {ProtocolClassAll, ProtocolClassBroadcast, ProtocolClassNonBroadcast}) {
    classLayout->addWidget(b);
    // The clicked signal comes from the button the user presses, not from the one that loses its
    // check or from setChecked, so one choice causes one refresh.
    connect(b, &QRadioButton::clicked, this, [this] { ProtocolChartRadioGroupClick(this); });
  }
  classLayout->addStretch(1);
  ProtocolDistChart = new TSummaryChart(QStringLiteral("Protocol Distribution - All Packets"), protoChartPage);
  ProtocolDistChart->setObjectName(QStringLiteral("ProtocolDistChart"));
  BuildChartPage(protoChartPage, ProtocolDistChart, ProtoDistChartSpeedButton, classGroup);
  ProtoDistChartSpeedButton->setObjectName(QStringLiteral("ProtoDistChartSpeedButton"));
  connect(ProtoDistChartSpeedButton, &QToolButton::clicked, this, [this] { CopyProtocolChart(); });
  // Resizing the protocol chart takes the same path as choosing a packet class. FUpdating in
  // UpdateCharts keeps this from running inside an update already under way.
  ProtocolDistChart->OnResize = [this] { ProtocolChartRadioGroupClick(ProtocolDistChart); };

  ChartPropertiesMenuItem = new QAction(QStringLiteral("Chart &Properties..."), this);
  ChartPropertiesMenuItem->setObjectName(QStringLiteral("ChartPropertiesMenuItem"));
  connect(ChartPropertiesMenuItem, &QAction::triggered, this, [this] { ChartPropertiesMenuItemClick(this); });
  for (TSummaryChart* chart : {PacketSizeChart, ProtocolDistChart}) {
    connect(chart, &QWidget::customContextMenuRequested, this,
            [this, chart](const QPoint& pos) { ShowChartMenu(chart, pos); });
    // The charts stay hidden until UpdateCharts has a trace to show.
    chart->hide();
  }

  BuildProtocolTablePage(protoTablePage);
  // Needs the grid that BuildProtocolTablePage has just created.
  InitProtocolGrid();

  // The bandwidth and duplex commands of the main window's Options menu.
  for (int i = 1; i <= 3; ++i) {
    // The actions are looked up by object name, BandwidthOption1 to BandwidthOption3. A host
    // without them is accepted and only lacks the commands.
    if (auto* a = host->findChild<QAction*>(QStringLiteral("BandwidthOption%1").arg(i))) {
      a->setCheckable(true);
      connect(a, &QAction::triggered, this, [this, i] { BandwidthOptionClick(i); });
    }
  }
  if (auto* a = host->findChild<QAction*>(QStringLiteral("FullDuplex1"))) {
    a->setCheckable(true);
    // A checkable action changes its state before triggered is sent, so FullDuplex1Click reads the
    // new state.
    connect(a, &QAction::triggered, this, [this] { FullDuplex1Click(); });
  }
}

// Lays out the frame statistics, the media utilization and the encapsulation counters in one
// panel. Every value box and gauge is kept in a member for the update methods and also gets an
// object name to be found by.
void TFileSummaryViews::BuildFileSummaryPage(QWidget* page) {
  auto* panel = new QWidget(page);
  panel->setObjectName(QStringLiteral("FileSummaryStatsPanel"));
  auto* outer = new QVBoxLayout(panel);
  outer->setContentsMargins(0, 0, 0, 0);

  FrameStatisticsGroupBox = new QGroupBox(QStringLiteral("Frame Statistics"), panel);
  FrameStatisticsGroupBox->setObjectName(QStringLiteral("FrameStatisticsGroupBox"));
  auto* fs = new QGridLayout(FrameStatisticsGroupBox);
  CompactRows(fs);
  const char* heads[] = {"Frames", "", "Bytes", "", "Ave Size", "Largest"};
  for (int c = 0; c < 6; ++c) fs->addWidget(Label(FrameStatisticsGroupBox, nullptr, QString::fromLatin1(heads[c])), 0, c + 1);
  // Creates the six widgets of one row and stores them through the reference parameters, so the
  // members passed in are unset until this has run.
  auto row = [&](int r, QLabel* label, TTextBox*& frames, QProgressBar*& pct, TTextBox*& bytes,
                 QProgressBar*& pctBytes, TTextBox*& ave, TTextBox*& largest, const char* n1, const char* n2,
                 const char* n3, const char* n4, const char* n5, const char* n6) {
    fs->addWidget(label, r, 0);
    fs->addWidget(frames = ValueBox(FrameStatisticsGroupBox, n1), r, 1);
    fs->addWidget(pct = Gauge(FrameStatisticsGroupBox, n2), r, 2);
    fs->addWidget(bytes = ValueBox(FrameStatisticsGroupBox, n3, 100), r, 3);
    fs->addWidget(pctBytes = Gauge(FrameStatisticsGroupBox, n4), r, 4);
    fs->addWidget(ave = ValueBox(FrameStatisticsGroupBox, n5, 60), r, 5);
    fs->addWidget(largest = ValueBox(FrameStatisticsGroupBox, n6, 60), r, 6);
  };
  row(1, Label(FrameStatisticsGroupBox, nullptr, QStringLiteral("Station")), UnicastTextBox, UnicastPct,
      UnicastBytesTextBox, UnicastPctBytes, AveUnicastTextBox, LargestUnicastTextBox, "UnicastTextBox", "UnicastPct",
      "UnicastBytesTextBox", "UnicastPctBytes", "AveUnicastTextBox", "LargestUnicastTextBox");
  MulticastLabel = Label(FrameStatisticsGroupBox, "MulticastLabel", QStringLiteral("Multicast"));
  row(2, MulticastLabel, MulticastTextBox, MulticastPct, MulticastBytesTextBox, MulticastPctBytes,
      AveMulticastTextBox, LargestMulticastTextBox, "MulticastTextBox", "MulticastPct", "MulticastBytesTextBox",
      "MulticastPctBytes", "AveMulticastTextBox", "LargestMulticastTextBox");
  row(3, Label(FrameStatisticsGroupBox, nullptr, QStringLiteral("Broadcast")), BroadcastTextBox, BroadcastPct,
      BroadcastBytesTextBox, BroadcastPctBytes, AveBroadcastTextBox, LargestBroadcastTextBox, "BroadcastTextBox",
      "BroadcastPct", "BroadcastBytesTextBox", "BroadcastPctBytes", "AveBroadcastTextBox",
      "LargestBroadcastTextBox");
  fs->addWidget(Label(FrameStatisticsGroupBox, nullptr, QStringLiteral("Total")), 4, 0);
  fs->addWidget(TotalPacketsTextBox = ValueBox(FrameStatisticsGroupBox, "TotalPacketsTextBox"), 4, 1);
  fs->addWidget(TotalBytesTextBox = ValueBox(FrameStatisticsGroupBox, "TotalBytesTextBox", 100), 4, 3);
  outer->addWidget(FrameStatisticsGroupBox);

  auto* lower = new QHBoxLayout;
  GroupBox1 = new QGroupBox(QStringLiteral("Media Utilization"), panel);
  GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
  auto* mu = new QGridLayout(GroupBox1);
  CompactRows(mu);
  // This inner box is the parent of both radio buttons. Qt makes radio buttons with the same
  // parent exclude each other, so they need no button group.
  auto* sel = new QGroupBox(GroupBox1);
  sel->setObjectName(QStringLiteral("MediaUtilSelection"));
  auto* selLayout = new QVBoxLayout(sel);
  MediaUtilAllFrames = new QRadioButton(QStringLiteral("All Frames"), sel);
  MediaUtilBroadcastOnly = new QRadioButton(QStringLiteral("Broadcast Only"), sel);
  MediaUtilAllFrames->setChecked(true);
  selLayout->addWidget(MediaUtilAllFrames);
  selLayout->addWidget(MediaUtilBroadcastOnly);
  for (QRadioButton* b : {MediaUtilAllFrames, MediaUtilBroadcastOnly})
    connect(b, &QRadioButton::clicked, this, [this] { UpdateMediaUtilization(this); });
  mu->addWidget(sel, 0, 0, 3, 1);
  mu->addWidget(Label(GroupBox1, nullptr, QStringLiteral("Bandwidth")), 0, 2);
  mu->addWidget(Label(GroupBox1, nullptr, QStringLiteral("Bytes/Sec")), 0, 3);
  mu->addWidget(Label(GroupBox1, nullptr, QStringLiteral("Frms/Sec")), 0, 4);
  mu->addWidget(Label(GroupBox1, nullptr, QStringLiteral("Average")), 1, 1);
  mu->addWidget(Label(GroupBox1, nullptr, QStringLiteral("Peak")), 2, 1);
  mu->addWidget(AveBandwidthTextBox = ValueBox(GroupBox1, "AveBandwidthTextBox", 60), 1, 2);
  mu->addWidget(PeakBandwidthTextBox = ValueBox(GroupBox1, "PeakBandwidthTextBox", 60), 2, 2);
  mu->addWidget(AveBpsTextBox = ValueBox(GroupBox1, "AveBpsTextBox"), 1, 3);
  mu->addWidget(PeakBpsTextBox = ValueBox(GroupBox1, "PeakBpsTextBox"), 2, 3);
  mu->addWidget(AvePpsTextBox = ValueBox(GroupBox1, "AvePpsTextBox", 60), 1, 4);
  mu->addWidget(PeakPpsTextBox = ValueBox(GroupBox1, "PeakPpsTextBox", 60), 2, 4);
  lower->addWidget(GroupBox1, 1);

  auto* dlc = new QGroupBox(QStringLiteral("DLC Encapsulation Types"), panel);
  dlc->setObjectName(QStringLiteral("DLCEncapsulationGroupBox"));
  auto* dl = new QGridLayout(dlc);
  CompactRows(dl);
  // Like the row helper above, this stores the new widgets in the members passed by reference.
  // UpdateEncapsulation later changes some of these labels, which is why they are kept too.
  auto encRow = [&](int r, QLabel*& label, const char* ln, const QString& text, TTextBox*& box, const char* bn,
                    QProgressBar*& pct, const char* pn) {
    dl->addWidget(label = Label(dlc, ln, text), r, 0);
    dl->addWidget(box = ValueBox(dlc, bn), r, 1);
    dl->addWidget(pct = Gauge(dlc, pn), r, 2);
  };
  encRow(0, LLCLabel, "LLCLabel", QStringLiteral("LLC"), LLCTextBox, "LLCTextBox", LLCPct, "LLCPct");
  encRow(1, SNAP, "SNAP", QStringLiteral("SNAP"), SNAPTextBox, "SNAPTextBox", SnapPct, "SnapPct");
  encRow(2, Etypee, "Etypee", QStringLiteral("Etype"), ETypeTextBox, "ETypeTextBox", EtypePct, "EtypePct");
  encRow(3, NovRaw, "NovRaw", QStringLiteral("Novell Raw"), NovellRawTextBox, "NovellRawTextBox", NovRawPct,
         "NovRawPct");
  Etypee->setToolTip(QStringLiteral("Ethernet II"));
  lower->addWidget(dlc, 1);
  outer->addLayout(lower);
  outer->addStretch(1);

  // The File Attributes group of the page stays first, left of nothing.
  const bool fresh = page->layout() == nullptr;
  // PageLayout creates the layout if there is none, so the test for a fresh page has to come
  // before this call.
  QVBoxLayout* layout = PageLayout(page);
  if (fresh)
    if (auto* attributes = page->findChild<QWidget*>(QStringLiteral("FileAttributesGroupBox"), Qt::FindDirectChildrenOnly)) {
      // The present size becomes the minimum, so the layout cannot squeeze the group below the
      // size it was designed with.
      attributes->setMinimumSize(attributes->size());
      layout->addWidget(attributes, 0, Qt::AlignLeft);
    }
  layout->addWidget(panel);
}

// Puts a bar with the copy button above the chart. The optional top widget takes the free width of
// that bar; without one, a stretch pushes the button to the right. The caller gets the button back
// through the reference and connects it.
void TFileSummaryViews::BuildChartPage(QWidget* page, TSummaryChart* chart, QToolButton*& copyButton, QWidget* top) {
  auto* layout = PageLayout(page);
  auto* bar = new QHBoxLayout;
  if (top) bar->addWidget(top, 1);
  else bar->addStretch(1);
  copyButton = ToolButton(page, "", QStringLiteral("Copy graphic to clipboard"), QStringLiteral("Copy"));
  bar->addWidget(copyButton, 0, Qt::AlignTop);
  layout->addLayout(bar);
  layout->addWidget(chart, 1);
}

void TFileSummaryViews::BuildProtocolTablePage(QWidget* page) {
  auto* layout = PageLayout(page);
  auto* bar = new QHBoxLayout;
  ProtocolTableSortAscendingBtn =
      ToolButton(page, "ProtocolTableSortAscendingBtn", QStringLiteral("Sort Ascending"), QStringLiteral("A-Z"));
  ProtocolTableSortDescendingBtn =
      ToolButton(page, "ProtocolTableSortDescendingBtn", QStringLiteral("Sort Descending"), QStringLiteral("Z-A"));
  ProtocolTableCopytoClipboardBtn = ToolButton(page, "ProtocolTableCopytoClipboardBtn",
                                               QStringLiteral("Copy to clipboard"), QStringLiteral("Copy"));
  bar->addWidget(ProtocolTableSortAscendingBtn);
  bar->addWidget(ProtocolTableSortDescendingBtn);
  bar->addWidget(ProtocolTableCopytoClipboardBtn);
  bar->addStretch(1);
  layout->addLayout(bar);
  ProtoGrid = new TSuperStringGrid(page);
  ProtoGrid->setObjectName(QStringLiteral("ProtoGrid"));
  layout->addWidget(ProtoGrid, 1);
  connect(ProtocolTableSortAscendingBtn, &QToolButton::clicked, this, [this] { ProtocolTableSortBtnClick(false); });
  connect(ProtocolTableSortDescendingBtn, &QToolButton::clicked, this, [this] { ProtocolTableSortBtnClick(true); });
  connect(ProtocolTableCopytoClipboardBtn, &QToolButton::clicked, this, [this] { CopyProtocolGrid(); });
  ProtoGrid->OnDblClick = [this](TSuperStringGrid*) { ProtoGridDblClick(); };
}

// The menu can live on the stack because exec returns only after it has closed. Its one action
// belongs to the views and serves both charts, so it outlives the menu.
void TFileSummaryViews::ShowChartMenu(TSummaryChart* chart, const QPoint& pos) {
  QMenu menu(chart);
  menu.setObjectName(QStringLiteral("ChartPopup"));
  menu.addAction(ChartPropertiesMenuItem);
  menu.exec(chart->mapToGlobal(pos));
}

// The result is both the class ProtocolChartPoints expects and the index into the title words of
// ProtocolChartRadioGroupClick; the numbers must agree in all three places.
int TFileSummaryViews::ProtocolChartClass() const {
  return ProtocolClassBroadcast->isChecked() ? 1 : ProtocolClassNonBroadcast->isChecked() ? 2 : 0;
}

void TFileSummaryViews::InitProtocolGrid() {
  static const char* const kHeads[7] = {"Protocol",          "Packet Count",    "Packet Percent",
                                        "Ave Pkt Size (Bytes)", "Broadcast Count", "Broadcast Percent",
                                        "Encapsulation(s)"};
  ProtoGrid->SetColCount(7);
  ProtoGrid->SetFixedCols(0);
  // Keeps at least the heading row and one row below it, and more if the grid already has them,
  // before the first row is fixed.
  ProtoGrid->SetRowCount(std::max(2, ProtoGrid->RowCount()));
  ProtoGrid->SetFixedRows(1);
  for (int c = 0; c < 7; ++c) ProtoGrid->SetCells(c, 0, QString::fromLatin1(kHeads[c]));
  for (int c = 1; c <= 5; ++c) ProtoGrid->SetColAlignment(c, kAlignRight);
  ProtoGrid->SetColAlignment(6, kAlignCenter);
  // Comes last because the widths depend on the texts set above.
  ProtoGrid->AutoSizeColumns();
}

// Carries the chart options into the look of both charts. With clear set, the points are dropped
// first; without it they are drawn again in the new look, as the properties dialog needs.
void TFileSummaryViews::InitCharts(QObject* sender, bool clear) {
  (void)sender;
  if (clear) {
    PacketSizeChart->ClearSeries();
    ProtocolDistChart->ClearSeries();
  }
  // If the dialog exists its options win and are copied over ChartOptions. Anything that changes
  // ChartOptions directly must therefore pass it to the dialog too, or this call overwrites it.
  const TChartOptions o = ChartPropertiesForm ? ChartPropertiesForm->Options() : ChartOptions;
  ChartOptions = o;
  TChartLook look;
  look.Gradient = o.BackgroundOn;
  look.TopColor = static_cast<TColor>(o.TopColor);
  look.BottomColor = static_cast<TColor>(o.BottomColor);
  look.ShowTitle = o.ShowTitle;
  look.ShowLegend = o.ShowLegend;
  look.View3D = o.View3D;
  // Chart type 0 is the pie and any other value the bars. In the same way, ShowValues 0 means
  // percentages and any other value plain counts.
  look.Pie = o.ChartType == 0;
  look.ShowMarks = o.ShowMarks;
  look.Percent = o.ShowValues == 0;
  PacketSizeChart->SetLook(look);
  ProtocolDistChart->SetLook(look);
}

// Refreshes the charts, the boxes of the frame statistics, the media utilization and the protocol
// table from the globals. With no trace open it stops once the charts are emptied and given their
// look.
void TFileSummaryViews::UpdateCharts(QObject* sender) {
  // Showing or laying out the protocol chart can resize it, and its resize hook leads back here.
  // The flag ends such a nested call at once, and each way out below has to reset it, or no later
  // update would run.
  if (FUpdating) return;
  FUpdating = true;
  InitCharts(sender, true);
  if (TraceFileName.empty()) {
    FUpdating = false;
    return;
  }
  auto fill = [](const TFrameStatRow& r, TTextBox* frames, QProgressBar* pct, TTextBox* bytes, QProgressBar* pctBytes,
                 TTextBox* ave, TTextBox* largest) {
    SetBox(frames, FormatCount(r.Frames));
    SetGauge(pct, r.FramePct);
    SetBox(bytes, FormatCount(r.Bytes));
    SetGauge(pctBytes, r.BytePct);
    SetBox(ave, FormatCount(r.AveSize));
    SetBox(largest, FormatCount(r.Largest));
  };
  fill(StationStatRow(), UnicastTextBox, UnicastPct, UnicastBytesTextBox, UnicastPctBytes, AveUnicastTextBox,
       LargestUnicastTextBox);
  fill(MulticastStatRow(), MulticastTextBox, MulticastPct, MulticastBytesTextBox, MulticastPctBytes,
       AveMulticastTextBox, LargestMulticastTextBox);
  fill(BroadcastStatRow(), BroadcastTextBox, BroadcastPct, BroadcastBytesTextBox, BroadcastPctBytes,
       AveBroadcastTextBox, LargestBroadcastTextBox);
  SetBox(TotalPacketsTextBox, FormatCount(TotalFrames));
  SetBox(TotalBytesTextBox, FormatCount(TraceBytes));

  UpdateMediaUtilization(sender);

  std::vector<TChartPoint> bands = FrameSizeBands(MediaType == mtTokenRing);
  // Empty bands are left out of the pie, where they would only add marks and legend entries
  // without a slice. The bars keep all six.
  std::vector<TChartPoint> pie;
  for (const auto& b : bands)
    if (b.Value != 0) pie.push_back(b);
  PacketSizeChart->SetPoints(std::move(pie), std::move(bands));

  const auto rows = ProtocolTableRows();
  // The rows are about to be written in family order again, so an earlier sort no longer applies.
  ProtoGrid->ResetSort();
  // One row more than the data, for the headings in row 0; row r of the data therefore goes to
  // grid row r + 1.
  ProtoGrid->SetRowCount(static_cast<int>(rows.size()) + 1);
  for (size_t r = 0; r < rows.size(); ++r)
    for (int c = 0; c < 7; ++c) ProtoGrid->SetCells(c, int(r) + 1, QString::fromStdString(rows[r][size_t(c)]));
  auto points = ProtocolChartPoints(ProtocolChartClass());
  // Zero values are already left out of these points, so the pie and the bars can share them.
  ProtocolDistChart->SetPoints(points, points);
  ProtoGrid->AutoSizeColumns();
  PacketSizeChart->show();
  ProtocolDistChart->show();
  FUpdating = false;
}

// Renews only the utilization group, so a change of speed, duplex or frame choice does not rebuild
// the charts or reset the table's sorting.
void TFileSummaryViews::UpdateMediaUtilization(QObject* sender) {
  (void)sender;
  const TMediaUtilizationTexts t = MediaUtilizationTexts(MediaUtilBroadcastOnly->isChecked());
  GroupBox1->setTitle(QString::fromStdString(t.Caption));
  SetBox(AveBandwidthTextBox, t.AveBandwidth);
  SetBox(PeakBandwidthTextBox, t.PeakBandwidth);
  SetBox(AveBpsTextBox, t.AveBps);
  SetBox(PeakBpsTextBox, t.PeakBps);
  SetBox(AvePpsTextBox, t.AvePps);
  SetBox(PeakPpsTextBox, t.PeakPps);
}

// Fits the encapsulation group to the medium and fills it. On Token Ring the third row turns into
// MAC frames, the Novell Raw row disappears and the multicast row of the frame statistics is
// called Functional.
void TFileSummaryViews::UpdateEncapsulation() {
  const bool tokenRing = MediaType == mtTokenRing;
  MulticastLabel->setText(tokenRing ? QStringLiteral("Functional") : QStringLiteral("Multicast"));
  Etypee->setText(tokenRing ? QStringLiteral("MAC") : QStringLiteral("Etype"));
  Etypee->setToolTip(tokenRing ? QStringLiteral("Media Access Control") : QStringLiteral("Ethernet II"));
  NovRaw->setVisible(!tokenRing);
  NovellRawTextBox->setVisible(!tokenRing);
  NovRawPct->setVisible(!tokenRing);
  const int64_t etype = tokenRing ? int64_t{MacFrameCount} : Stat(siEthernetII);
  const std::pair<TTextBox*, QProgressBar*> boxes[] = {
      {LLCTextBox, LLCPct}, {SNAPTextBox, SnapPct}, {ETypeTextBox, EtypePct}, {NovellRawTextBox, NovRawPct}};
  // Must stay in the order of the boxes above, as the loop pairs them by index.
  const int64_t counts[] = {Stat(siLlc), Stat(siSnap), etype, Stat(siNovellRaw)};
  for (int i = 0; i < 4; ++i) {
    SetBox(boxes[i].first, FormatCount(counts[i]));
    SetGauge(boxes[i].second, FramePercent(counts[i]));
  }
}

void TFileSummaryViews::CopyProtocolGrid() { ProtoGrid->CopyToClipboard(); }

void TFileSummaryViews::CopyProtocolChart() { QApplication::clipboard()->setImage(ProtocolDistChart->Picture()); }

void TFileSummaryViews::CopyFrameSizeChart() { QApplication::clipboard()->setImage(PacketSizeChart->Picture()); }

// Sets the title to the chosen class and then refreshes. The title goes first so that the rebuild
// already uses it. The resize hook calls this too, without any change of class.
void TFileSummaryViews::ProtocolChartRadioGroupClick(QObject* sender) {
  static const char* const kClass[3] = {"All", "Broadcast", "Non-Broadcast"};
  ProtocolDistChart->SetTitleText(QStringLiteral("Protocol Distribution - ") +
                                  QString::fromLatin1(kClass[ProtocolChartClass()]) + QStringLiteral(" Packets"));
  UpdateCharts(sender);
}

void TFileSummaryViews::ChartPropertiesMenuItemClick(QObject* sender) {
  if (!ChartPropertiesForm) return;
  // The dialog is modal. Unless it was rejected, UpdateCharts reads its options through InitCharts
  // and draws the charts anew.
  if (ChartPropertiesForm->exec() != QDialog::Rejected) UpdateCharts(sender);
}

// Sets the line speed from the menu choice and checks that entry alone. The trace is not processed
// again; MediaUtilizationTexts scales the stored figures to the new speed.
void TFileSummaryViews::BandwidthOptionClick(int option) {
  option = std::clamp(option, 1, 3);
  LineSpeedMbps = BandwidthOptionSpeed(MediaType == mtTokenRing, option);
  for (int i = 1; i <= 3; ++i)
    if (auto* a = FHost->findChild<QAction*>(QStringLiteral("BandwidthOption%1").arg(i))) a->setChecked(i == option);
  // Shows the speed of both directions together: 100 with a factor of 2 reads "200 Mbps".
  const QString text = QString::number(int64_t{LineSpeedMbps} * DuplexFactor) + QStringLiteral(" Mbps");
  if (auto* w = FHost->findChild<QWidget*>(QStringLiteral("FileBandwidthTextBox"))) {
    // The box belongs to the host and may be of another widget type, which is then set through its
    // text property.
    if (auto* box = qobject_cast<TTextBox*>(w)) box->SetCaption(text);
    else w->setProperty("text", text);
  }
  UpdateMediaUtilization(this);
}

void TFileSummaryViews::FullDuplex1Click() {
  auto* a = FHost->findChild<QAction*>(QStringLiteral("FullDuplex1"));
  // Without the menu action there is no state to read, so the call switches between the two
  // factors instead.
  const bool checked = a ? a->isChecked() : DuplexFactor == 1;
  DuplexFactor = checked ? 2 : 1;
  UpdateMediaUtilization(this);
}

// Sorts by the column selected in the grid. Protocol and encapsulation are text columns, 1 to 5
// hold numbers, and the last argument tells the grid which kind it is. For any other column
// nothing happens.
void TFileSummaryViews::ProtocolTableSortBtnClick(bool descending) {
  const int col = ProtoGrid->Selection().Left;
  if (col == 0 || col == 6) ProtoGrid->Sort(descending, col, true);
  else if (col >= 1 && col <= 5) ProtoGrid->Sort(descending, col, false);
}

void TFileSummaryViews::ProtoGridDblClick() { ProtocolTableSortBtnClick(false); }

// ---------------------------------------------------------------------------

void MountFileSummary(QWidget* host, QWidget* fileSummaryPage, QWidget* packetSizePage, QWidget* protoChartPage,
                      QWidget* protoTablePage) {
  // A second call leaves the existing views and their connections as they are.
  if (FileSummaryViews) return;
  FileSummaryViews = new TFileSummaryViews(host, fileSummaryPage, packetSizePage, protoChartPage, protoTablePage);
  QObject::connect(FileSummaryViews, &QObject::destroyed, [] { FileSummaryViews = nullptr; });
  // The dialog was created before the main window; the settings just read
  // go into its controls.
  if (ChartPropertiesForm) {
    // Has to come before InitCharts below, which copies the dialog's options back over
    // ChartOptions and would otherwise lose the settings just read.
    ChartPropertiesForm->SetOptions(ChartOptions);
    ChartPropertiesForm->SetFields();
    // Lets the dialog redraw the charts in a new look with their points kept. The pointer is
    // tested on each call because the dialog can outlive the views.
    ChartPropertiesForm->OnInitCharts = [] {
      if (FileSummaryViews) FileSummaryViews->InitCharts(ChartPropertiesForm, false);
    };
  }
  FileSummaryViews->InitCharts(host, true);

  // Edit > Copy and Select All of the pages; the File Summary page has none.
  if (auto* mainForm = qobject_cast<TMainForm*>(host)) {
    TFileSummaryViews* views = FileSummaryViews;
    mainForm->SetPageCommands(packetSizePage, {[views] { views->CopyFrameSizeChart(); }, {}, {}});
    mainForm->SetPageCommands(protoChartPage, {[views] { views->CopyProtocolChart(); }, {}, {}});
    mainForm->SetPageCommands(protoTablePage,
                              {[views] { views->CopyProtocolGrid(); }, [views] { views->ProtoGrid->SelectAll(); }, {}});
  }
}

// Brings all four pages up to date after the trace or its statistics have changed. The
// encapsulation group is filled separately because UpdateCharts, which also runs on a resize or a
// new packet class, leaves it alone.
void UpdateFileSummary() {
  if (!FileSummaryViews) return;
  FileSummaryViews->UpdateCharts(FileSummaryViews);
  FileSummaryViews->UpdateEncapsulation();
}
