// The program itself ended by a termination request (a logout's SIGHUP, a
// kill's SIGTERM, Ctrl+C's SIGINT): it ends within seconds, as that signal,
// with its settings and window placements written, whatever it was doing;
// a second request ends it at once; it sits out no wait of a read, and a
// dialog's unapplied change is not written. Started with SIGHUP ignored, a
// SIGHUP leaves it running. On an X server with a window manager it is also
// moved and given the About box, or the Server Ports dialog, from outside.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "HiveFixture.h"
#include "TestEnv.h"
#include "platform/Registry.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

// Generous for a loaded 2-core machine running the sanitizer build; the
// program itself takes well under a second.
constexpr auto kEndBound = 20s;
constexpr auto kStartBound = 60s;

const char* const kDisplayKey = "\\Software\\Orvo Group\\Pelorant\\4.03\\Display";
const char* const kRecentKey = "\\Software\\Orvo Group\\Pelorant\\Recent Files";
const char* const kPageSetupKey = "\\Software\\Orvo Group\\Pelorant\\PAGESETUP";

const std::string& SmallTrace() {
  static const std::string path =
      testenv::GeneratedTrace("small.snoop", "--frames 200 --clients 4 --servers 2 --seed 5");
  return path;
}

// Takes about a second to read in the optimised build, many in the sanitizer
// build; written once per run.
const std::string& MillionFrameTrace() {
  static const std::string path =
      testenv::GeneratedTrace("million.snoop", "--frames 1000000 --clients 4 --servers 2 --seed 6");
  return path;
}

// As the in-process termination test reads it.
const std::string& LongTrace() {
  static const std::string path =
      testenv::GeneratedTrace("long.snoop", "--frames 400000 --clients 6 --servers 3 --seed 3");
  return path;
}

