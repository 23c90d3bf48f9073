/*
 * Works out the sampled throughput of the toolbox's conversation and shows it in two halves, one
 * per direction. ThruputBtnClick is the centre: it clears both halves, runs the analysis forward
 * and, unless that result is one way, in reverse. Each result becomes a TThroughputHalf of
 * finished strings and chart values, which DisplayResults puts on the labels and keeps in FHalves
 * for copying. Activating the window, changing the sample window or clicking a check box leads to
 * the same rerun, so figures, unit and stored halves stay in step.
 */
#include "toolbox/ThroughputAnalysis.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <cmath>
#include <cstdio>

#include "app/Placement.h"
#include "app/Tips.h"
#include "app/analysis/ToolboxSelection.h"
#include "library/BetterSpinEdit.h"
#include "library/QtConvert.h"
#include "toolbox/BarChart.h"
#include "toolbox/QuendarixToolbox.h"
#include "ui_ThroughputAnalysisForm.h"

TThroughputAnalysisForm* ThroughputAnalysisForm = nullptr;

const char* const kThroughputUnsupportedText =
    "Throughput analysis currently supported for IP applications using Ping (ICMP Echo), UDP, or TCP; or IPX "
    "applications using NCP, Packet Burst, SPX, or NetBIOS.";

namespace {


void SetMemoLine(QPlainTextEdit* memo, const std::string& text) { memo->setPlainText(Latin1(text)); }

// The share of the bytes that is not payload, as a percentage: 1000 bytes with 900 of payload give
// 10 percent. Without bytes there is nothing to divide by, so a dash is returned.
std::string OverheadText(int64_t bytes, int64_t payload) {
  if (bytes <= 0) return "-";
  return " " + FormatFixed(100 - double(payload) / double(bytes) * 100, 2, false) + "%";
}

const char* GroupTitle(int unitFactor) {
  return unitFactor == 1 ? "Throughput (in KBytes/Second)" : "Throughput (in KBits/Second)";
}

}  // namespace

// Fills the half in stages, and each early return leaves the later fields empty: a failed analysis
// or one without packets gives only a note, too few packets add the byte figures, and enough
// packets add the throughput strings. Counted, Sampled and Chart tell the caller how far it got.
TThroughputHalf ThroughputHalf(const TAnalysisResult& r, int32_t rangeFirst, int32_t rangeLast,
                               int sampleWindow, int unitFactor, bool lower) {
  TThroughputHalf half;
  if (r.State != asOk) {
    half.Note = r.State == asUnsupported ? kThroughputUnsupportedText : "Unable to analyze throughput.";
    return half;
  }
  const int32_t frames = r.ThroughputFrames;
  if (frames <= 0) {
    half.Note = lower ? "There are no packets to analyze from destination to source."
                      : "There are no packets to analyze from source to destination.";
    return half;
  }
  half.Counted = true;
  half.Bytes = std::to_string(r.ThroughputBytes);
  half.AverageSize = std::to_string(r.ThroughputBytes / frames);
  half.AveragePayload = std::to_string(r.PayloadBytes / frames);
  half.Overhead = OverheadText(r.ThroughputBytes, r.PayloadBytes);
  // A window of 8 turns away 7 packets and lets 8 through.
  if (frames < sampleWindow) {
    if (lower) half.Total = std::to_string(frames);
    const std::string lead =
        frames == 1 ? "There is only 1 packet" : "There are only " + std::to_string(frames) + " packets";
    half.Note = lead + " from" +
                (lower ? " the destination to the source.  A minimum of " : " the source to the destination.  A minimum of ") +
                std::to_string(sampleWindow) + " is required for throughput analysis. This can be adjusted in the" +
                " Packet Sample Window setting.";
    return half;
  }
  half.Sampled = true;
  half.Total = std::to_string(frames);
  half.Duration = FormatTimeUs(r.Duration);
  const double f = unitFactor;
  // The minimum starts far above any rate: still there, no sample was taken.
  const bool sampled = r.ThroughputMin < kAnalysisStartMin && r.ThroughputMax > 0;
  // The analysis gives bytes per second; dividing by 1000 makes KBytes, and f turns them into
  // KBits when it is 8.
  const double lowest = r.ThroughputMin / 1000;
  const double peak = r.ThroughputMax / 1000;
  // A zero or non-finite duration has no average, so average and contention show a dash and are
  // charted as 0.
  const bool timed = r.Duration > 0 && std::isfinite(r.Duration);
  // Duration is in microseconds: 500000 bytes over 2000000 are 2 seconds at 250000 bytes per
  // second, so 250 KBytes. With a peak of 400 the contention below is 150, and a factor of 8 shows
  // the two as 2000 and 1200.
  const double average = timed ? double(r.ThroughputBytes) / (r.Duration / 1000000) / 1000 : 0;
  const double contention = peak - average;
  half.Lowest = sampled ? FormatMeasure(f * lowest) : "-";
  half.Peak = sampled ? FormatMeasure(f * peak) : "-";
  half.Average = timed ? FormatMeasure(f * average) : "-";
  half.Contention = sampled && timed ? FormatMeasure(f * contention) : "-";
  half.Chart = sampled;
  if (sampled) half.ChartValues = {f * lowest, f * peak, timed ? f * average : 0, timed ? f * contention : 0};
  half.Note = std::to_string(frames) + " packets included in the throughput analysis over the range " +
              std::to_string(rangeFirst) + " to " + std::to_string(rangeLast) + ".";
  return half;
}

