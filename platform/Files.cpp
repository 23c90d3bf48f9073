/*
 * Blocking-free file helpers built directly on POSIX calls, which report failure through return
 * values instead of exceptions. Reads are bounded by a byte limit, and both loops over read and
 * write carry on after a signal or a partial transfer. Stale-file removal relies on flock: a file
 * whose lock can be taken has no live holder, so whoever creates such files must keep them locked
 * while they are in use.
 */
#include "platform/Files.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::string();
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The limit is tested before appending, so exactly maxBytes still succeeds; one byte more, or a
// read error, leaves out empty.
bool ReadAllFrom(int fd, int64_t maxBytes, std::string& out) {
  out.clear();
  char buf[65536];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) return true;
    if (n < 0 || static_cast<int64_t>(out.size()) + n > maxBytes) break;
    out.append(buf, static_cast<size_t>(n));
  }
  out.clear();
  return false;
}

bool ReadSmallFile(const std::string& path, int64_t maxBytes, std::string& out) {
  out.clear();
  // O_NONBLOCK keeps the open from hanging on a FIFO without a writer; fstat then turns away
  // whatever is not a regular file.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  const bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= maxBytes && ReadAllFrom(fd, maxBytes, out);
  close(fd);
  return ok;
}

int ReadLinkAt(int dirFd, const std::string& name, const struct stat& st, std::string& target) {
  // The 256 spare bytes leave room for a target that grew since st was taken. A completely filled
  // buffer may mean a cut-off target, hence -1 rather than an errno value.
  target.assign(static_cast<size_t>(std::max<off_t>(st.st_size, 0)) + 256, '\0');
  const ssize_t n = readlinkat(dirFd, name.c_str(), target.data(), target.size());
  if (n < 0) return errno;
  if (n == 0 || static_cast<size_t>(n) == target.size()) return -1;
  target.resize(static_cast<size_t>(n));
  return 0;
}

bool MakeFolders(const std::string& dir, std::vector<std::string>* made) {
  // For "/a/b" this makes "/a" at i = 2 and "/a/b" at i = 4.
  for (size_t i = 1; i <= dir.size(); ++i) {
    if (i < dir.size() && dir[i] != '/') continue;
    std::string part = dir.substr(0, i);
    if (mkdir(part.c_str(), 0700) == 0) {
      if (made) made->push_back(part);
    } else if (errno != EEXIST) {
      return false;
    }
  }
  // EEXIST is also what mkdir gives for a plain file, so only this check proves that dir is a
  // folder.
  struct stat st {};
  return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string RandomChars(size_t count, const std::string& alphabet) {
  if (alphabet.empty() || alphabet.size() > 256) {
    errno = EINVAL;
    return "";
  }
  // Bytes at or above the last whole multiple of the alphabet are drawn
  // again, so that no character comes up more often than another.
  const size_t limit = 256 - 256 % alphabet.size();
  // With 62 characters the limit is 248: bytes 248 to 255 are dropped and each character keeps
  // four byte values.
  std::string out;
  unsigned char bytes[64];
  while (out.size() < count) {
    const ssize_t n = getrandom(bytes, sizeof bytes, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return "";
    for (ssize_t i = 0; i < n && out.size() < count; ++i)
      if (bytes[i] < limit) out += alphabet[bytes[i] % alphabet.size()];
  }
  return out;
}

bool WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void RemoveStaleLockedFiles(const std::string& folder, const std::string& prefix, size_t suffixChars) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  RemoveStaleLockedFilesIn(fd, prefix, suffixChars);
  close(fd);
}

void RemoveStaleLockedFilesIn(int folderFd, const std::string& prefix, size_t suffixChars) {
  const int own = fcntl(folderFd, F_DUPFD_CLOEXEC, 0);  // closedir closes it
  if (own < 0) return;
  DIR* dir = fdopendir(own);
  if (!dir) {
    close(own);
    return;
  }
  // The duplicate shares its read position with folderFd, which an earlier listing may have left
  // at the end.
  rewinddir(dir);
  const int dirFd = dirfd(dir);
  while (dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name.size() != prefix.size() + suffixChars || name.compare(0, prefix.size(), prefix) != 0) continue;
    int fd = openat(dirFd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat st {};
    // The kernel drops a flock once its last open descriptor is closed, even when the process is
    // killed, so a held lock means a file still in use.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0)
      unlinkat(dirFd, name.c_str(), 0);
    close(fd);
  }
  closedir(dir);
}
