#pragma once
// Runs one reader over a file exactly as the reading driver does and records
// every delivered frame. Shared by the NetMon, NetXRay and snoop tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "TestEnv.h"
#include "engine/Trace.h"
#include "engine/TraceDetect.h"

namespace readtest {

struct TSeen {
  double Timestamp;
  uint16_t Length, CapLen, Status;
  uint32_t Fcs;
  std::vector<uint8_t> Data;  // Data[0 .. max(Length, CapLen) + 16]
};

enum TOutcome { kRead, kInOutError, kFormatError };

struct TResult {
  TOutcome Outcome = kRead;
  std::string Message;
  std::vector<TSeen> Frames;
  int32_t Total = 0;
  bool Error = false, End = false;
  double DateTime = 0;
  int64_t StartUs = 0;
};

inline std::vector<TSeen>* gSeen = nullptr;

inline bool Record(int32_t& frameNo) {
  ++frameNo;
  const size_t upTo = std::min<size_t>(size_t(std::max(FrameRec.Length, FrameRec.CapLen)) + 16,
                                       sizeof FrameRec.Data - 1);
  gSeen->push_back({FrameRec.Timestamp, FrameRec.Length, FrameRec.CapLen, FrameRec.Status, FcsValue,
                    std::vector<uint8_t>(FrameRec.Data, FrameRec.Data + upTo + 1)});
  return false;
}

// The medium the file processing would probe for the file.
inline TMediaType Probe(TTraceType type, const std::string& path) {
  bool openError = false;
  int32_t speed = 0;
  TraceFileName = path;
  return GetTraceMediaType(type, path, openError, speed);
}

inline TResult ReadPath(TTraceType type, TMediaType media, const std::string& path) {
  TResult r;
  std::vector<TSeen> seen;
  gSeen = &seen;
  const TFrameHandler saved = FrameHandler;
  FrameHandler = Record;
  TraceFileName = path;
  TraceType = type;
  MediaType = media;
  try {
    InitTraceRead();
    ReadTrace(true, false);
    ReadTrace(false, false);
  } catch (const EInOutError& e) {
    r.Outcome = kInOutError;
    r.Message = e.what();
  } catch (const ETraceFormatError& e) {
    r.Outcome = kFormatError;
    r.Message = e.what();
  }
  CloseTraceFile();
  FreeTraceBuffers();
  FrameHandler = saved;
  gSeen = nullptr;
  r.Frames = std::move(seen);
  r.Total = TotalFrames;
  r.Error = ReadError;
  r.End = EndOfTrace;
  r.DateTime = CaptureDateTime;
  r.StartUs = StartTimeOfDayUs;
  TraceType = ttUnknown;
  MediaType = mtUnknown;
  return r;
}

inline TResult ReadBytes(TTraceType type, TMediaType media, const std::string& bytes) {
  const std::string path = testenv::MakeTempDir("reader") + "/trace.cap";
  testenv::WriteFileBytes(path, bytes);
  return ReadPath(type, media, path);
}

inline std::string Fixture(const std::string& rel) { return testenv::ReadFileBytes(testenv::DataPath(rel)); }

// Bit-at-a-time IEEE 802.3 CRC, independent of the engine's table.
inline uint32_t Crc32(const uint8_t* p, size_t n) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// The FCS the readers synthesise for a frame, as stored at Length-3..Length.
inline uint32_t StoredFcs(const TSeen& f) {
  const size_t at = size_t(f.Length) - 3;
  return uint32_t(f.Data[at]) | (uint32_t(f.Data[at + 1]) << 8) | (uint32_t(f.Data[at + 2]) << 16) |
         (uint32_t(f.Data[at + 3]) << 24);
}
inline uint32_t ExpectedFcs(const TSeen& f) {
  if (f.Status & fsFcsError) return 0;
  const int64_t n = int64_t(f.Length) - 4;
  return n < 60 ? 0u : Crc32(f.Data.data() + 1, size_t(n));
}

// What every delivered frame must satisfy, whatever the file held.
inline void ExpectSaneFrames(const TResult& r, const std::string& what) {
  for (size_t i = 0; i < r.Frames.size(); ++i) {
    const TSeen& f = r.Frames[i];
    ASSERT_LE(f.Length, 32768) << what << " frame " << i;
    ASSERT_LE(f.CapLen, 32768) << what << " frame " << i;
    ASSERT_EQ(f.Data[0], 0) << what << " frame " << i << ": written before Data";
    for (size_t k = size_t(std::max(f.Length, f.CapLen)) + 1; k < f.Data.size(); ++k)
      ASSERT_EQ(f.Data[k], 0) << what << " frame " << i << " byte " << k;
  }
  for (int i = 1 + kMaxFrameBytes; i < 1 + kMaxFrameBytes + kFrameSlack; ++i)
    ASSERT_EQ(FrameRec.Data[i], 0) << what << ": slack written";
  // An error raised out of the frame loop leaves the count to the driver.
  if (r.Outcome == kRead) {
    EXPECT_EQ(r.Total, int32_t(r.Frames.size())) << what;
  }
}

// Local date-time value of a calendar date and time.
inline double DateTimeOf(int days, int h, int m, int s, int ms = 0) {
  return double(days) + double(((h * 60 + m) * 60 + s) * 1000 + ms) / 86400000.0;
}
constexpr int kJune15th2001 = 37057;  // days since 1899-12-30
constexpr double kTenAm = 36000000000.0;  // 10:00:00 in microseconds

inline void PutU16LE(std::string& s, size_t at, uint16_t v) {
  s[at] = char(v);
  s[at + 1] = char(v >> 8);
}
inline void PutU32LE(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + size_t(i)] = char(v >> (8 * i));
}
inline void PutU32BE(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + size_t(i)] = char(v >> (24 - 8 * i));
}
inline uint32_t GetU32LEAt(const std::string& s, size_t at) {
  return GetU32LE(reinterpret_cast<const uint8_t*>(s.data()) + at);
}

}  // namespace readtest