// Puts a tab between label and value and ends lines with CR LF, so the text pastes into a
// spreadsheet as two columns. The half's strings are already scaled, so unitFactor picks only the
// heading and must be the factor the half was made with.
std::string ThroughputCopyText(const std::string& app, const std::string& from, const std::string& to,
                               int unitFactor, const TThroughputHalf& half) {
  const std::string lines[] = {
      "Throughput Analysis for " + app + " from " + from + " to " + to,
      "",
      std::string("Throughput in ") + (unitFactor == 1 ? "KBytes/Second" : "KBits/Second"),
      "Minimum \t" + half.Lowest,
      "Maximum \t" + half.Peak,
      "Average \t" + half.Average,
      "Contention \t" + half.Contention,
      "",
      "Packets",
      "Total \t" + half.Total,
      "Average Size \t" + half.AverageSize,
      "Average Payload \t" + half.AveragePayload,
      "Protocol Overhead \t" + half.Overhead,
  };
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

TThroughputAnalysisForm::TThroughputAnalysisForm(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      FUi(std::make_unique<Ui::ThroughputAnalysisForm>()) {
  FUi->setupUi(this);
  setObjectName(QStringLiteral("ThroughputAnalysisForm"));
  setFixedSize(size());
  TBetterSpinEdit* sampling = FUi->MinimumPacketsEdit;
  sampling->SetMinValue(kMinSampleWindow);
  sampling->SetMaxValue(kMaxSampleWindow);
  sampling->SetValue(8);
  sampling->SetMaxLength(3);
  sampling->SetAlignment(taRightJustify);
  // Attached after the first value is set, so that setting it cannot start an analysis in the
  // constructor.
  sampling->OnChange = [this](QObject*) { ThruputBtnClick(); };
  connect(FUi->ThruputBtn, &QPushButton::clicked, this, [this] { ThruputBtnClick(); });
  connect(FUi->CheckBox2, &QCheckBox::clicked, this, [this] { ThruputBtnClick(); });
  connect(FUi->CheckBox1, &QCheckBox::clicked, this, [this] { CheckBox1Click(); });
  for (int i = 0; i < 2; ++i) {
    const THalfControls c = Controls(i);
    c.CopyData->setIcon(CopyButtonIcon(false));
    c.CopyGraphic->setIcon(CopyButtonIcon(true));
    connect(c.CopyData, &QToolButton::clicked, this, [this, i] { CopyData(i); });
    connect(c.CopyGraphic, &QToolButton::clicked, this, [this, i] { CopyGraphic(i); });
  }
  // FormCreate
  RestoreFormPlacement(this, false);
  FUnitFactor = 1;
  FUpperChart = DefaultBarChart();
  FLowerChart = DefaultBarChart();
}

TThroughputAnalysisForm::~TThroughputAnalysisForm() { SaveFormPlacement(this); }

// Picks the widgets of one half, 0 for the forward direction, otherwise the reverse. The braces
// fill THalfControls by position and the labels share one type, so a changed order still compiles
// but puts figures in the wrong labels.
TThroughputAnalysisForm::THalfControls TThroughputAnalysisForm::Controls(int index) const {
  Ui::ThroughputAnalysisForm* u = FUi.get();
  if (index == 0)
    return {u->MinTP,       u->MaxTP,         u->AveTP,         u->PeerContention, u->Duration,
            u->TotalPkts,   u->TotalBytes,    u->AveSendSize,   u->AveNetPayload,  u->ProtoOverhead,
            u->Image1,      u->Memo1,         u->SpeedButton3,  u->SpeedButton1};
  return {u->MinTP2,     u->MaxTP2,      u->AveTP2,       u->PeerContention2, u->Duration2,
          u->TotalPkts2, u->TotalBytes2, u->AveSendSize2, u->AveNetPayload2,  u->ProtoOverhead2,
          u->Image2,     u->Memo2,       u->SpeedButton4, u->SpeedButton2};
}

void TThroughputAnalysisForm::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Qt sends this event on losing activation too; only the gain leads to a new run.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}

void TThroughputAnalysisForm::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  if (event->isAccepted()) RestoreTips(this);
}

