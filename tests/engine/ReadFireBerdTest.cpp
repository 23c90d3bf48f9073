// FireBerd 500 and NetLens reader: both headers, Ethernet and Token Ring
// (the FireBerd medium comes from a peek at the first frame), long records,
// the header's frame count, error bits and damaged files.
#include <gtest/gtest.h>

#include "ReadPcapTestKit.h"
#include "engine/ReadFireBerd.h"

namespace {

using namespace readkit;

constexpr double kTenOClock = 36000.0 * 1e6;

// Runs the same expectations over both formats. On Ethernet the reader adds four FCS bytes, so a
// 42-byte frame gives 46 for both lengths; on Token Ring nothing is added.
TEST(FireBerdReader, ReadsBothFormatsOnBothMedia) {
  const std::vector<double> ethTimes = {kTenOClock, kTenOClock + 250000, kTenOClock + 1999000,
                                        kTenOClock + 2000000, kTenOClock + 3123000};
  // Neither format stores a wire length or an FCS: the sliced frame counts
  // its 96 bytes, and a 42-byte frame stays short.
  const std::vector<std::pair<uint16_t, uint16_t>> eth = {{46, 46}, {75, 75}, {64, 64}, {1518, 1518}, {100, 100}};
  const std::vector<std::pair<uint16_t, uint16_t>> tr = {{79, 79}, {62, 62}};
  struct Case {
    const char* file;
    TTraceType type;
    TMediaType media;
  } cases[] = {
      {"fireberd/eth.pkt", ttFireBerd, mtEthernet},
      {"fireberd/tr.pkt", ttFireBerd, mtTokenRing},
      {"fireberd/eth.s04", ttNetLens, mtEthernet},
      {"fireberd/tr.t04", ttNetLens, mtTokenRing},
  };
  for (const Case& c : cases) {
    // Drops the nine characters of "fireberd/" and leaves the plain file name for the temporary
    // copy.
    const std::string name = std::string(c.file).substr(9);
    const std::string path = WriteTemp(Fixture(c.file), name);
    // The capture date is expected from the file's own time. Setting it a day before kCaptureStart
    // makes it differ from any date the fixture might suggest.
    SetFileTime(path, kCaptureStart - 86400);
    const TReadResult r = ReadDetected(path, c.type);
    // ReadDetected is given no medium, so this value is what the reader found out for itself.
    EXPECT_EQ(int(MediaType), int(c.media)) << c.file;
    const auto& lengths = c.media == mtEthernet ? eth : tr;
    EXPECT_EQ(FireBerdFrameCount(), lengths.size()) << c.file;
    EXPECT_FALSE(r.ReadError) << c.file;
    EXPECT_TRUE(r.EndOfTrace) << c.file;
    EXPECT_DOUBLE_EQ(r.CaptureDateTime, DateTimeOf(kCaptureStart - 86400)) << c.file;
    ASSERT_EQ(r.Frames.size(), lengths.size()) << c.file;
    for (size_t i = 0; i < lengths.size(); ++i) {
      const TSeenFrame& f = r.Frames[i];
      // Exact comparison works because the times are whole microseconds. The Token Ring frames lie
      // 1.5 s apart.
      EXPECT_EQ(f.Timestamp, c.media == mtEthernet ? ethTimes[i] : kTenOClock + 1500000.0 * double(i)) << c.file;
      EXPECT_EQ(f.Length, lengths[i].first) << c.file << " " << i;
      EXPECT_EQ(f.CapLen, lengths[i].second) << c.file << " " << i;
      EXPECT_EQ(f.Status, 0) << c.file << " " << i;
      if (c.media == mtEthernet) {
        // WordAt counts from 1, so Length - 3 is where the last four bytes begin: 43 to 46 in a
        // 46-byte frame.
        EXPECT_EQ(f.WordAt(f.Length - 3), ExpectedFcs(f)) << c.file << " " << i;
      }
    }
  }
}

// A FireBerd file of records (count, errors) whose bytes count up from 1.
std::string FireBerdOf(uint32_t headerCount, const std::vector<std::pair<uint32_t, uint16_t>>& recs,
                       bool netLens = false) {
  // A NetLens header has 26 bytes and a FireBerd header 76; each is recognised by its own mark,
  // 'D' in the first byte or "ProbeApps" at offset 4.
  std::string s(netLens ? 26 : 76, '\0');
  if (netLens) s[0] = 'D';
  else std::memcpy(s.data() + 4, "ProbeApps", 9);
  // The frame count fills the last four bytes of either header, so the first record follows it
  // directly.
  PutU32(s, netLens ? 22 : 72, headerCount);
  for (const auto& [count, errors] : recs) {
    // Ten bytes stand before each frame: the byte count at 0, the error bits at 2, and the rest
    // left at zero.
    std::string h(10, '\0');
    PutU16(h, 0, uint16_t(count));
    PutU16(h, 2, errors);
    s += h;
    // The limit matches the 16-bit count field. Values wrap at 256, so the byte at position n,
    // counted from 1, holds n modulo 256.
    for (uint32_t i = 0; i < std::min<uint32_t>(count, 0xFFFF); ++i) s += char(i + 1);
  }
  return s;
}

// Puts one record under test ahead of a plain 60-byte one. The second frame must start with byte
// 1, which fails if the first record was skipped by a wrong size.
TEST(FireBerdReader, RecordCountsAndErrorBits) {
  struct Case {
    const char* what;
    TMediaType media;
    uint32_t count;
    uint16_t errors;
    bool readError;
    // On Ethernet 1514 bytes become 1518 with the FCS. A 1600-byte record keeps its Length, gets
    // no FCS added to it, and has CapLen held at 1514. The largest count accepted is 32768; one
    // more is a read error.
    uint16_t length, capLen, status;
  } cases[] = {
      {"1600 bytes", mtEthernet, 1600, 0, false, 1600, 1514, 0},
      {"1600 bytes on Token Ring", mtTokenRing, 1600, 0, false, 1600, 1514, 0},
      {"1514 bytes", mtEthernet, 1514, 0, false, 1518, 1518, 0},
      {"32768 bytes", mtEthernet, 32768, 0, false, 32768, 1514, 0},
      {"above 32768", mtEthernet, 32769, 0, true, 0, 0, 0},
      {"empty record", mtEthernet, 0, 0, false, 4, 4, 0},
      {"FCS error", mtEthernet, 60, 0x0800, false, 64, 64, fsFcsError},
      {"alignment error", mtEthernet, 60, 0x0400, false, 64, 64, fsAlignError},
      {"error bits ignored on Token Ring", mtTokenRing, 60, 0x0C00, false, 60, 60, 0},
  };
  for (const Case& c : cases) {
    // A header count of 0 sets no limit, so the reader goes on to the second record.
    const std::string path = WriteTemp(FireBerdOf(0, {{c.count, c.errors}, {60, 0}}), "rec.pkt");
    const TReadResult r = ReadAs(path, ttFireBerd, c.media);
    EXPECT_EQ(r.ReadError, c.readError) << c.what;
    ASSERT_EQ(r.Frames.size(), c.readError ? 0u : 2u) << c.what;
    if (c.readError) continue;
    const TSeenFrame& f = r.Frames[0];
    EXPECT_EQ(f.Length, c.length) << c.what;
    EXPECT_EQ(f.CapLen, c.capLen) << c.what;
    EXPECT_EQ(f.Status, c.status) << c.what;
    EXPECT_EQ(f.Before, 0) << c.what;
    if (c.media == mtEthernet) {
      EXPECT_EQ(f.WordAt(f.Length - 3), ExpectedFcs(f)) << c.what;
    } else {
      // For 1600 bytes this is 1600 modulo 256 = 64. Byte 1514 would be 234, so the check proves
      // that the bytes past CapLen were read too.
      EXPECT_EQ(f.Bytes.back(), uint8_t(c.count)) << c.what;  // the frame's own last byte
    }
    EXPECT_EQ(r.Frames[1].Bytes[0], 1) << c.what;  // the next record read from its start
  }
}

TEST(FireBerdReader, HeaderFrameCountEndsTheTrace) {
  // Parentheses matter here: this makes five equal records of 60 bytes, not a list of two entries.
  const std::vector<std::pair<uint32_t, uint16_t>> recs(5, {60, 0});
  struct Case {
    // A count below five stops the reader early, while 0 or a larger one leaves the end to the
    // file. 0xFFFFFFFF would be -1 in a signed 32-bit number, and it must still count as large.
    uint32_t count;
    bool netLens;
    size_t frames;
  } cases[] = {{3, false, 3}, {3, true, 3}, {1, false, 1}, {0, false, 5}, {100, false, 5}, {0xFFFFFFFFu, true, 5}};
  for (const Case& c : cases) {
    const std::string path = WriteTemp(FireBerdOf(c.count, recs, c.netLens), c.netLens ? "n.s04" : "f.pkt");
    const TReadResult r = ReadAs(path, c.netLens ? ttNetLens : ttFireBerd, mtEthernet);
    EXPECT_EQ(r.Frames.size(), c.frames) << c.count;
    EXPECT_TRUE(r.EndOfTrace) << c.count;
    EXPECT_FALSE(r.ReadError) << c.count;
  }
}

// Cuts one fixture of each format and medium at every length. An empty file is a read error for
// both types, not a normal end of the trace.
TEST(FireBerdReader, DamagedFilesEndCleanly) {
  ExpectEveryPrefixEndsCleanly(Fixture("fireberd/eth.pkt"), "cut.pkt", ttFireBerd, mtEthernet);
  ExpectEveryPrefixEndsCleanly(Fixture("fireberd/tr.t04"), "cut.t04", ttNetLens, mtTokenRing);
  for (TTraceType type : {ttFireBerd, ttNetLens}) {
    const TReadResult r = ReadAs(WriteTemp("", "empty.pkt"), type, mtEthernet);
    EXPECT_TRUE(r.ReadError);
    EXPECT_TRUE(r.Frames.empty());
  }
}

}  // namespace
