// IBM DataGLANce traces: a 512-byte little-endian header, then frames in
// 128-byte blocks, each carrying 88 frame bytes at its offset 40.
#include <algorithm>
#include <cstring>

#include "engine/ReadDataGlance.h"
#include "engine/ReaderUtil.h"
#include "engine/Trace.h"
#include "platform/Numbers.h"

namespace {

// Set by the header pass.
struct TDataGlanceState {
  int64_t StartSecond = 0;   // second of the day at the capture start
  bool HeaderValid = false;  // the header's capture start is a time
};
TDataGlanceState DataGlance;

// Counts up to this stamp Ethernet time words in 32 ms units; above it they
// are interval-timer ticks.
constexpr int64_t kPitThreshold = 2700000;

}  // namespace

void ReadDataGlance(bool headerMode, bool singleFrame) {
  if (BeginReader(headerMode)) {
    uint8_t header[kDataGlanceHeaderSize] = {};
    TraceFile.ReadBytes(header, sizeof header);
    const int32_t start = int32_t(GetU32LE(header + 144));
    DataGlance = {};
    // A capture start before 1970 is no time of this format: nothing is read.
    DataGlance.HeaderValid = start >= 0;
    if (!DataGlance.HeaderValid) {
      ReadError = true;
      return;
    }
    UnixTimeToCaptureTime(uint32_t(start), 0);
    ComputeTimeZoneBias();
    UnixTimeToCaptureTime(uint32_t(start), TimeZoneBiasSecs);
    DataGlance.StartSecond = FloorMod64(int64_t(start) - TimeZoneBiasSecs, 86400);
    return;
  }

  if (!DataGlance.HeaderValid) {
    ReadError = true;
    TotalFrames = FrameNo;
    return;
  }
  const bool ethernet = MediaType == mtEthernet;
  const bool tokenRing = MediaType == mtTokenRing;
  // Continuation block i goes to Data[i*88+1..] while i*88+1 < MaxFrameLength-89.
  const int64_t storeLimit = std::min<int64_t>(MaxFrameLength, kMaxFrameBytes) - 89;

  RunFrameLoop(singleFrame, [&]() -> TRecordStep {
    uint8_t block[kDataGlanceBlockSize];
    if (!TraceFile.ReadExact(block, sizeof block)) return rsEnd;  // a block cut short ends the trace
    if (block[0] == 0) {
      EndOfTrace = TraceFile.AtEnd();
      return rsSkip;
    }
    const uint8_t type = block[0], flags = block[1];
    const int64_t captured = GetU16LE(block + 2), wire = GetU16LE(block + 4);
    const int64_t a = GetU16LE(block + 6), b = GetU16LE(block + 8), c = GetU16LE(block + 10);

    std::memcpy(FrameRec.Data + 1, block + 40, kDataGlanceBlockData);
    int64_t stored = kDataGlanceBlockData;
    const int64_t continuations = (captured + 1) / kDataGlanceBlockData;
    for (int64_t i = 1; i <= continuations; ++i) {
      if (!TraceFile.ReadExact(block, sizeof block)) {
        EndOfTrace = true;  // the frame ends with the file
        break;
      }
      const int64_t at = i * kDataGlanceBlockData + 1;
      if (at < storeLimit) {
        std::memcpy(FrameRec.Data + at, block + 40, kDataGlanceBlockData);
        stored = at - 1 + kDataGlanceBlockData;
      }
    }
    // Only the captured bytes are frame data; the rest of the last block is
    // cleared, and CapLen never claims more than was stored.
    const int64_t capLen = std::min(captured, stored);
    std::memset(FrameRec.Data + 1 + capLen, 0, size_t(stored - capLen));
    FrameBytesStored = stored;

    if (ethernet) {
      if (flags & 0x02) FrameRec.Status |= fsFcsError;
      if (flags & 0x04) FrameRec.Status |= fsAlignError;
    }

    const int64_t t = ((a * 65536 + c) * 65536) + b;
    int64_t us = DataGlance.StartSecond * 1000000;
    if (type & 0x20) {
      us += RoundHalfEven(double(t) * UsPerPitTick);
    } else if (ethernet) {
      us += t > kPitThreshold ? RoundHalfEven(double(t) * UsPerPitTick) : t * 32000;
    } else if (tokenRing) {
      us = ((c * 65536 + b) % 86400) * 1000000 + a * 10000;
    }
    FrameRec.Timestamp = double(us);

    SetFrameLengths(wire, capLen);
    EndOfTrace = EndOfTrace || TraceFile.AtEnd();
    return rsFrame;
  });
}