bool WaitFor(const std::function<bool()>& condition, TClock::duration bound) {
  const auto deadline = TClock::now() + bound;
  while (!condition()) {
    if (TClock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Height, Left, Top, Width (little-endian 32-bit) and the state byte.
struct TPlace {
  int32_t Height, Left, Top, Width;
  uint8_t State;
};

std::optional<TPlace> StoredPlace(const char* window) {
  ResetRegistryCache();
  TRegistry reg(THive::CurrentUser);
  if (!reg.OpenKeyReadOnly(kDisplayKey)) return std::nullopt;
  const auto bytes = reg.ReadBinary(window);
  if (!bytes || bytes->size() != 17) return std::nullopt;
  auto int32At = [&](size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v |= uint32_t((*bytes)[at + i]) << (8 * i);
    return int32_t(v);
  };
  return TPlace{int32At(0), int32At(4), int32At(8), int32At(12), (*bytes)[16]};
}

std::optional<std::string> StoredRecentFile() {
  ResetRegistryCache();
  TRegistry reg(THive::CurrentUser);
  if (!reg.OpenKeyReadOnly(kRecentKey)) return std::nullopt;
  return reg.ReadString("0");
}

// Tells when a file is opened: the program opens its command-line trace only
// once its main window is up and its event loop runs.
class TOpenWatch {
 public:
  explicit TOpenWatch(const std::string& path) {
    FFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (FFd >= 0) inotify_add_watch(FFd, path.c_str(), IN_OPEN);
  }
  ~TOpenWatch() {
    if (FFd >= 0) close(FFd);
  }
  bool Wait(TClock::duration bound) {
    pollfd p{FFd, POLLIN, 0};
    const int ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(bound).count());
    return FFd >= 0 && poll(&p, 1, ms) == 1;
  }

 private:
  int FFd = -1;
};

// How the program is started: as it ships, or as the tests' variant that
// takes the test-only options; with SIGHUP ignored, as nohup starts it.
struct TStart {
  bool UnderTest = false;
  bool HangupIgnored = false;
};

// The program started with the test's environment (its settings folder and
// platform), standard error kept in a file, and the three signals at their
// default action, whatever the test runner left them at (SIGHUP ignored when
// asked, through a shell that then becomes the program).
class TProgram {
 public:
  explicit TProgram(const std::vector<std::string>& args, TStart start = {}) {
    FErrFile = testenv::MakeTempDir("program") + "/stderr";
    std::vector<std::string> argv;
    if (start.HangupIgnored) argv = {"/bin/sh", "-c", "trap '' HUP; exec \"$0\" \"$@\""};
    argv.push_back(PELORANT_BINARY_DIR + std::string(start.UnderTest ? "/app/PelorantUnderTest" : "/app/Pelorant"));
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, FErrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    for (int s : {SIGTERM, SIGHUP, SIGINT}) sigaddset(&defaults, s);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    if (posix_spawn(&FPid, cargv[0], &files, &attr, cargv.data(), environ) != 0) FPid = -1;
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attr);
  }
  ~TProgram() {
    if (FPid > 0 && !FStatus) {
      kill(FPid, SIGKILL);
      waitpid(FPid, nullptr, 0);
    }
  }
  pid_t Pid() const { return FPid; }
  void Send(int sig) const { kill(FPid, sig); }
  // Its wait status once it ended within the bound.
  std::optional<int> WaitEnd(TClock::duration bound) {
    WaitFor([this] { return Ended(); }, bound);
    return FStatus;
  }
  bool Ended() {
    int status = 0;
    if (!FStatus && waitpid(FPid, &status, WNOHANG) == FPid) FStatus = status;
    return FStatus.has_value();
  }
  std::string Stderr() const { return testenv::ReadFileBytes(FErrFile); }

 private:
  pid_t FPid = -1;
  std::string FErrFile;
  std::optional<int> FStatus;
};

std::string Describe(std::optional<int> status) {
  if (!status) return "still running";
  if (WIFSIGNALED(*status)) return std::string("ended by signal ") + strsignal(WTERMSIG(*status));
  return "exited with status " + std::to_string(WEXITSTATUS(*status));
}

// The lines the program writes itself; the platform's own notes aside.
std::vector<std::string> OwnLines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (text.compare(at, 9, "Pelorant:") == 0) lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

bool EndedBy(std::optional<int> status, int sig) { return status && WIFSIGNALED(*status) && WTERMSIG(*status) == sig; }

class TerminationProgramTest : public testenv::THiveTest {};

// Starts the program on trace and, once it has opened it, sends sig; true
// when the program then ended by that signal. What it wrote on standard
// error is kept in err.
::testing::AssertionResult EndsBySignalOnceOpened(const std::string& trace, int sig, std::string& err) {
  TOpenWatch opened(trace);
  TProgram program({trace});
  if (program.Pid() <= 0) return ::testing::AssertionFailure() << "the program did not start";
  if (!opened.Wait(kStartBound)) return ::testing::AssertionFailure() << "the trace was never opened";
  program.Send(sig);
  const auto status = program.WaitEnd(kEndBound);
  err = program.Stderr();
  if (!EndedBy(status, sig)) return ::testing::AssertionFailure() << Describe(status);
  return ::testing::AssertionSuccess();
}

struct TSignalCase {
  int Signal;
  const char* Name;
};

const TSignalCase kSignals[] = {{SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGINT, "SIGINT"}};

TEST_F(TerminationProgramTest, EachRequestEndsItAsThatSignalWithTheSessionsSettingsWritten) {
  const std::string trace = SmallTrace();
  for (const TSignalCase& c : kSignals) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(fs::path(HivePath()).parent_path());
    std::string err;
    EXPECT_TRUE(EndsBySignalOnceOpened(trace, c.Signal, err));
    // The trace opened in this session is the first recent file, and the
    // main window, shown at its design width, has its placement.
    EXPECT_EQ(StoredRecentFile(), trace);
    const auto main = StoredPlace("MainForm");
    ASSERT_TRUE(main) << testenv::ReadFileBytes(HivePath());
    EXPECT_EQ(main->Width, 850);
    EXPECT_TRUE(OwnLines(err).empty()) << err;
  }
}

TEST_F(TerminationProgramTest, ARequestWhileAMillionFrameTraceIsReadEndsTheReadAndThenTheProgram) {
  std::string err;
  EXPECT_TRUE(EndsBySignalOnceOpened(MillionFrameTrace(), SIGTERM, err));
  const auto main = StoredPlace("MainForm");
  ASSERT_TRUE(main) << testenv::ReadFileBytes(HivePath());
  EXPECT_EQ(main->Width, 850);
}

