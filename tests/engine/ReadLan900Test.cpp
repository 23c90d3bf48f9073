// LAN900 reader: the ring of segments and its header checks, record fields,
// tick time stamps and their backward steps, the medium probe through the
// real reader, and damaged files.
#include <gtest/gtest.h>

#include "ReadPcapTestKit.h"
#include "engine/ReadLan900.h"

namespace {

using namespace readkit;

constexpr size_t kSeg = 65536;
constexpr double kTenOClock = 36000.0 * 1e6;
constexpr int64_t kTicksPerDay = 103090814976;

// The engine's clock keeps the previous frame's time for the reader; a
// recording handler has to do the same.
bool ClockedHandler(int32_t& frameNo) {
  const bool stop = RecordingHandler(frameNo);
  PrevTimestamp = FrameRec.Timestamp;
  return stop;
}

struct TLan900Result : TReadResult {
  bool Empty = false;
};

TLan900Result ReadLan900As(const std::string& path, TMediaType media) {
  TLan900Result r;
  struct TRestore {
    TFrameHandler saved = FrameHandler;
    ~TRestore() {
      CloseTraceFile();
      FreeTraceBuffers();
      FrameHandler = saved;
      readkit::Current = nullptr;
    }
  } restore;
  Current = &r;
  FrameHandler = ClockedHandler;
  TraceFileName = path;
  TraceType = ttLan900;
  MediaType = media;
  InitTraceRead();
  ReadTrace(true, false);
  r.Empty = EmptyTrace;
  ReadTrace(false, false);
  r.ReadError = ReadError;
  r.EndOfTrace = EndOfTrace;
  r.TotalFrames = TotalFrames;
  return r;
}

std::vector<uint16_t> LengthsOf(const TReadResult& r) {
  std::vector<uint16_t> v;
  for (const auto& f : r.Frames) v.push_back(f.Length);
  return v;
}

void PutTicks(std::string& s, size_t record, int64_t ticks) {
  PutU32(s, record + 5, uint32_t(ticks >> 16));
  PutU16(s, record + 9, uint16_t(ticks));
}

// Offsets of the frame records of the given segments, in that order.
std::vector<size_t> FrameRecords(const std::string& s, const std::vector<size_t>& segments) {
  std::vector<size_t> out;
  for (size_t seg : segments) {
    for (size_t at = seg * kSeg; at + 12 <= s.size() && s[at] != 0; at += 12 + U16(s, at + 2))
      if (uint8_t(s[at]) == 0x82) out.push_back(at);
  }
  return out;
}

// The fixtures' Ethernet frames by Length; the first four fill the ring.
constexpr uint16_t kE0 = 46, kE1 = 75, kE2 = 64, kE3 = 1518, kE4 = 1004;

TEST(Lan900Reader, ReadsFixturesAsDetected) {
  const std::vector<double> ethTimes = {kTenOClock + 7, kTenOClock + 250007, kTenOClock + 1999999,
                                        kTenOClock + 2000000, kTenOClock + 3123456};
  struct Case {
    const char* file;
    TMediaType media;
    int32_t speed;
    std::vector<size_t> segments;  // capture order
    std::vector<std::pair<uint16_t, uint16_t>> lengths;
    std::vector<double> times;
  } cases[] = {
      // Bodies hold the frame without its FCS: CapLen counts 4 bytes more.
      {"lan900/eth.dat", mtEthernet, 10000000, {1, 2},
       {{kE0, 46}, {kE1, 75}, {kE2, 64}, {kE3, 1518}, {kE4, 100}}, ethTimes},
      {"lan900/tr.dat", mtTokenRing, 16000000, {1}, {{83, 83}, {66, 66}}, {kTenOClock, kTenOClock + 1500000}},
      {"lan900/ring.dat", mtEthernet, 10000000, {3, 4, 1, 2}, {{kE0, 46}, {kE1, 75}, {kE2, 64}, {kE3, 1518}},
       {ethTimes.begin(), ethTimes.begin() + 4}},
  };
  for (const Case& c : cases) {
    const std::string bytes = Fixture(c.file);
    const std::string path = WriteTemp(bytes, std::string(c.file).substr(7));
    SetFileTime(path, kCaptureStart - 7200);
    bool openFailed = false, tooSmall = false, openError = false;
    ASSERT_EQ(int(DetectTraceType(path, openFailed, tooSmall)), int(ttLan900)) << c.file;
    TraceFileName = path;
    int32_t speed = 0;
    ASSERT_EQ(int(GetTraceMediaType(ttLan900, path, openError, speed)), int(c.media)) << c.file;
    EXPECT_EQ(speed, c.speed) << c.file;
    EXPECT_EQ(FrameRec.Length, c.lengths[0].first) << c.file;  // the peek leaves the first frame

    const TLan900Result r = ReadLan900As(path, c.media);
    EXPECT_FALSE(r.Empty) << c.file;
    EXPECT_FALSE(r.ReadError) << c.file;
    EXPECT_TRUE(r.EndOfTrace) << c.file;
    EXPECT_DOUBLE_EQ(CaptureDateTime, DateTimeOf(kCaptureStart - 7200)) << c.file;  // the file's date
    ASSERT_EQ(r.Frames.size(), c.lengths.size()) << c.file;
    EXPECT_EQ(r.TotalFrames, int32_t(c.lengths.size())) << c.file;
    const std::vector<size_t> records = FrameRecords(bytes, c.segments);
    ASSERT_EQ(records.size(), c.lengths.size()) << c.file;
    for (size_t i = 0; i < r.Frames.size(); ++i) {
      const TSeenFrame& f = r.Frames[i];
      EXPECT_NEAR(f.Timestamp, c.times[i], 0.5) << c.file << " " << i;
      EXPECT_EQ(f.Length, c.lengths[i].first) << c.file << " " << i;
      EXPECT_EQ(f.CapLen, c.lengths[i].second) << c.file << " " << i;
      EXPECT_EQ(f.Status, 0) << c.file << " " << i;
      EXPECT_EQ(f.Before, 0) << c.file;
      // The frame bytes are the body's after its wire length; the 4 bytes
      // past them are not in the file and are zero, whatever a longer frame
      // before left there.
      const size_t frameBytes = size_t(f.CapLen) - 4;
      EXPECT_EQ(std::string(f.Bytes.begin(), f.Bytes.begin() + long(frameBytes)),
                bytes.substr(records[i] + 14, frameBytes))
          << c.file << " " << i;
      EXPECT_EQ(f.WordAt(frameBytes + 1), 0u) << c.file << " " << i;
    }
  }
}

TEST(Lan900Reader, HeaderDecidesTheRingAndItsOrder) {
  struct Case {
    const char* what;
    uint16_t count, first, last;
    std::vector<uint16_t> table;  // segment frame counts (default 1, 1, 1, 1)
    bool empty;
    std::vector<uint16_t> lengths;
  } cases[] = {
      {"wrapped ring from segment 3", 4, 3, 2, {}, false, {kE0, kE1, kE2, kE3}},
      {"wrapped ring from segment 4", 4, 4, 3, {}, false, {kE1, kE2, kE3, kE0}},
      {"unwrapped ring: count from first and last", 99, 1, 4, {}, false, {kE2, kE3, kE0, kE1}},
      {"unwrapped ring of two", 4, 1, 2, {}, false, {kE2, kE3}},
      {"last segment 0: empty", 4, 3, 0, {}, true, {}},
      {"no segments", 0, 3, 2, {}, true, {}},
      {"first segment 0", 4, 0, 2, {}, true, {}},
      {"first segment past the ring", 4, 5, 2, {}, true, {}},
      {"ring larger than the table", 4097, 3, 2, {}, true, {}},
      {"unwrapped ring larger than the table", 4, 1, 4097, {}, true, {}},
      {"segments without frames are passed", 4, 3, 2, {0, 0, 0, 1}, false, {kE1}},
      {"no frames at all", 4, 3, 2, {0, 0, 0, 0}, false, {}},
      // Segment 3 is read on through its zero padding (records of 12 bytes),
      // which runs out of step into segment 4, to the end of the file.
      {"counts above the file's frames: read to its end", 4, 3, 2, {5, 5, 5, 5}, false, {kE0}},
  };
  for (const Case& c : cases) {
    std::string s = Fixture("lan900/ring.dat");
    PutU16(s, 40, c.count);
    PutU16(s, 42, c.first);
    PutU16(s, 44, c.last);
    for (size_t n = 0; n < c.table.size(); ++n) PutU16(s, 8238 + 2 * n, c.table[n]);
    TLan900Result r;
    ASSERT_NO_THROW(r = ReadLan900As(WriteTemp(s, "ring.dat"), mtEthernet)) << c.what;
    EXPECT_FALSE(r.Runaway) << c.what;
    EXPECT_FALSE(r.ReadError) << c.what;
    EXPECT_EQ(r.Empty, c.empty) << c.what;
    EXPECT_EQ(LengthsOf(r), c.lengths) << c.what;
  }
}

TEST(Lan900Reader, RecordFields) {
  constexpr size_t kFirst = kSeg;  // eth.dat: the first record, a 42-byte frame
  struct Case {
    const char* what;
    size_t at;
    std::vector<uint8_t> patch;  // bytes written at kFirst + at
    bool readError;
    std::vector<uint16_t> lengths;
    uint16_t capLen, status;
  } cases[] = {
      {"as stored", 0, {}, false, {kE0, kE1, kE2, kE3, kE4}, 46, 0},
      {"FCS error", 4, {0x01}, false, {kE0, kE1, kE2, kE3, kE4}, 46, fsFcsError},
      {"alignment error", 4, {0x02}, false, {kE0, kE1, kE2, kE3, kE4}, 46, fsAlignError},
      {"both errors, other bits unused", 4, {0xFF}, false, {kE0, kE1, kE2, kE3, kE4}, 46, fsFcsError | fsAlignError},
      {"wire length above the body", 12, {0xEE, 0x05}, false, {1518, kE1, kE2, kE3, kE4}, 46, 0},
      {"wire length above 32768", 12, {0x40, 0x9C}, false, {32768, kE1, kE2, kE3, kE4}, 46, 0},
      {"interface 7 is Ethernet", 1, {7}, false, {kE0, kE1, kE2, kE3, kE4}, 46, 0},
      {"interface: low 5 bits", 1, {0xE5}, false, {kE0, kE1, kE2, kE3, kE4}, 46, 0},
      // Not counted: segment 1 is read on through its padding to the end.
      {"unknown interface: no frame", 1, {9}, false, {kE1, kE2}, 75, 0},
      {"another kind: no frame", 0, {0x83}, false, {kE1, kE2}, 75, 0},
      {"body of 1 byte", 2, {1, 0}, true, {}, 0, 0},
      {"body of 0 bytes", 2, {0, 0}, true, {}, 0, 0},
      {"body of just the wire length", 2, {2, 0}, false, {kE0}, 4, 0},
  };
  for (const Case& c : cases) {
    std::string s = Fixture("lan900/eth.dat");
    for (size_t i = 0; i < c.patch.size(); ++i) s[kFirst + c.at + i] = char(c.patch[i]);
    TLan900Result r;
    ASSERT_NO_THROW(r = ReadLan900As(WriteTemp(s, "eth.dat"), mtEthernet)) << c.what;
    EXPECT_FALSE(r.Runaway) << c.what;
    EXPECT_EQ(r.ReadError, c.readError) << c.what;
    if (c.lengths.size() > 1) {
      EXPECT_EQ(LengthsOf(r), c.lengths) << c.what;
    }
    if (c.lengths.empty()) {
      EXPECT_TRUE(r.Frames.empty()) << c.what;
    }
    if (r.Frames.empty() || c.lengths.empty()) continue;
    EXPECT_EQ(r.Frames[0].Length, c.lengths[0]) << c.what;
    EXPECT_EQ(r.Frames[0].CapLen, c.capLen) << c.what;
    EXPECT_EQ(r.Frames[0].Status, c.status) << c.what;
  }
}

TEST(Lan900Reader, LongBodiesStayInTheFrameBuffer) {
  // A body of 40000 bytes: 32768 are kept, the record is passed over whole.
  std::string s = Fixture("lan900/eth.dat");
  PutU16(s, kSeg + 2, 40000);
  PutU16(s, kSeg + 12, 40002);
  const TLan900Result r = ReadLan900As(WriteTemp(s, "long.dat"), mtEthernet);
  EXPECT_FALSE(r.Runaway);
  EXPECT_FALSE(r.ReadError);
  ASSERT_FALSE(r.Frames.empty());
  EXPECT_EQ(r.Frames[0].Length, 32768);
  EXPECT_EQ(r.Frames[0].CapLen, 32768);
  EXPECT_EQ(r.Frames[0].Bytes[0], 0xFF);  // the frame's own first byte
}

TEST(Lan900Reader, TickStampsAndBackwardSteps) {
  // Ticks for a time in seconds, at the factor of counts within a day.
  auto at = [](double secs) { return int64_t(secs * 1e6 / 0.838096536007 + 0.5); };
  struct Case {
    const char* what;
    std::vector<int64_t> ticks;  // the four frames in capture order
    std::vector<double> times;   // expected, microseconds
    std::vector<bool> heldBack;  // the frame takes its predecessor's time
  } cases[] = {
      {"factors within and past a day",
       {1000000, kTicksPerDay, kTicksPerDay + 1000000, 3 * kTicksPerDay + 2000000},
       {838096.536007, 86400054925.52415, 838096.0032190001, 1676192.006438},
       {false, false, false, false}},
      {"half a second back is held", {at(1000), at(1001), at(1000.5), at(1002)},
       {1000e6, 1001e6, 1001e6, 1002e6}, {false, false, true, false}},
      {"two minutes back stays", {at(1000), at(1001), at(881), at(880.5)},
       {1000e6, 1001e6, 881e6, 881e6}, {false, false, false, true}},
      {"the second frame is never held", {at(1000), at(999.5), at(999.7), at(999.6)},
       {1000e6, 999.5e6, 999.7e6, 999.7e6}, {false, false, false, true}},
  };
  const std::vector<size_t> order = {3, 4, 1, 2};
  for (const Case& c : cases) {
    std::string s = Fixture("lan900/ring.dat");
    for (size_t i = 0; i < 4; ++i) PutTicks(s, order[i] * kSeg, c.ticks[i]);
    const TLan900Result r = ReadLan900As(WriteTemp(s, "steps.dat"), mtEthernet);
    ASSERT_EQ(r.Frames.size(), 4u) << c.what;
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_NEAR(r.Frames[i].Timestamp, c.times[i], 0.5) << c.what << " " << i;
      if (c.heldBack[i]) {
        EXPECT_EQ(r.Frames[i].Timestamp, r.Frames[i - 1].Timestamp) << c.what << " " << i;
      }
    }
  }
}

