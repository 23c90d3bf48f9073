/*
 * Measures the response times of the selected conversation in both directions and shows each
 * direction in its own half of the window. FormActivate drives it all: it clears the window, runs
 * the analysis once or twice and passes each result to DisplayResults. LatencyHalf turns a result
 * into texts and numbers, which are kept in FHalves for the copy buttons and, when there are
 * latencies, written by HandOverLatency to shared arrays for the what-if window. Changing an
 * option simply runs FormActivate again. Index 0 is the upper half, sender to responder; index 1
 * is the lower half with the roles swapped.
 */
#include "toolbox/LatencyAnalysis.h"

#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QCloseEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

#include "app/Placement.h"
#include "app/Tips.h"
#include "app/analysis/ToolboxSelection.h"
#include "library/QtConvert.h"
#include "toolbox/BarChart.h"
#include "toolbox/QuendarixToolbox.h"
#include "toolbox/WhatIfAnalysis.h"
#include "ui_LatencyAnalysisForm.h"

TLatencyAnalysisForm* LatencyAnalysisForm = nullptr;

namespace {


std::string TrimRight(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
  return s;
}

void SetMemoLine(QPlainTextEdit* memo, const std::string& text) { memo->setPlainText(Latin1(text)); }

}  // namespace

// A state without a case of its own yields just the opening sentence, without a reason.
std::string LatencyErrorText(int state) {
  std::string text = "Unable to analyze latency.  ";
  switch (state) {
    case asUnsupported:
      text += "Latency analysis currently supported for IP applications";
      text += " using Ping (ICMP Echo), UDP, or TCP; or IPX applications";
      text += " using NCP, Packet Burst, SPX, SMB, or NetBIOS.";
      break;
    case asOneWay:
      text += "Packets are one-way.";
      break;
    case asNoResponse:
      text += "No reponse packets found for this selection.";
      break;
    case asNoEchoRequest:
      text += "No ping's orginating from Sender.";
      break;
    case asNoTcpData:
      text += "Sender didn't send any TCP data (may be TCP ACKs only).";
      break;
    case asNoCommand:
      text += "No command packets orginating from Sender.";
      break;
    case asNoTcpAck:
      text += "Responder didn't ack any TCP data.";
      break;
    default:
      break;
  }
  return text;
}

// Success is judged by LatencyCount alone; State serves only to word the error. On failure
// everything but Note keeps its default, so Ok must be checked before the figures are used.
TLatencyHalf LatencyHalf(const TAnalysisResult& r, int32_t rangeFirst, int32_t rangeLast) {
  TLatencyHalf half;
  if (r.LatencyCount <= 0) {
    half.Note = LatencyErrorText(r.State);
    return half;
  }
  half.Ok = true;
  const double best = r.LatencyMin / 1000;
  const double average = r.LatencySum / r.LatencyCount / 1000;
  // Contention is what the average adds to the best case. With a minimum of 2000, a maximum of
  // 6000 and a sum of 12000 over 3 pairs, best is 2 ms, worst 6, average 4 and contention 2.
  const double contention = average - best;
  const double worst = r.LatencyMax / 1000;
  half.BestMs = best;
  half.AverageMs = average;
  half.ContentionMs = contention;
  half.Best = FormatMeasure(best);
  half.Worst = FormatMeasure(worst);
  half.Average = FormatMeasure(average);
  half.Contention = FormatMeasure(contention);
  // The order must match the chart's labels Min, Max, Ave, Con, which differs from the order of
  // the calculations above.
  half.ChartValues = {best, worst, average, contention};
  // The first count is widened before the addition, so the sum is formed in 64 bits.
  const int64_t total = int64_t(r.FwdFrames) + r.RevFrames;
  half.Note = std::to_string(r.LatencyCount) + " packet pair found out of " + std::to_string(total) +
              " total packets for latency analysis over the range " + std::to_string(rangeFirst) + " to " +
              std::to_string(rangeLast) + ".";
  half.Total = std::to_string(total);
  half.Duration = FormatTimeUs(r.Duration);
  half.Ratio = FormatRatio(r.FwdFrames, r.RevFrames);
  // The test prevents a division by zero and leaves AvgSend empty when nothing was sent. The
  // average is kept as a whole number: 1000 bytes in 3 packets give 333, both as text and as the
  // value handed over.
  if (r.FwdFrames > 0) {
    const int64_t size = r.FwdBytes / r.FwdFrames;
    half.SendSize = std::to_string(size);
    half.AvgSend = double(size);
  }
  if (r.RevFrames > 0) {
    const int64_t size = r.RevBytes / r.RevFrames;
    half.ReceiveSize = std::to_string(size);
    half.AvgReceive = double(size);
  }
  return half;
}

