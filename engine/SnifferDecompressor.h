#pragma once
// Block decompressor of compressed Sniffer DOS traces: the record stream
// after the file header is cut into blocks, each opened by a u16 header.
// Bit 15 set: a stored block of (value & 0x7FFF) plain bytes. Bit 15 clear:
// (value) bytes of groups, each a u16 flag word (bit 15 first) and up to 16
// items: literal bytes (clear bit) or control items (set bit) that repeat a
// byte or copy bytes from earlier in the same block. A block's expanded
// output starts at position 0 of the expansion window.
//
// Bytes in, record stream out: the input is any TFileCursor (a file or a
// memory view), the window a caller's buffer.
#include <cstdint>
#include <vector>

#include "engine/FileCursor.h"

class TSnifferDecompressor {
 public:
  static constexpr int kInBufferSize = 8192;
  static constexpr int64_t kMaxStoredPiece = 16384;

  // Start of a stream: no block open, nothing expanded.
  void ResetBlockState();
  // Forgets what the input buffer holds (the next read refills it).
  void MarkInputEmpty();
  // File position of the compressed input: where the stream starts, plus
  // every byte handed out since.
  void SetInputPos(int64_t pos) { FInputPos = pos; }
  int64_t InputPos() const { return FInputPos; }

  // Up to n bytes of input through the buffer; returns how many were really
  // read (fewer only at the end of the file). Any n is served.
  int64_t BufferedRead(TFileCursor& file, uint8_t* dest, int64_t n);

  // Expands the next group of the current compressed block into window at
  // start. blockLeft counts the block's bytes not yet consumed. Returns the
  // bytes produced, 0 when the group is malformed: input ends, an item runs
  // past its block, a back copy reaches before the block start, or the
  // output would pass the window's end.
  uint16_t ExpandBlock(std::vector<uint8_t>& window, uint16_t start, uint16_t& blockLeft,
                       TFileCursor& file);

  // The next n bytes of the record stream into dest, across block
  // boundaries. Returns n, or 0 on failure (and for n <= 0); after a failure
  // the stream is not to be read further.
  int64_t ReadExpanded(uint8_t* dest, int64_t n, std::vector<uint8_t>& window, TFileCursor& file);

  uint16_t BlockLeft() const { return FBlockLeft; }
  int32_t Avail() const { return FAvail; }

 private:
  bool ReadByte(TFileCursor& file, uint8_t& b) {
    if (FBufPos < FBufLen) {
      b = FInBuffer[FBufPos++];
      ++FInputPos;
      return true;
    }
    return BufferedRead(file, &b, 1) == 1;
  }
  bool Refill(TFileCursor& file);

  int64_t FInputPos = 0;
  uint8_t FInBuffer[kInBufferSize] = {};
  int32_t FBufPos = 0;  // next unread byte
  int32_t FBufLen = 0;  // bytes the last refill really read
  uint16_t FBlockLeft = 0;
  bool FBlockCompressed = true;
  uint16_t FWindowPos = 0;  // next undelivered window position
  int32_t FAvail = 0;       // expanded bytes ready from FWindowPos on
};

// The stream of the open trace; reset when a reading starts.
extern TSnifferDecompressor SnifferStream;

// The stream's routines by their own names, on SnifferStream.
void SnifferBufferedRead(TFileCursor& file, uint8_t* dest, uint16_t n, int32_t& got);
uint16_t SnifferExpandBlock(std::vector<uint8_t>& window, uint16_t start, uint16_t& blockLeft,
                            TFileCursor& file);
int32_t SnifferReadExpanded(uint8_t* dest, int32_t n, std::vector<uint8_t>& window, TFileCursor& file);
