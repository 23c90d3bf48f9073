// Token Ring data-link stage: routing field, group split, MAC frames, soft
// errors with their neighbour records, and the ring-poll order.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "tests/common/builders/FrameBuilder.h"
#include "engine/CommonData.h"
#include "engine/ProcessTrace.h"
#include "engine/Trace.h"
#include "engine/TraceModel.h"

using namespace frames;

namespace {

// Feeds Token Ring frames to the decoder and checks what they leave in global state: frame and
// protocol counters, stations with their chain of neighbour records, soft error totals and the
// ring-poll table. Soft error reports and monitor-present frames both work on a station's
// neighbour records, and the monitor-present frames also build the ring order, so the sequence of
// frames within a test matters. BeginRead(mtTokenRing) starts each case from empty state.
// Addresses kA to kE and kZ share the prefix 10 00 5A, while kQ has another, which the vendor
// lookups rely on.
const TMac kA = Mac(0x1000'5A00'000A);
const TMac kB = Mac(0x1000'5A00'000B);
const TMac kC = Mac(0x1000'5A00'000C);
const TMac kD = Mac(0x1000'5A00'000D);
const TMac kE = Mac(0x1000'5A00'000E);
const TMac kZ = Mac(0x1000'5A00'00FF);
const TMac kQ = Mac(0x4000'0000'0099);

TStationNode* Station(const TMac& m) { return MacTreeFind(m.data(), 6); }

// Copies the chain in link order. The size test lets a chain that loops back end with one record
// too many, so a test fails on the size instead of hanging. As these are copies, they must be
// fetched again after further frames.
std::vector<TMACInfo> MacInfos(const TStationNode* s) {
  std::vector<TMACInfo> out;
  for (int32_t i = s->FirstMacInfo; ObjectList.MacInfos.Has(i) && out.size() <= size_t(ObjectList.MacInfos.Count());
       i = ObjectList.MacInfos[i].FNext)
    out.push_back(ObjectList.MacInfos[i]);
  return out;
}

TMac Neighbour(const TMACInfo& m) {
  TMac a{};
  std::copy_n(m.FNeighbour.Data(), 6, a.begin());
  return a;
}

// The ring-poll order as addresses, entries 1..RingPollCount.
std::vector<TMac> RingOrder() {
  std::vector<TMac> out;
  for (int32_t i = 1; i <= RingPollCount; ++i) {
    TMac a{};
    std::copy_n(RingPollTable[i].Address.Data(), 6, a.begin());
    out.push_back(a);
  }
  return out;
}

// Gives the position counted from 1, as RingPollTable is indexed, or 0 when the address is not in
// the ring.
int32_t RingPos(const TMac& m) {
  const auto order = RingOrder();
  for (size_t i = 0; i < order.size(); ++i)
    if (order[i] == m) return int32_t(i + 1);
  return 0;
}

class TokenRingDecode : public ::testing::Test {
 protected:
  // Saves the vendor table because one test replaces it; TearDown puts it back for the tests that
  // follow.
  void SetUp() override {
    savedTable_ = OUITable;
    savedCount_ = OUICount;
    BeginRead(mtTokenRing);
  }
  void TearDown() override {
    OUITable = savedTable_;
    OUICount = savedCount_;
  }
  // The second address is the upstream neighbour that the sender s reports.
  static void Amp(const TMac& s, const TMac& una) { Decode(MonitorPresent(true, s, una)); }
  static void Smp(const TMac& s, const TMac& una) { Decode(MonitorPresent(false, s, una)); }

