// A file transaction stands as a whole or is undone byte for byte.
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
      // A folder counts by name alone: making or removing an entry in it moves its modification
      // time, so comparing that would report a difference the entries themselves do not have.
      out[name] = "<folder>";
      continue;
    }
    // Nanoseconds are part of the text, so a file put back with its time cut to whole seconds does
    // not compare equal.
    out[name] = testenv::ReadFileBytes(e.path()) + " mode " + std::to_string(st.st_mode & 07777) + " mtime " +
                std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
  }
  return out;
}

// Writes first and sets the times last, because the write itself would move them. A failed ASSERT
// returns from this helper only; the calling test carries on with the failure recorded.
void WriteWith(const std::string& path, const std::string& bytes, mode_t mode, time_t mtime) {
  testenv::WriteFileBytes(path, bytes);
  ASSERT_EQ(chmod(path.c_str(), mode), 0);
  // The first entry is the access time, the second the modification time, set a quarter of a
  // second past mtime so that a lost fraction shows in Snapshot.
  const struct timespec times[2] = {{mtime, 0}, {mtime, 250000000}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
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
  // The whole listing is compared, not just the two names, so a staging file left behind would
  // turn up as an extra key.
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (!e.is_directory()) files[fs::relative(e.path(), dir).string()] = testenv::ReadFileBytes(e.path());
  const std::map<std::string, std::string> expected = {{"old.desktop", "new\n"}, {"made/below/new.xml", "<x/>\n"}};
  EXPECT_EQ(files, expected);
  // The file was 0600 before the run and is expected as 0644 now: a commit does not carry over the
  // mode of the file it replaces.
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
  // Each file has its own mode and time, so a rollback that mixed two of them up would not match
  // this snapshot.
  const auto before = Snapshot(dir);

  TFileTransaction run;
  ASSERT_TRUE(run.Stage(dir + "/entry.desktop", "changed\n"));
  ASSERT_TRUE(run.Stage(dir + "/new/entry.desktop", "new\n"));
  ASSERT_TRUE(run.CommitStaged());
  ASSERT_TRUE(run.Remove(dir + "/gone.desktop"));
  // Has to come before the tool's writes, as the earlier bytes, mode and time can only be kept
  // while they are still on disk.
  ASSERT_TRUE(run.KeepBeforeTool({index}, "cache"));
  // What a tool does: its index rewritten in place and restricted, and a
  // new file beside it.
  WriteWith(index + "/cache", "rewritten\n", 0600, 1400000000);
  testenv::WriteFileBytes(index + "/cache.new", "x");
  // Without this, a run that changed nothing would pass the final comparison too.
  ASSERT_NE(Snapshot(dir), before);

  EXPECT_EQ(run.Rollback(), "");
  EXPECT_EQ(Snapshot(dir), before);
}

TEST(FileTransactionTest, AnotherRunsSweepDuringARunLeavesItsKeptFilesToPutBack) {
  enum TChange { Replaced, Removed, RewrittenByATool };
  const struct {
    const char* Case;
    TChange Change;
  } cases[] = {
      {"an entry replaced", Replaced},
      {"an entry removed", Removed},
      {"an index a tool rewrote", RewrittenByATool},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    const std::string dir = testenv::MakeTempDir("transaction-sweep");
    const std::string entry = dir + "/entry.desktop";
    WriteWith(entry, "earlier\n", 0640, 1000000000);
    const auto before = Snapshot(dir);

    TFileTransaction run;
    if (c.Change == Replaced) {
      ASSERT_TRUE(run.Stage(entry, "new\n"));
      ASSERT_TRUE(run.CommitStaged());
    } else if (c.Change == Removed) {
      // Removal takes effect at once, with no CommitStaged, so the rollback has to bring the entry
      // back from what the run kept.
      ASSERT_TRUE(run.Remove(entry));
    } else {
      // The name given is "entry" while the file is entry.desktop, and the file is still expected
      // back.
      ASSERT_TRUE(run.KeepBeforeTool({dir}, "entry"));
      WriteWith(entry, "rewritten\n", 0600, 1100000000);
    }
    // The other run, a process of its own, sweeps the same folder.
    const pid_t other = fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
      TFileTransaction::RemoveStaleHiddenFiles(dir);
      // Leaves without running destructors, so the child's copy of run never acts on the folder
      // the parent is still working in.
      _exit(0);
    }
    int status = 0;
    // Waiting here puts the whole sweep before the rollback; otherwise the rollback could finish
    // first and the case would prove nothing.
    ASSERT_EQ(waitpid(other, &status, 0), other);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    EXPECT_EQ(run.Rollback(), "");
    EXPECT_EQ(Snapshot(dir), before);
  }
}

}  // namespace
