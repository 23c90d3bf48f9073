// Ethernet data-link stage: encapsulations and families, length bands and
// error counters, group counters, and the per-frame contract of ProcessFrame.
#include <gtest/gtest.h>

#include <string>

#include "tests/common/builders/FrameBuilder.h"
#include "engine/CommonData.h"
#include "engine/ProcessTrace.h"
#include "engine/Trace.h"
#include "engine/TraceModel.h"
#include "platform/EventPump.h"

using namespace frames;

namespace {

// Builds Ethernet frames in memory, runs them through the decoder and checks the global results:
// the fields of the last frame, the frame and protocol counters, the length histogram, the time
// slice and the station tree. Decode takes the frame and, where a test needs them, a reported
// length, a status and a time, so length and errors can be set apart from the bytes. Counters add
// up from frame to frame until BeginRead resets them, so table tests call it again for each row.
// In most tests kA is the sender and kB the receiver.
const TMac kA = Mac(0x0000'0C00'0001);
const TMac kB = Mac(0x0800'2000'0002);

class EthernetDecode : public ::testing::Test {
 protected:
  void SetUp() override { BeginRead(mtEthernet); }
  // The hooks can hold references to locals of the test that set them, so they must go when it
  // ends. PeekMode left on would make later tests count frames without decoding them.
  void TearDown() override {
    ReadStopRequest = nullptr;
    SetEventPumpHandler(nullptr);
    PeekMode = false;
    StopReading = false;
  }
};

// An IPX packet with 20 zero data bytes. The destination socket decides the family: 0x0455 gives
// pfNetBiosIpx, while 0x0451 stays pfIpx.
TBytes IpxTo(uint16_t socket) {
  TIpxHeader h;
  h.DstSocket = socket;
  return Ipx(h, TBytes(20, 0));
}

struct TEncapCase {
  const char* name;
  TBytes frame;
  TEncapsulation encap;
  TFrameStatIndex counter;
  // Counted from 1: the 14-byte Ethernet header puts the network layer at 15, a 3-byte LLC header
  // moves it to 18, and the 8 bytes of LLC plus SNAP move it to 23.
  uint16_t netOffset;
  TProtocolFamily family;
};

TEST_F(EthernetDecode, EncapsulationAndFamilyFollowTheTypeFieldAndTheLlcHeader) {
  const TBytes pad(50, 0);
  // The type field is tested first: up to 1500 it is a length and the bytes behind it decide.
  // There both of the first two bytes must be AA for SNAP, or FF for raw 802.3; a single match
  // falls back to LLC.
  const TEncapCase cases[] = {
      {"type 1500 is an 802.3 length", EthernetII(kB, kA, 1500, Llc(0x06, 0x06, 0x03, pad)), ecLlc, siLlc, 18, pfIp},
      {"type 1501 is Ethernet II", EthernetII(kB, kA, 1501, pad), ecEtype, siEthernetII, 15, pfOther},
      {"Ethernet II IP", EthernetII(kB, kA, 0x0800, pad), ecEtype, siEthernetII, 15, pfIp},
      {"Ethernet II IPX to NetBIOS", EthernetII(kB, kA, 0x8137, IpxTo(0x0455)), ecEtype, siEthernetII, 15,
       pfNetBiosIpx},
      {"Ethernet II IPX to NCP", EthernetII(kB, kA, 0x8137, IpxTo(0x0451)), ecEtype, siEthernetII, 15, pfIpx},
      {"raw 802.3 to NetBIOS", NovellRaw(kB, kA, IpxTo(0x0455)), ecNovRaw, siNovellRaw, 15, pfNetBiosIpx},
      {"raw 802.3 to NCP", NovellRaw(kB, kA, IpxTo(0x0451)), ecNovRaw, siNovellRaw, 15, pfIpx},
      {"SNAP AppleTalk", EthernetSnap(kB, kA, 0x809B, pad), ecSnap, siSnap, 23, pfAppletalk},
      {"SNAP ARP", EthernetSnap(kB, kA, 0x0806, pad), ecSnap, siSnap, 23, pfArp},
      {"SNAP IPX reads the socket after the SNAP header", EthernetSnap(kB, kA, 0x8137, IpxTo(0x0455)), ecSnap,
       siSnap, 23, pfNetBiosIpx},
      {"AA then not AA is LLC", Ieee8023(kB, kA, Sized({0xAA, 0xAB, 0x03}, 50)), ecLlc, siLlc, 18, pfOther},
      {"FF then not FF is LLC", Ieee8023(kB, kA, Sized({0xFF, 0x00, 0x03}, 50)), ecLlc, siLlc, 18, pfOther},
      {"LLC DSAP 10 reads the IPX socket behind the LLC header", EthernetLlc(kB, kA, 0x10, 0x10, 0x03, IpxTo(0x0455)), ecLlc,
       siLlc, 18, pfNetBiosIpx},
  };
  for (const TEncapCase& c : cases) {
    SCOPED_TRACE(c.name);
    BeginRead(mtEthernet);
    // Pads to 64 bytes, the smallest length that is not a runt.
    Decode(Sized(c.frame, std::max<size_t>(c.frame.size(), 64)));
    EXPECT_EQ(FrameDecode.Encap, c.encap);
    EXPECT_EQ(NetOffset, c.netOffset);
    EXPECT_EQ(FrameDecode.Family, c.family);
    EXPECT_EQ(FrameStats[c.counter].Value, 1);
    // The four encapsulation counters must add up to one, so a frame counted under a second
    // encapsulation as well would fail here.
    EXPECT_EQ(FrameStats[siLlc].Value + FrameStats[siSnap].Value + FrameStats[siEthernetII].Value +
                  FrameStats[siNovellRaw].Value,
              1);
    EXPECT_EQ(ProtocolStats[c.family].Frames, 1);
    EXPECT_EQ(ProtocolStats[c.family].Encaps, 1u << c.encap);
    const TStationNode* a = MacTreeFind(kA.data(), 6);
    ASSERT_NE(a, nullptr);
    // Families and Encaps are bit masks with one bit per enum value; after a single frame exactly
    // one bit is set.
    EXPECT_EQ(a->Families, 1u << c.family);
    EXPECT_EQ(a->Encaps, 1u << c.encap);
  }
}

TEST_F(EthernetDecode, DsapSelectsTheFamily) {
  struct TCase {
    uint8_t dsap;
    uint8_t control;
    TProtocolFamily family;
  };
  // Neighbouring values need not share a family: F1 goes with F0, but 07 does not go with 06. E0
  // also depends on the control byte, being IPX with 03 and pfOther with 13.
  const TCase cases[] = {
      {0x03, 0x03, pfSna},        {0x04, 0x03, pfSna},   {0x05, 0x03, pfSna},   {0x08, 0x03, pfSna},
      {0x0C, 0x03, pfSna},        {0x06, 0x03, pfIp},    {0x10, 0x03, pfIpx},   {0x20, 0x03, pfIso},
      {0x34, 0x03, pfIso},        {0xEC, 0x03, pfIso},   {0xFE, 0x03, pfIso},   {0x42, 0x03, pfBpdu},
      {0x80, 0x03, pfXns},        {0x98, 0x03, pfArp},   {0xBC, 0x03, pfVines}, {0xE0, 0x03, pfIpx},
      {0xE0, 0x13, pfOther},      {0xF0, 0x03, pfNetBiosLlc}, {0xF1, 0x03, pfNetBiosLlc},
      {0x00, 0x03, pfOther},      {0x07, 0x03, pfOther}, {0xFF, 0x03, pfOther},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "DSAP " << std::hex << int(c.dsap) << " control " << int(c.control));
    BeginRead(mtEthernet);
    // The source SAP stays 0, so the family can come only from the DSAP. The payload is addressed
    // to socket 0x0451, which keeps the IPX rows from turning into pfNetBiosIpx.
    Decode(Sized(EthernetLlc(kB, kA, c.dsap, 0x00, c.control, IpxTo(0x0451)), 80));
    EXPECT_EQ(int(FrameDecode.Family), int(c.family));
    EXPECT_EQ(FrameDecode.Encap, ecLlc);
    EXPECT_EQ(ProtocolStats[c.family].Frames, 1);
  }
}

