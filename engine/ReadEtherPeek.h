#pragma once
// EtherPeek/TokenPeek reader state, reset by the header pass.
#include <cstdint>

constexpr int kPeekHeaderSize = 50;
extern uint8_t PeekHeader[kPeekHeaderSize];  // the file header as read
extern int64_t PrevRawTime;                  // previous record's raw stamp (ms or us)
extern int64_t PeekStartUs;                  // time of day at the capture start, us
extern int64_t PeekBaseRaw;                  // version 7: raw stamp PeekStartUs stands for
