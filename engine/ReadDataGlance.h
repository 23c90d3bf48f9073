#pragma once
// IBM DataGLANce reader: sizes of its file header and blocks.
#include <cstdint>

constexpr int kDataGlanceHeaderSize = 512;
constexpr int kDataGlanceBlockSize = 128;
constexpr int kDataGlanceBlockData = 88;  // frame bytes per block, at offset 40
