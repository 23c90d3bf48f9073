/*
 * Drives whole trace reads through ReadTraceFile and checks what they leave in the global
 * counters, trees and packet list. Most tests build a small pcap file in memory, write it to a
 * temporary directory, let Prepare set the globals that the driver takes its input from, and then
 * run the read. FrameHandler, ReaderTable, PeekDriver and ReadProgress are the points where a test
 * hooks in to stop, fail or observe a read. Since all this state is global, the fixture puts the
 * hooks back after each test, and whole results are compared through Snapshot.
 */
#include "engine/ReadTraceFile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/common/builders/FrameBuilder.h"
#include "tests/common/builders/PayloadBuilder.h"
#include "TestEnv.h"
#include "engine/CommonData.h"
#include "engine/Ports.h"
#include "engine/ProcessNet.h"
#include "engine/ProcessTrace.h"
#include "engine/Trace.h"
#include "engine/TraceDetect.h"
#include "engine/TraceModel.h"
#include "platform/EventPump.h"

namespace {

using frames::TBytes;

struct TTimedFrame {
  // Microseconds after the start of the trace. PcapFile adds a fixed base of 1000000000 seconds,
  // so 5100000 is written as second 1000000005 and microsecond 100000.
  int64_t Us;
  TBytes Bytes;
};

void Le32(std::string& s, uint32_t v) {
  // Lowest byte first, whatever the byte order of the host: the cast to char keeps the low eight
  // bits of each shifted value, so 0xA1B2C3D4 is stored as D4 C3 B2 A1.
  for (int i = 0; i < 4; ++i) s.push_back(char(v >> (8 * i)));
}

// A little-endian pcap file of Ethernet frames.
std::string PcapFile(const std::vector<TTimedFrame>& list) {
  std::string s;
  Le32(s, 0xA1B2C3D4u);
  // Version 2.4 as two 16-bit numbers. The explicit length is needed because the literal holds
  // zero bytes, and without it the string would end after the first byte.
  s += std::string("\x02\x00\x04\x00", 4);
  Le32(s, 0);
  Le32(s, 0);
  // Snapshot length, the most bytes a record may hold; the 1 after it is the link type for
  // Ethernet.
  Le32(s, 65535);
  Le32(s, 1);
  for (const TTimedFrame& f : list) {
    Le32(s, uint32_t(1000000000 + f.Us / 1000000));
    Le32(s, uint32_t(f.Us % 1000000));
    // Captured length and then original length. They are equal because no frame is cut short in
    // the capture.
    Le32(s, uint32_t(f.Bytes.size()));
    Le32(s, uint32_t(f.Bytes.size()));
    s.append(f.Bytes.begin(), f.Bytes.end());
  }
  return s;
}

using namespace frames;

// Frame 1: UDP 5000 -> 6000 (the lower port looks like the server) before anything marks 6000 a server port.
// Frame 2: a TCP SYN to 6000, which makes it a learned server port; only the
// post-pass turns frame 1 into a request. Then TCP and UDP traffic over
// five seconds, a fragment pair and IPX.
TTcpHeader Tcp(uint16_t src, uint16_t dst, uint32_t seq, uint32_t ack, uint8_t flags) {
  TTcpHeader h;
  h.SrcPort = src;
  h.DstPort = dst;
  h.Seq = seq;
  h.Ack = ack;
  h.Flags = flags;
  return h;
}

// Gives 51 frames in time order: the UDP frame, the SYN, 24 request and reply pairs, and a last
// UDP frame at 5.1 seconds. Several tests rely on the count of 51, on the duration of five
// seconds, on the three IP addresses and on the SYN being frame 2, so a change here must be
// carried over to them.
std::vector<TTimedFrame> Traffic() {
  std::vector<TTimedFrame> v;
  TIpHeader a;
  a.Src = IpAddr(10, 0, 0, 1);
  a.Dst = IpAddr(10, 0, 0, 2);
  // The reverse direction is copied while both addresses are set, so the swap alone turns it into
  // the answering host.
  TIpHeader b = a;
  std::swap(b.Src, b.Dst);
  v.push_back({0, EtherIp(IpUdp(a, {5000, 6000}, TBytes(20, 1)))});
  const TTcpHeader syn = Tcp(7001, 6000, 100, 0, kSyn);
  a.Protocol = 6;
  v.push_back({200000, EtherIp(IpTcp(a, syn))});
  for (int i = 0; i < 24; ++i) {
    // Each request carries 10 bytes, so its sequence number grows by 10 per round and the reply
    // acknowledges the byte after it: for i = 0 the request starts at 101 and the reply
    // acknowledges 111.
    const TTcpHeader req = Tcp(7001, 6000, uint32_t(101 + i * 10), 500, kAckFlag);
    const TTcpHeader rep = Tcp(6000, 7001, 500, uint32_t(111 + i * 10), kAckFlag);
    a.Id = uint16_t(10 + i);
    b.Id = uint16_t(100 + i);
    v.push_back({300000 + i * 200000, EtherIp(IpTcp(a, req, TBytes(10, 2)))});
    v.push_back({350000 + i * 200000, EtherIp(IpTcp(b, rep, TBytes(30, 3)), Mac(0x0000'0C00'0001),
                                              Mac(0x0000'0C00'0002))});
  }
  TIpHeader c = a;
  // A third address that sends but is never sent to, which brings the number of IP stations to 3.
  c.Src = IpAddr(10, 0, 0, 3);
  c.Protocol = 17;
  v.push_back({5100000, EtherIp(IpUdp(c, {1030, 53}, TBytes(12, 4)), Mac(0x0000'0C00'0002),
                                Mac(0x0000'0C00'0003))});
  return v;
}

// Gives each test its own directory and a known set of hooks. SetUp routes frames to the real
// decoder, and TearDown undoes whatever a test replaced, also when an assertion ended that test
// early.
class ReadTraceFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testenv::MakeTempDir("driver");
    savedHandler_ = FrameHandler;
    FrameHandler = ProcessFrame;
    savedPeek_ = PeekDriver;
    ReadProgress = TReadProgressCallbacks{};
    ServerPortList.Clear();
  }
  void TearDown() override {
    FrameHandler = savedHandler_;
    PeekDriver = savedPeek_;
    ReaderTable[ttTcpdump] = ReadPcap;
    // Callbacks set by a test hold references to its local variables, which are gone by now, so
    // they must not stay installed for the next read.
    ReadProgress = TReadProgressCallbacks{};
    ServerPortList.Clear();
    LineSpeedMbps = 10;
  }

  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = dir_ + "/" + name;
    testenv::WriteFileBytes(path, bytes);
    return path;
  }
  // Detection as the main window does it, then the read.
  void Prepare(const std::string& path) {
    bool openFailed = false, tooSmall = false;
    // The driver takes path, format, medium and speed from globals, so these must be set before
    // each ReadTraceFile. A failed assertion here returns from Prepare alone; the calling test
    // still goes on to its read.
    TraceType = DetectTraceType(path, openFailed, tooSmall);
    ASSERT_EQ(TraceType, ttTcpdump);
    TraceFileName = path;
    MediaType = mtEthernet;
    LineSpeedMbps = 10;
  }
  bool Read(const std::string& path, bool peek = false) {
    Prepare(path);
    return ReadTraceFile(peek);
  }

  std::string dir_;
  TFrameHandler savedHandler_ = nullptr;
  TPeekDriver savedPeek_ = nullptr;
};

