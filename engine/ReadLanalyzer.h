#pragma once
// LANalyzer reader state: the cyclic-trace record kept from the header, and
// where the reading of a cyclic trace stands.
#include <cstdint>

// Body of the cyclic-trace header record (26 bytes; the last 6 are unused).
struct TLanalyzerCyclicInfo {
  uint32_t FrameCount = 0;         // frames in the trace; the frame processing stops there
  uint32_t FirstRecordOffset = 0;  // file offset of the oldest frame record
  uint32_t Unused8 = 0;
  uint32_t WrapToOffset = 0;       // where reading continues ...
  uint32_t WrapAtOffset = 0;       // ... after the record that ends here
};

extern TLanalyzerCyclicInfo LanalyzerCyclicInfo;
extern bool LanalyzerHeaderRead;  // header mode read the whole header chain
extern bool LanalyzerWrapped;     // a cyclic trace has taken its one jump back

// Largest frame-record body: a 32-byte record header and 32,768 frame bytes.
constexpr int kLanalyzerMaxBody = 32800;
