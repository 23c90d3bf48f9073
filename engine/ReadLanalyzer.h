#pragma once
// LANalyzer reader: the largest record it takes. The frame processing asks
// for the cyclic trace's frame count through LanalyzerCyclicFrameCount
// (ProcessTrace.h).
#include <cstdint>

// Largest frame-record body: a 32-byte record header and 32,768 frame bytes.
constexpr int kLanalyzerMaxBody = 32800;
