// Every desktop entry a registration run writes is one that GLib, as the
// desktop's file managers use it, loads and launches with the file; a run
// that cannot write such an entry fails and writes nothing.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <unistd.h>

#include "RegToolTestSupport.h"
#include "TestEnv.h"
#include "platform/DesktopVerbs.h"
#include "platform/Registry.h"

namespace fs = std::filesystem;

namespace {

std::string ShellQuoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

bool HaveTool(const char* tool) {
  return system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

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
    fs::remove_all(FConfig);
    fs::remove_all(FData);
    ResetRegistryCache();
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

}  // namespace
