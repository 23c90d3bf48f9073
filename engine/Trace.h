#pragma once
// Trace unit: the frame record handed to ProcessFrame, the read state of one
// trace, the reader framework and the readers' shared routines.
#include <cstdint>

// Frame bytes are numbered from 1, as the decoders address them: Data[1] is
// the first byte of the data-link header, Data[0] is unused. The slack after
// position 32768 is always zero so fixed-size header peeks near the end never
// leave the array; decoders still bound every read by CapLen/Length.
constexpr int kMaxFrameBytes = 32768;
constexpr int kFrameSlack = 64;

constexpr uint16_t fsFcsError = 0x8000;
constexpr uint16_t fsAlignError = 0x4000;

struct TFrameRec {
  double Timestamp = 0;   // microseconds (time of day, or running count)
  uint16_t Length = 0;    // wire length, FCS included where added; <= 32768
  uint16_t CapLen = 0;    // bytes stored in Data
  uint16_t Status = 0;    // fsFcsError, fsAlignError, low bits: direction 1/2
  uint8_t Data[1 + kMaxFrameBytes + kFrameSlack] = {};
};

extern TFrameRec FrameRec;
