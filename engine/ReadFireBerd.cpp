// TTC FireBerd 500 and NetLens reader: a fixed header with the number of
// frames, then records of a 10-byte header and the frame bytes.
#include "engine/ReadFireBerd.h"
#include "engine/Trace.h"

namespace {

// Kept from the header pass for the frame pass.
struct TFireBerdState {
  uint8_t Header[kFireBerdHeaderSize] = {};  // NetLens uses the first 26 bytes
  uint32_t FrameCount = 0;                   // 0: read to the end of the file
  bool HeaderRead = false;
};
TFireBerdState FireBerd;

constexpr int kRecordHeader = 10;
constexpr int64_t kMaxCount = 32768;
constexpr int64_t kMaxEthernetBytes = 1514;

TRecordStep ReadRecord() {
  if (!FireBerd.HeaderRead) return rsError;
  uint8_t h[kRecordHeader];
  if (!TraceFile.ReadExact(h, kRecordHeader)) return rsEnd;
  const int64_t count = GetU16LE(h);
  const uint16_t errors = GetU16LE(h + 2);
  const uint32_t ms = GetU32LE(h + 6);
  if (count > kMaxCount) return rsError;

  const bool ethernet = MediaType == mtEthernet;
  if (count > kMaxEthernetBytes) SetFrameLengths(count, kMaxEthernetBytes);
  else if (ethernet) SetFrameLengths(count + 4, count + 4);
  else SetFrameLengths(count, count);
  ReadFrameBytes(count);

  if (ethernet) {
    if (errors & 0x0800) FrameRec.Status |= fsFcsError;
    if (errors & 0x0400) FrameRec.Status |= fsAlignError;
  }
  FrameRec.Timestamp = double(ms) * 1000.0;
  EndOfTrace = EndOfTrace || TraceFile.AtEnd();
  return ethernet ? rsFrameWithFcs : rsFrame;
}

}  // namespace

void ReadFireBerd(bool HeaderMode, bool SingleFrame) {
  if (BeginReader(HeaderMode)) {
    FireBerd = {};
    const bool netLens = TraceType == ttNetLens;
    const int size = netLens ? kNetLensHeaderSize : kFireBerdHeaderSize;
    if (TraceFile.ReadExact(FireBerd.Header, size)) {
      FireBerd.FrameCount = GetU32LE(FireBerd.Header + (netLens ? 22 : 72));
      FireBerd.HeaderRead = true;
    } else {
      ReadError = true;
    }
    return;
  }
  // The frame count is tested once the frame has been handed on, when
  // FrameNo has counted it.
  RunFrameLoop(SingleFrame, ReadRecord, [] {
    if (FireBerd.FrameCount != 0 && int64_t(FrameNo) == int64_t(FireBerd.FrameCount)) EndOfTrace = true;
    return TraceFile.Tell();
  });
}

uint32_t FireBerdFrameCount() { return FireBerd.FrameCount; }
