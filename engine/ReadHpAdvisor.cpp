// HP Internet Advisor (pre-Win95) reader: a 128-byte header with the capture
// start in Unix seconds, then tagged blocks; "FR30" and "FR50" blocks hold a
// frame, "GRP0" and every other tag are passed over.
#include "engine/ReadHpAdvisor.h"

#include <cstring>

#include "engine/ReaderUtil.h"
#include "engine/Trace.h"

namespace {

// The file header as the header pass read it.
struct THpAdvisorState {
  uint8_t Header[kHpAdvisorHeaderSize] = {};
};
THpAdvisorState HpAdvisor;

constexpr int kBlockHeader = 8;
constexpr int kFrameHeader = 24;
constexpr int kGroupBytes = 16 + 4;
constexpr int64_t kMinBlockWords = 2;  // the block header itself

bool TagIs(const uint8_t* h, const char* tag) { return std::memcmp(h + 4, tag, 4) == 0; }

TRecordStep ReadFrameBlock() {
  uint8_t h[kFrameHeader];
  if (!TraceFile.ReadExact(h, kFrameHeader)) {
    TraceFile.Seek(TraceFile.Size());
    return rsEnd;
  }
  const int64_t wire = GetU16LE(h + 8);
  const uint8_t status = h[11];
  const int64_t captured = GetU16LE(h + 12);
  const int64_t seconds = GetU32LE(h + 16);
  const int64_t nanoseconds = GetU32LE(h + 20);
  // The frame and 4 more bytes, padded to whole words.
  const int64_t stored = (captured + 7) / 4 * 4;
  if (stored > kMaxFrameBytes) return rsError;

  if (MediaType == mtEthernet && (status & 0xF8) != 0) FrameRec.Status |= fsFcsError;
  FrameRec.Timestamp =
      double(FloorMod64(seconds - TimeZoneBiasSecs, 86400) * 1000000 + nanoseconds / 1000);
  SetFrameLengths(wire, captured);
  ReadFrameBytes(stored);
  EndOfTrace = EndOfTrace || TraceFile.AtEnd();
  return rsFrame;
}

TRecordStep ReadBlock() {
  uint8_t h[kBlockHeader];
  if (!TraceFile.ReadExact(h, kBlockHeader)) {
    TraceFile.Seek(TraceFile.Size());
    return rsEnd;
  }
  if (TagIs(h, "FR30") || TagIs(h, "FR50")) return ReadFrameBlock();
  if (TagIs(h, "GRP0")) {
    if (!TraceFile.Skip(kGroupBytes)) TraceFile.Seek(TraceFile.Size());
  } else {
    // A block shorter than its own header would lead back into itself.
    const int64_t words = GetU16LE(h + 2);
    if (words < kMinBlockWords) return rsError;
    const int64_t pos = TraceFile.Tell();
    if (pos + 4 * words > TraceFile.Size()) EndOfTrace = true;
    else TraceFile.Seek(pos + 4 * words - kBlockHeader);
  }
  EndOfTrace = EndOfTrace || TraceFile.AtEnd();
  return rsSkip;
}

}  // namespace

void ReadHpAdvisor(bool HeaderMode, bool SingleFrame) {
  if (BeginReader(HeaderMode)) {
    HpAdvisor = {};
    // A header cut before its start time keeps the file's date.
    if (TraceFile.ReadBytes(HpAdvisor.Header, kHpAdvisorHeaderSize) >= 16) {
      const uint32_t start = GetU32LE(HpAdvisor.Header + 12);
      UnixTimeToCaptureTime(start, 0);
      ComputeTimeZoneBias();
      UnixTimeToCaptureTime(start, TimeZoneBiasSecs);
    }
    return;
  }
  RunFrameLoop(SingleFrame, ReadBlock);
}