// Brings the window up to date each time it becomes active. The toolbox call comes first because
// it sets the selection that the run then reads.
void TThroughputAnalysisForm::FormActivate() {
  // The toolbox's hand-over shows this window again; that is no new activation.
  if (FActivating) return;
  FActivating = true;
  ++FActivations;
  // The selection of the toolbox's current choice, not whatever another
  // window (the client/server expert) left in the analysis inputs.
  if (QuendarixToolboxForm) QuendarixToolboxForm->ThroughputBtnClick(this);
  SetTips(this, {26, 27, 28});
  SetTitleColor(FUi->SourceToDestination, SourceColor);
  SetTitleColor(FUi->DestinationtoSource, DestColor);
  // Draws at once, not through the event loop, so the window is painted before the analysis holds
  // up the thread.
  repaint();
  ThruputBtnClick();
  FActivating = false;
}

// Returns both halves to their empty state, the stored ones too, so nothing from an earlier run
// can be copied. DisplayResults relies on it, since it enables the copy buttons but never disables
// them.
void TThroughputAnalysisForm::ResetDisplay() {
  for (int i = 0; i < 2; ++i) {
    const THalfControls c = Controls(i);
    for (QLabel* panel : {c.Min, c.Max, c.Ave, c.Con, c.Duration, c.Total, c.Bytes, c.AveSize, c.AvePayload,
                          c.Overhead})
      panel->clear();
    SetMemoLine(c.Memo, "Notes");
    c.Image->setVisible(false);
    c.CopyData->setEnabled(false);
    c.CopyGraphic->setEnabled(false);
    FHalves[size_t(i)] = TThroughputHalf();
  }
  FUi->SourceToDestination->setText(Latin1("From " + SourceText + " to " + DestText));
  if (OneWay)
    FUi->DestinationtoSource->clear();
  else
    FUi->DestinationtoSource->setText(Latin1("From " + DestText + " to " + SourceText));
  setWindowTitle(Latin1("Detailed Throughput Analysis for " + AppText));
}

