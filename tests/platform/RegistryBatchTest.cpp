// Saving hives: one save per batch, and saves that keep what other
// processes wrote to the same file in between.
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "HiveFixture.h"
#include "TestEnv.h"
#include "platform/Folders.h"
#include "platform/Registry.h"

namespace {

namespace fs = std::filesystem;

// Counts saves through the save hook and can make them fail: a hook that returns false ends the
// save as failed, with the hive file unchanged.
class RegistryBatchTest : public testenv::THiveTest {
 protected:
  void SetUp() override {
    THiveTest::SetUp();
    // The hook works on the fixture's own members through this, so it may run only while the
    // fixture lives.
    SetRegistrySaveHook([this](const std::string&) {
      ++FSaves;
      return !FFailSaves;
    });
  }
  int FSaves = 0;
  bool FFailSaves = false;
};

// Reads through a fresh TRegistry, so the answer comes from the selected cache and not from a key
// the caller has open. A missing key and a missing value both give nullopt.
std::optional<std::string> Stored(const std::string& key, const std::string& name) {
  TRegistry reg;
  if (!reg.OpenKeyReadOnly(key)) return std::nullopt;
  return reg.ReadString(name);
}

bool KeyStored(const std::string& key) { return TRegistry().KeyExists(key); }

// Eighty values in eight sections cost one save of the user's hive. The Commit of the inner batch
// reports success but writes nothing while the outer batch is open.
TEST_F(RegistryBatchTest, WritesOfABatchAreSavedOnceWhenTheOutermostBatchEnds) {
  {
    TRegistryBatch batch;
    {
      TRegistryBatch inner;
      TRegistry reg;
      for (int section = 0; section < 8; ++section) {
        ASSERT_TRUE(reg.OpenKey("\\Software\\Batch\\Section " + std::to_string(section), true));
        for (int i = 0; i < 10; ++i) ASSERT_TRUE(reg.WriteString("Value " + std::to_string(i), "v"));
      }
      EXPECT_TRUE(inner.Commit());
    }
    // A second hive in the same outer batch, so that its commit has two files to save.
    TRegistry machine(THive::LocalMachine);
    ASSERT_TRUE(machine.OpenKey("\\Software\\Batch", true));
    ASSERT_TRUE(machine.WriteInteger("Other hive", 1));
    EXPECT_EQ(FSaves, 0);
    EXPECT_FALSE(fs::exists(HivePath()));
    EXPECT_TRUE(TRegistry().KeyExists("\\Software\\Batch\\Section 7"));  // seen before the save
    EXPECT_TRUE(batch.Commit());
    EXPECT_EQ(FSaves, 2);  // one per hive file
    // Nothing is pending after a commit: a second one succeeds without a save, and the end of the
    // batch adds none either.
    EXPECT_TRUE(batch.Commit());
  }
  EXPECT_EQ(FSaves, 2);
  {
    TRegistryBatch nothingWritten;
  }
  EXPECT_EQ(FSaves, 2);

  // Drops what is in memory, so the reads below show what reached the file.
  ResetRegistryCache();
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\Software\\Batch\\Section 7"));
  EXPECT_EQ(reg.GetValueNames().size(), 10u);
  EXPECT_EQ(Stored("\\Software\\Batch\\Section 0", "Value 0"), "v");
}

TEST_F(RegistryBatchTest, FailedBatchLeavesTheFileAndDropsItsChanges) {
  // The batch below makes a change of each kind, a value overwritten, added and deleted, a key
  // deleted and one created, as each has to be taken back when the save fails.
  WriteHive(
      "[HKEY_CURRENT_USER\\Software\\App]\n\"Old\"=\"old\"\n\"Doomed\"=\"d\"\n"
      "[HKEY_CURRENT_USER\\Software\\App\\Child]\n\"In child\"=\"c\"\n");
  const std::string file = testenv::ReadFileBytes(HivePath());
  FFailSaves = true;
  {
    TRegistryBatch batch;
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\App", false));
    ASSERT_TRUE(reg.WriteString("Old", "new"));
    ASSERT_TRUE(reg.WriteString("Added", "a"));
    ASSERT_TRUE(reg.DeleteValue("Doomed"));
    ASSERT_TRUE(reg.DeleteKey("Child"));
    ASSERT_TRUE(reg.OpenKey("Made\\Deeper", true));
    ASSERT_TRUE(reg.WriteString("In made", "m"));
    // The new Child is empty; taking the batch back has to restore the old key with its value, not
    // leave this one.
    ASSERT_TRUE(reg.OpenKey("\\Software\\App\\Child", true));  // made again after its deletion
    // The first Commit tries the save and fails. The second makes no new attempt, so FSaves stays
    // at 1, but still reports the failure.
    EXPECT_FALSE(batch.Commit());
    EXPECT_FALSE(batch.Commit());
  }
  EXPECT_EQ(FSaves, 1);
  EXPECT_EQ(testenv::ReadFileBytes(HivePath()), file);
  // The cache holds what the file holds.
  EXPECT_EQ(Stored("\\Software\\App", "Old"), "old");
  EXPECT_EQ(Stored("\\Software\\App", "Doomed"), "d");
  EXPECT_FALSE(Stored("\\Software\\App", "Added"));
  EXPECT_EQ(Stored("\\Software\\App\\Child", "In child"), "c");
  EXPECT_FALSE(KeyStored("\\Software\\App\\Made"));

  // The next batch saves only its own changes.
  FFailSaves = false;
  {
    TRegistryBatch batch;
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\App", false));
    ASSERT_TRUE(reg.WriteString("Later", "l"));
    EXPECT_TRUE(batch.Commit());
  }
  ResetRegistryCache();
  EXPECT_EQ(Stored("\\Software\\App", "Later"), "l");
  EXPECT_EQ(Stored("\\Software\\App", "Old"), "old");
  // Added would turn up here if the failed batch's changes had been carried into this save.
  EXPECT_FALSE(Stored("\\Software\\App", "Added"));
}

// Two caches stand for two processes that read the same hive file, each
// saving a batch of its own changes.
void ChangesOfFirst() {
  // Works on the cache selected last. A failing ASSERT_TRUE returns from this helper only, and the
  // test goes on to its own checks.
  TRegistryBatch batch;
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("\\Software\\App", false));
  ASSERT_TRUE(reg.WriteString("First", "1"));
  ASSERT_TRUE(reg.WriteString("Both", "first"));
  ASSERT_TRUE(reg.DeleteKey("Doomed"));
  ASSERT_TRUE(batch.Commit());
}

