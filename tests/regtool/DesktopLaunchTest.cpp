// Every desktop entry a registration run writes is one that GLib, as the
// desktop's file managers use it, loads and launches with the file; a run
// that cannot write such an entry fails and writes nothing.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "RegToolTestSupport.h"
#include "TestEnv.h"
#include "platform/DesktopVerbs.h"
#include "platform/Registry.h"

namespace fs = std::filesystem;

namespace {

// Launches entry with file through GLib and returns the argument the program
// received ("<not started>" when it did not run within a few seconds).
std::string LaunchedWith(const std::string& entry, const std::string& file, const std::string& record) {
  fs::remove(record);
  setenv("LAUNCH_RECORD", record.c_str(), 1);
  const std::string cmd = "gio launch " + ShellQuoted(entry) + " " + ShellQuoted(file) + " >/dev/null 2>&1";
  const int status = system(cmd.c_str());
  unsetenv("LAUNCH_RECORD");
  if (status != 0) return "<not loaded>";
  // gio returns once the program is started, not when it is done.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    if (fs::exists(record)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      return testenv::ReadFileBytes(record);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return "<not started>";
}

TEST_F(TRegToolTest, EveryEntryWrittenLaunchesWithGLibOrTheRunFailsWritingNothing) {
  if (!HaveTool("gio")) GTEST_SKIP() << "gio missing";
  SetDatabaseUpdateRunner({});  // the real indexes, as the desktop reads them
  std::string noExec = MakeProgram("plain", "Pelorant");
  fs::permissions(noExec, fs::perms::owner_read | fs::perms::owner_write);
  MakeProgram("", "Pelorant-rel");
  const struct {
    std::string Caption;
    std::string Program;  // relative ones are taken from the case's folder
    bool Registered;
    std::string Name;  // the entry's Name line when registered
  } cases[] = {
      {"Open with Analyzer", FProgram, true, "Open with Analyzer"},
      {"Open", MakeProgram("odd `$HOME` \\back 'q' ;&| $(touch x)", "Pelorant"), true, "Open"},
      {"\xC3\x96" "ffnen mit \xE2\x82\xAC", MakeProgram("\xC3\x9Cnic\xC3\xB6" "de", "Pelorant"), true,
       "\xC3\x96" "ffnen mit \xE2\x82\xAC"},
      {"Caf\xE9 Latin-1", FProgram, true, "Caf\xC3\xA9 Latin-1"},  // not UTF-8: read as Latin-1
      {" Say \"hi\" for 100% `now` $USER", FProgram, true, "\\sSay \"hi\" for 100% `now` $USER"},
      {"Open", "Pelorant-rel", true, "Open"},
      {"Open", MakeProgram("pct 100%", "Pelorant"), false, ""},
      {"Open", MakeProgram("caf\xE9", "Pelorant"), false, ""},
      {"Open", noExec, false, ""},
      {"Open", "missing-rel", false, ""},
  };
  const std::string trace = FRoot + "/a trace 'file'.cap";
  testenv::WriteFileBytes(trace, "x");
  const std::string cwd = fs::current_path();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Caption + " / " + c.Program);
    StartAfresh();
    fs::current_path(FRoot);
    int status = Run({c.Caption, c.Program, FLog});
    fs::current_path(cwd);
    if (!c.Registered) {
      ExpectNothingRegistered(status);
      continue;
    }
    ASSERT_EQ(status, vsAllRegistered);
    std::vector<std::string> entries;
    for (const auto& e : fs::directory_iterator(FData + "/applications"))
      if (e.path().extension() == ".desktop") entries.push_back(e.path());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(LaunchedWith(entries[0], trace, FRoot + "/launched"), trace);
    EXPECT_NE(testenv::ReadFileBytes(entries[0]).find("\nName=" + c.Name + "\n"), std::string::npos);
    if (HaveTool("desktop-file-validate")) {
      EXPECT_EQ(system(("desktop-file-validate " + ShellQuoted(entries[0]) + " >/dev/null").c_str()), 0);
    }
  }
  EXPECT_FALSE(fs::exists(FRoot + "/x")) << "nothing in a path runs as a command";
}

