// DLC Error Expert: retransmitter ranking, notes and the copy texts.
#include <QCheckBox>
#include <QTabWidget>
#include <gtest/gtest.h>

#include "app/DlcErrorExpert.h"
#include "engine/CommonData.h"
#include "engine/ProcessTrace.h"
#include "engine/Trace.h"
#include "engine/TraceModel.h"

namespace {

// Field order matters in the lists below: {2, 49, 20} is the station whose address ends in 2, with
// 49 frames sent and 20 retransmits, a ratio of about 41 %.
struct TStation {
  uint8_t last;
  int32_t frames, retransmits;
};

// Replaces the whole model, so nodes of an earlier call cannot enter the ranking; an empty list
// just clears it. The addresses differ in their last byte alone, which is therefore enough to tell
// the ranked stations apart.
void Stations(std::initializer_list<TStation> list) {
  ResetTraceModel();
  for (const auto& s : list) {
    const uint8_t mac[6] = {0x00, 0x00, 0x0C, 0x00, 0x00, s.last};
    TStationNode* n = MacTreeInsert(mac, 6);
    n->Role = rbSource;
    n->FramesSent = s.frames;
    n->Retransmits = s.retransmits;
  }
}

// The ratios are 7: 90 %, 2: 41 %, 3, 5 and 6: 10 % each, 4: 5 %. Station 4 qualifies but comes
// sixth, so it drops out of the five slots. The three ties keep the order of insertion, which is
// here also the order of address.
TEST(DlcRetransmitters, RankingThresholdsTiesAndBestFive) {
  OUITable.assign(1, TOUIEntry{});
  OUICount = 0;
  Stations({{1, 9, 5}, {2, 49, 20}, {3, 50, 5}, {4, 100, 5}, {5, 20, 2}, {6, 40, 4}, {7, 10, 9}, {8, 60, 0}});
  CollectRetransmitters();
  // 9 frames: not listed; 0 retransmits: not listed; ratio ties go behind.
  const uint8_t expected[] = {7, 2, 3, 5, 6};
  for (size_t k = 0; k < 5; ++k) EXPECT_EQ(TopRetransmitters[k].Address.Bytes[5], expected[k]) << k;
  // A fragment count above zero is needed to get as far as the suspect notes; with none, the notes
  // hold just the "nothing to analyze" text that the next test checks.
  FrameStats[siFragments].Value = 3;
  const auto notes = EthernetNotes(false);
  // 49 frames at 41 %: no note; 50 frames at 10 %: a note.
  ASSERT_EQ(notes.size(), 1u);
  // Being ranked is not enough for a note: station 7 leads with 90 % but sent 10 frames, and
  // stations 5 and 6 share the 10 % of station 3 with 20 and 40 frames.
  EXPECT_EQ(notes[0], "DLC source 00000C000003 is suspect for high collision rates when transmitting.");
  // The model and the statistics are globals that outlive a test, so they are emptied for
  // whichever test runs next.
  ResetTraceModel();
  ResetStatistics();
}

TEST(DlcRetransmitters, NotesWithoutFragments) {
  Stations({});
  ResetStatistics();
  CollectRetransmitters();
  EXPECT_EQ(EthernetNotes(false), std::vector<std::string>{"No frame errors or collision fragments to analyze in trace file."});
  // Two FCS errors make the trace one with frame errors, so the wording narrows to the missing
  // fragments.
  FrameStats[siFcsErrors].Value = 2;
  EXPECT_EQ(EthernetNotes(false), std::vector<std::string>{"No collision fragments to analyze in trace file."});
  ResetStatistics();
}

TEST(DlcLabels, VendorOrHex) {
  // Slot 0 holds a blank entry and real vendors start at index 1, so the table has one element
  // more than OUICount says.
  OUITable.assign(1, TOUIEntry{});
  OUITable.push_back({{0x00, 0x00, 0x0C}, "Cisco"});
  OUICount = 1;
  TMacAddress a;
  const uint8_t mac[6] = {0x00, 0x00, 0x0C, 0xAB, 0xCD, 0xEF};
  a.Assign(mac, 6);
  EXPECT_EQ(StationLabel(a, 1, true), "CiscoABCDEF");
  EXPECT_EQ(StationLabel(a, 1, false), "00000CABCDEF");
  // Index 0 means no vendor, which gives the hex form even when names are asked for.
  EXPECT_EQ(StationLabel(a, 0, true), "00000CABCDEF");
  EXPECT_EQ(StationLabel(a, 7, true), "00000CABCDEF");  // beyond the table
  OUITable.assign(1, TOUIEntry{});
  OUICount = 0;
}

// Initializers run in declaration order, so page must stay ahead of the widgets that take its
// address, and tr ahead of tabs. The children are freed along with page.
struct TDlcPages {
  QWidget page;
  QWidget* eth = new QWidget(&page);
  QWidget* tr = new QWidget(&page);
  QTabWidget* tabs = new QTabWidget(tr);
  QWidget* ring = new QWidget;
  QWidget* stats = new QWidget;
  TDlcErrorExpertView* view = nullptr;
  TDlcPages() {
    // ring and stats start without a parent; addTab() hands them to the tab widget, which then
    // owns them.
    tabs->addTab(ring, "Ring Map Diagnostic");
    tabs->addTab(stats, "Soft Error Summary");
    view = new TDlcErrorExpertView(&page, eth, tr, tabs, stats);
  }
};

TEST(DlcCopies, EthernetTextWithEmptySlots) {
  ResetStatistics();
  // One station fills one of the five slots; the other four still print as lines with a blank name
  // and zeros.
  Stations({{3, 50, 5}});
  FrameStats[siFragments].Value = 1;
  MediaType = mtEthernet;
  TDlcPages p;
  // With vendor names off, the expected text holds the hex address whatever the vendor table
  // contains.
  p.view->ShowDLCbyOUI->setChecked(false);
  p.view->UpdateEthernetDLC();
  const QString expected =
      "Frame Error Summary\r\nBad FCS \t0\r\nRunt/Short \t0\r\nLong/Jabber \t0\r\nFragment \t1\r\n\r\n"
      "Collision Fragment Analysis\r\nDLC Source\tTransmits\tRetransmits\t% Retransmitted\r\n"
      "00000C000003\t50\t5\t10%\r\n\t0\t0\t0%\r\n\t0\t0\t0%\r\n\t0\t0\t0%\r\n\t0\t0\t0%\r\n\r\n"
      "DLC source 00000C000003 is suspect for high collision rates when transmitting.\r\n";
  EXPECT_EQ(p.view->EthernetSummaryText(), expected);
  ResetTraceModel();
  ResetStatistics();
}

// Both cases leave every error total at zero and differ in the MAC frame count alone, which
// decides between the two notes. A row without reporters still ends in the tab of its empty last
// column.
TEST(DlcCopies, SoftErrorTextAndNotes) {
  struct TCase {
    int32_t macFrames;
    int64_t burst;
    const char* note;
  } cases[] = {{0, 0, "No Media Access Control (MAC) frames in trace to analyze."},
               {5, 0, "No Media Access Control (MAC) error report frames in trace to analyze."}};
  for (const auto& c : cases) {
    ResetStatistics();
    ResetTraceModel();
    MacFrameCount = c.macFrames;
    SoftErrorTotals[seBurst].Value = c.burst;
    TDlcPages p;
    p.view->UpdateTokenRingDLC();
    const QString expected = QString(
        "\tTotal\tStations\tReporting Station/NAUN/Count\r\n\r\nFault Domain Errors\r\nBurst Error\t0\t0\t\r\n"
        "Line Error\t0\t0\t\r\n\r\nStation Specific Errors\r\nReceiver Congestion\t0\t0\t\r\nInternal Error\t0\t0\t\r\n"
        "Transmit Abort\t0\t0\t\r\n\r\nRing Wide Errors\r\nToken Error\t0\t0\t\r\nLost Frame Error\t0\t0\t\r\n"
        "Frame Copied\t0\t0\t\r\nFrequency\t0\t0\t\r\nAC\t0\t0\t\r\n\r\n") + c.note + "\r\n";
    EXPECT_EQ(p.view->SoftErrorSummaryText(), expected);
  }
}

TEST(DlcTokenRing, SeveralNeighboursAreStarredAndCountedOnce) {
  ResetStatistics();
  ResetTraceModel();
  ResetFrameDecoding();
  OUITable.assign(1, TOUIEntry{});
  OUICount = 0;
  const uint8_t mac[6] = {0x10, 0, 0, 0, 0, 1};
  TStationNode* n = MacTreeInsert(mac, 6);
  n->Role = rbSource;
  // SoftErrors is a bit mask with one bit for each kind of error.
  n->SoftErrors = uint16_t(1u << seAbort);
  const uint8_t up1[6] = {0x10, 0, 0, 0, 0, 2}, up2[6] = {0x10, 0, 0, 0, 0, 3};
  // Two records for one station, one per upstream neighbour, chained by index from FirstMacInfo
  // through FNext. Their abort counts, 2 and 1, add up to the total of 3 set below.
  const int32_t a = ObjectList.MacInfos.Add();
  const int32_t b = ObjectList.MacInfos.Add();
  ObjectList.MacInfos[a].FNeighbour.Assign(up1, 6);
  ObjectList.MacInfos[a].FAbortErrors = 2;
  ObjectList.MacInfos[a].FNext = b;
  ObjectList.MacInfos[b].FNeighbour.Assign(up2, 6);
  ObjectList.MacInfos[b].FAbortErrors = 1;
  n->FirstMacInfo = a;
  MacFrameCount = 4;
  SoftErrorTotals[seAbort].Value = 3;
  RingPollCount = 1;
  RingPollTable[1].Address.Assign(mac, 6);
  TDlcPages p;
  p.view->UpdateTokenRingDLC();
  // The poll entry was given just an address; the update finds the station with that address and
  // copies its chain start over.
  EXPECT_EQ(RingPollTable[1].FirstMacInfo, a);
  const QString text = p.view->SoftErrorSummaryText();
  // The Stations figure is 2 because it counts reporter and neighbour pairs. The second pair goes
  // on a line of its own, with three tabs to keep it in the last column.
  EXPECT_NE(text.indexOf("Transmit Abort\t3\t2\t*100000000001/100000000002/2\r\n\t\t\t*100000000001/100000000003/1\r\n"), -1)
      << text.toStdString();
  // Two starred lines, yet one station in the closing note.
  EXPECT_TRUE(text.endsWith("1 station (marked by an *) has had multiple upstream neighbors.\r\n"));
  ResetTraceModel();
  ResetFrameDecoding();
  ResetStatistics();
}

}  // namespace