// An average size that is missing leaves the earlier entry in its array, while the latencies and
// the ratio are replaced whenever the half is Ok.
void HandOverLatency(const TLatencyHalf& half, int index) {
  if (!half.Ok || index < 0 || index > 1) return;
  const size_t i = size_t(index);
  BestLatencyMs[i] = half.BestMs;
  AvgLatencyMs[i] = half.AverageMs;
  ContentionMs[i] = half.ContentionMs;
  SendReceiveRatioText[i] = half.Ratio;
  if (half.AvgSend) AvgSendSize[i] = *half.AvgSend;
  if (half.AvgReceive) AvgReceiveSize[i] = *half.AvgReceive;
}

// Label and value are separated by a tab, so a spreadsheet puts them in two columns. The
// application name loses its trailing blanks to let the full stop follow directly.
std::string LatencyCopyText(const std::string& app, const std::string& sender, const std::string& responder,
                            const TLatencyHalf& half) {
  const std::string lines[] = {
      "Latency Analysis for " + TrimRight(app) + ".  Sender: " + sender + " Responder: " + responder,
      "",
      "Latency in Milliseconds",
      "Minimum \t" + half.Best,
      "Maximum \t" + half.Worst,
      "Average \t" + half.Average,
      "Contention \t" + half.Contention,
      "",
      "Packets",
      "Total \t" + half.Total,
      "Send-to-Receive Ratio \t" + half.Ratio,
      "Average Send Size \t" + half.SendSize,
      "Average Receive Size \t" + half.ReceiveSize,
  };
  std::string text;
  // The last line gets its line end as well.
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

TLatencyAnalysisForm::TLatencyAnalysisForm(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      FUi(std::make_unique<Ui::LatencyAnalysisForm>()) {
  FUi->setupUi(this);
  setObjectName(QStringLiteral("LatencyAnalysisForm"));
  // Fixed at its design size, or at the room a smaller screen leaves, its
  // content scrolling.
  ScrollContentWhenSmall(this, FUi->ContentScrollArea, true);
  auto* group = new QButtonGroup(this);
  // The ids given here are the cases of the switch in FormActivate.
  group->addButton(FUi->HowLatencyItem0, 0);
  group->addButton(FUi->HowLatencyItem1, 1);
  group->addButton(FUi->HowLatencyItem2, 2);
  // Both signals report clicks, not changes made by code, so setting a button from the program
  // starts no analysis.
  connect(group, &QButtonGroup::idClicked, this, [this] { HowLatencyRadioGroupClick(); });
  connect(FUi->CheckBox1, &QCheckBox::clicked, this, [this] { CheckBox1Click(); });
  for (int i = 0; i < 2; ++i) {
    const THalfControls c = Controls(i);
    c.CopyData->setIcon(CopyButtonIcon(false));
    c.CopyGraphic->setIcon(CopyButtonIcon(true));
    // The index is captured by value, because the loop variable is gone by the time a button is
    // clicked.
    connect(c.CopyData, &QToolButton::clicked, this, [this, i] { CopyData(i); });
    connect(c.CopyGraphic, &QToolButton::clicked, this, [this, i] { CopyGraphic(i); });
    connect(c.WhatIf, &QPushButton::clicked, this, [this, i] { LoadAnalysisClick(i == 0); });
  }
  // FormCreate
  RestoreFormPlacement(this, false);
  ResetDisplay();
  // Sets the captions and colours of the bars; later runs replace only the values.
  FUpperChart = DefaultBarChart();
  FLowerChart = DefaultBarChart();
}

// The placement is saved while the window and its controls still exist; FUi is released after this
// body. The destructor is defined here because the header only declares the Ui class, and the
// unique_ptr needs its full definition to delete it.
TLatencyAnalysisForm::~TLatencyAnalysisForm() { SaveFormPlacement(this); }

// The initialisers follow the field order of THalfControls. The first ten are all QLabel pointers,
// so the compiler wouldn't notice two of them being swapped. An index other than 0 selects the
// lower half.
TLatencyAnalysisForm::THalfControls TLatencyAnalysisForm::Controls(int index) const {
  Ui::LatencyAnalysisForm* u = FUi.get();
  if (index == 0)
    return {u->MinRT,   u->MaxRT,       u->AveRT,        u->PeerContention, u->Duration,     u->TotalPkts,
            u->StoRratio, u->AveSendSize, u->AveReceiveSize, u->Image1,       u->Memo1,        u->SpeedButton3,
            u->SpeedButton1, u->LoadAnalysis};
  return {u->MinRT2,   u->MaxRT2,       u->AveRT2,        u->PeerContention2, u->Duration2,    u->TotalPkts2,
          u->StoRratio2, u->AveSendSize2, u->AveReceiveSize2, u->Image2,        u->Memo2,        u->SpeedButton4,
          u->SpeedButton2, u->LoadAnalysis2};
}

void TLatencyAnalysisForm::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The event comes on losing activation as well as on gaining it; only gaining starts a run.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}

void TLatencyAnalysisForm::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  // A close that was refused leaves the tips and the what-if window alone.
  if (event->isAccepted()) FormClose();
}

