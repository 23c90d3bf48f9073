#pragma once
// Sniffer DOS reader: the largest record bodies it takes. The compressed
// record stream itself is SnifferStream (SnifferDecompressor.h).
#include <cstdint>

// Largest bodies the reader takes: a frame record of the plain file (14-byte
// frame header + 32768 frame bytes), and any record of the compressed stream.
constexpr int64_t kSnifferMaxPlainBody = 32782;
constexpr int64_t kSnifferMaxStreamBody = 32768;