TEST_F(TerminationProgramTest, AWarningDueAtTheEndGoesToStandardErrorInsteadOfABoxNobodyCloses) {
  // A settings file too big to read is kept aside and said at the end.
  WriteHive("");
  fs::resize_file(HivePath(), 64 * 1024 * 1024 + 1);
  std::string err;
  EXPECT_TRUE(EndsBySignalOnceOpened(SmallTrace(), SIGTERM, err));
  EXPECT_EQ(OwnLines(err),
            std::vector<std::string>{"Pelorant: Pelorant could not read its settings file, so its settings were "
                                     "reset. The old file was kept as " +
                                     HivePath() + ".unreadable."})
      << err;
  EXPECT_TRUE(StoredPlace("MainForm"));
}

// The EtherPeek address book is a pipe nothing writes to: the read passes
// it over instead of waiting on it, and the first request ends the program.
TEST_F(TerminationProgramTest, APipeAsThePeekNamesBookHoldsNeitherTheReadNorTheEnd) {
  const std::string data = testenv::MakeTempDir("pipe-book");
  fs::create_directories(data + "/AG Group/EtherPeek/4.0");
  ASSERT_EQ(mkfifo((data + "/AG Group/EtherPeek/4.0/names.nam").c_str(), 0600), 0);
  const char* old = std::getenv("XDG_DATA_HOME");
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  const std::string trace = testenv::DataPath("etherpeek/v7-eth.pkt");
  std::string err;
  EXPECT_TRUE(EndsBySignalOnceOpened(trace, SIGTERM, err)) << err;
  // The read was over: only then is its file put on the recent list.
  EXPECT_EQ(StoredRecentFile(), trace);
  if (saved) setenv("XDG_DATA_HOME", saved->c_str(), 1);
  else unsetenv("XDG_DATA_HOME");
}

TEST_F(TerminationProgramTest, ASecondRequestEndsItAtOnceWithoutTheSave) {
  const std::string trace = SmallTrace();
  TOpenWatch opened(trace);
  TProgram program({trace});
  ASSERT_TRUE(opened.Wait(kStartBound)) << "the trace was never opened";
  const std::string before = testenv::ReadFileBytes(HivePath());
  // Both requests wait while the program is stopped and reach it together,
  // long before the first one's end could save anything.
  program.Send(SIGSTOP);
  ASSERT_TRUE(WaitFor(
      [&] {
        const std::string stat = testenv::ReadFileBytes("/proc/" + std::to_string(program.Pid()) + "/stat");
        const size_t close = stat.rfind(')');
        return close != std::string::npos && stat.compare(close, 4, ") T ") == 0;
      },
      kEndBound));
  program.Send(SIGTERM);
  program.Send(SIGHUP);
  program.Send(SIGCONT);
  const auto status = program.WaitEnd(kEndBound);
  EXPECT_TRUE(EndedBy(status, SIGTERM) || EndedBy(status, SIGHUP)) << Describe(status);
  EXPECT_EQ(testenv::ReadFileBytes(HivePath()), before);
  EXPECT_FALSE(StoredPlace("MainForm"));
}

// The read's closing wait and the analysis' settle wait after it, each far
// longer than the bound: a request that comes while the trace is read ends
// the read and both waits.
TEST_F(TerminationProgramTest, ARequestDuringAReadEndsTheReadsClosingWaitAndTheAnalysisSettleWait) {
  const std::string trace = LongTrace();
  TOpenWatch opened(trace);
  TProgram program({"--settle-ms", "60000", trace}, {.UnderTest = true});
  ASSERT_TRUE(opened.Wait(kStartBound)) << "the trace was never opened";
  program.Send(SIGTERM);
  const auto status = program.WaitEnd(kEndBound);
  EXPECT_TRUE(EndedBy(status, SIGTERM)) << Describe(status);
  // The read was over: only then is its file put on the recent list.
  EXPECT_EQ(StoredRecentFile(), trace);
}

