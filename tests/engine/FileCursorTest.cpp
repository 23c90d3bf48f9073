/*
 * Checks that a file cursor returns the right bytes and position however it is opened, and that it
 * fails in a defined way at the edges of a file. A parameterised fixture runs the same reads,
 * seeks and peeks over a file with either window setting and over memory. Single tests then cover
 * what may be opened and positions past 4 GiB. The last group follows the helper thread that
 * fetches the next window: seeded random files give the expected bytes, while the file is cut,
 * reopened, closed or destroyed under it. Thread counts come from /proc, so Linux is required.
 */
#include "engine/FileCursor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "TestEnv.h"

namespace {

// Mapped and Buffered differ in the second argument to Open, which the read-ahead tests below call
// the large and the small window. Memory involves no file.
enum class Mode { Mapped, Buffered, Memory };

// 200 KB, larger than the buffered window, with a position-dependent pattern.
std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  // The i >> 8 term keeps neighbouring 256-byte blocks apart: byte 0 is 3 and byte 256 is 2.
  // Without it, a read displaced by 256 would still compare equal.
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t((i * 7 + 3) ^ (i >> 8));
  return v;
}

class FileCursorModes : public ::testing::TestWithParam<Mode> {
 protected:
  void OpenWith(const std::vector<uint8_t>& bytes) {
    // The copy is kept in the fixture because OpenMemory is handed a pointer into it. Since bytes_
    // is declared before cur_, it is also destroyed after the cursor.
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
  // A short read does not end the loop, a read of 0 does: twenty chunks give 199460 bytes, the
  // next gives the last 540, and one more gives 0.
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
  // The read before ended at 40000 + 150000 = 190000, so 10000 bytes are left for this one.
  EXPECT_EQ(cur_.ReadBytes(big.data(), int64_t(big.size())), 10000);  // short at the end
  EXPECT_EQ(cur_.Tell(), 200000);
}

TEST_P(FileCursorModes, SeekAndSkipRefuseToLeaveTheFile) {
  OpenWith(Pattern(100));
  // The end itself is a valid position: from 10, Skip(90) reaches 100 in a file of 100 bytes,
  // while Skip(91) is refused and leaves the cursor at 10. INT64_MAX added to 10 would overflow,
  // and INT64_MIN has no positive counterpart, so a range check must not compute either.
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
    // Starts each row from its own position, so a refused move can be told from one that went
    // somewhere.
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
  // The cursor stands at byte 1 after ReadU8, so the little-endian read takes 02 03 and gives
  // 0x0302; the big-endian read then takes 04 05 as 0x0405.
  EXPECT_EQ(w, 0x0302);
  ASSERT_TRUE(cur_.ReadU16BE(w));
  EXPECT_EQ(w, 0x0405);
  ASSERT_TRUE(cur_.Seek(0));
  ASSERT_TRUE(cur_.ReadU32LE(d));
  EXPECT_EQ(d, 0x04030201u);
  ASSERT_TRUE(cur_.ReadU32BE(d));
  EXPECT_EQ(d, 0x05060708u);
  // From position 1 exactly 8 of the 9 bytes remain, so the 64-bit read ends right at the end of
  // the file.
  ASSERT_TRUE(cur_.Seek(1));
  ASSERT_TRUE(cur_.ReadU64LE(q));
  EXPECT_EQ(q, 0x0908070605040302ull);
  ASSERT_TRUE(cur_.Seek(1));
  ASSERT_TRUE(cur_.ReadU64BE(q));
  EXPECT_EQ(q, 0x0203040506070809ull);

  // Short reads: value 0, position unchanged, the remaining bytes still there.
  ASSERT_TRUE(cur_.Seek(6));
  // Three bytes remain, too few for either read. The 77 shows that a failed read really stores 0
  // and does not just leave the variable alone.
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
  // The refused 16-bit read consumed nothing, so the last byte can still be read.
  ASSERT_TRUE(cur_.ReadU8(b));
  EXPECT_EQ(b, 0x09);
  EXPECT_FALSE(cur_.ReadU8(b));
  uint8_t buf[4] = {9, 9, 9, 9};
  EXPECT_FALSE(cur_.ReadExact(buf, 4));
  // A failed ReadExact clears the whole buffer; none of the 9s survive.
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + 4), std::vector<uint8_t>(4, 0));
}

