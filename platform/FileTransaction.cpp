#include "platform/FileTransaction.h"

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
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/EventPump.h"
#include "platform/Files.h"
#include "platform/Text.h"

extern char** environ;

namespace {

constexpr const char* kHiddenPrefix = ".pelorant-";
constexpr size_t kHiddenSuffixChars = 6;  // mkstemp's XXXXXX


// A free hidden name in folder, as mkstemp picks it, for a link to take.
bool FreeHiddenName(const std::string& folder, std::string& name) {
  name = folder + "/" + kHiddenPrefix + "XXXXXX";
  int probe = mkstemp(name.data());
  if (probe < 0) return false;
  close(probe);
  unlink(name.c_str());
  return true;
}

// A folder with the files in it (not folders below).
void RemoveFolderOfFiles(const std::string& folder) {
  std::vector<std::string> files;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* e = readdir(dir)) {
      const std::string name = e->d_name;
      struct stat st {};
      if (fstatat(dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode))
        files.push_back(folder + "/" + name);
    }
    closedir(dir);
  }
  for (const std::string& f : files) unlink(f.c_str());
  rmdir(folder.c_str());
}

}  // namespace

TFileTransaction::~TFileTransaction() {
  for (int fd : FLocks) close(fd);
}

void TFileTransaction::RemoveStaleHiddenFiles(const std::string& folder) {
  RemoveStaleLockedFiles(folder, kHiddenPrefix, kHiddenSuffixChars);
}

bool TFileTransaction::Failed(const std::string& what, int error) {
  if (FError.empty()) FError = what + (error ? std::string(": ") + std::strerror(error) : "");
  return false;
}

// Holds an open hidden file's lock to the end; the file is closed when the
// lock cannot be taken.
bool TFileTransaction::Hold(int fd, const std::string& path) {
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
    FLocks.push_back(fd);
    return true;
  }
  const int error = errno;
  close(fd);
  return Failed("cannot lock " + path, error);
}

bool TFileTransaction::Stage(const std::string& path, const std::string& data) {
  const std::string folder = FolderOf(path);
  errno = 0;
  if (folder.empty() || !MakeFolders(folder, &FNewFolders)) return Failed("cannot create the folder " + folder, errno);
  std::string temp = folder + "/" + kHiddenPrefix + "XXXXXX";
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return Failed("cannot write " + path, errno);
  errno = 0;
  if (fchmod(fd, 0644) == 0 && WriteAll(fd, data) && fdatasync(fd) == 0) {
    if (!Hold(fd, temp)) {
      unlink(temp.c_str());
      return false;
    }
    FStaged.push_back({temp, path});
    return true;
  }
  const int error = errno;
  close(fd);
  unlink(temp.c_str());
  return Failed("cannot write " + path, error);
}

bool TFileTransaction::CommitStaged() {
  while (!FStaged.empty()) {
    const TStaged f = FStaged.front();
    std::string kept;
    if (!KeepLink(f.Path, kept)) return Failed("cannot keep the earlier " + f.Path, errno);
    if (rename(f.Temp.c_str(), f.Path.c_str()) != 0) {
      const int error = errno;
      if (!kept.empty()) unlink(kept.c_str());
      return Failed("cannot write " + f.Path, error);
    }
    FStaged.erase(FStaged.begin());
    FChanges.push_back({f.Path, kept});
  }
  return true;
}

bool TFileTransaction::Remove(const std::string& path) {
  std::string kept;
  if (!KeepLink(path, kept) || kept.empty()) return false;
  if (unlink(path.c_str()) != 0) {
    unlink(kept.c_str());
    return false;
  }
  FChanges.push_back({path, kept});
  return true;
}

