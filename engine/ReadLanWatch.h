#pragma once
// LANWatch reader: the size of its file header (16 bytes, 4 more when its
// word at offset 6 is 4 or more).
#include <cstdint>

constexpr int kLanWatchHeaderSize = 16;
constexpr int kLanWatchExtraHeader = 4;
