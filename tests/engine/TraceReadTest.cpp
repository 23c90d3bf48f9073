// The reader framework: frame check sequence, the reader contract as every
// reader sees it (through a small in-memory format of this test's own), the
// dispatch and the per-file set-up.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "TestEnv.h"
#include "engine/Trace.h"
#include "engine/TraceDetect.h"

namespace {

// Bit-at-a-time IEEE 802.3 CRC, independent of the table the engine uses.
uint32_t BitwiseCrc32(const uint8_t* p, size_t n) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

std::vector<uint8_t> Noise(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  for (auto& b : v) {
    seed = seed * 1103515245u + 12345u;
    b = uint8_t(seed >> 16);
  }
  return v;
}

TEST(EthernetCrc32, ZeroOutsideTheFrameSizesItCovers) {
  auto data = Noise(32768, 1);
  EXPECT_EQ(EthernetCrc32(data.data(), 59), 0u);
  EXPECT_EQ(EthernetCrc32(data.data(), 32768), 0u);
  EXPECT_EQ(EthernetCrc32(data.data(), 0), 0u);
  EXPECT_EQ(EthernetCrc32(data.data(), -5), 0u);
}

TEST(EthernetCrc32, MatchesTheReferenceCrc) {
  for (int32_t len : {60, 61, 1514, 32767}) {
    auto data = Noise(size_t(len), uint32_t(len));
    EXPECT_EQ(EthernetCrc32(data.data(), len), BitwiseCrc32(data.data(), size_t(len))) << len;
  }
}

TEST(SwapLong, ReversesTheFourBytes) {
  EXPECT_EQ(SwapLong(0x11223344u), 0x44332211u);
  EXPECT_EQ(SwapLong2(0xA1B2C3D4u), 0xD4C3B2A1u);
  EXPECT_EQ(SwapLong(SwapLong(0xDEADBEEFu)), 0xDEADBEEFu);
}

// ---- A format of the test's own -------------------------------------------------
// File: "FAKE", then records of u32 wire length, u32 stored length, u8 flags
// and the stored bytes. Flags: 1 FCS error, 2 synthesise the FCS, 0x40 the
// bytes are read but the record is no frame, 0x80 the record is malformed. The wire length excludes the FCS; the reader adds 4
// when it synthesises one.

constexpr uint8_t kFcsError = 1, kAddFcs = 2, kReadThenSkip = 0x40, kMalformed = 0x80;

void ReadFake(bool headerMode, bool singleFrame) {
  if (BeginReader(headerMode)) {
    uint8_t magic[4];
    if (!TraceFile.ReadExact(magic, 4) || std::memcmp(magic, "FAKE", 4) != 0) ReadError = true;
    return;
  }
  RunFrameLoop(singleFrame, [] {
    uint8_t h[9];
    if (!TraceFile.ReadExact(h, 9)) return rsEnd;
    const uint8_t flags = h[8];
    if (flags & kMalformed) return rsError;
    const int64_t wire = GetU32LE(h), stored = GetU32LE(h + 4);
    const bool addFcs = (flags & kAddFcs) != 0;
    SetFrameLengths(wire + (addFcs ? 4 : 0), stored);
    if (flags & kFcsError) FrameRec.Status |= fsFcsError;
    ReadFrameBytes(stored);
    EndOfTrace = EndOfTrace || TraceFile.AtEnd();
    if (flags & kReadThenSkip) return rsSkip;
    return addFcs ? rsFrameWithFcs : rsFrame;
  });
}

struct TSeenFrame {
  uint16_t Length, CapLen, Status;
  std::vector<uint8_t> Data;  // Data[0..4200], Data[0] included
};
std::vector<TSeenFrame> Seen;
int32_t StopAfter = 0;  // 0: never stop

bool RecordingHandler(int32_t& frameNo) {
  ++frameNo;
  Seen.push_back({FrameRec.Length, FrameRec.CapLen, FrameRec.Status,
                  std::vector<uint8_t>(FrameRec.Data, FrameRec.Data + 4201)});
  return StopAfter != 0 && frameNo >= StopAfter;
}

struct TRecord {
  uint32_t wire, stored;
  uint8_t flags;
  uint8_t fill;         // value of every stored byte
  int64_t cutTo = -1;   // keep only this many bytes of the record (header included)
};

std::string Record(const TRecord& r) {
  std::string s(9, '\0');
  for (int i = 0; i < 4; ++i) {
    s[size_t(i)] = char(r.wire >> (8 * i));
    s[size_t(4 + i)] = char(r.stored >> (8 * i));
  }
  s[8] = char(r.flags);
  s += std::string(r.stored, char(r.fill));
  if (r.cutTo >= 0) s.resize(size_t(r.cutTo));
  return s;
}

class ReaderContract : public ::testing::Test {
 protected:
  void SetUp() override {
    savedReader_ = ReaderTable[ttSnoop];
    savedHandler_ = FrameHandler;
    ReaderTable[ttSnoop] = ReadFake;
    FrameHandler = RecordingHandler;
    Seen.clear();
    StopAfter = 0;
    TraceType = ttSnoop;
  }
  void TearDown() override {
    CloseTraceFile();
    FreeTraceBuffers();
    ReaderTable[ttSnoop] = savedReader_;
    FrameHandler = savedHandler_;
    TraceType = ttUnknown;
  }
  void Write(const std::vector<TRecord>& records, const std::string& magic = "FAKE") {
    std::string bytes = magic;
    for (const auto& r : records) bytes += Record(r);
    TraceFileName = testenv::MakeTempDir("contract") + "/trace.fak";
    testenv::WriteFileBytes(TraceFileName, bytes);
  }
  void ReadAll(bool singleFrame = false) {
    InitTraceRead();
    ReadTrace(true, false);
    ASSERT_FALSE(ReadError);
    ReadTrace(false, singleFrame);
  }
  TReaderProc savedReader_ = nullptr;
  TFrameHandler savedHandler_ = nullptr;
};

TEST_F(ReaderContract, LengthsAreCappedAndTheRestOfTheRecordSkipped) {
  struct Case {
    const char* what;
    TRecord first;
    uint16_t length, capLen;
  } cases[] = {
      {"ordinary", {100, 100, 0, 0x11}, 100, 100},
      {"stated length above the cap", {40000, 60, 0, 0x11}, 32768, 60},
      {"stored bytes above the cap", {40000, 40000, 0, 0x11}, 32768, 32768},
      {"length + 4 is computed wide", {0xFFFFFFFFu, 60, kAddFcs, 0x11}, 32768, 60},
      {"stored above wire", {60, 33000, 0, 0x11}, 60, 32768},
  };
  for (const Case& c : cases) {
    Seen.clear();
    Write({c.first, {70, 70, 0, 0x22}});
    ReadAll();
    ASSERT_EQ(Seen.size(), 2u) << c.what;
    EXPECT_EQ(Seen[0].Length, c.length) << c.what;
    EXPECT_EQ(Seen[0].CapLen, c.capLen) << c.what;
    // The following record is read from its own start.
    EXPECT_EQ(Seen[1].Length, 70) << c.what;
    EXPECT_EQ(Seen[1].Data[1], 0x22) << c.what;
    EXPECT_EQ(TotalFrames, 2) << c.what;
    EXPECT_FALSE(ReadError) << c.what;
    EXPECT_TRUE(EndOfTrace) << c.what;
    EXPECT_EQ(CurFilePos, TraceFileSize) << c.what;
    CloseTraceFile();
  }
  // Nothing is ever written past Data[32768].
  for (int i = 1 + kMaxFrameBytes; i < 1 + kMaxFrameBytes + kFrameSlack; ++i)
    ASSERT_EQ(FrameRec.Data[i], 0) << i;
}

TEST_F(ReaderContract, LoopEndsOnTheRightRecord) {
  struct Case {
    const char* what;
    std::vector<TRecord> records;
    bool singleFrame;
    int32_t stopAfter;
    int32_t frames;
    bool readError, endOfTrace;
    uint16_t lastCapLen;
  } cases[] = {
      {"damaged first record", {{60, 60, kMalformed, 1}, {60, 60, 0, 2}}, false, 0, 0, true, false, 0},
      {"damaged middle record keeps the frames before",
       {{60, 60, 0, 1}, {60, 60, kMalformed, 2}, {60, 60, 0, 3}}, false, 0, 1, true, false, 60},
      {"single-frame mode", {{60, 60, 0, 1}, {61, 61, 0, 2}, {62, 62, 0, 3}}, true, 0, 1, false, false, 60},
      {"handler asks to stop", {{60, 60, 0, 1}, {61, 61, 0, 2}, {62, 62, 0, 3}}, false, 2, 2, false, false, 61},
      {"record header cut short: no frame for it",
       {{60, 60, 0, 1}, {61, 61, 0, 2, 5}}, false, 0, 1, false, true, 60},
      {"frame bytes cut short: the bytes there are delivered",
       {{60, 60, 0, 1}, {100, 100, 0, 2, 9 + 30}}, false, 0, 2, false, true, 30},
      {"no records at all", {}, false, 0, 0, false, true, 0},
  };
  for (const Case& c : cases) {
    Seen.clear();
    StopAfter = c.stopAfter;
    Write(c.records);
    ReadAll(c.singleFrame);
    EXPECT_EQ(TotalFrames, c.frames) << c.what;
    EXPECT_EQ(int32_t(Seen.size()), c.frames) << c.what;
    EXPECT_EQ(ReadError, c.readError) << c.what;
    EXPECT_EQ(EndOfTrace, c.endOfTrace) << c.what;
    if (!Seen.empty()) {
      EXPECT_EQ(Seen.back().CapLen, c.lastCapLen) << c.what;
    }
    CloseTraceFile();
  }
}

TEST_F(ReaderContract, BytesBeyondTheStoredOnesAreZero) {
  // A long frame with an FCS, then short ones: nothing of the earlier frames
  // may show through, whether the later frame is padded, sliced or cut short.
  Write({{1500, 1500, kAddFcs, 0xAA},
         {60, 42, 0, 0xBB},          // sliced: 42 stored of 60
         {1000, 1000, 0, 0xCC},
         {3000, 3000, kReadThenSkip, 0xEE},  // read into Data, no frame
         {200, 200, 0, 0xDD, 9 + 10}});      // cut short after 10 bytes
  ReadAll();
  ASSERT_EQ(Seen.size(), 4u);
  auto zeroFrom = [](const TSeenFrame& f, size_t from) {
    for (size_t i = from; i < f.Data.size(); ++i)
      if (f.Data[i] != 0) return i;
    return size_t(0);
  };
  EXPECT_EQ(Seen[0].Data[1500], 0xAA);
  EXPECT_EQ(zeroFrom(Seen[1], 43), 0u);
  EXPECT_EQ(Seen[1].Data[42], 0xBB);
  EXPECT_EQ(zeroFrom(Seen[2], 1001), 0u);
  EXPECT_EQ(Seen[3].CapLen, 10);
  EXPECT_EQ(zeroFrom(Seen[3], 11), 0u);
  for (const auto& f : Seen) EXPECT_EQ(f.Data[0], 0);
}

TEST_F(ReaderContract, FcsIsWrittenLeastSignificantByteFirst) {
  // An ARP request as it appears on the wire, padded to 60 bytes.
  const uint8_t arp[42] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0xC0, 0x11, 0x22,
                           0x33, 0x08, 0x06, 0x00, 0x01, 0x08, 0x00, 0x06, 0x04, 0x00, 0x01,
                           0x00, 0x00, 0xC0, 0x11, 0x22, 0x33, 0xC0, 0xA8, 0x01, 0x0A, 0x00,
                           0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0xA8, 0x01, 0x14};
  std::string bytes = "FAKE";
  TRecord r{60, 60, kAddFcs, 0};
  std::string rec = Record(r);
  std::memcpy(rec.data() + 9, arp, sizeof arp);
  bytes += rec;
  bytes += Record({60, 60, kAddFcs | kFcsError, 0x55});
  TraceFileName = testenv::MakeTempDir("contract") + "/arp.fak";
  testenv::WriteFileBytes(TraceFileName, bytes);
  ReadAll();
  ASSERT_EQ(Seen.size(), 2u);
  const auto& f = Seen[0].Data;
  EXPECT_EQ(Seen[0].Length, 64);
  const uint32_t fcs = BitwiseCrc32(f.data() + 1, 60);
  EXPECT_EQ(f[61], uint8_t(fcs));
  EXPECT_EQ(f[62], uint8_t(fcs >> 8));
  EXPECT_EQ(f[63], uint8_t(fcs >> 16));
  EXPECT_EQ(f[64], uint8_t(fcs >> 24));
  // A frame followed by its FCS in wire order leaves the CRC-32 residue.
  EXPECT_EQ(BitwiseCrc32(f.data() + 1, 64), 0x2144DF1Cu);
  // A frame marked bad gets an FCS of 0.
  for (int i = 61; i <= 64; ++i) EXPECT_EQ(Seen[1].Data[size_t(i)], 0) << i;
  EXPECT_EQ(FcsValue, 0u);
}