void TThroughputAnalysisForm::ThruputBtnClick() {
  // Turns away a run asked for while another is under way, which would clear and fill the same
  // halves.
  if (FRecalculating) return;
  FRecalculating = true;
  ResetDisplay();
  const uint16_t sampleWindow = uint16_t(FUi->MinimumPacketsEdit->Value());
  const auto run = [this, sampleWindow](bool reverse) {
    TAnalysisInput in = SelectedAnalysisInput(reverse);
    in.ThroughputMode = true;
    in.SampleWindow = sampleWindow;
    in.IncludeAcks = FUi->CheckBox2->isChecked();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const TAnalysisResult r = RunAnalysis(in);
    QApplication::restoreOverrideCursor();
    return r;
  };
  const TAnalysisResult upper = run(false);
  DisplayResults1(upper, sampleWindow);
  // For one-way traffic the reverse run is left out and the lower half keeps the state
  // ResetDisplay gave it.
  if (!upper.OneWay) DisplayResults2(run(true), sampleWindow);
  FRecalculating = false;
}

void TThroughputAnalysisForm::DisplayResults1(const TAnalysisResult& r, uint16_t sampleWindow) {
  DisplayResults(0, r, sampleWindow);
}
void TThroughputAnalysisForm::DisplayResults2(const TAnalysisResult& r, uint16_t sampleWindow) {
  DisplayResults(1, r, sampleWindow);
}

void TThroughputAnalysisForm::DisplayResults(int index, const TAnalysisResult& r, uint16_t sampleWindow) {
  const THalfControls c = Controls(index);
  TThroughputHalf& half = FHalves[size_t(index)];
  half = ThroughputHalf(r, RangeFirst, RangeLast, sampleWindow, FUnitFactor, index == 1);
  SetMemoLine(c.Memo, half.Note);
  c.Bytes->setText(Latin1(half.Bytes));
  c.AveSize->setText(Latin1(half.AverageSize));
  c.AvePayload->setText(Latin1(half.AveragePayload));
  c.Overhead->setText(Latin1(half.Overhead));
  c.Total->setText(Latin1(half.Total));
  // Below the sample window the data button stays disabled, as the throughput lines of the copied
  // text would be empty.
  if (!half.Sampled) return;
  c.CopyData->setEnabled(true);
  c.Duration->setText(Latin1(half.Duration));
  c.Min->setText(Latin1(half.Lowest));
  c.Max->setText(Latin1(half.Peak));
  c.Ave->setText(Latin1(half.Average));
  c.Con->setText(Latin1(half.Contention));
  if (!half.Chart) return;
  c.CopyGraphic->setEnabled(true);
  TBarChart& chart = index == 0 ? FUpperChart : FLowerChart;
  chart.Values = half.ChartValues;
  UpdateChart(chart, c.Image);
}

// The leading colons reach the free function; without them the member's own name would be found
// and it would call itself without end.
void TThroughputAnalysisForm::UpdateChart(const TBarChart& chart, QLabel* image) { ::UpdateChart(chart, image); }

// The factor goes into the strings when a half is made, so a change of unit needs a rerun, not
// just new titles. It is set before the run reads it.
void TThroughputAnalysisForm::CheckBox1Click() {
  FUnitFactor = FUi->CheckBox1->isChecked() ? 8 : 1;
  for (QGroupBox* group : {FUi->GroupBox1, FUi->GroupBox4}) group->setTitle(QString::fromLatin1(GroupTitle(FUnitFactor)));
  ThruputBtnClick();
}

void TThroughputAnalysisForm::CopyData(int index) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->clear();
  const std::string& s = index == 0 ? SourceText : DestText;
  const std::string& r = index == 0 ? DestText : SourceText;
  clipboard->setText(Latin1(ThroughputCopyText(AppText, s, r, FUnitFactor, FHalves[size_t(index)])));
}

void TThroughputAnalysisForm::CopyGraphic(int index) {
  const QPixmap picture = Controls(index).Image->pixmap();
  // Without a chart the clipboard keeps what it had.
  if (!picture.isNull()) QGuiApplication::clipboard()->setPixmap(picture);
}
