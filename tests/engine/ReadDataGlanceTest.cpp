// DataGLANce traces: frames in 128-byte blocks, the time-word rules by block
// type and medium (the 2,700,000 threshold), error bits, lengths bounded by
// the bytes stored, empty blocks and damaged files.
#include <cmath>

#include "ReadNetMonFamilyHarness.h"
#include "platform/Numbers.h"

namespace {

using namespace readtest;

constexpr uint32_t kTenAmUtc = 992599200;  // 2001-06-15 10:00:00 UTC

std::string GlanceHeader(uint8_t medium, int32_t start) {
  std::string s(512, '\0');
  s[130] = char(medium);
  PutU32LE(s, 144, uint32_t(start));
  return s;
}

// One frame: the first block and (captured + 1) div 88 continuation blocks,
// each byte of the frame being fill + its position.
std::string GlanceFrame(uint8_t type, uint8_t flags, uint16_t captured, uint16_t wire, uint64_t t, uint8_t fill = 1) {
  const size_t blocks = 1 + (size_t(captured) + 1) / 88;
  std::string s(blocks * 128, '\0');
  s[0] = char(type);
  s[1] = char(flags);
  PutU16LE(s, 2, captured);
  PutU16LE(s, 4, wire);
  PutU16LE(s, 6, uint16_t(t >> 32));
  PutU16LE(s, 8, uint16_t(t));
  PutU16LE(s, 10, uint16_t(t >> 16));
  for (size_t i = 0; i < blocks * 88; ++i) s[(i / 88) * 128 + 40 + i % 88] = char(fill + i);
  return s;
}

double Pit(uint64_t t) { return double(RoundHalfEven(double(t) * 0.83809534452)); }

TEST(ReadDataGlance, FixturesReadFrameByFrame) {
  struct TWant {
    double timestamp;
    uint16_t length, capLen, status;
    size_t firstBlock;  // file offset of the frame's first block
  };
  struct Case {
    const char* file;
    TMediaType media;
    std::vector<TWant> frames;
  } cases[] = {
      // Ethernet: 32 ms units up to the threshold, timer ticks above it and
      // with the timer bit; the empty block yields no frame.
      {"dataglance/eth.dgc", mtEthernet,
       {{36000e6 + 100 * 32000.0, 64, 60, 0, 512},
        {36000e6 + 2700000 * 32000.0, 204, 200, fsFcsError, 512 + 2 * 128},
        {36000e6 + Pit(2700001), 91, 87, fsAlignError, 512 + 5 * 128},
        {36000e6 + Pit(1000), 92, 88, fsFcsError | fsAlignError, 512 + 7 * 128}}},
      // Token Ring: seconds modulo a day and hundredths, without the start
      // second; the timer bit counts from it; flags mean nothing.
      {"dataglance/tr.dgc", mtTokenRing, {{3600e6 + 250000, 64, 60, 0, 512}, {36000e6 + Pit(1000), 104, 100, 0, 640}}},
  };
  for (const Case& c : cases) {
    const std::string path = testenv::DataPath(c.file);
    bool openFailed = false, tooSmall = false;
    ASSERT_EQ(DetectTraceType(path, openFailed, tooSmall), ttDataGlance) << c.file;
    ASSERT_EQ(Probe(ttDataGlance, path), c.media) << c.file;
    const TResult r = ReadPath(ttDataGlance, c.media, path);
    ASSERT_EQ(r.Outcome, kRead) << c.file << r.Message;
    ExpectSaneFrames(r, c.file);
    EXPECT_DOUBLE_EQ(r.DateTime, DateTimeOf(kJune15th2001, 10, 0, 0)) << c.file;
    EXPECT_FALSE(r.Error) << c.file;
    EXPECT_TRUE(r.End) << c.file;
    ASSERT_EQ(r.Frames.size(), c.frames.size()) << c.file;
    const std::string file = Fixture(c.file);
    for (size_t i = 0; i < c.frames.size(); ++i) {
      const TSeen& f = r.Frames[i];
      const TWant& w = c.frames[i];
      EXPECT_DOUBLE_EQ(f.Timestamp, w.timestamp) << c.file << " " << i;
      EXPECT_EQ(f.Length, w.length) << c.file << " " << i;
      EXPECT_EQ(f.CapLen, w.capLen) << c.file << " " << i;
      EXPECT_EQ(f.Status, w.status) << c.file << " " << i;
      // The frame is the 88-byte pieces of its blocks; the rest of the last
      // block is no frame data.
      std::string want;
      for (size_t at = w.firstBlock; want.size() < f.CapLen; at += 128) want += file.substr(at + 40, 88);
      want.resize(f.CapLen);
      EXPECT_EQ(std::string(f.Data.begin() + 1, f.Data.begin() + 1 + f.CapLen), want) << c.file << " " << i;
      for (size_t k = size_t(f.CapLen) + 1; k <= f.Length; ++k) EXPECT_EQ(f.Data[k], 0) << c.file << " " << i;
    }
  }
}

TEST(ReadDataGlance, TimeWordsByBlockTypeAndMedium) {
  constexpr double kStart = 36000e6;
  struct Case {
    const char* what;
    TMediaType media;
    uint8_t type;
    uint64_t t;
    double timestamp;
  } cases[] = {
      {"Ethernet 0", mtEthernet, 1, 0, kStart},
      {"Ethernet at the threshold", mtEthernet, 1, 2700000, kStart + 2700000 * 32000.0},
      {"Ethernet above the threshold", mtEthernet, 1, 2700001, kStart + Pit(2700001)},
      {"Ethernet high words", mtEthernet, 1, 0x000100020003ull, kStart + Pit(0x000100020003ull)},
      {"timer bit below the threshold", mtEthernet, 0x21, 5, kStart + Pit(5)},
      {"timer bit on FDDI", mtFddi, 0x20, 1000, kStart + Pit(1000)},
      {"FDDI without the timer bit", mtFddi, 1, 1000, kStart},
      // Token Ring: C:B = 86,400 + 1 seconds, A = 99 hundredths.
      {"Token Ring wraps the day", mtTokenRing, 1, (99ull << 32) | (1ull << 16) | 20865, 1e6 + 990000},
  };
  for (const Case& c : cases) {
    const TResult r = ReadBytes(ttDataGlance, c.media,
                                GlanceHeader(3, int32_t(kTenAmUtc)) + GlanceFrame(c.type, 0x06, 60, 64, c.t));
    ASSERT_EQ(r.Frames.size(), 1u) << c.what;
    EXPECT_DOUBLE_EQ(r.Frames[0].Timestamp, c.timestamp) << c.what;
    // Error bits only on Ethernet.
    EXPECT_EQ(r.Frames[0].Status, c.media == mtEthernet ? fsFcsError | fsAlignError : 0) << c.what;
  }
}

TEST(ReadDataGlance, StartSecondIsLocal) {
  // 10:00 UTC is 12:00 in Berlin in June.
  const std::string saved = testenv::SetTimeZone("Europe/Berlin");
  const TResult r = ReadBytes(ttDataGlance, mtEthernet, GlanceHeader(3, int32_t(kTenAmUtc)) + GlanceFrame(1, 0, 60, 64, 0));
  const int32_t bias = TimeZoneBiasSecs;
  testenv::SetTimeZone(saved);
  EXPECT_EQ(bias, -7200);
  EXPECT_DOUBLE_EQ(r.DateTime, DateTimeOf(kJune15th2001, 12, 0, 0));
  ASSERT_EQ(r.Frames.size(), 1u);
  EXPECT_DOUBLE_EQ(r.Frames[0].Timestamp, 43200e6);
}

TEST(ReadDataGlance, CapLenIsBoundedByTheBytesStored) {
  const std::string header = GlanceHeader(3, int32_t(kTenAmUtc));
  struct Case {
    const char* what;
    std::string body;
    std::vector<uint16_t> capLens;
    bool error;
  } cases[] = {
      // 1000 bytes need 11 continuation blocks; only 3 are there.
      {"continuations cut by the file", GlanceFrame(1, 0, 1000, 1004, 0).substr(0, 4 * 128), {352}, false},
      // 65,535 bytes: what fits in the buffer is kept, the rest of the blocks
      // is read and dropped, and the next frame is found after them.
      {"frame larger than the buffer", GlanceFrame(1, 0, 65535, 65535, 0) + GlanceFrame(1, 0, 60, 64, 0), {32736, 60},
       false},
      {"captured 0", GlanceFrame(1, 0, 0, 64, 0), {0}, false},
      {"empty blocks only", std::string(128 * 40, '\0'), {}, false},
      {"empty block between frames", GlanceFrame(1, 0, 60, 64, 0) + std::string(128, '\0') + GlanceFrame(1, 0, 60, 64, 0),
       {60, 60}, false},
      {"a block cut short ends the trace", GlanceFrame(1, 0, 60, 64, 0) + std::string(100, '\x01'), {60}, false},
      {"no blocks", "", {}, false},
  };
  for (const Case& c : cases) {
    const TResult r = ReadBytes(ttDataGlance, mtEthernet, header + c.body);
    ASSERT_EQ(r.Outcome, kRead) << c.what;
    ExpectSaneFrames(r, c.what);
    ASSERT_EQ(r.Frames.size(), c.capLens.size()) << c.what;
    for (size_t i = 0; i < c.capLens.size(); ++i) EXPECT_EQ(r.Frames[i].CapLen, c.capLens[i]) << c.what << " " << i;
    EXPECT_EQ(r.Error, c.error) << c.what;
    EXPECT_TRUE(r.End) << c.what;
  }
  // The big frame holds its first 32,736 bytes, nothing of the dropped blocks.
  const TResult big = ReadBytes(ttDataGlance, mtEthernet, header + GlanceFrame(1, 0, 65535, 65535, 0, 7));
  ASSERT_EQ(big.Frames.size(), 1u);
  EXPECT_EQ(big.Frames[0].Length, 32768);
  EXPECT_EQ(big.Frames[0].Data[32736], uint8_t(7 + 32735));
  EXPECT_EQ(FrameRec.Data[32737], 0);
}

TEST(ReadDataGlance, DamagedFilesEndWithoutHanging) {
  // A capture start before 1970 is refused: nothing is read.
  const TResult negative = ReadBytes(ttDataGlance, mtEthernet, GlanceHeader(3, -1) + GlanceFrame(1, 0, 60, 64, 0));
  EXPECT_TRUE(negative.Error);
  EXPECT_TRUE(negative.Frames.empty());
  EXPECT_EQ(negative.Total, 0);

  for (const char* name : {"dataglance/eth.dgc", "dataglance/tr.dgc"}) {
    const std::string file = Fixture(name);
    const TResult whole = ReadPath(ttDataGlance, mtEthernet, testenv::DataPath(name));
    for (size_t n = 0; n <= file.size(); ++n) {
      const std::string what = std::string(name) + " cut at " + std::to_string(n);
      const TResult r = ReadBytes(ttDataGlance, mtEthernet, file.substr(0, n));
      ASSERT_EQ(r.Outcome, kRead) << what;
      ExpectSaneFrames(r, what);
      ASSERT_LE(r.Frames.size(), whole.Frames.size()) << what;
      for (size_t i = 0; i < r.Frames.size(); ++i) {
        EXPECT_DOUBLE_EQ(r.Frames[i].Timestamp, whole.Frames[i].Timestamp) << what;
        EXPECT_LE(r.Frames[i].CapLen, whole.Frames[i].CapLen) << what;
      }
      EXPECT_TRUE(r.End) << what;
    }
  }
}

}  // namespace
