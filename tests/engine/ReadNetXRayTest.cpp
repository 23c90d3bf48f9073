// NetXRay / Sniffer for Windows traces: versions, time units, the wrapped
// ring buffer, the end of the record area and damaged files.
#include "ReadNetMonFamilyHarness.h"

namespace {

using namespace readtest;

TEST(ReadNetXRay, EditcapConversionsReadFrameByFrame) {
  // editcap writes 0 as the end of the record area, and 0 at offset 68
  // though its frames carry no FCS: every frame is read whole, and an FCS is
  // added after its bytes.
  struct Want {
    double timestamp;
    uint16_t length, capLen;
    bool fcs;
  };
  const std::vector<Want> frames = {
      {kTenAm + 250000, 46, 46, true},      {kTenAm + 500123, 104, 104, true},
      {kTenAm + 1000007, 1518, 132, false}, {kTenAm + 1400000, 68, 68, true},
      {kTenAm + 2999999, 1518, 1518, true},
  };
  const std::string source = Fixture("snoop/eth-source.pcap");
  for (const char* file : {"netxray/eth-netxray11.cap", "netxray/eth-netxray20.cap"}) {
    const std::string path = testenv::DataPath(file);
    ASSERT_EQ(Probe(ttNetXRay, path), mtEthernet) << file;
    const TResult r = ReadPath(ttNetXRay, mtEthernet, path);
    ASSERT_EQ(r.Outcome, kRead) << file << r.Message;
    ExpectSaneFrames(r, file);
    EXPECT_DOUBLE_EQ(r.DateTime, DateTimeOf(kJune15th2001, 10, 0, 0)) << file;
    EXPECT_EQ(r.StartUs, int64_t(kTenAm)) << file;
    EXPECT_TRUE(r.End) << file;
    EXPECT_FALSE(r.Error) << file;
    ASSERT_EQ(r.Frames.size(), frames.size()) << file;
    size_t at = 24;  // the source's records
    for (size_t i = 0; i < frames.size(); ++i) {
      const TSeen& f = r.Frames[i];
      const size_t stored = GetU32LEAt(source, at + 8);
      EXPECT_EQ(std::string(f.Data.begin() + 1, f.Data.begin() + 1 + long(stored)), source.substr(at + 16, stored))
          << file << " " << i << ": the frame's own bytes stay";
      at += 16 + stored;
      EXPECT_DOUBLE_EQ(f.Timestamp, frames[i].timestamp) << file << " " << i;
      EXPECT_EQ(f.Length, frames[i].length) << file << " " << i;
      EXPECT_EQ(f.CapLen, frames[i].capLen) << file << " " << i;
      EXPECT_EQ(f.Status, 1) << file << " " << i;  // direction 1, no error
      if (frames[i].fcs) {
        EXPECT_EQ(StoredFcs(f), ExpectedFcs(f)) << file << " " << i;
      }
    }
    EXPECT_EQ(r.Frames[3].Fcs, ExpectedFcs(r.Frames[3]));
    EXPECT_NE(r.Frames[3].Fcs, 0u);
  }
}

TEST(ReadNetXRay, FramesThatCarryTheirFcsAndFramesThatDoNot) {
  // Header offset 68 is 0. A frame ending in the CRC of its bytes, or marked
  // bad, carries its FCS; one that does neither was stored without it.
  struct Want {
    size_t stored;
    uint16_t length;
    uint16_t status;
    bool keepsStoredFcs;
  };
  const Want frames[] = {
      {64, 64, 1, true},
      {100, 100, fsFcsError | 1, false},  // the FCS is written as 0
      {1518, 1518, 1, true},
      {60, 64, 1, false},  // FCS added after the stored bytes
  };
  const std::string bytes = Fixture("netxray/fcs.cap");
  ASSERT_EQ(GetU32LEAt(bytes, 68), 0u);
  const TResult r = ReadBytes(ttNetXRay, mtEthernet, bytes);
  ASSERT_EQ(r.Outcome, kRead) << r.Message;
  ExpectSaneFrames(r, "fcs");
  ASSERT_EQ(r.Frames.size(), std::size(frames));
  size_t at = 128;
  for (size_t i = 0; i < std::size(frames); ++i) {
    SCOPED_TRACE(i);
    const TSeen& f = r.Frames[i];
    const Want& w = frames[i];
    const std::string stored = bytes.substr(at + 40, w.stored);
    at += 40 + w.stored;
    EXPECT_EQ(f.Length, w.length);
    EXPECT_EQ(f.CapLen, w.length);
    EXPECT_EQ(f.Status, w.status);
    EXPECT_EQ(StoredFcs(f), ExpectedFcs(f));
    const size_t kept = w.keepsStoredFcs || w.length > w.stored ? w.stored : w.stored - 4;
    EXPECT_EQ(std::string(f.Data.begin() + 1, f.Data.begin() + 1 + long(kept)), stored.substr(0, kept));
  }
}

TEST(ReadNetXRay, TokenRingFramesKeepTheirBytesAndIgnoreTheErrorBit) {
  for (const char* file : {"netxray/tr-netxray11.cap", "netxray/tr-netxray20.cap"}) {
    std::string bytes = Fixture(file);
    // Mark the first frame bad in both places the versions use.
    const size_t rec = GetU32LEAt(bytes, 24);
    bytes[rec + 20] |= 0x4;
    bytes[rec + 24] |= 0x1;
    const TResult r = ReadBytes(ttNetXRay, mtTokenRing, bytes);
    ExpectSaneFrames(r, file);
    ASSERT_EQ(r.Frames.size(), 2u) << file;
    const std::string source = Fixture("snoop/tr-source.pcap");
    EXPECT_EQ(r.Frames[1].Length, 222) << file;
    EXPECT_EQ(std::string(r.Frames[1].Data.begin() + 1, r.Frames[1].Data.begin() + 223),
              source.substr(24 + 16 + 82 + 16, 222))
        << file;
    EXPECT_EQ(r.Frames[0].Status, 1) << file;
  }
}

TEST(ReadNetXRay, PcTimerTicksAndTheErrorBitOfVersion2) {
  const TResult r = ReadPath(ttNetXRay, mtEthernet, testenv::DataPath("netxray/ticks.cap"));
  ASSERT_EQ(r.Outcome, kRead) << r.Message;
  ExpectSaneFrames(r, "ticks");
  ASSERT_EQ(r.Frames.size(), 2u);
  EXPECT_DOUBLE_EQ(r.Frames[0].Timestamp, kTenAm);
  EXPECT_NEAR(r.Frames[1].Timestamp - kTenAm, 1000000.28, 0.005);
  // Stored without FCS: four bytes are added and synthesised.
  EXPECT_EQ(r.Frames[0].Length, 68);
  EXPECT_EQ(r.Frames[0].CapLen, 68);
  EXPECT_EQ(StoredFcs(r.Frames[0]), ExpectedFcs(r.Frames[0]));
  EXPECT_NE(r.Frames[0].Fcs, 0u);
  EXPECT_EQ(r.Frames[1].Status, fsFcsError | 1);
  EXPECT_EQ(r.Frames[1].Fcs, 0u);
  EXPECT_EQ(StoredFcs(r.Frames[1]), 0u);
}

TEST(ReadNetXRay, ErrorBitDependsOnTheVersionText) {
  // Version 1 files mark errors in byte 24, later ones in the flags.
  struct Case {
    const char* version;
    uint8_t flagsByte, byte24;
    bool error;
  } cases[] = {
      {"001.100", 0x4, 0x0, false}, {"001.100", 0x0, 0x1, true},
      {"002.001", 0x4, 0x0, true},  {"002.001", 0x0, 0x1, false},
  };
  for (const Case& c : cases) {
    std::string bytes = Fixture(std::string(c.version)[2] == '1' ? "netxray/eth-netxray11.cap"
                                                                   : "netxray/eth-netxray20.cap");
    bytes.replace(4, 7, c.version);
    bytes[128 + 20] = char(c.flagsByte);
    bytes[128 + 24] = char(c.byte24);
    const TResult r = ReadBytes(ttNetXRay, mtEthernet, bytes);
    ASSERT_FALSE(r.Frames.empty()) << c.version;
    EXPECT_EQ((r.Frames[0].Status & fsFcsError) != 0, c.error) << c.version << int(c.flagsByte);
  }
}

TEST(ReadNetXRay, WrappedRingBufferIsReadOldestFirstAndOnce) {
  // wrapped.cap: header end of records below the first record; the oldest
  // frames (1, 2) at the back, frames 3 and 4 at 128, then one stale record
  // before the oldest one.
  const std::string whole = Fixture("netxray/wrapped.cap");
  struct Case {
    const char* what;
    uint32_t frameCount;
    uint32_t endOfRecords;  // 0xFFFFFFFF: as in the file
    std::vector<double> stamps;  // seconds after the start
  } cases[] = {
      {"ends at the header's frame count", 4, 0xFFFFFFFF, {0, 1, 2, 3}},
      {"no count: the second pass stops at the first record", 0, 0xFFFFFFFF, {0, 1, 2, 3, 8}},
      {"end of records beyond the file", 0, 0x7FFFFFFF, {0, 1, 2, 3, 8}},
      {"end of records 0, as editcap writes it", 0, 0, {0, 1, 2, 3, 8}},
  };
  for (const Case& c : cases) {
    std::string bytes = whole;
    PutU32LE(bytes, 16, c.frameCount);
    if (c.endOfRecords != 0xFFFFFFFF) PutU32LE(bytes, 20, c.endOfRecords);
    const TResult r = ReadBytes(ttNetXRay, mtEthernet, bytes);
    ASSERT_EQ(r.Outcome, kRead) << c.what << r.Message;
    ExpectSaneFrames(r, c.what);
    EXPECT_TRUE(r.End) << c.what;
    ASSERT_EQ(r.Frames.size(), c.stamps.size()) << c.what;
    for (size_t i = 0; i < c.stamps.size(); ++i)
      EXPECT_DOUBLE_EQ(r.Frames[i].Timestamp, kTenAm + c.stamps[i] * 1e6) << c.what << " " << i;
    EXPECT_EQ(r.Frames[0].Status, 2) << c.what;  // the oldest frame went the other way
    EXPECT_EQ(r.Frames[1].Status, 1) << c.what;
    EXPECT_EQ(r.Frames[0].Length, 74 + 4) << c.what;
    EXPECT_EQ(r.Frames[3].Length, 104 + 4) << c.what;
  }
}

TEST(ReadNetXRay, EndOfTheRecordAreaBetweenRecordsEndsTheRead) {
  // First record at 128 and a real end of the records after frame 2: no
  // second pass.
  std::string bytes = Fixture("netxray/eth-netxray20.cap");
  const uint32_t afterSecond = 128 + (40 + 42) + (40 + 100);
  PutU32LE(bytes, 20, afterSecond);
  const TResult r = ReadBytes(ttNetXRay, mtEthernet, bytes);
  EXPECT_EQ(r.Frames.size(), 2u);
  EXPECT_TRUE(r.End);
  EXPECT_FALSE(r.Error);
}

TEST(ReadNetXRay, DamagedFilesEndOrRaiseTheReadError) {
  const std::string v1 = Fixture("netxray/eth-netxray11.cap");
  const std::string v2 = Fixture("netxray/eth-netxray20.cap");
  const size_t second = 128 + 40 + 42;  // second record of the version 2 file
  struct Case {
    const char* what;
    std::string bytes;
    TOutcome outcome;
    size_t frames;
  } cases[] = {
      {"zero-length file", "", kRead, 0},
      {"header only", v2.substr(0, 128), kRead, 0},
      {"record header cut short", v2.substr(0, second + 20), kRead, 1},
      {"version 2 header extension cut short", v2.substr(0, second + 30), kInOutError, 1},
      {"frame bytes cut short", v2.substr(0, second + 40 + 50), kInOutError, 1},
      {"version 1 frame bytes cut short", v1.substr(0, 128 + 28 + 10), kInOutError, 0},
      {"first record past the file", [&] { auto s = v2; PutU32LE(s, 24, 0x7FFFFFFF); return s; }(), kRead, 0},
  };
  for (const Case& c : cases) {
    const TResult r = ReadBytes(ttNetXRay, mtEthernet, c.bytes);
    EXPECT_EQ(r.Outcome, c.outcome) << c.what << ": " << r.Message;
    if (c.outcome == kInOutError) {
      EXPECT_EQ(r.Message, "Read beyond end of file") << c.what;
    }
    ExpectSaneFrames(r, c.what);
    EXPECT_EQ(r.Frames.size(), c.frames) << c.what;
    EXPECT_FALSE(r.Error) << c.what;
  }
}

TEST(ReadNetXRay, EveryTruncationEndsCleanly) {
  for (const char* file : {"netxray/eth-netxray11.cap", "netxray/eth-netxray20.cap", "netxray/wrapped.cap"}) {
    const std::string whole = Fixture(file);
    for (size_t n = 0; n < whole.size(); ++n) {
      const std::string what = std::string(file) + " cut to " + std::to_string(n);
      const TResult r = ReadBytes(ttNetXRay, mtEthernet, whole.substr(0, n));
      EXPECT_NE(r.Outcome, kFormatError) << what;
      ExpectSaneFrames(r, what);
      EXPECT_LE(r.Frames.size(), 5u) << what;
    }
  }
}

TEST(ReadNetXRay, WanSubtypeFromTheFirstFrame) {
  struct Case {
    const char* file;
    uint8_t subtype;
  } cases[] = {{"netxray/wan-ff.cap", 4}, {"netxray/wan-even-odd.cap", 3}};
  for (const Case& c : cases) {
    const std::string path = testenv::DataPath(c.file);
    EXPECT_EQ(Probe(ttNetXRay, path), mtWan) << c.file;
    EXPECT_EQ(WanSubtype, c.subtype) << c.file;
    // The peek left the file's first frame in the frame record.
    EXPECT_EQ(FrameRec.CapLen, 32 + 4) << c.file;
  }
}

}  // namespace
