// EtherPeek/TokenPeek traces: record layouts, 1904-based local times, the
// capture start of both versions, lengths, error bits and the end of the
// trace; damaged files end without a hang.
#include "ReadNetMonFamilyHarness.h"

namespace {

using namespace readtest;

constexpr int kJan1st1904 = 1462;  // date-time value of 1904-01-01

// Day numbers are date-time values, so day 1462 maps to 0. For 2000-12-31 23:59:59 it gives (36891
// - 1462) * 86400 + 86399 = 3061151999. That is past the range of a signed 32-bit number but fits
// the unsigned header field, so the product is taken in 64 bits and callers cast to uint32_t.
int64_t Secs1904(int days, int h, int m, int s) {
  return int64_t(days - kJan1st1904) * 86400 + ((h * 60) + m) * 60 + s;
}

// Overwrites in place, high byte first: the string must already hold at + 2 bytes, since
// operator[] neither grows it nor checks the index.
void PutU16BE(std::string& s, size_t at, uint16_t v) {
  s[at] = char(v >> 8);
  s[at + 1] = char(v);
}
// Two big-endian halves, the high one first, make one big-endian 64-bit value.
void PutU64BE(std::string& s, size_t at, uint64_t v) {
  PutU32BE(s, at, uint32_t(v >> 32));
  PutU32BE(s, at + 4, uint32_t(v));
}

// Tests fill this by position, so {250, 60, 60} leaves flags at 0 and stored at -1. A new field
// belongs at the end, or the short lists would set the wrong ones.
struct TPeekRecord {
  uint64_t raw;  // ms (version 6) or us (version 7)
  uint16_t wire, captured;
  uint8_t flags = 0;
  int stored = -1;  // frame bytes present in the file (default: captured or wire)
};

// Builds the 50 bytes before the first record: version in byte 0, record count at 6, start time at
// 10, both big-endian, everything else zero. The tests pass 0 as the time for version 7, whose
// start comes from the records.
std::string PeekHeader(uint8_t version, uint32_t packets, uint32_t time1904) {
  std::string s(50, '\0');
  s[0] = char(version);
  PutU32BE(s, 6, packets);
  PutU32BE(s, 10, time1904);
  return s;
}

// Puts one record header and its frame bytes after the file header for each entry. The packet
// count is written as given and not checked against recs, which lets tests claim more or fewer
// records than the file holds.
std::string PeekFile(uint8_t version, uint32_t packets, uint32_t time1904, const std::vector<TPeekRecord>& recs) {
  std::string s = PeekHeader(version, packets, time1904);
  for (size_t i = 0; i < recs.size(); ++i) {
    const TPeekRecord& r = recs[i];
    // Version 6 has 26-byte record headers; any other version gets the 16-byte layout, so a
    // version 5 file differs from version 7 only in its first byte.
    std::string h(version == 6 ? 26 : 16, '\0');
    if (version == 6) {
      PutU16BE(h, 0, r.wire);
      PutU16BE(h, 2, r.captured);
      h[4] = char(r.flags);
      // Version 6 keeps just the low 32 bits of raw, as milliseconds; version 7 stores all 64 bits
      // as microseconds.
      PutU32BE(h, 6, uint32_t(r.raw));
    } else {
      PutU16BE(h, 2, r.wire);
      PutU16BE(h, 4, r.captured);
      h[6] = char(r.flags);
      PutU64BE(h, 8, r.raw);
    }
    // A captured length of 0 means that the whole wire length was stored.
    const size_t bytes = r.captured ? r.captured : r.wire;
    // Frame data is padded to an even size, so 61 bytes take 62. An explicit stored count is used
    // as it is, without padding, to make files that end inside a frame.
    const size_t stored = r.stored >= 0 ? size_t(r.stored) : bytes + (bytes & 1);
    // Each record repeats its own letter, 'A' for the first and 'B' for the second, and the pad
    // byte carries the same letter.
    s += h + std::string(stored, char(0x41 + i));
  }
  return s;
}

TResult ReadPeek(const std::string& bytes, TMediaType media = mtEthernet) {
  return ReadBytes(ttPeek, media, bytes);
}

struct TFrameWant {
  double timestamp;
  uint16_t length, capLen, status;
};

// ASSERT_EQ leaves only this helper when the counts differ; the calling test goes on, so callers
// that index the frames afterwards need their own bounds.
void ExpectFrames(const TResult& r, const std::vector<TFrameWant>& want, const std::string& what) {
  ASSERT_EQ(r.Frames.size(), want.size()) << what;
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_DOUBLE_EQ(r.Frames[i].Timestamp, want[i].timestamp) << what << " frame " << i;
    EXPECT_EQ(r.Frames[i].Length, want[i].length) << what << " frame " << i;
    EXPECT_EQ(r.Frames[i].CapLen, want[i].capLen) << what << " frame " << i;
    EXPECT_EQ(r.Frames[i].Status, want[i].status) << what << " frame " << i;
  }
}

