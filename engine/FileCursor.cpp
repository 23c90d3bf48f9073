#include "engine/FileCursor.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "platform/Memory.h"

void TFileCursor::TWindowFree::operator()(uint8_t* p) const noexcept { FreeBlock(p, Bytes); }

TFileCursor::TWindowBuffer TFileCursor::NewWindowBuffer(int64_t bytes) {
  const size_t n = size_t(std::max<int64_t>(bytes, 1));
  return TWindowBuffer(static_cast<uint8_t*>(AllocateBlock(n)), TWindowFree{n});
}

namespace {

// The large window serves sequential readers with one pread per MiB; the
// small one is what mapFile = false asks for.
constexpr int64_t kLargeWindow = int64_t(1) << 20;
constexpr int64_t kSmallWindow = int64_t(1) << 16;
// Windows fetched ahead of the reader's own one.
constexpr int kAheadWindows = 1;

std::string ErrorText(const std::string& what, const std::string& path, int err) {
  std::string s = what + " \"" + path + "\"";
  if (err) s += ": " + std::string(std::strerror(err));
  return s;
}

[[noreturn]] void ThrowNotRegular(const std::string& path, const struct stat& st) {
  if (S_ISDIR(st.st_mode)) throw EInOutError(ErrorText("Cannot open file", path, EISDIR), EISDIR);
  throw EInOutError("Cannot open file \"" + path + "\": not a regular file", EINVAL);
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

void RaiseTruncated() { throw EInOutError("Read error: the file was truncated", EIO); }

// The bytes below the size taken at opening must all be there; a shorter
// read means the file was cut while open.
void PreadExpected(int fd, void* dst, int64_t n, int64_t at) {
  if (PreadFull(fd, dst, n, at) != n) RaiseTruncated();
}

}  // namespace

// The helper thread and the windows it fills. Each slot holds one window the
// reader is expected to need; the thread fetches asked slots oldest first.
// A slot's Data belongs to the thread from the moment it is asked until Done
// catches up with Asked; only then may the reader take it.
struct TFileCursor::TReadAhead {
  struct TSlot {
    TWindowBuffer Data;
    int64_t Start = 0;
    int64_t Len = 0;
    uint64_t Asked = 0;  // serial of the fetch wanted; 0 when the slot is free
    uint64_t Done = 0;   // serial of the last fetch finished into Data
    int Error = 0;       // of fetch Done: 0, an errno, or kShort
  };
  static constexpr int kShort = -1;

  TReadAhead(int fd, int64_t window) : Fd(fd), Window(window) {}
  ~TReadAhead() {
    {
      std::lock_guard<std::mutex> lock(Lock);
      Stop = true;
    }
    Wake.notify_one();
    if (Thread.joinable()) Thread.join();
  }

  static bool Pending(const TSlot& s) { return s.Asked != 0 && s.Asked != s.Done; }

  void Run() noexcept {
    try {
      std::unique_lock<std::mutex> lock(Lock);
      for (;;) {
        TSlot* next = nullptr;
        Wake.wait(lock, [&] {
          next = nullptr;
          for (TSlot& s : Slots)
            if (Pending(s) && (!next || s.Asked < next->Asked)) next = &s;
          return Stop || next;
        });
        if (Stop) break;
        const uint64_t serial = next->Asked;
        uint8_t* dst = next->Data.get();
        const int64_t at = next->Start, n = next->Len;
        lock.unlock();
        int error = 0;
        try {
          if (PreadFull(Fd, dst, n, at) != n) error = kShort;
        } catch (const EInOutError& e) {
          error = e.ErrorCode ? e.ErrorCode : EIO;
        } catch (...) {
          error = EIO;
        }
        lock.lock();
        next->Done = serial;
        next->Error = error;
        Fetched.notify_all();
      }
      Dead = true;
      Fetched.notify_all();
    } catch (...) {
      // Only a failing mutex gets here; the reader then reads for itself.
      try {
        std::lock_guard<std::mutex> lock(Lock);
        Dead = true;
      } catch (...) {
      }
      Fetched.notify_all();
    }
  }

  // Hands the reader the fetched window holding pos, swapped with its own
  // buffer; false when no window holding pos was asked for. A fetch that
  // failed is raised here, when the reader needs it, and not before.
  bool Take(int64_t pos, TWindowBuffer& win, int64_t& start, int64_t& len) {
    std::unique_lock<std::mutex> lock(Lock);
    TSlot* slot = nullptr;
    for (TSlot& s : Slots)
      if (s.Asked != 0 && pos >= s.Start && pos < s.Start + s.Len) slot = &s;
    if (!slot) return false;
    Fetched.wait(lock, [&] { return Dead || slot->Done == slot->Asked; });
    if (slot->Done != slot->Asked) return false;
    slot->Asked = 0;
    if (slot->Error == kShort) RaiseTruncated();
    if (slot->Error) throw EInOutError("Read error", slot->Error);
    // Fetched earlier, so the file may have been cut since: what a read now
    // would not find is missing, as if read now.
    struct stat st {};
    if (::fstat(Fd, &st) != 0) throw EInOutError("Read error", errno);
    if (int64_t(st.st_size) < slot->Start + slot->Len) RaiseTruncated();
    std::swap(win, slot->Data);
    start = slot->Start;
    len = slot->Len;
    return true;
  }

