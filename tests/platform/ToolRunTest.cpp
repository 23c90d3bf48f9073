// A tool run is bounded, ends its whole group, says how the tool ended, and
// leaves a record by which a later run ends only the tools of its own run.
#include "platform/ToolRun.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TestEnv.h"

namespace fs = std::filesystem;

namespace {

bool Runs(pid_t pid) {
  const std::string stat = testenv::ReadFileBytes("/proc/" + std::to_string(pid) + "/stat");
  const size_t name = stat.rfind(')');
  return name != std::string::npos && name + 2 < stat.size() && stat[name + 2] != 'Z';
}

TEST(ToolRunTest, AToolPastItsDeadlineIsKilledWithItsGroup) {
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

TEST(ToolRunTest, AFailedToolSaysHowItEndedAndItsLastLines) {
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

TEST(ToolRunTest, AToolLeftBehindIsEndedOnlyWhenItCarriesTheMarkOfItsRun) {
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