void TLatencyAnalysisForm::FormClose() {
  RestoreTips(this);
  if (WhatIfAnalysisForm && WhatIfAnalysisForm->isVisible()) WhatIfAnalysisForm->close();
}

// Brings the window to its state before a run. The buttons stay disabled until DisplayResults has
// figures for them, and the stored halves are emptied with the labels so that the two agree. The
// values already handed to the what-if window aren't touched.
void TLatencyAnalysisForm::ResetDisplay() {
  for (int i = 0; i < 2; ++i) {
    const THalfControls c = Controls(i);
    c.Image->setVisible(false);
    for (QLabel* panel : {c.Min, c.Max, c.Ave, c.Con, c.Duration, c.Total, c.Ratio, c.SendSize, c.ReceiveSize})
      panel->clear();
    SetMemoLine(c.Memo, "Notes");
    c.CopyData->setEnabled(false);
    c.CopyGraphic->setEnabled(false);
    c.WhatIf->setEnabled(false);
    FHalves[size_t(i)] = TLatencyHalf();
  }
  // Written on each reset because a one-way result changes both captions.
  FUi->SourceToDestination->setText(Latin1("Sender: " + SourceText + "  Responder: " + DestText));
  FUi->DestinationToSource->setText(Latin1("Sender: " + DestText + "  Responder: " + SourceText));
  setWindowTitle(Latin1("Detailed Response Time Analysis for " + AppText));
}

void TLatencyAnalysisForm::FormActivate() {
  // Showing the window from inside its own activation must not start another.
  if (FActivating) return;
  FActivating = true;
  ++FActivations;
  // The toolbox is called before the captions, colours and selection are read below.
  if (QuendarixToolboxForm) QuendarixToolboxForm->LatencyBtnClick(this);
  SetTips(this, {25, 40, 41});
  SetTitleColor(FUi->SourceToDestination, SourceColor);
  SetTitleColor(FUi->DestinationToSource, DestColor);
  ResetDisplay();
  switch (FUi->HowLatencyItem0->group()->checkedId()) {
    case 0:
      FSmallResponsesOnly = false;
      FLargeResponsesOnly = false;
      break;
    case 1:
      FSmallResponsesOnly = true;
      FLargeResponsesOnly = false;
      break;
    case 2:
      FSmallResponsesOnly = false;
      FLargeResponsesOnly = true;
      break;
    // With no button checked the id is -1, and both filters keep their last setting.
    default:
      break;
  }
  // Runs one direction with the window's current options. Override cursors are stacked, so each
  // one set needs its own restore.
  const auto run = [this](bool reverse) {
    TAnalysisInput in = SelectedAnalysisInput(reverse);
    in.LatencyMode = true;
    in.IncludeAcks = true;
    in.IncludeMediaTime = FUi->CheckBox1->isChecked();
    in.SmallResponsesOnly = FSmallResponsesOnly;
    in.LargeResponsesOnly = FLargeResponsesOnly;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const TAnalysisResult r = RunAnalysis(in);
    QApplication::restoreOverrideCursor();
    return r;
  };
  const TAnalysisResult upper = run(false);
  DisplayResults1(upper);
  // Only these two states make the reverse run pointless. After other failures, such as no
  // response found, the lower half is still analysed and may succeed.
  if (upper.State != asUnsupported && upper.State != asOneWay) {
    DisplayResults2(run(true));
  } else if (upper.State == asOneWay) {
    // One-way traffic has no responder: the lower caption goes and the upper one names a
    // destination instead. The lower half stays as ResetDisplay left it.
    FUi->DestinationToSource->clear();
    FUi->SourceToDestination->setText(Latin1("Sender: " + SourceText + "  Destination: " + DestText));
  }
  FActivating = false;
}