TEST_F(TerminationProgramTest, StartedWithHangupIgnoredAHangupLeavesItRunningAndATerminateEndsIt) {
  const std::string trace = SmallTrace();
  TOpenWatch opened(trace);
  TProgram program({trace}, {.HangupIgnored = true});
  ASSERT_TRUE(opened.Wait(kStartBound)) << "the trace was never opened";
  program.Send(SIGHUP);
  // Well past the read and the analysis' settle wait after it.
  std::this_thread::sleep_for(6s);
  EXPECT_FALSE(program.Ended()) << Describe(program.WaitEnd(0s));
  program.Send(SIGTERM);
  const auto status = program.WaitEnd(kEndBound);
  EXPECT_TRUE(EndedBy(status, SIGTERM)) << Describe(status);
  EXPECT_EQ(StoredRecentFile(), trace);
}

// A dialog open at the request is cancelled as its Cancel button does, so
// what it changed and the user never applied is not written.
TEST_F(TerminationProgramTest, AMarginSteppedButNotAppliedInThePrintDialogIsNotWritten) {
  TProgram program({"--settle-ms", "50", "--step-top-margin", SmallTrace()}, {.UnderTest = true});
  const auto said = [&](const char* line) { return program.Stderr().find(line) != std::string::npos; };
  WaitFor([&] { return said("ready\n") || said("did not step") || program.Ended(); }, kStartBound);
  ASSERT_TRUE(said("ready\n")) << program.Stderr();
  program.Send(SIGTERM);
  const auto status = program.WaitEnd(kEndBound);
  EXPECT_TRUE(EndedBy(status, SIGTERM)) << Describe(status);
  ResetRegistryCache();
  TRegistry reg(THive::CurrentUser);
  ASSERT_TRUE(reg.OpenKeyReadOnly(kPageSetupKey)) << testenv::ReadFileBytes(HivePath());
  EXPECT_EQ(reg.ReadString("TopMargin"), "1.00");
}

// ---------------------------------------------------------------------------
// On an X server with a window manager (the desktop run), driven from
// outside as a user would.

// The command's standard output, or nullopt when it failed.
std::optional<std::string> RunTool(const std::string& command) {
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string out;
  char buffer[256];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  return pclose(pipe) == 0 ? std::optional<std::string>(out) : std::nullopt;
}

// The program's shown windows, optionally only those of a name. Without
// --all, xdotool takes a window that matches the pid or the name, so every
// shown window of the program would do.
std::vector<std::string> ShownWindows(pid_t pid, const std::string& name = "") {
  std::vector<std::string> ids;
  const auto out = RunTool("xdotool search --all --onlyvisible --pid " + std::to_string(pid) +
                       (name.empty() ? "" : " --name '" + name + "'"));
  if (!out) return ids;
  for (size_t at = 0; at < out->size();) {
    const size_t end = out->find('\n', at);
    if (end == std::string::npos) break;
    if (end > at) ids.push_back(out->substr(at, end - at));
    at = end + 1;
  }
  return ids;
}

// _NET_FRAME_EXTENTS: left, right, top, bottom.
std::optional<std::vector<int>> FrameExtents(const std::string& window) {
  const auto out = RunTool("xprop -id " + window + " _NET_FRAME_EXTENTS");
  if (!out) return std::nullopt;
  const size_t eq = out->find('=');
  if (eq == std::string::npos) return std::nullopt;
  std::vector<int> v;
  const char* p = out->c_str() + eq + 1;
  for (char* end = nullptr; v.size() < 4; p = end + (*end == ',' ? 1 : 0)) {
    const long n = std::strtol(p, &end, 10);
    if (end == p) return std::nullopt;
    v.push_back(int(n));
  }
  return v;
}

// The main window of that caption, once the window manager has put it in
// its frame (the splash before it has the same caption and no frame): its
// id and its frame's extents.
bool WaitFramed(pid_t pid, const std::string& caption, std::string& w, std::optional<std::vector<int>>& extents) {
  return WaitFor(
      [&] {
        for (const std::string& id : ShownWindows(pid, caption))
          if ((extents = FrameExtents(id)) && (*extents)[2] > 0) return !(w = id).empty();
        return false;
      },
      kStartBound);
}

