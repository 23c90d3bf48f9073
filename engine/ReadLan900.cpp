// Digitech LAN900 reader. The header segment gives the ring's size, the
// first and last segment and each segment's frame count; records are a
// 12-byte header and a body that begins with the wire length.
#include "engine/ReadLan900.h"

#include "engine/ReaderUtil.h"
#include "engine/Trace.h"
#include "engine/TraceDetect.h"

namespace {

// The ring as the header gave it, and where the frame pass stands in it.
struct TLan900State {
  uint16_t SegmentCount = 0;                            // segments in the ring
  uint16_t SegmentFrames[kLan900MaxSegments + 1] = {};  // frame count per segment, 1-based
  int32_t FrameTotal = 0;                               // sum of the table
  int32_t Segment = 0;                                  // current segment
  int32_t SegmentEnd = 0;                               // frames read when it is done
  int32_t FramesRead = 0;
};
TLan900State Lan900;

constexpr int kRecordHeader = 12;
constexpr uint8_t kFrameRecord = 0x82;
constexpr int64_t kTicksPerDay = 103090814976;

TMediaType InterfaceMedia(uint8_t interface) {
  switch (interface & 0x1F) {
    case 5: case 7: return mtEthernet;
    case 6: return mtTokenRing;
    default: return mtUnknown;
  }
}

// Passes over the rest of a record; false when the file ends inside it.
bool SkipBody(int64_t n) {
  if (TraceFile.Skip(n)) return true;
  TraceFile.Seek(TraceFile.Size());
  return false;
}

TRecordStep ReadRecord() {
  if (Lan900.FramesRead == Lan900.SegmentEnd) {
    // The header keeps the ring within the table, so the segment stays in 1..count.
    Lan900.Segment = Lan900.Segment == Lan900.SegmentCount ? 1 : Lan900.Segment + 1;
    // A segment that the file does not hold ends the trace.
    if (!TraceFile.Seek(Lan900.Segment * kLan900SegmentSize)) return rsEnd;
    Lan900.SegmentEnd += Lan900.SegmentFrames[Lan900.Segment];
  }

  uint8_t h[kRecordHeader];
  if (!TraceFile.ReadExact(h, kRecordHeader)) {
    TraceFile.Seek(TraceFile.Size());
    return rsEnd;
  }
  const int64_t body = GetU16LE(h + 2);
  if (h[0] != kFrameRecord) return SkipBody(body) ? rsSkip : rsEnd;
  // The body holds at least the wire length.
  if (body < 2) return rsError;
  Lan900FrameMedia = InterfaceMedia(h[1]);
  if (Lan900FrameMedia == mtUnknown && !PeekMode) return SkipBody(body) ? rsSkip : rsEnd;

  uint16_t wire = 0;
  if (!TraceFile.ReadU16LE(wire)) {
    TraceFile.Seek(TraceFile.Size());
    return rsEnd;
  }
  ++Lan900.FramesRead;
  if (h[4] & 0x01) FrameRec.Status |= fsFcsError;
  if (h[4] & 0x02) FrameRec.Status |= fsAlignError;

  int64_t ticks = (int64_t(GetU32LE(h + 5)) << 16) | GetU16LE(h + 9);
  if (ticks > kTicksPerDay) {
    ticks %= kTicksPerDay;
    FrameRec.Timestamp = double(ticks) * 0.838096003219;
  } else {
    FrameRec.Timestamp = double(ticks) * 0.838096536007;
  }
  // A small step back is jitter; a larger one is taken as midnight.
  if (FrameNo > 1 && FrameRec.Timestamp < PrevTimestamp && PrevTimestamp - FrameRec.Timestamp < 60000000.0)
    FrameRec.Timestamp = PrevTimestamp;

  // CapLen counts 4 bytes past the frame bytes, where an FCS would be; the
  // file holds none, so they stay zero.
  SetFrameLengths(wire, body + 2);
  ReadFrameBytes(body - 2);
  return rsFrame;
}

}  // namespace

void ReadLan900(bool HeaderMode, bool SingleFrame) {
  if (BeginReader(HeaderMode)) {
    Lan900 = {};
    Lan900FrameMedia = mtUnknown;
    EmptyTrace = true;

    uint8_t words[6];
    TraceFile.PeekAt(40, words, sizeof words);  // beyond the file: zeros, an empty trace
    int64_t count = GetU16LE(words);
    const int64_t first = GetU16LE(words + 2);
    const int64_t last = GetU16LE(words + 4);
    if (last == 0) return;
    if (first == 1) count = last - first + 1;  // the ring has not wrapped
    // The first segment must lie in the ring, and the ring in the table.
    if (first < 1 || first > count || count > kLan900MaxSegments) return;

    EmptyTrace = false;
    Lan900.SegmentCount = uint16_t(count);
    uint8_t table[2 * kLan900MaxSegments];
    TraceFile.PeekAt(8238, table, 2 * count);  // entries beyond the file stay 0
    int64_t total = 0;
    for (int64_t n = 1; n <= count; ++n) {
      Lan900.SegmentFrames[n] = GetU16LE(table + 2 * (n - 1));
      total += Lan900.SegmentFrames[n];
    }
    Lan900.FrameTotal = int32_t(total);  // at most 4096 * 65535
    Lan900.Segment = int32_t(first);
    Lan900.SegmentEnd = Lan900.SegmentFrames[first];
    if (!TraceFile.Seek(first * kLan900SegmentSize)) TraceFile.Seek(TraceFile.Size());
    return;
  }
  if (Lan900.FrameTotal <= 0) {
    TotalFrames = FrameNo;
    return;
  }
  RunFrameLoop(SingleFrame, ReadRecord, [] {
    if (FrameNo == Lan900.FrameTotal) EndOfTrace = true;
    return TraceFile.Tell();
  });
}

uint16_t Lan900SegmentFrames(int64_t segment) {
  return segment >= 1 && segment <= kLan900MaxSegments ? Lan900.SegmentFrames[segment] : 0;
}

int32_t Lan900FrameTotal() { return Lan900.FrameTotal; }