TEST_F(EthernetDecode, EtherTypeTableWithItsRangeEdges) {
  struct TCase {
    uint16_t type;
    TProtocolFamily family;
  };
  // 0x6000 to 0x6009 is DECnet except for 0x6004 (LAT) and 0x6007 (LAVC), and 0x8039 to 0x8042 is
  // DECnet again. The values just outside each range are listed so that a shifted bound shows.
  const TCase cases[] = {
      {0x0600, pfXns},       {0x0601, pfXns},       {0x0807, pfXns},       {0x0800, pfIp},
      {0x0806, pfArp},       {0x8035, pfArp},       {0x0BAD, pfVines},     {0x5FFF, pfOther},
      {0x6000, pfDecnet},    {0x6003, pfDecnet},    {0x6004, pfLat},       {0x6005, pfDecnet},
      {0x6006, pfDecnet},    {0x6007, pfLavc},      {0x6008, pfDecnet},    {0x6009, pfDecnet},
      {0x600A, pfOther},     {0x8038, pfBpdu},      {0x8039, pfDecnet},    {0x8042, pfDecnet},
      {0x8043, pfOther},     {0x9000, pfDecnet},    {0x809B, pfAppletalk}, {0x80F2, pfAppletalk},
      {0x80F4, pfAppletalk}, {0x80F5, pfOther},     {0x86DD, pfOther},     {0x0801, pfOther},
  };
  for (const TCase& c : cases) EXPECT_EQ(EtherTypeFamily(c.type), c.family) << std::hex << c.type;

  // The IPX socket is read at NetOffset + 16.
  LoadFrame(EthernetII(kB, kA, 0x8137, IpxTo(0x0455)));
  // Counting from 1, 15 + 16 = 31 is the byte after the 14-byte Ethernet header and the first 16
  // bytes of the IPX header, which is where the destination socket starts.
  NetOffset = 15;
  EXPECT_EQ(EtherTypeFamily(0x8137), pfNetBiosIpx);
  // One byte further the socket read begins with 55 instead of 04, so it no longer matches 0x0455.
  NetOffset = 16;
  EXPECT_EQ(EtherTypeFamily(0x8137), pfIpx);
  // A NetOffset no frame can have reads zeros, never outside the buffer.
  NetOffset = 0xFFFF;
  EXPECT_EQ(EtherTypeFamily(0x8137), pfIpx);
  // With NetOffset 0 there is no LLC header in front of the network layer, so E0 cannot meet its
  // control byte 03 and yields pfOther.
  NetOffset = 0;
  EXPECT_EQ(SapFamily(0xE0), pfOther);
}

