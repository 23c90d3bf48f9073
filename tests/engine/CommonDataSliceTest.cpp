// Statistics store: slice accounting, the trace clock, length bins, link
// rates, the reset, and the vendor-table search.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/CommonData.h"
#include "engine/Trace.h"
#include "engine/TraceModel.h"

namespace {

// Drives the statistics globals by hand: frames pass through the trace clock, are added to the
// running slice, and become peaks and averages when the slice closes. A slice closes when a frame
// arrives a slice length or more after it began, and the last one has to be closed explicitly
// before the final figures are read. Other tests cover link rates, length bins, the reset and the
// vendor search. The state is global, so each group sets it up and puts it back. Timestamps are
// microseconds, hence this constant.
constexpr double kSecond = 1000000.0;

// Feeds frames through the clock and then counts them as the frame
// processing does, so each frame lands in the slice the clock chose.
class SliceAccounting : public ::testing::Test {
 protected:
  // Also called by hand between table rows, so it has to restore whatever a row may have changed.
  // ResetStatistics keeps the line rate, which is why the speed is set here explicitly.
  void SetUp() override {
    MediaType = mtEthernet;
    SliceLength = kSecond;
    FrameNo = 0;
    SetLinkSpeed(10);
    ResetStatistics();
  }

  // Leave the shared state as a fresh process has it.
  void TearDown() override {
    MediaType = mtEthernet;
    FrameNo = 0;
    PrevTimestamp = 0;
    FrameRec.Timestamp = 0;
    FrameRec.Length = 0;
    SetLinkSpeed(0);
    ResetStatistics();
  }

  // Stands in for the decoder. Lengths must fit 16 bits for FrameRec, while the counters add the
  // unshortened int.
  void Frame(double timestamp, int length, bool broadcast = false) {
    FrameNo += 1;
    FrameRec.Timestamp = timestamp;
    FrameRec.Length = static_cast<uint16_t>(length);
    // Must run before the counters change: a frame that starts a new slice first closes the old
    // one, and counting it earlier would credit it to the wrong slice.
    UpdateTraceClock();
    FrameStats[siFrames].Value += 1;
    SliceFrames += 1;
    SliceBytes += length;
    // The smallest length starts at -60000, so the absolute value lets the first ordinary frame
    // replace it: 200 is below 60000 and is stored.
    if (length < std::llabs(FrameStats[siSmallest].Value)) FrameStats[siSmallest].Value = length;
    if (length > FrameStats[siLargest].Value) FrameStats[siLargest].Value = length;
    // Broadcasts are added to the group counters on top of the overall ones, not instead of them.
    if (broadcast) {
      FrameStats[siBroadcasts].Value += 1;
      SliceBcastFrames += 1;
      SliceBcastBytes += length;
    }
  }

  // The frames share one timestamp, so they land in the same slice.
  void Frames(int count, double timestamp, int length, bool broadcast = false) {
    for (int i = 0; i < count; ++i) Frame(timestamp, length, broadcast);
  }

