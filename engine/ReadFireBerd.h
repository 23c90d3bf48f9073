#pragma once
// FireBerd 500 and NetLens reader: the sizes of the two file headers, and
// the frame count the last header read gave.
#include <cstdint>

constexpr int kFireBerdHeaderSize = 76;
constexpr int kNetLensHeaderSize = 26;
uint32_t FireBerdFrameCount();  // 0: read to the end of the file
