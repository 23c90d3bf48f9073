#pragma once
// Digitech LAN900 reader: a ring of 64-KB segments, segment n at file
// offset n * 65536, read from the first segment on in capture order.
#include <cstdint>

constexpr int kLan900MaxSegments = 4096;
constexpr int64_t kLan900SegmentSize = 65536;

// The frame-count table of the last header read: the count of a segment
// (1-based; 0 outside the table) and the sum of them all.
uint16_t Lan900SegmentFrames(int64_t segment);
int32_t Lan900FrameTotal();
