#pragma once
// LANWatch reader state: the file header (16 bytes, 4 more when its word at
// offset 6 is 4 or more).
#include <cstdint>

constexpr int kLanWatchHeaderSize = 16;
constexpr int kLanWatchExtraHeader = 4;
extern uint8_t LanWatchHeader[kLanWatchHeaderSize + kLanWatchExtraHeader];
