// HP Internet Advisor reader: capture date and local times, the blocks it
// reads and the blocks it passes over, padded frame data, error bits, and
// damaged files (short, cut, blocks that lead back into themselves).
#include <gtest/gtest.h>

#include "ReadPcapTestKit.h"
#include "engine/ReadHpAdvisor.h"

namespace {

using namespace readkit;

constexpr double kUsPerSec = 1e6;

// Makes the 128-byte file header: start time in seconds at 12, medium code at 24, and the mark
// "HPDATA0" at 40.
std::string HeaderOf(uint32_t start, uint32_t mediaCode) {
  std::string s(128, '\0');
  std::memcpy(s.data() + 40, "HPDATA0", 7);
  PutU32(s, 12, start);
  PutU32(s, 24, mediaCode);
  return s;
}

// Adds the 8-byte block header, with the length at 2 and the tag at 4. The length counts 4-byte
// words and includes this header, so 12 payload bytes make (8 + 12) / 4 = 5. It is written
// unchecked, which lets tests store a false one.
std::string BlockOf(const char* tag, uint16_t words, const std::string& payload) {
  std::string s(8, '\0');
  PutU16(s, 2, words);
  std::memcpy(s.data() + 4, tag, 4);
  return s + payload;
}

// Filled by position; tag and words come last so that most cases can leave them out.
struct TFrameBlock {
  uint16_t wire, captured;
  uint8_t status;
  uint32_t secs, nanos;
  const char* tag = "FR30";
  int words = -1;  // the block's own length field; -1: the true length
};

// A frame block whose bytes count up from 1 and whose 4 more bytes and
// padding read 0xEE.
std::string FrameBlockOf(const TFrameBlock& b) {
  // These offsets start behind the 8-byte block header, so the wire length at 8 lies at 16 of the
  // whole block.
  std::string h(24, '\0');
  PutU16(h, 8, b.wire);
  h[11] = char(b.status);
  PutU16(h, 12, b.captured);
  PutU32(h, 16, b.secs);
  PutU32(h, 20, b.nanos);
  std::string data;
  for (int i = 0; i < b.captured; ++i) data += char(i + 1);
  // Four bytes follow the frame, and the sum is rounded up to a multiple of four: 60 bytes take
  // 64, 61 take 68.
  const size_t stored = (size_t(b.captured) + 7) / 4 * 4;
  data += std::string(stored - data.size(), '\xEE');
  // For 60 captured bytes this is (8 + 24 + 64) / 4 = 24 words.
  const size_t words = b.words >= 0 ? size_t(b.words) : (8 + 24 + stored) / 4;
  return BlockOf(b.tag, uint16_t(words), h + data);
}

constexpr uint32_t kStart = uint32_t(kCaptureStart);

// Block times are UTC seconds, and the reader must turn both the capture date and the frame times
// into local time. Reading each fixture in three zones shows that the two shift together.
TEST(HpAdvisorReader, ReadsBothFixturesInLocalTime) {
  struct Zone {
    const char* tz;
    int32_t offsetSecs;  // local = UTC + offset in June 2001
  } zones[] = {{"UTC", 0}, {"Europe/Berlin", 7200}, {"America/New_York", -4 * 3600}};
  struct Case {
    const char* file;
    TMediaType media;
    int32_t speed;
    // Length includes the four FCS bytes and CapLen does not, so a whole frame differs by 4. The
    // sliced one has 1004 against 96.
    std::vector<std::pair<uint16_t, uint16_t>> lengths;  // Length (FCS counted), CapLen
    std::vector<int64_t> usFromStart;
  } cases[] = {
      {"hpadvisor/eth.eth", mtEthernet, 10000000,
       {{46, 42}, {75, 71}, {64, 60}, {1518, 1514}, {1004, 96}},
       {7, 250007, 1999999, 2000000, 3123456}},
      {"hpadvisor/tr.trn", mtTokenRing, 16000000, {{83, 79}, {66, 62}}, {0, 1500000}},
  };
  for (const Zone& z : zones) {
    const std::string saved = testenv::SetTimeZone(z.tz);
    for (const Case& c : cases) {
      const std::string path = WriteTemp(Fixture(c.file), std::string(c.file).substr(10));
      bool openError = false;
      int32_t speed = 0;
      // Set ahead of the call because the medium is looked up before ReadDetected runs.
      TraceFileName = path;
      EXPECT_EQ(int(GetTraceMediaType(ttHpAdvisorDos, path, openError, speed)), int(c.media)) << c.file;
      EXPECT_EQ(speed, c.speed) << c.file;
      const TReadResult r = ReadDetected(path, ttHpAdvisorDos);
      EXPECT_FALSE(r.ReadError) << c.file << " " << z.tz;
      EXPECT_TRUE(r.EndOfTrace) << c.file << " " << z.tz;
      EXPECT_DOUBLE_EQ(r.CaptureDateTime, DateTimeOf(kCaptureStart + z.offsetSecs)) << c.file << " " << z.tz;
      ASSERT_EQ(r.Frames.size(), c.lengths.size()) << c.file;
      // Ten o'clock UTC is 43200 s, or 12:00, in Berlin and 21600 s, or 06:00, in New York.
      const double tenOClock = double(36000 + z.offsetSecs) * kUsPerSec;
      for (size_t i = 0; i < r.Frames.size(); ++i) {
        const TSeenFrame& f = r.Frames[i];
        // The nanoseconds end in 999: cut, never rounded up.
        EXPECT_EQ(f.Timestamp, tenOClock + double(c.usFromStart[i])) << c.file << " " << z.tz << " " << i;
        EXPECT_EQ(f.Length, c.lengths[i].first) << c.file << " " << i;
        EXPECT_EQ(f.CapLen, c.lengths[i].second) << c.file << " " << i;
        EXPECT_EQ(f.Status, 0) << c.file << " " << i;
        EXPECT_EQ(f.Before, 0) << c.file;
        // The 4 bytes after a whole frame are its FCS from the file, not one
        // made up; none is made for the sliced frame either.
        if (f.Length == f.CapLen + 4) {
          EXPECT_EQ(f.WordAt(f.Length - 3), ReferenceCrc(f.Bytes.data(), f.CapLen)) << c.file << " " << i;
        } else {
          // Behind the 96 bytes of the sliced frame the buffer must read zero.
          EXPECT_EQ(f.WordAt(f.CapLen + 1), 0u) << c.file << " " << i;
        }
      }
    }
    testenv::SetTimeZone(saved);
  }
}

// Each block is followed by a plain one stamped a second later. Both must come out right, which
// checks the fields and the step to the next block at once.
TEST(HpAdvisorReader, FrameBlockFields) {
  // 23:59:59 on a UTC day. With 999999500 ns the result must stay at 86399999999 us; rounding
  // would move it to the next midnight.
  const uint32_t lastSecondOfDay = 86400u * 11500u + 86399u;
  struct Case {
    const char* what;
    TMediaType media;
    // A words value of 0 must do no harm, since the size of a frame block is worked out from its
    // captured length. 32764 bytes and the four after them fill 32768 exactly; 32765 need 32772
    // and give a read error.
    TFrameBlock block;
    bool readError;
    uint16_t length, capLen, status;
    // Microseconds since midnight, with kStart at 10:00 UTC. 2500000000 ns adds 2.5 s, so the
    // field has to be read as unsigned: it is too large for a signed 32-bit number.
    double time;
  } cases[] = {
      {"61 bytes take 68", mtEthernet, {65, 61, 0, kStart, 0}, false, 65, 61, 0, 36000 * kUsPerSec},
      {"60 bytes take 64", mtEthernet, {64, 60, 0, kStart, 0}, false, 64, 60, 0, 36000 * kUsPerSec},
      {"FR50", mtEthernet, {64, 60, 0, kStart, 0, "FR50"}, false, 64, 60, 0, 36000 * kUsPerSec},
      {"own size, not the length field", mtEthernet, {64, 60, 0, kStart, 0, "FR30", 0}, false, 64, 60, 0,
       36000 * kUsPerSec},
      {"status 0x08: FCS error", mtEthernet, {64, 60, 0x08, kStart, 0}, false, 64, 60, fsFcsError, 36000 * kUsPerSec},
      {"status 0x80: FCS error", mtEthernet, {64, 60, 0x80, kStart, 0}, false, 64, 60, fsFcsError, 36000 * kUsPerSec},
      {"status 0x07: no error", mtEthernet, {64, 60, 0x07, kStart, 0}, false, 64, 60, 0, 36000 * kUsPerSec},
      {"status unused on Token Ring", mtTokenRing, {64, 60, 0xF8, kStart, 0}, false, 64, 60, 0, 36000 * kUsPerSec},
      {"nanoseconds cut", mtEthernet, {64, 60, 0, lastSecondOfDay, 999999500}, false, 64, 60, 0, 86399999999.0},
      {"nanoseconds past a second", mtEthernet, {64, 60, 0, kStart, 2500000000u}, false, 64, 60, 0,
       36002.5 * kUsPerSec},
      {"wire length above 32768", mtEthernet, {40000, 60, 0, kStart, 0}, false, 32768, 60, 0, 36000 * kUsPerSec},
      {"32764 bytes fill the buffer", mtEthernet, {32764, 32764, 0, kStart, 0}, false, 32764, 32764, 0,
       36000 * kUsPerSec},
      {"32765 bytes do not fit", mtEthernet, {32765, 32765, 0, kStart, 0}, true, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const TFrameBlock next{64, 60, 0, kStart + 1, 0};
    const std::string bytes = HeaderOf(kStart, 1) + FrameBlockOf(c.block) + FrameBlockOf(next);
    const TReadResult r = ReadAs(WriteTemp(bytes, "rec.eth"), ttHpAdvisorDos, c.media);
    EXPECT_EQ(r.ReadError, c.readError) << c.what;
    ASSERT_EQ(r.Frames.size(), c.readError ? 0u : 2u) << c.what;
    if (c.readError) continue;
    const TSeenFrame& f = r.Frames[0];
    EXPECT_EQ(f.Length, c.length) << c.what;
    EXPECT_EQ(f.CapLen, c.capLen) << c.what;
    EXPECT_EQ(f.Status, c.status) << c.what;
    EXPECT_EQ(f.Timestamp, c.time) << c.what;
    // Data counts up from 1, so the last captured byte equals the length modulo 256: 60 for 60
    // bytes, 252 for 32764.
    EXPECT_EQ(f.Bytes[c.capLen - 1], uint8_t(c.capLen)) << c.what;
    // The next block is found right after the padded data.
    EXPECT_EQ(r.Frames[1].Timestamp, 36001 * kUsPerSec) << c.what;
    EXPECT_EQ(r.Frames[1].Bytes[0], 1) << c.what;
  }
}

// Blocks of other tags are passed over by their length, which must at least
// cover their own header; "GRP0" blocks have a size of their own.
TEST(HpAdvisorReader, BlocksPassedOver) {
  const std::string frame1 = FrameBlockOf({64, 60, 0, kStart, 0});
  const std::string frame2 = FrameBlockOf({64, 60, 0, kStart + 1, 0});
  struct Case {
    const char* what;
    // Lengths of 0 and 1 word cover less than the 8-byte block header and would lead back into the
    // block, so they are read errors. 60000 words reach 240000 bytes ahead, past the end, and
    // simply end the trace. A "GRP0" block takes 8 + 20 = 28 bytes whatever its length says.
    std::string block;
    size_t frames;
    bool readError, endOfTrace;
  } cases[] = {
      {"other tag by its length", BlockOf("TEXT", 5, std::string(12, 'x')), 2, false, true},
      {"other tag, header only", BlockOf("TEXT", 2, ""), 2, false, true},
      {"other tag, length 0", BlockOf("TEXT", 0, std::string(12, 'x')), 1, true, false},
      {"other tag, length 1", BlockOf("TEXT", 1, std::string(12, 'x')), 1, true, false},
      {"other tag beyond the file", BlockOf("TEXT", 60000, std::string(12, 'x')), 1, false, true},
      {"GRP0 by its own size", BlockOf("GRP0", 0, std::string(20, 'g')), 2, false, true},
      {"GRP0 whose length says more", BlockOf("GRP0", 200, std::string(20, 'g')), 2, false, true},
      {"lower-case tag is another tag", BlockOf("fr30", 2, ""), 2, false, true},
  };
  for (const Case& c : cases) {
    const std::string bytes = HeaderOf(kStart, 1) + frame1 + c.block + frame2;
    // Declared outside the macro, which runs its statement in a scope of its own.
    TReadResult r;
    ASSERT_NO_THROW(r = ReadAs(WriteTemp(bytes, "blocks.eth"), ttHpAdvisorDos, mtEthernet)) << c.what;
    EXPECT_FALSE(r.Runaway) << c.what;
    EXPECT_EQ(r.Frames.size(), c.frames) << c.what;
    EXPECT_EQ(r.ReadError, c.readError) << c.what;
    EXPECT_EQ(r.EndOfTrace, c.endOfTrace) << c.what;
    // The time of frame2 proves that the block was stepped over exactly, not merely that some
    // second frame was found.
    if (c.frames == 2) {
      EXPECT_EQ(r.Frames[1].Timestamp, 36001 * kUsPerSec) << c.what;
    }
  }
}

TEST(HpAdvisorReader, DamagedFilesEndCleanly) {
  ExpectEveryPrefixEndsCleanly(Fixture("hpadvisor/eth.eth"), "cut.eth", ttHpAdvisorDos, mtEthernet);
  ExpectEveryPrefixEndsCleanly(Fixture("hpadvisor/tr.trn"), "cut.trn", ttHpAdvisorDos, mtTokenRing);
  // Without the start time in the header the capture keeps the file's date.
  for (size_t size : {0, 15}) {
    // The start time takes bytes 12 to 15, so 15 bytes lack just its last one.
    const std::string path = WriteTemp(HeaderOf(kStart, 1).substr(0, size), "short.eth");
    // A day before the header's start, so the date check can tell the two sources apart.
    SetFileTime(path, kCaptureStart - 86400);
    const TReadResult r = ReadAs(path, ttHpAdvisorDos, mtEthernet);
    EXPECT_TRUE(r.Frames.empty()) << size;
    EXPECT_TRUE(r.EndOfTrace) << size;
    // Unlike the FireBerd reader, this one treats an empty file as a normal end of the trace.
    EXPECT_FALSE(r.ReadError) << size;
    EXPECT_DOUBLE_EQ(r.CaptureDateTime, DateTimeOf(kCaptureStart - 86400)) << size;
  }
}

}  // namespace
