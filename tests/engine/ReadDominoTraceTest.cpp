// Domino and LinkView PRO traces: the directory and frame index, times in
// 32 us ticks, lengths, FCS synthesis, direction and error bits, cells of
// cell media, the media peek, and damaged indexes that must end.
#include <cmath>

#include "ReadNetMonFamilyHarness.h"

namespace {

using namespace readtest;

// Builds Domino and LinkView PRO capture files in memory, or takes fixtures, and checks the
// frames, times, lengths, status bits and check sequences that the reader delivers. DominoFile
// lays out a whole file and reports where its parts lie, so that the damage tests can overwrite
// single fields; ReadDomino passes the bytes to the shared harness, which collects the frames.
// Frame data in the results is indexed from 1. Tests that change the time zone or the frame
// handler put the old one back, because these are global.
constexpr uint32_t kJune15th2001Utc = 992563200;  // 2001-06-15 00:00:00 UTC
constexpr TMediaType kCellMedium = TMediaType(13);

// `captured` and `wire` go into the index as given and are not taken from `bytes`, so a frame can
// state lengths that differ from what is stored.
struct TDomFrame {
  std::string bytes;
  uint16_t captured, wire;
  uint32_t ticks, flags;
};

// The defaults describe a Domino file with interface code 358, started on 15 June 2001 at
// 10:00:00; a test changes only the fields it is about.
struct TDomOptions {
  bool linkView = false;
  uint16_t code = 358, subtype = 0;
  uint32_t date = kJune15th2001Utc;
  uint8_t hour = 10, minute = 0, second = 0;
  int64_t count = -1;  // index count; -1: the number of frames
};

// Header, directory (VERS, FRAM, STOP), frame bytes, the index pointer that
// FRAM names, the index. Offsets of the parts for damaging them.
struct TDomFile {
  std::string s;
  size_t framValueAt, pointerAt, indexAt;
};

// The reader reaches the index in two steps: the FRAM value gives the place of a pointer, and the
// pointer gives the place of the index. With a single 60-byte frame, the frame starts at 78 + 24 =
// 102, the pointer is at 162 and the index at 166.
TDomFile DominoFile(const std::vector<TDomFrame>& frames, const TDomOptions& o = {}) {
  TDomFile f;
  std::string h(78, '\0');
  h.replace(0, 4, "WINC");
  if (o.linkView) h.replace(5, 12, "LinkView PRO");
  PutU32LE(h, 54, o.date);
  h[58] = char(o.hour);
  h[59] = char(o.minute);
  h[60] = char(o.second);
  PutU16LE(h, 62, o.code);
  PutU16LE(h, 64, o.subtype);
  // Each directory entry is a 4-character tag and a 4-byte value. FRAM is the second one, so its
  // value is at 8 + 4 = 12 within the directory and at 90 in the file.
  std::string dir(24, '\0');
  dir.replace(0, 4, "VERS");
  dir.replace(8, 4, "FRAM");
  dir.replace(16, 4, "STOP");
  f.framValueAt = 78 + 12;
  std::string body;
  std::vector<uint32_t> offsets;
  for (const TDomFrame& fr : frames) {
    // The offset is taken before the bytes are appended, so it names the frame's first byte.
    offsets.push_back(uint32_t(78 + 24 + body.size()));
    body += fr.bytes;
  }
  f.pointerAt = 78 + 24 + body.size();
  f.indexAt = f.pointerAt + 4;
  PutU32LE(dir, 12, uint32_t(f.pointerAt));
  std::string index(4 + 20 * frames.size(), '\0');
  // A count given in the options replaces the true one, so the index can claim more or fewer
  // entries than follow.
  PutU32LE(index, 0, uint32_t(o.count >= 0 ? o.count : int64_t(frames.size())));
  for (size_t i = 0; i < frames.size(); ++i) {
    // The index starts with its 4-byte count, then has 20 bytes for each frame. Bytes 8 to 11 of
    // an entry are left zero.
    const size_t e = 4 + 20 * i;
    PutU32LE(index, e, offsets[i]);
    PutU16LE(index, e + 4, frames[i].captured);
    PutU16LE(index, e + 6, frames[i].wire);
    PutU32LE(index, e + 12, frames[i].ticks);
    PutU32LE(index, e + 16, frames[i].flags);
  }
  std::string pointer(4, '\0');
  PutU32LE(pointer, 0, uint32_t(f.indexAt));
  f.s = h + dir + body + pointer + index;
  return f;
}

// The step of 7 is odd, so the pattern repeats only after 256 bytes and data shifted by a few
// bytes does not compare equal.
std::string Bytes(size_t n, uint8_t seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = char(seed + 7 * i);
  return s;
}

// The captured length is also the seed, so frames of different lengths differ from their first
// byte on, and Plain(60) holds exactly Bytes(60, 60). A wire length of 0 means that none is
// stated. The default flag 0x08 keeps the frame free of an FCS error.
TDomFrame Plain(uint16_t captured, uint16_t wire = 0, uint32_t flags = 0x08, uint32_t ticks = 0) {
  return {Bytes(captured, uint8_t(captured)), captured, wire, ticks, flags};
}

TResult ReadDomino(const std::string& bytes, TMediaType media = mtEthernet, TTraceType type = ttDomino) {
  return ReadBytes(type, media, bytes);
}

// The media peek is checked first, since it already reads a frame into the global frame record,
// and then a complete read must deliver all four frames again from the first.
TEST(ReadDominoTrace, LinkViewEthernetFixture) {
  const std::string path = testenv::DataPath("domino/eth-linkview.cap");
  bool openFailed = false, tooSmall = false;
  ASSERT_EQ(DetectTraceType(path, openFailed, tooSmall), ttLinkView);
  bool openError = false;
  int32_t speed = 0;
  TraceFileName = path;
  ASSERT_EQ(GetTraceMediaType(ttLinkView, path, openError, speed), mtEthernet);
  EXPECT_EQ(speed, 10000000);
  EXPECT_STREQ(CaptureComment, "LinkView PRO sample capture");
  // The media peek leaves the first frame in the frame record.
  EXPECT_EQ(FrameRec.Length, 64);
  EXPECT_EQ(FrameRec.CapLen, 60);
  EXPECT_EQ(TotalFrames, 1);

  const TResult r = ReadPath(ttLinkView, mtEthernet, path);
  ASSERT_EQ(r.Outcome, kRead) << r.Message;
  ExpectSaneFrames(r, "linkview");
  EXPECT_DOUBLE_EQ(r.DateTime, DateTimeOf(kJune15th2001, 10, 0, 0));
  EXPECT_EQ(r.StartUs, 36000000000);
  EXPECT_FALSE(r.Error);
  EXPECT_TRUE(r.End);
  // `at` is the place of the frame's bytes in the file. They are stored back to back: 102, then
  // 102 + 60 = 162, 162 + 100 = 262 and 262 + 70 = 332.
  struct TWant {
    double timestamp;
    uint16_t length, capLen, status;
    size_t at;
  } want[] = {
      {36000e6, 64, 60, 1, 102},                       // wire 0: captured + FCS, direction 1
      {36001e6, 104, 100, 2, 162},                     // direction 2 by $80
      {36001e6 + 32, 74, 70, fsFcsError | 2, 262},     // neither $08 nor $10; $10000000
      {36002e6, 1518, 128, 0, 332},                    // sliced
  };
  ASSERT_EQ(r.Frames.size(), std::size(want));
  const std::string file = Fixture("domino/eth-linkview.cap");
  for (size_t i = 0; i < std::size(want); ++i) {
    const TSeen& f = r.Frames[i];
    EXPECT_DOUBLE_EQ(f.Timestamp, want[i].timestamp) << i;
    EXPECT_EQ(f.Length, want[i].length) << i;
    EXPECT_EQ(f.CapLen, want[i].capLen) << i;
    EXPECT_EQ(f.Status, want[i].status) << i;
    // Data is indexed from 1, so the captured bytes begin one past the start of the buffer.
    EXPECT_EQ(std::string(f.Data.begin() + 1, f.Data.begin() + 1 + f.CapLen), file.substr(want[i].at, f.CapLen)) << i;
    EXPECT_EQ(f.Fcs, ExpectedFcs(f)) << i;
    EXPECT_EQ(StoredFcs(f), ExpectedFcs(f)) << i;
  }
  // These two do not rely on the harness's calculation: an intact frame must have a real FCS, and
  // the one with an FCS error must have 0.
  EXPECT_NE(r.Frames[0].Fcs, 0u);
  EXPECT_EQ(r.Frames[2].Fcs, 0u);
}

// On the cell medium, a stored frame longer than 53 bytes is taken as one 5-byte header followed
// by the payloads of several cells. The reader cuts it into 48-byte pieces and repeats the header
// before each. 101 bytes are 5 + 2 * 48 and give two cells; 150 are 5 + 3 * 48 + 1 and give four.
// Cells of one frame share its time and status.
TEST(ReadDominoTrace, CellMediumFramesArriveAsCells) {
  const std::string path = testenv::DataPath("domino/cells-domino.cap");
  bool openError = false;
  int32_t speed = 0;
  TraceFileName = path;
  ASSERT_EQ(GetTraceMediaType(ttDomino, path, openError, speed), kCellMedium);
  EXPECT_STREQ(CaptureComment, "Domino cell capture");

  const TResult r = ReadPath(ttDomino, kCellMedium, path);
  ASSERT_EQ(r.Outcome, kRead) << r.Message;
  ExpectSaneFrames(r, "cells");
  // No date in the header: the file's date with the header's 23:59:59.
  EXPECT_NEAR(r.DateTime - std::floor(r.DateTime), 86399.0 / 86400.0, 1e-9);
  EXPECT_FALSE(r.Error);
  EXPECT_TRUE(r.End);
  const std::string file = Fixture("domino/cells-domino.cap");
  // Each offset adds the stored length of the frame before it, giving 102, 155, 256 and 406.
  const size_t f1 = 102, f2 = f1 + 53, f3 = f2 + 101, f4 = f3 + 150;
  struct TWant {
    double timestamp;
    uint16_t length, status;
    bool endOfMessage;
    size_t headerAt, payloadAt, payloadBytes;  // payloadBytes < 48: zeros after
  } want[] = {
      {86399e6, 53, 0, true, f1, f1 + 5, 48},          // 53 bytes: delivered as stored
      {86399e6 + 320, 53, 1, false, f2, f2 + 5, 48},   // 101 bytes: two cells
      {86399e6 + 320, 53, 1, true, f2, f2 + 53, 48},
      {86399e6 + 640, 53, 2, false, f3, f3 + 5, 48},   // 150 bytes: four cells
      {86399e6 + 640, 53, 2, false, f3, f3 + 53, 48},
      {86399e6 + 640, 53, 2, false, f3, f3 + 101, 48},
      {86399e6 + 640, 53, 2, true, f3, f3 + 149, 1},
      {86399e6 + 960, 40, fsFcsError, true, f4, f4 + 5, 35},  // 40 bytes: no cells
  };
  ASSERT_EQ(r.Frames.size(), std::size(want));
  EXPECT_EQ(r.Total, 8);  // the count grew by one per extra cell
  for (size_t i = 0; i < std::size(want); ++i) {
    const TSeen& f = r.Frames[i];
    const TWant& w = want[i];
    EXPECT_DOUBLE_EQ(f.Timestamp, w.timestamp) << i;
    EXPECT_EQ(f.Length, w.length) << i;
    EXPECT_EQ(f.CapLen, w.length) << i;
    EXPECT_EQ(f.Status, w.status) << i;
    std::string header = file.substr(w.headerAt, 5);
    // Bit 0x02 of the fourth header byte marks the last cell of a frame. It has to be cleared in
    // the earlier cells even if the stored header has it set, so the expected header is the stored
    // one with just this bit adjusted.
    header[3] = char(w.endOfMessage ? header[3] | 0x02 : header[3] & ~0x02);
    EXPECT_EQ(std::string(f.Data.begin() + 1, f.Data.begin() + 6), header) << i;
    const std::string payload = file.substr(w.payloadAt, w.payloadBytes);
    EXPECT_EQ(std::string(f.Data.begin() + 6, f.Data.begin() + 6 + long(w.payloadBytes)), payload) << i;
    // A last cell that is not filled is padded with zeros: the fourth cell of the 150-byte frame
    // has 1 payload byte and 47 zeros.
    for (size_t k = 6 + w.payloadBytes; k <= f.Length; ++k) EXPECT_EQ(f.Data[k], 0) << i << " byte " << k;
  }
}

// Only LinkView with interface 739/4 adds room for an FCS, and only if the index states no wire
// length: 60 captured bytes become 64. A stated wire length of 100 is taken as it is, with the FCS
// in its last four bytes. The other combinations keep the captured length and compute nothing.
TEST(ReadDominoTrace, LengthsAndFcsByFormatAndInterface) {
  struct Case {
    const char* what;
    TTraceType type;
    TMediaType media;
    uint16_t code, subtype, wire;
    uint16_t length;
    bool fcs;
  } cases[] = {
      {"LinkView 739/4", ttLinkView, mtEthernet, 739, 4, 0, 64, true},
      {"LinkView 739/4 with a wire length", ttLinkView, mtEthernet, 739, 4, 100, 100, true},
      {"LinkView 739/6 is Token Ring", ttLinkView, mtTokenRing, 739, 6, 0, 60, false},
      {"Domino 739/4 adds nothing", ttDomino, mtEthernet, 739, 4, 0, 60, false},
      {"Domino 358", ttDomino, mtEthernet, 358, 0, 0, 60, false},
      {"LinkView 880 keeps the captured length", ttLinkView, mtEthernet, 880, 0, 0, 60, false},
  };
  for (const Case& c : cases) {
    TDomOptions o;
    o.linkView = c.type == ttLinkView;
    o.code = c.code;
    o.subtype = c.subtype;
    const TDomFile f = DominoFile({Plain(60, c.wire)}, o);
    const TResult r = ReadDomino(f.s, c.media, c.type);
    ExpectSaneFrames(r, c.what);
    ASSERT_EQ(r.Frames.size(), 1u) << c.what;
    const TSeen& fr = r.Frames[0];
    EXPECT_EQ(fr.Length, c.length) << c.what;
    EXPECT_EQ(fr.CapLen, 60) << c.what;
    EXPECT_EQ(std::string(fr.Data.begin() + 1, fr.Data.begin() + 61), Bytes(60, 60)) << c.what;
    // Comparing with the expected value alone would also pass if both were zero, so the FCS must
    // be non-zero too.
    if (c.fcs) {
      EXPECT_EQ(StoredFcs(fr), ExpectedFcs(fr)) << c.what;
      EXPECT_NE(StoredFcs(fr), 0u) << c.what;
    } else {
      for (size_t k = 61; k <= fr.Length; ++k) EXPECT_EQ(fr.Data[k], 0) << c.what;
    }
  }
}

// An hour of 24 or a second of 60 discards the whole time of day, not just the bad field: 12:00:60
// starts at 0 and not at noon. The date stays valid. The frame's 1000 ticks of 32 microseconds add
// 32000 to the start.
TEST(ReadDominoTrace, HeaderTimes) {
  struct Case {
    const char* what;
    uint8_t hour, minute, second;
    int64_t startUs;
    double dateTime;
  } cases[] = {
      {"10:00:00", 10, 0, 0, 36000000000, DateTimeOf(kJune15th2001, 10, 0, 0)},
      {"23:59:59", 23, 59, 59, 86399000000, DateTimeOf(kJune15th2001, 23, 59, 59)},
      {"hour 24 is no time", 24, 0, 0, 0, DateTimeOf(kJune15th2001, 0, 0, 0)},
      {"second 60 is no time", 12, 0, 60, 0, DateTimeOf(kJune15th2001, 0, 0, 0)},
  };
  for (const Case& c : cases) {
    TDomOptions o;
    o.hour = c.hour;
    o.minute = c.minute;
    o.second = c.second;
    const TResult r = ReadDomino(DominoFile({Plain(60, 0, 0x08, 1000)}, o).s);
    EXPECT_EQ(r.StartUs, c.startUs) << c.what;
    EXPECT_DOUBLE_EQ(r.DateTime, c.dateTime) << c.what;
    ASSERT_EQ(r.Frames.size(), 1u) << c.what;
    EXPECT_DOUBLE_EQ(r.Frames[0].Timestamp, double(c.startUs) + 32000) << c.what;
  }
  // The date is the local one: 00:30 UTC on 15 June is still 14 June in New York.
  const std::string saved = testenv::SetTimeZone("America/New_York");
  TDomOptions o;
  // 1800 seconds make it 00:30 UTC, which is 20:30 on the previous day in New York's summer time.
  // Only the date comes from this field; the time is still the header's 10:00.
  o.date = kJune15th2001Utc + 1800;
  const TResult ny = ReadDomino(DominoFile({Plain(60)}, o).s);
  // The zone is restored before the check, so the later tests run in the original one.
  testenv::SetTimeZone(saved);
  EXPECT_DOUBLE_EQ(ny.DateTime, DateTimeOf(kJune15th2001 - 1, 10, 0, 0));
}

TEST(ReadDominoTrace, DamagedIndexesEnd) {
  const std::vector<TDomFrame> two = {Plain(60), Plain(70)};
  // Frames of 60 and 70 bytes put the pointer at 232 and the index at 236, and the file is 280
  // bytes long. The second frame's offset field is at indexAt + 4 + 20.
  const TDomFile base = DominoFile(two);
  auto with = [&](size_t at, uint32_t v) {
    std::string s = base.s;
    PutU32LE(s, at, v);
    return s;
  };
  std::string noFram = base.s;
  // STOP is removed along with FRAM, so nothing marks the end of the directory and the search runs
  // on beyond it. That is expected to be an error, whereas a STOP found before any FRAM is just a
  // trace without an index.
  noFram.replace(78 + 8, 4, "XXXX");
  noFram.replace(78 + 16, 4, "XXXX");
  std::string stopFirst = base.s;
  stopFirst.replace(78, 4, "STOP");
  // An index that runs out, through a count too high or an entry cut short, ends the trace
  // normally with the complete entries. A frame whose offset or bytes lie outside the file is an
  // error, but the frames before it are kept.
  struct Case {
    const char* what;
    std::string file;
    size_t frames;
    bool error;
    bool garbage = false;  // entries read from other parts of the file: only the end is checked
  } cases[] = {
      {"whole", base.s, 2, false},
      {"count 0 reads nothing", with(base.indexAt, 0), 0, false},
      {"count past the index ends with it", with(base.indexAt, 0xFFFFFFFF), 2, false},
      {"count 1", with(base.indexAt, 1), 1, false},
      {"STOP before FRAM: no index", stopFirst, 0, false},
      {"neither FRAM nor STOP", noFram, 0, true},
      {"FRAM pointer outside the file", with(base.framValueAt, 0xFFFFFFF0), 0, true},
      {"index offset outside the file", with(base.pointerAt, 0x7FFFFFFF), 0, true},
      {"index offset at its own pointer", with(base.pointerAt, uint32_t(base.pointerAt)), 0, false, true},
      {"frame offset outside the file", with(base.indexAt + 24, 0xFFFFFFF0), 1, true},
      {"frame bytes cut by the file", with(base.indexAt + 24, uint32_t(base.s.size() - 10)), 1, true},
      {"header cut short", base.s.substr(0, 60), 0, true},
      {"index entry cut short", base.s.substr(0, base.s.size() - 1), 1, false},
      {"index pointing into itself", with(base.framValueAt, uint32_t(base.framValueAt)), 0, false, true},
  };
  for (const Case& c : cases) {
    const TResult r = ReadDomino(c.file);
    ASSERT_EQ(r.Outcome, kRead) << c.what;
    ExpectSaneFrames(r, c.what);
    // This holds for the garbage cases too: every entry takes 20 bytes, so a reader that only
    // moves forward cannot find more frames than that.
    EXPECT_LE(r.Frames.size(), c.file.size() / 20) << c.what;
    if (!c.garbage) {
      EXPECT_EQ(r.Frames.size(), c.frames) << c.what;
      EXPECT_EQ(r.Error, c.error) << c.what;
    }
    EXPECT_TRUE(r.Error || r.End) << c.what;
  }

  // Every prefix of both fixtures ends, with at most the frames of the whole.
  for (auto [name, type, media] : {std::tuple{"domino/eth-linkview.cap", ttLinkView, mtEthernet},
                                   std::tuple{"domino/cells-domino.cap", ttDomino, kCellMedium}}) {
    const std::string file = Fixture(name);
    const TResult whole = ReadPath(type, media, testenv::DataPath(name));
    // The loop includes the full length, so the uncut file is also read through the path used for
    // the cut ones.
    for (size_t n = 0; n <= file.size(); ++n) {
      const std::string what = std::string(name) + " cut at " + std::to_string(n);
      const TResult r = ReadBytes(type, media, file.substr(0, n));
      ASSERT_EQ(r.Outcome, kRead) << what;
      ExpectSaneFrames(r, what);
      // Asserted and not merely expected, to stop at the first bad prefix instead of repeating the
      // failure for the remaining lengths.
      ASSERT_LE(r.Frames.size(), whole.Frames.size()) << what;
      EXPECT_TRUE(r.Error || r.End) << what;
    }
  }
}

// After the 5-byte header, 32763 bytes remain to be divided: 682 cells of 48 take 32736 and the
// last one gets 27. The 40-byte frame that follows is delivered whole as the 684th, which shows
// that the reader finds the next index entry after the splitting.
TEST(ReadDominoTrace, CellSplittingStaysInsideTheFrame) {
  // 65,535 bytes stated and stored: 32,768 are kept, then cut into 683
  // cells; the last carries 27 payload bytes and zeros.
  TDomFrame big{Bytes(65535, 3), 65535, 0, 0, 0x08};
  const TResult r = ReadDomino(DominoFile({big, Plain(40)}).s, kCellMedium);
  ASSERT_EQ(r.Outcome, kRead);
  ExpectSaneFrames(r, "big");
  ASSERT_EQ(r.Frames.size(), 684u);
  EXPECT_TRUE(r.End);
  const std::string bytes = Bytes(65535, 3);
  // Covers the first 682 cells, none of which may carry the end mark; the last is checked on its
  // own.
  for (size_t i = 0; i + 1 < 683; ++i) EXPECT_EQ(r.Frames[i].Data[4] & 0x02, 0) << i;
  const TSeen& last = r.Frames[682];
  EXPECT_EQ(last.Data[4] & 0x02, 0x02);
  EXPECT_EQ(std::string(last.Data.begin() + 6, last.Data.begin() + 33), bytes.substr(32768 - 27, 27));
  for (size_t k = 33; k <= 53; ++k) EXPECT_EQ(last.Data[k], 0) << k;
  EXPECT_EQ(r.Frames[683].Length, 40);

  // A stop from the handler ends the cells after the second one.
  std::vector<TSeen> seen;
  // Record stores frames through this pointer, so it must be set before the handler runs. It
  // refers to a local vector and therefore has to be cleared before the test returns.
  gSeen = &seen;
  const TFrameHandler saved = FrameHandler;
  FrameHandler = [](int32_t& frameNo) {
    Record(frameNo);
    return true;
  };
  TraceFileName = testenv::MakeTempDir("domino-stop") + "/t.cap";
  // Read to its end, this 150-byte frame would give four cells. The handler returns true for each
  // cell it gets, and only two may arrive.
  testenv::WriteFileBytes(TraceFileName, DominoFile({Plain(150)}).s);
  TraceType = ttDomino;
  MediaType = kCellMedium;
  InitTraceRead();
  ReadTrace(true, false);
  ReadTrace(false, false);
  CloseTraceFile();
  FreeTraceBuffers();
  FrameHandler = saved;
  gSeen = nullptr;
  EXPECT_EQ(seen.size(), 2u);
  // The total counts only the cells that were delivered, not the four the frame could have given.
  EXPECT_EQ(TotalFrames, 2);
}

}  // namespace
