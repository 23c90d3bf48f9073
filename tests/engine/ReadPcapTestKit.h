#pragma once
// Shared by the tests of the tcpdump, LANalyzer, Observer, FireBerd/NetLens
// and DA-30 readers: a full read of one file (as the reading driver does it)
// with every delivered frame recorded, and byte patching for damaged files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "TestEnv.h"
#include "engine/Trace.h"
#include "engine/TraceDetect.h"

namespace readkit {

struct TSeenFrame {
  double Timestamp;
  uint16_t Length, CapLen, Status;
  uint32_t Fcs;                // FcsValue as the frame was handed on
  uint8_t Before;              // Data[0]: nothing may ever write there
  std::vector<uint8_t> Bytes;  // Data[1 .. max(Length, CapLen)]
  // Bytes i..i+3 (1-based) as a little-endian word: where a synthesised FCS lies.
  uint32_t WordAt(size_t i) const {
    if (i < 1 || i + 3 > Bytes.size()) return 0xDEADBEEFu;
    return GetU32LE(Bytes.data() + i - 1);
  }
};

struct TReadResult {
  std::vector<TSeenFrame> Frames;
  bool ReadError = false, EndOfTrace = false;
  bool Runaway = false;  // the handler had to stop a read that would not end
  int32_t TotalFrames = -1;
  double CaptureDateTime = 0;
  int64_t CurFilePos = -1;
};

// Frames recorded by the handler below; a read that goes past kRunaway frames
// is stopped and flagged rather than left to spin.
constexpr int32_t kRunaway = 20000;
inline TReadResult* Current = nullptr;

inline bool RecordingHandler(int32_t& frameNo) {
  ++frameNo;
  TSeenFrame f;
  f.Timestamp = FrameRec.Timestamp;
  f.Length = FrameRec.Length;
  f.CapLen = FrameRec.CapLen;
  f.Status = FrameRec.Status;
  f.Fcs = FcsValue;
  f.Before = FrameRec.Data[0];
  const size_t n = std::max<size_t>(FrameRec.Length, FrameRec.CapLen);
  f.Bytes.assign(FrameRec.Data + 1, FrameRec.Data + 1 + n);
  Current->Frames.push_back(std::move(f));
  if (frameNo >= kRunaway) {
    Current->Runaway = true;
    return true;
  }
  return false;
}

// Reads path as a trace of the given format and medium: set-up, header
// mode, frame mode, close. Exceptions of the reader reach the caller (the
// files are closed and the handler restored first). With view set, the
// reading runs over those bytes in memory instead of the file's own.
inline TReadResult ReadAs(const std::string& path, TTraceType type, TMediaType media,
                          const std::string* view = nullptr) {
  TReadResult r;
  struct TRestore {
    TFrameHandler saved = FrameHandler;
    ~TRestore() {
      CloseTraceFile();
      FreeTraceBuffers();
      FrameHandler = saved;
      readkit::Current = nullptr;
    }
  } restore;
  Current = &r;
  FrameHandler = RecordingHandler;
  TraceFileName = path;
  TraceType = type;
  MediaType = media;
  InitTraceRead();
  if (view) {
    TraceFile.OpenMemory(view->data(), view->size());
    TraceFileSize = int64_t(view->size());
  }
  ReadTrace(true, false);
  ReadTrace(false, false);
  r.ReadError = ReadError;
  r.EndOfTrace = EndOfTrace;
  r.TotalFrames = TotalFrames;
  r.CaptureDateTime = CaptureDateTime;
  r.CurFilePos = CurFilePos;
  return r;
}

// As the file processing does it: format and medium from detection and
// probing (which also set the tcpdump byte order and variant).
inline TReadResult ReadDetected(const std::string& path, TTraceType expectType) {
  bool openFailed = false, tooSmall = false, openError = false;
  const TTraceType type = DetectTraceType(path, openFailed, tooSmall);
  EXPECT_EQ(int(type), int(expectType)) << path;
  TraceFileName = path;
  int32_t speed = 0;
  const TMediaType media = GetTraceMediaType(type, path, openError, speed);
  return ReadAs(path, type, media);
}

inline std::string Fixture(const std::string& rel) { return testenv::ReadFileBytes(testenv::DataPath(rel)); }

inline std::string WriteTemp(const std::string& bytes, const std::string& name) {
  static const std::string dir = testenv::MakeTempDir("reader");
  const std::string path = dir + "/" + name;
  testenv::WriteFileBytes(path, bytes);
  return path;
}

inline void PutU16(std::string& s, size_t at, uint16_t v) {
  s.at(at) = char(v);
  s.at(at + 1) = char(v >> 8);
}
inline void PutU32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.at(at + size_t(i)) = char(v >> (8 * i));
}
inline void PutU32BE(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.at(at + size_t(i)) = char(v >> (24 - 8 * i));
}
inline uint16_t U16(const std::string& s, size_t at) {
  return GetU16LE(reinterpret_cast<const uint8_t*>(s.data()) + at);
}
inline uint32_t U32(const std::string& s, size_t at) {
  return GetU32LE(reinterpret_cast<const uint8_t*>(s.data()) + at);
}