TEST_F(ReaderContract, FcsNeedsRoomForItself) {
  // Lengths 0 to 3 with an FCS asked for: nothing is written before Data[1].
  for (uint32_t len = 0; len < 4; ++len) {
    Seen.clear();
    std::memset(FrameRec.Data, 0, 8);
    SetFrameLengths(len, len);
    FrameRec.Status = 0;
    StoreFrameBytes("\x7F\x7F\x7F", len);
    DeliverFrame(true);
    ASSERT_EQ(Seen.size(), 1u);
    EXPECT_EQ(Seen[0].Data[0], 0) << len;
    for (uint32_t i = 1; i <= len; ++i) EXPECT_EQ(Seen[0].Data[i], 0x7F) << len;
  }
  // Length 4: an FCS of zero bytes (the CRC of fewer than 60 bytes is 0).
  Seen.clear();
  SetFrameLengths(4, 4);
  StoreFrameBytes("\x7F\x7F\x7F\x7F", 4);
  DeliverFrame(true);
  EXPECT_EQ(std::vector<uint8_t>(Seen[0].Data.begin() + 1, Seen[0].Data.begin() + 5),
            std::vector<uint8_t>(4, 0));
}

TEST_F(ReaderContract, SkippedRecordsMustMoveTheFile) {
  const std::string bytes = "FAKE0123";
  TraceFile.OpenMemory(bytes.data(), bytes.size());
  int calls = 0;
  FrameNo = 0;
  ReadError = EndOfTrace = false;
  RunFrameLoop(true, [&] {
    ++calls;
    return rsSkip;  // never reads: the loop must not spin
  });
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(ReadError);
  EXPECT_EQ(TotalFrames, 0);

  // Skips that do move go on, and single-frame mode still gets a frame.
  ReadError = false;
  calls = 0;
  TraceFile.Seek(0);
  RunFrameLoop(true, [&] {
    uint8_t b;
    TraceFile.ReadU8(b);
    if (++calls < 3) return rsSkip;
    SetFrameLengths(1, 0);
    return rsFrame;
  });
  EXPECT_EQ(calls, 3);
  EXPECT_FALSE(ReadError);
  EXPECT_EQ(TotalFrames, 1);
  EXPECT_EQ(CurFilePos, 3);
}

