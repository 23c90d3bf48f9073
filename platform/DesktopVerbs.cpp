#include "platform/DesktopVerbs.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <map>
#include <poll.h>
#include <set>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/Registry.h"
#include "platform/Text.h"
#include "platform/Utf8.h"

extern char** environ;

namespace {

constexpr const char* kEntryPrefix = "pelorant-shell-";
constexpr const char* kEntrySuffix = ".desktop";
constexpr const char* kOwnTypePrefix = "application/x-pelorant-";
// A globs2 file larger than this is not a MIME database.
constexpr int64_t kMaxGlobsBytes = 16 * 1024 * 1024;
// Leaves room for prefix, a "-N" suffix and ".desktop" within NAME_MAX.
constexpr size_t kMaxEntryStem = 200;

std::function<bool(const std::vector<std::string>&)> gRunner;
std::string gPublishError;  // what the last publishing failed on first

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerCase(std::string s) {
  for (char& c : s) c = Lower(c);
  return s;
}

bool IsAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Extensions we define types for go into a glob and a type name unquoted.
bool IsPlainExtension(const std::string& ext) {
  if (ext.empty() || ext.size() > 32) return false;
  for (char c : ext)
    if (!IsAlnum(c) && c != '_' && c != '-' && c != '+') return false;
  return true;
}

// Type names as the MIME database spells them; anything else could break
// the MimeType list it goes into.
bool IsMimeTypeName(const std::string& t) {
  size_t slash = t.find('/');
  if (slash == std::string::npos || slash == 0 || slash + 1 == t.size() || t.size() > 255) return false;
  for (size_t i = 0; i < t.size(); ++i) {
    char c = t[i];
    if (i == slash) continue;
    if (!IsAlnum(c) && c != '-' && c != '+' && c != '.' && c != '_') return false;
  }
  return t.find('/', slash + 1) == std::string::npos;
}

struct TGlob {
  std::string Type;
  std::string Pattern;
  bool CaseSensitive = false;
};

struct TGlobFile {
  std::vector<TGlob> Globs;
  std::set<std::string> NoGlobs;  // types whose lower-priority globs are dropped
};

// globs2 lines: "weight:type:pattern[:flags]"; comments start with '#'.
TGlobFile ReadGlobs(const std::string& mimeFolder) {
  TGlobFile file;
  std::string text;
  if (!ReadSmallFile(mimeFolder + "/globs2", kMaxGlobsBytes, text)) return file;
  for (const std::string& line : SplitAt(text, '\n')) {
    if (line.empty() || line[0] == '#') continue;
    size_t a = line.find(':');
    if (a == std::string::npos) continue;
    size_t b = line.find(':', a + 1);
    if (b == std::string::npos) continue;
    TGlob g;
    g.Type = line.substr(a + 1, b - a - 1);
    std::string rest = line.substr(b + 1);
    size_t c = rest.find(':');
    g.Pattern = rest.substr(0, c);
    if (c != std::string::npos) {
      std::string flags = "," + rest.substr(c + 1) + ",";
      g.CaseSensitive = flags.find(",cs,") != std::string::npos;
    }
    if (!IsMimeTypeName(g.Type)) continue;
    if (g.Pattern == "__NOGLOBS__") file.NoGlobs.insert(g.Type);
    else file.Globs.push_back(std::move(g));
  }
  return file;
}

// The MIME folders, highest priority first.
std::vector<std::string> MimeFolders() {
  std::vector<std::string> folders;
  std::string home = AppDataFolder();
  if (!home.empty()) folders.push_back(home + "/mime");
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  std::string list = (dirs && *dirs) ? dirs : "/usr/local/share:/usr/share";
  for (std::string dir : SplitAt(list, ':')) {
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (dir[0] == '/') folders.push_back(dir + "/mime");
  }
  return folders;
}

// Only "*.<rest>" patterns give an extension its type (a file of that
// extension can be named anything else); rest may hold wildcards.
bool GlobNamesExtension(const TGlob& g, const std::string& ext) {
  if (g.Pattern.size() < 3 || g.Pattern.compare(0, 2, "*.") != 0) return false;
  return fnmatch(g.Pattern.c_str() + 2, ext.c_str(), g.CaseSensitive ? 0 : FNM_CASEFOLD) == 0;
}

void AddUnique(std::vector<std::string>& list, const std::string& item) {
  for (const std::string& x : list)
    if (x == item) return;
  list.push_back(item);
}

bool StartsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

bool EndsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool PublishFailed(const std::string& what, int error = 0) {
  if (gPublishError.empty()) gPublishError = what + (error ? std::string(": ") + std::strerror(error) : "");
  return false;
}

// A file written in full beside its target, waiting to be renamed over it:
// a link at the target is replaced, never followed, and a reader never sees
// half a file.
struct TStagedFile {
  std::string Temp;
  std::string Path;
};

constexpr const char* kHiddenPrefix = ".pelorant-";
constexpr size_t kHiddenSuffixChars = 6;  // mkstemp's XXXXXX

// Hidden files of this layer (staged entries, and the earlier files a run
// keeps until it has succeeded) that a killed run left behind. A run holds
// a lock on each of its own to the end, so one that can be locked here
// belongs to no live run.
void RemoveStaleHiddenFiles(const std::string& folder) {
  RemoveStaleLockedFiles(folder, kHiddenPrefix, kHiddenSuffixChars);
}

// The folders of the MIME database the update tool writes: the database
// itself and its media folders, not the definitions it reads.
std::vector<std::string> MimeDatabaseFolders(const std::string& mimeFolder) {
  std::vector<std::string> folders{mimeFolder};
  if (DIR* dir = opendir(mimeFolder.c_str())) {
    while (dirent* e = readdir(dir)) {
      const std::string name = e->d_name;
      struct stat st {};
      if (name[0] == '.' || name == "packages") continue;
      if (fstatat(dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
        folders.push_back(mimeFolder + "/" + name);
    }
    closedir(dir);
  }
  return folders;
}

// What a run changed, so that a failure puts it all back. A file the run
// replaces or removes itself stays reachable under a hidden hard link (which
// takes no room on a full disk): the run only renames over such a file or
// removes it, so the link keeps its bytes. A file an index tool may rewrite,
// in place or not, is kept as a copy of its own. Folders the run made go
// again when it fails.
class TPublishRun {
 public:
  TPublishRun() = default;
  TPublishRun(const TPublishRun&) = delete;
  TPublishRun& operator=(const TPublishRun&) = delete;
  ~TPublishRun() {
    for (int fd : FLocks) close(fd);
  }

  // Holds an open file's lock to the end of the run.
  void Hold(int fd) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) FLocks.push_back(fd);
    else close(fd);
  }

  // Before dir is made: the folders of it that are not there yet.
  void NoteNewFolders(const std::string& dir) {
    for (size_t i = 1; i <= dir.size(); ++i) {
      if (i < dir.size() && dir[i] != '/') continue;
      const std::string part = dir.substr(0, i);
      struct stat st {};
      if (lstat(part.c_str(), &st) != 0 && errno == ENOENT &&
          std::find(FNewFolders.begin(), FNewFolders.end(), part) == FNewFolders.end())
        FNewFolders.push_back(part);
    }
  }

  bool Commit(const TStagedFile& f) {
    std::string kept;
    if (!KeepLink(f.Path, kept)) return PublishFailed("cannot keep the earlier " + f.Path, errno);
    if (rename(f.Temp.c_str(), f.Path.c_str()) != 0) {
      const int error = errno;
      if (!kept.empty()) unlink(kept.c_str());
      return PublishFailed("cannot write " + f.Path, error);
    }
    FChanges.push_back({f.Path, kept});
    return true;
  }

  // True when the file was there and is now gone.
  bool Remove(const std::string& path) {
    std::string kept;
    if (!KeepLink(path, kept) || kept.empty()) return false;
    if (unlink(path.c_str()) != 0) {
      unlink(kept.c_str());
      return false;
    }
    FChanges.push_back({path, kept});
    return true;
  }

  // Before an index tool runs over these folders: the names there now, and
  // a copy of each file the tool may rewrite (all of them in a folder the
  // tool owns, else only those that begin with index).
  bool KeepIndex(const std::vector<std::string>& folders, const std::string& index) {
    for (const std::string& folder : folders) {
      TIndexFolder keep{folder, index, {}, {}};
      DIR* dir = opendir(folder.c_str());
      if (!dir) continue;
      std::vector<std::string> files;
      while (dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        keep.Before.insert(name);
        struct stat st {};
        if (!StartsWith(name, kHiddenPrefix) && StartsWith(name, index) &&
            fstatat(dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
          files.push_back(folder + "/" + name);
      }
      closedir(dir);
      // Every name is noted before any copy can fail: a rollback removes
      // the names that were not there.
      FIndexes.push_back(std::move(keep));
      for (const std::string& file : files) {
        std::string kept;
        if (!KeepCopy(file, kept)) return PublishFailed("cannot keep the earlier index " + file, errno);
        FIndexes.back().Copies.push_back({file, kept});
      }
    }
    return true;
  }

  // Puts back what the run changed, and removes what it made; "" when all
  // of it is as before, otherwise what could not be put back first.
  std::string Rollback() {
    std::string problem;
    auto failed = [&problem](const std::string& path, int error) {
      if (problem.empty()) problem = "the earlier " + path + " could not be put back: " + std::strerror(error);
    };
    for (auto it = FIndexes.rbegin(); it != FIndexes.rend(); ++it) {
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
              !StartsWith(name, it->Index) || fstatat(dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
          // In a folder the tool owns, a new folder is the tool's too.
          if (!S_ISDIR(st.st_mode)) added.push_back(it->Folder + "/" + name);
          else if (it->Index.empty()) addedFolders.push_back(it->Folder + "/" + name);
        }
        closedir(dir);
      }
      for (const std::string& path : added) unlink(path.c_str());
      for (const std::string& folder : addedFolders) RemoveFolderOfFiles(folder);
    }
    FIndexes.clear();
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

  // The run stands: the earlier files go.
  void Finish() {
    for (const TIndexFolder& f : FIndexes)
      for (const auto& copy : f.Copies) unlink(copy.second.c_str());
    for (const TChange& c : FChanges)
      if (!c.Kept.empty()) unlink(c.Kept.c_str());
    FIndexes.clear();
    FChanges.clear();
    FNewFolders.clear();
  }

 private:
  struct TChange {
    std::string Path;
    std::string Kept;  // "" when there was no file
  };
  struct TIndexFolder {
    std::string Folder;
    std::string Index;  // "" for every file
    std::set<std::string> Before;
    std::vector<std::pair<std::string, std::string>> Copies;  // file, its copy
  };

  // A free hidden name in folder, as mkstemp picks it, for a link to take.
  static bool FreeHiddenName(const std::string& folder, std::string& name) {
    name = folder + "/" + kHiddenPrefix + "XXXXXX";
    int probe = mkstemp(name.data());
    if (probe < 0) return false;
    close(probe);
    unlink(name.c_str());
    return true;
  }

  // A hidden hard link to path, locked for the run, or "" when there is no
  // file at path.
  bool KeepLink(const std::string& path, std::string& kept) {
    kept.clear();
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    // A folder cannot be linked, and nothing replaces it.
    if (S_ISDIR(st.st_mode)) return true;
    if (S_ISREG(st.st_mode)) {
      int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
      if (fd >= 0) Hold(fd);
    }
    const std::string folder = path.substr(0, path.rfind('/'));
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name;
      if (!FreeHiddenName(folder, name)) return false;
      if (link(path.c_str(), name.c_str()) == 0) {
        kept = name;
        return true;
      }
      if (errno != EEXIST) return false;
    }
    return false;
  }

  // A hidden copy of the regular file at path, with its mode, owner and
  // times, locked for the run.
  bool KeepCopy(const std::string& path, std::string& kept) {
    kept.clear();
    errno = 0;
    const int in = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (in < 0) return false;
    struct stat st {};
    std::string copy = path.substr(0, path.rfind('/')) + "/" + kHiddenPrefix + "XXXXXX";
    const int out = fstat(in, &st) == 0 && S_ISREG(st.st_mode) ? mkostemp(copy.data(), O_CLOEXEC) : -1;
    if (out < 0) {
      if (errno == 0) errno = EINVAL;
      close(in);
      return false;
    }
    flock(out, LOCK_EX | LOCK_NB);
    bool ok = true;
    char buf[65536];
    for (;;) {
      ssize_t n = read(in, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n == 0) break;
      if (n < 0 || !WriteAll(out, std::string(buf, static_cast<size_t>(n)))) {
        ok = false;
        break;
      }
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
    Hold(out);
    kept = copy;
    return true;
  }

  // A folder with the files in it (not folders below).
  static void RemoveFolderOfFiles(const std::string& folder) {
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

  std::vector<TChange> FChanges;
  std::vector<TIndexFolder> FIndexes;
  std::vector<std::string> FNewFolders;  // in the order made
  std::vector<int> FLocks;
};

bool StageFile(const std::string& path, const std::string& data, std::vector<TStagedFile>& staged,
               TPublishRun& run) {
  size_t slash = path.rfind('/');
  if (slash != std::string::npos) run.NoteNewFolders(path.substr(0, slash));
  errno = 0;
  if (slash == std::string::npos || !MakeFolders(path.substr(0, slash)))
    return PublishFailed("cannot create the folder " + path.substr(0, slash), errno);
  std::string temp = path.substr(0, slash) + "/" + kHiddenPrefix + "XXXXXX";
  int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return PublishFailed("cannot write " + path, errno);
  errno = 0;
  bool ok = fchmod(fd, 0644) == 0 && WriteAll(fd, data) && fdatasync(fd) == 0;
  if (ok) {
    run.Hold(fd);
    staged.push_back({temp, path});
    return true;
  }
  const int error = errno;
  close(fd);
  unlink(temp.c_str());
  return PublishFailed("cannot write " + path, error);
}

void DropStaged(const std::vector<TStagedFile>& staged, size_t from = 0) {
  for (size_t i = from; i < staged.size(); ++i) unlink(staged[i].Temp.c_str());
}

bool SameContent(const std::string& path, const std::string& data) {
  std::string old;
  return ReadSmallFile(path, kMaxGlobsBytes, old) && old == data;
}

// A string value of a desktop entry: backslash escapes, and a leading blank
// kept as "\s" because readers strip it.
std::string EscapeEntryString(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '\\') out += "\\\\";
    else if (c == ' ' && i == 0) out += "\\s";
    else out += c;
  }
  return out;
}

std::string EscapeXml(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += (c < 0x20 || c == 0x7F) ? ' ' : static_cast<char>(c);
    }
  }
  return out;
}

