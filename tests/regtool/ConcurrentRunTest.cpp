// Two registrations of different captions at the same time, as two setup
// programs may run them: each keeps its verb in the hive and its desktop
// entry, and neither fails because of the other.
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

#include "RegToolTestSupport.h"
#include "TestEnv.h"
#include "platform/DesktopVerbs.h"
#include "platform/Registry.h"

namespace fs = std::filesystem;

namespace {

// One run's registry writes and publishing, as the tool makes them, for two
// of the extensions (one file type each, shared by both runs).
bool RegisterAndPublish(const std::string& caption, const std::string& program) {
  std::string verbKey = caption;
  for (char& c : verbKey) c = c == ' ' ? '_' : c;
  bool ok = true;
  {
    TRegistryBatch batch;
    TRegistry reg(THive::ClassesRoot);
    for (const std::string ext : {"cap", "trc"}) {
      ok = ok && reg.OpenKey("\\." + ext, true) && reg.WriteString("", ext + "File") &&
           reg.OpenKey("\\" + ext + "File\\Shell\\" + verbKey, true) && reg.WriteString("", caption) &&
           reg.OpenKey("Command", true) && reg.WriteString("", "\"" + program + "\" \"%1\"");
    }
    ok = batch.Commit() && ok;
  }
  return ok && PublishShellVerbs();
}

TEST_F(TRegToolTest, TwoRunsAtOnceKeepBothEntries) {
  SetDatabaseUpdateRunner({});  // the real updates, which must not collide either
  constexpr int kRounds = 30;
  const std::vector<std::string> captions = {"Open with Alpha", "Open with Beta"};
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    StartAfresh();
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    std::vector<pid_t> children;
    for (const std::string& caption : captions) {
      pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        close(go[1]);
        char start;
        bool ok = read(go[0], &start, 1) == 1;
        ResetRegistryCache();
        _exit(ok && RegisterAndPublish(caption, FProgram) ? 0 : 1);
      }
      children.push_back(pid);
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
    for (const std::string& caption : captions) {
      std::string verbKey = caption;
      for (char& c : verbKey) c = c == ' ' ? '_' : c;
      EXPECT_EQ(DefaultOf("capFile\\Shell\\" + verbKey), caption);
      EXPECT_TRUE(fs::exists(FData + "/applications/" + DesktopEntryFileName(verbKey))) << caption;
    }
    if (HasFailure()) break;
  }
}

}  // namespace