class TerminationDesktopTest : public testenv::THiveTest {
 protected:
  void SetUp() override {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (!platform || std::string(platform) != "xcb" || !std::getenv("DISPLAY"))
      GTEST_SKIP() << "needs an X server with a window manager (the desktop run has one)";
    if (!RunTool("command -v xdotool && command -v xprop")) GTEST_SKIP() << "needs xdotool and xprop";
    THiveTest::SetUp();
  }
};

TEST_F(TerminationDesktopTest, TheMovedMainWindowsPlaceIsWrittenWhileTheAboutBoxIsShown) {
  TProgram program({});
  std::string w;
  std::optional<std::vector<int>> extents;
  ASSERT_TRUE(WaitFramed(program.Pid(), "^Pelorant Quendarix", w, extents));
  ASSERT_TRUE(RunTool("xdotool windowmove --sync " + w + " 200 150"));
  // Help > About, typed after the move: once the box is shown the program
  // has seen the move too.
  ASSERT_TRUE(RunTool("xdotool windowactivate --sync " + w + " key --clearmodifiers alt+h"));
  ASSERT_TRUE(WaitFor(
      [&] {
        RunTool("xdotool key a");
        return !ShownWindows(program.Pid(), "^About Pelorant").empty();
      },
      kEndBound));
  program.Send(SIGTERM);
  const auto status = program.WaitEnd(kEndBound);
  EXPECT_TRUE(EndedBy(status, SIGTERM)) << Describe(status);
  // The placement is the frame's: the window moved less its border and
  // title bar.
  const auto place = StoredPlace("MainForm");
  ASSERT_TRUE(place) << program.Stderr();
  EXPECT_EQ(place->Left, 200 - (*extents)[0]);
  EXPECT_EQ(place->Top, 150 - (*extents)[2]);
  EXPECT_EQ(place->Width, 850);
}

// The Server Ports dialog raises its own box as it closes after a change,
// with a trace open. The box is put away as well, and the program ends.
TEST_F(TerminationDesktopTest, TheServerPortsDialogsBoxAtItsCloseDoesNotHoldTheEnd) {
  const std::string trace = SmallTrace();
  TProgram program({trace});
  std::string w;
  std::optional<std::vector<int>> extents;
  ASSERT_TRUE(WaitFramed(program.Pid(), "^Pelorant Quendarix", w, extents));
  // The read and the analysis after it are over once the analysis' window
  // has come and gone. It follows the read's, which leaves the main window
  // the only one shown for a moment; it stays up well over a second.
  bool analysing = false;
  ASSERT_TRUE(WaitFor(
      [&] {
        analysing = analysing || !ShownWindows(program.Pid(), "^Analyzing").empty();
        return analysing && ShownWindows(program.Pid()).size() == 1;
      },
      kStartBound))
      << (analysing ? "the analysis' window stayed" : "the analysis' window was not seen");
  ASSERT_TRUE(RunTool("xdotool windowmove --sync " + w + " 180 120"));
  const auto portsShown = [&] { return !ShownWindows(program.Pid(), "^User-defined Ports$").empty(); };
  // Options > Server Ports; a port typed in and added, the dialog left up.
  ASSERT_TRUE(WaitFor(
      [&] {
        RunTool("xdotool windowactivate --sync " + w + " key --clearmodifiers alt+o p");
        return WaitFor(portsShown, 2s);
      },
      kEndBound));
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(RunTool("xdotool type --delay 20 7777 && xdotool key Tab && xdotool type --delay 20 TestPort && "
                      "xdotool key alt+a"));
  std::this_thread::sleep_for(500ms);
  program.Send(SIGTERM);
  const auto status = program.WaitEnd(5s);
  EXPECT_TRUE(EndedBy(status, SIGTERM)) << Describe(status);
  const auto place = StoredPlace("MainForm");
  ASSERT_TRUE(place) << program.Stderr();
  EXPECT_EQ(place->Left, 180 - (*extents)[0]);
  EXPECT_EQ(place->Top, 120 - (*extents)[2]);
}

}  // namespace