// One row per length and status. The value in fragments also tells which LastFragmentFrame to
// expect, and station tells whether the addresses enter the station tree.
struct TBandCase {
  const char* name;
  int length;
  uint16_t status;
  int bin;
  int runts, longFrames, fcs, fragments;
  TFrameClass cls;
  bool station;
};

TEST_F(EthernetDecode, LengthBandsAndErrorCounters) {
  // The edges are 18 bytes for a station, 64 for the end of the runts and 1518 for the last length
  // that is not long. A fragment is a runt that also has an error, so 60 bytes with a bad FCS adds
  // to three counters: runts, FCS errors and fragments. Alignment errors are counted together with
  // FCS errors.
  const TBandCase cases[] = {
      {"17 bytes: runt, no station", 17, 0, 0, 1, 0, 0, 0, fcGood, false},
      {"18 bytes: runt with a station", 18, 0, 0, 1, 0, 0, 0, fcGood, true},
      {"60 bytes, bad FCS: collision fragment", 60, fsFcsError, 0, 1, 0, 1, 1, fcBadFcs, true},
      {"63 bytes", 63, 0, 0, 1, 0, 0, 0, fcGood, true},
      {"64 bytes", 64, 0, 1, 0, 0, 0, 0, fcGood, true},
      {"255 bytes", 255, 0, 1, 0, 0, 0, 0, fcGood, true},
      {"256 bytes", 256, 0, 2, 0, 0, 0, 0, fcGood, true},
      {"1518 bytes", 1518, 0, 6, 0, 0, 0, 0, fcGood, true},
      // Only a length above 1518 is long, with a bad FCS as with a good one.
      {"1517 bytes, bad FCS", 1517, fsFcsError, 6, 0, 0, 1, 0, fcBadFcs, true},
      {"1518 bytes, bad FCS", 1518, fsFcsError, 6, 0, 0, 1, 0, fcBadFcs, true},
      {"1519 bytes", 1519, 0, 7, 0, 1, 0, 0, fcGood, true},
      {"1519 bytes, bad FCS", 1519, fsFcsError, 7, 0, 1, 1, 0, fcBadFcs, true},
      {"alignment error, good length", 100, fsAlignError, 1, 0, 0, 1, 0, fcBadFcs, true},
      {"alignment error, 40 bytes", 40, fsAlignError, 0, 1, 0, 1, 1, fcBadFcs, true},
  };
  for (const TBandCase& c : cases) {
    SCOPED_TRACE(c.name);
    BeginRead(mtEthernet);
    // The same large frame serves every row; only the reported length and the status differ.
    Decode(EthernetII(kB, kA, 0x0800, TBytes(1600, 0)), c.length, c.status);
    EXPECT_EQ(LengthHistogram[c.bin], 1);
    EXPECT_EQ(FrameStats[siRunts].Value, c.runts);
    EXPECT_EQ(FrameStats[siLongFrames].Value, c.longFrames);
    EXPECT_EQ(FrameStats[siFcsErrors].Value, c.fcs);
    EXPECT_EQ(FrameStats[siFragments].Value, c.fragments);
    EXPECT_EQ(FrameDecode.Class, c.cls);
    // The retransmit window is the two frames after the last fragment. Starting at -2 puts that
    // window at -1 and 0, so frame 1 is outside it; a start of 0 would wrongly include frames 1
    // and 2.
    EXPECT_EQ(LastFragmentFrame, c.fragments ? 1 : -2);
    EXPECT_EQ(FrameStats[siFrames].Value, 1);
    EXPECT_EQ(FrameStats[siSmallest].Value, c.length);
    EXPECT_EQ(FrameStats[siLargest].Value, c.length);
    // Sender and receiver each become a station.
    EXPECT_EQ(StationCount, c.station ? 2 : 0);
    if (c.station) {
      const TStationNode* a = MacTreeFind(kA.data(), 6);
      ASSERT_NE(a, nullptr);
      EXPECT_EQ(a->Classes, 1u << c.cls);
      EXPECT_EQ(a->FcsErrors, c.fcs);
    } else {
      // At 17 bytes the type field is not evaluated: the frame goes to pfOther and no
      // encapsulation is counted.
      EXPECT_EQ(ProtocolStats[pfOther].Frames, 1);
      EXPECT_EQ(FrameStats[siEthernetII].Value, 0);
    }
  }
}

