// The cursor under the reading driver: a file cut by another process while it
// is open ends as an I/O error, never as a crash or as made-up bytes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "TestEnv.h"
#include "engine/FileCursor.h"

namespace {

TEST(TraceFileCursor, AFileTruncatedWhileOpenRaisesOnTheFirstMissingByte) {
  const std::string path = testenv::MakeTempDir("cut") + "/big.bin";
  std::string bytes(3 << 20, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 13);
  for (bool largeWindow : {true, false}) {
    SCOPED_TRACE(largeWindow ? "large window" : "small window");
    testenv::WriteFileBytes(path, bytes);
    TFileCursor cur;
    cur.Open(path, largeWindow);
    uint8_t b[4096];
    ASSERT_EQ(cur.ReadBytes(b, 100), 100);
    ASSERT_EQ(truncate(path.c_str(), 5000), 0);
    // What is already in the window stays readable; beyond it nothing is invented.
    int64_t read = 100;
    bool raised = false;
    try {
      for (;;) {
        const int64_t n = cur.ReadBytes(b, sizeof b);
        ASSERT_GT(n, 0) << "the size taken at opening promised more";
        for (int64_t k = 0; k < n; ++k) ASSERT_EQ(b[k], uint8_t((read + k) * 13)) << read + k;
        read += n;
      }
    } catch (const EInOutError&) {
      raised = true;
    }
    EXPECT_TRUE(raised);
    EXPECT_LE(read, largeWindow ? (1 << 20) : (1 << 16));
    EXPECT_THROW(cur.PeekAt(2 << 20, b, 16), EInOutError);
    uint32_t v = 0;
    EXPECT_THROW(cur.Seek(int64_t(2) << 20) && cur.ReadU32LE(v), EInOutError);
    cur.Close();
    EXPECT_FALSE(cur.IsOpen());
  }
}

}  // namespace
