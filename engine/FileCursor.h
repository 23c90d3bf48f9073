#pragma once
// One bounds-checked cursor over a trace file. Every reader and probe goes
// through it: positions are 64-bit, every read reports how much it got, and
// nothing is ever read outside the file. Files are read with pread() into a
// large window (never mapped: a file truncated by another process while it
// is read must end as an EInOutError, not as SIGBUS). Only regular files
// open: pipes and devices are refused. A file larger than one large window
// is read ahead: while the reader works through one window, a helper thread
// fetches the next.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// Input/output failure (open, read, close). Together with ETraceFormatError
// the only exceptions that may leave a reader.
class EInOutError : public std::runtime_error {
 public:
  explicit EInOutError(const std::string& message, int errorCode = 0)
      : std::runtime_error(message), ErrorCode(errorCode) {}
  int ErrorCode;  // errno of the failed call, 0 when none
};

// A trace whose structure cannot be read at all, where a reader must tell its
// caller rather than end the read quietly with ReadError.
class ETraceFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Field access in a byte buffer the caller has already bounded.
inline uint16_t GetU16LE(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint16_t GetU16BE(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
inline uint32_t GetU32LE(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint32_t GetU32BE(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
inline uint64_t GetU64LE(const uint8_t* p) { return uint64_t(GetU32LE(p)) | (uint64_t(GetU32LE(p + 4)) << 32); }
inline uint64_t GetU64BE(const uint8_t* p) { return (uint64_t(GetU32BE(p)) << 32) | uint64_t(GetU32BE(p + 4)); }

class TFileCursor {
 public:
  TFileCursor();
  ~TFileCursor();
  TFileCursor(const TFileCursor&) = delete;
  TFileCursor& operator=(const TFileCursor&) = delete;

  // Opens a file read-only at position 0 (closing any previous one); raises
  // EInOutError when it cannot be opened, is no regular file or its size
  // cannot be taken.
  // mapFile false reads through a small window instead of the large one.
  // A file that turns out shorter than its size at opening (truncated while
  // open) raises EInOutError from the read that finds it.
  void Open(const std::string& path, bool mapFile = true);
  // Same, without raising: false when the file cannot be opened.
  bool TryOpen(const std::string& path) noexcept;
  // A read-only view of bytes the caller keeps alive (tests, fuzz targets).
  void OpenMemory(const void* data, size_t size);
  // Never fails; closing a closed cursor does nothing.
  void Close() noexcept;

  bool IsOpen() const { return open_; }
  int64_t Size() const { return size_; }
  int64_t Tell() const { return pos_; }
  int64_t Remaining() const { return size_ - pos_; }
  bool AtEnd() const { return pos_ >= size_; }

  // Moves to pos; false, position unchanged, when pos lies outside 0..Size().
  bool Seek(int64_t pos) {
    if (pos < 0 || pos > size_) return false;
    pos_ = pos;
    return true;
  }
  // Moves n bytes on (back when negative); false, position unchanged, when
  // that would leave 0..Size().
  bool Skip(int64_t n) {
    if (n > size_ - pos_ || n < -pos_) return false;
    pos_ += n;
    return true;
  }

  // Copies up to n bytes at the position into dst and moves past them;
  // returns the number copied (fewer at the end of the file, 0 for n <= 0).
  int64_t ReadBytes(void* dst, int64_t n) {
    if (n <= 0 || pos_ >= size_) return 0;
    if (n > size_ - pos_) n = size_ - pos_;
    if (mem_) {
      std::memcpy(dst, mem_ + pos_, size_t(n));
      pos_ += n;
      return n;
    }
    // Inside the current window: the common case of small reads.
    const int64_t off = pos_ - bufStart_;
    if (off >= 0 && n <= bufLen_ - off) {
      std::memcpy(dst, win_.get() + off, size_t(n));
      pos_ += n;
      return n;
    }
    return ReadBuffered(dst, n);
  }
  // All n bytes or none: false (dst zero-filled, position unchanged) when
  // fewer than n remain.
  bool ReadExact(void* dst, int64_t n) {
    if (n < 0) return false;
    if (n > size_ - pos_) {
      std::memset(dst, 0, size_t(n));
      return false;
    }
    ReadBytes(dst, n);
    return true;
  }

  // Fixed-width fields: false on a short read, with v = 0 and the position
  // unchanged.
  bool ReadU8(uint8_t& v) { return ReadExact(&v, 1); }
  bool ReadU16LE(uint16_t& v) { return ReadField(v, GetU16LE); }
  bool ReadU16BE(uint16_t& v) { return ReadField(v, GetU16BE); }
  bool ReadU32LE(uint32_t& v) { return ReadField(v, GetU32LE); }
  bool ReadU32BE(uint32_t& v) { return ReadField(v, GetU32BE); }
  bool ReadU64LE(uint64_t& v) { return ReadField(v, GetU64LE); }
  bool ReadU64BE(uint64_t& v) { return ReadField(v, GetU64BE); }

  // Copies n bytes from file offset at into dst without moving; bytes beyond
  // the file (or before it) are zero. Returns how many lay inside the file.
  int64_t PeekAt(int64_t at, void* dst, int64_t n) const;

  // The whole contents of a memory view or a pipe taken whole; nullptr for
  // files, which are read through the window.
  const uint8_t* Contents() const { return mem_; }

 private:
  template <class T, class Get>
  bool ReadField(T& v, Get get) {
    uint8_t b[sizeof(T)];
    if (!ReadExact(b, sizeof(T))) {
      v = 0;
      return false;
    }
    v = T(get(b));
    return true;
  }
  int64_t ReadBuffered(void* dst, int64_t n);
  void FillWindow();
  void Reset() noexcept;
  struct TReadAhead;
  // A window's bytes come from the block allocator: a large window can sit
  // on huge pages, which speeds the copies into and out of it.
  struct TWindowFree {
    size_t Bytes;  // no initialiser here (the class is incomplete); value-initialised to 0
    void operator()(uint8_t* p) const noexcept;
  };
  using TWindowBuffer = std::unique_ptr<uint8_t[], TWindowFree>;
  static TWindowBuffer NewWindowBuffer(int64_t bytes);

  const uint8_t* mem_ = nullptr;  // memory view (OpenMemory)
  bool open_ = false;
  int fd_ = -1;
  int64_t size_ = 0;
  int64_t pos_ = 0;
  // A window of the file starting at bufStart_ (bufLen_ bytes valid in win_,
  // which holds window_ bytes).
  TWindowBuffer win_;
  int64_t window_ = 0;
  int64_t bufStart_ = 0;
  int64_t bufLen_ = 0;
  bool readAhead_ = false;  // large window over a file it does not hold whole
  std::unique_ptr<TReadAhead> ahead_;  // the helper, from the first window on
};