// A class-root command: blank-separated arguments, double quotes group
// (backslashes are plain characters, as in the paths it names); "%1" (also
// "%L") is the file.
bool ParseClassCommand(const std::string& command, std::vector<std::string>& argv) {
  argv.clear();
  if (HasControl(command)) return false;
  size_t i = 0;
  while (i < command.size()) {
    while (i < command.size() && command[i] == ' ') ++i;
    if (i >= command.size()) break;
    std::string arg;
    bool quoted = false;
    for (; i < command.size(); ++i) {
      char c = command[i];
      if (c == '"') quoted = !quoted;
      else if (c == ' ' && !quoted) break;
      else arg += c;
    }
    if (quoted) return false;
    if (arg == "%1" || arg == "%L" || arg == "%l") arg = "%f";
    argv.push_back(std::move(arg));
  }
  return !argv.empty() && argv[0] != "%f";
}

struct TVerbEntry {
  std::string Key;       // the verb key as written
  std::string Caption;
  std::vector<std::string> Argv;
  std::vector<std::string> MimeTypes;
};

struct TOwnType {
  std::string Ext;  // lower case
  std::string Comment;
};

std::string KeyDefault(TRegistry& reg, const std::string& path) {
  if (!reg.OpenKeyReadOnly(path)) return "";
  return reg.ReadString("").value_or("");
}