// Everything a read leaves behind that a window shows.
struct TSnapshot {
  std::vector<int64_t> Values;
  // Compares element by element, so two snapshots are equal when they have the same number of
  // values and the same value at each place. Values has no labels: a mismatch is located by
  // counting through the add calls in Snapshot.
  bool operator==(const TSnapshot&) const = default;
};

// Flattens the global results into one list in a fixed order. It has to be taken before the next
// read, which replaces those globals.
TSnapshot Snapshot() {
  TSnapshot s;
  auto add = [&](int64_t v) { s.Values.push_back(v); };
  add(TotalFrames);
  add(ProgressFrameCount);
  add(StationCount);
  add(SenderCount);
  add(IpStationCount);
  add(IpSenderCount);
  add(IpxStationCount);
  add(SliceCount);
  add(TraceBytes);
  add(int64_t(TraceElapsed));
  add(RingPollCount);
  add(FragmentIndex);
  // The shift binds tighter than the bitwise or, so the IP id sits above the low 16 bits that hold
  // the source port, and a change in either one shows.
  for (const TFragmentEntry& e : FragmentTable) add(e.IpId << 16 | e.SrcPort);
  add(int64_t(ServerPortSet.count()));
  for (const TStatEntry& e : FrameStats) add(e.Value);
  for (const TStatEntry& e : PeakStats) add(e.Value);
  for (const TProtocolStat& p : ProtocolStats) {
    add(p.Frames);
    add(p.Bytes);
  }
  for (int32_t b : LengthHistogram) add(b);
  add(MacTree.Count());
  add(NetTree.Count());
  add(NameTree.Count());
  add(ObjectList.DlcPeers.Count());
  add(ObjectList.NetPeers.Count());
  add(ObjectList.TransHeads.Count());
  add(PacketList.Count());
  // Flags are included as well as frame numbers, so a packet that the post-pass marked differently
  // makes the snapshots differ.
  for (int32_t i = 0; i < PacketList.Count(); ++i) {
    add(PacketList[i].FFrameNo);
    add(PacketList[i].FFlags);
  }
  return s;
}