TEST_F(EthernetDecode, TheTwoGoodFramesAfterAFragmentCountAsRetransmits) {
  const TMac c = Mac(0x0000'0C00'0003);
  const TBytes frame = TBytes(64, 0);
  struct TStep {
    TMac src;
    int length;
    uint16_t status;
  };
  const TStep steps[] = {
      {kA, 60, fsFcsError},  // frame 1: fragment
      {kB, 64, 0},           // frame 2: retransmit
      {c, 64, fsFcsError},   // frame 3: within the window but bad: not one
      {kB, 64, 0},           // frame 4: outside the window
      {c, 64, 0},            // frame 5
  };
  for (const TStep& s : steps) Decode(EthernetII(kB, s.src, 0x0800, frame), s.length, s.status);
  // Frame 3 is bad but 64 bytes long, so it is no fragment and does not open a new window.
  EXPECT_EQ(LastFragmentFrame, 1);
  EXPECT_EQ(MacTreeFind(kA.data(), 6)->Retransmits, 0);
  EXPECT_EQ(MacTreeFind(kB.data(), 6)->Retransmits, 1);
  EXPECT_EQ(MacTreeFind(c.data(), 6)->Retransmits, 0);
  // The bad frame is no retransmit but still adds to its sender's errors.
  EXPECT_EQ(MacTreeFind(c.data(), 6)->FcsErrors, 1);

  // Two good frames right after: both count.
  BeginRead(mtEthernet);
  Decode(EthernetII(kB, kA, 0x0800, frame), 60, fsFcsError);
  Decode(EthernetII(kA, kB, 0x0800, frame), 64);
  Decode(EthernetII(kA, c, 0x0800, frame), 64);
  // Third frame after the fragment and therefore outside the window: c sends two good frames but
  // gets one retransmit.
  Decode(EthernetII(kA, c, 0x0800, frame), 64);
  EXPECT_EQ(MacTreeFind(kB.data(), 6)->Retransmits, 1);
  EXPECT_EQ(MacTreeFind(c.data(), 6)->Retransmits, 1);
  EXPECT_EQ(FrameStats[siFragments].Value, 1);
}

