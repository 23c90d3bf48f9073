#pragma once
// FireBerd 500 and NetLens reader state: the file header and its frame count.
#include <cstdint>

constexpr int kFireBerdHeaderSize = 76;
constexpr int kNetLensHeaderSize = 26;
extern uint8_t FireBerdHeader[kFireBerdHeaderSize];  // NetLens uses the first 26 bytes
extern uint32_t FireBerdFrameCount;                  // 0: read to the end of the file
extern bool FireBerdHeaderRead;
