// NetXRay / Sniffer for Windows: a 128-byte header, then records from the
// first (oldest) record's offset; a wrapped ring buffer goes on at 128.
#include <string>

#include "engine/Crc32.h"
#include "engine/ReaderUtil.h"
#include "engine/Trace.h"
#include "platform/Numbers.h"

uint8_t NetXRayHeader[128] = {};
bool NetXRayVersion2 = false;
int64_t NetXRayTimeBase = 0;
int64_t NetXRayStartOffset = 0;

namespace {

constexpr int64_t kRecordAreaStart = 128;
constexpr double kPcTicksPerUs = 1.193181666;

bool TicksUnit() { return GetU32LE(NetXRayHeader + 48) == 2; }
int64_t FirstRecordOffset() { return GetU32LE(NetXRayHeader + 24); }

// End of the record area. editcap writes 0 there, and a value at or below
// the first record or past the file cannot end it: the file's end does.
int64_t RecordAreaEnd() {
  const int64_t end = GetU32LE(NetXRayHeader + 20);
  if (end <= FirstRecordOffset() || end > TraceFile.Size()) return TraceFile.Size();
  return end;
}

// Stamp minus the time base; exact in integers where the sum fits.
double StampToTimestamp(int64_t stamp) {
  if (TicksUnit()) return double(stamp) / kPcTicksPerUs - double(NetXRayTimeBase);
  int64_t diff;
  if (!__builtin_sub_overflow(stamp, NetXRayTimeBase, &diff)) return double(diff);
  return double(stamp) - double(NetXRayTimeBase);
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
    std::memset(NetXRayHeader, 0, sizeof NetXRayHeader);
    TraceFile.ReadBytes(NetXRayHeader, sizeof NetXRayHeader);  // short: zeros
    const std::string version(reinterpret_cast<const char*>(NetXRayHeader + 4),
                              strnlen(reinterpret_cast<const char*>(NetXRayHeader + 4), 8));
    NetXRayVersion2 = version >= "002.000";
    const uint32_t startSecs = GetU32LE(NetXRayHeader + 12);
    UnixTimeToCaptureTime(startSecs, 0);
    ComputeTimeZoneBias();
    UnixTimeToCaptureTime(startSecs, TimeZoneBiasSecs);
    const int64_t startStamp = int64_t(GetU64LE(NetXRayHeader + 52));
    if (TicksUnit()) {
      NetXRayTimeBase = RoundHalfEven(double(startStamp) / kPcTicksPerUs - double(StartTimeOfDayUs));
    } else if (__builtin_sub_overflow(startStamp, StartTimeOfDayUs, &NetXRayTimeBase)) {
      NetXRayTimeBase = RoundHalfEven(double(startStamp) - double(StartTimeOfDayUs));
    }
    NetXRayStartOffset = FirstRecordOffset();
    if (!TraceFile.Seek(NetXRayStartOffset)) TraceFile.Seek(TraceFile.Size());
    return;
  }

  const bool errorInFlags = NetXRayHeader[6] >= '2';
  const bool addFcs = GetU32LE(NetXRayHeader + 68) != 0;
  const int64_t frameCount = GetU32LE(NetXRayHeader + 16);
  const int64_t firstOffset = FirstRecordOffset();
  bool delivered = false;
  RunFrameLoop(
      singleFrame,
      [&]() -> TRecordStep {
        delivered = false;
        uint8_t rh[28];
        if (!TraceFile.ReadExact(rh, sizeof rh)) return rsEnd;
        if (NetXRayVersion2) {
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
        const bool wrapped = NetXRayStartOffset == kRecordAreaStart && firstOffset != kRecordAreaStart;
        const int64_t passEnd = wrapped ? firstOffset : RecordAreaEnd();
        if (pos < passEnd && pos < TraceFileSize) return pos;
        EndOfTrace = true;
        if (NetXRayStartOffset != kRecordAreaStart && firstOffset > kRecordAreaStart &&
            TraceFile.Seek(kRecordAreaStart)) {
          NetXRayStartOffset = kRecordAreaStart;
          EndOfTrace = false;
        }
        return pos;
      });
}
