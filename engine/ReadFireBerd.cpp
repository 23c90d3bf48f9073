// TTC FireBerd 500 and NetLens reader: a fixed header with the number of
// frames, then records of a 10-byte header and the frame bytes.
#include <cstring>

#include "engine/ReadFireBerd.h"
#include "engine/Trace.h"

uint8_t FireBerdHeader[kFireBerdHeaderSize] = {};
uint32_t FireBerdFrameCount = 0;
bool FireBerdHeaderRead = false;

namespace {

constexpr int kRecordHeader = 10;
constexpr int64_t kMaxCount = 32768;
constexpr int64_t kMaxEthernetBytes = 1514;

TRecordStep ReadRecord() {
  if (!FireBerdHeaderRead) return rsError;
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
    std::memset(FireBerdHeader, 0, sizeof FireBerdHeader);
    FireBerdFrameCount = 0;
    FireBerdHeaderRead = false;
    const bool netLens = TraceType == ttNetLens;
    const int size = netLens ? kNetLensHeaderSize : kFireBerdHeaderSize;
    if (TraceFile.ReadExact(FireBerdHeader, size)) {
      FireBerdFrameCount = GetU32LE(FireBerdHeader + (netLens ? 22 : 72));
      FireBerdHeaderRead = true;
    } else {
      ReadError = true;
    }
    return;
  }
  // The frame count is tested once the frame has been handed on, when
  // FrameNo has counted it.
  RunFrameLoop(SingleFrame, ReadRecord, [] {
    if (FireBerdFrameCount != 0 && int64_t(FrameNo) == int64_t(FireBerdFrameCount)) EndOfTrace = true;
    return TraceFile.Tell();
  });
}