void TLatencyAnalysisForm::DisplayResults1(const TAnalysisResult& r) { DisplayResults(0, r); }
void TLatencyAnalysisForm::DisplayResults2(const TAnalysisResult& r) { DisplayResults(1, r); }

void TLatencyAnalysisForm::ShowError(QPlainTextEdit* memo, TAnalysisState state) {
  SetMemoLine(memo, LatencyErrorText(state));
}

// Expects a half that ResetDisplay has cleared: on an error only the memo is written, and the
// figures, chart and copy buttons stay blank or disabled.
void TLatencyAnalysisForm::DisplayResults(int index, const TAnalysisResult& r) {
  const THalfControls c = Controls(index);
  // A reference into FHalves, so the assignment below is also what CopyData reads later.
  TLatencyHalf& half = FHalves[size_t(index)];
  half = LatencyHalf(r, RangeFirst, RangeLast);
  if (!half.Ok) {
    c.WhatIf->setEnabled(false);
    ShowError(c.Memo, r.State);
    return;
  }
  c.WhatIf->setEnabled(true);
  c.CopyData->setEnabled(true);
  c.CopyGraphic->setEnabled(true);
  HandOverLatency(half, index);
  c.Min->setText(Latin1(half.Best));
  c.Max->setText(Latin1(half.Worst));
  c.Ave->setText(Latin1(half.Average));
  c.Con->setText(Latin1(half.Contention));
  TBarChart& chart = index == 0 ? FUpperChart : FLowerChart;
  chart.Values = half.ChartValues;
  UpdateChart(chart, c.Image);
  SetMemoLine(c.Memo, half.Note);
  c.Total->setText(Latin1(half.Total));
  c.Duration->setText(Latin1(half.Duration));
  c.Ratio->setText(Latin1(half.Ratio));
  // A size without packets has no text; its label stays empty.
  if (half.AvgSend) c.SendSize->setText(Latin1(half.SendSize));
  if (half.AvgReceive) c.ReceiveSize->setText(Latin1(half.ReceiveSize));
}

void TLatencyAnalysisForm::CopyData(int index) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->clear();
  // The lower half describes the opposite direction, so sender and responder change places, as in
  // its caption.
  const std::string& s = index == 0 ? SourceText : DestText;
  const std::string& r = index == 0 ? DestText : SourceText;
  clipboard->setText(Latin1(LatencyCopyText(AppText, s, r, FHalves[size_t(index)])));
}

void TLatencyAnalysisForm::CopyGraphic(int index) {
  const QPixmap picture = Controls(index).Image->pixmap();
  // Without a drawn chart the clipboard keeps its content.
  if (!picture.isNull()) QGuiApplication::clipboard()->setPixmap(picture);
}

// The figures were already handed over by DisplayResults; this only says which half to use. The
// flags are set before the window is shown, so they're in place when it comes up.
void TLatencyAnalysisForm::LoadAnalysisClick(bool upper) {
  WhatIfReloadPending = true;
  RefreshPending = true;
  WhatIfFromUpper = upper;
  if (WhatIfAnalysisForm) ShowWindowNormal(WhatIfAnalysisForm);
}

void TLatencyAnalysisForm::HowLatencyRadioGroupClick() { FormActivate(); }

void TLatencyAnalysisForm::CheckBox1Click() { FormActivate(); }
