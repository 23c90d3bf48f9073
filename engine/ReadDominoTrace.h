#pragma once
// WWG Domino/LinkView reader: sizes of its header, index entries and cells.
#include <cstdint>

constexpr int kDominoHeaderSize = 78;
constexpr int kDominoIndexEntrySize = 20;
constexpr int kDominoCellSize = 53;     // 5-byte cell header + 48 payload bytes
