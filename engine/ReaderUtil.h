#pragma once
// Private to the reader files: per-file state of the NetMon, NetXRay and
// snoop/Shomiti readers, kept between the header pass and the frame pass,
// and small helpers the readers share.
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/Trace.h"

// NetMon: capture start (ms since midnight), the frame table and a cursor.
extern int64_t NetMonStartMs;
extern int64_t NetMonTableOffset;  // also the end of the record area
extern std::vector<uint32_t> NetMonFrameTable;
extern size_t NetMonTableCursor;

// NetXRay: the kept header, version 2 flag, time base in microseconds and
// the offset the current pass started from (the first record, then 128).
extern uint8_t NetXRayHeader[128];
extern bool NetXRayVersion2;
extern int64_t NetXRayTimeBase;
extern int64_t NetXRayStartOffset;

// snoop/Shomiti: the file header.
extern uint8_t SnoopHeader[16];

// The run-time error of a read that the format needs whole and the file
// cannot give.
[[noreturn]] inline void RaiseReadBeyondEnd() { throw EInOutError("Read beyond end of file"); }

// A record read into Data but not delivered: its bytes are cleared again, so
// nothing of it shows through in a later, shorter frame.
inline void DiscardFrameBytes() {
  if (FrameBytesStored > 0) std::memset(FrameRec.Data + 1, 0, size_t(FrameBytesStored));
  FrameBytesStored = 0;
}

// Floor division and modulo for time arithmetic that may go below zero.
inline int64_t FloorDiv64(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}
inline int64_t FloorMod64(int64_t a, int64_t b) { return a - FloorDiv64(a, b) * b; }