std::string MimePackage(const std::vector<TOwnType>& types) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
  for (const TOwnType& t : types) {
    xml += "  <mime-type type=\"" + OwnMimeType(t.Ext) + "\">\n";
    xml += "    <comment>" + EscapeXml(t.Comment) + "</comment>\n";
    xml += "    <glob pattern=\"*." + t.Ext + "\"/>\n";
    xml += "  </mime-type>\n";
  }
  xml += "</mime-info>\n";
  return xml;
}

std::string DesktopEntry(const TVerbEntry& v) {
  std::string text = "[Desktop Entry]\nType=Application\n";
  text += "Name=" + EscapeEntryString(DesktopEntryText(v.Caption)) + "\n";
  text += "Exec=" + DesktopExecValue(v.Argv) + "\n";
  text += "MimeType=";
  for (const std::string& t : v.MimeTypes) text += t + ";";
  text += "\nNoDisplay=true\nTerminal=false\n";
  return text;
}

bool FindInPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string list = path ? path : "/usr/bin:/bin";
  for (const std::string& dir : SplitAt(list, ':'))
    if (access((dir + "/" + name).c_str(), X_OK) == 0) return true;
  return false;
}

// What of a failed tool's standard error its message carries: the last
// lines (tools tend to name the cause, then sum up), each cut and quoted.
constexpr size_t kToolLinesShown = 2;
constexpr size_t kToolLineBytes = 200;
constexpr size_t kToolErrorKept = 4096;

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

