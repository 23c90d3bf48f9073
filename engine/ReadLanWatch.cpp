// Precision Guesswork LANWatch reader: a 16-byte header, then records of a
// 12-byte header and the captured bytes, stamped with the PC's timers.
#include "engine/ReadLanWatch.h"

#include "engine/ReaderUtil.h"
#include "engine/Trace.h"

namespace {

// The file header as the header pass read it.
struct TLanWatchState {
  uint8_t Header[kLanWatchHeaderSize + kLanWatchExtraHeader] = {};
};
TLanWatchState LanWatch;

constexpr int kRecordHeader = 12;
constexpr uint16_t kNotAFrame = 0x8000;
constexpr uint16_t kAlignFlag = 0x0080;
constexpr uint16_t kFcsFlag = 0x0002;

TRecordStep ReadRecord() {
  uint8_t h[kRecordHeader];
  if (!TraceFile.ReadExact(h, kRecordHeader)) {
    TraceFile.Seek(TraceFile.Size());
    return rsEnd;
  }
  const int64_t wire = GetU16LE(h);
  const int64_t captured = GetU16LE(h + 2);
  const uint16_t ticksLow = GetU16LE(h + 4);
  const uint16_t ticksHigh = GetU16LE(h + 6);
  const uint16_t pitCount = GetU16LE(h + 8);
  const uint16_t flags = GetU16LE(h + 10);
  if (flags & kNotAFrame) {
    EndOfTrace = EndOfTrace || TraceFile.AtEnd();
    return rsSkip;
  }
  if (captured > kMaxFrameBytes) return rsError;

  const bool ethernet = MediaType == mtEthernet;
  if (ethernet) {
    if (flags & kAlignFlag) FrameRec.Status |= fsAlignError;
    if (flags & kFcsFlag) FrameRec.Status |= fsFcsError;
  }
  FrameRec.Timestamp = PcTimerToMicroseconds(ticksHigh, ticksLow, pitCount);
  const int64_t fcs = ethernet ? 4 : 0;
  SetFrameLengths(wire + fcs, captured + fcs);
  ReadFrameBytes(captured);
  EndOfTrace = EndOfTrace || TraceFile.AtEnd();
  return ethernet ? rsFrameWithFcs : rsFrame;
}

}  // namespace

void ReadLanWatch(bool HeaderMode, bool SingleFrame) {
  if (BeginReader(HeaderMode)) {
    LanWatch = {};
    // A header cut short is no error: the frame loop then finds the end.
    TraceFile.ReadBytes(LanWatch.Header, kLanWatchHeaderSize);
    if (GetU16LE(LanWatch.Header + 6) >= 4 &&
        !TraceFile.ReadExact(LanWatch.Header + kLanWatchHeaderSize, kLanWatchExtraHeader))
      RaiseReadBeyondEnd();
    return;
  }
  RunFrameLoop(SingleFrame, ReadRecord);
}
