#include "engine/FileCursor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "TestEnv.h"

namespace {

enum class Mode { Mapped, Buffered, Memory };

// 200 KB, larger than the buffered window, with a position-dependent pattern.
std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t((i * 7 + 3) ^ (i >> 8));
  return v;
}

class FileCursorModes : public ::testing::TestWithParam<Mode> {
 protected:
  void OpenWith(const std::vector<uint8_t>& bytes) {
    bytes_ = bytes;
    if (GetParam() == Mode::Memory) {
      cur_.OpenMemory(bytes_.data(), bytes_.size());
      return;
    }
    path_ = testenv::MakeTempDir("cursor") + "/file.bin";
    testenv::WriteFileBytes(path_, std::string(bytes_.begin(), bytes_.end()));
    cur_.Open(path_, GetParam() == Mode::Mapped);
  }
  std::vector<uint8_t> bytes_;
  std::string path_;
  TFileCursor cur_;
};

TEST_P(FileCursorModes, ReadsEveryByteAcrossWindowsAndStopsAtTheEnd) {
  OpenWith(Pattern(200000));
  ASSERT_EQ(cur_.Size(), 200000);
  std::vector<uint8_t> got;
  uint8_t chunk[9973];  // odd size so reads straddle every window boundary
  for (;;) {
    int64_t n = cur_.ReadBytes(chunk, sizeof chunk);
    if (n == 0) break;
    got.insert(got.end(), chunk, chunk + n);
  }
  EXPECT_EQ(got, bytes_);
  EXPECT_TRUE(cur_.AtEnd());
  EXPECT_EQ(cur_.Remaining(), 0);
  // A large read straight through (bigger than the window) from the middle.
  std::vector<uint8_t> big(150000);
  ASSERT_TRUE(cur_.Seek(40000));
  EXPECT_EQ(cur_.ReadBytes(big.data(), int64_t(big.size())), 150000);
  EXPECT_TRUE(std::equal(big.begin(), big.end(), bytes_.begin() + 40000));
  EXPECT_EQ(cur_.ReadBytes(big.data(), int64_t(big.size())), 10000);  // short at the end
  EXPECT_EQ(cur_.Tell(), 200000);
}

TEST_P(FileCursorModes, SeekAndSkipRefuseToLeaveTheFile) {
  OpenWith(Pattern(100));
  struct Case {
    bool seek;
    int64_t from, arg;
    bool ok;
    int64_t at;
  } cases[] = {
      {true, 10, 0, true, 0},       {true, 10, 100, true, 100},  {true, 10, 101, false, 10},
      {true, 10, -1, false, 10},    {true, 10, INT64_MAX, false, 10},
      {false, 10, 90, true, 100},   {false, 10, 91, false, 10},  {false, 10, -10, true, 0},
      {false, 10, -11, false, 10},  {false, 10, INT64_MAX, false, 10},
      {false, 10, INT64_MIN, false, 10},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(cur_.Seek(c.from));
    bool ok = c.seek ? cur_.Seek(c.arg) : cur_.Skip(c.arg);
    EXPECT_EQ(ok, c.ok) << (c.seek ? "Seek " : "Skip ") << c.arg;
    EXPECT_EQ(cur_.Tell(), c.at) << (c.seek ? "Seek " : "Skip ") << c.arg;
  }
}

TEST_P(FileCursorModes, FieldReadsGiveBothByteOrdersAndReportShortReads) {
  OpenWith({0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09});
  uint8_t b;
  uint16_t w;
  uint32_t d;
  uint64_t q;
  ASSERT_TRUE(cur_.ReadU8(b));
  EXPECT_EQ(b, 0x01);
  ASSERT_TRUE(cur_.ReadU16LE(w));
  EXPECT_EQ(w, 0x0302);
  ASSERT_TRUE(cur_.ReadU16BE(w));
  EXPECT_EQ(w, 0x0405);
  ASSERT_TRUE(cur_.Seek(0));
  ASSERT_TRUE(cur_.ReadU32LE(d));
  EXPECT_EQ(d, 0x04030201u);
  ASSERT_TRUE(cur_.ReadU32BE(d));
  EXPECT_EQ(d, 0x05060708u);
  ASSERT_TRUE(cur_.Seek(1));
  ASSERT_TRUE(cur_.ReadU64LE(q));
  EXPECT_EQ(q, 0x0908070605040302ull);
  ASSERT_TRUE(cur_.Seek(1));
  ASSERT_TRUE(cur_.ReadU64BE(q));
  EXPECT_EQ(q, 0x0203040506070809ull);

  // Short reads: value 0, position unchanged, the remaining bytes still there.
  ASSERT_TRUE(cur_.Seek(6));
  q = 77;
  EXPECT_FALSE(cur_.ReadU64LE(q));
  EXPECT_EQ(q, 0u);
  d = 77;
  EXPECT_FALSE(cur_.ReadU32BE(d));
  EXPECT_EQ(d, 0u);
  EXPECT_EQ(cur_.Tell(), 6);
  ASSERT_TRUE(cur_.Seek(8));
  w = 77;
  EXPECT_FALSE(cur_.ReadU16LE(w));
  EXPECT_EQ(w, 0u);
  ASSERT_TRUE(cur_.ReadU8(b));
  EXPECT_EQ(b, 0x09);
  EXPECT_FALSE(cur_.ReadU8(b));
  uint8_t buf[4] = {9, 9, 9, 9};
  EXPECT_FALSE(cur_.ReadExact(buf, 4));
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + 4), std::vector<uint8_t>(4, 0));
}

