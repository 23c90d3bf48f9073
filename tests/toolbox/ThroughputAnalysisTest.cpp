// The throughput window: notes, figures and copy text of one half as plain
// functions, and the window over a small decoded conversation.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QToolButton>
#include <string>

#include "engine/Analyze.h"
#include "engine/Trace.h"
#include "library/BetterSpinEdit.h"
#include "tests/common/builders/ConversationBuilder.h"
#include "toolbox/BarChart.h"
#include "toolbox/ThroughputAnalysis.h"
#include "ui_ThroughputAnalysisForm.h"

namespace {

using conv::IpKey;
using conv::kClient;
using conv::kServer;

// Swaps the global NumberLocale for the life of a scope. Saved is initialized before the
// constructor body runs, so it holds the old separators and the destructor can put them back for
// the tests that follow. With "." as the decimal mark, 3000 bytes per second reads " 3.000" in
// thousands.
struct TLocaleGuard {
  TNumberLocale Saved = NumberLocale;
  TLocaleGuard() { NumberLocale = {",", "."}; }
  ~TLocaleGuard() { NumberLocale = Saved; }
};

// frames packets of 1000 bytes (800 of payload) over two seconds.
TAnalysisResult Counted(int32_t frames) {
  // Lowest and peak are fixed whatever the frame count, while the average follows it: 4 frames
  // give 4000 bytes over 2 s, 5 frames give 5000. A test can thus vary the packet count alone and
  // still have rates that could be shown.
  TAnalysisResult r;
  r.ThroughputFrames = frames;
  r.ThroughputBytes = int64_t(frames) * 1000;
  r.PayloadBytes = int64_t(frames) * 800;
  r.ThroughputMin = 3000;  // bytes per second
  r.ThroughputMax = 9000;
  // In microseconds, which is why it shows as 00:00:02.000.
  r.Duration = 2000000;
  return r;
}

TEST(ThroughputHalfTest, SampledFiguresInBothUnits) {
  const TLocaleGuard locale;
  // The arguments after the result are the first and last packet of the range, the minimum packet
  // count, the unit factor (1 for bytes, 8 for bits) and whether this is the lower half,
  // destination to source. Four packets against a minimum of 4 also pin the limit as inclusive.
  const TThroughputHalf bytes = ThroughputHalf(Counted(4), 3, 40, 4, 1, false);
  ASSERT_TRUE(bytes.Sampled);
  ASSERT_TRUE(bytes.Chart);
  EXPECT_EQ(bytes.Lowest, " 3.000");
  EXPECT_EQ(bytes.Peak, " 9.000");
  EXPECT_EQ(bytes.Average, " 2.000");  // 4000 bytes over 2 s
  // Contention is peak less average: 9.000 - 2.000.
  EXPECT_EQ(bytes.Contention, " 7.000");
  EXPECT_EQ(bytes.Total, "4");
  EXPECT_EQ(bytes.Bytes, "4000");
  EXPECT_EQ(bytes.AverageSize, "1000");
  EXPECT_EQ(bytes.AveragePayload, "800");
  // The share of bytes that is not payload: 100 - 3200 / 4000 x 100.
  EXPECT_EQ(bytes.Overhead, " 20.00%");
  EXPECT_EQ(bytes.Duration, "00:00:02.000");
  EXPECT_EQ(bytes.Note, "4 packets included in the throughput analysis over the range 3 to 40.");

  const TThroughputHalf bits = ThroughputHalf(Counted(4), 3, 40, 4, 8, false);
  EXPECT_EQ(bits.Lowest, " 24.000");
  EXPECT_EQ(bits.Peak, " 72.000");
  EXPECT_EQ(bits.Average, " 16.000");
  EXPECT_EQ(bits.Contention, " 56.000");
  // The chart takes the figures as numbers in the order lowest, peak, average, contention, already
  // scaled: 3000 x 8 / 1000 = 24.
  EXPECT_EQ(bits.ChartValues, (std::array<double, 4>{24, 72, 16, 56}));
  EXPECT_EQ(bits.Overhead, bytes.Overhead) << "byte figures keep their unit";
}

TEST(ThroughputHalfTest, TooFewPacketsGiveTheByteFiguresAndANote) {
  const std::string rest = " is required for throughput analysis. This can be adjusted in the Packet Sample Window setting.";
  const struct {
    int32_t Frames;
    bool Lower;
    std::string Note;
    // The halves differ here: below the minimum the upper half leaves the total empty and the
    // lower one shows it. With no packets it is empty in both.
    std::string Total;
  } cases[] = {
      {3, false, "There are only 3 packets from the source to the destination.  A minimum of 4" + rest, ""},
      {1, false, "There is only 1 packet from the source to the destination.  A minimum of 4" + rest, ""},
      {1, true, "There is only 1 packet from the destination to the source.  A minimum of 4" + rest, "1"},
      {0, false, "There are no packets to analyze from source to destination.", ""},
      {0, true, "There are no packets to analyze from destination to source.", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Note);
    const TThroughputHalf half = ThroughputHalf(Counted(c.Frames), 1, 9, 4, 1, c.Lower);
    EXPECT_EQ(half.Note, c.Note);
    EXPECT_FALSE(half.Sampled);
    EXPECT_FALSE(half.Chart);
    EXPECT_EQ(half.Total, c.Total);
    // Counted sets a minimum rate of 3000 even for these results, so the empty text shows that the
    // packet count alone holds the rates back.
    EXPECT_EQ(half.Lowest, "");
    EXPECT_EQ(half.Bytes, c.Frames > 0 ? std::to_string(c.Frames * 1000) : "");
    EXPECT_EQ(half.Overhead, c.Frames > 0 ? " 20.00%" : "");
  }
}

TEST(ThroughputHalfTest, NoSampleAndNoDurationShowDashesInsteadOfFigures) {
  const TLocaleGuard locale;
  TAnalysisResult unsampled = Counted(5);
  // A minimum still at its start value and a peak of 0 stand for a run in which no sample was
  // measured. Five packets satisfy the limit of 4, so Sampled stays true, but lowest, peak and the
  // contention derived from the peak become dashes and the chart goes. The average needs only
  // bytes and duration: 5000 over 2 s.
  unsampled.ThroughputMin = kAnalysisStartMin;
  unsampled.ThroughputMax = 0;
  const TThroughputHalf a = ThroughputHalf(unsampled, 1, 9, 4, 1, false);
  EXPECT_TRUE(a.Sampled);
  EXPECT_FALSE(a.Chart);
  EXPECT_EQ(a.Lowest, "-");
  EXPECT_EQ(a.Peak, "-");
  EXPECT_EQ(a.Contention, "-");
  EXPECT_EQ(a.Average, " 2.500");

  TAnalysisResult instant = Counted(5);
  // Without a duration there is no average to divide out, and no contention either. The peak does
  // not depend on it, so the chart stays.
  instant.Duration = 0;
  const TThroughputHalf b = ThroughputHalf(instant, 1, 9, 4, 1, false);
  EXPECT_EQ(b.Average, "-");
  EXPECT_EQ(b.Contention, "-");
  EXPECT_EQ(b.Peak, " 9.000");
  EXPECT_TRUE(b.Chart);
  // The chart is still drawn here, so a division by the zero duration must not leave an infinity
  // or NaN among its values.
  for (double v : b.ChartValues) EXPECT_TRUE(std::isfinite(v));

  TAnalysisResult empty = Counted(5);
  // With zero bytes the overhead would be 0 / 0, hence the dash.
  empty.ThroughputBytes = 0;
  empty.PayloadBytes = 0;
  EXPECT_EQ(ThroughputHalf(empty, 1, 9, 4, 1, false).Overhead, "-");
}

TEST(ThroughputHalfTest, AFailedRunShowsOnlyItsNote) {
  // Nine packets are well over the minimum, so the notes below can only come from State, which
  // takes precedence over the count.
  TAnalysisResult r = Counted(9);
  r.State = asUnsupported;
  EXPECT_EQ(ThroughputHalf(r, 1, 9, 4, 1, false).Note, kThroughputUnsupportedText);
  r.State = asNoResponse;
  const TThroughputHalf half = ThroughputHalf(r, 1, 9, 4, 1, true);
  EXPECT_EQ(half.Note, "Unable to analyze throughput.");
  EXPECT_FALSE(half.Counted);
}

TEST(ThroughputCopyTest, TheClipboardTextInBothUnits) {
  const TLocaleGuard locale;
  // The unit changes only the heading and the four rates; the packet block is the same for both.
  // The space after a tab belongs to the formatted rate or percentage, which is why the plain
  // counts lack it.
  for (int unit : {1, 8}) {
    const TThroughputHalf half = ThroughputHalf(Counted(4), 1, 9, 4, unit, false);
    const std::string f = unit == 1 ? "KBytes/Second" : "KBits/Second";
    EXPECT_EQ(ThroughputCopyText("TCP/Http", "10.0.0.2", "10.0.0.1", unit, half),
              "Throughput Analysis for TCP/Http from 10.0.0.2 to 10.0.0.1\r\n"
              "\r\n"
              "Throughput in " + f + "\r\n" +
                  (unit == 1 ? "Minimum \t 3.000\r\nMaximum \t 9.000\r\nAverage \t 2.000\r\nContention \t 7.000\r\n"
                             : "Minimum \t 24.000\r\nMaximum \t 72.000\r\nAverage \t 16.000\r\nContention \t 56.000\r\n") +
                  "\r\n"
                  "Packets\r\n"
                  "Total \t4\r\n"
                  "Average Size \t1000\r\n"
                  "Average Payload \t800\r\n"
                  "Protocol Overhead \t 20.00%\r\n");
  }
}

TEST(ThroughputWindowTest, HalvesShowTheSampledFiguresOfTheirDirectionInEitherUnit) {
  const TLocaleGuard locale;
  conv::TConversationBuilder b;
  // Times are in microseconds: client frames at 0 to 40 ms, server frames half a millisecond after
  // the first three. The eight frames together give the range 1 to 8 in the note.
  for (int i = 0; i < 5; ++i) b.Udp(kClient, kServer, 1025, 53, 200, 1000.0 * i * 10);
  for (int i = 0; i < 3; ++i) b.Udp(kServer, kClient, 53, 1025, 400, 1000.0 * i * 10 + 500);
  ASSERT_TRUE(conv::Select(IpKey(kServer), IpKey(kClient)));
  // Each Select overwrites SelSource, FwdPeer and FwdConv, so the reverse direction is selected
  // first and its results are kept before the forward selection replaces them. They then serve as
  // the destination and reverse inputs.
  TNetStationNode* dest = SelSource;
  const int32_t revPeer = FwdPeer, revConv = FwdConv;
  ASSERT_TRUE(conv::Select(IpKey(kClient), IpKey(kServer)));
  conv::ResetInputs();
  SelDest = dest;
  RevPeer = revPeer;
  RevConv = revConv;
  SourceText = "10.0.0.1";
  DestText = "10.0.0.2";
  AppText = "UDP";

  TThroughputAnalysisForm form;
  Ui::ThroughputAnalysisForm* ui = form.Form();
  // A minimum of 4 splits the halves: five client packets reach it, three server packets do not.
  ui->MinimumPacketsEdit->SetValue(4);  // recalculates
  EXPECT_EQ(ui->TotalPkts->text(), "5");
  EXPECT_EQ(ui->Memo1->toPlainText(), "5 packets included in the throughput analysis over the range 1 to 8.");
  EXPECT_TRUE(ui->SpeedButton1->isEnabled());
  // The form is never shown, so isVisible would be false for both charts; isHidden tells whether a
  // chart was explicitly hidden.
  EXPECT_FALSE(ui->Image1->isHidden());
  EXPECT_TRUE(ui->Memo2->toPlainText().startsWith("There are only 3 packets from the destination to the source."));
  EXPECT_EQ(ui->TotalPkts2->text(), "3");
  EXPECT_FALSE(ui->SpeedButton2->isEnabled());
  EXPECT_TRUE(ui->Image2->isHidden());
  EXPECT_EQ(ui->SourceToDestination->text(), "From 10.0.0.1 to 10.0.0.2");
  EXPECT_EQ(ui->DestinationtoSource->text(), "From 10.0.0.2 to 10.0.0.1");

  // Client frames: 14 + 20 + 8 + 200 + 4 = 246 bytes, 208 of them IP payload,
  // 10 ms apart from 0 to 40 ms. A sample of 4 spans 30 ms plus the oldest
  // frame's time on the wire, (246 + 20) x 8 / 10 = 212.8 us: 984 bytes in
  // 30212.8 us = 32568.98 bytes/s, the same for both samples (lowest = peak).
  // Average 5 x 246 = 1230 bytes over 40 ms = 30750 bytes/s; contention
  // 32.569 - 30.750 = 1.819 KBytes/s; overhead 100 - 1040 / 1230 x 100 = 15.45 %.
  EXPECT_EQ(ui->MinTP->text().toStdString(), " 32.569");
  EXPECT_EQ(ui->MaxTP->text().toStdString(), " 32.569");
  EXPECT_EQ(ui->AveTP->text().toStdString(), " 30.750");
  EXPECT_EQ(ui->PeerContention->text().toStdString(), " 1.819");
  EXPECT_EQ(ui->TotalBytes->text().toStdString(), "1230");
  EXPECT_EQ(ui->AveSendSize->text().toStdString(), "246");
  EXPECT_EQ(ui->AveNetPayload->text().toStdString(), "208");
  EXPECT_EQ(ui->ProtoOverhead->text().toStdString(), " 15.45%");
  EXPECT_EQ(ui->Duration->text().toStdString(), "00:00:00.040");
  // Server frames: 14 + 20 + 8 + 400 + 4 = 446 bytes, 408 of payload; three
  // are too few for a sample but give the byte figures:
  // 100 - 1224 / 1338 x 100 = 8.52 %.
  EXPECT_EQ(ui->TotalBytes2->text().toStdString(), "1338");
  EXPECT_EQ(ui->AveSendSize2->text().toStdString(), "446");
  EXPECT_EQ(ui->AveNetPayload2->text().toStdString(), "408");
  EXPECT_EQ(ui->ProtoOverhead2->text().toStdString(), " 8.52%");
  EXPECT_EQ(ui->MaxTP2->text().toStdString(), "");

  // In KBits every figure is eight times as large.
  ui->CheckBox1->click();
  // The click must reach the form's unit, the group title, the labels and the chart values alike.
  EXPECT_EQ(form.UnitFactor(), 8);
  EXPECT_EQ(ui->GroupBox4->title(), "Throughput (in KBits/Second)");
  EXPECT_EQ(ui->MaxTP->text().toStdString(), " 260.552");
  EXPECT_EQ(ui->AveTP->text().toStdString(), " 246.000");
  EXPECT_EQ(ui->PeerContention->text().toStdString(), " 14.552");
  // The expected peak is itself rounded to three decimals, so it needs the wider tolerance; the
  // average, 30750 x 8 / 1000, is exactly 246.
  EXPECT_NEAR(form.Chart(0).Values[1], 260.552, 0.001);
  EXPECT_NEAR(form.Chart(0).Values[2], 246.0, 1e-9);
  // These texts are globals that outlive the form, so they are emptied for later tests.
  SourceText.clear();
  DestText.clear();
  AppText.clear();
}

}  // namespace