  // What the reading driver does after the last frame.
  void Finish() { CloseSlice(); }
};

TEST_F(SliceAccounting, SliceUtilisationRoundsHalvesToEven) {
  struct Case {
    int frames;
    int length;
    int64_t utilisation;
  };
  // 10 Mbit/s Ethernet: U = (frames x 20 + bytes) x 100 / 1,250,000.
  const Case cases[] = {
      {1000, 1000, 82},  // 81.6
      {1, 6230, 0},      // 0.5
      {1, 18730, 2},     // 1.5
      {1, 31230, 2},     // 2.5
      {2, 21855, 4},     // 3.5
  };
  for (const Case& c : cases) {
    // Starts each row from empty statistics, since peaks would otherwise carry over from the row
    // before.
    SetUp();
    Frames(c.frames, 0, c.length);
    Finish();
    EXPECT_EQ(PeakStats[piPeakUtilization].Value, c.utilisation) << c.frames << " x " << c.length;
  }
}

TEST_F(SliceAccounting, AverageLengthRoundsHalvesToEven) {
  struct Case {
    int first, second;
    int64_t average;
  };
  // 201 / 2 = 100.5 goes down to the even 100, and 203 / 2 = 101.5 goes up to the even 102. The
  // third row divides evenly.
  const Case cases[] = {{100, 101, 100}, {101, 102, 102}, {64, 66, 65}};
  for (const Case& c : cases) {
    SetUp();
    Frame(0, c.first);
    Frame(0.5 * kSecond, c.second);
    Finish();
    EXPECT_EQ(FrameStats[siAverageLength].Value, c.average) << c.first << "," << c.second;
  }
}

TEST_F(SliceAccounting, AveragesAndPeaksOverSeveralSlices) {
  Frames(500, 0, 1000);                 // U 40.8 -> 41
  Frames(150, 1.0 * kSecond, 1000);     // together with the broadcasts: U 20.4 -> 20
  Frames(100, 1.5 * kSecond, 1000, true);
  Frames(1000, 2.0 * kSecond, 1000);    // U 81.6 -> 82
  Finish();

  // The frames at 1.0 s and 2.0 s each close the slice before them and Finish closes the third.
  // Those at 1.5 s join the second slice.
  EXPECT_EQ(SliceCount, 3);
  EXPECT_EQ(TraceBytes, 1750000);
  EXPECT_EQ(TraceBcastBytes, 100000);
  // Bytes only: 1,750,000 x 100 / 1,250,000 / 3 = 46.7.
  EXPECT_EQ(PeakStats[piAvgUtilization].Value, 47);
  // Group bytes with their overhead: (100,000 + 100 x 20) x 100 / 1,250,000 / 3 = 2.72.
  EXPECT_EQ(PeakStats[piAvgGroupUtilization].Value, 3);
  EXPECT_EQ(PeakStats[piPeakUtilization].Value, 82);
  EXPECT_EQ(PeakStats[piPeakBroadcastUtilization].Value, 8);  // 102,000 / 12,500
  EXPECT_EQ(PeakStats[piPeakBytesPerSec].Value, 1000000);
  EXPECT_EQ(PeakStats[piPeakFramesPerSec].Value, 1000);
  // Group peaks come from the second slice, the one holding the 100 broadcasts, while the overall
  // peaks come from the third.
  EXPECT_EQ(PeakStats[piPeakGroupBytesPerSec].Value, 100000);
  EXPECT_EQ(PeakStats[piPeakGroupFramesPerSec].Value, 100);
  EXPECT_EQ(FrameStats[siAverageLength].Value, 1000);
  // Closing a slice also empties its running counters, ready for the next one.
  EXPECT_EQ(SliceFrames, 0);
  EXPECT_EQ(SliceBytes, 0);
}

TEST_F(SliceAccounting, TokenRingCountsOneByteOverheadPerFrame) {
  MediaType = mtTokenRing;
  // 4 Mbit/s is 500,000 bytes a second, the divisor used below. Ethernet's 20 bytes per frame
  // would give 204 instead of 200.
  SetLinkSpeed(4);
  Frames(1000, 0, 1000);
  Finish();
  // (1000 x 1 + 1,000,000) x 100 / 500,000 = 200.2: no longer clipped to a byte or word.
  EXPECT_EQ(PeakStats[piPeakUtilization].Value, 200);
}

TEST_F(SliceAccounting, IdleGapClosesOneSliceNotOnePerSecond) {
  struct Step {
    double seconds;
    int32_t slicesAfter;
  };
  // The frame at 5.0 s closes the slice begun at 1.0 s and no empty ones for the seconds between,
  // so the count goes from 1 to 2.
  const Step steps[] = {{0.0, 0}, {0.5, 0}, {1.0, 1}, {5.0, 2}};
  for (const Step& s : steps) {
    Frame(s.seconds * kSecond, 100);
    EXPECT_EQ(SliceCount, s.slicesAfter) << "frame at " << s.seconds << " s";
  }
  // Frames at 0 and 0.5 s share the first slice; the frame at 1.0 s belongs to the next.
  EXPECT_EQ(PeakStats[piPeakFramesPerSec].Value, 2);  // the first slice
  Finish();
  EXPECT_EQ(SliceCount, 3);
  EXPECT_DOUBLE_EQ(TraceElapsed, 5.0 * kSecond);
}

TEST_F(SliceAccounting, MidnightWrapKeepsSlicesClosing) {
  struct Step {
    double timestamp;
    double elapsed;
    int32_t slicesAfter;
  };
  // A day has 86,400,000,000 us. Crossing midnight adds 100,000 before it and 100,000 after it,
  // taking the elapsed time from 400,000 to 600,000. The slice then closes when the elapsed time
  // reaches 1,000,000, as it would without the wrap.
  const Step steps[] = {
      {86399500000.0, 0, 0},
      {86399900000.0, 400000, 0},
      {100000.0, 600000, 0},  // midnight
      {500000.0, 1000000, 1},
      {1400000.0, 1900000, 1},
      {1600000.0, 2100000, 2},
      {2000000.0, 2500000, 2},
  };
  for (const Step& s : steps) {
    Frame(s.timestamp, 100);
    EXPECT_DOUBLE_EQ(TraceElapsed, s.elapsed) << "at " << s.timestamp;
    EXPECT_EQ(SliceCount, s.slicesAfter) << "at " << s.timestamp;
  }
  Finish();
  EXPECT_EQ(SliceCount, 3);
}

TEST_F(SliceAccounting, BackwardStepsOfTheClock) {
  struct Case {
    const char* what;
    double first, second;
    double elapsed;
    // After jitter this keeps the higher stamp, so the time between the two stamps is not counted
    // twice when the clock moves on. After a midnight or a running count stepping back it takes
    // the new stamp.
    double prev;  // PrevTimestamp afterwards
    int32_t slices;
  };
  // A step back of 60 s or more counts as midnight: from 100 s to 40 s adds 86,400 - 60 = 86,340
  // s. At 59.9 s back the clock still stands.
  const Case cases[] = {
      {"one midnight", 86399900000.0, 100000.0, 200000.0, 100000.0, 0},
      {"midnight from late in the day", 86399990000.0, 5000000.0, 5010000.0, 5000000.0, 1},
      // Short steps back are jitter between capture queues: the clock stands.
      {"2 us back", 10000000.0, 9999998.0, 0.0, 10000000.0, 0},
      {"1 ms back", 10000000.0, 9999000.0, 0.0, 10000000.0, 0},
      {"59.9 s back", 100000000.0, 40100000.0, 0.0, 100000000.0, 0},
      {"a minute back is a midnight", 100000000.0, 40000000.0, 86340000000.0, 40000000.0, 1},
      {"61 s back is a midnight", 100000000.0, 39000000.0, 86339000000.0, 39000000.0, 1},
      // A running count past a day that steps back has no span to add.
      {"running count steps back", 200000000000.0, 100000000000.0, 0.0, 100000000000.0, 0},
  };
  for (const Case& c : cases) {
    SetUp();
    Frame(c.first, 100);
    Frame(c.second, 100);
    EXPECT_DOUBLE_EQ(TraceElapsed, c.elapsed) << c.what;
    EXPECT_DOUBLE_EQ(PrevTimestamp, c.prev) << c.what;
    EXPECT_EQ(SliceCount, c.slices) << c.what;
  }
}

TEST_F(SliceAccounting, JitterLeavesDurationSlicesAndAveragesAsWithout) {
  struct Figures {
    double elapsed;
    int32_t slices;
    int64_t avgUtil, avgGroup, peakUtil, peakFrames;
  };
  // Nine seconds of traffic, 40 frames a second; with jitter every fifth
  // frame is stamped a little before the one ahead of it.
  auto run = [&](bool jitter) {
    SetUp();
    // 361 frames at 25 ms spacing put the last one exactly 9 s after the first.
    for (int i = 0; i < 9 * 40 + 1; ++i) {
      double t = 50000000.0 + i * 25000.0;
      // Moves the frame 3 us before its predecessor. Frames that open a new second have an index
      // divisible by 40, so they are never shifted and both runs close slices at the same frames.
      if (jitter && i % 5 == 4) t -= 25000.0 + 3.0;
      Frame(t, 500 + (i % 7) * 100, i % 11 == 0);
    }
    Finish();
    return Figures{TraceElapsed, SliceCount, PeakStats[piAvgUtilization].Value,
                   PeakStats[piAvgGroupUtilization].Value, PeakStats[piPeakUtilization].Value,
                   PeakStats[piPeakFramesPerSec].Value};
  };
  const Figures plain = run(false);
  const Figures jittered = run(true);
  EXPECT_DOUBLE_EQ(plain.elapsed, 9.0 * kSecond);
  EXPECT_DOUBLE_EQ(jittered.elapsed, plain.elapsed);
  EXPECT_EQ(jittered.slices, plain.slices);
  // Nine slices close at the whole seconds and Finish closes the tenth, which holds the last
  // frame.
  EXPECT_EQ(plain.slices, 10);
  EXPECT_EQ(jittered.avgUtil, plain.avgUtil);
  EXPECT_EQ(jittered.avgGroup, plain.avgGroup);
  EXPECT_EQ(jittered.peakUtil, plain.peakUtil);
  EXPECT_EQ(jittered.peakFrames, plain.peakFrames);
  // Guards against the comparisons above passing merely because both runs measured nothing.
  EXPECT_GT(plain.avgUtil, 0);
}

TEST_F(SliceAccounting, EmptyTrace) {
  // Closing counts a slice even without frames. The average must then come out as 0 and the
  // smallest length keeps its starting value.
  Finish();
  EXPECT_EQ(SliceCount, 1);
  EXPECT_EQ(FrameStats[siSmallest].Value, -60000);
  EXPECT_EQ(FrameStats[siAverageLength].Value, 0);
  for (int i : {piAvgUtilization, piPeakUtilization, piAvgGroupUtilization, piPeakBroadcastUtilization}) {
    EXPECT_EQ(PeakStats[i].Value, 0) << i;
  }
}

TEST_F(SliceAccounting, OneFrameTrace) {
  Frame(12345678.0, 200);
  EXPECT_EQ(SliceCount, 0);
  Finish();
  EXPECT_EQ(SliceCount, 1);
  EXPECT_EQ(FrameStats[siSmallest].Value, 200);
  EXPECT_EQ(FrameStats[siLargest].Value, 200);
  EXPECT_EQ(FrameStats[siAverageLength].Value, 200);
  // The first frame only sets the starting point, so its own timestamp adds nothing to the elapsed
  // time.
  EXPECT_EQ(TraceElapsed, 0.0);
}

TEST_F(SliceAccounting, LineSpeedsWithoutATableEntry) {
  struct Case {
    int32_t mbps;
    int64_t linkBytes;
    int64_t utilisation;  // one slice of 1000 frames of 1000 bytes
  };
  const Case cases[] = {
      {45, 5625000, 18},  // 1,020,000 x 100 / 5,625,000 = 18.1
      {10, 1250000, 82},
      {0, 0, 0},  // below 1 Mbit/s: nothing to divide by
  };
  for (const Case& c : cases) {
    SetUp();
    // Has to follow SetUp, which sets 10 Mbit/s.
    SetLinkSpeed(c.mbps);
    EXPECT_EQ(LinkBytesPerSec, c.linkBytes) << c.mbps;
    EXPECT_EQ(ProcessedSpeed, c.mbps);
    Frames(1000, 0, 1000);
    Finish();
    EXPECT_EQ(PeakStats[piPeakUtilization].Value, c.utilisation) << c.mbps;
  }
}

TEST(LinkRate, EverySpeedIsMbpsTimes125000) {
  struct Case {
    int64_t mbps;
    int64_t bytesPerSec;
  };
  // Zero and negative speeds both give a rate of 0, the value for which utilisation is reported as
  // 0.
  const Case cases[] = {{4, 500000},     {10, 1250000},      {16, 2000000},
                        {45, 5625000},   {100, 12500000},    {1000, 125000000},
                        {10000, 1250000000}, {0, 0},         {-3, 0}};
  for (const Case& c : cases) EXPECT_EQ(LinkBytesPerSecFor(c.mbps), c.bytesPerSec) << c.mbps;
}

TEST_F(SliceAccounting, ByteSumsOfOneSliceDoNotWrap) {
  // 70,000 maximum frames within one slice: 2,293,760,000 bytes, past 2^31.
  Frames(70000, 0, 32768);
  Finish();
  // The braces make the first factor 64 bits wide, so the product 2,293,760,000 is not computed in
  // int.
  const int64_t bytes = int64_t{70000} * 32768;
  EXPECT_EQ(TraceBytes, bytes);
  EXPECT_EQ(PeakStats[piPeakBytesPerSec].Value, bytes);
  // (70,000 x 20 + bytes) x 100 / 1,250,000 = 183,612.8: wider than 16 bits.
  EXPECT_EQ(PeakStats[piPeakUtilization].Value, 183613);
  EXPECT_EQ(FrameStats[siAverageLength].Value, 32768);
}

TEST(LengthBins, EthernetAndTokenRingBands) {
  struct Case {
    int64_t length;
    bool tokenRing;
    int bin;
  };
  // Rows sit on both sides of the band edges: on Ethernet 1518 is the last length in bin 6, and on
  // Token Ring 4097 is the last in bin 16. Longer frames fall in the final bin, 7 or 17.
  const Case cases[] = {
      {0, false, 0},     {63, false, 0},    {64, false, 1},    {255, false, 1},
      {256, false, 2},   {1518, false, 6},  {1519, false, 7},  {32768, false, 7},
      {63, true, 0},     {64, true, 1},     {4095, true, 16},  {4096, true, 16},
      {4097, true, 16},  {4098, true, 17},  {5000, true, 17},  {32768, true, 17},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LengthBin(c.length, c.tokenRing), c.bin) << c.length << (c.tokenRing ? " TR" : " E");
  }
}

