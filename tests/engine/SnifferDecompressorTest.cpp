// The Sniffer DOS block decompressor on byte vectors: block and item forms,
// the record stream across blocks, and every way a stream can be malformed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/FileCursor.h"
#include "engine/SnifferDecompressor.h"

namespace {

using TBytes = std::vector<uint8_t>;

TBytes operator+(TBytes a, const TBytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
TBytes Str(const std::string& s) { return TBytes(s.begin(), s.end()); }
TBytes Fill(size_t n, uint8_t v) { return TBytes(n, v); }
TBytes U16(uint16_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }
// A stored block of the given bytes.
TBytes Stored(const TBytes& b) { return U16(uint16_t(0x8000 | b.size())) + b; }
// A compressed block of the given groups (flag words and items as bytes).
TBytes Compressed(const TBytes& groups) { return U16(uint16_t(groups.size())) + groups; }

struct TExpandCase {
  const char* name;
  TBytes input;
  std::vector<int64_t> requests;  // read in these pieces; empty: all of expect at once
  TBytes expect;                  // what the requests deliver; failure: the last request gives 0
  bool fails;
};

std::vector<TExpandCase> ExpandCases() {
  const TBytes abcdef = Str("abcdef");
  const TBytes sixteen = Str("0123456789ABCDEF");
  return {
      {"stored block", Stored(Str("hello")) + Str("trailing"), {}, Str("hello"), false},
      {"stored block taken in pieces", Stored(Str("0123456789")), {3, 4, 3}, Str("0123456789"), false},
      {"sixteen literals", Compressed(U16(0x0000) + sixteen), {}, sixteen, false},
      {"short run", Compressed(U16(0x8000) + TBytes{0x05, 0x41}), {}, Fill(8, 0x41), false},
      {"long run", Compressed(U16(0x8000) + TBytes{0x12, 0x01, 0x20}), {}, Fill(37, 0x20), false},
      {"longest runs", Compressed(U16(0xC000) + TBytes{0x0F, 0x00, 0x1F, 0xFF, 0x00}), {},
       Fill(18, 0x00) + Fill(4114, 0x00), false},
      {"short back copy", Compressed(U16(0x0200) + abcdef + TBytes{0x30, 0x00}), {}, Str("abcdefdef"), false},
      {"long back copy",
       Compressed(U16(0x0000) + sixteen + U16(0x8000) + TBytes{0x2D, 0x00, 0x00}), {},
       sixteen + sixteen, false},
      {"long back copy at its farthest",
       Compressed(U16(0x0000) + sixteen + U16(0xC000) + TBytes{0x1F, 0xFD, 0x7A} + TBytes{0x2F, 0xFF, 0xFF}), {},
       sixteen + Fill(4082, 0x7A) + sixteen + Fill(255, 0x7A), false},
      // A count beyond the distance repeats what the copy itself produces.
      {"overlapping short back copy", Compressed(U16(0x1000) + Str("abc") + TBytes{0x70, 0x00}), {},
       Str("abcabcabca"), false},
      {"overlapping long back copy", Compressed(U16(0x1000) + Str("abc") + TBytes{0x20, 0x00, 0x04}), {},
       Str("abcabcabcabcabcabcabcab"), false},
      {"group ends with its block, the stream goes on in the next",
       Compressed(U16(0x0000) + Str("xyz")) + Stored(Str("uv")) + Compressed(U16(0x4000) + Str("w") + TBytes{0x00, 0x2E}),
       {2, 7}, Str("xyzuvw..."), false},
      {"second group continues the window and copies from the first",
       Compressed(U16(0x0000) + sixteen + U16(0x4000) + Str("!") + TBytes{0x4E, 0x00}), {},
       sixteen + Str("!") + Str("0123"), false},
      {"request across compressed and stored blocks",
       Compressed(U16(0x8000) + TBytes{0x00, 0x01}) + Stored(Str("ab")) + Compressed(U16(0x8000) + TBytes{0x01, 0x02}),
       {9}, Fill(3, 0x01) + Str("ab") + Fill(4, 0x02), false},

      {"no block header", {}, {1}, {}, true},
      {"half a block header", {0x05}, {1}, {}, true},
      {"stored block cut short by the input", U16(0x8005) + Str("abc"), {5}, {}, true},
      {"empty stored block", U16(0x8000) + Stored(Str("a")), {1}, {}, true},
      {"empty compressed block", U16(0x0000) + Stored(Str("a")), {1}, {}, true},
      {"block of one byte: the flag word runs past it", U16(0x0001) + TBytes{0x00, 0x00, 0x41}, {1}, {}, true},
      {"block of a flag word only", U16(0x0002) + U16(0x0000) + Stored(Str("a")), {1}, {}, true},
      {"flag word missing from the input", U16(0x000A), {1}, {}, true},
      {"item byte missing from the input", U16(0x0004) + U16(0x0000) + Str("a"), {2}, {}, true},
      {"run cut by the end of its block", U16(0x0003) + U16(0x8000) + TBytes{0x05, 0x41, 0x41, 0x41}, {1}, {},
       true},
      {"long back copy cut by the end of its block", Compressed(U16(0x0000) + sixteen) + U16(0x0004) +
       U16(0x8000) + TBytes{0x2D, 0x00, 0x00}, {16, 1}, sixteen, true},
      {"back copy before the block start", Compressed(U16(0x2000) + Str("ab") + TBytes{0x30, 0x00}), {3}, {}, true},
      {"back copy into the previous block", Stored(abcdef) + Compressed(U16(0x8000) + TBytes{0x30, 0x00}), {6, 3},
       abcdef, true},
      {"long back copy beyond the output", Compressed(U16(0x0000) + sixteen + U16(0x8000) + TBytes{0x2E, 0x00, 0x00}),
       {16, 1}, sixteen, true},
  };
}

// Eight long runs fill the window beyond its 32768 bytes.
TBytes WindowOverflow() {
  TBytes groups = U16(0xFFFF);
  for (int i = 0; i < 16; ++i) groups = groups + TBytes{0x1F, 0xFF, 0x55};
  return Compressed(groups);
}

TEST(SnifferDecompressor, ExpandsBlocksAndRejectsMalformedStreams) {
  auto cases = ExpandCases();
  cases.push_back({"window overflow", WindowOverflow(), {1}, {}, true});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TFileCursor file;
    file.OpenMemory(c.input.data(), c.input.size());
    TSnifferDecompressor d;
    d.ResetBlockState();
    d.MarkInputEmpty();
    std::vector<uint8_t> window(32768, 0xEE);  // stale content must never show
    std::vector<int64_t> requests = c.requests;
    if (requests.empty()) requests.push_back(int64_t(c.expect.size()));
    TBytes out;
    for (size_t i = 0; i < requests.size(); ++i) {
      TBytes piece(size_t(requests[i]), 0);
      const int64_t got = d.ReadExpanded(piece.data(), requests[i], window, file);
      if (c.fails && i + 1 == requests.size()) {
        EXPECT_EQ(got, 0);
      } else {
        ASSERT_EQ(got, requests[i]) << "request " << i;
        out = out + piece;
      }
    }
    EXPECT_EQ(out, c.expect);
  }
}

TEST(SnifferDecompressor, RequestForNothingDeliversNothing) {
  const TBytes input = Stored(Str("abc"));
  TFileCursor file;
  file.OpenMemory(input.data(), input.size());
  TSnifferDecompressor d;
  d.ResetBlockState();
  d.MarkInputEmpty();
  std::vector<uint8_t> window(32768);
  uint8_t b = 0;
  EXPECT_EQ(d.ReadExpanded(&b, 0, window, file), 0);
  EXPECT_EQ(d.InputPos(), 0);
}

// The largest stored block ($C000: 16384 bytes) in one request, crossing the
// 8192-byte input buffer twice.
TEST(SnifferDecompressor, LargestStoredBlockIsServedWhole) {
  TBytes payload(16384);
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = uint8_t(i * 7 + i / 251);
  const TBytes input = U16(0xC000) + payload + Stored(Str("z"));
  TFileCursor file;
  file.OpenMemory(input.data(), input.size());
  TSnifferDecompressor d;
  d.ResetBlockState();
  d.MarkInputEmpty();
  d.SetInputPos(100);
  std::vector<uint8_t> window(32768);
  TBytes out(16385);
  ASSERT_EQ(d.ReadExpanded(out.data(), 16385, window, file), 16385);
  EXPECT_EQ(TBytes(out.begin(), out.begin() + 16384), payload);
  EXPECT_EQ(out[16384], 'z');
  EXPECT_EQ(d.InputPos(), 100 + int64_t(input.size()));
}

// Near the end of the file the buffer is only partly refilled: only the
// bytes really read are handed out and counted.
TEST(SnifferDecompressor, BufferedReadReportsOnlyTheBytesRead) {
  const size_t size = 8192 + 5;
  TBytes input(size);
  for (size_t i = 0; i < size; ++i) input[i] = uint8_t(i % 253 + 1);
  struct TStep {
    int64_t ask, got;
  };
  const std::vector<std::vector<TStep>> plans = {
      {{8190, 8190}, {10, 7}, {1, 0}},        // across the refill, then nothing
      {{8192, 8192}, {8, 5}, {4, 0}},         // from an exhausted buffer
      {{3, 3}, {9000, 8194}},                 // more than the buffer holds at once
      {{16384, 8197}},
  };
  for (const auto& plan : plans) {
    TFileCursor file;
    file.OpenMemory(input.data(), input.size());
    TSnifferDecompressor d;
    d.MarkInputEmpty();
    size_t at = 0;
    for (const auto& s : plan) {
      TBytes out(size_t(s.ask), 0);
      const int64_t got = d.BufferedRead(file, out.data(), s.ask);
      ASSERT_EQ(got, s.got) << "ask " << s.ask << " at " << at;
      EXPECT_TRUE(std::equal(out.begin(), out.begin() + got, input.begin() + long(at)));
      at += size_t(got);
      EXPECT_EQ(d.InputPos(), int64_t(at));
    }
  }
}

// A file ending inside a stored block: the request fails, and the stale
// buffer content after the file's end is never handed out as stream bytes.
TEST(SnifferDecompressor, StreamEndingInsideTheBufferFails) {
  TBytes input = Stored(Fill(9000 & 0x3FFF, 0x11));
  input.resize(8192 + 100);
  TFileCursor file;
  file.OpenMemory(input.data(), input.size());
  TSnifferDecompressor d;
  d.ResetBlockState();
  d.MarkInputEmpty();
  std::vector<uint8_t> window(32768);
  TBytes out(9000);
  EXPECT_EQ(d.ReadExpanded(out.data(), 9000, window, file), 0);
  EXPECT_EQ(d.InputPos(), int64_t(input.size()));
}

// A window smaller than a block's output (or none at all) is never written
// past: the expansion fails.
TEST(SnifferDecompressor, WindowOfAnySizeIsNeverOverrun) {
  const TBytes input = Compressed(U16(0x8000) + TBytes{0x12, 0x01, 0x20});  // 37 bytes
  for (size_t windowSize : {size_t(0), size_t(36)}) {
    TFileCursor file;
    file.OpenMemory(input.data(), input.size());
    TSnifferDecompressor d;
    d.ResetBlockState();
    d.MarkInputEmpty();
    std::vector<uint8_t> window(windowSize);
    TBytes out(37);
    EXPECT_EQ(d.ReadExpanded(out.data(), 37, window, file), 0) << windowSize;
  }
}

}  // namespace