// Takes each fixture through the whole path: the type is detected from the file, the medium is
// probed, and only then is it read with that medium. Frame bytes are compared with the raw file as
// well, so a wrong record offset shows even where times and lengths agree.
TEST(ReadEtherPeek, FixturesReadFrameByFrame) {
  // Timestamps are microseconds since midnight of the capture day: 20:46:40 is 74800 seconds.
  constexpr double k204640 = 74800e6;  // 20:46:40
  constexpr double kTen = 36000e6;
  constexpr int kDec31st1998 = 36160;
  struct Case {
    const char* file;
    TMediaType media;
    double dateTime;
    std::vector<TFrameWant> frames;
    // Follows from the layout. In version 7 the first frame is at 50 + 16 = 66, the second at 66 +
    // 64 + 16 = 146, and the third at 146 + 101 + 1 pad byte + 16 = 264. In version 6 the first is
    // at 50 + 26 = 76 and the second at 76 + 61 + 1 + 26 = 164.
    std::vector<size_t> recordAt;  // file offset of each frame's bytes
  } cases[] = {
      // Version 7: the start is the first record's stamp; captured 0 means
      // the wire length; no FCS is added; the fifth record lies past the count.
      {"etherpeek/v7-eth.pkt", mtEthernet, DateTimeOf(kJune15th2001, 20, 46, 40),
       {{k204640 + 250000, 64, 64, 0},
        {k204640 + 251500, 101, 101, fsFcsError},
        {k204640 + 1250000, 1514, 128, fsAlignError},
        {k204640 + 3250001, 60, 60, fsFcsError | fsAlignError}},
       {66, 146, 264, 408}},
      // Version 6: the start is the header's time, records count ms from it.
      {"etherpeek/v6-tr.tpc", mtTokenRing, DateTimeOf(kDec31st1998, 10, 0, 0),
       {{kTen + 5000000, 61, 61, 0}, {kTen + 5001000, 100, 100, fsFcsError}, {kTen + 5003000, 50, 50, fsAlignError}},
       {76, 164, 290}},
  };
  for (const Case& c : cases) {
    const std::string path = testenv::DataPath(c.file);
    bool openFailed = false, tooSmall = false;
    ASSERT_EQ(DetectTraceType(path, openFailed, tooSmall), ttPeek) << c.file;
    ASSERT_EQ(Probe(ttPeek, path), c.media) << c.file;
    const TResult r = ReadPath(ttPeek, c.media, path);
    ASSERT_EQ(r.Outcome, kRead) << c.file << r.Message;
    ExpectSaneFrames(r, c.file);
    EXPECT_DOUBLE_EQ(r.DateTime, c.dateTime) << c.file;
    EXPECT_FALSE(r.Error) << c.file;
    EXPECT_TRUE(r.End) << c.file;
    ExpectFrames(r, c.frames, c.file);
    const std::string file = Fixture(c.file);
    // Bounded by both lists because a count mismatch in ExpectFrames does not stop this test.
    for (size_t i = 0; i < r.Frames.size() && i < c.recordAt.size(); ++i) {
      const TSeen& f = r.Frames[i];
      // Frame bytes start at index 1 of Data, so byte CapLen is the last one and CapLen + 1 the
      // first behind the frame.
      EXPECT_EQ(std::string(f.Data.begin() + 1, f.Data.begin() + 1 + f.CapLen), file.substr(c.recordAt[i], f.CapLen))
          << c.file << " frame " << i;
      // The pad byte of an odd record is no frame byte.
      EXPECT_EQ(f.Data[size_t(f.CapLen) + 1], 0) << c.file << " frame " << i;
    }
  }
}