TEST(ResetStatistics, EmptiesTheStoreAndKeepsSettingsAndLineRate) {
  SetLinkSpeed(100);
  ThresholdTCPSlowAck = 999;
  OUITable.assign(2, TOUIEntry{});
  OUICount = 1;
  ServerPortSet.set(80);
  // Filling the counters with 5 makes a field that the reset misses show up below.
  for (auto& e : FrameStats) e.Value = 5;
  for (auto& e : PeakStats) e.Value = 5;
  for (auto& e : SoftErrorTotals) e.Value = 5;
  for (auto& p : ProtocolStats) p = TProtocolStat{5, 5, 5, 0x1F};
  for (auto& b : LengthHistogram) b = 5;
  SliceCount = SliceFrames = SliceBcastFrames = SliceMcastFrames = 5;
  SliceBytes = SliceBcastBytes = SliceMcastBytes = 5;
  TraceBytes = TraceBcastBytes = TraceMcastBytes = 5;

  ResetStatistics();

  // The smallest length is the one slot that does not reset to 0; Frame relies on its starting
  // value.
  for (int i = 0; i < kFrameStatSlots; ++i) EXPECT_EQ(FrameStats[i].Value, i == siSmallest ? -60000 : 0) << i;
  for (const auto& e : PeakStats) EXPECT_EQ(e.Value, 0);
  for (const auto& e : SoftErrorTotals) EXPECT_EQ(e.Value, 0);
  for (const auto& p : ProtocolStats) {
    EXPECT_EQ(p.Frames, 0);
    EXPECT_EQ(p.GroupFrames, 0);
    EXPECT_EQ(p.Bytes, 0);
    EXPECT_EQ(p.Encaps, 0);
  }
  for (int32_t b : LengthHistogram) EXPECT_EQ(b, 0);
  EXPECT_EQ(SliceCount + SliceFrames + SliceBcastFrames + SliceMcastFrames, 0);
  EXPECT_EQ(SliceBytes + SliceBcastBytes + SliceMcastBytes, 0);
  EXPECT_EQ(TraceBytes + TraceBcastBytes + TraceMcastBytes, 0);

  // 100 Mbit/s times 125,000 survives the reset, as do the threshold, the vendor count and the
  // server ports.
  EXPECT_EQ(LinkBytesPerSec, 12500000);
  EXPECT_EQ(ProcessedSpeed, 100);
  EXPECT_EQ(ThresholdTCPSlowAck, 999);
  EXPECT_EQ(OUICount, 1);
  EXPECT_TRUE(ServerPortSet.test(80));

  // This test has no fixture to clean up after it, so it puts the shared settings back itself.
  ThresholdTCPSlowAck = 250;
  SetLinkSpeed(0);
  OUITable.clear();
  OUICount = 0;
  ServerPortSet.reset();
}