TEST(Lan900Reader, MediumComesFromTheFirstFrameRecord) {
  struct Case {
    const char* what;
    const char* file;
    size_t at;
    uint8_t value;
    TMediaType media;
  } cases[] = {
      {"Ethernet", "lan900/eth.dat", 0, 0x82, mtEthernet},
      {"Token Ring", "lan900/tr.dat", 0, 0x82, mtTokenRing},
      {"interface 7", "lan900/eth.dat", 1, 7, mtEthernet},
      {"interface 6 in the low 5 bits", "lan900/eth.dat", 1, 0x26, mtTokenRing},
      {"unknown interface", "lan900/eth.dat", 1, 0x1F, mtUnknown},
      {"first record of another kind", "lan900/tr.dat", 0, 0x01, mtTokenRing},
  };
  for (const Case& c : cases) {
    std::string s = Fixture(c.file);
    s[kSeg + c.at] = char(c.value);
    const std::string path = WriteTemp(s, "probe.dat");
    TraceFileName = path;
    bool openError = false;
    int32_t speed = 0;
    EXPECT_EQ(int(GetTraceMediaType(ttLan900, path, openError, speed)), int(c.media)) << c.what;
  }
  // A file without frames has no medium.
  std::string empty = Fixture("lan900/eth.dat");
  PutU16(empty, 44, 0);
  const std::string path = WriteTemp(empty, "empty.dat");
  TraceFileName = path;
  bool openError = false;
  int32_t speed = 0;
  EXPECT_EQ(int(GetTraceMediaType(ttLan900, path, openError, speed)), int(mtUnknown));
}

