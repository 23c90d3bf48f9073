// NetXRay / Sniffer for Windows: a 128-byte header, then records from the
// first (oldest) record's offset; a wrapped ring buffer goes on at 128.
#include <string>

#include "engine/Crc32.h"
#include "engine/ReaderUtil.h"
#include "engine/Trace.h"
#include "platform/Numbers.h"

namespace {

// Kept from the header pass for the frame pass.
struct TNetXRayState {
  uint8_t Header[128] = {};
  bool Version2 = false;
  int64_t TimeBase = 0;     // microseconds
  int64_t StartOffset = 0;  // where the current pass started: the first record, then 128
};
TNetXRayState NetXRay;

constexpr int64_t kRecordAreaStart = 128;
constexpr double kPcTicksPerUs = 1.193181666;

bool TicksUnit() { return GetU32LE(NetXRay.Header + 48) == 2; }
int64_t FirstRecordOffset() { return GetU32LE(NetXRay.Header + 24); }

// End of the record area. editcap writes 0 there, and a value at or below
// the first record or past the file cannot end it: the file's end does.
int64_t RecordAreaEnd() {
  const int64_t end = GetU32LE(NetXRay.Header + 20);
  if (end <= FirstRecordOffset() || end > TraceFile.Size()) return TraceFile.Size();
  return end;
}

// Stamp minus the time base; exact in integers where the sum fits.
double StampToTimestamp(int64_t stamp) {
  if (TicksUnit()) return double(stamp) / kPcTicksPerUs - double(NetXRay.TimeBase);
  int64_t diff;
  if (!__builtin_sub_overflow(stamp, NetXRay.TimeBase, &diff)) return double(diff);
  return double(stamp) - double(NetXRay.TimeBase);
}

// Header offset 68 of 0 claims the stored frames end in their FCS, but many
// writers leave it 0 for frames without one. A frame counts as carrying its
// FCS when its last four stored bytes hold the CRC of the bytes before them,
// or when it is marked with an FCS error.
bool CarriesFcs(int64_t wire, int64_t stored) {
  if (FrameRec.Status & fsFcsError) return true;
  if (stored != wire || stored < 4) return false;
  const uint8_t* fcs = FrameRec.Data + 1 + (stored - 4);
  return Crc32Of(FrameRec.Data + 1, size_t(stored - 4)) == GetU32LE(fcs);
}

}  // namespace

void ReadNetXRay(bool headerMode, bool singleFrame) {
  if (BeginReader(headerMode)) {
    NetXRay = {};
    TraceFile.ReadBytes(NetXRay.Header, sizeof NetXRay.Header);  // short: zeros
    const std::string version(reinterpret_cast<const char*>(NetXRay.Header + 4),
                              strnlen(reinterpret_cast<const char*>(NetXRay.Header + 4), 8));
    NetXRay.Version2 = version >= "002.000";
    const uint32_t startSecs = GetU32LE(NetXRay.Header + 12);
    UnixTimeToCaptureTime(startSecs, 0);
    ComputeTimeZoneBias();
    UnixTimeToCaptureTime(startSecs, TimeZoneBiasSecs);
    const int64_t startStamp = int64_t(GetU64LE(NetXRay.Header + 52));
    if (TicksUnit()) {
      NetXRay.TimeBase = RoundHalfEven(double(startStamp) / kPcTicksPerUs - double(StartTimeOfDayUs));
    } else if (__builtin_sub_overflow(startStamp, StartTimeOfDayUs, &NetXRay.TimeBase)) {
      NetXRay.TimeBase = RoundHalfEven(double(startStamp) - double(StartTimeOfDayUs));
    }
    NetXRay.StartOffset = FirstRecordOffset();
    if (!TraceFile.Seek(NetXRay.StartOffset)) TraceFile.Seek(TraceFile.Size());
    return;
  }

  const bool errorInFlags = NetXRay.Header[6] >= '2';
  const bool addFcs = GetU32LE(NetXRay.Header + 68) != 0;
  const int64_t frameCount = GetU32LE(NetXRay.Header + 16);
  const int64_t firstOffset = FirstRecordOffset();
  bool delivered = false;
  RunFrameLoop(
      singleFrame,
      [&]() -> TRecordStep {
        delivered = false;
        uint8_t rh[28];
        if (!TraceFile.ReadExact(rh, sizeof rh)) return rsEnd;
        if (NetXRay.Version2) {
          uint8_t extension[12];
          if (!TraceFile.ReadExact(extension, sizeof extension)) RaiseReadBeyondEnd();
        }
        const uint32_t flags = GetU32LE(rh + 20);
        FrameRec.Status = (flags & 0x800000) ? 2 : 1;
        if (MediaType == mtEthernet && (errorInFlags ? (flags & 0x4) != 0 : (rh[24] & 0x1) != 0))
          FrameRec.Status |= fsFcsError;
        FrameRec.Timestamp = StampToTimestamp(int64_t(GetU64LE(rh)));
        const int64_t wire = GetU16LE(rh + 8), captured = GetU16LE(rh + 10);
        if (TraceFile.Remaining() < captured) RaiseReadBeyondEnd();
        SetFrameLengths(wire, captured);
        const int64_t stored = ReadFrameBytes(captured);
        if (addFcs || (MediaType == mtEthernet && !CarriesFcs(wire, stored)))
          SetFrameLengths(wire + 4, captured + 4);
        delivered = true;
        return MediaType == mtEthernet && FrameRec.CapLen == FrameRec.Length ? rsFrameWithFcs : rsFrame;
      },
      [&]() -> int64_t {
        const int64_t pos = TraceFile.Tell();
        if (!delivered) return pos;
        EndOfTrace = EndOfTrace || FrameNo == frameCount;
        if (EngineStop || EndOfTrace) return pos;
        // The first pass runs to the end of the record area; the pass after
        // a wrap stops where the first one began.
        const bool wrapped = NetXRay.StartOffset == kRecordAreaStart && firstOffset != kRecordAreaStart;
        const int64_t passEnd = wrapped ? firstOffset : RecordAreaEnd();
        if (pos < passEnd && pos < TraceFileSize) return pos;
        EndOfTrace = true;
        if (NetXRay.StartOffset != kRecordAreaStart && firstOffset > kRecordAreaStart &&
            TraceFile.Seek(kRecordAreaStart)) {
          NetXRay.StartOffset = kRecordAreaStart;
          EndOfTrace = false;
        }
        return pos;
      });
}
