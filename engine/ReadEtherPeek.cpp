// EtherPeek/TokenPeek traces, versions 6 and 7: a 50-byte big-endian file
// header, then records of a 26-byte (version 6) or 16-byte (version 7) header
// and the captured bytes, padded to an even count. Times count from
// 1 January 1904 and are local time.
#include "engine/ReadEtherPeek.h"
#include "engine/Trace.h"

namespace {

// Reset by the header pass.
struct TPeekState {
  uint8_t Header[kPeekHeaderSize] = {};  // the file header as read
  int64_t PrevRawTime = 0;               // previous record's raw stamp (ms or us)
  int64_t StartUs = 0;                   // time of day at the capture start, us
  int64_t BaseRaw = 0;                   // version 7: raw stamp StartUs stands for
};
TPeekState Peek;

constexpr double kDateTime1904 = 1462.0;  // 1904-01-01 as a date-time value
constexpr int64_t kUsPerSecond = 1000000;

uint8_t PeekVersion() { return Peek.Header[0]; }
uint32_t PeekPacketCount() { return GetU32BE(Peek.Header + 6); }

// Capture date and start from whole seconds since 1904 (local) and the
// microseconds past them. Days and seconds are taken apart in integers:
// a float detour turns 20:46:40 into 20:46:39 on some dates.
void SetPeekCaptureStart(uint64_t secs1904, int64_t micros) {
  const int64_t days = int64_t(secs1904 / 86400);
  const int64_t secOfDay = int64_t(secs1904 % 86400);
  CaptureDateTime = kDateTime1904 + double(days) + double(secOfDay) / 86400.0;
  CaptureUtcKnown = false;  // local time: the bias is judged on the local date
  ComputeTimeZoneBias();
  Peek.StartUs = secOfDay * kUsPerSecond + micros;
  StartTimeOfDayUs = Peek.StartUs;
}

}  // namespace

void ReadEtherPeek(bool headerMode, bool singleFrame) {
  if (BeginReader(headerMode)) {
    Peek = {};
    TraceFile.ReadBytes(Peek.Header, sizeof Peek.Header);  // a short header is no error
    // Version 6 keeps the capture time in the header (seconds since 1904);
    // its records count milliseconds from there.
    if (PeekVersion() == 6) SetPeekCaptureStart(GetU32BE(Peek.Header + 10), 0);
    return;
  }

  const uint8_t version = PeekVersion();
  const bool v6 = version == 6;
  const int64_t headerSize = v6 ? 26 : 16;
  const int64_t packets = PeekPacketCount();

  RunFrameLoop(
      singleFrame,
      [&]() -> TRecordStep {
        uint8_t rh[26];
        if (!TraceFile.ReadExact(rh, headerSize)) return rsEnd;
        if (version != 6 && version != 7) return rsError;  // no record layout for it
        int64_t wire, captured;
        uint8_t flags;
        uint64_t raw;
        if (v6) {
          wire = GetU16BE(rh);
          captured = GetU16BE(rh + 2);
          flags = rh[4];
          raw = GetU32BE(rh + 6);
        } else {
          wire = GetU16BE(rh + 2);
          captured = GetU16BE(rh + 4);
          flags = rh[6];
          raw = GetU64BE(rh + 8);
        }
        if (captured == 0) captured = wire;
        const int64_t padded = captured + (captured & 1);
        if (flags & 0x02) FrameRec.Status |= fsFcsError;
        if (flags & 0x04) FrameRec.Status |= fsAlignError;

        if (v6) {
          FrameRec.Timestamp = double(Peek.StartUs + int64_t(raw) * 1000);
        } else {
          if (FrameNo == 0) {
            // The first record's stamp may be stale; a second record that
            // lies before it, or more than a day after it, gives the start.
            uint64_t start = raw;
            uint8_t next[16];
            if (TraceFile.PeekAt(TraceFile.Tell() + padded, next, sizeof next) == int64_t(sizeof next)) {
              const uint64_t raw2 = GetU64BE(next + 8);
              const uint64_t s1 = raw / kUsPerSecond, s2 = raw2 / kUsPerSecond;
              if (s2 < s1 || s2 - s1 > 86400) start = raw2;
            }
            SetPeekCaptureStart(start / kUsPerSecond, int64_t(start % kUsPerSecond));
            // The first record stands at the capture start; later records
            // count from the stamp that start came from.
            Peek.BaseRaw = int64_t(start);
            FrameRec.Timestamp = double(Peek.StartUs);
          } else {
            FrameRec.Timestamp = double(Peek.StartUs) + double(int64_t(raw - uint64_t(Peek.BaseRaw)));
          }
        }
        Peek.PrevRawTime = int64_t(raw);

        SetFrameLengths(wire, captured);
        ReadFrameBytes(captured);
        if (!EndOfTrace && padded > captured && !TraceFile.Skip(padded - captured)) {
          TraceFile.Seek(TraceFile.Size());
          EndOfTrace = true;
        }
        return rsFrame;
      },
      [&] {
        // Runs after the frame went to the handler: the end test on FrameNo.
        if (!ReadError && ((packets != 0 && int64_t(FrameNo) >= packets) || TraceFile.AtEnd())) EndOfTrace = true;
        return TraceFile.Tell();
      });
}
