// LANWatch reader: both media, PC-timer time stamps, lengths and FCS on
// Ethernet, error flags, records that are no frame, and damaged files.
#include <gtest/gtest.h>

#include "ReadPcapTestKit.h"
#include "engine/ReadLanWatch.h"

namespace {

using namespace readkit;

// Microseconds since midnight: ten hours are 36000 seconds, each of 1e6. The fixture times below
// are offsets from it.
constexpr double kTenOClock = 36000.0 * 1e6;

// The fields stand in the order of the six little words that make up the 12-byte record header,
// and the case tables fill them by position, so reordering them would silently change those
// tables.
struct TRecord {
  uint16_t wire, captured, ticksLow, ticksHigh, count, flags;
  uint8_t fill;  // every captured byte
};

// Builds a file image in memory: a 16-byte header with the version at offset 6 and the media word
// at 12, then the records back to back. With no records it gives a bare header of 16 bytes, or 20
// from version 4 on.
std::string LanWatchOf(uint16_t version, uint16_t mediaWord, const std::vector<TRecord>& records) {
  std::string s(16, '\0');
  std::memcpy(s.data(), "PKTDMP", 6);
  PutU16(s, 6, version);
  PutU16(s, 12, mediaWord);
  // The extra bytes are deliberately not zero: a reader that failed to skip them would take 0x7F7F
  // for the next record's lengths and lose step.
  if (version >= 4) s += std::string(4, '\x7F');
  for (const TRecord& r : records) {
    std::string h(12, '\0');
    PutU16(h, 0, r.wire);
    PutU16(h, 2, r.captured);
    PutU16(h, 4, r.ticksLow);
    PutU16(h, 6, r.ticksHigh);
    PutU16(h, 8, r.count);
    PutU16(h, 10, r.flags);
    s += h;
    // Flag 0x8000 means that no body follows, whatever the captured length says. The case with
    // captured 0x6666 therefore adds just its 12 header bytes, and the next record begins right
    // behind them.
    if (!(r.flags & 0x8000)) s += std::string(r.captured, char(r.fill));
  }
  return s;
}

TEST(LanWatchReader, ReadsBothFixturesAsDetected) {
  struct Case {
    const char* file;
    TMediaType media;
    std::vector<std::pair<uint16_t, uint16_t>> lengths;  // Length, CapLen
    std::vector<double> times;
  } cases[] = {
      // Ethernet records hold no FCS: both lengths grow by 4 and the FCS is
      // synthesised; the sliced frame keeps its wire length.
      {"lanwatch/eth.dmp", mtEthernet,
       {{46, 46}, {75, 75}, {64, 64}, {1518, 1518}, {1004, 100}},
       {kTenOClock + 7, kTenOClock + 250007, kTenOClock + 1999999, kTenOClock + 2000000, kTenOClock + 3123456}},
      {"lanwatch/tr.dmp", mtTokenRing, {{79, 79}, {62, 62}}, {kTenOClock, kTenOClock + 1500000}},
  };
  for (const Case& c : cases) {
    const std::string bytes = Fixture(c.file);
    const std::string path = WriteTemp(bytes, std::string(c.file).substr(9));
    // The capture date expected below is the file's modification time, so it has to be set after
    // the file is written and before it is read.
    SetFileTime(path, kCaptureStart - 3600);
    const TReadResult r = ReadDetected(path, ttLanWatch);
    EXPECT_EQ(int(MediaType), int(c.media)) << c.file;
    EXPECT_FALSE(r.ReadError) << c.file;
    EXPECT_TRUE(r.EndOfTrace) << c.file;
    EXPECT_EQ(r.CurFilePos, int64_t(bytes.size())) << c.file;
    EXPECT_DOUBLE_EQ(r.CaptureDateTime, DateTimeOf(kCaptureStart - 3600)) << c.file;  // the file's date
    // The record after the second Ethernet frame is no frame.
    ASSERT_EQ(r.Frames.size(), c.lengths.size()) << c.file;
    EXPECT_EQ(r.TotalFrames, int32_t(c.lengths.size())) << c.file;
    for (size_t i = 0; i < c.lengths.size(); ++i) {
      const TSeenFrame& f = r.Frames[i];
      // Stamps are whole interval-timer counts: within half a count.
      EXPECT_NEAR(f.Timestamp, c.times[i], 0.42) << c.file << " " << i;
      EXPECT_EQ(f.Length, c.lengths[i].first) << c.file << " " << i;
      EXPECT_EQ(f.CapLen, c.lengths[i].second) << c.file << " " << i;
      EXPECT_EQ(f.Status, 0) << c.file << " " << i;
      EXPECT_EQ(f.Before, 0) << c.file;
      if (c.media == mtEthernet) {
        // WordAt counts bytes from 1, so Length - 3 is the first of the last four bytes: 43 to 46
        // in a frame of 46. The sliced frame has its FCS at 1001, far behind its 100 captured
        // bytes.
        EXPECT_EQ(f.WordAt(f.Length - 3), ExpectedFcs(f)) << c.file << " " << i;
        EXPECT_EQ(f.Fcs, ExpectedFcs(f)) << c.file << " " << i;
      }
    }
    // Frames begin with their destination: the broadcast ARP, then station B.
    if (c.media == mtEthernet) {
      EXPECT_EQ(r.Frames[0].Bytes[0], 0xFF);
      EXPECT_EQ(r.Frames[1].Bytes[0], 0x08);
    } else {
      EXPECT_EQ(r.Frames[0].Bytes[0], 0x10);
    }
  }
}

// Reads one patched record at a time, followed by a plain 60-byte record filled with 0xAB. The
// second record shows whether the reader stepped over the first by the right number of bytes.
TEST(LanWatchReader, RecordFieldsGiveLengthsStatusAndTime) {
  struct Case {
    const char* what;
    TMediaType media;
    TRecord rec;
    // Both false means a record that is passed over without an error. The expected values after
    // these two are compared just for records that give a frame.
    bool frame, readError;
    uint16_t length, capLen, status;
    // Microseconds. The high and low tick words and the count form one number of timer counts,
    // each about 0.838095 long. One tick is 65536 counts, or 54925.4 microseconds. High word 0x20
    // gives 2097152 ticks, about 115186.9 seconds; taking off a day of 86400 leaves the 28786.9
    // seconds expected.
    double time;
  } cases[] = {
      {"60 bytes on Ethernet", mtEthernet, {60, 60, 0, 0, 0, 0, 1}, true, false, 64, 64, 0, 0},
      {"FCS error: FCS 0", mtEthernet, {60, 60, 0, 0, 0, 0x0002, 1}, true, false, 64, 64, fsFcsError, 0},
      {"alignment error", mtEthernet, {60, 60, 0, 0, 0, 0x0080, 1}, true, false, 64, 64, fsAlignError, 0},
      {"both errors", mtEthernet, {60, 60, 0, 0, 0, 0x0082, 1}, true, false, 64, 64, fsFcsError | fsAlignError, 0},
      {"flags unused on Token Ring", mtTokenRing, {60, 60, 0, 0, 0, 0x0082, 1}, true, false, 60, 60, 0, 0},
      {"sliced", mtEthernet, {1514, 100, 0, 0, 0, 0, 1}, true, false, 1518, 104, 0, 0},
      {"one BIOS tick", mtEthernet, {60, 60, 1, 0, 0, 0, 1}, true, false, 64, 64, 0, 54925.41649846272},
      {"interval-timer counts", mtEthernet, {60, 60, 0, 0, 1000, 0, 1}, true, false, 64, 64, 0, 838.09534452},
      {"high and low tick words", mtTokenRing, {60, 60, 0x2233, 0x11, 0x4455, 0, 1}, true, false, 60, 60, 0,
       61673952308.181206},
      {"past one day: within the day", mtTokenRing, {60, 60, 0, 0x20, 100, 0, 1}, true, false, 60, 60, 0,
       28786947144.39363},
      {"32768 bytes kept", mtEthernet, {32768, 32768, 0, 0, 0, 0, 1}, true, false, 32768, 32768, 0, 0},
      {"above 32768 bytes", mtEthernet, {32769, 32769, 0, 0, 0, 0, 1}, false, true, 0, 0, 0, 0},
      {"no frame: header only", mtEthernet, {0x5555, 0x6666, 0, 0, 0, 0x8000, 1}, false, false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const uint16_t mediaWord = c.media == mtEthernet ? 0x0100 : 0x0300;
    // Version 1 has no extra header bytes, so the record under test starts at offset 16.
    const std::string path =
        WriteTemp(LanWatchOf(1, mediaWord, {c.rec, {60, 60, 0, 0, 0, 0, 0xAB}}), "rec.dmp");
    const TReadResult r = ReadAs(path, ttLanWatch, c.media);
    EXPECT_EQ(r.ReadError, c.readError) << c.what;
    // A read error ends the reading, so even the good second record is not delivered. A record
    // that is no frame costs only itself and leaves the second one.
    ASSERT_EQ(r.Frames.size(), c.readError ? 0u : c.frame ? 2u : 1u) << c.what;
    if (c.readError) continue;
    // The record after it is read from its own start.
    EXPECT_EQ(r.Frames.back().Bytes[0], 0xAB) << c.what;
    EXPECT_TRUE(r.EndOfTrace) << c.what;
    if (!c.frame) continue;
    const TSeenFrame& f = r.Frames[0];
    EXPECT_EQ(f.Length, c.length) << c.what;
    EXPECT_EQ(f.CapLen, c.capLen) << c.what;
    EXPECT_EQ(f.Status, c.status) << c.what;
    EXPECT_DOUBLE_EQ(f.Timestamp, c.time) << c.what;
    if (c.media == mtEthernet) {
      EXPECT_EQ(f.WordAt(f.Length - 3), ExpectedFcs(f)) << c.what;
      // At the size limit there is no room for four more bytes. With 32768 captured, Length stays
      // 32768 and the FCS lies over the frame's last four bytes, so the fill byte can no longer be
      // expected there.
      if (c.rec.captured + 4 <= kMaxFrameBytes) {
        EXPECT_EQ(f.Bytes[size_t(c.rec.captured) - 1], 1) << c.what;  // the FCS follows the frame
      }
      // The sliced case holds 100 bytes, at indexes 0 to 99. Index 100 must be zero although
      // CapLen, with its 4 added, is 104.
      if (c.rec.captured < c.rec.wire) {
        EXPECT_EQ(f.Bytes[c.rec.captured], 0) << c.what;
      }
    } else {
      // Nothing is appended on Token Ring, so the last byte is still the record's own fill.
      EXPECT_EQ(f.Bytes.back(), 1) << c.what;
    }
  }
}

// Every prefix reads to an orderly end, except that the 4 extra header bytes
// of version 4 and later, when cut, raise the read error (from the version
// word's first byte on: the missing byte reads as zero).
TEST(LanWatchReader, DamagedFilesEndCleanly) {
  for (const char* file : {"lanwatch/eth.dmp", "lanwatch/tr.dmp"}) {
    const std::string bytes = Fixture(file);
    const bool extraHeader = U16(bytes, 6) >= 4;
    const TMediaType media = std::string(file).find("eth") != std::string::npos ? mtEthernet : mtTokenRing;
    // The uncut file serves as the reference for the frame count and the captured lengths of each
    // prefix.
    const TReadResult full = ReadAs(WriteTemp(bytes, "full.dmp"), ttLanWatch, media);
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
      const std::string path = WriteTemp(bytes.substr(0, cut), "cut.dmp");
      // A cut at 6 leaves no version byte, so the version reads as 0 and no extra bytes are asked
      // for. From 20 on, the 16 header bytes and the 4 extra ones are all present.
      if (extraHeader && cut >= 7 && cut < 20) {
        EXPECT_THROW(ReadAs(path, ttLanWatch, media), EInOutError) << file << " cut " << cut;
        continue;
      }
      TReadResult r;
      ASSERT_NO_THROW(r = ReadAs(path, ttLanWatch, media)) << file << " cut " << cut;
      ASSERT_FALSE(r.Runaway) << file << " cut " << cut;
      ASSERT_TRUE(r.EndOfTrace && !r.ReadError) << file << " cut " << cut;
      ASSERT_LE(r.Frames.size(), full.Frames.size()) << file << " cut " << cut;
      // Frames before the last must be whole; the last may have been cut short and is checked
      // separately. Writing i + 1 < size avoids the unsigned wrap that size - 1 would give when
      // there are no frames.
      for (size_t i = 0; i + 1 < r.Frames.size(); ++i)
        ASSERT_EQ(r.Frames[i].CapLen, full.Frames[i].CapLen) << file << " cut " << cut;
      if (!r.Frames.empty()) {
        const TSeenFrame& last = r.Frames.back();
        ASSERT_LE(last.CapLen, full.Frames[r.Frames.size() - 1].CapLen) << file << " cut " << cut;
        for (const auto& f : r.Frames) ASSERT_EQ(f.Before, 0) << file << " cut " << cut;
      }
    }
  }
  // An empty file and a bare header hold no frame.
  for (const std::string& bytes : {std::string(), LanWatchOf(3, 0, {}), LanWatchOf(4, 0, {})}) {
    // The three inputs are 0, 16 and 20 bytes long, so the size printed on failure tells which one
    // it was.
    const TReadResult r = ReadAs(WriteTemp(bytes, "bare.dmp"), ttLanWatch, mtEthernet);
    EXPECT_TRUE(r.Frames.empty()) << bytes.size();
    EXPECT_TRUE(r.EndOfTrace) << bytes.size();
    EXPECT_FALSE(r.ReadError) << bytes.size();
  }
}

}  // namespace
