#include "platform/ToolRun.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <iterator>
#include <poll.h>
#include <set>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

#include "platform/EventPump.h"
#include "platform/Files.h"
#include "platform/Text.h"

extern char** environ;

namespace {

// What of a failed tool's standard error its message carries: the last
// lines (tools tend to name the cause, then sum up), each cut and quoted.
constexpr size_t kToolLinesShown = 2;
constexpr size_t kToolLineBytes = 200;
constexpr size_t kToolErrorKept = 4096;
constexpr size_t kToolErrorDrained = 64 * 1024;
// The variable that marks a tool run's processes.
constexpr const char* kRunMark = "PELORANT_TOOL_RUN";
constexpr size_t kRunMarkChars = 24;
constexpr const char* kHexDigits = "0123456789abcdef";
// How long a killed group is given to end, and how often it is looked at.
constexpr auto kGroupEndLimit = std::chrono::seconds(2);
constexpr useconds_t kGroupEndPollMicros = 25000;

std::string LastLines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::string line : SplitAt(text, '\n')) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.size() > kToolLineBytes) line = line.substr(0, kToolLineBytes) + "...";
    if (!line.empty()) lines.push_back(line);
  }
  std::string out;
  for (size_t i = lines.size() > kToolLinesShown ? lines.size() - kToolLinesShown : 0; i < lines.size(); ++i)
    out += (out.empty() ? "\"" : " and \"") + lines[i] + "\"";
  return out;
}

std::string SignalText(int sig) {
  const char* name = strsignal(sig);
  return "signal " + std::to_string(sig) + (name ? std::string(" (") + name + ")" : "");
}

std::string HowItEnded(bool reaped, int status) {
  if (!reaped) return "ended in a way that cannot be told";
  if (WIFSIGNALED(status)) return "ended by " + SignalText(WTERMSIG(status));
  return "exited with status " + std::to_string(WEXITSTATUS(status));
}

// A termination request that came during a tool's wait.
volatile sig_atomic_t gStopSignal = 0;
void NoteStop(int sig) { gStopSignal = sig; }
constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The termination requests are noted for the wait, and what they did
// before is restored after it; one this program ignores stays ignored (as
// in the tool, which inherits that).
class TStopRequests {
 public:
  TStopRequests() {
    gStopSignal = 0;
    struct sigaction note {};
    note.sa_handler = NoteStop;
    sigemptyset(&note.sa_mask);
    for (size_t i = 0; i < std::size(kStopSignals); ++i) {
      sigaction(kStopSignals[i], &note, &FOld[i]);
      if (FOld[i].sa_handler == SIG_IGN) sigaction(kStopSignals[i], &FOld[i], nullptr);
    }
  }
  ~TStopRequests() { End(); }
  // Puts back what the requests did before and gives the one noted (0 for
  // none): one that comes later goes to the program's own handling, so
  // none is lost between the two.
  int End() {
    if (!FEnded)
      for (size_t i = 0; i < std::size(kStopSignals); ++i) sigaction(kStopSignals[i], &FOld[i], nullptr);
    FEnded = true;
    return gStopSignal;
  }
  TStopRequests(const TStopRequests&) = delete;
  TStopRequests& operator=(const TStopRequests&) = delete;

 private:
  struct sigaction FOld[std::size(kStopSignals)] {};
  bool FEnded = false;
};

// The pipe the tool's standard error goes into, and the end of what came.
class TErrorPipe {
 public:
  TErrorPipe() = default;
  ~TErrorPipe() {
    for (int fd : FFds)
      if (fd >= 0) close(fd);
  }
  TErrorPipe(const TErrorPipe&) = delete;
  TErrorPipe& operator=(const TErrorPipe&) = delete;

  bool Create() {
    if (pipe2(FFds, O_CLOEXEC) != 0) return false;
    fcntl(FFds[0], F_SETFL, fcntl(FFds[0], F_GETFL) | O_NONBLOCK);
    return true;
  }
  int WriteEnd() const { return FFds[1]; }
  // Once the tool has it: only the tool may hold it open.
  void CloseWriteEnd() {
    close(FFds[1]);
    FFds[1] = -1;
  }
  int ReadEnd() const { return FFds[0]; }
  // Whether the tool's end may still be open.
  bool StillOpen() const { return FOpen; }
  // Takes what has come now, up to a bound, so that a tool that floods it
  // cannot keep the wait from its deadline; notes when the tool's end is
  // closed.
  void Drain() {
    char buf[4096];
    for (size_t taken = 0; FOpen && taken < kToolErrorDrained; taken += sizeof buf) {
      const ssize_t n = read(FFds[0], buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        FOpen = errno == EAGAIN;
        return;
      }
      if (n == 0) FOpen = false;
      FText.append(buf, static_cast<size_t>(n));
      if (FText.size() > 2 * kToolErrorKept) FText.erase(0, FText.size() - kToolErrorKept);
    }
  }
  const std::string& Text() const { return FText; }