TEST_P(FileCursorModes, PeekZeroFillsOutsideTheFileAndDoesNotMove) {
  OpenWith({1, 2, 3, 4, 5});
  ASSERT_TRUE(cur_.Seek(2));
  // inside counts the bytes that come from the file: 4 bytes at -2 are two zeros and then 1, 2, so
  // it is 2. In the last row at + n exceeds INT64_MAX, so the end of the range cannot be found by
  // plain addition.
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
    // Filled with 0xEE so that zeros outside the file must have been written by PeekAt.
    std::vector<uint8_t> got(size_t(c.n), 0xEE);
    EXPECT_EQ(cur_.PeekAt(c.at, got.data(), c.n), c.inside) << c.at;
    EXPECT_EQ(got, c.want) << c.at;
  }
  EXPECT_EQ(cur_.Tell(), 2);
}

INSTANTIATE_TEST_SUITE_P(AllModes, FileCursorModes,
                         ::testing::Values(Mode::Mapped, Mode::Buffered, Mode::Memory),
                         [](const auto& info) {
                           // Gives each run a readable suffix in place of its index; googletest
                           // allows just letters, digits and underscores here.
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
  // The same cursor is used again after the exception, so a failed Open must leave it fit for
  // another try.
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
  // An empty file opens normally: a byte count of 0 and a false from ReadU8 report the end, with
  // no exception.
  EXPECT_EQ(cur.ReadBytes(&b, 1), 0);
  EXPECT_FALSE(cur.ReadU8(b));
  EXPECT_TRUE(cur.AtEnd());
  cur.Close();
  cur.Close();  // closing twice is harmless
  EXPECT_FALSE(cur.IsOpen());
}

// A device never ends and a FIFO blocks the open: neither is a trace. Each
// is refused at once with the I/O error, and nothing of it is read.
TEST(FileCursor, OnlyRegularFilesOpen) {
  const std::string dir = testenv::MakeTempDir("cursor");
  const std::string fifo = dir + "/trace.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const char text[] = "through a pipe";
  ASSERT_EQ(write(fds[1], text, sizeof text), ssize_t(sizeof text));
  // Opening this /proc path reaches the pipe created above, so a pipe without a name in the file
  // system is covered too.
  const std::string anonymous = "/proc/self/fd/" + std::to_string(fds[0]);
  // Nothing writes to the FIFO, so an open that waited for a writer would hang the test here.
  for (const std::string& path : {fifo, anonymous, std::string("/dev/zero"), dir}) {
    SCOPED_TRACE(path);
    TFileCursor cur;
    EXPECT_THROW(cur.Open(path), EInOutError);
    EXPECT_FALSE(cur.IsOpen());
    EXPECT_FALSE(cur.TryOpen(path));
    EXPECT_EQ(cur.Size(), 0);
  }
  // The pipe still holds what was written: the refusal read none of it.
  char got[sizeof text] = {};
  // The write end is still open, so if the refused opens had taken the text, this read would block
  // instead of returning 0.
  EXPECT_EQ(read(fds[0], got, sizeof got), ssize_t(sizeof text));
  close(fds[0]);
  close(fds[1]);
}

// Positions past 4 GiB: a sparse file, so nothing large is written.
TEST(FileCursor, PositionsBeyondFourGigabytes) {
  const std::string path = testenv::MakeTempDir("cursor") + "/sparse.bin";
  // The 12 extra bytes put the mark, 8 bytes before the end, past 5 GiB, and leave 4 bytes after
  // it for the Remaining check.
  const int64_t size = 5LL * 1024 * 1024 * 1024 + 12;
  int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  const uint8_t tail[4] = {0xDE, 0xAD, 0xBE, 0xEF};
  const bool written = ftruncate(fd, size) == 0 && pwrite(fd, tail, 4, size - 8) == 4;
  close(fd);
  // Some file systems cannot hold such a file; that says nothing about the cursor, so the test is
  // skipped.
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
    // The position is size - 4 after the read, and the skip leads back to exactly 0. Its distance
    // does not fit in 32 bits.
    EXPECT_TRUE(cur.Skip(-(size - 4)));
    EXPECT_EQ(cur.Tell(), 0);
  }
}

// ---- Read-ahead over files larger than the large window ----------------------------------

