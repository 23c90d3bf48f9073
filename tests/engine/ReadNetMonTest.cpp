// NetMon 1.x and 2.x traces: frames, times, the frame table and damaged files.
#include "ReadNetMonFamilyHarness.h"

namespace {

using namespace readtest;

struct TFrameWant {
  double timestamp;
  uint16_t length, capLen;
  bool fcs;  // synthesised FCS at Length-3..Length
};

TEST(ReadNetMon, EditcapConversionsReadFrameByFrame) {
  // Source: ARP 42 bytes, 100 bytes, 1514 sliced to 128, a frame to the
  // null address (dropped), 1514 whole. Lengths gain the FCS; version 1
  // keeps milliseconds only.
  struct Case {
    const char* file;
    TTraceType type;
    std::vector<TFrameWant> frames;
  } cases[] = {
      {"netmon/eth-netmon1.cap", ttNetMon1,
       {{kTenAm + 250000, 46, 46, true},
        {kTenAm + 500000, 104, 104, true},
        {kTenAm + 1000000, 1518, 132, false},
        {kTenAm + 3000000, 1518, 1518, true}}},  // editcap rounds to the ms
      {"netmon/eth-netmon2.cap", ttNetMon2,
       {{kTenAm + 250000, 46, 46, true},
        {kTenAm + 500123, 104, 104, true},
        {kTenAm + 1000007, 1518, 132, false},
        {kTenAm + 2999999, 1518, 1518, true}}},
  };
  for (const Case& c : cases) {
    const std::string path = testenv::DataPath(c.file);
    ASSERT_EQ(Probe(c.type, path), mtEthernet) << c.file;
    const TResult r = ReadPath(c.type, mtEthernet, path);
    ASSERT_EQ(r.Outcome, kRead) << c.file << r.Message;
    ExpectSaneFrames(r, c.file);
    EXPECT_DOUBLE_EQ(r.DateTime, DateTimeOf(kJune15th2001, 10, 0, 0, 250)) << c.file;
    EXPECT_FALSE(r.Error) << c.file;
    EXPECT_TRUE(r.End) << c.file;
    ASSERT_EQ(r.Frames.size(), c.frames.size()) << c.file;
    for (size_t i = 0; i < c.frames.size(); ++i) {
      const TSeen& f = r.Frames[i];
      const TFrameWant& w = c.frames[i];
      EXPECT_DOUBLE_EQ(f.Timestamp, w.timestamp) << c.file << " " << i;
      EXPECT_EQ(f.Length, w.length) << c.file << " " << i;
      EXPECT_EQ(f.CapLen, w.capLen) << c.file << " " << i;
      EXPECT_EQ(f.Status, 0) << c.file << " " << i;
      if (w.fcs) {
        EXPECT_EQ(f.Fcs, ExpectedFcs(f)) << c.file << " " << i;
        EXPECT_EQ(StoredFcs(f), ExpectedFcs(f)) << c.file << " " << i;
      } else {
        // Sliced: the four bytes after the captured ones stay zero.
        for (size_t k = size_t(f.CapLen) - 3; k <= f.CapLen; ++k) EXPECT_EQ(f.Data[k], 0) << k;
      }
    }
    // The ARP frame is too short for a CRC: its FCS is zero.
    EXPECT_EQ(r.Frames[0].Fcs, 0u);
    EXPECT_EQ(r.Frames[0].Data[1], 0xFF);
  }
}

TEST(ReadNetMon, TokenRingFramesKeepTheirBytes) {
  for (auto [file, type] : {std::pair{"netmon/tr-netmon1.cap", ttNetMon1}, {"netmon/tr-netmon2.cap", ttNetMon2}}) {
    const std::string path = testenv::DataPath(file);
    ASSERT_EQ(Probe(type, path), mtTokenRing) << file;
    const TResult r = ReadPath(type, mtTokenRing, path);
    ExpectSaneFrames(r, file);
    ASSERT_EQ(r.Frames.size(), 2u) << file;
    const std::string source = Fixture("snoop/tr-source.pcap");
    // Second frame of the source: 222 bytes starting after its record header.
    const size_t at = 24 + 16 + 82 + 16;
    const TSeen& f = r.Frames[1];
    EXPECT_EQ(f.Length, 226) << file;
    EXPECT_EQ(f.CapLen, 226) << file;
    EXPECT_EQ(std::string(f.Data.begin() + 1, f.Data.begin() + 223), source.substr(at, 222)) << file;
    for (int k = 223; k <= 226; ++k) EXPECT_EQ(f.Data[size_t(k)], 0) << file << k;
  }
}

// A NetMon 2 file of the test's own: header, records, frame table.
struct TNetMonRecord {
  uint32_t wire, captured;
  uint8_t fill;  // every frame byte; 0 gives the null destination
  uint32_t storedBytes = 0xFFFFFFFF;  // bytes present in the file (default: captured)
};

std::string NetMon2(const std::vector<TNetMonRecord>& records, uint16_t year = 2001, uint16_t month = 6,
                    uint16_t day = 15, uint16_t hour = 10) {
  std::string s(128, '\0');
  s.replace(0, 4, "GMBU");
  s[6] = 1;  // Ethernet
  PutU16LE(s, 8, year);
  PutU16LE(s, 10, month);
  PutU16LE(s, 14, day);
  PutU16LE(s, 16, hour);
  std::vector<uint32_t> offsets;
  for (size_t i = 0; i < records.size(); ++i) {
    const TNetMonRecord& r = records[i];
    offsets.push_back(uint32_t(s.size()));
    std::string h(16, '\0');
    PutU32LE(h, 0, uint32_t(1000 * i));
    PutU32LE(h, 8, r.wire);
    PutU32LE(h, 12, r.captured);
    s += h + std::string(std::min(r.captured, r.storedBytes), char(r.fill));
  }
  PutU32LE(s, 24, uint32_t(s.size()));
  PutU32LE(s, 28, uint32_t(4 * offsets.size()));
  for (uint32_t o : offsets) {
    std::string e(4, '\0');
    PutU32LE(e, 0, o);
    s += e;
  }
  return s;
}

TEST(ReadNetMon, NullDestinationsAreDroppedAndNothingOfThemShows) {
  const TResult r = ReadBytes(ttNetMon2, mtEthernet,
                              NetMon2({{60, 60, 0x11}, {1500, 1500, 0x00}, {70, 70, 0x22}, {80, 80, 0x00}}));
  ExpectSaneFrames(r, "null destinations");
  ASSERT_EQ(r.Frames.size(), 2u);
  EXPECT_EQ(r.Total, 2);
  EXPECT_TRUE(r.End);
  EXPECT_FALSE(r.Error);
  EXPECT_EQ(r.Frames[1].Data[1], 0x22);
  EXPECT_EQ(r.Frames[1].Length, 74);
  EXPECT_DOUBLE_EQ(r.Frames[1].Timestamp, kTenAm + 2000);
}

TEST(ReadNetMon, OnlyTheAllZeroDestinationIsDropped) {
  std::string bytes = NetMon2({{60, 60, 0x00}, {70, 70, 0x22}});
  bytes[128 + 16 + 5] = 0x01;  // first frame to 00-00-00-00-00-01
  const TResult r = ReadBytes(ttNetMon2, mtEthernet, bytes);
  ExpectSaneFrames(r, "destination 00-00-00-00-00-01");
  ASSERT_EQ(r.Frames.size(), 2u);
  EXPECT_EQ(r.Frames[0].Data[6], 0x01);
  EXPECT_EQ(r.Frames[0].Length, 64);
}

TEST(ReadNetMon, ARecordEndingJustBeforeTheFrameTableEndsTheTrace) {
  // The table lists the second record first; that record ends `gap` bytes
  // before the table. One byte short of it ends the trace, two do not.
  for (const size_t gap : {size_t(1), size_t(2)}) {
    SCOPED_TRACE(gap);
    std::string bytes = NetMon2({{60, 60, 0x11}, {70, 70, 0x22}});
    const size_t tableAt = GetU32LEAt(bytes, 24);
    const uint32_t first = GetU32LEAt(bytes, tableAt), second = GetU32LEAt(bytes, tableAt + 4);
    std::string table(8, '\0');
    PutU32LE(table, 0, second);
    PutU32LE(table, 4, first);
    bytes = bytes.substr(0, tableAt) + std::string(gap, '\0') + table;
    PutU32LE(bytes, 24, uint32_t(tableAt + gap));
    const TResult r = ReadBytes(ttNetMon2, mtEthernet, bytes);
    ASSERT_EQ(r.Outcome, kRead) << r.Message;
    ExpectSaneFrames(r, "record before the table");
    ASSERT_EQ(r.Frames.size(), gap == 1 ? 1u : 2u);
    EXPECT_EQ(r.Frames[0].Data[1], 0x22);
    EXPECT_TRUE(r.End);
  }
}

TEST(ReadNetMon, HeaderDateDecidesTheCaptureDate) {
  struct Case {
    const char* what;
    uint16_t year, month, day, hour;
    TOutcome outcome;
  } cases[] = {
      {"valid", 2000, 2, 29, 23, kRead},
      {"no year: the file date stays", 0, 99, 99, 0, kRead},
      {"not a leap year", 2001, 2, 29, 0, kFormatError},
      {"month 13", 2001, 13, 1, 0, kFormatError},
      {"day 0", 2001, 1, 0, 0, kFormatError},
      {"hour 24", 2001, 1, 1, 24, kFormatError},
  };
  for (const Case& c : cases) {
    const std::string bytes = NetMon2({{60, 60, 0x11}}, c.year, c.month, c.day, c.hour);
    const std::string path = testenv::MakeTempDir("netmon-date") + "/t.cap";
    testenv::WriteFileBytes(path, bytes);
    const TResult r = ReadPath(ttNetMon2, mtEthernet, path);
    EXPECT_EQ(r.Outcome, c.outcome) << c.what << ": " << r.Message;
    if (c.outcome != kRead) {
      EXPECT_TRUE(r.Frames.empty()) << c.what;
      continue;
    }
    ASSERT_EQ(r.Frames.size(), 1u) << c.what;
    if (c.year == 0) {
      // The file was written a moment ago: its date is today's.
      EXPECT_GT(r.DateTime, 44000.0) << c.what;
    } else {
      EXPECT_DOUBLE_EQ(r.DateTime, DateTimeOf(36585, 23, 0, 0)) << c.what;  // 2000-02-29
    }
  }
}

TEST(ReadNetMon, RecordTimesDoNotOverflow) {
  // Version 1: ms stamps near 2^32 with a late capture start; version 2:
  // a start hour far outside the day (taken as stored when there is no date).
  std::string v1 = Fixture("netmon/eth-netmon1.cap");
  const uint32_t firstRecord = GetU32LEAt(v1, GetU32LEAt(v1, 24));
  PutU32LE(v1, firstRecord, 0xFFFFFFF0u);
  TResult r = ReadBytes(ttNetMon1, mtEthernet, v1);
  ASSERT_FALSE(r.Frames.empty());
  EXPECT_DOUBLE_EQ(r.Frames[0].Timestamp, (double(0xFFFFFFF0u) + 36000250.0) * 1000.0);

  std::string v2 = NetMon2({{60, 60, 0x11}}, 0, 0, 0, 65535);
  r = ReadBytes(ttNetMon2, mtEthernet, v2);
  ASSERT_EQ(r.Frames.size(), 1u);
  EXPECT_DOUBLE_EQ(r.Frames[0].Timestamp, 65535.0 * 3600.0 * 1e6);
}

TEST(ReadNetMon, FrameTableIsCheckedAgainstTheFile) {
  const std::string good = NetMon2({{60, 60, 0x11}, {70, 70, 0x22}, {80, 80, 0x33}});
  const size_t tableAt = GetU32LEAt(good, 24);
  struct Case {
    const char* what;
    std::string bytes;
    TOutcome outcome;
    size_t frames;
  } cases[] = {
      {"table cut short by one byte", good.substr(0, good.size() - 1), kInOutError, 0},
      {"table length of 4 GB", [&] { auto s = good; PutU32LE(s, 28, 0xFFFFFFF0u); return s; }(), kInOutError, 0},
      {"table offset past the file", [&] { auto s = good; PutU32LE(s, 24, 0xFFFFFF00u); return s; }(), kInOutError, 0},
      {"empty table", [&] { auto s = good; PutU32LE(s, 28, 0); return s; }(), kRead, 0},
      {"fewer entries than records", [&] { auto s = good; PutU32LE(s, 28, 8); return s; }(), kRead, 2},
      {"entries pointing past the file",
       [&] { auto s = good; PutU32LE(s, tableAt + 4, 0x7FFFFFF0u); return s; }(), kRead, 1},
      {"every entry the same record (looping table)",
       [&] {
         auto s = good;
         PutU32LE(s, tableAt + 4, GetU32LEAt(s, tableAt));
         PutU32LE(s, tableAt + 8, GetU32LEAt(s, tableAt));
         return s;
       }(), kRead, 3},
  };
  for (const Case& c : cases) {
    const TResult r = ReadBytes(ttNetMon2, mtEthernet, c.bytes);
    EXPECT_EQ(r.Outcome, c.outcome) << c.what << ": " << r.Message;
    if (c.outcome == kInOutError) {
      EXPECT_EQ(r.Message, "Read beyond end of file") << c.what;
    }
    ExpectSaneFrames(r, c.what);
    EXPECT_EQ(r.Frames.size(), c.frames) << c.what;
    if (c.outcome == kRead) {
      EXPECT_TRUE(r.End) << c.what;
    }
    EXPECT_FALSE(r.Error) << c.what;
  }
}

TEST(ReadNetMon, OversizedAndCutRecordsStayInTheFrame) {
  struct Case {
    const char* what;
    TNetMonRecord record;
    uint16_t length, capLen;
  } cases[] = {
      {"captured above the frame buffer", {40000, 40000, 0x44}, 32768, 32768},
      {"wire length 65535", {65535, 60, 0x44}, 32768, 64},
      {"zero-length frame", {0, 0, 0x44}, 4, 4},
  };
  for (const Case& c : cases) {
    const TResult r = ReadBytes(ttNetMon2, mtEthernet, NetMon2({c.record}));
    ASSERT_EQ(r.Outcome, kRead) << c.what << r.Message;
    ExpectSaneFrames(r, c.what);
    if (c.record.fill == 0 || c.record.captured == 0) {
      EXPECT_TRUE(r.Frames.empty()) << c.what;  // nothing captured: a null destination
      continue;
    }
    ASSERT_EQ(r.Frames.size(), 1u) << c.what;
    EXPECT_EQ(r.Frames[0].Length, c.length) << c.what;
    EXPECT_EQ(r.Frames[0].CapLen, c.capLen) << c.what;
  }

  // The last record cut short by the end of the file (its table stands
  // before it): the bytes there are delivered, and the trace ends.
  std::string s = NetMon2({{1500, 1500, 0x44}});
  const std::string table = s.substr(s.size() - 4);
  std::string moved = s.substr(0, 128) + table + s.substr(128, 16 + 100);
  PutU32LE(moved, 24, 128);
  PutU32LE(moved, 128, 132);
  const TResult r = ReadBytes(ttNetMon2, mtEthernet, moved);
  ASSERT_EQ(r.Outcome, kRead) << r.Message;
  ExpectSaneFrames(r, "cut record");
  ASSERT_EQ(r.Frames.size(), 1u);
  EXPECT_EQ(r.Frames[0].Length, 1504);
  EXPECT_EQ(r.Frames[0].CapLen, 100);
  EXPECT_EQ(r.Frames[0].Data[100], 0x44);
  EXPECT_TRUE(r.End);
}

TEST(ReadNetMon, TruncatedFilesEndCleanlyOrRaiseTheReadError) {
  for (const char* file : {"netmon/eth-netmon1.cap", "netmon/eth-netmon2.cap"}) {
    const std::string whole = Fixture(file);
    const TTraceType type = whole[0] == 'R' ? ttNetMon1 : ttNetMon2;
    const size_t tableEnd = GetU32LEAt(whole, 24) + GetU32LEAt(whole, 28);
    for (size_t n = 0; n < whole.size(); ++n) {
      const std::string what = std::string(file) + " cut to " + std::to_string(n);
      const TResult r = ReadBytes(type, mtEthernet, whole.substr(0, n));
      ExpectSaneFrames(r, what);
      EXPECT_FALSE(r.Error) << what;
      if (n >= 28) {
        // The header names a table that no longer fits.
        EXPECT_LT(n, tableEnd);
        EXPECT_EQ(r.Outcome, kInOutError) << what;
      } else {
        // Cut inside the date, an invalid date or none; in the table
        // position, a table that does not fit or none.
        EXPECT_TRUE(r.Frames.empty()) << what;
      }
    }
  }
}

}  // namespace
