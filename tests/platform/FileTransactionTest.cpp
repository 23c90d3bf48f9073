// A file transaction stands as a whole or is undone byte for byte, and a
// tool it waits on is bounded and says how it ended.
#include "platform/FileTransaction.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TestEnv.h"

namespace fs = std::filesystem;

namespace {

// Every entry below dir: a file's bytes, mode and modification time.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string name = fs::relative(e.path(), dir).string();
    struct stat st {};
    lstat(e.path().c_str(), &st);
    if (S_ISDIR(st.st_mode)) {
      out[name] = "<folder>";
      continue;
    }
    out[name] = testenv::ReadFileBytes(e.path()) + " mode " + std::to_string(st.st_mode & 07777) + " mtime " +
                std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
  }
  return out;
}

void WriteWith(const std::string& path, const std::string& bytes, mode_t mode, time_t mtime) {
  testenv::WriteFileBytes(path, bytes);
  ASSERT_EQ(chmod(path.c_str(), mode), 0);
  const struct timespec times[2] = {{mtime, 0}, {mtime, 250000000}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

bool Runs(pid_t pid) {
  const std::string stat = testenv::ReadFileBytes("/proc/" + std::to_string(pid) + "/stat");
  const size_t name = stat.rfind(')');
  return name != std::string::npos && name + 2 < stat.size() && stat[name + 2] != 'Z';
}

TEST(FileTransactionTest, ACommitPutsEveryStagedFileInPlaceAndLeavesNoHiddenFile) {
  const std::string dir = testenv::MakeTempDir("transaction-commit");
  WriteWith(dir + "/old.desktop", "old\n", 0600, 1000000000);
  TFileTransaction run;
  ASSERT_TRUE(run.Stage(dir + "/old.desktop", "new\n"));
  ASSERT_TRUE(run.Stage(dir + "/made/below/new.xml", "<x/>\n"));
  // Nothing is in place before the commit.
  EXPECT_EQ(testenv::ReadFileBytes(dir + "/old.desktop"), "old\n");
  EXPECT_FALSE(fs::exists(dir + "/made/below/new.xml"));
  ASSERT_TRUE(run.CommitStaged());
  run.Finish();
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (!e.is_directory()) files[fs::relative(e.path(), dir).string()] = testenv::ReadFileBytes(e.path());
  const std::map<std::string, std::string> expected = {{"old.desktop", "new\n"}, {"made/below/new.xml", "<x/>\n"}};
  EXPECT_EQ(files, expected);
  EXPECT_EQ(fs::status(dir + "/old.desktop").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

TEST(FileTransactionTest, ARollbackPutsBackBytesModesAndTimesAndRemovesWhatWasMade) {
  const std::string dir = testenv::MakeTempDir("transaction-rollback");
  const std::string index = dir + "/index";
  fs::create_directories(index);
  WriteWith(dir + "/entry.desktop", "entry\n", 0640, 1000000000);
  WriteWith(dir + "/gone.desktop", "gone\n", 0604, 1100000000);
  WriteWith(index + "/cache", "cache\n", 0644, 1200000000);
  WriteWith(index + "/other", "not the tool's\n", 0664, 1300000000);
  const auto before = Snapshot(dir);

  TFileTransaction run;
  ASSERT_TRUE(run.Stage(dir + "/entry.desktop", "changed\n"));
  ASSERT_TRUE(run.Stage(dir + "/new/entry.desktop", "new\n"));
  ASSERT_TRUE(run.CommitStaged());
  ASSERT_TRUE(run.Remove(dir + "/gone.desktop"));
  ASSERT_TRUE(run.KeepBeforeTool({index}, "cache"));
  // What a tool does: its index rewritten in place and restricted, and a
  // new file beside it.
  WriteWith(index + "/cache", "rewritten\n", 0600, 1400000000);
  testenv::WriteFileBytes(index + "/cache.new", "x");
  ASSERT_NE(Snapshot(dir), before);

  EXPECT_EQ(run.Rollback(), "");
  EXPECT_EQ(Snapshot(dir), before);
}

TEST(FileTransactionTest, AToolPastItsDeadlineIsKilledWithItsGroup) {
  const std::string dir = testenv::MakeTempDir("tool-deadline");
  const std::string record = dir + "/tool.run", pids = dir + "/pids";
  const auto start = std::chrono::steady_clock::now();
  const TToolOutcome outcome =
      RunTool({"sh", "-c", "sleep 1000 & echo $! >" + pids + "; wait", "sh"}, 1, record);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(outcome.Kind, TToolOutcome::TimedOut);
  EXPECT_GE(took, std::chrono::seconds(1));
  EXPECT_LT(took, std::chrono::seconds(5));
  const std::string child = testenv::ReadFileBytes(pids);
  ASSERT_FALSE(child.empty());
  const pid_t pid = std::stoi(child);
  EXPECT_FALSE(Runs(pid)) << "the tool's child was left running";
  if (Runs(pid)) kill(pid, SIGKILL);
  EXPECT_FALSE(fs::exists(record));
}

TEST(FileTransactionTest, AFailedToolSaysHowItEndedAndItsLastLines) {
  const std::string record = testenv::MakeTempDir("tool-ends") + "/tool.run";
  const struct {
    const char* Script;
    TToolOutcome::TKind Kind;
    const char* Text;
  } cases[] = {
      {"exit 0", TToolOutcome::Succeeded, ""},
      {"exit 3", TToolOutcome::Failed, "exited with status 3"},
      {"kill -KILL $$", TToolOutcome::Failed, "ended by signal 9 (Killed)"},
      {"echo one >&2; echo two >&2; echo three >&2; kill -TERM $$", TToolOutcome::Failed,
       "ended by signal 15 (Terminated), saying \"two\" and \"three\""},
      {"echo reason >&2; exit 1", TToolOutcome::Failed, "exited with status 1, saying \"reason\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Script);
    const TToolOutcome outcome = RunTool({"sh", "-c", c.Script}, 10, record);
    EXPECT_EQ(outcome.Kind, c.Kind);
    EXPECT_EQ(outcome.Text, c.Text);
    EXPECT_FALSE(fs::exists(record));
  }
}

TEST(FileTransactionTest, AToolLeftBehindIsEndedOnlyWhenItCarriesTheMarkOfItsRun) {
  const std::string dir = testenv::MakeTempDir("tool-left");
  const std::string mark = "0123456789abcdef01234567";
  const struct {
    const char* Case;
    std::string Environment;  // of the left process
    bool Ended;
  } cases[] = {
      {"the run's tool", "PELORANT_TOOL_RUN=" + mark, true},
      {"another run's tool", "PELORANT_TOOL_RUN=ffffffffffffffffffffffff", false},
      {"a process without a mark", "OTHER=1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      setpgid(0, 0);
      char* argv[] = {const_cast<char*>("sleep"), const_cast<char*>("30"), nullptr};
      char* env[] = {const_cast<char*>(c.Environment.c_str()), nullptr};
      execve("/bin/sleep", argv, env);
      _exit(127);
    }
    // Once it runs sleep, its environment is the one given.
    for (int i = 0; i < 500 && testenv::ReadFileBytes("/proc/" + std::to_string(pid) + "/comm") != "sleep\n"; ++i)
      usleep(10000);
    const std::string record = dir + "/tool.run";
    testenv::WriteFileBytes(record, mark + "\n");
    EndToolLeftBehind(record);
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 20 && !ended; ++i) {
      ended = waitpid(pid, &status, WNOHANG) == pid;
      if (!ended) usleep(10000);
    }
    EXPECT_EQ(ended, c.Ended);
    if (ended) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    } else {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    EXPECT_FALSE(fs::exists(record));
  }
}

}  // namespace