class VendorTable : public ::testing::Test {
 protected:
  void TearDown() override {
    OUITable.clear();
    OUICount = 0;
  }
  // Codes must be given in ascending order for the binary search. Entry 0 is a filler, which frees
  // index 0 to mean not found, and OUICount leaves it out.
  static void Load(const std::vector<std::array<uint8_t, 3>>& codes) {
    OUITable.assign(1, TOUIEntry{});
    for (const auto& code : codes) OUITable.push_back(TOUIEntry{code, "V"});
    OUICount = static_cast<int32_t>(codes.size());
  }
};

TEST_F(VendorTable, NothingIsFoundBeforeTheTableIsLoaded) {
  const uint8_t key[3] = {0x00, 0x00, 0x0C};
  OUITable.clear();
  OUICount = 0;
  EXPECT_EQ(LookupOUI(key), 0);
  // A count that claims more than the table holds searches only what exists.
  OUICount = 500;
  EXPECT_EQ(LookupOUI(key), 0);
  EXPECT_EQ(LookupOUI(nullptr), 0);
}

TEST_F(VendorTable, BinarySearchFindsEveryEntryAndMissesTheGaps) {
  Load({{0x00, 0x00, 0x0C}, {0x00, 0x00, 0x1B}, {0x00, 0x60, 0x08}, {0x08, 0x00, 0x20}, {0xFF, 0x00, 0x01}});
  struct Case {
    std::array<uint8_t, 3> key;
    int32_t index;
  };
  // The misses lie below the first code, just after the second, between 08 and FF, and above the
  // last. The key starting with 80 also shows that bytes compare as unsigned.
  const Case cases[] = {
      {{0x00, 0x00, 0x0C}, 1}, {{0x00, 0x00, 0x1B}, 2}, {{0x00, 0x60, 0x08}, 3},
      {{0x08, 0x00, 0x20}, 4}, {{0xFF, 0x00, 0x01}, 5}, {{0x00, 0x00, 0x00}, 0},
      {{0x00, 0x00, 0x1C}, 0}, {{0xFF, 0xFF, 0xFF}, 0}, {{0x80, 0x00, 0x00}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LookupOUI(c.key.data()), c.index) << int(c.key[0]) << "-" << int(c.key[1]) << "-" << int(c.key[2]);
  }
  // A shorter count hides the later entries.
  OUICount = 2;
  // That key is entry 4, still in the table but beyond the count of 2.
  EXPECT_EQ(LookupOUI(cases[3].key.data()), 0);
}

}  // namespace
