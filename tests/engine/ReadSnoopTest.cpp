// snoop and Shomiti traces, and the same capture read from every format
// editcap writes for these readers.
#include "ReadNetMonFamilyHarness.h"

namespace {

using namespace readtest;

// Reads editcap's snoop file and checks each frame against values worked out by hand from the
// source capture.
TEST(ReadSnoop, EditcapConversionReadsFrameByFrame) {
  // Ethernet lengths gain the FCS; short frames are padded to 60 first.
  struct Want {
    double timestamp;
    // Only Length grows for a sliced frame: 1514 becomes 1518, while CapLen stays at the 128 bytes
    // in the file. Whole frames gain the four bytes in both.
    uint16_t length, capLen;
  } frames[] = {
      {kTenAm + 250000, 64, 64},     {kTenAm + 500123, 104, 104},   {kTenAm + 1000007, 1518, 128},
      {kTenAm + 1400000, 68, 68},    {kTenAm + 2999999, 1518, 1518},
  };
  const std::string path = testenv::DataPath("snoop/eth-snoop.snoop");
  bool openFailed = false, tooSmall = false;
  ASSERT_EQ(DetectTraceType(path, openFailed, tooSmall), ttSnoop);
  ASSERT_EQ(Probe(ttSnoop, path), mtEthernet);
  const TResult r = ReadPath(ttSnoop, mtEthernet, path);
  ASSERT_EQ(r.Outcome, kRead) << r.Message;
  ExpectSaneFrames(r, "snoop");
  // The capture time is the first frame's second without its fraction, although that frame came
  // 250 ms later.
  EXPECT_DOUBLE_EQ(r.DateTime, DateTimeOf(kJune15th2001, 10, 0, 0));
  EXPECT_TRUE(r.End);
  EXPECT_FALSE(r.Error);
  ASSERT_EQ(r.Frames.size(), std::size(frames));
  for (size_t i = 0; i < r.Frames.size(); ++i) {
    const TSeen& f = r.Frames[i];
    EXPECT_DOUBLE_EQ(f.Timestamp, frames[i].timestamp) << i;
    EXPECT_EQ(f.Length, frames[i].length) << i;
    EXPECT_EQ(f.CapLen, frames[i].capLen) << i;
    EXPECT_EQ(f.Status, 0) << i;
    // Also the sliced frame: its FCS goes after the wire length.
    EXPECT_EQ(StoredFcs(f), ExpectedFcs(f)) << i;
    // The FCS is kept in the frame record as well as in the bytes, and the two must agree.
    EXPECT_EQ(f.Fcs, ExpectedFcs(f)) << i;
  }
  // The ARP frame: 42 bytes, zero padding, then the FCS of 60 bytes.
  for (int k = 43; k <= 60; ++k) EXPECT_EQ(r.Frames[0].Data[size_t(k)], 0) << k;
  // Rules out that the comparisons above passed with zero on both sides.
  EXPECT_NE(r.Frames[0].Fcs, 0u);
}

TEST(ReadSnoop, TokenRingFramesKeepAllTheirBytes) {
  const std::string path = testenv::DataPath("snoop/tr-snoop.snoop");
  ASSERT_EQ(Probe(ttSnoop, path), mtTokenRing);
  const TResult r = ReadPath(ttSnoop, mtTokenRing, path);
  ExpectSaneFrames(r, "tr snoop");
  ASSERT_EQ(r.Frames.size(), 2u);
  // The expected bytes come from the source capture, not from the snoop file, so a fault in
  // finding the records cannot hide. The offset skips the pcap header of 24, the first record of
  // 16 + 82 and the second record header of 16.
  const std::string source = Fixture("snoop/tr-source.pcap");
  EXPECT_EQ(r.Frames[1].Length, 222);
  EXPECT_EQ(r.Frames[1].CapLen, 222);
  EXPECT_EQ(std::string(r.Frames[1].Data.begin() + 1, r.Frames[1].Data.begin() + 223),
            source.substr(24 + 16 + 82 + 16, 222));
}

TEST(ReadSnoop, ShomitiKeepsItsFcsAndTakesTheErrorFromTheTrailer) {
  const std::string path = testenv::DataPath("snoop/shomiti.cap");
  bool openFailed = false, tooSmall = false;
  ASSERT_EQ(DetectTraceType(path, openFailed, tooSmall), ttShomiti);
  ASSERT_EQ(Probe(ttShomiti, path), mtEthernet);
  const TResult r = ReadPath(ttShomiti, mtEthernet, path);
  ASSERT_EQ(r.Outcome, kRead) << r.Message;
  ExpectSaneFrames(r, "shomiti");
  ASSERT_EQ(r.Frames.size(), 3u);
  EXPECT_TRUE(r.End);
  struct Want {
    double timestamp;
    uint16_t length, capLen, status;
    // The first frame's entry is empty because it has no FCS to compare; its bytes are checked
    // after the loop.
    uint8_t last[4];  // Data[CapLen-3..CapLen] as stored
  } want[] = {
      {kTenAm, 64, 56, 0, {}},
      {kTenAm + 1001000, 104, 104, fsFcsError, {0x11, 0x22, 0x33, 0x44}},
      {kTenAm + 2002000, 68, 68, 0, {0xAA, 0xBB, 0xCC, 0xDD}},
  };
  for (size_t i = 0; i < 3; ++i) {
    const TSeen& f = r.Frames[i];
    EXPECT_DOUBLE_EQ(f.Timestamp, want[i].timestamp) << i;
    EXPECT_EQ(f.Length, want[i].length) << i;
    EXPECT_EQ(f.CapLen, want[i].capLen) << i;
    EXPECT_EQ(f.Status, want[i].status) << i;
    if (i > 0) {
      // For CapLen 104 these are Data[101] to Data[104]. The bytes must come through as they are
      // in the file, with no computed FCS over them, also when the frame is marked bad.
      for (int k = 0; k < 4; ++k) EXPECT_EQ(f.Data[size_t(f.CapLen - 3 + k)], want[i].last[k]) << i;
    }
  }
  // A short frame grows to 64 without an FCS written into it.
  for (int k = 57; k <= 64; ++k) EXPECT_EQ(r.Frames[0].Data[size_t(k)], 0) << k;
}

// A snoop file of the test's own.
struct TSnoopRecord {
  // The three sizes are independent, so a record can contradict itself. Shomiti records need an
  // explicit recordLength, since the default leaves no room for their trailer.
  uint32_t wire, included, recordLength;  // recordLength 0: 24 + included padded to 4
  uint32_t secs = 0, usecs = 0;
  // Not zero, so that captured bytes can be told from padding.
  uint8_t fill = 0x5A;
  // Counts the record header too: 24 + 30 leaves 30 frame bytes, and 10 cuts within the header.
  // Negative keeps everything.
  int64_t keep = -1;  // bytes of the record present in the file
};

// Writes a version 2 file with all numbers high byte first: 16 bytes of file header, then for each
// record a header of 24 and filler. Datalink 4 is Ethernet.
std::string Snoop(const std::vector<TSnoopRecord>& records, uint32_t datalink = 4) {
  std::string s = std::string("snoop\0\0\0", 8) + std::string(8, '\0');
  PutU32BE(s, 8, 2);
  PutU32BE(s, 12, datalink);
  for (const TSnoopRecord& r : records) {
    // 42 included bytes take 44 in the file, so the record length is 68.
    const uint32_t recLen = r.recordLength ? r.recordLength : 24 + ((r.included + 3) & ~3u);
    std::string h(24, '\0');
    PutU32BE(h, 0, r.wire);
    PutU32BE(h, 4, r.included);
    PutU32BE(h, 8, recLen);
    PutU32BE(h, 16, r.secs);
    PutU32BE(h, 20, r.usecs);
    // The claimed length goes into the header unchanged, but the bytes written are limited, so a
    // claim of 4 GB stays a small file. The signed 64-bit type lets a length below 24 go negative,
    // and the next line turns that into no bytes.
    const int64_t body = std::min<int64_t>(int64_t(recLen) - 24, 70000);
    std::string rec = h + std::string(size_t(std::max<int64_t>(body, 0)), char(r.fill));
    // Cut after building, so the record header still claims the full length.
    if (r.keep >= 0) rec.resize(size_t(r.keep));
    s += rec;
  }
  return s;
}

TEST(ReadSnoop, TimeOfDayIsLocalAndWrapsAtMidnight) {
  // 2001-06-15 23:59:59.5 local, then 00:00:00.25 the next day.
  struct Case {
    const char* zone;
    // Seconds to add to local time to get UTC in June, with summer time in force: -7200 for two
    // hours ahead, 14400 for four hours behind.
    int32_t bias;
  } cases[] = {{"UTC0", 0}, {"CET-1CEST,M3.5.0,M10.5.0/3", -7200}, {"EST5EDT,M4.1.0,M10.5.0", 14400}};
  for (const Case& c : cases) {
    const std::string previous = testenv::SetTimeZone(c.zone);
    // The constant is 23:59:59 on 15 June 2001 in UTC; the bias moves it to the same clock time in
    // the zone under test.
    const uint32_t lastSecond = uint32_t(992649599 + c.bias);  // 23:59:59 local
    const TResult r = ReadBytes(ttSnoop, mtEthernet,
                                Snoop({{60, 60, 0, lastSecond, 500000}, {60, 60, 0, lastSecond + 1, 250000}}));
    // Put back before the assertions, because a failing ASSERT leaves the function and would keep
    // the zone for later tests.
    testenv::SetTimeZone(previous);
    ASSERT_EQ(r.Frames.size(), 2u) << c.zone;
    EXPECT_DOUBLE_EQ(r.Frames[0].Timestamp, 86399500000.0) << c.zone;
    // The time starts again from zero at local midnight, so this later frame has the smaller
    // value.
    EXPECT_DOUBLE_EQ(r.Frames[1].Timestamp, 250000.0) << c.zone;
    EXPECT_DOUBLE_EQ(r.DateTime, DateTimeOf(kJune15th2001, 23, 59, 59)) << c.zone;
  }
}

TEST(ReadSnoop, LengthRulesOnEthernet) {
  // snoop pads to 60 and then adds 4, so 42 gives 64 and even an empty frame does. Shomiti raises
  // Length to 64 but leaves CapLen at what the record holds.
  struct Case {
    const char* what;
    TTraceType type;
    uint32_t wire, included;
    uint16_t length, capLen;
  } cases[] = {
      {"snoop 42/42 padded, then the FCS", ttSnoop, 42, 42, 64, 64},
      {"snoop 60/60", ttSnoop, 60, 60, 64, 64},
      {"snoop sliced", ttSnoop, 1514, 100, 1518, 100},
      {"snoop above the frame buffer", ttSnoop, 40000, 40000, 32768, 32768},
      {"snoop empty frame", ttSnoop, 0, 0, 64, 64},
      {"Shomiti 60 becomes 64", ttShomiti, 60, 60, 64, 60},
      {"Shomiti 20/20", ttShomiti, 20, 20, 64, 20},
      {"Shomiti 1518/1518", ttShomiti, 1518, 1518, 1518, 1518},
  };
  for (const Case& c : cases) {
    TSnoopRecord rec{c.wire, c.included, 0};
    // Header of 24 and trailer of 16, then the frame bytes padded to four.
    if (c.type == ttShomiti) rec.recordLength = 40 + ((c.included + 3) & ~3u);
    const TResult r = ReadBytes(c.type, mtEthernet, Snoop({rec}));
    ASSERT_EQ(r.Outcome, kRead) << c.what;
    ExpectSaneFrames(r, c.what);
    ASSERT_EQ(r.Frames.size(), 1u) << c.what;
    EXPECT_EQ(r.Frames[0].Length, c.length) << c.what;
    EXPECT_EQ(r.Frames[0].CapLen, c.capLen) << c.what;
    if (c.type == ttSnoop) {
      EXPECT_EQ(StoredFcs(r.Frames[0]), ExpectedFcs(r.Frames[0])) << c.what;
    } else {
      // The last captured byte is still filler; an FCS written at the end of the captured data
      // would have replaced it.
      EXPECT_EQ(r.Frames[0].Data[size_t(c.capLen)], 0x5A) << c.what;  // no FCS written
    }
  }
}

// Captures of offloaded segments claim wire lengths of 64 KB and more: the
// frame is capped at the frame buffer and the frames after it are read.
TEST(ReadSnoop, LengthsBeyondSixteenBitsAreCappedAndTheReadGoesOn) {
  // Cut to 16 bits, 262144 would become 0 and 70000 would become 4464, so the expected 32768 shows
  // that the cap is applied to the full value.
  struct Case {
    const char* what;
    uint32_t wire, included;
    uint16_t length, capLen;
  } cases[] = {
      {"wire length of 256 KB, 16 bytes kept", 262144, 16, 32768, 16},
      {"wire length above 16 bits", 70000, 60, 32768, 60},
      {"included length above 16 bits", 70000, 70000, 32768, 32768},
  };
  for (const Case& c : cases) {
    // The large record stands between two ordinary ones. Its 70000 bytes must be stepped over in
    // full although only 32768 are kept, or the third record would be looked for in the wrong
    // place.
    const TResult r = ReadBytes(ttSnoop, mtEthernet, Snoop({{60, 60, 0}, {c.wire, c.included, 0}, {100, 100, 0}}));
    ASSERT_EQ(r.Outcome, kRead) << c.what << r.Message;
    ExpectSaneFrames(r, c.what);
    EXPECT_FALSE(r.Error) << c.what;
    EXPECT_TRUE(r.End) << c.what;
    ASSERT_EQ(r.Frames.size(), 3u) << c.what;
    EXPECT_EQ(r.Frames[1].Length, c.length) << c.what;
    EXPECT_EQ(r.Frames[1].CapLen, c.capLen) << c.what;
    EXPECT_EQ(r.Frames[2].Length, 104) << c.what << ": the next record is read whole";
    EXPECT_EQ(r.Frames[2].CapLen, 104) << c.what;
  }
}

TEST(ReadSnoop, DamagedRecordsEndTheRead) {
  // A record length too small for its fixed parts is an error, since the next position cannot be
  // trusted: below 24 for snoop, below 40 for Shomiti. Running into the end of the file is a
  // normal end, and a frame begun before it still counts.
  struct Case {
    const char* what;
    TTraceType type;
    std::vector<TSnoopRecord> records;
    bool readError;
    size_t frames;
  } cases[] = {
      {"zero-length records (would loop)", ttSnoop, {{60, 60, 0}, {60, 60, 1}, {60, 60, 0}}, true, 1},
      {"record length below the header", ttSnoop, {{60, 60, 0}, {60, 60, 23}}, true, 1},
      {"Shomiti record length below header and trailer", ttShomiti, {{60, 60, 100}, {60, 60, 39}}, true, 1},
      {"Shomiti record of header and trailer only", ttShomiti, {{0, 0, 40}}, false, 1},
      {"record length of 4 GB", ttSnoop, {{60, 60, 0xFFFFFFFF}}, false, 1},
      {"included beyond the record: cut to it", ttSnoop, {{100, 100, 24 + 40}, {60, 60, 0}}, false, 2},
      {"frame cut short by the end of the file", ttSnoop, {{100, 100, 0, 0, 0, 0x5A, 24 + 30}}, false, 1},
      {"record header cut short", ttSnoop, {{60, 60, 0}, {60, 60, 0, 0, 0, 0x5A, 10}}, false, 1},
      {"no records", ttSnoop, {}, false, 0},
  };
  for (const Case& c : cases) {
    const TResult r = ReadBytes(c.type, mtEthernet, Snoop(c.records));
    ASSERT_EQ(r.Outcome, kRead) << c.what << r.Message;
    ExpectSaneFrames(r, c.what);
    EXPECT_EQ(r.Error, c.readError) << c.what;
    // In every row the read ends one way or the other, never with both flags or neither.
    EXPECT_EQ(r.End, !c.readError) << c.what;
    EXPECT_EQ(r.Frames.size(), c.frames) << c.what;
  }
  // A record holding fewer bytes than it claims gives what it holds.
  const TResult r = ReadBytes(ttSnoop, mtEthernet, Snoop({{100, 100, 24 + 40}, {60, 60, 0}}));
  ASSERT_EQ(r.Frames.size(), 2u);
  // The record has 64 bytes, 24 of them header, so 40 are left for the frame. Length still follows
  // the claimed wire size, 100 + 4.
  EXPECT_EQ(r.Frames[0].CapLen, 40);
  EXPECT_EQ(r.Frames[0].Length, 104);
  // The byte after the captured ones is zero: the next record's header has not been read into the
  // frame.
  EXPECT_EQ(r.Frames[0].Data[41], 0);
  // The file header alone, and nothing at all.
  for (const std::string& bytes : {Snoop({}).substr(0, 7), std::string()}) {
    const TResult empty = ReadBytes(ttSnoop, mtEthernet, bytes);
    EXPECT_TRUE(empty.Frames.empty());
    // Without a complete file header the read reports an end with no frames, not an error.
    EXPECT_TRUE(empty.End);
  }
}

TEST(ReadSnoop, EveryTruncationEndsCleanly) {
  for (auto [file, type] : {std::pair{"snoop/eth-snoop.snoop", ttSnoop}, {"snoop/shomiti.cap", ttShomiti}}) {
    const std::string whole = Fixture(file);
    // Each length from nothing to one byte short of the whole file is tried, so cuts fall in the
    // file header, the record headers, the frames and the trailers.
    for (size_t n = 0; n < whole.size(); ++n) {
      const std::string what = std::string(file) + " cut to " + std::to_string(n);
      const TResult r = ReadBytes(type, mtEthernet, whole.substr(0, n));
      ASSERT_EQ(r.Outcome, kRead) << what;
      ExpectSaneFrames(r, what);
      // A cut can shorten the last record but cannot make a record length too small, and that is
      // what raises an error in these formats.
      EXPECT_FALSE(r.Error) << what;
      EXPECT_TRUE(r.End) << what;
    }
  }
}

// ---- The same capture in every format ---------------------------------------------

struct TSourceFrame {
  // One frame as the source capture has it, before any conversion: time of day in microseconds,
  // size on the wire and the bytes kept.
  double timestamp;
  uint32_t wire;
  std::string bytes;
};

// A small reader of its own, so the expected frames do not depend on the engine. It takes
// little-endian pcap with microsecond times, which is the form of the source file.
std::vector<TSourceFrame> ReadSourcePcap(const std::string& rel) {
  const std::string s = Fixture(rel);
  std::vector<TSourceFrame> out;
  for (size_t at = 24; at + 16 <= s.size();) {
    const uint32_t secs = GetU32LEAt(s, at), usecs = GetU32LEAt(s, at + 4);
    const uint32_t cap = GetU32LEAt(s, at + 8), wire = GetU32LEAt(s, at + 12);
    // The remainder leaves the seconds since midnight UTC; the engine's times count from midnight
    // as well.
    const double tod = double(secs % 86400) * 1e6 + usecs;
    out.push_back({tod, wire, s.substr(at + 16, cap)});
    // The captured size moves to the next record, not the wire size, which is larger for a sliced
    // frame.
    at += 16 + cap;
  }
  return out;
}

TEST(ReadSnoop, EveryEditcapFormatGivesTheSameFrames) {
  // Per format: what its lengths add to the wire length, its time
  // resolution, and whether it drops frames to the null address.
  struct Format {
    const char* file;
    TTraceType type;
    // Both flags mean that 4 is added to the wire length; netMon also means that frames to the
    // null address are missing.
    bool netMon, netXRay;
    double resolutionUs;
  } formats[] = {
      {"snoop/eth-snoop.snoop", ttSnoop, false, false, 1},
      {"netmon/eth-netmon1.cap", ttNetMon1, true, false, 1000},
      {"netmon/eth-netmon2.cap", ttNetMon2, true, false, 1},
      {"netxray/eth-netxray11.cap", ttNetXRay, false, true, 1},
      {"netxray/eth-netxray20.cap", ttNetXRay, false, true, 1},
  };
  const std::vector<TSourceFrame> source = ReadSourcePcap("snoop/eth-source.pcap");
  for (const Format& fmt : formats) {
    const TResult r = ReadPath(fmt.type, mtEthernet, testenv::DataPath(fmt.file));
    ASSERT_EQ(r.Outcome, kRead) << fmt.file;
    // Counts the frames of the converted file apart from those of the source, since the two drift
    // apart once a frame is skipped. It is raised on use, so messages number frames from 1.
    size_t k = 0;
    for (const TSourceFrame& src : source) {
      const bool nullDestination = src.bytes.compare(0, 6, std::string(6, '\0')) == 0;
      if (fmt.netMon && nullDestination) continue;
      ASSERT_LT(k, r.Frames.size()) << fmt.file;
      const TSeen& f = r.Frames[k++];
      const bool whole = src.bytes.size() == src.wire;
      // Lengths: every format adds the FCS (snoop pads short frames to 60
      // first); NetXRay files from editcap claim to hold it but do not.
      uint32_t length = src.wire;
      if (fmt.netMon || fmt.netXRay) length += 4;
      // Replaces the sum above for snoop. A whole frame of 42 gives 64 here and 46 in the other
      // formats; a sliced one is not padded, so 1514 gives 1518.
      if (fmt.type == ttSnoop) length = (whole ? std::max<uint32_t>(src.wire, 60) : src.wire) + 4;
      EXPECT_EQ(f.Length, length) << fmt.file << " frame " << k;
      // Bytes: all captured ones; no FCS is written over them.
      const size_t intact = src.bytes.size();
      EXPECT_EQ(std::string(f.Data.begin() + 1, f.Data.begin() + 1 + intact), src.bytes.substr(0, intact))
          << fmt.file << " frame " << k;
      // Half a step is what rounding can cost: 500 us for the millisecond format, half a
      // microsecond for the others.
      EXPECT_NEAR(f.Timestamp, src.timestamp, fmt.resolutionUs / 2) << fmt.file << " frame " << k;
      EXPECT_EQ(f.Status & fsFcsError, 0) << fmt.file;
    }
    // The loop finds missing frames; this finds extra ones at the end.
    EXPECT_EQ(k, r.Frames.size()) << fmt.file;
  }
}

}  // namespace
