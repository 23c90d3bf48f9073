#include "platform/HiveFile.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/fsuid.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/Files.h"
#include "platform/RootEnvironment.h"
#include "platform/Text.h"

namespace {

// The system's own limit of links in one path.
constexpr int kMaxLinks = 40;
// Folders one walk makes at most. A path names at most PATH_MAX / 2 of them,
// so a walk of any real path stays well below this; it is reached only when
// another process keeps removing each folder as soon as it is made.
constexpr int kMaxFoldersMade = 4096;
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

// Only a link of this user or of root is followed: anyone else's could lead
// the save into a file of this user's that it never meant.
bool MayFollow(const struct stat& st) { return st.st_uid == geteuid() || st.st_uid == 0; }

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

// Whether a save of root's gives a file or folder in a folder that folder's
// owner and group: what it made there always; what of root's it found there
// (left by an earlier run) only in another user's folder, and never a file
// with a second name, which may be any other file of root's. A third
// user's file keeps its owner.
enum class TFoundBy { Made, Found };

// item is fd (any handle, O_PATH too) or else name in dirFd.
bool GiveItemTheFolderOwner(int dirFd, int fd, const char* name, TFoundBy by = TFoundBy::Made) {
  if (geteuid() != 0) return true;
  struct stat folder {}, item {};
  if (fstat(dirFd, &folder) != 0) return false;
  if (fd >= 0 ? fstat(fd, &item) != 0 : fstatat(dirFd, name, &item, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (by == TFoundBy::Found && (item.st_uid != 0 || folder.st_uid == 0)) return true;
  if (by == TFoundBy::Found && !S_ISDIR(item.st_mode) && item.st_nlink > 1) return true;
  if (item.st_uid == folder.st_uid && item.st_gid == folder.st_gid) return true;
  return fd >= 0 ? fchownat(fd, "", folder.st_uid, folder.st_gid, AT_EMPTY_PATH) == 0
                 : fchownat(dirFd, name, folder.st_uid, folder.st_gid, AT_SYMLINK_NOFOLLOW) == 0;
}

// The user the file system checks this process's steps as: the effective
// user, unless a process of root's acts as another (setfsuid). An invalid
// user changes nothing and returns it.
uid_t FileSystemUser() { return static_cast<uid_t>(setfsuid(static_cast<uid_t>(-1))); }

// path as one word of a shell command line.
std::string ShellWord(const std::string& path) {
  const auto plain = [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::strchr("/._-+,:@%=", c) != nullptr;
  };
  if (!path.empty() && std::all_of(path.begin(), path.end(), plain)) return path;
  std::string word = "'";
  for (char c : path) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

// What stands in this user's way: the steps that clear it differ.
enum class TInTheWay {
  File,            // the lock: nothing of the settings is lost with it
  Hive,            // the settings themselves: given back, never removed
  SettingsFolder,  // ours, with all it holds
  Folder,          // a folder on the way, or one a hive's link leads to
};

// "<shown> is root's: ..." when st is not this user's, telling how the user
// clears the way (what a run of root's would do is no help: root's run
// with a user's folders refuses to start); "" when it is this user's.
std::string NotThisUsersMessage(const struct stat& st, const std::string& shown, TInTheWay what) {
  const uid_t me = FileSystemUser();
  if (st.st_uid == me) return "";
  const std::string owner = UserName(st.st_uid);
  const bool link = S_ISLNK(st.st_mode);
  std::string text = shown + " is " + owner + "'s" + (link ? " link" : "");
  if (st.st_uid != 0) return S_ISDIR(st.st_mode) || what == TInTheWay::Hive ? text : text + ": remove it";
  const std::string word = ShellWord(shown);
  const std::string myName = UserName(me, "");
  const std::string you = myName.empty() ? std::to_string(me) + ":" + std::to_string(getegid()) : myName + ":";
  if (link) return text + ": remove it as root (sudo rm " + word + ")";
  switch (what) {
    case TInTheWay::File:
      return text + ": remove it as root (sudo rm " + word + ") or give it to you (sudo chown " + you + " " + word + ")";
    case TInTheWay::Hive:
    case TInTheWay::Folder: return text + ": give it to you (sudo chown " + you + " " + word + ")";
    case TInTheWay::SettingsFolder:
      return text + ": give it and what it holds to you (sudo chown -R " + you + " " + word + ")";
  }
  return text;
}

// Why this user may not make or open name in dirFd (shown as folder): the
// file there, or else the folder itself, is another user's; "" when both
// are this user's.
std::string WhoseWay(int dirFd, const std::string& name, const std::string& folder, TInTheWay folderIs) {
  struct stat st {};
  if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (std::string why = NotThisUsersMessage(st, Join(folder, name), TInTheWay::File); !why.empty()) return why;
  }
  return fstat(dirFd, &st) == 0 ? NotThisUsersMessage(st, folder, folderIs) : "";
}

// Whether dirFd is the settings folder (settingsFd) or one a link led to.
TInTheWay FolderKind(int dirFd, int settingsFd) {
  struct stat a {}, b {};
  const bool same = fstat(dirFd, &a) == 0 && fstat(settingsFd, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
  return same ? TInTheWay::SettingsFolder : TInTheWay::Folder;
}

enum class TWalkEnd { Reached, Missing, OthersLink, Failed };

struct TWalk {
  int Fd = -1;  // the folder reached (O_PATH), the caller's to close
  TWalkEnd End = TWalkEnd::Failed;
  std::string Link;      // OthersLink: the link, as the path names it
  int Error = 0;         // Missing, Failed: the errno
  std::string InTheWay;  // Failed for want of access: whose folder stopped it, when not this user's
};

// A walk down a path, one name at a time. Its central idea: a link met on
// the way is replaced by its text at the front of the names still to walk,
// so what a link leads to is checked name by name as the path itself is,
// and every step is taken in the folder that the step before reached.
class TWalker {
 public:
  TWalker(const std::string& shown, bool make) : FHere(shown), FMake(make) {}

  // From start (or the root folder for an absolute path).
  TWalk Walk(int start, const std::string& path) {
    const bool absolute = !path.empty() && path[0] == '/';
    FWalk.Fd = absolute || start == AT_FDCWD ? open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC)
                                             : fcntl(start, F_DUPFD_CLOEXEC, 0);
    if (absolute) FHere = "/";
    bool going = FWalk.Fd >= 0 || Fail(TWalkEnd::Failed, errno);
    if (going) PutInFront(path);
    while (going && !FNames.empty()) {
      const std::string name = std::move(FNames.front());
      FNames.pop_front();
      struct stat st {};
      if (fstatat(FWalk.Fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        going = S_ISLNK(st.st_mode) ? FollowLink(name, st) : StepDown(name, st);
      else if (errno != ENOENT) going = FailHere(errno);
      else going = FMake ? MakeFolder(name) : Fail(TWalkEnd::Missing, ENOENT);
    }
    if (going && FMake && FSteppedDown) going = GiveBackSettingsFolder();
    CloseFd(FParentFd);
    if (!going) return FWalk;
    FWalk.End = TWalkEnd::Reached;
    return FWalk;
  }

 private:
  // The names of text, in order, go before those still to walk.
  void PutInFront(const std::string& text) {
    std::vector<std::string> front = SplitAt(text, '/');
    std::erase(front, ".");
    FNames.insert(FNames.begin(), front.begin(), front.end());
  }

  bool Fail(TWalkEnd end, int error) {
    CloseFd(FWalk.Fd);
    FWalk.End = end;
    FWalk.Error = error;
    return false;
  }

  // A step in the folder reached failed: where this user may not look or
  // make, that folder is named with its owner.
  bool FailHere(int error) {
    struct stat st {};
    if (error == EACCES && fstat(FWalk.Fd, &st) == 0) FWalk.InTheWay = NotThisUsersMessage(st, FHere, TInTheWay::Folder);
    return Fail(TWalkEnd::Failed, error);
  }

  // Makes the missing folder name with its folder's owner, then walks it
  // again: one made by another process meanwhile is looked at as found.
  bool MakeFolder(const std::string& name) {
    if (mkdirat(FWalk.Fd, name.c_str(), 0700) == 0) {
      if (!GiveItemTheFolderOwner(FWalk.Fd, -1, name.c_str())) return Fail(TWalkEnd::Failed, errno);
    } else if (errno != EEXIST) {
      return FailHere(errno);
    }
    if (++FMade > kMaxFoldersMade) return Fail(TWalkEnd::Failed, ELOOP);
    FNames.push_front(name);
    return true;
  }

  bool FollowLink(const std::string& name, const struct stat& st) {
    if (!MayFollow(st)) {
      CloseFd(FWalk.Fd);
      FWalk.End = TWalkEnd::OthersLink;
      FWalk.Link = Join(FHere, name);
      return false;
    }
    if (++FLinks > kMaxLinks) return Fail(TWalkEnd::Failed, ELOOP);
    std::string target;
    if (const int error = ReadLinkAt(FWalk.Fd, name, st, target))
      return Fail(TWalkEnd::Failed, error < 0 ? EINVAL : error);
    if (target[0] == '/') {
      const int rootFd = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (rootFd < 0) return Fail(TWalkEnd::Failed, errno);
      CloseFd(FWalk.Fd);
      FWalk.Fd = rootFd;
      FHere = "/";
    }
    PutInFront(target);
    FSteppedDown = false;
    return true;
  }

  // Into the folder name; the folder left stays at hand for the step after
  // the walk.
  bool StepDown(const std::string& name, const struct stat& st) {
    if (!S_ISDIR(st.st_mode)) return Fail(TWalkEnd::Failed, ENOTDIR);
    const int next = OpenFolderHandle(FWalk.Fd, name.c_str());
    if (next < 0) return Fail(TWalkEnd::Failed, errno);
    CloseFd(FParentFd);
    FParentFd = FWalk.Fd;
    FWalk.Fd = next;
    FHere = Join(FHere, name);
    FSteppedDown = true;
    return true;
  }

  // The settings folder (where a walk that makes folders ends), when root's
  // in a folder of another user, gets that folder's owner. Only that one:
  // a folder of root's above it is root's to keep.
  bool GiveBackSettingsFolder() {
    if (GiveItemTheFolderOwner(FParentFd, FWalk.Fd, nullptr, TFoundBy::Found)) return true;
    return Fail(TWalkEnd::Failed, errno);
  }

  TWalk FWalk;
  std::string FHere;  // the folder reached, as messages name it
  bool FMake;
  std::deque<std::string> FNames;  // still to walk
  int FParentFd = -1;              // the folder the last step left (O_PATH)
  bool FSteppedDown = false;       // the last step went down into a folder
  int FLinks = 0;
  int FMade = 0;
};

// Reaches the folder at path from start (an absolute path from the root
// folder): a link is followed only when it is this user's or root's, and at
// most kMaxLinks are. shown names start in messages. With make, a missing
// folder is made.
TWalk WalkToFolder(int start, const std::string& shown, const std::string& path, bool make) {
  return TWalker(shown, make).Walk(start, path);
}

// The owner and group the new hive (its temporary file fd in dirFd) takes:
// those of the hive it replaces (old), as an editor does, except that root's
// hive in another user's folder becomes that folder's owner's; of a new
// hive, those of its folder when root makes it. Root fails the save when
// it cannot give them: the hive would stay root's in a user's folder, and
// that user could not save again. Another user may give only a group it is
// a member of, and the hive it writes is its own anyway: it keeps the group
// where it may and goes on.
bool GiveNewHiveItsOwner(int dirFd, int fd, const struct stat* old) {
  struct stat folder {};
  if (!old || (geteuid() == 0 && old->st_uid == 0 && fstat(dirFd, &folder) == 0 && folder.st_uid != 0))
    return GiveItemTheFolderOwner(dirFd, fd, nullptr);
  struct stat mine {};
  if (fstat(fd, &mine) != 0) return false;
  if (mine.st_uid == old->st_uid && mine.st_gid == old->st_gid) return true;
  if (fchown(fd, old->st_uid, old->st_gid) == 0) return true;
  if (geteuid() == 0) return false;
  if (mine.st_gid != old->st_gid) (void)fchown(fd, static_cast<uid_t>(-1), old->st_gid);
  return true;
}

std::string RandomSuffix() { return RandomChars(kTempSuffixChars); }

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
  else if (!walk.InTheWay.empty()) FError = walk.InTheWay;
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
  // made here (O_EXCL tells), or one of root's in another user's folder,
  // gets the folder's owner.
  constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  TFoundBy by = TFoundBy::Found;
  for (int tries = 0; FLockFd < 0 && tries < 10; ++tries) {
    FLockFd = openat(FFolderFd, name.c_str(), kFlags | O_CREAT | O_EXCL, 0600);
    if (FLockFd >= 0) {
      by = TFoundBy::Made;
      break;
    }
    if (errno == EEXIST) FLockFd = openat(FFolderFd, name.c_str(), kFlags);
    if (FLockFd < 0 && errno != ENOENT) break;
  }
  if (FLockFd < 0) {
    const int error = errno;
    struct stat st {};
    FError.clear();
    if (error == EACCES) {
      FError = WhoseWay(FFolderFd, name, FFolder, TInTheWay::SettingsFolder);
    } else if (error == ELOOP && fstatat(FFolderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
               S_ISLNK(st.st_mode)) {
      // A link in the lock's place is never followed; another user's is named as one.
      FError = NotThisUsersMessage(st, shown, TInTheWay::File);
    }
    if (FError.empty()) FError = "cannot open the lock file " + shown + ": " + std::strerror(error);
    return false;
  }
  struct stat st {};
  if (fstat(FLockFd, &st) != 0 || !S_ISREG(st.st_mode)) {
    FError = S_ISDIR(st.st_mode) ? "cannot open the lock file " + shown + ": " + std::strerror(EISDIR)
                                 : "the lock file " + shown + " is not a regular file";
    CloseFd(FLockFd);
    return false;
  }
  if (!GiveItemTheFolderOwner(FFolderFd, FLockFd, nullptr, by)) {
    FError = "cannot give the lock file " + shown + " its folder's owner: " + std::strerror(errno);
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
    if (!MayFollow(st)) return refused(current + " is another user's link");
    if (links == kMaxLinks)
      return refused(FPath + " is a chain of more than " + std::to_string(kMaxLinks) + " links");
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
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) return none;
    // Another user's file that this one may not read: theirs to give back,
    // not this user's to keep aside and start anew.
    struct stat st {};
    if (error == EACCES && fstatat(FTargetDirFd, FTargetName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      std::string why = NotThisUsersMessage(st, FTarget, TInTheWay::Hive);
      if (!why.empty()) {
        FError = std::move(why);
        return THiveRead::NotThisUsers;
      }
    }
    return THiveRead::Unreadable;
  }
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
    const std::string suffix = RandomSuffix();
    if (suffix.empty()) return false;  // a bare name would escape the stale-file sweep
    temp = FTargetName + ".tmp-" + suffix;
    fd = openat(FTargetDirFd, temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && errno != EEXIST) {
      const int error = errno;
      if (error == EACCES) FError = WhoseWay(FTargetDirFd, temp, FolderOf(FTarget), FolderKind(FTargetDirFd, FFolderFd));
      errno = error;
      return false;
    }
  }
  if (fd < 0) return false;
  struct stat old {};
  const bool replaces =
      fstatat(FTargetDirFd, FTargetName.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode);
  // Held until the file is closed: tells a later save that this temporary
  // file is not one that a killed writer left behind.
  bool ok = flock(fd, LOCK_EX | LOCK_NB) == 0 && GiveNewHiveItsOwner(FTargetDirFd, fd, replaces ? &old : nullptr);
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