void ChangesOfSecond() {
  TRegistryBatch batch;
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("\\Software\\App", false));
  ASSERT_TRUE(reg.WriteString("Second", "2"));
  // The one value name that both helpers write, so the two saves meet on it.
  ASSERT_TRUE(reg.WriteString("Both", "second"));
  ASSERT_TRUE(reg.DeleteValue("Gone"));
  ASSERT_TRUE(reg.OpenKey("Made", true));
  ASSERT_TRUE(batch.Commit());
}

TEST_F(RegistryBatchTest, TwoWritersOfOneFileKeepEachOthersChangesInEitherOrder) {
  for (bool firstSavesFirst : {true, false}) {
    SCOPED_TRACE(firstSavesFirst ? "first saves first" : "second saves first");
    WriteHive(
        "[HKEY_CURRENT_USER\\Software\\App]\n\"Base\"=\"b\"\n\"Both\"=\"base\"\n\"Gone\"=\"g\"\n"
        "[HKEY_CURRENT_USER\\Software\\App\\Doomed\\Below]\n\"V\"=\"v\"\n");
    // Both read the file before either saves.
    SelectRegistryCache(0);
    // Asking for a key loads the hive into the selected cache. The file has a section for
    // Doomed\Below only, and Doomed exists as its parent.
    ASSERT_TRUE(KeyStored("\\Software\\App\\Doomed"));
    SelectRegistryCache(1);
    ASSERT_TRUE(KeyStored("\\Software\\App\\Doomed"));
    SelectRegistryCache(firstSavesFirst ? 0 : 1);
    ChangesOfFirst();
    SelectRegistryCache(firstSavesFirst ? 1 : 0);
    ChangesOfSecond();
    // The later saver sees the union at once.
    EXPECT_EQ(Stored("\\Software\\App", "First"), "1");

    ResetRegistryCache();
    EXPECT_EQ(Stored("\\Software\\App", "Base"), "b");
    EXPECT_EQ(Stored("\\Software\\App", "First"), "1");
    EXPECT_EQ(Stored("\\Software\\App", "Second"), "2");
    EXPECT_EQ(Stored("\\Software\\App", "Both"), "second");  // the last save's
    EXPECT_FALSE(Stored("\\Software\\App", "Gone"));
    // The cache that deleted Gone had loaded Doomed before the other one deleted it; its save must
    // not put the key back.
    EXPECT_FALSE(KeyStored("\\Software\\App\\Doomed"));
    EXPECT_TRUE(KeyStored("\\Software\\App\\Made"));
  }

  // A key deleted by the later saver stays deleted over the file the other
  // writer saved meanwhile, a value written into that key included.
  WriteHive("[HKEY_CURRENT_USER\\Software\\App\\Doomed]\n\"V\"=\"v\"\n");
  SelectRegistryCache(0);
  ASSERT_TRUE(KeyStored("\\Software\\App\\Doomed"));
  SelectRegistryCache(1);
  ASSERT_TRUE(KeyStored("\\Software\\App\\Doomed"));
  SelectRegistryCache(0);
  {
    // Without a TRegistryBatch each change is saved at once, so Written and Kept are in the file
    // before the other cache deletes Doomed.
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\App\\Doomed", false));
    ASSERT_TRUE(reg.WriteString("Written", "a"));
    ASSERT_TRUE(reg.OpenKey("\\Software\\App", false));
    ASSERT_TRUE(reg.WriteString("Kept", "a"));
  }
  SelectRegistryCache(1);
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\App", false));
    ASSERT_TRUE(reg.DeleteKey("Doomed"));
  }
  ResetRegistryCache();
  EXPECT_FALSE(KeyStored("\\Software\\App\\Doomed"));
  EXPECT_EQ(Stored("\\Software\\App", "Kept"), "a");
}

