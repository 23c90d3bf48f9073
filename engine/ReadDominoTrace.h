#pragma once
// Domino/LinkView reader state, set by the header pass.
#include <cstdint>

constexpr int kDominoHeaderSize = 78;
constexpr int kDominoIndexEntrySize = 20;
constexpr int kDominoCellSize = 53;     // 5-byte cell header + 48 payload bytes
extern uint8_t DominoHeader[kDominoHeaderSize];
extern bool DominoHeaderOk;             // header and directory were read
extern bool DominoHaveIndex;            // the directory led to a frame index
extern int64_t DominoIndexPos;          // file offset of the next index entry
extern int64_t DominoFrameCount;        // index count, raised by one per extra cell