TEST_F(EthernetDecode, GroupFramesSplitIntoBroadcastsAndMulticasts) {
  const TMac multicast = Mac(0x0100'5E00'0001);
  const TMac oddFirstByte = Mac(0xFF00'0000'0001);  // first byte FF: a broadcast
  Decode(EthernetII(kBroadcast, kA, 0x0806, TBytes(46, 0)), 64);
  Decode(EthernetII(oddFirstByte, kA, 0x0806, TBytes(46, 0)), 90);
  Decode(EthernetII(multicast, kA, 0x0800, TBytes(46, 0)), 80);
  Decode(EthernetII(multicast, kA, 0x0800, TBytes(46, 0)), 70);
  Decode(EthernetII(kB, kA, 0x0800, TBytes(46, 0)), 200);
  // A frame too short for a station still counts as a group frame.
  Decode(EthernetII(multicast, kA, 0x0800), 17);

  EXPECT_EQ(FrameStats[siBroadcasts].Value, 2);
  EXPECT_EQ(FrameStats[siLargestBroadcast].Value, 90);
  EXPECT_EQ(FrameStats[siMulticasts].Value, 3);
  EXPECT_EQ(FrameStats[siLargestMulticast].Value, 80);
  EXPECT_EQ(SliceBcastFrames, 2);
  // 64 + 90 = 154.
  EXPECT_EQ(SliceBcastBytes, 154);
  EXPECT_EQ(SliceMcastFrames, 3);
  // 80 + 70 + 17 = 167; with the 154 broadcast bytes and the 200-byte frame to kB the slice comes
  // to 521.
  EXPECT_EQ(SliceMcastBytes, 167);
  EXPECT_EQ(SliceFrames, 6);
  EXPECT_EQ(SliceBytes, 521);
  EXPECT_EQ(ProtocolStats[pfArp].GroupFrames, 2);
  // The 17-byte multicast is too short to be decoded, so it counts under pfOther and not under
  // pfIp.
  EXPECT_EQ(ProtocolStats[pfIp].GroupFrames, 2);
  EXPECT_EQ(ProtocolStats[pfIp].Frames, 3);
  EXPECT_EQ(ProtocolStats[pfOther].GroupFrames, 1);
  // Four of the five group frames, because the 17-byte one is not credited to a station.
  EXPECT_EQ(MacTreeFind(kA.data(), 6)->GroupSent, 4);
  EXPECT_EQ(FrameStats[siSmallest].Value, 17);
  EXPECT_EQ(FrameStats[siLargest].Value, 200);
}

