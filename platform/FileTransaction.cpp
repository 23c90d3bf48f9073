#include "platform/FileTransaction.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Files.h"
#include "platform/Text.h"

namespace {

constexpr const char* kHiddenPrefix = ".pelorant-";
constexpr size_t kHiddenSuffixChars = 6;
// Tries at a free hidden name before the folder is taken to be full of them.
constexpr int kHiddenNameTries = 100;

// A hidden name in folder that nobody can guess; "" when no random
// characters can be had.
std::string HiddenName(const std::string& folder) {
  const std::string suffix = RandomChars(kHiddenSuffixChars);
  return suffix.empty() ? "" : folder + "/" + kHiddenPrefix + suffix;
}

// A new hidden file in folder (mode 0600, open for reading and writing);
// -1 with errno when none can be made.
int CreateHiddenFile(const std::string& folder, std::string& path) {
  for (int attempt = 0; attempt < kHiddenNameTries; ++attempt) {
    path = HiddenName(folder);
    if (path.empty()) return -1;
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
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
  std::string temp;
  const int fd = CreateHiddenFile(folder, temp);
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
  for (int attempt = 0; attempt < kHiddenNameTries; ++attempt) {
    const std::string name = HiddenName(folder);
    if (name.empty()) break;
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
  std::string copy;
  const int out = fstat(in, &st) == 0 && S_ISREG(st.st_mode) ? CreateHiddenFile(FolderOf(path), copy) : -1;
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
