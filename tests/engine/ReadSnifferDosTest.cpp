// Sniffer DOS traces: editcap's plain files and the same records as a
// compressed stream, time units, lengths and FCS, status bits, the record
// walk and the end of the trace, and damaged files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "TestEnv.h"
#include "engine/ReadSnifferDos.h"
#include "engine/Trace.h"
#include "engine/TraceDetect.h"

namespace {

// ---- Reading ---------------------------------------------------------------------

struct TSeen {
  // Microseconds since midnight; the tests compare this with values such as 36000e6 for ten
  // o'clock.
  double Timestamp;
  // Length comes from the size on the wire and CapLen from what the file holds, so a sliced
  // Ethernet frame can show 1518 and 132.
  uint16_t Length, CapLen, Status;
  std::vector<uint8_t> Data;  // Data[0..max(Length, CapLen)]
  // Compares the time and every copied byte too, which is what lets the tests hold a plain and a
  // compressed read against each other as whole vectors.
  bool operator==(const TSeen&) const = default;
};

// A snapshot of the reader's globals after one read, so that two reads can be compared although
// both went through the same globals.
struct TResult {
  std::vector<TSeen> Frames;
  bool Error = false, End = false, Truncated = false, Threw = false;
  double DateTime = 0;
  int32_t Total = 0;
};

// The frame handler is a plain function without a context argument, so the vector to fill is
// passed through this global. ReadPath sets it before reading and puts it back to null afterwards;
// Recorder must not run outside that span.
std::vector<TSeen>* Sink = nullptr;

// Stands in for the program's frame handler: it counts the frame through the reference and copies
// the shared FrameRec into the sink. Returning false lets the reading go on.
bool Recorder(int32_t& frameNo) {
  ++frameNo;
  // Frame bytes start at Data[1], hence the extra one. The larger length is taken because a sliced
  // frame is also checked beyond its captured bytes: Length 1518 and CapLen 132 copy 1519 bytes.
  const size_t n = size_t(std::max(FrameRec.Length, FrameRec.CapLen)) + 1;
  Sink->push_back({FrameRec.Timestamp, FrameRec.Length, FrameRec.CapLen, FrameRec.Status,
                   std::vector<uint8_t>(FrameRec.Data, FrameRec.Data + n)});
  return false;
}

// Runs one complete read through the engine's globals: set the trace up, swap in Recorder, read,
// copy the results, tear down. Media type and compression are given by the caller instead of being
// detected, so a test can also pair a file with the wrong flag.
TResult ReadPath(const std::string& path, TMediaType media, bool compressed, double timestampBefore = 0) {
  TResult r;
  TraceFileName = path;
  TraceType = ttSnifferDos;
  MediaType = media;
  SnifferCompressed = compressed;
  const TFrameHandler saved = FrameHandler;
  FrameHandler = Recorder;
  Sink = &r.Frames;
  try {
    InitTraceRead();
    // Placed after InitTraceRead and before the first frame, so that a time unit which leaves the
    // time alone shows this value in the frames.
    FrameRec.Timestamp = timestampBefore;
    ReadTrace(true, false);
    ReadTrace(false, false);
  } catch (const std::exception&) {
    // The exception becomes a flag, so the clean-up below still runs and the next test starts with
    // the old handler and no open trace.
    r.Threw = true;
  }
  // The results are copied before the file is closed and the buffers are freed, so nothing the
  // teardown does to these globals can reach the test.
  r.Error = ReadError;
  r.End = EndOfTrace;
  r.Truncated = FrameTruncated;
  r.DateTime = CaptureDateTime;
  r.Total = TotalFrames;
  CloseTraceFile();
  FreeTraceBuffers();
  FrameHandler = saved;
  Sink = nullptr;
  return r;
}

// Writes the bytes to a new file and reads that. The running number gives each call its own name,
// even if the temporary folder is the same one as before.
TResult ReadBytes(const std::string& bytes, TMediaType media, bool compressed, double timestampBefore = 0) {
  static int serial = 0;
  const std::string path = testenv::MakeTempDir("sniffer") + "/t" + std::to_string(++serial) + ".enc";
  testenv::WriteFileBytes(path, bytes);
  return ReadPath(path, media, compressed, timestampBefore);
}

// A second, table-free CRC-32 as used for the Ethernet FCS, so the expected value does not come
// from the engine under test. No bytes at all give 0.
uint32_t BitwiseCrc32(const uint8_t* p, size_t n) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    // The subtraction turns the lowest bit into a mask: 1 gives all ones and applies the
    // polynomial, 0 gives zero and leaves a plain shift.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// The four bytes at the end of the frame, least significant first.
uint32_t FcsOf(const TSeen& f) {
  // With frame bytes counted from 1, the last four are Data[Length-3] to Data[Length], so a frame
  // of 64 has its FCS at 61 to 64. The position follows Length and not CapLen, because a sliced
  // frame has its FCS there too.
  const uint8_t* p = f.Data.data() + f.Length - 3;
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// ---- Building files -----------------------------------------------------------------

std::string U8(uint8_t v) { return std::string(1, char(v)); }
// Low byte first whatever the host's byte order: 0x1234 becomes 34 12. The casts drop the higher
// bits on purpose.
std::string U16(uint16_t v) { return U8(uint8_t(v)) + U8(uint8_t(v >> 8)); }
std::string U32(uint32_t v) { return U16(uint16_t(v)) + U16(uint16_t(v >> 16)); }

// Values of the network byte in the file header; MediaOf turns them into the engine's media types.
constexpr uint8_t kNetTokenRing = 0, kNetEthernet = 1, kNetWan = 7, kNetFddi = 9;

// Builds 41 bytes: a signature of 17, a record header of 6 and a version record body of 18. Other
// tests count on the 41, both to find the first frame and to tell a cut header from a whole one.
std::string FileHeader(uint8_t network, uint8_t timeUnit, bool compressed = false, uint16_t dosTime = 0,
                       uint16_t dosDate = 0) {
  std::string body = U16(4) + U16(0) + U16(dosTime) + U16(dosDate) + U8(4) + U8(network) + U8(1) +
                     U8(timeUnit) + U16(compressed ? 1 : 0) + std::string(4, '\0');
  // This part is never compressed. The explicit 17 takes the sixteen text characters and the 1A
  // byte, without the literal's closing zero.
  return std::string("TRSNIFF data    \x1a", 17) + U16(1) + U16(18) + U16(0) + body;
}

// The size field follows the real body and has 16 bits, so bodies must stay below 65536 bytes.
// Tests that need a false size write the six header bytes themselves.
std::string Record(uint16_t type, const std::string& body) { return U16(type) + U16(uint16_t(body.size())) + U16(0) + body; }
std::string EndRecord() { return Record(3, ""); }

// The frame header takes 14 bytes, with the stamp split into 16, 16 and 8 bits, so stamp bits
// above 40 are lost. The captured size is a separate argument, which lets the damage tests claim
// 200 bytes and supply 60.
std::string FrameBody(uint64_t stamp, uint16_t captured, uint8_t fs, uint16_t trueSize, const std::string& bytes) {
  return U16(uint16_t(stamp)) + U16(uint16_t(stamp >> 16)) + U8(uint8_t(stamp >> 32)) + U8(0) + U16(captured) + U8(fs) +
         U8(0) + U16(trueSize) + U16(0) + bytes;
}
// An honest type 4 record: the captured size is the number of bytes given. A true size of 0 stands
// for a frame that was not sliced.
std::string Frame(uint64_t stamp, const std::string& bytes, uint8_t fs = 0, uint16_t trueSize = 0) {
  return Record(4, FrameBody(stamp, uint16_t(bytes.size()), fs, trueSize, bytes));
}

// Repeatable filler: the same seed gives the same bytes on each run, and different seeds keep the
// frames of a trace apart, so a mixed-up frame shows in a comparison.
std::string Bytes(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  for (auto& c : s) {
    seed = seed * 1103515245u + 12345u;
    c = char(seed >> 16);
  }
  return s;
}

// The records as a compressed file's stream of stored blocks.
std::string StoredStream(const std::string& records) {
  std::string out;
  // Blocks are cut by size alone, so a record may run across several: one of 32774 bytes needs
  // three. No records give no blocks.
  for (size_t at = 0; at < records.size(); at += 16384) {
    const std::string piece = records.substr(at, 16384);
    // The top bit marks a stored block and the rest is its size. A full piece of 16384 gives
    // 0xC000, so the size never touches the marker bit.
    out += U16(uint16_t(0x8000 | piece.size())) + piece;
  }
  return out;
}

// A one-file trace of the records, plain or compressed.
std::string Trace(uint8_t network, uint8_t timeUnit, const std::string& records, bool compressed) {
  // The header's flag and the form of the records are set together here. A test that wants them to
  // disagree joins FileHeader and the records itself.
  return FileHeader(network, timeUnit, compressed) + (compressed ? StoredStream(records) : records);
}

// Any network value not named here counts as FDDI.
TMediaType MediaOf(uint8_t network) {
  switch (network) {
    case kNetTokenRing: return mtTokenRing;
    case kNetEthernet: return mtEthernet;
    case kNetWan: return mtWan;
    default: return mtFddi;
  }
}

// Days since 30 December 1899, with the time of day as the fraction; the whole number is midnight
// of 15 June 2001.
constexpr double kDate20010615 = 37057.0;

// ---- editcap's files ------------------------------------------------------------------

TEST(ReadSnifferDos, EditcapFileAndItsCompressedFormReadToTheSameFrames) {
  const std::string plain = testenv::DataPath("sniffer/eth-plain.enc");
  const std::string packed = testenv::DataPath("sniffer/eth-compressed.enc");
  bool openFailed = false, tooSmall = false;
  ASSERT_EQ(DetectTraceType(plain, openFailed, tooSmall), ttSnifferDos);
  // Detection reports the compression through this global, so it has to be checked before the next
  // call overwrites it.
  EXPECT_FALSE(SnifferCompressed);
  ASSERT_EQ(DetectTraceType(packed, openFailed, tooSmall), ttSnifferDos);
  EXPECT_TRUE(SnifferCompressed);
  int32_t speed = 0;
  bool openError = false;
  EXPECT_EQ(GetTraceMediaType(ttSnifferDos, plain, openError, speed), mtEthernet);

  // Both reads get the flag their detection gave, and must agree in times, lengths, status and
  // bytes.
  const TResult a = ReadPath(plain, mtEthernet, false);
  const TResult b = ReadPath(packed, mtEthernet, true);
  for (const TResult* r : {&a, &b}) {
    EXPECT_FALSE(r->Threw);
    EXPECT_FALSE(r->Error);
    EXPECT_TRUE(r->End);
    EXPECT_TRUE(r->Truncated);  // the third frame is sliced
    // A whole number: this trace is dated from midnight, and the ten hours are in the frames' own
    // times.
    EXPECT_DOUBLE_EQ(r->DateTime, kDate20010615);
    EXPECT_EQ(r->Total, 7);
  }
  ASSERT_EQ(a.Frames.size(), 7u);
  EXPECT_TRUE(a.Frames == b.Frames);

  // pcap times from 10:00:00 (UTC): editcap's tick is a hair longer than the
  // reader's, so the absolute times are some 28 ms early; the gaps hold.
  const double kTenAm = 36000e6;
  // Both lengths include the four FCS bytes: the third frame has 1514 bytes on the wire and 128 in
  // the file, which makes 1518 and 132.
  struct {
    double us;
    uint16_t length, capLen;
  } want[] = {{250000, 64, 64},      {500123, 104, 104},   {1000007, 1518, 132}, {1400000, 1248, 1248},
              {2999999, 1518, 1518}, {3000001, 9004, 9004}, {3500000, 64, 64}};
  for (size_t i = 0; i < a.Frames.size(); ++i) {
    const TSeen& f = a.Frames[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(f.Length, want[i].length);
    EXPECT_EQ(f.CapLen, want[i].capLen);
    EXPECT_EQ(f.Status, 0);
    EXPECT_NEAR(f.Timestamp, kTenAm + want[i].us, 30000.0);
    // Taking the difference to the first frame cancels the common offset, so the tolerance can be
    // 3 us instead of 30 ms.
    EXPECT_NEAR(f.Timestamp - a.Frames[0].Timestamp, want[i].us - want[0].us, 3.0);
    // The CRC runs over Data[1] to Data[Length-4]. For the sliced frame that includes the zeros
    // standing in for the lost bytes.
    EXPECT_EQ(FcsOf(f), BitwiseCrc32(f.Data.data() + 1, f.Length - 4u));
  }
  // The sliced frame: its 128 bytes, then zeros up to its FCS.
  const TSeen& sliced = a.Frames[2];
  // Data[129] to Data[1514] must be zero; the FCS follows in 1515 to 1518.
  EXPECT_TRUE(std::all_of(sliced.Data.begin() + 129, sliced.Data.begin() + 1515, [](uint8_t v) { return v == 0; }));
  // The broadcast address in the first six bytes also proves that the frame starts at Data[1] and
  // not at Data[0].
  EXPECT_TRUE(std::all_of(a.Frames[0].Data.begin() + 1, a.Frames[0].Data.begin() + 7, [](uint8_t v) { return v == 0xFF; }));
}

TEST(ReadSnifferDos, TokenRingFramesGetNoFcs) {
  const std::string path = testenv::DataPath("sniffer/tr-plain.trc");
  int32_t speed = 0;
  bool openError = false;
  ASSERT_EQ(GetTraceMediaType(ttSnifferDos, path, openError, speed), mtTokenRing);
  const TResult r = ReadPath(path, mtTokenRing, false);
  EXPECT_FALSE(r.Error);
  EXPECT_TRUE(r.End);
  ASSERT_EQ(r.Frames.size(), 3u);
  // Whole frames keep their captured size, with nothing added for an FCS. The sliced one has more
  // in Length than the file holds, while CapLen stays at the 64 bytes captured.
  const uint16_t lengths[][2] = {{82, 82}, {222, 222}, {226, 64}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(r.Frames[i].Length, lengths[i][0]) << i;
    EXPECT_EQ(r.Frames[i].CapLen, lengths[i][1]) << i;
  }
  // The frame bytes as captured, nothing written after them.
  const std::string file = testenv::ReadFileBytes(path);
  // File header, record header and frame header come before the first frame's bytes, which puts
  // them at offset 61.
  const size_t firstFrame = 41 + 6 + 14;
  // The left side runs to the end of the copied data, so this also fails if the frame is longer
  // than the 82 bytes of the file.
  EXPECT_EQ(std::string(r.Frames[0].Data.begin() + 1, r.Frames[0].Data.end()), file.substr(firstFrame, 82));
  EXPECT_TRUE(std::all_of(r.Frames[2].Data.begin() + 65, r.Frames[2].Data.end(), [](uint8_t v) { return v == 0; }));
  EXPECT_TRUE(r.Truncated);
  EXPECT_NEAR(r.Frames[1].Timestamp - r.Frames[0].Timestamp, 300000.0, 1.0);
}

// ---- Time stamps ---------------------------------------------------------------------

TEST(ReadSnifferDos, TimestampsFollowTheTimeUnit) {
  // Microseconds in 65536 ticks of the PC timer, which runs at about 1.19318 MHz.
  constexpr double kBios = 54925.41649846272;
  // The stamp counts units of the given size: 1000000 at 15 us is 15 seconds. In the row with days
  // removed, 24 * 65536 + 179 = 1573043 BIOS ticks are a little more than the 1573042.24 of one
  // day, and the remainder is about 42 ms.
  struct {
    const char* name;
    uint8_t network, unit;
    uint64_t stamp;
    double want;
  } cases[] = {
      {"PC timer: one BIOS tick", kNetEthernet, 1, 1ull << 16, kBios},
      {"PC timer: whole days removed", kNetEthernet, 1, (uint64_t(24) << 32) | (179u << 16) | 100u, 42028.80082702637},
      {"15 us", kNetEthernet, 2, 1000000, 15000000.0},
      {"half us", kNetEthernet, 3, 3, 1.5},
      {"2 us, high byte counts", kNetEthernet, 4, (1ull << 32) + 1, 8589934594.0},
      {"1 us, all 40 bits", kNetEthernet, 5, 0xFFFFFFFFFFull, 1099511627775.0},
      {"unit 0 on Ethernet is 15 us", kNetEthernet, 0, 10, 150.0},
      {"unit 0 on Token Ring is the PC timer", kNetTokenRing, 0, 2ull << 16, 2 * kBios},
      {"unit 7 keeps the previous time", kNetEthernet, 7, 5, 777.0},
      {"unit 0 on FDDI keeps the previous time", kNetFddi, 0, 5, 777.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Two frames with the same stamp must get the same time, which shows that stamps are not added
    // up from frame to frame.
    const std::string records = Frame(c.stamp, Bytes(60, 1)) + Frame(c.stamp, Bytes(60, 2)) + EndRecord();
    // The 777 is what the last two rows expect back, since their unit sets no time.
    const TResult r = ReadBytes(Trace(c.network, c.unit, records, false), MediaOf(c.network), false, 777.0);
    ASSERT_EQ(r.Frames.size(), 2u);
    EXPECT_DOUBLE_EQ(r.Frames[0].Timestamp, c.want);
    EXPECT_DOUBLE_EQ(r.Frames[1].Timestamp, c.want);
  }
}

TEST(ReadSnifferDos, CaptureDateComesFromTheVersionRecordWhenItExists) {
  const std::string records = Frame(0, Bytes(60, 1)) + EndRecord();
  // DOS packing: the date holds years since 1980, month and day in 7, 4 and 5 bits, so 0x2ACF is
  // 21, 6, 15. The time holds hour, minute and seconds halved, so 0x5000 | 15 is 10:00:30.
  struct {
    const char* name;
    uint16_t time, date;
    double want;  // 0: the file's date
  } cases[] = {
      {"10:00:30 on 15 June 2001", 0x5000 | 15, 0x2ACF, kDate20010615 + (36000.0 + 30.0) / 86400.0},
      {"midnight is a time", 0, 0x2ACF, kDate20010615},
      {"no date", 0, 0, 0},
      {"month 13", 0, uint16_t((21 << 9) | (13 << 5) | 1), 0},
      {"30 February", 0, uint16_t((21 << 9) | (2 << 5) | 30), 0},
      {"hour 24", uint16_t(24 << 11), 0x2ACF, 0},
  };
  const std::string dir = testenv::MakeTempDir("sniffer-date");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir + "/d.enc";
    testenv::WriteFileBytes(path, FileHeader(kNetEthernet, 2, false, c.time, c.date) + records);
    // Set after writing, because writing changes the file time. The date differs from those in the
    // records, so the result tells which source was used.
    struct utimbuf times = {1262401445, 1262401445};  // 2010-01-02 03:04:05 UTC
    ASSERT_EQ(::utime(path.c_str(), &times), 0);
    const TResult r = ReadPath(path, mtEthernet, false);
    EXPECT_EQ(r.Frames.size(), 1u);
    // The tolerance is in days and comes to less than a tenth of a millisecond; 11045 is 03:04:05
    // in seconds.
    EXPECT_NEAR(r.DateTime, c.want != 0 ? c.want : 40180.0 + 11045.0 / 86400.0, 1e-9);
  }
}

// ---- Lengths, status and FCS ---------------------------------------------------------------

TEST(ReadSnifferDos, LengthsStatusAndFcsPerMedium) {
  // Ethernet adds 4 to both lengths, so 60 gives 64, and a true size of 65535 would give 65539 and
  // stops at 32768. The same error bits mean different things per medium: 0x80 is an FCS error on
  // Ethernet, a direction on WAN and nothing on Token Ring.
  struct {
    const char* name;
    uint8_t network;
    std::string record;
    uint16_t length, capLen, status;
    bool truncated;
    bool fcsWritten;  // the CRC (or 0 on an FCS error) stands in the last four bytes
  } cases[] = {
      {"whole Ethernet frame", kNetEthernet, Frame(0, Bytes(60, 1)), 64, 64, 0, false, true},
      {"sliced Ethernet frame", kNetEthernet, Frame(0, Bytes(128, 2), 0, 1514), 1518, 132, 0, true, true},
      {"FCS error", kNetEthernet, Frame(0, Bytes(60, 3), 0x80), 64, 64, fsFcsError, false, true},
      {"alignment error", kNetEthernet, Frame(0, Bytes(60, 4), 0x40), 64, 64, fsAlignError, false, true},
      {"both errors", kNetEthernet, Frame(0, Bytes(60, 5), 0xC0), 64, 64, fsFcsError | fsAlignError, false, true},
      {"true size at its widest is capped, not wrapped", kNetEthernet, Frame(0, Bytes(60, 6), 0, 0xFFFF), 32768, 64,
       0, true, true},
      {"largest stream body", kNetEthernet, Frame(0, Bytes(32754, 7)), 32758, 32758, 0, false, true},
      {"type judged by its low byte", kNetEthernet, Record(0x0104, FrameBody(0, 60, 0, 0, Bytes(60, 8))), 64, 64, 0,
       false, true},
      {"type 12 frame header", kNetEthernet,
       Record(12, FrameBody(0, 60, 0x80, 0, std::string(20, '\x77') + Bytes(60, 9))), 64, 64, fsFcsError, false,
       true},
      {"WAN from the DCE", kNetWan, Frame(0, Bytes(50, 10), 0x80), 50, 50, 2, false, false},
      {"WAN from the DTE", kNetWan, Frame(0, Bytes(50, 11), 0x40), 50, 50, 1, false, false},
      {"Token Ring: no error bits", kNetTokenRing, Frame(0, Bytes(50, 12), 0xC0), 50, 50, 0, false, false},
      {"Token Ring sliced", kNetTokenRing, Frame(0, Bytes(50, 13), 0, 100), 104, 50, 0, true, false},
  };
  for (const auto& c : cases) {
    // Both forms must give the same result, so no row may exceed what a stream record can hold: 14
    // + 32754 = 32768 bytes is the largest here.
    for (bool compressed : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (compressed ? " (compressed)" : ""));
      const TResult r = ReadBytes(Trace(c.network, 2, c.record + EndRecord(), compressed), MediaOf(c.network), compressed);
      EXPECT_FALSE(r.Error);
      ASSERT_EQ(r.Frames.size(), 1u);
      const TSeen& f = r.Frames[0];
      EXPECT_EQ(f.Length, c.length);
      EXPECT_EQ(f.CapLen, c.capLen);
      EXPECT_EQ(f.Status, c.status);
      EXPECT_EQ(r.Truncated, c.truncated);
      // The frame bytes: those of the record (after the frame header).
      const size_t headerSize = (c.record[0] == 12 ? 34 : 14) + 6;
      // The record's own bytes, less the FCS if one was written over the end of the frame. For the
      // capped row that is the smaller of 60 and 32764, so 60.
      const size_t copied = std::min<size_t>(c.record.size() - headerSize, f.Length - (c.fcsWritten ? 4u : 0u));
      EXPECT_EQ(std::string(f.Data.begin() + 1, f.Data.begin() + 1 + long(copied)), c.record.substr(headerSize, copied));
      if (c.fcsWritten) {
        // With an FCS error the field must read 0, so that no correct checksum stands in a frame
        // marked bad. An alignment error alone keeps the computed one.
        EXPECT_EQ(FcsOf(f), (c.status & fsFcsError) ? 0u : BitwiseCrc32(f.Data.data() + 1, f.Length - 4u));
      } else {
        // Bytes beyond the captured ones must be zero and not left over from an earlier frame. For
        // a whole WAN or Token Ring frame the range is empty.
        EXPECT_TRUE(std::all_of(f.Data.begin() + 1 + long(copied), f.Data.end(), [](uint8_t v) { return v == 0; }));
      }
    }
  }
}

// The plain form's largest frame: captured size + 4 is taken wide and capped.
TEST(ReadSnifferDos, LargestPlainFrameIsCappedAtTheFrameSize) {
  // The body is 14 + 32768 = 32782 bytes, the most a plain frame record may have; a stream record
  // could not hold it.
  const TResult r = ReadBytes(Trace(kNetEthernet, 2, Frame(0, Bytes(32768, 7)) + EndRecord(), false), mtEthernet, false);
  EXPECT_FALSE(r.Error);
  ASSERT_EQ(r.Frames.size(), 1u);
  EXPECT_EQ(r.Frames[0].Length, 32768);
  EXPECT_EQ(r.Frames[0].CapLen, 32768);
  // Both lengths are cut to the same 32768, so the frame does not count as sliced.
  EXPECT_FALSE(r.Truncated);
}

TEST(ReadSnifferDos, SlicedFlagStaysForTheTraceAndIsClearedByTheNext) {
  // The sliced frame is in the middle: the whole frame after it must not clear the flag.
  const std::string sliced = Frame(0, Bytes(60, 1)) + Frame(0, Bytes(100, 2), 0, 1514) + Frame(0, Bytes(60, 3));
  const TResult r = ReadBytes(Trace(kNetEthernet, 2, sliced + EndRecord(), false), mtEthernet, false);
  EXPECT_EQ(r.Frames.size(), 3u);
  EXPECT_TRUE(r.Truncated);
  const TResult next = ReadBytes(Trace(kNetEthernet, 2, Frame(0, Bytes(60, 1)) + EndRecord(), false), mtEthernet, false);
  EXPECT_FALSE(next.Truncated);
}

// ---- Record walk and end of the trace ---------------------------------------------------------

TEST(ReadSnifferDos, RecordWalkAndEndOfTrace) {
  const std::string f1 = Frame(0, Bytes(60, 1)), f2 = Frame(0, Bytes(70, 2));
  // Every row ends either in an error or at the end of the trace, not both. Missing end records
  // are judged by form: a plain file simply ends, a stream that runs dry is an error.
  struct {
    const char* name;
    std::string records;
    bool compressed;
    size_t frames;
    // The size limits are passed by one byte: 14 + 32769 = 32783 in a plain file and 14 + 32755 =
    // 32769 in a stream. The captured size 0xFFFE plus 4 would be 2 in 16 bits and look as if it
    // fitted.
    bool error, end;
  } cases[] = {
      {"end record as the last six bytes", f1 + f2 + EndRecord(), false, 2, false, true},
      {"nothing after an end record is read", f1 + EndRecord() + f2, false, 1, false, true},
      {"type 0 ends too", f1 + Record(0, "") + f2, false, 1, false, true},
      {"end of file without an end record", f1 + f2, false, 2, false, true},
      {"other records are stepped over", f1 + Record(8, "abcdefghij") + Record(0x0103, "x") + f2 + EndRecord(), false, 2,
       false, true},
      {"records in the stream are stepped over", f1 + Record(8, "abcdefghij") + Record(9, "") + f2 + EndRecord(), true,
       2, false, true},
      {"header records before the first frame", Record(7, U32(100000000) + U32(0)) + Record(6, "zz") + f1 + EndRecord(),
       false, 1, false, true},
      {"end record among the header records", Record(6, "zz") + EndRecord() + f1, false, 0, true, false},
      {"stream without an end record ends in an error", f1 + f2, true, 2, true, false},
      {"frame body too short for its header", f1 + Record(4, std::string(13, '\0')) + f2, false, 1, true, false},
      {"captured size beyond the body", f1 + Record(4, FrameBody(0, 200, 0, 0, Bytes(60, 3))) + f2, false, 1, true,
       false},
      {"captured size that would wrap", f1 + Record(4, FrameBody(0, 0xFFFE, 0, 0, Bytes(60, 3))) + f2, true, 1, true,
       false},
      {"frame body beyond 32782 bytes", f1 + Record(4, FrameBody(0, 60, 0, 0, Bytes(32769, 3))) + f2, false, 1, true,
       false},
      {"stream frame body beyond 32768 bytes", f1 + Record(4, FrameBody(0, 60, 0, 0, Bytes(32755, 3))) + f2, true, 1,
       true, false},
      {"stream record beyond 32768 bytes", f1 + Record(8, Bytes(32769, 4)) + f2, true, 1, true, false},
      {"skipped record running past the file", f1 + U16(8) + U16(500) + U16(0) + "abc", false, 1, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TResult r = ReadBytes(Trace(kNetEthernet, 2, c.records, c.compressed), mtEthernet, c.compressed);
    EXPECT_FALSE(r.Threw);
    EXPECT_EQ(r.Frames.size(), c.frames);
    // The engine's own count must match the frames handed out, also when the walk stops at a bad
    // record.
    EXPECT_EQ(r.Total, int32_t(c.frames));
    EXPECT_EQ(r.Error, c.error);
    EXPECT_EQ(r.End, c.end);
  }
}

TEST(ReadSnifferDos, FrameCutByTheEndOfTheFileKeepsWhatItHolds) {
  const std::string f1 = Frame(0, Bytes(60, 1)), f2 = Frame(0, Bytes(60, 2));
  const std::string file = Trace(kNetEthernet, 2, f1 + f2, false);
  // With no end record the file closes with the second frame's 60 bytes, so cutting 40 leaves its
  // headers and 20 bytes.
  const TResult r = ReadBytes(file.substr(0, file.size() - 40), mtEthernet, false);
  EXPECT_FALSE(r.Error);
  EXPECT_TRUE(r.End);
  ASSERT_EQ(r.Frames.size(), 2u);
  // The length still comes from the size in the frame header, 60 + 4.
  EXPECT_EQ(r.Frames[1].Length, 64);
  EXPECT_EQ(r.Frames[1].CapLen, 24);  // 20 bytes read and the FCS
  // Offset 20 skips the record header of 6 and the frame header of 14.
  EXPECT_EQ(std::string(r.Frames[1].Data.begin() + 1, r.Frames[1].Data.begin() + 21), f2.substr(20, 20));
  EXPECT_TRUE(std::all_of(r.Frames[1].Data.begin() + 21, r.Frames[1].Data.begin() + 61, [](uint8_t v) { return v == 0; }));
}

// A WAN file that names no subtype is probed by its first frame.
TEST(ReadSnifferDos, WanProbeTakesTheSubtypeFromTheFirstFrame) {
  const std::string path = testenv::MakeTempDir("sniffer-wan") + "/w.syc";
  // The two bytes FF 03 in front are what the probe has to go by.
  testenv::WriteFileBytes(path, Trace(kNetWan, 5, Frame(0, "\xFF\x03" + Bytes(40, 1)) + EndRecord(), false));
  bool openFailed = false, tooSmall = false, openError = false;
  ASSERT_EQ(DetectTraceType(path, openFailed, tooSmall), ttSnifferDos);
  int32_t speed = 0;
  EXPECT_EQ(GetTraceMediaType(ttSnifferDos, path, openError, speed), mtWan);
  // No frames are read in this test, so the subtype comes from the detection and probing calls
  // alone.
  EXPECT_EQ(WanSubtype, 4);
}

// ---- Damaged files -------------------------------------------------------------------------

// Every cut of the committed files reads a prefix of their frames, without
// a fault and without an exception.
TEST(ReadSnifferDos, TruncatedFilesReadAPrefixOfTheirFrames) {
  for (const char* name : {"sniffer/eth-plain.enc", "sniffer/eth-compressed.enc"}) {
    const bool compressed = std::string(name).find("compressed") != std::string::npos;
    const std::string file = testenv::ReadFileBytes(testenv::DataPath(name));
    const TResult full = ReadBytes(file, mtEthernet, compressed);
    ASSERT_EQ(full.Frames.size(), 7u);
    // Each byte position is tried in the compressed file and in the first 600 bytes of the plain
    // one; after that steps of 37 keep the number of reads down.
    for (size_t cut = 0; cut < file.size(); cut += (cut < 600 || compressed ? 1 : 37)) {
      SCOPED_TRACE(std::string(name) + " cut at " + std::to_string(cut));
      const TResult r = ReadBytes(file.substr(0, cut), mtEthernet, compressed);
      ASSERT_FALSE(r.Threw);
      ASSERT_LE(r.Frames.size(), full.Frames.size());
      // Less than the 41 bytes of header is an error. From 41 on, a plain file may simply end.
      if (cut < 41) {
        EXPECT_TRUE(r.Error);
      }
      // All but a last frame cut short are the frames of the whole file.
      for (size_t i = 0; i + 1 < r.Frames.size(); ++i) {
        ASSERT_TRUE(r.Frames[i] == full.Frames[i]) << i;
      }
      // A stream that runs out inside a record is an error and that frame is not handed out, so
      // here the last frame must be complete as well.
      if (compressed && !r.Frames.empty()) {
        ASSERT_TRUE(r.Frames.back() == full.Frames[r.Frames.size() - 1]);
      }
    }
  }
}

TEST(ReadSnifferDos, HostileStreamsEndTheReading) {
  std::string bomb;  // small input, a long stream of records to step over
  {
    // Per block: "08 00 00 00 00 00" (type 8, empty) and ten copies of 270
    // bytes from six back: 451 whole records, well inside the window.
    std::string group = U16(0x03FF) + std::string("\x08\x00\x00\x00\x00\x00", 6);
    for (int i = 0; i < 10; ++i) group += std::string("\x23\x00\xFE", 3);
    // A size without the top bit marks a packed block. Each takes 40 bytes and unpacks to 6 + 10 *
    // 270 = 2706, so 80000 bytes become about 5.4 million, or 902000 empty records.
    for (int b = 0; b < 2000; ++b) bomb += U16(uint16_t(group.size())) + group;
  }
  std::string emptyBlocks;
  // A stored block of size 0 delivers nothing, so the reader has to get through 5000 of them in
  // its search for the next byte.
  for (int i = 0; i < 5000; ++i) emptyBlocks += U16(0x8000);
  // No row holds a readable frame. The last one has an intact plain record, but the flag makes the
  // reader take its first bytes as a block size.
  struct {
    const char* name;
    std::string file;
    bool compressed;
    bool error, end;
  } cases[] = {
      {"empty file", "", false, true, false},
      {"empty compressed file", "", true, true, false},
      {"header only", FileHeader(kNetEthernet, 2), false, false, true},
      {"header only, compressed", FileHeader(kNetEthernet, 2, true), true, true, false},
      {"many records to step over, then the stream runs out", FileHeader(kNetEthernet, 2, true) + bomb, true, true,
       false},
      {"empty blocks", FileHeader(kNetEthernet, 2, true) + emptyBlocks, true, true, false},
      {"header records past the file", FileHeader(kNetEthernet, 2) + Record(6, "") + U16(6) + U16(0xFFFF) + U16(0),
       false, false, true},
      {"compressed flag on a plain file", FileHeader(kNetEthernet, 2, true) + Frame(0, Bytes(60, 1)) + EndRecord(), true,
       true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TResult r = ReadBytes(c.file, mtEthernet, c.compressed);
    EXPECT_FALSE(r.Threw);
    EXPECT_EQ(r.Error, c.error);
    EXPECT_EQ(r.End, c.end);
    EXPECT_TRUE(r.Frames.empty());
  }
}

}  // namespace