const TPacket* PacketOfFrame(int32_t frameNo) {
  // Searches by the stored frame number, as a position in PacketList need not match it. The
  // pointer leads into PacketList itself, so use it before another read; it is null when no packet
  // has that number.
  for (int32_t i = 0; i < PacketList.Count(); ++i)
    if (PacketList[i].FFrameNo == frameNo) return &PacketList[i];
  return nullptr;
}

// Hours may grow past two digits and a negative time counts as zero. For 90061 seconds, 25 hours
// take 90000 and the remaining 61 are one minute and one second, giving 25:01:01.
TEST(FormatHMS, HoursAreNotReducedModuloADay) {
  const struct {
    int32_t secs;
    const char* text;
  } cases[] = {{0, "00:00:00"},   {59, "00:00:59"},       {3600, "01:00:00"},
               {90061, "25:01:01"}, {360000, "100:00:00"}, {-5, "00:00:00"}};
  for (const auto& c : cases) EXPECT_EQ(FormatHMS(c.secs), c.text) << c.secs;
}

TEST(ReadTraceFileFigures, ElapsedSecondsAndPercentRoundHalvesToEven) {
  const struct {
    double us;
    int32_t secs;
  } elapsed[] = {{0, 0}, {400000, 0}, {500000, 0}, {1500000, 2}, {2500000, 2}, {90061e6, 90061},
                 {-3e6, 0}, {1e300, INT32_MAX}};
  // Halves go to the even neighbour, so 1.5 and 2.5 seconds both give 2. A negative time gives 0,
  // and one too large for 32 bits stops at INT32_MAX.
  for (const auto& c : elapsed) {
    TraceElapsed = c.us;
    EXPECT_EQ(TraceElapsedSeconds(), c.secs) << c.us;
  }
  TraceElapsed = 0;
  // Positions of 4 GiB and more show that the percentage is not worked out in 32 bits. Of the
  // small cases, 3/200 is 1.5 percent and rounds to 2, while 5/200 is 2.5 and also rounds to 2. A
  // position past the end stays at 100, and an empty file gives 0.
  const int64_t g = int64_t(1) << 32;
  const struct {
    int64_t pos, size;
    int32_t pct;
  } pct[] = {{0, 100, 0},   {50, 100, 50}, {1, 200, 0},       {3, 200, 2},   {5, 200, 2},
             {7, 200, 4},   {3 * g, 4 * g, 75}, {g + 1, g, 100}, {10, 0, 0}, {-4, 100, 0}};
  for (const auto& c : pct) EXPECT_EQ(ReadPercent(c.pos, c.size), c.pct) << c.pos << "/" << c.size;
}

TEST_F(ReadTraceFileTest, ReadingTwiceGivesTheSameStatisticsAndModel) {
  const std::string path = Write("t.pcap", PcapFile(Traffic()));
  ASSERT_TRUE(Read(path));
  const TSnapshot first = Snapshot();
  EXPECT_EQ(TotalFrames, 51);
  EXPECT_GT(SliceCount, 4);
  EXPECT_TRUE(ServerPortSet.test(6000));  // learned from the SYN

  // Leftovers a second read must not inherit.
  ServerPortSet.set(4242);
  // Wrong values are planted in state that the first read has filled or reset; the second snapshot
  // equals the first only if the driver clears each of them at its start.
  FragmentIndex = 9;
  FragmentTable[3].IpId = 77;
  RingPollCount = 5;
  ProgressFrameCount = 1234;
  ASSERT_TRUE(Read(path));
  EXPECT_EQ(Snapshot(), first);
  EXPECT_FALSE(ServerPortSet.test(4242));
}

