#include "platform/HiveFile.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <thread>
#include <unistd.h>
#include <utility>

#include "platform/Files.h"
#include "platform/Text.h"

namespace {

// The system's own limit of links in one path.
constexpr int kMaxLinks = 40;
// How long a save waits for another process's save before it gives up.
constexpr auto kLockWait = std::chrono::seconds(10);
constexpr size_t kTempSuffixChars = 6;

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// A folder handle that no later swap of the name can redirect.
int OpenFolderHandle(int dirFd, const char* name) {
  return openat(dirFd, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool FollowedLink(const struct stat& st) { return st.st_uid == geteuid() || st.st_uid == 0; }

std::string Join(const std::string& folder, const std::string& name) {
  return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// Root gives what it made in a folder that folder's owner and group.
bool GiveFolderOwner(int dirFd, int fd, const char* name) {
  if (geteuid() != 0) return true;
  struct stat folder {}, made {};
  if (fstat(dirFd, &folder) != 0) return false;
  if (fd >= 0 ? fstat(fd, &made) != 0 : fstatat(dirFd, name, &made, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (made.st_uid == folder.st_uid && made.st_gid == folder.st_gid) return true;
  return fd >= 0 ? fchown(fd, folder.st_uid, folder.st_gid) == 0
                 : fchownat(dirFd, name, folder.st_uid, folder.st_gid, AT_SYMLINK_NOFOLLOW) == 0;
}

// The text of the link name in dirFd (st its lstat): 0, the errno, or -1
// for a link that is empty or longer than lstat said (changed meanwhile).
int ReadLinkAt(int dirFd, const std::string& name, const struct stat& st, std::string& target) {
  target.assign(static_cast<size_t>(std::max<off_t>(st.st_size, 0)) + 256, '\0');
  const ssize_t n = readlinkat(dirFd, name.c_str(), target.data(), target.size());
  if (n < 0) return errno;
  if (n == 0 || static_cast<size_t>(n) == target.size()) return -1;
  target.resize(static_cast<size_t>(n));
  return 0;
}

enum class TWalkEnd { Reached, Missing, OthersLink, Failed };

struct TWalk {
  int Fd = -1;  // the folder reached (O_PATH), the caller's to close
  TWalkEnd End = TWalkEnd::Failed;
  std::string Link;  // OthersLink: the link, as the path names it
  int Error = 0;     // Missing, Failed: the errno
};

// Reaches the folder at path from start (an absolute path from the root
// folder), one name at a time: a link is followed only when it is this
// user's or root's, and at most 40 are. shown names start in messages.
// With make, a missing folder is made.
TWalk WalkToFolder(int start, const std::string& shown, const std::string& path, bool make) {
  TWalk walk;
  std::deque<std::string> names;
  auto push = [&names](const std::string& text) {
    std::vector<std::string> front = SplitAt(text, '/');
    std::erase(front, ".");
    names.insert(names.begin(), front.begin(), front.end());
  };
  auto fail = [&walk](TWalkEnd end, int error) {
    CloseFd(walk.Fd);
    walk.End = end;
    walk.Error = error;
    return walk;
  };
  std::string here = shown;
  const bool absolute = !path.empty() && path[0] == '/';
  walk.Fd = absolute || start == AT_FDCWD ? open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC)
                                         : fcntl(start, F_DUPFD_CLOEXEC, 0);
  if (absolute) here = "/";
  if (walk.Fd < 0) return fail(TWalkEnd::Failed, errno);
  push(path);
  int links = 0;
  int made = 0;
  while (!names.empty()) {
    const std::string name = std::move(names.front());
    names.pop_front();
    struct stat st {};
    if (fstatat(walk.Fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return fail(TWalkEnd::Failed, errno);
      if (!make) return fail(TWalkEnd::Missing, ENOENT);
      // One made by another process meanwhile is looked at again.
      if (mkdirat(walk.Fd, name.c_str(), 0700) == 0) {
        if (!GiveFolderOwner(walk.Fd, -1, name.c_str())) return fail(TWalkEnd::Failed, errno);
      } else if (errno != EEXIST) {
        return fail(TWalkEnd::Failed, errno);
      }
      if (++made > 4096) return fail(TWalkEnd::Failed, ELOOP);
      names.push_front(name);
      continue;
    }
    if (S_ISLNK(st.st_mode)) {
      if (!FollowedLink(st)) {
        CloseFd(walk.Fd);
        walk.End = TWalkEnd::OthersLink;
        walk.Link = Join(here, name);
        return walk;
      }
      if (++links > kMaxLinks) return fail(TWalkEnd::Failed, ELOOP);
      std::string target;
      if (const int error = ReadLinkAt(walk.Fd, name, st, target))
        return fail(TWalkEnd::Failed, error < 0 ? EINVAL : error);
      if (target[0] == '/') {
        const int rootFd = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (rootFd < 0) return fail(TWalkEnd::Failed, errno);
        CloseFd(walk.Fd);
        walk.Fd = rootFd;
        here = "/";
      }
      push(target);
      continue;
    }
    if (!S_ISDIR(st.st_mode)) return fail(TWalkEnd::Failed, ENOTDIR);
    const int next = OpenFolderHandle(walk.Fd, name.c_str());
    if (next < 0) return fail(TWalkEnd::Failed, errno);
    CloseFd(walk.Fd);
    walk.Fd = next;
    here = Join(here, name);
  }
  walk.End = TWalkEnd::Reached;
  return walk;
}

std::string RandomSuffix() {
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<size_t> pick(0, sizeof kChars - 2);
  std::string s;
  for (size_t i = 0; i < kTempSuffixChars; ++i) s += kChars[pick(random)];
  return s;
}

}  // namespace

THiveFileId THiveFileId::Of(const struct stat& st) {
  THiveFileId id;
  id.Exists = true;
  id.Dev = st.st_dev;
  id.Ino = st.st_ino;
  id.Size = st.st_size;
  id.MTime = st.st_mtim;
  id.CTime = st.st_ctim;
  return id;
}

bool THiveFileId::operator==(const THiveFileId& o) const {
  if (Exists != o.Exists) return false;
  return !Exists || (Dev == o.Dev && Ino == o.Ino && Size == o.Size && MTime.tv_sec == o.MTime.tv_sec &&
                     MTime.tv_nsec == o.MTime.tv_nsec && CTime.tv_sec == o.CTime.tv_sec &&
                     CTime.tv_nsec == o.CTime.tv_nsec);
}

THiveFile::THiveFile(std::string path) : FPath(std::move(path)) {
  FFolder = FolderOf(FPath);
  const size_t slash = FPath.rfind('/');
  FName = slash == std::string::npos ? FPath : FPath.substr(slash + 1);
}

THiveFile::~THiveFile() {
  CloseFd(FLockFd);  // releases the lock
  CloseFd(FTargetDirFd);
  CloseFd(FFolderFd);
}

bool THiveFile::OpenFolder(bool make) {
  CloseFd(FFolderFd);
  TWalk walk = WalkToFolder(AT_FDCWD, ".", FFolder, make);
  if (walk.End == TWalkEnd::Reached && !FName.empty()) {
    FFolderFd = walk.Fd;
    return true;
  }
  CloseFd(walk.Fd);
  if (walk.End == TWalkEnd::OthersLink) FError = walk.Link + " is another user's link";
  else FError = (make ? "cannot create the folder " : "cannot reach the folder ") + FFolder + ": " +
                std::strerror(walk.Error ? walk.Error : EINVAL);
  return false;
}

bool THiveFile::Lock() {
  if (FFolderFd < 0) return false;
  const std::string name = FName + ".lock";
  const std::string shown = FPath + ".lock";
  // Non-blocking and regular files only: a pipe in the lock's place must
  // fail the save, not stall it until a writer appears. Run by root, a lock
  // made here (O_EXCL tells) gets the folder's owner.
  constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  for (int tries = 0; FLockFd < 0 && tries < 10; ++tries) {
    FLockFd = openat(FFolderFd, name.c_str(), kFlags | O_CREAT | O_EXCL, 0600);
    if (FLockFd >= 0) {
      if (!GiveFolderOwner(FFolderFd, FLockFd, nullptr)) {
        FError = "cannot give the lock file " + shown + " its folder's owner: " + std::strerror(errno);
        CloseFd(FLockFd);
        return false;
      }
      break;
    }
    if (errno == EEXIST) FLockFd = openat(FFolderFd, name.c_str(), kFlags);
    if (FLockFd < 0 && errno != ENOENT) break;
  }
  if (FLockFd < 0) {
    FError = "cannot open the lock file " + shown + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (fstat(FLockFd, &st) != 0 || !S_ISREG(st.st_mode)) {
    FError = S_ISDIR(st.st_mode) ? "cannot open the lock file " + shown + ": " + std::strerror(EISDIR)
                                 : "the lock file " + shown + " is not a regular file";
    CloseFd(FLockFd);
    return false;
  }
  FError = "another program held the lock file " + shown + " too long";
  const auto deadline = std::chrono::steady_clock::now() + kLockWait;
  for (;;) {
    if (flock(FLockFd, LOCK_EX | LOCK_NB) == 0) {
      FError.clear();
      return true;
    }
    if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline) {
      CloseFd(FLockFd);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

bool THiveFile::FindTarget() {
  FFound = false;
  CloseFd(FTargetDirFd);
  if (FFolderFd < 0) return false;
  int dirFd = fcntl(FFolderFd, F_DUPFD_CLOEXEC, 0);
  std::string name = FName;
  std::string current = FPath;
  auto refused = [&](std::string why) {
    CloseFd(dirFd);
    FError = std::move(why);
    return false;
  };
  auto leads = [&] { return current == FPath ? FPath : FPath + " leads to " + current; };
  if (dirFd < 0) return refused("cannot reach " + FPath + ": " + std::strerror(errno));
  for (int links = 0;; ++links) {
    struct stat st {};
    const bool there = fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (!there && errno != ENOENT) return refused("cannot reach " + leads() + ": " + std::strerror(errno));
    if (!there || S_ISREG(st.st_mode) || (links == 0 && !S_ISLNK(st.st_mode))) break;
    if (!S_ISLNK(st.st_mode)) return refused(leads() + ", " + KindOf(st.st_mode) + ", not a settings file");
    if (!FollowedLink(st)) return refused(current + " is another user's link");
    if (links == kMaxLinks) return refused(FPath + " is a chain of more than 40 links");
    std::string target;
    if (const int error = ReadLinkAt(dirFd, name, st, target))
      return refused("cannot reach " + leads() + (error < 0 ? "" : std::string(": ") + std::strerror(error)));
    const std::string linkFolder = FolderOf(current);
    current = target[0] == '/' ? target : Join(linkFolder, target);
    // The folder part of the link is walked as the settings folder is.
    const size_t slash = target.rfind('/');
    name = slash == std::string::npos ? target : target.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return refused(leads() + ", a folder, not a settings file");
    if (slash != std::string::npos) {
      TWalk walk = WalkToFolder(dirFd, linkFolder, slash == 0 ? "/" : target.substr(0, slash), false);
      CloseFd(dirFd);
      dirFd = walk.Fd;
      if (walk.End == TWalkEnd::OthersLink) return refused(walk.Link + " is another user's link");
      if (walk.End == TWalkEnd::Missing || (walk.End == TWalkEnd::Failed && walk.Error == ENOTDIR))
        return refused(leads() + ", in a folder that does not exist");
      if (walk.End != TWalkEnd::Reached) return refused("cannot reach " + leads() + ": " + std::strerror(walk.Error));
    }
  }
  FTargetDirFd = dirFd;
  FTargetName = name;
  FTarget = current;
  FFound = true;
  FError.clear();
  return true;
}

THiveRead THiveFile::Read(std::string& bytes, THiveFileId& id, const THiveFileId* known) {
  bytes.clear();
  id = THiveFileId{};
  const THiveRead none = known && !known->Exists ? THiveRead::Unchanged : THiveRead::Empty;
  if (!FFound) return none;
  // Non-blocking, so a pipe in the file's place cannot stall the open.
  const int fd = openat(FTargetDirFd, FTargetName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? none : THiveRead::Unreadable;
  struct stat st {};
  THiveRead result = THiveRead::Bytes;
  if (fstat(fd, &st) != 0) {
    result = THiveRead::Unreadable;
  } else if (id = THiveFileId::Of(st); known && id == *known) {
    result = THiveRead::Unchanged;
  } else if (!S_ISREG(st.st_mode)) {
    result = THiveRead::Empty;
  } else if (st.st_size > kMaxHiveFileBytes) {
    result = THiveRead::Unreadable;
  } else {
    bytes.reserve(static_cast<size_t>(st.st_size));
    if (!ReadAllFrom(fd, kMaxHiveFileBytes, bytes)) result = THiveRead::Unreadable;
  }
  close(fd);
  if (result != THiveRead::Bytes) bytes.clear();
  return result;
}

bool THiveFile::SetAside(std::string& aside) {
  if (!FFound) return false;
  const char* from = FTargetName.c_str();
  for (int n = 1; n <= 100; ++n) {
    const std::string suffix = ".unreadable" + (n == 1 ? std::string() : "-" + std::to_string(n));
    aside = FTarget + suffix;
    const std::string to = FTargetName + suffix;
    if (renameat2(FTargetDirFd, from, FTargetDirFd, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EINVAL || errno == ENOSYS) {
      // A file system without the no-replace rename: a link cannot replace either.
      if (linkat(FTargetDirFd, from, FTargetDirFd, to.c_str(), 0) == 0) return unlinkat(FTargetDirFd, from, 0) == 0;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

void THiveFile::RemoveStaleTemps() {
  if (!FFound) return;
  const int dirFd = openat(FTargetDirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return;
  RemoveStaleLockedFilesIn(dirFd, FTargetName + ".tmp-", kTempSuffixChars);
  close(dirFd);
}

bool THiveFile::Write(const std::string& data, THiveFileId& written,
                      const std::function<bool(const std::string&)>& beforeRename) {
  if (!FFound) {
    errno = ENOENT;
    return false;
  }
  std::string temp;
  int fd = -1;
  for (int tries = 0; fd < 0 && tries < 100; ++tries) {
    temp = FTargetName + ".tmp-" + RandomSuffix();
    fd = openat(FTargetDirFd, temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  struct stat old {}, mine {};
  const bool replaces =
      fstatat(FTargetDirFd, FTargetName.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode);
  // Held until the file is closed: tells a later save that this temporary
  // file is not one that a killed writer left behind.
  bool ok = flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &mine) == 0;
  if (ok && replaces && (mine.st_uid != old.st_uid || mine.st_gid != old.st_gid)) {
    // As an editor does: root gives the file back its owner; another user
    // keeps at least the group where it may.
    if (fchown(fd, old.st_uid, old.st_gid) != 0 && fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0)
      ok = geteuid() != 0;
  }
  if (ok && !replaces) ok = GiveFolderOwner(FTargetDirFd, fd, nullptr);
  // After the owner: a change of owner may clear mode bits.
  if (ok && replaces) ok = fchmod(fd, old.st_mode & 0777) == 0;
  ok = ok && WriteAll(fd, data) && fdatasync(fd) == 0;
  if (ok && beforeRename) ok = beforeRename(Join(FolderOf(FTarget), temp));
  if (ok) ok = renameat(FTargetDirFd, temp.c_str(), FTargetDirFd, FTargetName.c_str()) == 0;
  // Taken after the rename, which may itself change the file's times.
  struct stat st {};
  if (ok) ok = fstat(fd, &st) == 0;
  const int error = errno;
  ok = (close(fd) == 0) && ok;
  if (ok) {
    written = THiveFileId::Of(st);
    return true;
  }
  unlinkat(FTargetDirFd, temp.c_str(), 0);
  errno = error;
  return false;
}
