// tcpdump reader: both byte orders, nanosecond stamps, the modified variant,
// Token Ring, time zones, damaged files and the public sample captures.
#include <gtest/gtest.h>

#include <filesystem>

#include "ReadPcapTestKit.h"
#include "engine/ReadPcap.h"

namespace {

using namespace readkit;

// Reads fixtures, files built by PcapOf and, where present, a directory of sample captures, and
// checks frames, times, lengths and end flags. Most tests go through ReadDetected, because
// detection and probing also set the globals PcapSwapped and ModifiedPcap that tell the reader how
// to take the file. ReadAs leaves out that step, so a test that uses it on a swapped or modified
// file sets the flag itself and clears it afterwards. Expected times are UTC unless a case sets
// its own zone.
constexpr double kTenOClock = 36000.0 * 1e6;  // 10:00:00 UTC in microseconds

struct TExpect {
  double Timestamp;
  uint16_t Length, CapLen;
};

// The Ethernet capture: a 42-byte ARP (padded to the minimum), 71, 60 and
// 1514 bytes, and one sliced to 96 of 1000; each gets an FCS.
const std::vector<TExpect> kEthernet = {{kTenOClock + 7, 64, 64},
                                        {kTenOClock + 250007, 75, 75},
                                        {kTenOClock + 1999999, 64, 64},
                                        {kTenOClock + 2000000, 1518, 1518},
                                        {kTenOClock + 3123456, 1004, 100}};

TEST(PcapReader, ReadsBothByteOrdersAndTheVariants) {
  struct Case {
    const char* file;
    bool swapped, modified, nanoseconds;
    TMediaType media;
    std::vector<TExpect> frames;
  } cases[] = {
      {"pcap/eth.pcap", false, false, false, mtEthernet, kEthernet},
      {"pcap/eth-swapped.pcap", true, false, false, mtEthernet, kEthernet},
      // Nanoseconds 123456789 give 123456 microseconds.
      {"pcap/eth-nsec.pcap", false, false, true, mtEthernet, kEthernet},
      {"pcap/eth.modpcap", false, true, false, mtEthernet, kEthernet},
      {"pcap/tr.pcap", false, false, false, mtTokenRing, {{kTenOClock, 79, 79}, {kTenOClock + 1500000, 62, 62}}},
  };
  for (const Case& c : cases) {
    const TReadResult r = ReadDetected(testenv::DataPath(c.file), ttTcpdump);
    EXPECT_EQ(PcapSwapped, c.swapped) << c.file;
    EXPECT_EQ(ModifiedPcap, c.modified) << c.file;
    EXPECT_EQ(PcapNanoseconds(), c.nanoseconds) << c.file;
    EXPECT_EQ(int(MediaType), int(c.media)) << c.file;
    EXPECT_FALSE(r.ReadError) << c.file;
    EXPECT_TRUE(r.EndOfTrace) << c.file;
    // The date holds whole seconds: the first Ethernet frame's 7 microseconds are about 8e-11 of a
    // day, more than this comparison lets pass.
    EXPECT_DOUBLE_EQ(r.CaptureDateTime, DateTimeOf(kCaptureStart)) << c.file;
    ASSERT_EQ(r.Frames.size(), c.frames.size()) << c.file;
    EXPECT_EQ(r.TotalFrames, int32_t(c.frames.size())) << c.file;
    for (size_t i = 0; i < c.frames.size(); ++i) {
      const TSeenFrame& f = r.Frames[i];
      EXPECT_EQ(f.Timestamp, c.frames[i].Timestamp) << c.file << " " << i;
      EXPECT_EQ(f.Length, c.frames[i].Length) << c.file << " " << i;
      EXPECT_EQ(f.CapLen, c.frames[i].CapLen) << c.file << " " << i;
      EXPECT_EQ(f.Status, 0) << c.file << " " << i;
      EXPECT_EQ(f.Before, 0) << c.file << " " << i;
      if (c.media == mtEthernet) {
        // The sliced frame was 1000 bytes on the wire, so its FCS is at 1001 to 1004, although
        // CapLen is only 96 + 4 = 100.
        EXPECT_EQ(f.WordAt(f.Length - 3), ExpectedFcs(f)) << c.file << " " << i;
        EXPECT_EQ(f.Fcs, ExpectedFcs(f)) << c.file << " " << i;
      }
    }
  }
}

TEST(PcapReader, TokenRingFramesKeepAllTheirBytes) {
  const std::string file = Fixture("pcap/tr.pcap");
  const TReadResult r = ReadDetected(testenv::DataPath("pcap/tr.pcap"), ttTcpdump);
  ASSERT_EQ(r.Frames.size(), 2u);
  // Records start after the 24-byte file header; each has a 16-byte header with the captured count
  // at offset 8. The strings must match in length too, so an FCS added to the 79 or 62 bytes would
  // show.
  size_t at = 24;
  for (const TSeenFrame& f : r.Frames) {
    const size_t n = U32(file, at + 8);
    EXPECT_EQ(std::string(f.Bytes.begin(), f.Bytes.end()), file.substr(at + 16, n));
    at += 16 + n;
  }
}

TEST(PcapReader, TimesAreLocalTimesOfDay) {
  struct Case {
    const char* what;
    const char* tz;
    uint32_t firstSeconds;
    // The fixture starts at 10:00 UTC; summer time makes that 12:00, or 43200 seconds and day
    // 37057.5. 48600 seconds later it is 23:30 UTC, which is 01:30 local time on day 37058. An
    // hour into 1970 is 20:00 on day 25568 at five hours west.
    double firstTimestamp, captureDateTime;
  } cases[] = {
      {"summer time east of UTC", "CET-1CEST,M3.5.0,M10.5.0/3", uint32_t(kCaptureStart), 43200.0 * 1e6 + 7,
       37057.5},
      {"late evening UTC is past midnight in the east", "CET-1CEST,M3.5.0,M10.5.0/3",
       uint32_t(kCaptureStart + 48600), 5400.0 * 1e6 + 7, 37058.0 + 1.5 / 24},
      {"the first hour of 1970 lies on the day before in the west", "EST5", 3600, 72000.0 * 1e6 + 7,
       25568.0 + 20.0 / 24},
  };
  for (const Case& c : cases) {
    const std::string savedTz = testenv::SetTimeZone(c.tz);
    std::string bytes = Fixture("pcap/eth.pcap");
    // Offset 24 is the seconds field of the first record. Its 7 microseconds stay, and later
    // records keep their old times, so only frame 0 is compared.
    PutU32(bytes, 24, c.firstSeconds);
    const TReadResult r = ReadDetected(WriteTemp(bytes, "tz.pcap"), ttTcpdump);
    // Restored before the assertions, because a failing ASSERT returns at once and would leave
    // later tests in this zone.
    testenv::SetTimeZone(savedTz);
    ASSERT_EQ(r.Frames.size(), 5u) << c.what;
    EXPECT_EQ(r.Frames[0].Timestamp, c.firstTimestamp) << c.what;
    EXPECT_NEAR(r.CaptureDateTime, c.captureDateTime, 1e-9) << c.what;
  }
}

// A file of the given byte order with records of (captured, wire, bytes held).
struct TRec {
  // held is the number of bytes really written after the record header, so captured can claim more
  // than the file has.
  uint32_t captured, wire, held;
};
std::string PcapOf(bool bigEndian, const std::vector<TRec>& recs) {
  std::string s(24, '\0');
  auto put = [&](size_t at, uint32_t v) { bigEndian ? PutU32BE(s, at, v) : PutU32(s, at, v); };
  put(0, 0xA1B2C3D4u);
  // Version 2.4 in two 16-bit fields, whose low byte comes second in a big-endian file.
  s[bigEndian ? 5 : 4] = 2;
  s[bigEndian ? 7 : 6] = 4;
  put(16, 65535);
  put(20, 1);
  // Each record is filled with its own number, so a frame read from the wrong offset shows in its
  // first byte.
  uint8_t fill = 1;
  for (const TRec& r : recs) {
    const size_t at = s.size();
    s.resize(at + 16);
    put(at, uint32_t(kCaptureStart));
    put(at + 8, r.captured);
    put(at + 12, r.wire);
    s += std::string(r.held, char(fill++));
  }
  return s;
}

TEST(PcapReader, CountsThatCannotBeRightAreBounded) {
  struct Case {
    const char* what;
    bool bigEndian;
    // The second record lies 70 bytes on in the first case but 60 in the second, so the reader has
    // to step by the captured field in one and by the smaller count in the other.
    std::vector<TRec> recs;
    // Counts of 70 and 60 give 74 and 64 with the FCS. A wire length of 4 GB is cut to 32768 while
    // the captured 60 still gives 64. Of 40000 bytes 32768 are kept, yet all 40000 must be passed
    // over to reach the next record.
    std::vector<std::pair<uint16_t, uint16_t>> lengths;  // Length, CapLen per frame
    bool readError, endOfTrace;
  } cases[] = {
      {"captured above wire: the larger is the wire length", false, {{70, 60, 70}, {60, 60, 60}},
       {{74, 64}, {64, 64}}, false, true},
      {"other byte order: the counts were written the other way round", true, {{70, 60, 60}, {60, 60, 60}},
       {{74, 64}, {64, 64}}, false, true},
      {"wire length of 4 GB", false, {{60, 0xFFFFFFFFu, 60}, {60, 60, 60}}, {{32768, 64}, {64, 64}}, false, true},
      {"captured count beyond the file", false, {{0xFFFFFFF0u, 0xFFFFFFF0u, 100}}, {{32768, 100}}, false, true},
      {"captured count above the frame buffer", false, {{40000, 40000, 40000}, {60, 60, 60}},
       {{32768, 32768}, {64, 64}}, false, true},
      {"empty record", false, {{0, 0, 0}, {60, 60, 60}}, {{64, 64}, {64, 64}}, false, true},
  };
  for (const Case& c : cases) {
    const std::string path = WriteTemp(PcapOf(c.bigEndian, c.recs), "len.pcap");
    const TReadResult r = ReadDetected(path, ttTcpdump);
    EXPECT_EQ(r.ReadError, c.readError) << c.what;
    EXPECT_EQ(r.EndOfTrace, c.endOfTrace) << c.what;
    ASSERT_EQ(r.Frames.size(), c.lengths.size()) << c.what;
    for (size_t i = 0; i < c.lengths.size(); ++i) {
      EXPECT_EQ(r.Frames[i].Length, c.lengths[i].first) << c.what << " " << i;
      EXPECT_EQ(r.Frames[i].CapLen, c.lengths[i].second) << c.what << " " << i;
      EXPECT_EQ(r.Frames[i].Before, 0) << c.what;
    }
    // Each record is read from its own start.
    if (r.Frames.size() == 2) {
      EXPECT_EQ(r.Frames[1].Bytes[0], 2) << c.what;
    }
  }
}

TEST(PcapReader, DamagedFilesEndCleanly) {
  ExpectEveryPrefixEndsCleanly(Fixture("pcap/eth.pcap"), "cut.pcap", ttTcpdump, mtEthernet);
  // Set by hand because the prefix check reads through ReadAs. A failed ASSERT in that helper
  // returns only from the helper, so the reset below still runs.
  PcapSwapped = true;
  ExpectEveryPrefixEndsCleanly(Fixture("pcap/eth-swapped.pcap"), "cuts.pcap", ttTcpdump, mtEthernet);
  PcapSwapped = false;
  ModifiedPcap = true;
  ExpectEveryPrefixEndsCleanly(Fixture("pcap/eth.modpcap"), "cut.modpcap", ttTcpdump, mtEthernet);
  ModifiedPcap = false;
  // A header alone, and nothing at all.
  for (const std::string& bytes : {std::string(), Fixture("pcap/eth.pcap").substr(0, 24)}) {
    const TReadResult r = ReadAs(WriteTemp(bytes, "short.pcap"), ttTcpdump, mtEthernet);
    EXPECT_TRUE(r.Frames.empty());
    // An empty file is a read error; a header without records is a trace that ends at once.
    EXPECT_EQ(r.ReadError, bytes.empty());
    EXPECT_TRUE(r.ReadError || r.EndOfTrace);
  }
}

TEST(PcapReader, ReadsEveryPublicSampleCapture) {
  const std::string dir = testenv::CorpusDir().empty() ? "" : testenv::CorpusDir() + "/tcpdump-tests";
  if (dir.empty() || !std::filesystem::is_directory(dir)) GTEST_SKIP() << "no sample captures";
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    const std::string path = entry.path().string();
    const std::string head = testenv::ReadFileBytes(path).substr(0, 4);
    if (head.size() < 4) continue;
    const uint32_t magic = U32(head, 0);
    // These are the plain and the modified format in both byte orders; nanosecond captures have a
    // different magic number and are passed over.
    if (magic != 0xA1B2C3D4u && magic != 0xD4C3B2A1u && magic != 0xA1B2CD34u && magic != 0x34CDB2A1u) continue;
    bool openFailed = false, tooSmall = false, openError = false;
    if (DetectTraceType(path, openFailed, tooSmall) != ttTcpdump) continue;
    TraceFileName = path;
    int32_t speed = 0;
    TMediaType media = GetTraceMediaType(ttTcpdump, path, openError, speed);
    if (media == mtUnknown) media = mtEthernet;  // read it all the same
    ++files;
    TraceType = ttTcpdump;
    MediaType = media;
    // Header mode comes before frame mode, as in ReadAs, but the frames go to the handler already
    // installed instead of being recorded.
    ASSERT_NO_THROW({
      InitTraceRead();
      ReadTrace(true, false);
      ReadTrace(false, false);
    }) << path;
    EXPECT_TRUE(ReadError || EndOfTrace) << path;
    // A record takes at least its 16-byte header, so more frames than that allows would mean bytes
    // were read twice. The product is formed in 64 bits to keep it from overflowing.
    EXPECT_LE(int64_t(TotalFrames) * 16, TraceFileSize) << path;
    CloseTraceFile();
    FreeTraceBuffers();
  }
  // Without this, a directory holding no usable capture would pass with nothing read.
  EXPECT_GT(files, 0);
}

}  // namespace