  // Asks for the windows that follow from, up to size; slots already asked
  // for one of them keep it, the others are turned to the missing ones.
  void Ask(int64_t from, int64_t size) {
    bool asked = false;
    {
      std::lock_guard<std::mutex> lock(Lock);
      bool kept[kAheadWindows] = {};
      for (TSlot& s : Slots) {
        if (s.Asked == 0) continue;
        const int64_t k = (s.Start - from) / Window;
        if (s.Start >= from && (s.Start - from) % Window == 0 && k < kAheadWindows && !kept[k])
          kept[k] = true;
        else
          s.Asked = 0;  // a fetch under way still finishes into Data, unused
      }
      for (int k = 0; k < kAheadWindows; ++k) {
        const int64_t at = from + k * Window;
        if (at >= size) break;
        if (kept[k]) continue;
        TSlot* slot = nullptr;
        for (TSlot& s : Slots)
          if (s.Asked == 0) {
            slot = &s;
            break;
          }
        if (!slot->Data) slot->Data = NewWindowBuffer(Window);
        slot->Start = at;
        slot->Len = std::min(Window, size - at);
        slot->Asked = ++Serial;
        asked = true;
      }
    }
    if (asked) Wake.notify_one();
  }

  const int Fd;
  const int64_t Window;
  std::mutex Lock;
  std::condition_variable Wake;     // work asked for, or stop
  std::condition_variable Fetched;  // a fetch finished
  bool Stop = false;
  bool Dead = false;
  uint64_t Serial = 0;
  TSlot Slots[kAheadWindows];
  std::thread Thread;
};

TFileCursor::TFileCursor() = default;
TFileCursor::~TFileCursor() { Close(); }

void TFileCursor::Reset() noexcept {
  ahead_.reset();  // joins the helper, which uses fd_
  mem_ = nullptr;
  open_ = false;
  fd_ = -1;
  size_ = 0;
  pos_ = 0;
  win_.reset();
  bufStart_ = 0;
  bufLen_ = 0;
  window_ = 0;
  readAhead_ = false;
}

void TFileCursor::Close() noexcept {
  ahead_.reset();
  if (fd_ >= 0) ::close(fd_);
  Reset();
}

void TFileCursor::Open(const std::string& path, bool mapFile) {
  Close();
  // Traces are regular files. A device has no end (/dev/zero), and a FIFO
  // blocks the open and can be read only once; both are refused before
  // they are opened, and again after (the path may change in between).
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) ThrowNotRegular(path, st);
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw EInOutError(ErrorText("Cannot open file", path, errno), errno);
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    throw EInOutError(ErrorText("Cannot open file", path, err), err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    ThrowNotRegular(path, st);
  }
  const int64_t size = int64_t(st.st_size);
  open_ = true;
  size_ = size;
  pos_ = 0;
  fd_ = fd;
  window_ = std::min(mapFile ? kLargeWindow : kSmallWindow, std::max<int64_t>(size, 1));
  readAhead_ = mapFile && size > window_;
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
      FillWindow();
    }
    const int64_t off = pos_ - bufStart_;
    const int64_t take = std::min(n - done, bufLen_ - off);
    std::memcpy(out + done, win_.get() + off, size_t(take));
    done += take;
    pos_ += take;
  }
  return done;
}

void TFileCursor::FillWindow() {
  // The helper starts when a reader runs from one window straight into the
  // next: probes that read a header and leave never pay for a thread.
  const bool sequential = bufLen_ > 0 && pos_ == bufStart_ + bufLen_;
  bufLen_ = 0;  // nothing valid should the read below fail
  if (readAhead_ && !ahead_ && sequential) {
    try {
      auto ahead = std::make_unique<TReadAhead>(fd_, window_);
      ahead->Thread = std::thread(&TReadAhead::Run, ahead.get());
      ahead_ = std::move(ahead);
    } catch (...) {
      readAhead_ = false;  // no thread to be had: read on without one
    }
  }
  if (!ahead_ || !ahead_->Take(pos_, win_, bufStart_, bufLen_)) {
    if (!win_) win_ = NewWindowBuffer(window_);
    const int64_t want = std::min(window_, size_ - pos_);
    PreadExpected(fd_, win_.get(), want, pos_);
    bufStart_ = pos_;
    bufLen_ = want;
  }
  if (ahead_) ahead_->Ask(bufStart_ + bufLen_, size_);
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
    std::memcpy(out + skipFront, win_.get() + (from - bufStart_), size_t(take));
    return take;
  }
  PreadExpected(fd_, out + skipFront, take, from);
  return take;
}
