#pragma once
// Sniffer DOS reader state, kept between the header pass and the frame pass.
// The compressed record stream itself is SnifferStream (SnifferDecompressor.h).
#include <cstdint>

extern uint8_t SnifferVersionRecord[18];  // version record body as read
extern uint8_t SnifferTimeUnit;           // time unit of the frame stamps (0 on Ethernet/Token Ring: defaulted)
extern bool SnifferDecodeError;           // the compressed stream failed: ends the frame loop
extern bool SnifferHeaderRead;            // header mode read the whole version record

// Largest bodies the reader takes: a frame record of the plain file (14-byte
// frame header + 32768 frame bytes), and any record of the compressed stream.
constexpr int64_t kSnifferMaxPlainBody = 32782;
constexpr int64_t kSnifferMaxStreamBody = 32768;