bool TFileTransaction::KeepBeforeTool(const std::vector<std::string>& folders, const std::string& prefix) {
  for (const std::string& folder : folders) {
    TToolFolder keep{folder, prefix, {}, {}};
    DIR* dir = opendir(folder.c_str());
    if (!dir) continue;
    std::vector<std::string> files;
    while (dirent* e = readdir(dir)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      keep.Before.insert(name);
      struct stat st {};
      if (!StartsWith(name, kHiddenPrefix) && StartsWith(name, prefix) &&
          fstatat(dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
        files.push_back(folder + "/" + name);
    }
    closedir(dir);
    // Every name is noted before any copy can fail: a rollback removes the
    // names that were not there.
    FToolFolders.push_back(std::move(keep));
    for (const std::string& file : files) {
      std::string kept;
      if (!KeepCopy(file, kept)) return Failed("cannot keep the earlier index " + file, errno);
      FToolFolders.back().Copies.push_back({file, kept});
    }
  }
  return true;
}

std::string TFileTransaction::Rollback() {
  std::string problem;
  auto failed = [&problem](const std::string& path, int error) {
    if (problem.empty()) problem = "the earlier " + path + " could not be put back: " + std::strerror(error);
  };
  for (const TStaged& f : FStaged) unlink(f.Temp.c_str());
  FStaged.clear();
  for (auto it = FToolFolders.rbegin(); it != FToolFolders.rend(); ++it) {
    for (const auto& [path, kept] : it->Copies) {
      if (rename(kept.c_str(), path.c_str()) == 0) continue;
      failed(path, errno);
      unlink(kept.c_str());
    }
    std::vector<std::string> added, addedFolders;
    if (DIR* dir = opendir(it->Folder.c_str())) {
      while (dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        struct stat st {};
        if (name == "." || name == ".." || it->Before.count(name) || StartsWith(name, kHiddenPrefix) ||
            !StartsWith(name, it->Prefix) || fstatat(dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
          continue;
        // In a folder the tool owns, a new folder is the tool's too.
        if (!S_ISDIR(st.st_mode)) added.push_back(it->Folder + "/" + name);
        else if (it->Prefix.empty()) addedFolders.push_back(it->Folder + "/" + name);
      }
      closedir(dir);
    }
    for (const std::string& path : added) unlink(path.c_str());
    for (const std::string& folder : addedFolders) RemoveFolderOfFiles(folder);
  }
  FToolFolders.clear();
  for (auto it = FChanges.rbegin(); it != FChanges.rend(); ++it) {
    if (it->Kept.empty()) {
      if (unlink(it->Path.c_str()) != 0 && errno != ENOENT) failed(it->Path, errno);
    } else if (rename(it->Kept.c_str(), it->Path.c_str()) != 0) {
      failed(it->Path, errno);
      unlink(it->Kept.c_str());
    }
  }
  FChanges.clear();
  // Only an empty folder goes.
  for (auto it = FNewFolders.rbegin(); it != FNewFolders.rend(); ++it) rmdir(it->c_str());
  FNewFolders.clear();
  return problem;
}

void TFileTransaction::Finish() {
  for (const TToolFolder& f : FToolFolders)
    for (const auto& copy : f.Copies) unlink(copy.second.c_str());
  for (const TChange& c : FChanges)
    if (!c.Kept.empty()) unlink(c.Kept.c_str());
  FToolFolders.clear();
  FChanges.clear();
  FNewFolders.clear();
}

// A hidden hard link to path (which takes no room on a full disk): the
// transaction only renames over such a file or removes it, so the link
// keeps its bytes. "" when there is no file at path.
bool TFileTransaction::KeepLink(const std::string& path, std::string& kept) {
  kept.clear();
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  // A folder cannot be linked, and nothing replaces it.
  if (S_ISDIR(st.st_mode)) return true;
  int fd = -1;
  if (S_ISREG(st.st_mode)) {
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
  }
  const std::string folder = FolderOf(path);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name;
    if (!FreeHiddenName(folder, name)) break;
    if (link(path.c_str(), name.c_str()) == 0) {
      // The lock is on the file, so the link holds it as well.
      if (fd >= 0 && !Hold(fd, name)) {
        const int error = errno;
        unlink(name.c_str());
        errno = error;
        return false;
      }
      kept = name;
      return true;
    }
    if (errno != EEXIST) break;
  }
  const int error = errno;
  if (fd >= 0) close(fd);
  errno = error;
  return false;
}

// A hidden copy of the regular file at path, with its mode, owner and
// times, locked to the end.
bool TFileTransaction::KeepCopy(const std::string& path, std::string& kept) {
  kept.clear();
  errno = 0;
  const int in = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (in < 0) return false;
  struct stat st {};
  std::string copy = FolderOf(path) + "/" + kHiddenPrefix + "XXXXXX";
  const int out = fstat(in, &st) == 0 && S_ISREG(st.st_mode) ? mkostemp(copy.data(), O_CLOEXEC) : -1;
  if (out < 0) {
    if (errno == 0) errno = EINVAL;
    close(in);
    return false;
  }
  bool ok = flock(out, LOCK_EX | LOCK_NB) == 0;
  char buf[65536];
  while (ok) {
    ssize_t n = read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) break;
    if (n < 0 || !WriteAll(out, std::string(buf, static_cast<size_t>(n)))) ok = false;
  }
  if (ok && geteuid() == 0 && (st.st_uid != 0 || st.st_gid != 0)) ok = fchown(out, st.st_uid, st.st_gid) == 0;
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  ok = ok && fchmod(out, st.st_mode & 07777) == 0 && futimens(out, times) == 0;
  const int error = errno;
  close(in);
  if (!ok) {
    close(out);
    unlink(copy.c_str());
    errno = error ? error : EIO;
    return false;
  }
  FLocks.push_back(out);
  kept = copy;
  return true;
}

namespace {

// What of a failed tool's standard error its message carries: the last
// lines (tools tend to name the cause, then sum up), each cut and quoted.
constexpr size_t kToolLinesShown = 2;
constexpr size_t kToolLineBytes = 200;
constexpr size_t kToolErrorKept = 4096;
// The variable that marks a tool run's processes.
constexpr const char* kRunMark = "PELORANT_TOOL_RUN";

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

// Reads what fd has now into the end of text; false once it is closed.
bool ReadAvailable(int fd, std::string& text) {
  char buf[4096];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno == EAGAIN;
    if (n == 0) return false;
    text.append(buf, static_cast<size_t>(n));
    if (text.size() > 2 * kToolErrorKept) text.erase(0, text.size() - kToolErrorKept);
  }
}

// Whether the child has ended, leaving it to be reaped.
bool HasEnded(pid_t pid) {
  siginfo_t info {};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid;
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
  ~TStopRequests() {
    for (size_t i = 0; i < std::size(kStopSignals); ++i) sigaction(kStopSignals[i], &FOld[i], nullptr);
  }
  TStopRequests(const TStopRequests&) = delete;
  TStopRequests& operator=(const TStopRequests&) = delete;

 private:
  struct sigaction FOld[std::size(kStopSignals)] {};
};

std::string NewRunMark() {
  unsigned char bytes[12];
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) return "";
  std::string mark;
  for (unsigned char b : bytes) {
    mark += "0123456789abcdef"[b >> 4];
    mark += "0123456789abcdef"[b & 15];
  }
  return mark;
}

// The record: "<mark>\n", written in full or not at all, before the tool
// starts, so that no tool runs unrecorded.
bool WriteRecord(const std::string& recordFile, const std::string& mark) {
  const std::string temp = recordFile + ".new";
  // Made anew: a file that stands there, or a hard link to another's, is
  // never written through.
  unlink(temp.c_str());
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool ok = WriteAll(fd, mark + "\n") && fdatasync(fd) == 0;
  const int error = errno;
  close(fd);
  if (ok && rename(temp.c_str(), recordFile.c_str()) == 0) return true;
  unlink(temp.c_str());
  errno = ok ? errno : error;
  return false;
}

// The process groups of the running processes whose environment carries
// the mark.
std::set<pid_t> MarkedGroups(const std::string& markEntry) {
  std::set<pid_t> groups;
  DIR* proc = opendir("/proc");
  if (!proc) return groups;
  const std::string nul(1, '\0');
  while (dirent* e = readdir(proc)) {
    const std::string pid = e->d_name;
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat;
    if (!ReadSmallFile("/proc/" + pid + "/stat", 4096, stat)) continue;
    // "pid (name) state ppid pgrp ...": the name may hold blanks.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) continue;
    const std::vector<std::string> fields = SplitAt(stat.substr(close + 2), ' ');
    if (fields.size() < 3 || fields[0] == "Z" || fields[2].empty() ||
        fields[2].find_first_not_of("0123456789") != std::string::npos || fields[2].size() > 9)
      continue;
    std::string env;
    const int fd = open(("/proc/" + pid + "/environ").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    if (ReadAllFrom(fd, 1 << 20, env) && (nul + env).find(nul + markEntry + nul) != std::string::npos)
      groups.insert(static_cast<pid_t>(std::stol(fields[2])));
    ::close(fd);
  }
  closedir(proc);
  return groups;
}

}  // namespace

void EndToolLeftBehind(const std::string& recordFile) {
  std::string text;
  if (recordFile.empty() || !ReadSmallFile(recordFile, 256, text)) return;
  const std::string mark = text.substr(0, text.find('\n'));
  if (mark.size() == 24 && mark.find_first_not_of("0123456789abcdef") == std::string::npos) {
    const std::string markEntry = std::string(kRunMark) + "=" + mark;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // A group's number stays its own while a process of the run is seen in
    // it; a process that forks meanwhile is caught on the next round.
    for (;;) {
      const std::set<pid_t> groups = MarkedGroups(markEntry);
      if (groups.empty() || std::chrono::steady_clock::now() >= deadline) break;
      for (pid_t group : groups)
        if (group > 1) kill(-group, SIGKILL);
      usleep(10000);
    }
  }
  unlink(recordFile.c_str());
}

TToolOutcome RunTool(const std::vector<std::string>& args, int limitSeconds, const std::string& recordFile) {
  auto notStarted = [](const std::string& why) { return TToolOutcome{TToolOutcome::NotStarted, why}; };
  if (args.empty()) return notStarted("no tool is named");
  const std::string mark = NewRunMark();
  if (mark.empty()) return notStarted("no mark for its run can be made: " + std::string(std::strerror(errno)));
  int err[2];
  if (pipe2(err, O_CLOEXEC) != 0) return notStarted(std::strerror(errno));
  fcntl(err[0], F_SETFL, fcntl(err[0], F_GETFL) | O_NONBLOCK);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // Its environment carries the run's mark, which its children inherit.
  const std::string markEntry = std::string(kRunMark) + "=" + mark;
  std::vector<char*> env;
  for (char** e = environ; *e; ++e)
    if (!StartsWith(*e, std::string(kRunMark) + "=")) env.push_back(*e);
  env.push_back(const_cast<char*>(markEntry.c_str()));
  env.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = 0;
  TStopRequests stops;
  if (!WriteRecord(recordFile, mark)) {
    const int error = errno;
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    close(err[0]);
    close(err[1]);
    return notStarted("its run cannot be noted in " + recordFile + ": " + std::strerror(error));
  }
  const int rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), env.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  close(err[1]);
  if (rc != 0) {
    close(err[0]);
    unlink(recordFile.c_str());
    return notStarted(std::strerror(rc));
  }

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
  std::string text;  // the end of its standard error
  bool errOpen = true;
  bool ended = false;
  while (!gStopSignal) {
    if ((ended = HasEnded(pid))) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    // Its standard error closes as it ends, which wakes the wait at once;
    // one whose error stays open (or that closed it early) is looked at
    // every 20 ms. The window keeps painting meanwhile.
    pollfd p{err[0], POLLIN, 0};
    const int ms = static_cast<int>(std::min<long long>(left.count(), 20));
    if (poll(errOpen ? &p : nullptr, errOpen ? 1 : 0, ms) > 0) errOpen = ReadAvailable(err[0], text);
    PumpEvents();
  }
  const int stop = gStopSignal;
  // Its group is its own number until it is reaped.
  kill(-pid, SIGKILL);
  int status = 0;
  bool reaped = false;
  // A killed process ends at once; one that does not is left, not waited for.
  for (int i = 0; i < 200; ++i) {
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      reaped = true;
      break;
    }
    if (r < 0 && errno != EINTR) break;
    usleep(10000);
  }
  // One that is not reaped is left to the next run.
  if (reaped) unlink(recordFile.c_str());
  if (errOpen) ReadAvailable(err[0], text);
  close(err[0]);
  if (stop) return {TToolOutcome::Stopped, SignalText(stop)};
  if (!ended) return {TToolOutcome::TimedOut, ""};
  if (reaped && WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  const std::string said = LastLines(text);
  return {TToolOutcome::Failed, HowItEnded(reaped, status) + (said.empty() ? "" : ", saying " + said)};
}
