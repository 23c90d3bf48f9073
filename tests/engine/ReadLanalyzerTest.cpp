// LANalyzer reader: editcap's conversions of the Ethernet and Token Ring
// captures, a cyclic trace, and damaged files.
#include <gtest/gtest.h>

#include "ReadPcapTestKit.h"
#include "engine/ProcessTrace.h"
#include "engine/ReadLanalyzer.h"

namespace {

using namespace readkit;

// File offsets of the records in the editcap conversion of eth.pcap.
constexpr size_t kSummaryBody = 746 + 4;
// The cyclic record starts at 970, and its type and length words take 4 bytes. The tests patch its
// body at +4 for the first record to read, +12 for the place to wrap to and +16 for the place to
// wrap at.
constexpr size_t kCyclicBody = 970 + 4;
// Each offset points at a record's type word. The distances are 4 bytes of type and length, 32 of
// frame header and the stored frame: 3096 - 3018 = 78 = 4 + 32 + 42. The cyclic fixture is patched
// with the same offsets.
constexpr size_t kFrameRecords[] = {3018, 3096, 3203, 3299, 4849};

// Timestamp is in microseconds. The FCS flag is kept apart from the lengths because a sliced frame
// also has 4 added to its captured length but gets no FCS.
struct TExpect {
  double Timestamp;
  uint16_t Length, CapLen;
  bool Fcs;  // an FCS was synthesised over Length - 4 bytes
};

TEST(LanalyzerReader, ReadsTheEditcapConversions) {
  struct Case {
    const char* file;
    TMediaType media;
    std::vector<TExpect> frames;
  } cases[] = {
      // Times count from the first frame. The sliced frame (96 of 1000 bytes)
      // keeps its wire length and gets no FCS; a 42-byte frame is not padded.
      {"lanalyzer/eth.tr1", mtEthernet,
       {{0, 46, 46, true}, {250000, 75, 75, true}, {1999992, 64, 64, true}, {1999993, 1518, 1518, true},
        {3123449, 1004, 100, false}}},
      {"lanalyzer/tr.tr1", mtTokenRing, {{0, 83, 83, false}, {1500000, 66, 66, false}}},
  };
  for (const Case& c : cases) {
    // The fixture is read in place, without a copy or a file time, because this format takes its
    // capture date from its own summary record.
    const TReadResult r = ReadDetected(testenv::DataPath(c.file), ttLanalyzer);
    EXPECT_EQ(int(MediaType), int(c.media)) << c.file;
    ASSERT_EQ(r.Frames.size(), c.frames.size()) << c.file;
    EXPECT_FALSE(r.ReadError) << c.file;
    EXPECT_TRUE(r.EndOfTrace) << c.file;
    EXPECT_EQ(r.TotalFrames, int32_t(c.frames.size())) << c.file;
    EXPECT_EQ(r.CurFilePos, int64_t(testenv::ReadFileBytes(testenv::DataPath(c.file)).size())) << c.file;
    // The summary's date and time, 2001-06-15 10:00:00.
    EXPECT_DOUBLE_EQ(r.CaptureDateTime, 37057.0 + 10.0 / 24.0) << c.file;
    EXPECT_FALSE(LanalyzerCyclic);
    for (size_t i = 0; i < c.frames.size(); ++i) {
      const TSeenFrame& f = r.Frames[i];
      const TExpect& e = c.frames[i];
      // Exact comparison works here because the expected stamps are whole microseconds, which a
      // double holds exactly.
      EXPECT_EQ(f.Timestamp, e.Timestamp) << c.file << " " << i;
      EXPECT_EQ(f.Length, e.Length) << c.file << " " << i;
      EXPECT_EQ(f.CapLen, e.CapLen) << c.file << " " << i;
      EXPECT_EQ(f.Status, 0) << c.file << " " << i;
      if (e.Fcs) {
        // The FCS must show up in both places: in the frame record's own field and in the last
        // four bytes of the frame.
        EXPECT_EQ(f.Fcs, ExpectedFcs(f)) << c.file << " " << i;
        EXPECT_EQ(f.WordAt(f.Length - 3), ExpectedFcs(f)) << c.file << " " << i;
      } else if (c.media == mtEthernet) {
        EXPECT_EQ(f.WordAt(f.Length - 3), 0u) << "nothing was written over the missing bytes";
      }
    }
  }
}

TEST(LanalyzerReader, RecordFieldsGiveStatusTimeAndLengths) {
  const std::string base = Fixture("lanalyzer/eth.tr1");
  // The 4 added skip the type and length words, so the offsets in the table count from the
  // record's body: status at +2, captured length at +6 and time from +8.
  const size_t rec = kFrameRecords[2] + 4;  // frame 3: 60 bytes stored, wire length 64
  struct Case {
    const char* what;
    size_t at;
    uint16_t value;
    TMediaType media;
    uint16_t status, length, capLen;
    double timestamp;
    bool fcs;
  } cases[] = {
      {"CRC error on Ethernet", rec + 2, 0x0009, mtEthernet, 0xC000, 64, 64, 1999992, true},
      {"CRC error bit ignored elsewhere", rec + 2, 0x0009, mtTokenRing, 0, 64, 64, 1999992, false},
      {"captured 40 of 64: no FCS", rec + 6, 40, mtEthernet, 0, 64, 44, 1999992, false},
      {"two half microseconds", rec + 8, 2, mtEthernet, 0, 64, 64, 1, true},
  };
  for (const Case& c : cases) {
    std::string bytes = base;
    // The time is spread over three words in units of half a microsecond. The upper two are
    // cleared so that the value 2 in the lowest gives exactly 1 microsecond.
    if (c.at == rec + 8) {
      PutU16(bytes, rec + 10, 0);
      PutU16(bytes, rec + 12, 0);
    }
    PutU16(bytes, c.at, c.value);
    // The medium is passed in rather than detected, so the same Ethernet file can be read as Token
    // Ring. That case shows that the error bit and the FCS depend on the medium.
    const TReadResult r = ReadAs(WriteTemp(bytes, "field.tr1"), ttLanalyzer, c.media);
    // All five frames must still come out. A captured length of 40 changes what is kept of the
    // frame, but the step to the next record follows the record's length word, which is untouched.
    ASSERT_EQ(r.Frames.size(), 5u) << c.what;
    const TSeenFrame& f = r.Frames[2];
    EXPECT_EQ(f.Status, c.status) << c.what;
    EXPECT_EQ(f.Length, c.length) << c.what;
    EXPECT_EQ(f.CapLen, c.capLen) << c.what;
    EXPECT_EQ(f.Timestamp, c.timestamp) << c.what;
    if (c.fcs) {
      // Byte 61, counted from 1, starts the last four of a 64-byte frame. With 40 bytes captured,
      // nothing is written there.
      EXPECT_EQ(f.WordAt(61), ExpectedFcs(f)) << c.what;
    } else if (c.media == mtEthernet) {
      EXPECT_EQ(f.WordAt(61), 0u) << c.what;
    }
    EXPECT_EQ(f.Bytes[0], 0x00) << c.what;  // destination 00:00:C0:...
    EXPECT_EQ(f.Bytes[2], 0xC0) << c.what;
  }
}

TEST(LanalyzerReader, CyclicTraceIsReadOnceRound) {
  // The cyclic fixture starts at the third frame and wraps from the end of
  // the file to the first. Hostile variants must not read anything twice.
  const std::string base = Fixture("lanalyzer/eth-cyclic.tr1");
  const uint32_t wrapAt = uint32_t(base.size());
  struct Case {
    const char* what;
    // Reading starts at first and jumps to wrapTo on reaching wrapAt. In the last case frame 3
    // runs from 3203 to 3299, the jump leads back to 3096, frame 2 is read, and its end at 3203 is
    // the starting point again, so reading stops after two frames. A wrapAt that matches no record
    // end never triggers the jump.
    uint32_t first, wrapTo, wrapAt;
    std::vector<double> times;
  } cases[] = {
      {"as written", uint32_t(kFrameRecords[2]), uint32_t(kFrameRecords[0]), wrapAt,
       {1999992, 1999993, 3123449, 0, 250000}},
      {"wrap back onto the first frame read", uint32_t(kFrameRecords[2]), uint32_t(kFrameRecords[2]), wrapAt,
       {1999992, 1999993, 3123449}},
      {"wrap into the header records", uint32_t(kFrameRecords[2]), 0, wrapAt, {1999992, 1999993, 3123449}},
      {"wrap to the start of a linear trace", uint32_t(kFrameRecords[0]), uint32_t(kFrameRecords[0]), wrapAt,
       {0, 250000, 1999992, 1999993, 3123449}},
      {"wrap behind the file", uint32_t(kFrameRecords[2]), 0xFFFFFFF0u, wrapAt, {1999992, 1999993, 3123449}},
      {"wrap at no record end", uint32_t(kFrameRecords[2]), uint32_t(kFrameRecords[0]), wrapAt - 1,
       {1999992, 1999993, 3123449}},
      {"wrap after the first record read, back before it", uint32_t(kFrameRecords[2]),
       uint32_t(kFrameRecords[1]), uint32_t(kFrameRecords[3]), {1999992, 250000}},
  };
  for (const Case& c : cases) {
    std::string bytes = base;
    PutU32(bytes, kCyclicBody + 4, c.first);
    PutU32(bytes, kCyclicBody + 12, c.wrapTo);
    PutU32(bytes, kCyclicBody + 16, c.wrapAt);
    const TReadResult r = ReadAs(WriteTemp(bytes, "cyclic.tr1"), ttLanalyzer, mtEthernet);
    EXPECT_TRUE(LanalyzerCyclic) << c.what;
    // The count stays 5 even where fewer frames are read, so it cannot be used as the number of
    // frames delivered.
    EXPECT_EQ(LanalyzerCyclicFrameCount(), 5u) << c.what;
    EXPECT_FALSE(r.Runaway) << c.what;
    EXPECT_FALSE(r.ReadError) << c.what;
    EXPECT_TRUE(r.EndOfTrace) << c.what;
    std::vector<double> times;
    for (const auto& f : r.Frames) times.push_back(f.Timestamp);
    // Comparing the whole list checks the order as well as the absence of repeated frames.
    EXPECT_EQ(times, c.times) << c.what;
  }
}

TEST(LanalyzerReader, InvalidSummaryDateIsAFormatError) {
  const std::string base = Fixture("lanalyzer/eth.tr1");
  struct Case {
    const char* what;
    uint8_t day, month;
    uint16_t year;
    uint8_t hours, minutes, seconds;
    bool valid;
  } cases[] = {
      {"leap day of 2000", 29, 2, 2000, 23, 59, 59, true},
      {"leap day of 2001", 29, 2, 2001, 0, 0, 0, false},
      {"leap day of 1900", 29, 2, 1900, 0, 0, 0, false},
      {"day 0", 0, 6, 2001, 0, 0, 0, false},
      {"month 13", 1, 13, 2001, 0, 0, 0, false},
      {"year 0", 1, 1, 0, 0, 0, 0, false},
      {"hour 24", 15, 6, 2001, 24, 0, 0, false},
      {"minute 60", 15, 6, 2001, 0, 60, 0, false},
      {"second 60", 15, 6, 2001, 0, 0, 60, false},
  };
  for (const Case& c : cases) {
    std::string bytes = base;
    // The summary stores the smaller units first: day, month and year from +0, seconds, minutes
    // and hours from +8. The bytes between them are left as they are.
    bytes[kSummaryBody] = char(c.day);
    bytes[kSummaryBody + 1] = char(c.month);
    PutU16(bytes, kSummaryBody + 2, c.year);
    bytes[kSummaryBody + 8] = char(c.seconds);
    bytes[kSummaryBody + 9] = char(c.minutes);
    bytes[kSummaryBody + 10] = char(c.hours);
    const std::string path = WriteTemp(bytes, "date.tr1");
    if (c.valid) {
      TReadResult r;
      ASSERT_NO_THROW(r = ReadAs(path, ttLanalyzer, mtEthernet)) << c.what;
      // Day 36585 is 29 February 2000 in the same day count that has 15 June 2001 as 37057, and
      // 86399 seconds are 23:59:59. The value belongs to the single valid case; another one would
      // need its own.
      EXPECT_DOUBLE_EQ(r.CaptureDateTime, 36585.0 + 86399.0 / 86400.0) << c.what;
      EXPECT_EQ(r.Frames.size(), 5u) << c.what;
    } else {
      // A bad date raises an exception, unlike the damaged records below, which set ReadError.
      EXPECT_THROW(ReadAs(path, ttLanalyzer, mtEthernet), ETraceFormatError) << c.what;
    }
  }
}

// Appends a frame record with a body of bodyLength bytes (32 of them the
// record header) to the header chain of the Ethernet conversion.
std::string WithFrameRecord(int64_t bodyLength, uint16_t wire, uint16_t captured) {
  // Cutting at the first frame record keeps the header records and drops all frames, so the
  // appended record is the sole one.
  std::string bytes = Fixture("lanalyzer/eth.tr1").substr(0, kFrameRecords[0]);
  std::string rec(4 + 32, '\0');
  PutU16(rec, 0, 0x1005);
  // The length word covers the 32-byte header and the frame bytes but not the type and length
  // words themselves.
  PutU16(rec, 2, uint16_t(bodyLength));
  PutU16(rec, 8, wire);
  PutU16(rec, 10, captured);
  // The pattern changes from byte to byte, so misplaced data shows. With a body length of 20 the
  // loop adds nothing: the file still holds 32 header bytes, but the length word claims fewer.
  for (int64_t i = 0; i < bodyLength - 32; ++i) rec += char(i * 7 + 1);
  return bytes + rec;
}

TEST(LanalyzerReader, BodiesUpToTheirLimitAreRead) {
  struct Case {
    const char* what;
    // The limit of 32800 is 32768 frame bytes and the 32 bytes of the header.
    int64_t body;
    uint16_t wire, captured;
    bool readError;
    uint16_t length, capLen;
    size_t frames;
  } cases[] = {
      {"32768 frame bytes", 32800, 32768, 32768, false, 32768, 32768, 1},
      {"wire length beyond the bytes held", 100, 9000, 9000, false, 9000, 9004, 1},
      {"body above 32800", 32801, 32773, 32769, true, 0, 0, 0},
      {"body too short for its header", 20, 64, 60, true, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const std::string bytes = WithFrameRecord(c.body, c.wire, c.captured);
    const TReadResult r = ReadAs(WriteTemp(bytes, "big.tr1"), ttLanalyzer, mtEthernet);
    EXPECT_EQ(r.ReadError, c.readError) << c.what;
    ASSERT_EQ(r.Frames.size(), c.frames) << c.what;
    if (c.frames == 0) continue;
    const TSeenFrame& f = r.Frames[0];
    EXPECT_EQ(f.Length, c.length) << c.what;
    EXPECT_EQ(f.CapLen, c.capLen) << c.what;
    // These are the bytes really in the file, whatever the captured length claims. A body of 100
    // holds 68, so index 67 must be 67 * 7 + 1 = 470, which is 214 as a byte, and zeros follow
    // although CapLen is 9004.
    const int64_t held = c.body - 32;
    // The bytes held are copied; past them the frame is zero.
    EXPECT_EQ(f.Bytes[size_t(held - 1)], uint8_t((held - 1) * 7 + 1)) << c.what;
    for (size_t i = size_t(held); i < f.Bytes.size(); ++i) ASSERT_EQ(f.Bytes[i], 0) << c.what << " " << i;
  }
}

TEST(LanalyzerReader, DamagedFilesEndCleanly) {
  ExpectEveryPrefixEndsCleanly(Fixture("lanalyzer/eth.tr1"), "cut.tr1", ttLanalyzer, mtEthernet);
  ExpectEveryPrefixEndsCleanly(Fixture("lanalyzer/eth-cyclic.tr1"), "cutc.tr1", ttLanalyzer, mtEthernet);

  const std::string base = Fixture("lanalyzer/eth.tr1");
  struct Case {
    const char* what;
    std::string bytes;
    bool readError;
    size_t frames;
  } cases[] = {
      {"empty file", "", true, 0},
      {"first record body beyond the file", [&] {
         std::string b = base;
         PutU16(b, 2, 0xFFFF);
         return b;
       }(), true, 0},
      {"header record beyond the file", [&] {
         std::string b = base;
         PutU16(b, 80 + 2, 0xFFFF);
         return b;
       }(), true, 0},
      {"other record among the frames ends the trace", [&] {
         std::string b = base;
         // An unexpected type is taken as the end of the frames, not as damage: the two frames
         // before it are kept and ReadError stays false.
         PutU16(b, kFrameRecords[2], 0x1006);
         return b;
       }(), false, 2},
      {"frame body of 0xFFFF", [&] {
         std::string b = base;
         // The length 65535 is above the body limit. The first frame has been delivered by then,
         // so it remains in the result next to the error.
         PutU16(b, kFrameRecords[1] + 2, 0xFFFF);
         return b;
       }(), true, 1},
      {"cyclic start beyond the file", [&] {
         std::string b = base;
         // Type 0x1007 in the first record makes this otherwise linear trace cyclic, so that the
         // start position patched in the next line is put to use.
         PutU16(b, 0, 0x1007);
         PutU32(b, kCyclicBody + 4, 0x7FFFFFFF);
         return b;
       }(), true, 0},
  };
  for (const Case& c : cases) {
    const TReadResult r = ReadAs(WriteTemp(c.bytes, "bad.tr1"), ttLanalyzer, mtEthernet);
    EXPECT_EQ(r.ReadError, c.readError) << c.what;
    // Either ending is accepted here; what must not happen is that reading stops with neither flag
    // set.
    EXPECT_TRUE(r.ReadError || r.EndOfTrace) << c.what;
    EXPECT_EQ(r.Frames.size(), c.frames) << c.what;
  }
}

}  // namespace