 private:
  int FFds[2] = {-1, -1};
  bool FOpen = true;
  std::string FText;
};

std::string NewRunMark() { return RandomChars(kRunMarkChars, kHexDigits); }

// This program's environment with the run's mark (markEntry) in place of
// any other run's; the tool's children inherit it.
std::vector<std::string> MarkedEnvironment(const std::string& markEntry) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (!StartsWith(*e, std::string(kRunMark) + "=")) env.push_back(*e);
  env.push_back(markEntry);
  return env;
}

// The record: "<mark>\n", written in full or not at all, before the tool
// starts, so that no tool runs unrecorded.
bool WriteRecord(const std::string& recordFile, const std::string& mark) {
  const std::string temp = recordFile + ".new";
  // The name is made anew: a file that stands there, a link to another's
  // file or a hard link to it, is removed, never written through. The
  // folder is the one the path names now.
  unlink(temp.c_str());
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool ok = WriteAll(fd, mark + "\n") && fdatasync(fd) == 0;
  int error = errno;
  close(fd);
  if (ok && rename(temp.c_str(), recordFile.c_str()) == 0) return true;
  if (ok) error = errno;
  unlink(temp.c_str());
  errno = error;
  return false;
}

// Starts args in a process group of its own, its standard input and output
// on /dev/null (a background group that reads the terminal is stopped) and
// its standard error on errFd; 0, or why not.
int SpawnInOwnGroup(const std::vector<std::string>& args, const std::vector<std::string>& env, int errFd, pid_t& pid) {
  std::vector<char*> argv, envp;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, errFd, 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  const int rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return rc;
}

// Whether the child has ended, leaving it to be reaped.
bool HasEnded(pid_t pid) {
  siginfo_t info {};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid;
}

// Waits until the tool has ended (true), its time is up or a termination
// request came, taking its standard error meanwhile. The window keeps
// painting meanwhile.
bool AwaitTool(pid_t pid, int limitSeconds, TErrorPipe& err) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
  while (!gStopSignal) {
    if (HasEnded(pid)) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // Its standard error closes as it ends, which wakes the wait at once;
    // one whose error stays open (or that closed it early) is looked at
    // every 20 ms.
    pollfd p{err.ReadEnd(), POLLIN, 0};
    const int ms = static_cast<int>(std::min<long long>(left.count(), 20));
    if (poll(err.StillOpen() ? &p : nullptr, err.StillOpen() ? 1 : 0, ms) > 0) err.Drain();
    PumpEvents();
  }
  return false;
}

// The processes that have not ended (no zombies), each with its process
// group, from "/proc/<pid>/stat": "pid (name) state ppid pgrp ...", where
// the name may hold blanks.
std::vector<std::pair<std::string, pid_t>> RunningProcesses() {
  std::vector<std::pair<std::string, pid_t>> running;
  DIR* proc = opendir("/proc");
  if (!proc) return running;
  while (dirent* e = readdir(proc)) {
    const std::string pid = e->d_name;
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat;
    if (!ReadSmallFile("/proc/" + pid + "/stat", 4096, stat)) continue;
    const size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) continue;
    const std::vector<std::string> fields = SplitAt(stat.substr(close + 2), ' ');
    if (fields.size() < 3 || fields[0] == "Z" || fields[0] == "X" || fields[2].empty() ||
        fields[2].find_first_not_of("0123456789") != std::string::npos || fields[2].size() > 9)
      continue;
    running.emplace_back(pid, static_cast<pid_t>(std::stol(fields[2])));
  }
  closedir(proc);
  return running;
}