// A generated trace and editcap's two NetXRay conversions of it, whose
// frames carry no FCS though the header says they do: every figure, every
// packet's length and time, and every name learnt from a DNS answer (at the
// end of its frame) equal the pcap reading.
TEST_F(ReadTraceFileTest, NetXRayConversionsReadAsThePcapTheyCameFrom) {
  struct TRead {
    TSnapshot Figures;
    std::vector<double> Times;
    std::vector<int64_t> Lengths;
    std::vector<std::string> Names;
    std::string Duration;
  };
  auto read = [&](const std::string& file, TTraceType type) {
    TRead r;
    const std::string path = testenv::DataPath(file);
    bool openFailed = false, tooSmall = false;
    // EXPECT is used rather than ASSERT because the lambda returns a value, and gtest's fatal
    // assertions need a function returning void.
    EXPECT_EQ(DetectTraceType(path, openFailed, tooSmall), type) << file;
    TraceType = type;
    TraceFileName = path;
    MediaType = mtEthernet;
    LineSpeedMbps = 10;
    EXPECT_TRUE(ReadTraceFile(false)) << file;
    r.Figures = Snapshot();
    for (int32_t i = 0; i < PacketList.Count(); ++i) {
      r.Times.push_back(PacketList[i].FTime);
      r.Lengths.push_back(PacketList[i].FLength);
    }
    // The in-order walk gives the names in tree order, so the lists of two reads can be compared
    // directly. The texts are copied out because the next read rebuilds the tree.
    NameTree.InOrder([&](const TNameNode& n) {
      if (ObjectList.NameHeads.Has(n.NameIndex)) r.Names.push_back(ObjectList.NameHeads[n.NameIndex].FName.Text());
    });
    r.Duration = TraceDurationText;
    return r;
  };
  const TRead ref = read("netxray/gen-source.pcap", ttTcpdump);
  // Guards against a hollow success: two reads that both found nothing would also compare equal.
  // TotalFrames still holds the result of the pcap read at this point.
  ASSERT_GT(TotalFrames, 200);
  ASSERT_GE(ref.Names.size(), 2u);
  for (const char* file : {"netxray/gen-netxray11.cap", "netxray/gen-netxray20.cap"}) {
    SCOPED_TRACE(file);
    const TRead r = read(file, ttNetXRay);
    EXPECT_EQ(r.Figures, ref.Figures);
    EXPECT_EQ(r.Lengths, ref.Lengths);
    EXPECT_EQ(r.Names, ref.Names);
    EXPECT_EQ(r.Duration, ref.Duration);
    ASSERT_EQ(r.Times.size(), ref.Times.size());
    // Times may differ by up to 1.0, unlike the lengths and names, which must match exactly.
    for (size_t i = 0; i < r.Times.size(); ++i) ASSERT_NEAR(r.Times[i], ref.Times[i], 1.0) << i;
  }
}

TEST_F(ReadTraceFileTest, UserPortsSeedTheServerPortSetOfEveryRead) {
  ServerPortList.Add("5555\tMine");
  ServerPortSet.reset();
  // Port 81 is set directly in the working set and not in the user's list, so the read must drop
  // it, while 5555 comes back from the list.
  ServerPortSet.set(81);
  ASSERT_TRUE(Read(Write("t.pcap", PcapFile(Traffic()))));
  EXPECT_TRUE(ServerPortSet.test(5555));
  EXPECT_FALSE(ServerPortSet.test(81));
}

