// A small file is read whole while it keeps within its bound, and refused
// once it holds more, whatever its size said when it was looked at.
#include "platform/Files.h"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TestEnv.h"

namespace {

// Bytes that tell one place from another.
std::string Pattern(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>('a' + i % 23);
  return s;
}

constexpr int64_t kBound = 100000;  // more than one read from a pipe

TEST(FilesTest, APipeIsReadWholeUpToItsBoundAndRefusedPastIt) {
  const struct {
    size_t Fed;
    bool Whole;
  } cases[] = {{kBound, true}, {kBound + 1, false}};
  // A reader that stops early must not end the test with the writer.
  const auto oldPipe = signal(SIGPIPE, SIG_IGN);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Fed);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const std::string fed = Pattern(c.Fed);
    std::thread writer([&] {
      WriteAll(fds[1], fed);
      close(fds[1]);
    });
    std::string out = "left over";
    const bool read = ReadAllFrom(fds[0], kBound, out);
    close(fds[0]);
    writer.join();
    EXPECT_EQ(read, c.Whole);
    EXPECT_EQ(out, c.Whole ? fed : "");
  }
  signal(SIGPIPE, oldPipe);
}

TEST(FilesTest, ASmallFileIsReadWholeUpToItsBoundAndRefusedPastItWhateverItsSizeSaid) {
  const std::string dir = testenv::MakeTempDir("small-file");
  // A file that holds more than its size says, as one that grew after its
  // size was looked at: a process's environment, whose size reads 0.
  const std::string entry = "A=" + Pattern(500);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    char* argv[] = {const_cast<char*>("sleep"), const_cast<char*>("30"), nullptr};
    char* env[] = {const_cast<char*>(entry.c_str()), nullptr};
    execve("/bin/sleep", argv, env);
    _exit(127);
  }
  const std::string environPath = "/proc/" + std::to_string(pid) + "/environ";
  for (int i = 0; i < 500 && testenv::ReadFileBytes("/proc/" + std::to_string(pid) + "/comm") != "sleep\n"; ++i)
    usleep(10000);
  struct stat st {};
  ASSERT_EQ(stat(environPath.c_str(), &st), 0);
  ASSERT_TRUE(S_ISREG(st.st_mode));
  ASSERT_EQ(st.st_size, 0);
  const std::string held = entry + '\0';
  const std::string file = dir + "/file";
  testenv::WriteFileBytes(file, Pattern(kBound));

  const struct {
    const char* Case;
    std::string Path;
    int64_t Bound;
    std::string Whole;  // "" when refused
  } cases[] = {
      {"a file of its bound", file, kBound, Pattern(kBound)},
      {"a file one byte past its bound", file, kBound - 1, ""},
      {"a file that gives its bound", environPath, static_cast<int64_t>(held.size()), held},
      {"a file that gives one byte past its bound", environPath, static_cast<int64_t>(held.size()) - 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    std::string out = "left over";
    EXPECT_EQ(ReadSmallFile(c.Path, c.Bound, out), !c.Whole.empty());
    EXPECT_EQ(out, c.Whole);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

}  // namespace