constexpr int64_t kWindow = int64_t(1) << 20;  // the large window

// The same seed gives the same bytes, so a failure can be repeated.
std::string RandomBytes(int64_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(size_t(n), '\0');
  for (size_t i = 0; i < s.size(); i += 4) {
    const uint32_t v = uint32_t(rng());
    // The last step copies just what is left: a length of 5 * kWindow + 4321 leaves 1 byte.
    std::memcpy(&s[i], &v, std::min<size_t>(4, s.size() - i));
  }
  return s;
}

// Returns the path but not the bytes, for tests where the length matters and the content does not.
std::string WriteRandomFile(const std::string& name, int64_t n, uint32_t seed) {
  const std::string path = testenv::MakeTempDir("ahead") + "/" + name;
  testenv::WriteFileBytes(path, RandomBytes(n, seed));
  return path;
}

// Cuts the file through its path, as another process would.
void CutFile(const std::string& path, int64_t size) {
  // Opens a descriptor of its own, so the cursor under test is not told about the cut.
  const int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::ftruncate(fd, size), 0);
  ::close(fd);
}

int ThreadCount() {
  int n = 0;
  // Linux lists one entry per thread of the process here.
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) n += e.exists();
  return n;
}

// A joined thread may linger in /proc for a moment.
int ThreadCountSettled(int want) {
  int n = ThreadCount();
  // Waits about 200 ms at most and then returns the last count, so a thread that stays shows up in
  // the caller's comparison.
  for (int i = 0; i < 100 && n != want; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    n = ThreadCount();
  }
  return n;
}

// Reads [pos, to) in pieces and checks every byte against the file as written.
void ReadAndCompare(TFileCursor& cur, const std::string& bytes, int64_t to) {
  std::vector<uint8_t> b(4096);
  // Starts wherever the cursor stands, so a caller can read on after a cut. The last piece is
  // shortened to end exactly at to, and an exception from ReadBytes passes through to the caller.
  while (cur.Tell() < to) {
    const int64_t at = cur.Tell();
    const int64_t n = std::min<int64_t>(int64_t(b.size()), to - at);
    ASSERT_EQ(cur.ReadBytes(b.data(), n), n) << at;
    ASSERT_EQ(std::memcmp(b.data(), bytes.data() + at, size_t(n)), 0) << at;
  }
}

TEST(FileCursorReadAhead, RandomReadsSeeksAndSkipsGiveTheFileBytes) {
  const int64_t size = 5 * kWindow + 4321;
  const std::string bytes = RandomBytes(size, 1);
  const std::string path = testenv::MakeTempDir("ahead") + "/random.bin";
  testenv::WriteFileBytes(path, bytes);
  // The percentages are stacked and reads take the rest: in the third row r below 25 seeks, 25 to
  // 49 skips, 50 to 59 peeks and 60 to 99 reads.
  struct Pattern {
    const char* name;
    int seekPct, skipPct, peekPct;
    int64_t maxRead;
  } patterns[] = {
      {"sequential", 0, 0, 0, 70000},
      {"skips and peeks", 0, 30, 15, 70000},
      {"seeks anywhere, reads past a window", 25, 25, 10, kWindow + kWindow / 2},
  };
  std::vector<uint8_t> got;
  for (bool map : {true, false}) {
    for (const Pattern& p : patterns) {
      SCOPED_TRACE(std::string(p.name) + (map ? ", large window" : ", small window"));
      TFileCursor cur;
      cur.Open(path, map);
      std::mt19937_64 rng(7);
      // The test's own idea of the position; each operation moves it by the expected amount and
      // the cursor is compared with it.
      int64_t pos = 0;
      for (int op = 0; op < 500; ++op) {
        const int r = int(rng() % 100);
        if (r < p.seekPct) {
          // The + 1 lets the end of the file be drawn as a target too.
          pos = int64_t(rng() % uint64_t(size + 1));
          ASSERT_TRUE(cur.Seek(pos));
        } else if (r < p.seekPct + p.skipPct) {
          // Ranges from a quarter window back to almost one and a quarter forward, so some skips
          // jump over a whole window.
          const int64_t by = int64_t(rng() % uint64_t(kWindow + kWindow / 2)) - kWindow / 4;
          const bool inside = pos + by >= 0 && pos + by <= size;
          ASSERT_EQ(cur.Skip(by), inside) << op;
          if (inside) pos += by;
        } else if (r < p.seekPct + p.skipPct + p.peekPct) {
          const int64_t at = pos + int64_t(rng() % uint64_t(3 * kWindow)) - kWindow;
          const int64_t n = 1 + int64_t(rng() % 5000);
          got.assign(size_t(n), 0xEE);
          // Clamping both ends gives the part inside the file, and to - from is 0 when the peek
          // lies wholly before or after it.
          const int64_t from = std::clamp<int64_t>(at, 0, size), to = std::clamp<int64_t>(at + n, 0, size);
          ASSERT_EQ(cur.PeekAt(at, got.data(), n), to - from) << op;
          for (int64_t k = 0; k < n; ++k) {
            const uint8_t want = at + k >= 0 && at + k < size ? uint8_t(bytes[size_t(at + k)]) : 0;
            ASSERT_EQ(got[size_t(k)], want) << op << " at " << at + k;
          }
        } else {
          const int64_t n = 1 + int64_t(rng() % uint64_t(p.maxRead));
          got.resize(size_t(n));
          const int64_t k = cur.ReadBytes(got.data(), n);
          ASSERT_EQ(k, std::min(n, size - pos)) << op;
          ASSERT_EQ(std::memcmp(got.data(), bytes.data() + pos, size_t(k)), 0) << op << " at " << pos;
          pos += k;
          if (pos == size) {  // round again, a backward jump over every window
            ASSERT_TRUE(cur.Seek(0));
            pos = 0;
          }
        }
        // Also checked after peeks and refused skips, which must leave the position alone.
        ASSERT_EQ(cur.Tell(), pos) << op;
      }
    }
  }
}