TEST_F(ReadTraceFileTest, StopAfterFrameNIsAFullReadOfTheFirstNFrames) {
  const std::vector<TTimedFrame> all = Traffic();
  const std::string path = Write("t.pcap", PcapFile(all));
  // With n = 1 the SYN is not reached, so port 6000 is never learned and the request check further
  // down is left out.
  for (int32_t n : {1, 2, 7, 30}) {
    std::vector<TTimedFrame> head(all.begin(), all.begin() + n);
    ASSERT_TRUE(Read(Write("head.pcap", PcapFile(head))));
    const TSnapshot want = Snapshot();

    // Static, so that the lambda can use it without a capture.
    static int32_t stopAt;
    stopAt = n;
    FrameHandler = [](int32_t& frameNo) {
      // On entry frameNo is the number of frames already handled, so for n = 7 the request comes
      // when it is 6. The current frame is still processed, which makes the total exactly 7.
      if (frameNo + 1 == stopAt) RequestReadStop();  // as Stop during this frame
      return ProcessFrame(frameNo);
    };
    ASSERT_TRUE(Read(path));
    // The next round first reads its shortened file in full. With the stopping handler still in
    // place that read would end at the old n and give a wrong reference.
    FrameHandler = ProcessFrame;
    EXPECT_TRUE(StopReading) << n;
    EXPECT_TRUE(ReadStopRequested) << n;
    EXPECT_EQ(TotalFrames, n);
    EXPECT_EQ(Snapshot(), want) << "stopped after frame " << n;
    if (n >= 2) {
      // The post-pass ran: frame 1 went to a port learned only at frame 2.
      const TPacket* p = PacketOfFrame(1);
      ASSERT_NE(p, nullptr);
      EXPECT_TRUE(p->FFlags & pkRequest) << n;
      EXPECT_FALSE(p->FFlags & pkReply) << n;
    }
  }
}

TEST_F(ReadTraceFileTest, CallbacksFollowTheReadAndOnlyAFullReadWaits) {
  const std::string path = Write("t.pcap", PcapFile(Traffic()));
  std::vector<std::string> log;
  ReadProgress.ResetDuration = [&] { log.push_back("duration"); };
  ReadProgress.Show = [&] { log.push_back("show"); };
  ReadProgress.BusyCursor = [&](bool busy) { log.push_back(busy ? "busy" : "normal"); };
  ReadProgress.ResetButton = [&] { log.push_back("button"); };
  ReadProgress.WaitForClose = [&] {
    // The wait comes after the last frame, the last slice and the post-pass.
    log.push_back("wait");
    EXPECT_TRUE(ReadDone);
    EXPECT_EQ(CloseWaitMs, 0);
    EXPECT_FALSE(TraceFile.IsOpen());
    EXPECT_TRUE(PacketOfFrame(1)->FFlags & pkRequest);
    EXPECT_TRUE(TBusyGuard::IsBusy());
    EXPECT_TRUE(ReadInProgress());
  };
  ReadProgress.Hide = [&] { log.push_back("hide"); };

  ASSERT_TRUE(Read(path));
  // The cursor is back to normal before the wait begins, although the busy guard is still held
  // until the dialog closes.
  EXPECT_EQ(log, (std::vector<std::string>{"duration", "show", "busy", "button", "normal", "wait",
                                           "hide"}));
  EXPECT_EQ(TraceDurationText, "00:00:05");
  EXPECT_FALSE(ReadInProgress());
  EXPECT_FALSE(TBusyGuard::IsBusy());

  // A peek: one frame, no post-pass, no wait, the refresh flags still raised.
  log.clear();
  // A marker text: a peek must leave the duration of the last full read alone.
  TraceDurationText = "kept";
  StationWindowStale = NetworkWindowStale = ConversationChanged = RefreshPending = false;
  ASSERT_TRUE(Read(path, true));
  EXPECT_EQ(log, (std::vector<std::string>{"duration", "show", "busy", "button", "normal", "hide"}));
  EXPECT_EQ(TotalFrames, 1);
  EXPECT_EQ(ProgressFrameCount, 1);
  EXPECT_TRUE(PeekMode);
  EXPECT_EQ(TraceDurationText, "kept");
  EXPECT_TRUE(StationWindowStale && NetworkWindowStale && ConversationChanged && RefreshPending);
  EXPECT_FALSE(TraceFile.IsOpen());
  EXPECT_TRUE(RecordBuffer.empty());
}

