/*
 * Serves a compressed record stream as plain bytes through three layers: buffered file input,
 * expansion of one group of items into a caller's window, and a loop that carries a request across
 * blocks. ReadExpanded drives the rest: with nothing left to hand out it opens the next block or
 * expands the next group, and stored blocks bypass the window. Positions in block, window and
 * input buffer persist between calls, so a request may end inside a group and the next one resumes
 * there. Before another stream is read, both ResetBlockState and MarkInputEmpty are needed, since
 * each clears only its own part of that state.
 */
#include "engine/SnifferDecompressor.h"

#include <algorithm>
#include <cstring>

#include "engine/Trace.h"

TSnifferDecompressor SnifferStream;

void TSnifferDecompressor::ResetBlockState() {
  FBlockLeft = 0;
  FBlockCompressed = true;
  FWindowPos = 0;
  FAvail = 0;
}

void TSnifferDecompressor::MarkInputEmpty() {
  FBufPos = 0;
  FBufLen = 0;
}

bool TSnifferDecompressor::Refill(TFileCursor& file) {
  FBufPos = 0;
  FBufLen = int32_t(file.ReadBytes(FInBuffer, kInBufferSize));
  return FBufLen > 0;
}

int64_t TSnifferDecompressor::BufferedRead(TFileCursor& file, uint8_t* dest, int64_t n) {
  int64_t got = 0;
  while (got < n) {
    // Only what the last refill really read is handed out: near the end of
    // the file the rest of the buffer is left over from earlier.
    if (FBufPos >= FBufLen && !Refill(file)) break;
    const int64_t m = std::min<int64_t>(n - got, FBufLen - FBufPos);
    std::memcpy(dest + got, FInBuffer + FBufPos, size_t(m));
    FBufPos += int32_t(m);
    got += m;
  }
  // Counts bytes handed out, not bytes refilled, so it trails the file's own cursor by whatever is
  // still buffered.
  FInputPos += got;
  return got;
}

uint16_t TSnifferDecompressor::ExpandBlock(std::vector<uint8_t>& window, uint16_t start,
                                           uint16_t& blockLeft, TFileCursor& file) {
  // Positions and the return value are 16 bits wide, so a larger window is used only up to 65535
  // bytes.
  const int64_t size = std::min<int64_t>(int64_t(window.size()), 0xFFFF);
  uint8_t* out = window.data();
  if (blockLeft < 2) return 0;  // the flag word would run past the block
  uint8_t fw[2];
  if (BufferedRead(file, fw, 2) != 2) return 0;
  blockLeft = uint16_t(blockLeft - 2);
  const uint16_t flags = GetU16LE(fw);
  int64_t pos = start;

  for (int item = 0; item < 16 && blockLeft > 0; ++item) {
    uint8_t c;
    if (!ReadByte(file, c)) return 0;
    --blockLeft;
    // Item 0 tests bit 15 and item 15 tests bit 0; a clear bit means c itself is output.
    if ((flags & (0x8000u >> item)) == 0) {
      if (pos >= size) return 0;
      out[pos++] = c;
      continue;
    }
    const int kind = c >> 4;
    const int further = (kind == 1 || kind == 2) ? 2 : 1;
    if (blockLeft < further) return 0;  // control item cut by the block's end
    uint8_t b2 = 0, b3 = 0;
    if (!ReadByte(file, b2)) return 0;
    if (further == 2 && !ReadByte(file, b3)) return 0;
    blockLeft = uint16_t(blockLeft - further);

    int64_t count, distance = 0;
    uint8_t fill = 0;
    switch (kind) {
      case 0:
        // The high nibble is 0 here, so c is 0..15 and the run is 3..18 bytes.
        count = int64_t(c) + 3;
        fill = b2;
        break;
      case 1:
        // Long run of 19..4114 bytes: the low nibble and b2 form a 12-bit count.
        count = int64_t(c & 0x0F) + 16 * int64_t(b2) + 19;
        fill = b3;
        break;
      case 2:
        count = int64_t(b3) + 16;
        distance = int64_t(c & 0x0F) + 16 * int64_t(b2) + 3;
        break;
      default:
        // The kind is itself the length, 3..15. For example c = 0x52 and b2 = 0x01 copy 5 bytes
        // from 2 + 16 + 3 = 21 positions back.
        count = kind;
        distance = int64_t(c & 0x0F) + 16 * int64_t(b2) + 3;
        break;
    }
    if (pos + count > size) return 0;
    // Copies have a distance of at least 3, so 0 can only mean a fill.
    if (distance == 0) {
      std::memset(out + pos, fill, size_t(count));
    } else {
      // Back copies stay inside this block's output, which starts at 0. A
      // count beyond the distance repeats the bytes just produced, so the
      // copy runs forward byte by byte.
      if (distance > pos) return 0;
      for (int64_t k = 0; k < count; ++k) out[pos + k] = out[pos + k - distance];
    }
    pos += count;
  }
  return uint16_t(pos - start);
}