TEST(Lan900Reader, DamagedFilesEndCleanly) {
  const std::string bytes = Fixture("lan900/eth.dat");
  const std::vector<size_t> records = FrameRecords(bytes, {1, 2});
  struct Case {
    size_t cut;
    bool empty;
    size_t frames;
  } cases[] = {
      {0, true, 0},       {41, true, 0},      {44, true, 0},  {46, false, 0},  {8239, false, 0},
      {kSeg, false, 0},   {kSeg + 7, false, 0}, {kSeg + 12, false, 0}, {kSeg + 13, false, 0},
      {kSeg + 30, false, 1},  // a frame cut short is kept, as far as it goes
      {records[2] + 12 + 30, false, 3}, {2 * kSeg - 1, false, 3}, {2 * kSeg, false, 3},
      {records[3] + 100, false, 4}, {bytes.size() - 1, false, 5},
  };
  for (const Case& c : cases) {
    TLan900Result r;
    ASSERT_NO_THROW(r = ReadLan900As(WriteTemp(bytes.substr(0, c.cut), "cut.dat"), mtEthernet)) << c.cut;
    EXPECT_FALSE(r.Runaway) << c.cut;
    EXPECT_FALSE(r.ReadError) << c.cut;
    EXPECT_EQ(r.Empty, c.empty) << c.cut;
    EXPECT_EQ(r.Frames.size(), c.frames) << c.cut;
    EXPECT_TRUE(r.Frames.empty() || r.EndOfTrace) << c.cut;
  }
  // The frame-count table is read afresh: entries the file does not hold
  // are 0, not the previous file's.
  ReadLan900As(WriteTemp(Fixture("lan900/ring.dat"), "ring.dat"), mtEthernet);
  std::string cut = bytes.substr(0, 8238 + 2);
  ReadLan900As(WriteTemp(cut, "table.dat"), mtEthernet);
  EXPECT_EQ(Lan900FrameTotal(), 3);
  EXPECT_EQ(Lan900SegmentFrames(2), 0);
}

}  // namespace