TEST_F(ReaderContract, TypesWithoutAReaderReadNothing) {
  Write({{60, 60, 0, 1}});
  for (int code : {1, 3, 4, 7, 19, 24, 25, 26, 200}) {
    TraceType = TTraceType(code);
    TotalFrames = 0;
    if (code <= 26 && code != ttHpAdvisor) {
      InitTraceRead();
      EXPECT_TRUE(TraceFile.IsOpen()) << code;
    }
    FrameRec.Length = 99;
    ReadTrace(true, false);
    ReadTrace(false, false);
    EXPECT_EQ(TotalFrames, 0) << code;
    EXPECT_EQ(FrameRec.Length, 0) << code;
    EXPECT_TRUE(Seen.empty()) << code;
    CloseTraceFile();
  }
}

TEST(TraceSetUp, InitTraceReadResetsTheReadAndOpensTheFile) {
  const std::string dir = testenv::MakeTempDir("init");
  TraceFileName = dir + "/trace.bin";
  testenv::WriteFileBytes(TraceFileName, std::string(1234, 'x'));
  TraceType = ttSnoop;
  StopReading = EngineStop = PeekMode = LanalyzerCyclic = FrameTruncated = ReadError = true;
  TotalFrames = 9;
  LastIoResult = 5;
  MaxFrameLength = 100;
  FrameRec.Data[500] = 0x42;
  FreeTraceBuffers();
  InitTraceRead();
  EXPECT_FALSE(StopReading || EngineStop || PeekMode || LanalyzerCyclic || FrameTruncated || ReadError);
  EXPECT_EQ(TotalFrames, 0);
  EXPECT_EQ(LastIoResult, 0);
  EXPECT_EQ(MaxFrameLength, 32768);
  EXPECT_EQ(FrameRec.Data[500], 0);
  EXPECT_EQ(RecordBuffer.size(), 32768u);
  EXPECT_EQ(ExpandBuffer.size(), 32869u);
  EXPECT_EQ(CompressedBuffer.size(), 32768u);
  EXPECT_TRUE(TraceFile.IsOpen());
  EXPECT_EQ(TraceFileSize, 1234);
  EXPECT_EQ(TraceFile.Tell(), 0);
  CloseTraceFile();
  FreeTraceBuffers();
  EXPECT_TRUE(RecordBuffer.empty() && ExpandBuffer.empty() && CompressedBuffer.empty());
  EXPECT_FALSE(TraceFile.IsOpen());

  // Nothing is opened for the HP Internet Advisor; a missing file raises.
  TraceType = ttHpAdvisor;
  InitTraceRead();
  EXPECT_FALSE(TraceFile.IsOpen());
  TraceType = ttSnoop;
  TraceFileName = dir + "/missing.bin";
  EXPECT_THROW(InitTraceRead(), EInOutError);
  FreeTraceBuffers();
  TraceType = ttUnknown;
}

// A FIFO is neither detected nor read: both refuse it at once (a FIFO
// without a writer would block the open), so no read can be reported done.
TEST(TraceSetUp, ANamedPipeIsRefusedWithoutBlocking) {
  const std::string fifo = testenv::MakeTempDir("init") + "/trace.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  bool openFailed = false, tooSmall = false;
  EXPECT_EQ(DetectTraceType(fifo, openFailed, tooSmall), ttUnknown);
  EXPECT_TRUE(openFailed);
  TraceType = ttSnoop;
  TraceFileName = fifo;
  EXPECT_THROW(InitTraceRead(), EInOutError);
  EXPECT_FALSE(TraceFile.IsOpen());
  FreeTraceBuffers();
  TraceType = ttUnknown;
}

}  // namespace