TEST_F(TRegToolTest, AFullOrReadOnlyDataFolderLeavesTheEarlierEntriesAndIndexAsTheyWere) {
  for (const char* tool : {"gio", "update-desktop-database"})
    if (!HaveTool(tool)) GTEST_SKIP() << tool << " missing";
  const std::string prefix = PrivateMountPrefix(FRoot);
  if (prefix.empty())
    GTEST_SKIP() << "no mount namespace can be made here (needs root with CAP_SYS_ADMIN or user namespaces)";
  const std::string tool = PELORANT_BINARY_DIR "/regtool/VostrelProject";
  // On a small file system of its own, one verb is registered; then the
  // folder is filled up, or mounted read-only (which holds for root too),
  // and a second verb is tried. Standard error gets only the program's own
  // lines and those of the tools it runs, not the offscreen toolkit's
  // warnings.
  const char* script = R"(
export QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES=default.warning=false
mount -t tmpfs -o size=1m tmpfs "$XDG_DATA_HOME" || exit 9
apps="$XDG_DATA_HOME/applications"
"$1" First "$2" "$3/first.log" 2>"$3/first.err"; echo $? >"$3/first.status"
cp "$apps/mimeinfo.cache" "$3/before.cache"; ls -A "$apps" >"$3/before.files"
gio mime application/x-pelorant-an1 >"$3/before.gio" 2>&1
if [ "$4" = full ]; then dd if=/dev/zero of="$XDG_DATA_HOME/filler" bs=4k 2>/dev/null
else mount --bind "$XDG_DATA_HOME" "$XDG_DATA_HOME" && mount -o remount,bind,ro "$XDG_DATA_HOME" || exit 9; fi
"$1" Second "$2" "$3/second.log" 2>"$3/second.err"; echo $? >"$3/second.status"
cp "$apps/mimeinfo.cache" "$3/after.cache"; ls -A "$apps" >"$3/after.files"
gio mime application/x-pelorant-an1 >"$3/after.gio" 2>&1
)";
  testenv::WriteFileBytes(FRoot + "/case.sh", script);
  const struct {
    const char* Kind;
    const char* Reason;
  } cases[] = {{"full", "No space left on device"}, {"read-only", "Read-only file system"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Kind);
    fs::remove_all(FConfig);
    fs::remove_all(FData);
    fs::create_directories(FData);
    const std::string out = FRoot + "/" + c.Kind;
    fs::create_directories(out);
    const std::string cmd = prefix + " sh " + ShellQuoted(FRoot + "/case.sh") + " " + ShellQuoted(tool) + " " +
                            ShellQuoted(FProgram) + " " + ShellQuoted(out) + " " + c.Kind;
    ASSERT_EQ(system(cmd.c_str()), 0);
    auto read = [&](const char* name) { return testenv::ReadFileBytes(out + "/" + name); };
    ASSERT_EQ(read("first.status"), "0\n") << read("first.err");
    const std::string entry = DesktopEntryFileName("First");
    ASSERT_NE(read("before.cache").find("application/x-pelorant-an1=" + entry), std::string::npos);
    ASSERT_NE(read("before.gio").find("Registered applications:\n\t" + entry + "\n"), std::string::npos)
        << read("before.gio");

    EXPECT_EQ(read("second.status"), "1\n");
    EXPECT_EQ(read("second.err"), "VostrelProject: the desktop entries could not be made: cannot write " + FData +
                                      "/applications/" + DesktopEntryFileName("Second") + ": " + c.Reason + "\n");
    EXPECT_EQ(read("after.cache"), read("before.cache"));
    EXPECT_EQ(read("after.files"), read("before.files"));
    EXPECT_EQ(read("after.gio"), read("before.gio"));
  }
}

TEST_F(TRegToolTest, AnIndexThatCannotBeUpdatedIsReportedInTheToolsOwnLine) {
  if (!HaveTool("update-desktop-database")) GTEST_SKIP() << "update-desktop-database missing";
  // A folder in the index's place: the entry is written, the update fails,
  // and the entry goes again, as no index lists it.
  fs::create_directories(FData + "/applications/mimeinfo.cache");
  const std::string err = FRoot + "/stderr.txt";
  const std::string cmd = "QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES=default.warning=false " +
                          ShellQuoted(PELORANT_BINARY_DIR "/regtool/VostrelProject") + " Open " +
                          ShellQuoted(FProgram) + " " + ShellQuoted(FLog) + " 2>" + ShellQuoted(err);
  const int status = system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), vsSomeFailed);
  const std::string apps = FData + "/applications";
  EXPECT_EQ(testenv::ReadFileBytes(err), "VostrelProject: the desktop entries could not be made: "
                                         "update-desktop-database failed on " + apps +
                                             ", exited with status 1, saying \"The databases in [" + apps +
                                             "] could not be updated.\"; the entries and indexes are as before\n");
  EXPECT_FALSE(fs::exists(FData + "/applications/" + DesktopEntryFileName("Open")));
  EXPECT_TRUE(fs::is_directory(FData + "/applications/mimeinfo.cache"));
}

}  // namespace