// A window the helper fetched before the cut is not handed out as if it were
// still there, and one it failed to fetch is raised only when it is needed.
TEST(FileCursorReadAhead, AFileCutWhileOpenRaisesWhenTheReaderReachesTheMissingBytes) {
  const int64_t size = 4 * kWindow + 123;
  const std::string bytes = RandomBytes(size, 2);
  const std::string path = testenv::MakeTempDir("ahead") + "/cut.bin";
  struct Case {
    const char* what;
    int64_t cutWhenAt;  // the reader's position at the cut
    int waitMs;         // time given to the helper before the cut
    int64_t cutTo, stopAt, raisesAt;  // raisesAt -1: nothing raised
  } cases[] = {
      // Cut in the first window, before the helper runs: its fetch fails.
      {"fetch fails", 100, 0, 2 * kWindow, size, 2 * kWindow},
      {"fetch fails, reader stops before", 100, 0, 2 * kWindow + 10, 2 * kWindow, -1},
      // Cut in the second window, once the helper has fetched the third.
      {"fetched, then cut", kWindow + 100, 50, 2 * kWindow, size, 2 * kWindow},
      {"fetched, then cut after it", kWindow + 100, 50, 3 * kWindow, size, 3 * kWindow},
      {"fetched, then cut to nothing", kWindow + 100, 50, 0, size, 2 * kWindow},
      {"fetched, reader stops before", kWindow + 100, 50, 2 * kWindow + 10, 2 * kWindow, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Written anew for each row, because the row before cut it.
    testenv::WriteFileBytes(path, bytes);
    TFileCursor cur;
    cur.Open(path);
    ReadAndCompare(cur, bytes, c.cutWhenAt);
    // The second window starts the fetch of the third; 50 ms gives it time to finish before the
    // cut. The rows with 0 cut while the reader is still in the first window.
    std::this_thread::sleep_for(std::chrono::milliseconds(c.waitMs));
    CutFile(path, c.cutTo);
    int64_t raisedAt = -1;
    try {
      ReadAndCompare(cur, bytes, c.stopAt);
    } catch (const EInOutError& e) {
      // The piece that fails starts at 100 plus a multiple of 4096, for example 2 * kWindow -
      // 3996, and crosses the border. The cursor has moved to the border by the time it raises, so
      // Tell gives 2 * kWindow and not the start of the piece.
      raisedAt = cur.Tell();
      EXPECT_STREQ(e.what(), "Read error: the file was truncated");
      EXPECT_EQ(e.ErrorCode, EIO);
    }
    EXPECT_EQ(raisedAt, c.raisesAt);
    cur.Close();
  }
}

TEST(FileCursorReadAhead, ReopenedOrClosedWhileTheHelperFetches) {
  const std::string a = RandomBytes(4 * kWindow + 1, 3), b = RandomBytes(3 * kWindow + 7, 4),
                    small = RandomBytes(100, 5);
  const std::string dir = testenv::MakeTempDir("ahead");
  testenv::WriteFileBytes(dir + "/a.bin", a);
  testenv::WriteFileBytes(dir + "/b.bin", b);
  testenv::WriteFileBytes(dir + "/small.bin", small);
  TFileCursor cur;
  for (int round = 0; round < 3; ++round) {
    cur.Open(dir + "/a.bin");
    ReadAndCompare(cur, a, kWindow + 10);  // into the second window: the third is on its way
    // Opened over the first file without a Close, so Open itself must end the fetch and drop what
    // it brought; a leftover window of a.bin would fail the comparison.
    cur.Open(dir + "/b.bin");
    ReadAndCompare(cur, b, int64_t(b.size()));
    cur.Open(dir + "/small.bin");
    ReadAndCompare(cur, small, int64_t(small.size()));
    cur.Open(dir + "/a.bin");
    // Stops 5 bytes short of the second window's end, so Close comes before the third window was
    // needed.
    ReadAndCompare(cur, a, 2 * kWindow - 5);
    cur.Close();
    EXPECT_FALSE(cur.IsOpen());
    uint8_t byte;
    // A closed cursor reads 0 bytes and does not raise.
    EXPECT_EQ(cur.ReadBytes(&byte, 1), 0);
  }
}

TEST(FileCursorReadAhead, DestroyedWhileTheHelperFetches) {
  const std::string bytes = RandomBytes(3 * kWindow, 6);
  const std::string path = testenv::MakeTempDir("ahead") + "/gone.bin";
  testenv::WriteFileBytes(path, bytes);
  for (int round = 0; round < 10; ++round) {
    auto cur = std::make_unique<TFileCursor>();
    cur->Open(path);
    // Goes just past the first window, where the helper is at work, and one byte further each
    // round.
    ReadAndCompare(*cur, bytes, kWindow + 1 + round);
    // The destructor runs without a Close before it and has to deal with a fetch that may still be
    // under way.
    cur.reset();
  }
}

// Probes and small files never start a thread; a sequential reader does,
// and closing ends it.
TEST(FileCursorReadAhead, OnlyASequentialReaderOfALargeFileGetsAHelper) {
  const std::string big = WriteRandomFile("big.bin", 3 * kWindow, 7);
  const std::string one = WriteRandomFile("one.bin", kWindow, 8);
  const std::string half = WriteRandomFile("half.bin", kWindow / 2, 9);
  // The border is one byte: reading exactly kWindow bytes starts no thread, kWindow + 1 from a
  // larger file does. With the small window even a full read of the big file starts none.
  struct Case {
    const char* what;
    std::string path;
    bool map;
    int64_t readTo;
    bool probeTail;
    bool helper;
  } cases[] = {
      {"small file read whole", half, true, kWindow / 2, false, false},
      {"one window read whole", one, true, kWindow, false, false},
      {"probe of a large file", big, true, 64, true, false},
      {"small window", big, false, 3 * kWindow, false, false},
      {"sequential reader", big, true, kWindow + 1, false, true},
  };
  // Taken before the first cursor opens, so threads the process already has do not count as
  // helpers.
  const int before = ThreadCount();
  uint8_t b[4096];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TFileCursor cur;
    cur.Open(c.path, c.map);
    while (cur.Tell() < c.readTo)
      ASSERT_GT(cur.ReadBytes(b, std::min<int64_t>(4096, c.readTo - cur.Tell())), 0);
    if (c.probeTail) {
      ASSERT_TRUE(cur.Seek(cur.Size() - 16));
      ASSERT_EQ(cur.ReadBytes(b, 16), 16);
      // A peek into the second window is a probe too and must not start the helper.
      EXPECT_EQ(cur.PeekAt(kWindow + 5, b, 8), 8);
    }
    // Counted before Close, while a helper would still be running.
    EXPECT_EQ(ThreadCount(), before + (c.helper ? 1 : 0));
    cur.Close();
    EXPECT_EQ(ThreadCountSettled(before), before);
  }
}

}  // namespace