// The process groups of the running processes whose environment holds
// markEntry as one whole entry.
std::set<pid_t> MarkedGroups(const std::string& markEntry) {
  std::set<pid_t> groups;
  const std::string nul(1, '\0');
  for (const auto& [pid, group] : RunningProcesses()) {
    std::string env;
    if (ReadSmallFile("/proc/" + pid + "/environ", 1 << 20, env) &&
        (nul + env).find(nul + markEntry + nul) != std::string::npos)
      groups.insert(group);
  }
  return groups;
}

// Kills the process groups of the processes that carry markEntry until
// none is left (true) or the deadline has passed; the window keeps painting
// meanwhile. A group's number stays its own while a process of the run is
// seen in it; a process that forks or moves to a group of its own meanwhile
// is caught on the next round.
bool EndMarkedGroups(const std::string& markEntry, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const std::set<pid_t> groups = MarkedGroups(markEntry);
    if (groups.empty()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    for (pid_t group : groups)
      if (group > 1 && group != getpgrp()) kill(-group, SIGKILL);  // never this program's own
    PumpEvents();
    usleep(kGroupEndPollMicros);
  }
}

// Kills the tool's group, reaps the tool, then ends whatever carries the
// run's mark (a child may have left the group). SIGKILL only asks: a
// process still runs until the kernel has ended it, and may yet write.
// True when the tool was reaped (status then says how it ended); gone,
// when no process of the run is left. One that does not end is left, not
// waited for.
bool EndGroup(pid_t pid, const std::string& markEntry, int& status, bool& gone) {
  // Its group is its own number until it is reaped.
  kill(-pid, SIGKILL);
  bool reaped = false;
  const auto deadline = std::chrono::steady_clock::now() + kGroupEndLimit;
  for (;;) {
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r < 0 && errno != EINTR) break;
    reaped = r == pid;
    if (reaped || std::chrono::steady_clock::now() >= deadline) break;
    PumpEvents();
    usleep(kGroupEndPollMicros);
  }
  gone = EndMarkedGroups(markEntry, deadline);
  return reaped;
}

TToolOutcome Outcome(int stop, bool ended, bool reaped, int status, const std::string& errText) {
  if (stop) return {TToolOutcome::Stopped, SignalText(stop)};
  if (!ended) return {TToolOutcome::TimedOut, ""};
  if (reaped && WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  const std::string said = LastLines(errText);
  return {TToolOutcome::Failed, HowItEnded(reaped, status) + (said.empty() ? "" : ", saying " + said)};
}

}  // namespace

void EndToolLeftBehind(const std::string& recordFile) {
  std::string text;
  if (recordFile.empty() || !ReadSmallFile(recordFile, 256, text)) return;
  const std::string mark = text.substr(0, text.find('\n'));
  if (mark.size() == kRunMarkChars && mark.find_first_not_of(kHexDigits) == std::string::npos) {
    EndMarkedGroups(std::string(kRunMark) + "=" + mark, std::chrono::steady_clock::now() + kGroupEndLimit);
  }
  unlink(recordFile.c_str());
}

TToolOutcome RunTool(const std::vector<std::string>& args, int limitSeconds, const std::string& recordFile) {
  auto notStarted = [](const std::string& why) { return TToolOutcome{TToolOutcome::NotStarted, why}; };
  if (args.empty()) return notStarted("no tool is named");
  const std::string mark = NewRunMark();
  if (mark.empty()) return notStarted("no mark for its run can be made: " + std::string(std::strerror(errno)));
  TErrorPipe err;
  if (!err.Create()) return notStarted(std::strerror(errno));
  TStopRequests stops;
  if (!WriteRecord(recordFile, mark))
    return notStarted("its run cannot be noted in " + recordFile + ": " + std::strerror(errno));
  const std::string markEntry = std::string(kRunMark) + "=" + mark;
  pid_t pid = 0;
  const int rc = SpawnInOwnGroup(args, MarkedEnvironment(markEntry), err.WriteEnd(), pid);
  err.CloseWriteEnd();
  if (rc != 0) {
    unlink(recordFile.c_str());
    return notStarted(std::strerror(rc));
  }
  const bool ended = AwaitTool(pid, limitSeconds, err);
  int status = 0;
  bool gone = false;
  const bool reaped = EndGroup(pid, markEntry, status, gone);
  // What outlives its kill is left to the next run, which finds it by the
  // record.
  if (gone) unlink(recordFile.c_str());
  err.Drain();
  // A request that came while the group ended counts too.
  return Outcome(stops.End(), ended, reaped, status, err.Text());
}
