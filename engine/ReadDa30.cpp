// WWG DA-30 reader: a 78-byte header pointing at the interface record and at
// the first frame record; frame records give their length in 4-byte words.
#include <algorithm>

#include "engine/ReadDa30.h"
#include "engine/Trace.h"

namespace {

// Kept from the header pass for the frame pass.
struct TDa30State {
  uint8_t Header[kDa30HeaderSize] = {};
  bool HeaderRead = false;
};
TDa30State Da30;

constexpr int kRecordHeader = 8;
constexpr int kBodyFields = 28;

bool ReadHeader() {
  if (!TraceFile.ReadExact(Da30.Header, kDa30HeaderSize)) return false;
  // The interface record is passed over: its 16-byte head and the medium's
  // description are read elsewhere, when the file is probed.
  if (!TraceFile.Seek(GetU32LE(Da30.Header + 22))) return false;
  uint8_t interfaceRecord[16 + 152];
  if (!TraceFile.ReadExact(interfaceRecord, 16)) return false;
  TraceFile.ReadBytes(interfaceRecord + 16, MediaType == mtEthernet ? 152 : 112);
  return TraceFile.Seek(GetU32LE(Da30.Header + 30));
}

TRecordStep ReadRecord() {
  if (!Da30.HeaderRead) return rsError;
  uint8_t h[kRecordHeader];
  if (!TraceFile.ReadExact(h, kRecordHeader)) return rsEnd;
  const int64_t words = GetU32LE(h + 4);
  if (words == 0) return rsEnd;
  const int64_t body = 4 * words - kRecordHeader;
  if (body > kDa30MaxBody || body < kBodyFields) return rsError;

  uint8_t b[kBodyFields];
  if (!TraceFile.ReadExact(b, kBodyFields)) {
    TraceFile.Seek(TraceFile.Size());
    return rsEnd;
  }
  const uint32_t status = GetU32LE(b + 8);
  const uint32_t ticks = GetU32LE(b + 16);
  const int64_t frameLength = GetU32LE(b + 24);
  // A length no frame record can hold is damage, not a long frame.
  if (frameLength > 65535) return rsError;

  if (MediaType == mtEthernet && (status & 0x08) && !(status & 0x10)) FrameRec.Status |= fsFcsError;
  FrameRec.Timestamp = double(ticks) * 32.0;

  // Only the bytes the record holds are copied; CapLen says how many there are.
  const int64_t frameBytes = body - kBodyFields;
  SetFrameLengths(frameLength, std::min(frameLength, frameBytes));
  const int64_t copy = std::min<int64_t>(FrameRec.Length, frameBytes);
  const int64_t got = TraceFile.ReadBytes(FrameRec.Data + 1, copy);
  FrameBytesStored = got;
  if (got < copy || !TraceFile.Skip(frameBytes - copy)) {
    TraceFile.Seek(TraceFile.Size());
    if (FrameRec.CapLen > got) FrameRec.CapLen = uint16_t(got);
    EndOfTrace = true;
  }
  EndOfTrace = EndOfTrace || TraceFile.AtEnd();
  return rsFrame;
}

}  // namespace

void ReadDa30(bool HeaderMode, bool SingleFrame) {
  if (BeginReader(HeaderMode)) {
    Da30 = {};
    if (ReadHeader()) Da30.HeaderRead = true;
    else ReadError = true;
    return;
  }
  RunFrameLoop(SingleFrame, ReadRecord);
}