TEST_F(RegistryBatchTest, AnotherProgramsRewriteOfTheFileIsKept) {
  WriteHive("[HKEY_CURRENT_USER\\Software\\App]\n\"Mine\"=\"old\"\n");
  // Fills the cache with the old content; without this the rewritten file would simply be read
  // fresh.
  ASSERT_EQ(Stored("\\Software\\App", "Mine"), "old");
  // An installer rewrites the file in place, without the lock.
  testenv::WriteFileBytes(HivePath(),
                          "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\App]\n"
                          "\"Mine\"=\"old\"\n\"Web Site\"=\"http://example.com/\"\n");
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("\\Software\\App", false));
  // The save takes in the file as it now stands, so Web Site can be read right after it through
  // the same object.
  ASSERT_TRUE(reg.WriteString("Mine", "new"));
  EXPECT_EQ(reg.ReadString("Web Site"), "http://example.com/");
  ResetRegistryCache();
  EXPECT_EQ(Stored("\\Software\\App", "Web Site"), "http://example.com/");
  EXPECT_EQ(Stored("\\Software\\App", "Mine"), "new");
}

// Each child saves its own values in many small batches, all at the same
// time as the other; no save may lose a value of the other process.
TEST_F(RegistryBatchTest, TwoProcessesSavingAtOnceLoseNothing) {
  // Takes out the counting hook: after a fork each process would count in its own copy of the
  // fixture.
  SetRegistrySaveHook({});
  constexpr int kRounds = 20;
  // Made before the fork, so that the children can open the key without creating it.
  TRegistry().OpenKey("\\Software\\Race", true);
  // A starting gate: both children block in read until the parent writes two bytes, one for each.
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  pid_t children[2];
  for (int child = 0; child < 2; ++child) {
    children[child] = fork();
    ASSERT_GE(children[child], 0);
    if (children[child] == 0) {
      // With its own copy of the write end open, a child would wait for ever if the parent died;
      // closed, read returns 0 and the child exits with 1.
      close(go[1]);
      char start;
      bool ok = read(go[0], &start, 1) == 1;
      // Drops the cache inherited through the fork, so the child starts from the file.
      ResetRegistryCache();
      for (int round = 0; round < kRounds && ok; ++round) {
        TRegistryBatch batch;
        TRegistry reg;
        // Last is the one name both children write. The others carry child and round, which makes
        // 2 * 20 = 40 values that have to survive.
        ok = reg.OpenKey("\\Software\\Race", false) &&
             reg.WriteInteger("Child " + std::to_string(child) + " round " + std::to_string(round), round) &&
             reg.WriteInteger("Last", child) && batch.Commit();
      }
      // _exit skips the exit handlers and destructors the child inherited from the test program.
      _exit(ok ? 0 : 1);
    }
  }
  close(go[0]);
  ASSERT_EQ(write(go[1], "go", 2), 2);
  close(go[1]);
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  ResetRegistryCache();
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\Software\\Race"));
  for (int child = 0; child < 2; ++child)
    for (int round = 0; round < kRounds; ++round)
      EXPECT_EQ(reg.ReadInteger("Child " + std::to_string(child) + " round " + std::to_string(round)), round)
          << child << " " << round;
  // The value depends on which child saved last, so it is not compared.
  EXPECT_TRUE(reg.ReadInteger("Last"));
}

}  // namespace
