#pragma once
// DataGLANce reader state, set by the header pass.
#include <cstdint>

constexpr int kDataGlanceHeaderSize = 512;
constexpr int kDataGlanceBlockSize = 128;
constexpr int kDataGlanceBlockData = 88;  // frame bytes per block, at offset 40
extern int64_t DataGlanceStartSecond;     // second of the day at the capture start
extern bool DataGlanceHeaderValid;        // the header's capture start is a time