// Through the readers' delivery path: a frame whose bytes stop after the
// addresses and length field must not take its LLC header from the frame
// before it.
TEST_F(EthernetDecode, ANotFullyStoredFrameNeverSeesTheBytesOfTheFrameBefore) {
  // DeliverFrame hands the frame to FrameHandler, so the test means nothing unless that is
  // ProcessFrame.
  ASSERT_EQ(FrameHandler, &ProcessFrame);
  const TBytes snap = Sized(EthernetSnap(kB, kA, 0x809B), 100);
  SetFrameLengths(100, 100);
  StoreFrameBytes(snap.data(), int64_t(snap.size()));
  DeliverFrame(false);
  // The frame is reported as 64 bytes long, but just 14 are stored: two addresses of 6 bytes and
  // the length field.
  SetFrameLengths(64, 14);
  StoreFrameBytes(snap.data(), 14);
  DeliverFrame(false);
  EXPECT_EQ(FrameNo, 2);
  // If the AA AA of the first frame were still in the buffer, the second would count as SNAP too.
  // The missing bytes must read as zeros, which makes it LLC with DSAP 0.
  EXPECT_EQ(FrameStats[siSnap].Value, 1);
  EXPECT_EQ(FrameStats[siLlc].Value, 1);
  EXPECT_EQ(FrameDecode.Family, pfOther);  // DSAP 0
  EXPECT_EQ(ProtocolStats[pfAppletalk].Frames, 1);
}

TEST_F(EthernetDecode, PeekModeOnlyCountsTheFrame) {
  PeekMode = true;
  EXPECT_TRUE(Decode(EthernetII(kB, kA, 0x0800, TBytes(46, 0))));
  EXPECT_EQ(FrameNo, 1);
  EXPECT_EQ(ProgressFrameCount, 1);
  EXPECT_EQ(FrameStats[siFrames].Value, 0);
  EXPECT_EQ(StationCount, 0);
  // The smallest length keeps its start value, so a peeked frame leaves no trace in the
  // statistics.
  EXPECT_EQ(FrameStats[siSmallest].Value, kSmallestStart);
}

TEST_F(EthernetDecode, AStopRequestMadeWhileEventsArePumpedEndsTheReadAfterThatFrame) {
  bool stopClicked = false;
  int pumped = 0;
  SetEventPumpHandler([&] {
    ++pumped;
    stopClicked = true;  // the Stop button was pressed meanwhile
  });
  // Asked after the events were pumped for the same frame; asking before would see false and let
  // the read go on for another frame.
  ReadStopRequest = [&] { return stopClicked; };
  EXPECT_FALSE(Decode(EthernetII(kB, kA, 0x0800, TBytes(46, 0))));
  EXPECT_EQ(pumped, 1);
  EXPECT_TRUE(StopReading);
  EXPECT_EQ(FrameStats[siFrames].Value, 1);  // the frame itself is counted
  EXPECT_EQ(FrameNo, 1);
}

TEST_F(EthernetDecode, FramesOfOtherMediaAreCountedButNotDecoded) {
  // Replaces the Ethernet read begun by the fixture.
  BeginRead(mtFddi);
  Decode(EthernetII(kB, kA, 0x0800, TBytes(46, 0)), 100);
  EXPECT_EQ(FrameStats[siFrames].Value, 1);
  EXPECT_EQ(ProtocolStats[pfOther].Frames, 1);
  EXPECT_EQ(StationCount, 0);
  EXPECT_EQ(FrameStats[siEthernetII].Value, 0);
  int histogram = 0;
  for (int b : LengthHistogram) histogram += b;
  // Without decoding, no length band is filled either.
  EXPECT_EQ(histogram, 0);
}

TEST_F(EthernetDecode, FramesCloseTheirSliceBeforeTheyAreCounted) {
  Decode(EthernetII(kB, kA, 0x0800, TBytes(46, 0)), 100, 0, 0.0);
  Decode(EthernetII(kB, kA, 0x0800, TBytes(46, 0)), 200, 0, 500000.0);
  // This frame, at time 1000000, ends the slice begun at 0. The slice closes first with 100 + 200
  // = 300 bytes and two frames, and the new one starts with this frame's own 300 bytes. Counting
  // before closing would give 600 bytes and a peak of 3.
  Decode(EthernetII(kB, kA, 0x0800, TBytes(46, 0)), 300, 0, 1000000.0);
  EXPECT_EQ(SliceCount, 1);
  EXPECT_EQ(TraceBytes, 300);
  EXPECT_EQ(SliceFrames, 1);
  EXPECT_EQ(SliceBytes, 300);
  EXPECT_EQ(PeakStats[piPeakFramesPerSec].Value, 2);
}

}  // namespace
