// A tool run is bounded, ends its whole group, says how the tool ended, and
// leaves a record by which a later run ends only the tools of its own run.
#include "platform/ToolRun.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <csignal>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "TestEnv.h"

namespace fs = std::filesystem;

namespace {

// The state letter stands two characters after the last ')' of the stat line. The search runs from
// the end because the name in brackets may itself hold one: "42 (a) b) S 1" gives S. A killed
// process not yet waited for is a zombie, Z, and counts as ended.
bool Runs(pid_t pid) {
  const std::string stat = testenv::ReadFileBytes("/proc/" + std::to_string(pid) + "/stat");
  const size_t name = stat.rfind(')');
  return name != std::string::npos && name + 2 < stat.size() && stat[name + 2] != 'Z';
}

TEST(ToolRunTest, AToolPastItsDeadlineIsKilledWithItsGroup) {
  const std::string dir = testenv::MakeTempDir("tool-deadline");
  const std::string record = dir + "/tool.run", pids = dir + "/pids";
  const auto start = std::chrono::steady_clock::now();
  // The shell starts a sleep, notes its process id from $! and waits for it, so both outlast the
  // limit of one second. Ending the shell alone would leave the sleep running.
  const TToolOutcome outcome =
      RunTool({"sh", "-c", "sleep 1000 & echo $! >" + pids + "; wait", "sh"}, 1, record);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(outcome.Kind, TToolOutcome::TimedOut);
  // The lower bound shows that the tool was given its full second, the upper one that the run did
  // not wait for the sleep.
  EXPECT_GE(took, std::chrono::seconds(1));
  EXPECT_LT(took, std::chrono::seconds(10));
  const std::string child = testenv::ReadFileBytes(pids);
  ASSERT_FALSE(child.empty());
  const pid_t pid = std::stoi(child);
  EXPECT_FALSE(Runs(pid)) << "the tool's child was left running";
  // Cleans up after a failed check, so that the sleep does not outlive the test.
  if (Runs(pid)) kill(pid, SIGKILL);
  EXPECT_FALSE(fs::exists(record));
}

// The running processes whose environment holds entry.
std::vector<pid_t> Carrying(const std::string& entry) {
  std::vector<pid_t> found;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename();
    // Only the all-digit names under /proc are processes; the others are files and folders of the
    // system.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // Entries in environ end with a zero byte, and one is put in front so that the first entry is
    // framed like the rest. The search for the framed entry then matches whole entries only: "A=1"
    // is not found in "BA=1" or "A=12".
    const std::string env = std::string(1, '\0') + testenv::ReadFileBytes(e.path().string() + "/environ");
    if (env.find(std::string(1, '\0') + entry + std::string(1, '\0')) != std::string::npos) found.push_back(std::stoi(name));
  }
  return found;
}

// A child in a session of its own is outside the tool's process group, so a signal to the group
// misses it. What still ties it to the run is the variable PELORANT_TOOL_RUN it inherited.
TEST(ToolRunTest, AChildThatLeftTheToolsGroupIsEndedByTheRunsMark) {
  const struct {
    const char* Case;
    const char* Rest;  // what the tool does once its child is in a session of its own
    TToolOutcome::TKind Kind;
  } cases[] = {
      {"the tool exits", "exit 0", TToolOutcome::Succeeded},
      {"the tool hangs past its limit", "exec sleep 60", TToolOutcome::TimedOut},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    const std::string dir = testenv::MakeTempDir("tool-session");
    const std::string record = dir + "/tool.run", mark = dir + "/mark", moved = dir + "/moved";
    // The order matters: the mark is written first, then the child moves to its own session and
    // only then makes the file "moved". The tool waits for that file, so it cannot end while the
    // child is still in its group.
    const std::string script = "echo \"$PELORANT_TOOL_RUN\" >'" + mark + "'; setsid sh -c ': >\"$0\"; exec sleep 60' '" +
                               moved + "' & while [ ! -e '" + moved + "' ]; do sleep 0.01; done; " + c.Rest;
    const TToolOutcome outcome = RunTool({"sh", "-c", script}, 2, record);
    EXPECT_EQ(outcome.Kind, c.Kind) << outcome.Text;
    const std::string runMark = testenv::ReadFileBytes(mark);
    // The mark has 24 characters and echo adds a newline, which substr drops below.
    ASSERT_EQ(runMark.size(), 25u);
    const std::vector<pid_t> left = Carrying("PELORANT_TOOL_RUN=" + runMark.substr(0, 24));
    EXPECT_TRUE(left.empty()) << "a process of the run was left running";
    for (pid_t pid : left) kill(pid, SIGKILL);
    EXPECT_FALSE(fs::exists(record));
  }
}

// The text gives the exit status or the signal, then at most the last two lines of the error
// output: of "one", "two" and "three" only the last two are quoted. A tool that succeeds has no
// text.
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

