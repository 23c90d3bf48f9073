#pragma once
// Digitech LAN900 reader state: a ring of 64-KB segments, segment n at file
// offset n * 65536, read from the first segment on in capture order.
#include <cstdint>

constexpr int kLan900MaxSegments = 4096;
constexpr int64_t kLan900SegmentSize = 65536;

extern uint16_t Lan900SegmentCount;                         // segments in the ring
extern uint16_t Lan900SegmentFrames[kLan900MaxSegments + 1];  // frame count per segment, 1-based
extern int32_t Lan900FrameTotal;                            // sum of the table
extern int32_t Lan900Segment;                               // current segment
extern int32_t Lan900SegmentEnd;                            // frames read when it is done
extern int32_t Lan900FramesRead;
