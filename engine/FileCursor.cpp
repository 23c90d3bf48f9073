#include "engine/FileCursor.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The large window serves sequential readers with one pread per MiB; the
// small one is what mapFile = false asks for.
constexpr int64_t kLargeWindow = int64_t(1) << 20;
constexpr int64_t kSmallWindow = int64_t(1) << 16;

std::string ErrorText(const std::string& what, const std::string& path, int err) {
  std::string s = what + " \"" + path + "\"";
  if (err) s += ": " + std::string(std::strerror(err));
  return s;
}

// pread that retries interrupted calls; returns bytes read (short at EOF).
int64_t PreadFull(int fd, void* dst, int64_t n, int64_t at) {
  int64_t got = 0;
  auto* out = static_cast<uint8_t*>(dst);
  while (got < n) {
    ssize_t r = ::pread(fd, out + got, size_t(n - got), off_t(at + got));
    if (r < 0) {
      if (errno == EINTR) continue;
      throw EInOutError("Read error", errno);
    }
    if (r == 0) break;
    got += r;
  }
  return got;
}

// The bytes below the size taken at opening must all be there; a shorter
// read means the file was cut while open.
void PreadExpected(int fd, void* dst, int64_t n, int64_t at) {
  if (PreadFull(fd, dst, n, at) != n) throw EInOutError("Read error: the file was truncated", EIO);
}

}  // namespace

TFileCursor::~TFileCursor() { Close(); }

void TFileCursor::Reset() noexcept {
  mem_ = nullptr;
  open_ = false;
  fd_ = -1;
  size_ = 0;
  pos_ = 0;
  buf_.clear();
  buf_.shrink_to_fit();
  bufStart_ = 0;
  bufLen_ = 0;
  window_ = 0;
}

void TFileCursor::Close() noexcept {
  if (fd_ >= 0) ::close(fd_);
  Reset();
}

void TFileCursor::Open(const std::string& path, bool mapFile) {
  Close();
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw EInOutError(ErrorText("Cannot open file", path, errno), errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    throw EInOutError(ErrorText("Cannot open file", path, err), err);
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    throw EInOutError(ErrorText("Cannot open file", path, EISDIR), EISDIR);
  }
  int64_t size = S_ISREG(st.st_mode) ? int64_t(st.st_size) : 0;
  open_ = true;
  size_ = size;
  pos_ = 0;
  if (!S_ISREG(st.st_mode)) {
    // Not a plain file (pipe, device): take its contents once, so sizes hold.
    std::vector<uint8_t> all;
    uint8_t chunk[65536];
    for (;;) {
      ssize_t r = ::read(fd, chunk, sizeof chunk);
      if (r < 0) {
        if (errno == EINTR) continue;
        int err = errno;
        ::close(fd);
        Reset();
        throw EInOutError(ErrorText("Read error", path, err), err);
      }
      if (r == 0) break;
      all.insert(all.end(), chunk, chunk + r);
    }
    ::close(fd);
    buf_ = std::move(all);
    mem_ = buf_.data();
    size_ = int64_t(buf_.size());
    return;
  }
  fd_ = fd;
  window_ = std::min(mapFile ? kLargeWindow : kSmallWindow, std::max<int64_t>(size, 1));
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

bool TFileCursor::TryOpen(const std::string& path) noexcept {
  try {
    Open(path);
    return true;
  } catch (...) {
    Close();
    return false;
  }
}

void TFileCursor::OpenMemory(const void* data, size_t size) {
  Close();
  open_ = true;
  mem_ = static_cast<const uint8_t*>(data);
  size_ = int64_t(size);
  if (!mem_) size_ = 0;
}

int64_t TFileCursor::ReadBuffered(void* dst, int64_t n) {
  // n is already limited to what remains (by the size at opening).
  auto* out = static_cast<uint8_t*>(dst);
  int64_t done = 0;
  while (done < n) {
    if (pos_ < bufStart_ || pos_ >= bufStart_ + bufLen_) {
      if (n - done >= window_) {
        // Large reads go straight to the caller's buffer.
        PreadExpected(fd_, out + done, n - done, pos_);
        pos_ += n - done;
        return n;
      }
      if (int64_t(buf_.size()) < window_) buf_.resize(size_t(window_));
      const int64_t want = std::min(window_, size_ - pos_);
      bufLen_ = 0;
      PreadExpected(fd_, buf_.data(), want, pos_);
      bufStart_ = pos_;
      bufLen_ = want;
    }
    const int64_t off = pos_ - bufStart_;
    const int64_t take = std::min(n - done, bufLen_ - off);
    std::memcpy(out + done, buf_.data() + off, size_t(take));
    done += take;
    pos_ += take;
  }
  return done;
}

int64_t TFileCursor::PeekAt(int64_t at, void* dst, int64_t n) const {
  if (n <= 0) return 0;
  auto* out = static_cast<uint8_t*>(dst);
  std::memset(out, 0, size_t(n));
  if (at >= size_ || at + n <= 0) return 0;
  int64_t skipFront = at < 0 ? -at : 0;
  int64_t from = at + skipFront;
  int64_t take = std::min(n - skipFront, size_ - from);
  if (take <= 0) return 0;
  if (mem_) {
    std::memcpy(out + skipFront, mem_ + from, size_t(take));
    return take;
  }
  if (fd_ < 0) return 0;
  if (from >= bufStart_ && from + take <= bufStart_ + bufLen_) {
    std::memcpy(out + skipFront, buf_.data() + (from - bufStart_), size_t(take));
    return take;
  }
  PreadExpected(fd_, out + skipFront, take, from);
  return take;
}