 private:
  std::vector<TOUIEntry> savedTable_;
  int32_t savedCount_ = 0;
};

TEST_F(TokenRingDecode, RoutingFieldMovesTheLlcHeader) {
  const TBytes pad(40, 0);
  struct TCase {
    const char* name;
    TBytes frame;
    uint16_t netOffset;
    TEncapsulation encap;
    TProtocolFamily family;
  };
  // Counted from 1, the network layer starts after 14 header bytes, the routing field and the LLC
  // or SNAP header. Plain LLC gives 14 + 3 + 1 = 18. SNAP with eight route entries gives 14 + 18 +
  // 8 + 1 = 41, the routing field being 2 bytes plus 2 per entry.
  const TCase cases[] = {
      {"LLC, no routing", TokenRingLlc(kB, kA, 0xF0, 0xF0, 0x03, pad), 18, ecLlc, pfNetBiosLlc},
      {"SNAP, no routing", TokenRingSnap(kB, kA, 0x0800, pad), 23, ecSnap, pfIp},
      {"LLC, 6-byte routing", TokenRingLlc(kB, kA, 0x06, 0x06, 0x03, pad, RoutingField({0x0011, 0x0022})), 24, ecLlc,
       pfIp},
      {"SNAP, 6-byte routing", TokenRingSnap(kB, kA, 0x0806, pad, RoutingField({0x0011, 0x0022})), 29, ecSnap, pfArp},
      {"LLC, 2-byte routing", TokenRingLlc(kB, kA, 0xE0, 0xE0, 0x03, pad, RoutingField({})), 20, ecLlc, pfIpx},
      {"SNAP, 18-byte routing", TokenRingSnap(kB, kA, 0x8137, pad, RoutingField({1, 2, 3, 4, 5, 6, 7, 8})), 41,
       ecSnap, pfIpx},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    BeginRead(mtTokenRing);
    Decode(c.frame);
    EXPECT_EQ(NetOffset, c.netOffset);
    EXPECT_EQ(FrameDecode.Encap, c.encap);
    EXPECT_EQ(FrameDecode.Family, c.family);
    EXPECT_EQ(ProtocolStats[c.family].Encaps, 1u << c.encap);
    EXPECT_EQ(FrameStats[c.encap == ecSnap ? siSnap : siLlc].Value, 1);
    // The routing bit is not part of the station's address.
    const TStationNode* a = Station(kA);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->FramesSent, 1);
    EXPECT_EQ(StationCount, 2);
  }
}

TEST_F(TokenRingDecode, ShortFramesStillMakeStationsAndUseTheTokenRingBins) {
  Decode(TokenRingLlc(kB, kA, 0x42, 0x42, 0x03), 20);
  Decode(TokenRingLlc(kB, kA, 0x42, 0x42, 0x03), 5000);
  Decode(TokenRingLlc(kB, kA, 0x42, 0x42, 0x03), 4097);
  // 1519 bytes still falls into bin 6 here, whereas on Ethernet it starts bin 7.
  Decode(TokenRingLlc(kB, kA, 0x42, 0x42, 0x03), 1519);
  EXPECT_EQ(LengthHistogram[0], 1);
  EXPECT_EQ(LengthHistogram[17], 1);
  EXPECT_EQ(LengthHistogram[16], 1);  // 4097 is the last length of "1024 to 4097"
  EXPECT_EQ(LengthHistogram[6], 1);
  EXPECT_EQ(FrameStats[siRunts].Value + FrameStats[siLongFrames].Value, 0);  // Ethernet counters only
  EXPECT_EQ(Station(kA)->FramesSent, 4);
  EXPECT_EQ(ProtocolStats[pfBpdu].Frames, 4);
}

TEST_F(TokenRingDecode, GroupFramesSplitIntoAllStationsAndFunctional) {
  struct TCase {
    TMac dst;
    bool group;
    bool broadcast;
  };
  // The group bit is the top bit of the first byte, so 80, C0 and FF are groups and 01 is not. Of
  // the groups, all ones and C0 00 FF FF FF FF count as broadcasts, the others as multicasts.
  const TCase cases[] = {
      {kBroadcast, true, true},
      {Mac(0xC000'FFFF'FFFF), true, true},  // ring broadcast
      {Mac(0xC000'0000'0008), true, false}, // Ring Error Monitor (functional)
      {Mac(0xC000'0000'0100), true, false},
      {Mac(0x8000'0000'0001), true, false},
      {Mac(0x4000'0000'0001), false, false},
      {Mac(0x0100'5E00'0001), false, false}, // the Ethernet group bit means nothing here
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(MacToHex(c.dst.data()));
    BeginRead(mtTokenRing);
    Decode(TokenRingLlc(c.dst, kA, 0x42, 0x42, 0x03), 100);
    EXPECT_EQ(FrameDecode.Group, c.group);
    EXPECT_EQ(FrameStats[siBroadcasts].Value, c.group && c.broadcast ? 1 : 0);
    EXPECT_EQ(FrameStats[siMulticasts].Value, c.group && !c.broadcast ? 1 : 0);
    EXPECT_EQ(Station(kA)->GroupSent, c.group ? 1 : 0);
  }
}