// Bit-at-a-time IEEE 802.3 CRC, independent of the engine's table.
inline uint32_t ReferenceCrc(const uint8_t* p, size_t n) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}
// The FCS a reader must have synthesised for f: 0 for a bad frame and for
// frames under 64 bytes, else the CRC of all but the last four bytes.
inline uint32_t ExpectedFcs(const TSeenFrame& f) {
  if ((f.Status & fsFcsError) || f.Length < 64) return 0;
  return ReferenceCrc(f.Bytes.data(), size_t(f.Length) - 4);
}

// Date-time value of a UTC instant given in Unix seconds (for TZ=UTC).
inline double DateTimeOf(int64_t unixSeconds) { return kDateTime1970 + double(unixSeconds) / 86400.0; }
constexpr int64_t kCaptureStart = 992599200;  // 2001-06-15 10:00:00 UTC, the fixtures' start

// Sets a file's modification time, the capture date of formats that carry none.
inline void SetFileTime(const std::string& path, int64_t unixSeconds) {
  struct utimbuf t {};
  t.actime = time_t(unixSeconds);
  t.modtime = time_t(unixSeconds);
  ASSERT_EQ(::utime(path.c_str(), &t), 0);
}

// Every prefix of a file must read to an orderly end: no exception, no
// runaway, the flags saying why it ended, and the frames delivered matching
// the complete file's, bar the last one, which may be cut.
inline void ExpectEveryPrefixEndsCleanly(const std::string& bytes, const std::string& name, TTraceType type,
                                         TMediaType media) {
  const std::string path = WriteTemp(bytes, name);
  const TReadResult full = ReadAs(path, type, media);
  ASSERT_FALSE(full.ReadError) << name;
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    TReadResult r;
    const std::string prefix = bytes.substr(0, cut);
    ASSERT_NO_THROW(r = ReadAs(path, type, media, &prefix)) << name << " cut " << cut;
    ASSERT_FALSE(r.Runaway) << name << " cut " << cut;
    ASSERT_TRUE(r.ReadError || r.EndOfTrace) << name << " cut " << cut;
    ASSERT_LE(r.Frames.size(), full.Frames.size()) << name << " cut " << cut;
    for (size_t i = 0; i + 1 < r.Frames.size(); ++i) {
      ASSERT_EQ(r.Frames[i].Length, full.Frames[i].Length) << name << " cut " << cut << " frame " << i;
      ASSERT_EQ(r.Frames[i].CapLen, full.Frames[i].CapLen) << name << " cut " << cut << " frame " << i;
      ASSERT_EQ(r.Frames[i].Timestamp, full.Frames[i].Timestamp) << name << " cut " << cut;
    }
    for (const auto& f : r.Frames) ASSERT_EQ(f.Before, 0) << name << " cut " << cut;
  }
}

}  // namespace readkit