TEST(ReadEtherPeek, LocalTimesTakeNoBias) {
  // The 1904 times are local already: another zone changes only the bias.
  const std::string saved = testenv::SetTimeZone("America/New_York");
  const TResult r = ReadPath(ttPeek, mtTokenRing, testenv::DataPath("etherpeek/v6-tr.tpc"));
  // Copied while New York is still the zone in force, before the old one is put back.
  const int32_t bias = TimeZoneBiasSecs;
  // Restored ahead of the checks, since a failing ASSERT_EQ returns at once and would leave the
  // later tests in New York time.
  testenv::SetTimeZone(saved);
  ASSERT_EQ(r.Frames.size(), 3u);
  EXPECT_DOUBLE_EQ(r.Frames[0].Timestamp, 36000e6 + 5000000);
  EXPECT_DOUBLE_EQ(r.DateTime, DateTimeOf(36160, 10, 0, 0));
  EXPECT_EQ(bias, 5 * 3600);  // standard time on 31 December
}

// Sends the same moment through both versions. The capture date must hold whole seconds exactly,
// and the part below a second must show up in the frame's timestamp alone.
TEST(ReadEtherPeek, CaptureDatesCountFrom1904) {
  struct Case {
    const char* what;
    int days, h, m, s;
  } cases[] = {
      {"1904-01-01 00:00:00", kJan1st1904, 0, 0, 0},
      {"20:46:40 (float gives :39)", kJune15th2001, 20, 46, 40},
      {"2000-12-31 23:59:59", 36891, 23, 59, 59},
      {"2000-02-29 12:00:00", 36585, 12, 0, 0},
      {"1999-12-31 00:00:01", 36525, 0, 0, 1},
      {"2004-02-29 06:30:00", 38046, 6, 30, 0},
      {"1904-12-31 20:46:40", kJan1st1904 + 365, 20, 46, 40},  // 1904 is a leap year
  };
  for (const Case& c : cases) {
    const int64_t secs = Secs1904(c.days, c.h, c.m, c.s);
    const double want = DateTimeOf(c.days, c.h, c.m, c.s);
    // Microseconds since midnight, at most 86399000000, which a double holds exactly.
    const double sod = double((c.h * 60 + c.m) * 60 + c.s) * 1e6;
    // Version 6 from the header's time, version 7 from the first record.
    const TResult v6 = ReadPeek(PeekFile(6, 1, uint32_t(secs), {{250, 60, 60}}));
    EXPECT_DOUBLE_EQ(v6.DateTime, want) << c.what << " v6";
    EXPECT_EQ(v6.StartUs, int64_t(sod)) << c.what << " v6";
    ASSERT_EQ(v6.Frames.size(), 1u) << c.what;
    EXPECT_DOUBLE_EQ(v6.Frames[0].Timestamp, sod + 250000) << c.what << " v6";
    // The header time is 0 here, so the date can come only from the record. Its 999999 us must not
    // round the capture date up to the next second.
    const TResult v7 = ReadPeek(PeekFile(7, 1, 0, {{uint64_t(secs) * 1000000 + 999999, 60, 60}}));
    EXPECT_DOUBLE_EQ(v7.DateTime, want) << c.what << " v7";
    ASSERT_EQ(v7.Frames.size(), 1u) << c.what;
    EXPECT_DOUBLE_EQ(v7.Frames[0].Timestamp, sod + 999999) << c.what << " v7";
  }
}