TEST_F(TokenRingDecode, SoftErrorTotalsCountOnlyReportsToTheRingErrorMonitor) {
  // Distinct counts per kind, so a count read from the wrong byte shows.
  const std::array<uint8_t, 10> counts = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  struct TCase {
    const char* name;
    TMac dst;
    bool totals;
  };
  const TCase cases[] = {
      {"to the Ring Error Monitor", kRingErrorMonitor, true},
      {"to another station", kC, false},
      {"to all stations", kBroadcast, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    BeginRead(mtTokenRing);
    Decode(ReportSoftError(c.dst, kA, counts, kZ));
    // The second identical report shows that counts add up: kind 2 is reported as 3 each time and
    // must reach 6.
    Decode(ReportSoftError(c.dst, kA, counts, kZ));
    EXPECT_EQ(MacFrameCount, 2);
    EXPECT_EQ(FrameDecode.Family, pfMac);
    EXPECT_EQ(FrameDecode.Encap, ecMac);
    EXPECT_EQ(ProtocolStats[pfMac].Frames, 2);
    // The protocol entry gets no encapsulation bit for MAC frames, although the station does get
    // ecMac.
    EXPECT_EQ(ProtocolStats[pfMac].Encaps, 0);
    for (int k = 0; k < SoftErrorKindCount; ++k)
      EXPECT_EQ(SoftErrorTotals[k].Value, c.totals ? 2 * (k + 1) : 0) << "kind " << k;
    const TStationNode* a = Station(kA);
    // Ten bits, one for each kind of soft error, since no count is zero. The station's flags and
    // its neighbour record are kept whatever the destination; the totals alone depend on it.
    EXPECT_EQ(a->SoftErrors, 0x3FF);
    EXPECT_EQ(a->Encaps, 1u << ecMac);
    const auto infos = MacInfos(a);
    // Both reports name kZ, so they share one record.
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(Neighbour(infos[0]), kZ);
    TMACInfo m = infos[0];
    for (int k = 0; k < SoftErrorKindCount; ++k) EXPECT_EQ(*MacInfoCounter(m, k), 2 * (k + 1)) << "kind " << k;
  }
}

TEST_F(TokenRingDecode, ReportedNeighboursGetOneRecordEachInOrder) {
  // Entry 0 is a filler, because index 0 means that no vendor was found; real entries start at 1.
  OUITable.assign(2, TOUIEntry{});
  OUITable[1] = TOUIEntry{{0x10, 0x00, 0x5A}, "IBM"};
  OUICount = 1;
  std::array<uint8_t, 10> lineOnly{};
  lineOnly[seLine] = 2;
  std::array<uint8_t, 10> tokenOnly{};
  tokenOnly[seToken] = 1;
  Decode(ReportSoftError(kRingErrorMonitor, kA, lineOnly, kB));
  Decode(ReportSoftError(kRingErrorMonitor, kA, tokenOnly, kQ));
  // Finds the record made by the first report and adds to it, 2 + 2 = 4, instead of appending
  // another.
  Decode(ReportSoftError(kRingErrorMonitor, kA, lineOnly, kB));
  const TStationNode* a = Station(kA);
  EXPECT_EQ(a->SoftErrors, (1u << seLine) | (1u << seToken));
  auto infos = MacInfos(a);
  ASSERT_EQ(infos.size(), 2u);
  EXPECT_EQ(Neighbour(infos[0]), kB);
  EXPECT_EQ(infos[0].FLineErrors, 4);
  EXPECT_EQ(infos[0].FOUIIndex, 1);
  EXPECT_EQ(Neighbour(infos[1]), kQ);
  EXPECT_EQ(infos[1].FTokenErrors, 1);
  EXPECT_EQ(infos[1].FOUIIndex, 0);
  EXPECT_EQ(infos[1].FNext, NoLink);

  // A monitor frame renames the first record and looks its vendor up again;
  // a later report of the old neighbour then gets a record of its own.
  Smp(kA, kQ);
  infos = MacInfos(a);
  // Still two records: the first was renamed rather than a new one added, so both now carry kQ.
  ASSERT_EQ(infos.size(), 2u);
  EXPECT_EQ(Neighbour(infos[0]), kQ);
  EXPECT_EQ(infos[0].FOUIIndex, 0);
  // No record is named kB any more, so this report appends a third one, which starts from zero and
  // holds 2.
  Decode(ReportSoftError(kRingErrorMonitor, kA, lineOnly, kB));
  Decode(ReportSoftError(kRingErrorMonitor, kA, tokenOnly, kQ));
  infos = MacInfos(a);
  ASSERT_EQ(infos.size(), 3u);
  EXPECT_EQ(infos[0].FTokenErrors, 1);  // the first record with kQ wins
  EXPECT_EQ(infos[1].FTokenErrors, 1);
  EXPECT_EQ(Neighbour(infos[2]), kB);
  EXPECT_EQ(infos[2].FLineErrors, 2);
  EXPECT_EQ(infos[2].FOUIIndex, 1);
  // An Active Monitor Present renames the first record just as a Standby one does. It does not
  // matter that the third record already has kB.
  Amp(kA, kB);
  infos = MacInfos(a);
  EXPECT_EQ(Neighbour(infos[0]), kB);
  EXPECT_EQ(infos[0].FOUIIndex, 1);
}

TEST_F(TokenRingDecode, MonitorPresentGivesAStationItsFirstRecord) {
  Smp(kB, kA);
  const auto infos = MacInfos(Station(kB));
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_EQ(Neighbour(infos[0]), kA);
  EXPECT_FALSE(AmpSeen);
  // The neighbour record is made at once, but the ring order waits for an Active Monitor Present,
  // which marks the start of a poll cycle.
  EXPECT_EQ(RingPollCount, 0);  // no Active Monitor Present yet
  Amp(kA, kB);
  EXPECT_TRUE(AmpSeen);
  EXPECT_EQ(SoftErrorTotals[seLine].Value, 0);
}

TEST_F(TokenRingDecode, RingPollOrderFollowsTheUpstreamNeighbours) {
  Amp(kA, kZ);
  Smp(kB, kA);
  Smp(kC, kB);
  EXPECT_EQ(RingOrder(), (std::vector<TMac>{kA, kB, kC}));
  // A new station goes directly behind its upstream neighbour, so D, naming A, lands between A and
  // B and pushes B and C back.
  Smp(kD, kA);
  EXPECT_EQ(RingOrder(), (std::vector<TMac>{kA, kD, kB, kC}));
  Smp(kE, kQ);  // upstream neighbour not in the ring
  EXPECT_EQ(RingOrder(), (std::vector<TMac>{kA, kD, kB, kC}));
  EXPECT_EQ(RingPollTable[1].Flags, rfActiveMonitor);
  for (int32_t i = 1; i <= 4; ++i) {
    EXPECT_EQ(RingPollTable[i].Seen, 1);
    EXPECT_EQ(RingPollTable[i].OUIIndex, 0);
  }
  EXPECT_EQ(RingPollTable[RingPos(kD)].Flags, 0);

  // A new cycle in which B stays silent: it is marked at the next one.
  Amp(kA, kC);
  EXPECT_EQ(RingPollTable[RingPos(kB)].Seen, 0);
  EXPECT_EQ(RingPollTable[RingPos(kB)].Flags & rfMissedPoll, 0);
  Smp(kD, kA);
  Smp(kC, kB);
  // Silence is judged when the following cycle begins: B's Seen is still 0 from the cycle before
  // and turns into rfMissedPoll, while C and D have reported and stay clear.
  Amp(kA, kC);
  EXPECT_EQ(RingPollTable[RingPos(kB)].Flags, rfMissedPoll);
  EXPECT_EQ(RingPollTable[RingPos(kC)].Flags, 0);
  EXPECT_EQ(RingPollTable[RingPos(kD)].Flags, 0);
  // A is seen again through its own frame, which opened this cycle.
  EXPECT_EQ(RingPollTable[RingPos(kA)].Seen, 1);

  // The active monitor steps down.
  Smp(kA, kC);
  // Exact equality: the former-monitor flag replaces rfActiveMonitor and is not added to it.
  EXPECT_EQ(RingPollTable[RingPos(kA)].Flags, rfFormerMonitor);
  EXPECT_EQ(RingOrder(), (std::vector<TMac>{kA, kD, kB, kC}));
}

TEST_F(TokenRingDecode, ARingOfThreeHundredStationsFillsTheTableAndNoMore) {
  auto station = [](int i) { return Mac(0x1000'5A01'0000 + uint64_t(i)); };
  Amp(station(0), station(299));
  // Each station names the one before it, so the table must fill in the order 0, 1, 2 and on,
  // until its kRingPollSlots entries are used up.
  for (int i = 1; i < 300; ++i) Smp(station(i), station(i - 1));
  ASSERT_EQ(RingPollCount, kRingPollSlots);
  const auto order = RingOrder();
  for (int i = 0; i < kRingPollSlots; ++i) EXPECT_EQ(order[size_t(i)], station(i)) << i;
  // The next cycle still works on the full table; no station is added.
  Amp(station(0), station(299));
  for (int i = 1; i < 300; ++i) Smp(station(i), station(i - 1));
  EXPECT_EQ(RingPollCount, kRingPollSlots);
  // The second Active Monitor Present judged the first cycle, in which every station of the table
  // had reported, so none may be marked.
  for (int32_t i = 1; i <= RingPollCount; ++i) EXPECT_EQ(RingPollTable[i].Flags & rfMissedPoll, 0) << i;
  EXPECT_EQ(RingOrder().back(), station(kRingPollSlots - 1));
  // Station 299 is counted in the station tree once per cycle; the limit applies to the poll
  // table, not to the stations.
  EXPECT_EQ(MacTreeFind(station(299).data(), 6)->FramesSent, 2);
}

}  // namespace
