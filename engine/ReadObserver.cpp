// Network Instruments Observer reader: a 113-byte header whose text carries
// the format version, then records chained by their next-record offsets.
#include "engine/ReadObserver.h"
#include "engine/Trace.h"

namespace {

// Taken from the file header.
struct TObserverState {
  int32_t Version = 0;      // format version digit of the header text
  bool Version6 = false;    // version 6 or later: stored lengths include the FCS
  bool HeaderRead = false;  // header mode read the 113-byte header
};
TObserverState Observer;

constexpr int kHeaderSize = 113;
constexpr int kVersionText = 32;
constexpr int kRecordHeader = 44;

bool ReadHeader() {
  uint8_t h[kHeaderSize];
  if (!TraceFile.ReadExact(h, kHeaderSize)) return false;
  int at = 0;
  for (int i = 0; i < kVersionText; ++i) {
    if (h[i] == '=') {
      at = i + 1;
      break;
    }
  }
  const uint8_t c = h[at];
  if (c < '0' || c > '9') throw ETraceFormatError("The Observer file header gives no version digit");
  Observer.Version = c - '0';
  Observer.Version6 = Observer.Version >= 6;
  return true;
}

TRecordStep ReadRecord() {
  if (!Observer.HeaderRead) return rsError;
  const int64_t start = TraceFile.Tell();
  uint8_t h[kRecordHeader];
  if (!TraceFile.ReadExact(h, kRecordHeader)) return rsEnd;
  const int64_t next = GetU32LE(h + 12);
  const int64_t w = GetU32LE(h + 28);
  const uint32_t errors = GetU32LE(h + 32);
  const uint32_t ms = GetU32LE(h + 36);
  const int64_t c = GetU32LE(h + 40);

  if (errors & 0x2) FrameRec.Status |= fsFcsError;
  if (errors & 0x1) FrameRec.Status |= fsAlignError;
  FrameRec.Timestamp = double(ms) * 1000.0;

  const bool ethernet = MediaType == mtEthernet;
  int64_t length, capLen;
  if (Observer.Version < 4) {
    length = capLen = ethernet ? c + 4 : c;
  } else if (c == w) {
    if (ethernet || w == 0) {
      length = Observer.Version6 ? w : w + 4;
      capLen = Observer.Version6 ? c : c + 4;
    } else {
      length = w;
      capLen = c;
    }
  } else if (ethernet) {
    length = Observer.Version6 ? w : w + 4;
    capLen = c;
  } else {
    length = capLen = c;
  }
  if (ethernet && length < 64 && !(FrameRec.Status & fsFcsError)) length = capLen = 64;
  SetFrameLengths(length, capLen);
  ReadFrameBytes(c);

  // The chain must move forward: an offset back to this record or before it
  // would read the same records for ever.
  if (!EndOfTrace) {
    if (next == 0 || next >= TraceFile.Size() || next <= start) EndOfTrace = true;
    else TraceFile.Seek(next);
  }
  return ethernet ? rsFrameWithFcs : rsFrame;
}

}  // namespace

void ReadObserver(bool HeaderMode, bool SingleFrame) {
  if (BeginReader(HeaderMode)) {
    Observer = {};
    if (ReadHeader()) Observer.HeaderRead = true;
    else ReadError = true;
    return;
  }
  RunFrameLoop(SingleFrame, ReadRecord);
}

int32_t ObserverVersion() { return Observer.Version; }
bool ObserverVersion6() { return Observer.Version6; }