TEST_P(FileCursorModes, PeekZeroFillsOutsideTheFileAndDoesNotMove) {
  OpenWith({1, 2, 3, 4, 5});
  ASSERT_TRUE(cur_.Seek(2));
  struct Case {
    int64_t at, n, inside;
    std::vector<uint8_t> want;
  } cases[] = {
      {0, 5, 5, {1, 2, 3, 4, 5}},
      {3, 4, 2, {4, 5, 0, 0}},
      {5, 3, 0, {0, 0, 0}},
      {-2, 4, 2, {0, 0, 1, 2}},
      {-10, 3, 0, {0, 0, 0}},
      {INT64_MAX - 1, 2, 0, {0, 0}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> got(size_t(c.n), 0xEE);
    EXPECT_EQ(cur_.PeekAt(c.at, got.data(), c.n), c.inside) << c.at;
    EXPECT_EQ(got, c.want) << c.at;
  }
  EXPECT_EQ(cur_.Tell(), 2);
}

INSTANTIATE_TEST_SUITE_P(AllModes, FileCursorModes,
                         ::testing::Values(Mode::Mapped, Mode::Buffered, Mode::Memory),
                         [](const auto& info) {
                           switch (info.param) {
                             case Mode::Mapped: return std::string("Mapped");
                             case Mode::Buffered: return std::string("Buffered");
                             default: return std::string("Memory");
                           }
                         });

TEST(FileCursor, OpenFailureRaisesAndTryOpenReports) {
  TFileCursor cur;
  const std::string missing = testenv::MakeTempDir("cursor") + "/missing.bin";
  EXPECT_THROW(cur.Open(missing), EInOutError);
  EXPECT_FALSE(cur.IsOpen());
  EXPECT_FALSE(cur.TryOpen(missing));
  EXPECT_THROW(cur.Open(testenv::MakeTempDir("cursor-dir")), EInOutError);
}

TEST(FileCursor, EmptyFileReadsNothing) {
  const std::string path = testenv::MakeTempDir("cursor") + "/empty.bin";
  testenv::WriteFileBytes(path, "");
  TFileCursor cur;
  cur.Open(path);
  EXPECT_EQ(cur.Size(), 0);
  uint8_t b = 5;
  EXPECT_EQ(cur.ReadBytes(&b, 1), 0);
  EXPECT_FALSE(cur.ReadU8(b));
  EXPECT_TRUE(cur.AtEnd());
  cur.Close();
  cur.Close();  // closing twice is harmless
  EXPECT_FALSE(cur.IsOpen());
}

TEST(FileCursor, PipeContentsAreReadWhole) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const char text[] = "through a pipe";
  ASSERT_EQ(write(fds[1], text, sizeof text), ssize_t(sizeof text));
  close(fds[1]);
  TFileCursor cur;
  cur.Open("/proc/self/fd/" + std::to_string(fds[0]));
  close(fds[0]);
  EXPECT_EQ(cur.Size(), int64_t(sizeof text));
  char got[sizeof text] = {};
  EXPECT_TRUE(cur.ReadExact(got, sizeof got));
  EXPECT_STREQ(got, text);
}

// Positions past 4 GiB: a sparse file, so nothing large is written.
TEST(FileCursor, PositionsBeyondFourGigabytes) {
  const std::string path = testenv::MakeTempDir("cursor") + "/sparse.bin";
  const int64_t size = 5LL * 1024 * 1024 * 1024 + 12;
  int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  const uint8_t tail[4] = {0xDE, 0xAD, 0xBE, 0xEF};
  const bool written = ftruncate(fd, size) == 0 && pwrite(fd, tail, 4, size - 8) == 4;
  close(fd);
  if (!written) GTEST_SKIP() << "no sparse file here";
  for (bool map : {true, false}) {
    TFileCursor cur;
    cur.Open(path, map);
    EXPECT_EQ(cur.Size(), size);
    ASSERT_TRUE(cur.Seek(size - 8));
    uint32_t v = 0;
    ASSERT_TRUE(cur.ReadU32BE(v));
    EXPECT_EQ(v, 0xDEADBEEFu);
    EXPECT_EQ(cur.Remaining(), 4);
    EXPECT_TRUE(cur.Skip(-(size - 4)));
    EXPECT_EQ(cur.Tell(), 0);
  }
}

}  // namespace