// The left process is started by the test and the record written by hand, so the mark in the
// environment is all that links them. It must match as a whole entry, in name and in value.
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
      {"another variable that ends in the mark's name", "OTHER_PELORANT_TOOL_RUN=" + mark, false},
      {"the mark with one more digit", "PELORANT_TOOL_RUN=" + mark + "0", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // A group of its own keeps a signal meant for the process's group away from the test.
      setpgid(0, 0);
      char* argv[] = {const_cast<char*>("sleep"), const_cast<char*>("30"), nullptr};
      char* env[] = {const_cast<char*>(c.Environment.c_str()), nullptr};
      execve("/bin/sleep", argv, env);
      // Reached only if execve fails. _exit ends the child without running the test program's exit
      // handlers a second time.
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
    // Waits up to 20 times 10 ms, as a killed process may take a moment to end. For a process that
    // should survive, the loop runs its full length.
    for (int i = 0; i < 20 && !ended; ++i) {
      ended = waitpid(pid, &status, WNOHANG) == pid;
      if (!ended) usleep(10000);
    }
    EXPECT_EQ(ended, c.Ended);
    if (ended) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    } else {
      // A process that was rightly spared is ended and waited for here, or it would sleep on for
      // up to 30 seconds.
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    // The record goes in every case, even when no process carried its mark.
    EXPECT_FALSE(fs::exists(record));
  }
}

// The record is first written under a temporary name, record + ".new". A link waiting there must
// be replaced and not opened, or the mark would land in the file it points to.
TEST(ToolRunTest, ALinkAtTheRecordsTemporaryNameIsNotWrittenThroughAndNeitherNameIsLeft) {
  for (const bool symbolic : {true, false}) {
    SCOPED_TRACE(symbolic ? "a symbolic link" : "a hard link");
    const std::string dir = testenv::MakeTempDir("tool-record-link");
    const std::string record = dir + "/index-tool.run", temp = record + ".new", target = dir + "/another's";
    testenv::WriteFileBytes(target, "known bytes\n");
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    struct stat before {};
    ASSERT_EQ(stat(target.c_str(), &before), 0);
    // The hard link is the harder case: it is a regular file like any other, and truncating it
    // would empty the target, which shares its inode.
    ASSERT_EQ(symbolic ? symlink(target.c_str(), temp.c_str()) : link(target.c_str(), temp.c_str()), 0);

    const TToolOutcome outcome = RunTool({"true"}, 10, record);
    EXPECT_EQ(outcome.Kind, TToolOutcome::Succeeded) << outcome.Text;
    struct stat after {};
    ASSERT_EQ(stat(target.c_str(), &after), 0);
    EXPECT_EQ(testenv::ReadFileBytes(target), "known bytes\n");
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_ino, before.st_ino);
    // symlink_status looks at the name itself, so a link whose target is gone would still be
    // found.
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(record)));
  }
}

TEST(ToolRunTest, ARunThatCannotBeNotedStartsNoToolAndSaysWhy) {
  const struct {
    const char* Case;
    const char* Folder;  // made at this name beside the record
    const char* Reason;
  } cases[] = {
      {"a folder at the record's temporary name", "index-tool.run.new", "File exists"},
      {"a folder holding a file at the record's name", "index-tool.run/x", "Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    const std::string dir = testenv::MakeTempDir("tool-unnoted");
    const std::string record = dir + "/index-tool.run", started = dir + "/started";
    // Parents are made too, so "index-tool.run/x" leaves a folder that is not empty at the
    // record's own name, which a rename cannot replace.
    fs::create_directories(dir + "/" + c.Folder);
    // In a child of its own, so that any process the run started is seen
    // as that child's child, ended or not.
    std::fflush(stdout);
    // Standard output was flushed just before, since text still in the buffer would be copied into
    // the child and printed twice.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The script makes the file "started", which gives a second sign, checked by the parent,
      // that the tool ran.
      const TToolOutcome outcome = RunTool({"sh", "-c", ": >\"$0\"", started}, 10, record);
      EXPECT_EQ(outcome.Kind, TToolOutcome::NotStarted);
      EXPECT_EQ(outcome.Text, "its run cannot be noted in " + record + ": " + c.Reason);
      int status = 0;
      const pid_t child = waitpid(-1, &status, WNOHANG);
      // With no child at all waitpid gives -1 and ECHILD. It would give 0 for a tool still running
      // and its process id for one that had ended.
      EXPECT_TRUE(child == -1 && errno == ECHILD) << "a tool was started";
      std::fflush(stdout);
      // Failures noted in the child are unknown to the parent's copy of the test, so they are
      // passed on as exit status 1.
      _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the run failed its checks";
    EXPECT_FALSE(fs::exists(started));
    // What stood in the way must still be there: the run gives up and does not clear the folder.
    EXPECT_TRUE(fs::is_directory(dir + "/" + c.Folder));
  }
}

}  // namespace