TEST_F(ReadTraceFileTest, LinkRateComesFromEveryLineSpeed) {
  const std::string path = Write("t.pcap", PcapFile(Traffic()));
  const struct {
    int32_t mbps;
    TMediaType media;
    int64_t rate;
    int32_t used;
  } cases[] = {
      {4, mtTokenRing, 500000, 4},         {10, mtEthernet, 1250000, 10},
      {16, mtTokenRing, 2000000, 16},      {100, mtEthernet, 12500000, 100},
      {1000, mtEthernet, 125000000, 1000}, {45, mtEthernet, 5625000, 45},
      {40000, mtEthernet, 5000000000, 40000}, {0, mtEthernet, 1250000, 10},
      {0, mtTokenRing, 2000000, 16},       {-3, mtEthernet, 1250000, 10},
  };
  // The rate is the speed times 1000000 divided by 8, so 45 Mbit/s gives 5625000 bytes per second,
  // and 40000 gives a value that needs 64 bits. A speed of zero or less falls back on the medium:
  // 10 for Ethernet, 16 for Token Ring.
  for (const auto& c : cases) {
    Prepare(path);
    // Must follow Prepare, which sets the speed to 10 and the medium to Ethernet.
    LineSpeedMbps = c.mbps;
    MediaType = c.media;
    ASSERT_TRUE(ReadTraceFile(false));
    EXPECT_EQ(LinkBytesPerSec, c.rate) << c.mbps;
    EXPECT_EQ(ProcessedSpeed, c.used) << c.mbps;
  }
}

// Reader stand-in: one frame, then an I/O error the reader does not guard.
void FailingReader(bool headerMode, bool) {
  if (BeginReader(headerMode)) return;
  FrameRec.Length = FrameRec.CapLen = 60;
  // One frame goes through first, so the error strikes a read that has already produced results.
  DeliverFrame(false);
  throw EInOutError("Read error", 5);
}

TEST_F(ReadTraceFileTest, AnErrorOutOfTheReaderLeavesNothingOpen) {
  const std::string small = Write("t.pcap", PcapFile(Traffic()));
  // A file larger than the cursor's window, cut while it is read.
  std::vector<TTimedFrame> many;
  for (int i = 0; i < 3000; ++i)
    many.push_back({i * 1000, Sized(EthernetII(Mac(0x0000'0C00'0002), Mac(0x0000'0C00'0001), 0x0800), 1000)});
  const std::string big = Write("big.pcap", PcapFile(many));

  for (int kind = 0; kind < 2; ++kind) {
    SCOPED_TRACE(kind == 0 ? "failing reader" : "file truncated while open");
    // The callbacks refer to this log, which ends with the round. The next round installs new ones
    // before it reads, and they are cleared after the loop.
    std::vector<std::string> log;
    ReadProgress.Show = [&] { log.push_back("show"); };
    ReadProgress.BusyCursor = [&](bool busy) { log.push_back(busy ? "busy" : "normal"); };
    ReadProgress.WaitForClose = [&] { log.push_back("wait"); };
    ReadProgress.Hide = [&] { log.push_back("hide"); };
    StationWindowStale = false;
    if (kind == 0) {
      ReaderTable[ttTcpdump] = FailingReader;
      Prepare(small);
    } else {
      static std::string cut;
      cut = big;
      FrameHandler = [](int32_t& frameNo) {
        // This is the third frame. Cutting the file here leaves the reader the bytes already in
        // its window, and the error comes when it needs more.
        if (frameNo == 2) {
          EXPECT_EQ(truncate(cut.c_str(), 200000), 0);
        }
        return ProcessFrame(frameNo);
      };
      Prepare(big);
    }
    EXPECT_THROW(ReadTraceFile(false), EInOutError);
    FrameHandler = ProcessFrame;
    ReaderTable[ttTcpdump] = ReadPcap;
    // The error skips the wait for the user, but the cursor is still restored and the dialog still
    // hidden.
    EXPECT_EQ(log, (std::vector<std::string>{"show", "busy", "normal", "hide"}));
    EXPECT_FALSE(TraceFile.IsOpen());
    EXPECT_TRUE(RecordBuffer.empty() && ExpandBuffer.empty() && CompressedBuffer.empty());
    EXPECT_FALSE(ReadInProgress());
    EXPECT_FALSE(TBusyGuard::IsBusy());
    EXPECT_TRUE(StationWindowStale);  // the previous trace is gone
    if (kind == 1) {
      // The sum is tested, so the check holds whichever of the two counters has the frames when
      // the read breaks off.
      EXPECT_GT(TotalFrames + ProgressFrameCount, 2);
    }
  }
  // The driver is usable again.
  ReadProgress = TReadProgressCallbacks{};
  ASSERT_TRUE(Read(small));
  EXPECT_EQ(TotalFrames, 51);
}