// A failure returns 0 even when part of dest has already been written, so callers must not use
// those bytes.
int64_t TSnifferDecompressor::ReadExpanded(uint8_t* dest, int64_t n, std::vector<uint8_t>& window,
                                           TFileCursor& file) {
  if (n <= 0) return 0;
  int64_t delivered = 0;
  while (n > 0) {
    if (FAvail == 0) {
      if (FBlockLeft == 0) {
        uint8_t h[2];
        if (BufferedRead(file, h, 2) != 2) return 0;
        const uint16_t v = GetU16LE(h);
        // For example 0x8010 opens a stored block of 16 bytes, and 0x0010 a compressed one with 16
        // bytes of input.
        FBlockCompressed = (v & 0x8000u) == 0;
        FBlockLeft = uint16_t(v & 0x7FFFu);
        FWindowPos = 0;
      }
      if (FBlockCompressed) {
        // With FAvail at 0, FWindowPos is the end of the previous group, so this group is appended
        // there and can copy from earlier ones.
        const uint16_t produced = ExpandBlock(window, FWindowPos, FBlockLeft, file);
        if (produced == 0) return 0;
        FAvail = produced;
      } else {
        // Stored bytes go straight to the destination.
        const int64_t piece = std::min<int64_t>({kMaxStoredPiece, FBlockLeft, n});
        // An empty stored block fails here; without this test the loop would go round without
        // progress.
        if (piece <= 0) return 0;
        const int64_t got = BufferedRead(file, dest + delivered, piece);
        delivered += got;
        n -= got;
        FBlockLeft = uint16_t(FBlockLeft - got);
        if (got < piece) return 0;
        continue;
      }
    }
    const int64_t m = std::min<int64_t>(FAvail, n);
    std::memcpy(dest + delivered, window.data() + FWindowPos, size_t(m));
    delivered += m;
    n -= m;
    FWindowPos = uint16_t(FWindowPos + m);
    FAvail -= int32_t(m);
  }
  return delivered;
}

void SnifferBufferedRead(TFileCursor& file, uint8_t* dest, uint16_t n, int32_t& got) {
  got = int32_t(SnifferStream.BufferedRead(file, dest, n));
}

uint16_t SnifferExpandBlock(std::vector<uint8_t>& window, uint16_t start, uint16_t& blockLeft,
                            TFileCursor& file) {
  return SnifferStream.ExpandBlock(window, start, blockLeft, file);
}

int32_t SnifferReadExpanded(uint8_t* dest, int32_t n, std::vector<uint8_t>& window, TFileCursor& file) {
  return int32_t(SnifferStream.ReadExpanded(dest, n, window, file));
}

void SnifferResetBlockState() { SnifferStream.ResetBlockState(); }
void SnifferMarkInputEmpty() { SnifferStream.MarkInputEmpty(); }