// The first record's stamp gives the start unless it is later than the second's or more than a day
// before it; then the second's is taken. A gap of exactly one day is still accepted, which puts
// the start on 14 June.
TEST(ReadEtherPeek, Version7StartComesFromTheSecondRecordWhenTheFirstIsOff) {
  const uint64_t t0 = uint64_t(Secs1904(kJune15th2001, 10, 0, 0)) * 1000000;
  constexpr uint64_t kDay = 86400000000ull;
  struct Case {
    const char* what;
    uint64_t first, second;
    // Also the expected time of the first frame in every case. A first stamp of 12:00 ahead of a
    // second at 10:00 is therefore reported as 10:00, not two hours after the start.
    double startTimeOfDay;  // us
    double dateTime;
    // Counted from midnight of the start day, so they run past 86400e6 when the start is a day
    // earlier: 10:00 on the next day is 122400e6.
    double secondTimestamp, thirdTimestamp;
  } cases[] = {
      {"in order", t0, t0 + 500000, 36000e6, DateTimeOf(kJune15th2001, 10, 0, 0), 36000e6 + 500000,
       36000e6 + 1000000},
      {"first after second", t0 + 7200000000ull, t0, 36000e6, DateTimeOf(kJune15th2001, 10, 0, 0), 36000e6,
       36000e6 + 500000},
      {"first a day and a second before", t0 - kDay - 1000000, t0, 36000e6, DateTimeOf(kJune15th2001, 10, 0, 0),
       36000e6, 36000e6 + 500000},
      {"first exactly a day before", t0 - kDay, t0, 36000e6, DateTimeOf(kJune15th2001 - 1, 10, 0, 0),
       36000e6 + 86400e6, 36000e6 + 86400e6 + 500000},
  };
  for (const Case& c : cases) {
    // The odd first length is deliberate work for the lookahead: with the pad byte the second
    // record starts at 50 + 16 + 62 = 128 and its stamp at 136.
    const TResult r = ReadPeek(PeekFile(7, 3, 0, {{c.first, 61, 61}, {c.second, 60, 60}, {c.second + 500000, 60, 60}}));
    ASSERT_EQ(r.Frames.size(), 3u) << c.what;
    EXPECT_DOUBLE_EQ(r.DateTime, c.dateTime) << c.what;
    EXPECT_DOUBLE_EQ(r.Frames[0].Timestamp, c.startTimeOfDay) << c.what;
    EXPECT_DOUBLE_EQ(r.Frames[1].Timestamp, c.secondTimestamp) << c.what;
    EXPECT_DOUBLE_EQ(r.Frames[2].Timestamp, c.thirdTimestamp) << c.what;
  }
}

TEST(ReadEtherPeek, EndOfTrace) {
  // In version 7 each of these takes 16 + 60 = 76 bytes. The cut-short case keeps 50 + 2 * 76 + 15
  // bytes, one less than the third record header needs.
  const std::vector<TPeekRecord> three = {{0, 60, 60}, {1, 60, 60}, {2, 60, 60}};
  struct Case {
    const char* what;
    std::string file;
    size_t frames;
    bool error;
  } cases[] = {
      {"count reached before the file ends", PeekFile(7, 2, 0, three), 2, false},
      {"count 0 reads to the end of the file", PeekFile(7, 0, 0, three), 3, false},
      {"file shorter than its count", PeekFile(6, 9, 0, three), 3, false},
      {"header only", PeekHeader(7, 5, 0), 0, false},
      {"empty file", "", 0, false},
      {"version 5 has no record layout", PeekFile(5, 3, 0, three), 0, true},
      {"record header cut short", PeekFile(7, 3, 0, three).substr(0, 50 + 2 * 76 + 15), 2, false},
  };
  for (const Case& c : cases) {
    const TResult r = ReadPeek(c.file);
    ExpectSaneFrames(r, c.what);
    EXPECT_EQ(r.Frames.size(), c.frames) << c.what;
    EXPECT_EQ(r.Error, c.error) << c.what;
    // A trace ends in one of two ways, never both: End for a reached count or the end of the file,
    // Error for a version without a record layout.
    EXPECT_EQ(r.End, !c.error) << c.what;
  }
}

