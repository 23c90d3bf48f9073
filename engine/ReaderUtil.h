#pragma once
// Private to the reader files: small helpers the readers share.
#include <cstdint>
#include <cstring>

#include "engine/Trace.h"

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