TEST_F(ReadTraceFileTest, ASecondReadWhileOneRunsIsRefused) {
  const std::string path = Write("t.pcap", PcapFile(Traffic()));
  static bool nested;
  // Starts as true, so a false at the end proves that the inner call really ran and was refused.
  nested = true;
  FrameHandler = [](int32_t& frameNo) {
    if (frameNo == 3) nested = ReadTraceFile(false);
    return ProcessFrame(frameNo);
  };
  ASSERT_TRUE(Read(path));
  FrameHandler = ProcessFrame;
  EXPECT_FALSE(nested);
  // The refused call must return before it resets anything; otherwise the outer read would lose
  // the frames counted so far.
  EXPECT_EQ(TotalFrames, 51);
  EXPECT_EQ(ProgressFrameCount, 51);
}

TEST_F(ReadTraceFileTest, MediaPeekRunsThroughTheDriver) {
  // The default peek of media probing is the driver in peek mode.
  PeekDriver = PeekThroughDriver;
  const std::string path = Write("t.pcap", PcapFile(Traffic()));
  Prepare(path);
  RefreshPending = false;
  PeekDriver();
  EXPECT_TRUE(PeekMode);
  EXPECT_EQ(TotalFrames, 1);
  EXPECT_TRUE(RefreshPending);
  // The Ethernet type 0x0800 fills the 13th and 14th bytes of the frame, so these indexes show
  // that Data is counted from 1.
  EXPECT_EQ(FrameRec.Data[13], 0x08);  // the first frame stays in FrameRec
  EXPECT_EQ(FrameRec.Data[14], 0x00);
}

TEST_F(ReadTraceFileTest, TheSetUpInstallsTheDecoderAndTheDriverPeek) {
  // Undoes the handler set by SetUp, so that decoded frames further down can come only from
  // InstallTraceProcessing.
  FrameHandler = DefaultFrameHandler;
  PeekDriver = PeekFirstFrame;
  InstallTraceProcessing();
  InstallTraceProcessing();  // once more, as a second entry point might
  const std::string path = Write("t.pcap", PcapFile(Traffic()));
  Prepare(path);
  RefreshPending = false;
  PeekDriver();
  EXPECT_EQ(TotalFrames, 1);
  EXPECT_TRUE(RefreshPending);  // raised by the driver, not by the plain peek
  ASSERT_TRUE(ReadTraceFile(false));
  // Counted and decoded: the default handler only advances the frame number.
  EXPECT_EQ(TotalFrames, 51);
  EXPECT_EQ(ProgressFrameCount, 51);
  EXPECT_EQ(IpStationCount, 3);  // 10.0.0.1, .2 and .3
}

TEST_F(ReadTraceFileTest, AFormatWithoutReaderCompletesWithNoFrames) {
  const std::string path = Write("t.pcap", PcapFile(Traffic()));
  Prepare(path);
  // Cleared after Prepare, so the format is still detected as usual and the driver meets an empty
  // table entry. It treats that as a read without frames and returns true.
  ReaderTable[ttTcpdump] = nullptr;
  ASSERT_TRUE(ReadTraceFile(false));
  EXPECT_EQ(TotalFrames, 0);
  EXPECT_EQ(StationCount, 0);
  EXPECT_TRUE(ReadDone);
}

TEST_F(ReadTraceFileTest, AMissingFileRaisesWithoutShowingTheDialog) {
  std::vector<std::string> log;
  ReadProgress.Show = [&] { log.push_back("show"); };
  ReadProgress.Hide = [&] { log.push_back("hide"); };
  // The globals are set by hand because Prepare asserts that a pcap file was detected, which needs
  // an existing file.
  TraceFileName = dir_ + "/missing.pcap";
  TraceType = ttTcpdump;
  EXPECT_THROW(ReadTraceFile(false), EInOutError);
  // The file is opened before the dialog is shown, so a failure to open leaves nothing to hide
  // either.
  EXPECT_TRUE(log.empty());
  // The flag must be released on this path too, or each later read would be refused as a nested
  // one.
  EXPECT_FALSE(ReadInProgress());
}

}  // namespace