// Length follows the wire length and CapLen the bytes really there, each limited to 32768, and
// CapLen never exceeds Length. A record with both at 0 is still delivered as a frame.
TEST(ReadEtherPeek, LengthsAreBoundedByWhatTheFileHolds) {
  struct Case {
    const char* what;
    TPeekRecord rec;
    uint16_t length, capLen;
  } cases[] = {
      {"frame cut by the end of the file", {0, 1000, 1000, 0, 300}, 1000, 300},
      {"captured above the buffer", {0, 65535, 65535, 0, 40000}, 32768, 32768},
      {"wire and captured 0", {0, 0, 0}, 0, 0},
      {"captured above the wire length", {0, 60, 100}, 60, 100},
  };
  for (const Case& c : cases) {
    const TResult r = ReadPeek(PeekFile(7, 0, 0, {c.rec}));
    ExpectSaneFrames(r, c.what);
    // Exactly one frame also shows that bytes left over from a long record are not taken for new
    // ones: with a count of 0, the 40000 - 32768 = 7232 surplus bytes would otherwise yield more
    // frames.
    ASSERT_EQ(r.Frames.size(), 1u) << c.what;
    EXPECT_EQ(r.Frames[0].Length, c.length) << c.what;
    EXPECT_EQ(r.Frames[0].CapLen, c.capLen) << c.what;
    EXPECT_TRUE(r.End) << c.what;
  }
}

TEST(ReadEtherPeek, DamagedFilesEndWithoutHanging) {
  // Every prefix of both fixtures delivers a prefix of the whole file's frames.
  for (const char* name : {"etherpeek/v7-eth.pkt", "etherpeek/v6-tr.tpc"}) {
    const std::string file = Fixture(name);
    // Read as Ethernet even for the Token Ring fixture, because ReadPeek uses that medium by
    // default and both reads must be alike.
    const TResult whole = ReadPath(ttPeek, mtEthernet, testenv::DataPath(name));
    for (size_t n = 0; n <= file.size(); ++n) {
      const std::string what = std::string(name) + " cut at " + std::to_string(n);
      const TResult r = ReadPeek(file.substr(0, n));
      ASSERT_EQ(r.Outcome, kRead) << what;
      ExpectSaneFrames(r, what);
      // Has to stop the test, as the loop below indexes whole.Frames with this count.
      ASSERT_LE(r.Frames.size(), whole.Frames.size()) << what;
      for (size_t i = 0; i < r.Frames.size(); ++i) {
        EXPECT_DOUBLE_EQ(r.Frames[i].Timestamp, whole.Frames[i].Timestamp) << what;
        // Less is allowed because the cut may fall inside the last frame; the timestamp comes from
        // the record header and must not change.
        EXPECT_LE(r.Frames[i].CapLen, whole.Frames[i].CapLen) << what;
      }
    }
  }
  // A long run of empty records moves 16 bytes each and ends with the file.
  const TResult zeros = ReadPeek(PeekHeader(7, 0, 0) + std::string(16 * 500, '\0'));
  EXPECT_EQ(zeros.Frames.size(), 500u);
  EXPECT_TRUE(zeros.End);
}

}  // namespace