// Runs an index tool over folder, in a process group of its own, for at
// most limitSeconds. "" when it succeeded, otherwise why not. Whatever is
// left of its group is ended before anyone looks at the index.
std::string RunIndexTool(const char* tool, const std::string& folder, int limitSeconds) {
  const std::string failedOn = std::string(tool) + " failed on " + folder;
  if (gRunner) return gRunner({tool, folder}) ? "" : failedOn;
  int err[2];
  if (pipe2(err, O_CLOEXEC) != 0) return std::string(tool) + " cannot be started: " + std::strerror(errno);
  fcntl(err[0], F_SETFL, fcntl(err[0], F_GETFL) | O_NONBLOCK);
  std::vector<char*> argv{const_cast<char*>(tool), const_cast<char*>(folder.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, tool, &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  close(err[1]);
  if (rc != 0) {
    close(err[0]);
    return std::string(tool) + " cannot be started: " + std::strerror(rc);
  }

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
  std::string text;  // the end of its standard error
  bool errOpen = true;
  bool ended = false;
  for (;;) {
    if ((ended = HasEnded(pid))) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    // Its standard error closes as it ends, which wakes the wait at once;
    // one whose error stays open (or that closed it early) is looked at
    // every 20 ms.
    pollfd p{err[0], POLLIN, 0};
    const int ms = static_cast<int>(std::min<long long>(left.count(), 20));
    if (poll(errOpen ? &p : nullptr, errOpen ? 1 : 0, ms) > 0) errOpen = ReadAvailable(err[0], text);
  }
  // The tool is not reaped yet, so its group's number is still its own.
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
  if (errOpen) ReadAvailable(err[0], text);
  close(err[0]);
  if (!ended) return std::string(tool) + " did not finish within " + std::to_string(limitSeconds) + " s";
  if (reaped && WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
  const std::string said = LastLines(text);
  return said.empty() ? failedOn : failedOn + ", saying " + said;
}

struct TEntryTypes {
  std::string Name;  // file name of the entry
  std::vector<std::string> Types;
};

// The desktop's index of a folder lists each entry for each of its types
// ("type=a.desktop;b.desktop;" lines below "[MIME Cache]").
bool DesktopIndexLists(const std::string& entryFolder, const std::vector<TEntryTypes>& entries) {
  std::string text;
  if (!ReadSmallFile(entryFolder + "/mimeinfo.cache", kMaxGlobsBytes, text) || !StartsWith(text, "[MIME Cache]\n")) return false;
  std::map<std::string, std::set<std::string>> listed;
  for (const std::string& line : SplitAt(text, '\n')) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::set<std::string>& names = listed[line.substr(0, eq)];
    for (std::string& name : SplitAt(line.substr(eq + 1), ';')) names.insert(std::move(name));
  }
  for (const TEntryTypes& e : entries)
    for (const std::string& t : e.Types)
      if (!listed[t].count(e.Name)) return false;
  return true;
}

// The user's MIME database gives each of our extensions our type, in the
// globs GLib falls back to and in the cache it reads first.
bool MimeDatabaseKnows(const std::string& mimeFolder, const std::vector<TOwnType>& types) {
  std::string cache;
  if (!ReadSmallFile(mimeFolder + "/mime.cache", kMaxGlobsBytes, cache) || cache.empty()) return false;
  TGlobFile globs = ReadGlobs(mimeFolder);
  for (const TOwnType& t : types) {
    const std::string type = OwnMimeType(t.Ext);
    bool known = false;
    for (const TGlob& g : globs.Globs) known = known || (g.Type == type && g.Pattern == "*." + t.Ext);
    if (!known || cache.find(type + '\0') == std::string::npos) return false;
  }
  return true;
}

// Runs an index tool over folders[0] and checks the index it left. The
// files it may rewrite are copied first, so that a failure can put them
// back.
bool UpdateAndCheckIndex(TPublishRun& run, const char* tool, const std::vector<std::string>& folders,
                         const std::string& indexPrefix, int limitSeconds, const std::function<bool()>& indexRight,
                         const std::string& wrongIndex) {
  if (!gRunner && !FindInPath(tool)) return true;  // not installed: nothing to update
  if (!run.KeepIndex(folders, indexPrefix)) return false;
  const std::string failure = RunIndexTool(tool, folders[0], limitSeconds);
  if (!failure.empty()) return PublishFailed(failure);
  // A stand-in for the tool writes no index.
  if (!gRunner && !indexRight()) return PublishFailed(std::string(tool) + " left " + wrongIndex);
  return true;
}

// After a failure once files were changed: puts them back, and the message
// says whether all is as before.
bool RollBack(TPublishRun& run) {
  const std::string problem = run.Rollback();
  gPublishError += problem.empty() ? "; the entries and indexes are as before" : "; " + problem;
  return false;
}

}  // namespace

std::string DesktopEntryText(const std::string& s) {
  if (IsUtf8(s)) return s;
  std::string out;
  for (unsigned char c : s) AppendUtf8(out, c);  // Latin-1 is the first 256 code points
  return out;
}

std::string DesktopProgramProblem(const std::string& program) {
  if (program.empty()) return "no program is named";
  if (HasControl(program)) return "the program path holds a control character";
  if (!IsUtf8(program)) return "the program path is not UTF-8 text, which a desktop entry cannot hold";
  // The desktop looks the program up before it expands field codes, so a
  // '%' (written "%%") never names the file.
  if (program.find('%') != std::string::npos) return "the desktop does not run a program whose path holds '%'";
  if (program[0] == '/') {
    struct stat st {};
    if (stat(program.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return "the program does not exist";
    if (access(program.c_str(), X_OK) != 0) return "the program is not executable";
    return "";
  }
  // A relative path would depend on the folder of whoever starts it.
  if (program.find('/') != std::string::npos || !FindInPath(program)) return "the program is not found on the PATH";
  return "";
}

bool HasControl(const std::string& s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

bool UsableKeyName(const std::string& name) { return KeyNameProblem(name).empty(); }

std::string KeyNameProblem(const std::string& name) {
  if (name.empty()) return "it is empty";
  // The hive's own limit, so that a caption passed here is one it keeps.
  if (!KeyNameFits(name)) return "it is longer than 255 characters";
  if (name.find('\\') != std::string::npos) return "it holds a backslash, which would make nested keys";
  if (name.find('\n') != std::string::npos) return "it holds a line break";
  if (name.find('\r') != std::string::npos) return "it holds a carriage return";
  if (name.find('\t') != std::string::npos) return "it holds a tab";
  if (HasControl(name)) return "it holds a control character";
  return "";
}

std::vector<std::string> MimeTypesOfExtension(const std::string& ext) {
  std::vector<std::string> types;
  if (ext.empty()) return types;
  std::set<std::string> dropped;
  for (const std::string& folder : MimeFolders()) {
    TGlobFile file = ReadGlobs(folder);
    for (const TGlob& g : file.Globs)
      if (!dropped.count(g.Type) && !StartsWith(g.Type, kOwnTypePrefix) && GlobNamesExtension(g, ext))
        AddUnique(types, g.Type);
    dropped.insert(file.NoGlobs.begin(), file.NoGlobs.end());
  }
  return types;
}

std::string DesktopEntryFolder() {
  std::string home = AppDataFolder();
  return home.empty() ? "" : home + "/applications";
}

std::string DesktopEntryFileName(const std::string& verbKey) {
  std::string stem;
  for (char c : verbKey) stem += (IsAlnum(c) || c == '-' || c == '_') ? c : '_';
  if (stem.size() > kMaxEntryStem) stem.resize(kMaxEntryStem);
  return kEntryPrefix + stem + kEntrySuffix;
}

std::string MimePackageFile() {
  std::string home = AppDataFolder();
  return home.empty() ? "" : home + "/mime/packages/pelorant-shell-types.xml";
}

std::string OwnMimeType(const std::string& ext) { return kOwnTypePrefix + LowerCase(ext); }

std::string DesktopExecValue(const std::vector<std::string>& argv) {
  std::string exec;
  for (const std::string& arg : argv) {
    if (HasControl(arg)) return "";
    if (!exec.empty()) exec += ' ';
    if (arg == "%f") {
      exec += arg;
      continue;
    }
    // Quoting rule first, then the string escape doubles every backslash.
    std::string quoted = "\"";
    for (char c : arg) {
      if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
      if (c == '%') quoted += '%';
      quoted += c;
    }
    quoted += '"';
    for (char c : quoted) exec += (c == '\\') ? std::string("\\\\") : std::string(1, c);
  }
  return exec;
}

void SetDatabaseUpdateRunner(std::function<bool(const std::vector<std::string>&)> runner) {
  gRunner = std::move(runner);
}

namespace {

bool PublishFromHive(int toolLimitSeconds) {
  std::string entryFolder = DesktopEntryFolder();
  std::string packageFile = MimePackageFile();
  if (entryFolder.empty() || packageFile.empty()) return PublishFailed("no data folder is known");

  TRegistry reg(THive::ClassesRoot);
  std::vector<std::string> roots;
  if (reg.OpenKeyReadOnly("\\")) roots = reg.GetKeyNames();

  std::vector<TVerbEntry> verbs;
  std::map<std::string, size_t> verbIndex;  // folded key + command -> verbs
  std::vector<TOwnType> ownTypes;
  for (const std::string& key : roots) {
    if (key.size() < 2 || key[0] != '.') continue;
    std::string ext = key.substr(1);
    if (!reg.OpenKeyReadOnly("\\" + key)) continue;
    bool direct = reg.KeyExists("Shell");
    std::string fileType = direct ? key : reg.ReadString("").value_or("");
    if (!UsableKeyName(fileType) || !reg.OpenKeyReadOnly("\\" + fileType + "\\Shell")) continue;
    std::vector<std::string> verbKeys = reg.GetKeyNames();

    std::vector<std::string> types;
    bool plain = IsPlainExtension(ext);
    if (!HasControl(ext)) types = MimeTypesOfExtension(ext);
    bool needsOwn = plain && types.empty();
    bool used = false;
    for (const std::string& verbKey : verbKeys) {
      std::string verbPath = "\\" + fileType + "\\Shell\\" + verbKey;
      std::string caption = KeyDefault(reg, verbPath);
      if (caption.empty()) caption = verbKey;
      std::vector<std::string> argv;
      if (HasControl(caption) || !ParseClassCommand(KeyDefault(reg, verbPath + "\\Command"), argv)) continue;
      // An entry the desktop would refuse is no entry at all.
      if (!DesktopProgramProblem(argv[0]).empty() ||
          !std::all_of(argv.begin(), argv.end(), [](const std::string& a) { return IsUtf8(a); }))
        continue;
      if (types.empty() && !needsOwn) continue;
      used = true;
      std::string id = LowerCase(verbKey) + '\n' + DesktopExecValue(argv);
      auto [it, fresh] = verbIndex.emplace(id, verbs.size());
      if (fresh) verbs.push_back({verbKey, caption, argv, {}});
      TVerbEntry& v = verbs[it->second];
      if (needsOwn) AddUnique(v.MimeTypes, OwnMimeType(ext));
      for (const std::string& t : types) AddUnique(v.MimeTypes, t);
    }
    if (used && needsOwn) {
      std::string comment = direct ? "" : KeyDefault(reg, "\\" + fileType);
      if (comment.empty()) {
        for (char c : ext) comment += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        comment += " File";
      }
      bool seen = false;
      for (const TOwnType& t : ownTypes) seen = seen || t.Ext == LowerCase(ext);
      if (!seen) ownTypes.push_back({LowerCase(ext), comment});
    }
  }

  // Every new file is written in full before any replaces its old one, and
  // any failure after that puts back what the run changed (TPublishRun): a
  // run that cannot write them all (a full or read-only data folder), or
  // whose tool fails or leaves a wrong index, leaves the entries, our types
  // and the indexes as they were, or says which file it could not put back.
  const std::string mimeFolder = AppDataFolder() + "/mime";
  RemoveStaleHiddenFiles(entryFolder);
  RemoveStaleHiddenFiles(mimeFolder + "/packages");
  const std::vector<std::string> mimeDatabase = MimeDatabaseFolders(mimeFolder);
  for (const std::string& folder : mimeDatabase) RemoveStaleHiddenFiles(folder);
  TPublishRun run;
  std::vector<TStagedFile> staged;
  std::set<std::string> written;
  std::vector<TEntryTypes> entries;
  for (const TVerbEntry& v : verbs) {
    const std::string stem = DesktopEntryFileName(v.Key);
    std::string name = stem;
    for (int n = 2; written.count(name); ++n)
      name = stem.substr(0, stem.size() - std::string(kEntrySuffix).size()) + "-" + std::to_string(n) + kEntrySuffix;
    written.insert(name);
    entries.push_back({name, v.MimeTypes});
    std::string path = entryFolder + "/" + name;
    std::string text = DesktopEntry(v);
    if (!SameContent(path, text) && !StageFile(path, text, staged, run)) {
      DropStaged(staged);
      run.Rollback();  // nothing was replaced yet; folders made go
      return false;
    }
  }
  const size_t stagedEntries = staged.size();
  if (!ownTypes.empty()) {
    std::string xml = MimePackage(ownTypes);
    if (!SameContent(packageFile, xml) && !StageFile(packageFile, xml, staged, run)) {
      DropStaged(staged);
      run.Rollback();
      return false;
    }
  }

  bool entriesChanged = false;
  bool changed = false;  // our MIME definitions
  for (size_t i = 0; i < staged.size(); ++i) {
    if (!run.Commit(staged[i])) {
      DropStaged(staged, i);
      return RollBack(run);
    }
    if (i < stagedEntries) entriesChanged = true;
    else changed = true;
  }
  // Entries of verbs that left the hive go too.
  if (DIR* dir = opendir(entryFolder.c_str())) {
    std::vector<std::string> gone;
    while (dirent* e = readdir(dir)) {
      std::string name = e->d_name;
      if (StartsWith(name, kEntryPrefix) && EndsWith(name, kEntrySuffix) && !written.count(name)) gone.push_back(name);
    }
    closedir(dir);
    for (const std::string& name : gone) entriesChanged = run.Remove(entryFolder + "/" + name) || entriesChanged;
  }
  if (ownTypes.empty()) changed = run.Remove(packageFile);
  // Also when an earlier run left an index that does not list our entries,
  // or our types are not known yet.
  if (!entries.empty() && !DesktopIndexLists(entryFolder, entries)) entriesChanged = true;
  if (!ownTypes.empty() && !MimeDatabaseKnows(mimeFolder, ownTypes)) changed = true;

  // GIO finds the programs of a type through the folder's index.
  if (entriesChanged &&
      !UpdateAndCheckIndex(run, "update-desktop-database", {entryFolder}, "mimeinfo.cache", toolLimitSeconds,
                           [&] { return DesktopIndexLists(entryFolder, entries); },
                           "an index in " + entryFolder + " that does not list our entries"))
    return RollBack(run);
  if (changed && !UpdateAndCheckIndex(run, "update-mime-database", mimeDatabase, "", toolLimitSeconds,
                                      [&] { return MimeDatabaseKnows(mimeFolder, ownTypes); },
                                      "a MIME database in " + mimeFolder + " that does not know our types"))
    return RollBack(run);
  run.Finish();
  return true;
}

}  // namespace

// Under the hive's lock: a run that saved its verb just before cannot then
// lose its entry to this one's older copy of the hive, and the database
// updates of two runs never overlap.
bool PublishShellVerbs(int toolLimitSeconds) {
  gPublishError.clear();
  if (WithHiveLocked(THive::ClassesRoot, [toolLimitSeconds] { return PublishFromHive(toolLimitSeconds); }))
    return true;
  if (gPublishError.empty()) gPublishError = "the class-root hive cannot be locked";
  return false;
}

std::string ShellVerbsPublishError() { return gPublishError; }
