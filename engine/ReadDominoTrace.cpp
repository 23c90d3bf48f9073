// WWG Domino and LinkView PRO traces: a 78-byte little-endian header, a
// directory of tagged entries from offset 78, and a frame index (count, then
// 20-byte entries) that points at each frame's bytes.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/ReadDominoTrace.h"
#include "engine/Trace.h"

namespace {

// Set by the header pass; the frame pass moves the index position on.
struct TDominoState {
  uint8_t Header[kDominoHeaderSize] = {};
  bool HeaderOk = false;   // header and directory were read
  bool HaveIndex = false;  // the directory led to a frame index
  int64_t IndexPos = 0;    // file offset of the next index entry
  int64_t FrameCount = 0;  // index count, raised by one per extra cell
};
TDominoState Domino;

constexpr uint8_t kEndOfMessage = 0x02;  // in the cell header's fourth byte
constexpr int64_t kCellPayload = 48;

// Capture date and start: the header's date (or the file's), its time fields.
void SetDominoCaptureStart() {
  const uint32_t date = GetU32LE(Domino.Header + 54);
  if (date != 0) {
    UnixTimeToCaptureTime(date, 0);
    ComputeTimeZoneBias();
    UnixTimeToCaptureTime(date, TimeZoneBiasSecs);
  } else {
    ComputeTimeZoneBias();
  }
  int64_t hour = Domino.Header[58], minute = Domino.Header[59], second = Domino.Header[60];
  // No such time of day: the start is taken as midnight of the date.
  if (hour > 23 || minute > 59 || second > 59) hour = minute = second = 0;
  const int64_t secOfDay = hour * 3600 + minute * 60 + second;
  CaptureDateTime = std::floor(CaptureDateTime) + double(secOfDay) / 86400.0;
  StartTimeOfDayUs = secOfDay * 1000000;
}

// Walks the directory to "FRAM" and from it to the frame index. False, with
// ReadError, when a read fails on the way; true with no index at "STOP".
bool FindFrameIndex() {
  uint8_t entry[8];
  for (;;) {
    if (!TraceFile.ReadExact(entry, sizeof entry)) return false;  // the file ended first
    if (std::memcmp(entry, "STOP", 4) == 0) return true;
    if (std::memcmp(entry, "FRAM", 4) == 0) break;
  }
  uint32_t indexOffset = 0, count = 0;
  if (!TraceFile.Seek(GetU32LE(entry + 4)) || !TraceFile.ReadU32LE(indexOffset)) return false;
  if (!TraceFile.Seek(indexOffset) || !TraceFile.ReadU32LE(count)) return false;
  Domino.FrameCount = count;
  Domino.IndexPos = int64_t(indexOffset) + 4;
  Domino.HaveIndex = true;
  return true;
}

// Hands a frame of a cell medium over as 53-byte cells: the first with the
// header and 48 payload bytes, each further one with the next 48 bytes under
// the same header; only the cell with the last captured byte carries the
// end-of-message bit. A short last cell is filled with zeros.
void DeliverCells(std::vector<uint8_t>& source) {
  const int64_t capLen = FrameRec.CapLen;
  source.assign(FrameRec.Data + 1, FrameRec.Data + 1 + capLen);
  std::memset(FrameRec.Data + 1 + kDominoCellSize, 0, size_t(capLen - kDominoCellSize));
  FrameRec.Length = FrameRec.CapLen = kDominoCellSize;
  FrameRec.Data[4] &= uint8_t(~kEndOfMessage);
  FrameBytesStored = kDominoCellSize;
  DeliverFrame(false);
  int64_t p = kDominoCellSize + 1;  // 1-based position of the next payload byte
  do {  // at least once, whatever the first cell's handler said
    const int64_t n = std::min(kCellPayload, capLen - p + 1);
    std::memcpy(FrameRec.Data + 6, source.data() + (p - 1), size_t(n));
    std::memset(FrameRec.Data + 6 + n, 0, size_t(kCellPayload - n));
    p += kCellPayload;
    if (p > capLen) FrameRec.Data[4] |= kEndOfMessage;
    FrameRec.Length = FrameRec.CapLen = kDominoCellSize;
    FrameBytesStored = kDominoCellSize;
    DeliverFrame(false);
    ++Domino.FrameCount;  // so that the end test still meets FrameNo
  } while (p <= capLen && !EngineStop);
}

}  // namespace

void ReadDominoTrace(bool headerMode, bool singleFrame) {
  if (BeginReader(headerMode)) {
    Domino = {};
    if (!TraceFile.ReadExact(Domino.Header, sizeof Domino.Header)) {
      ReadError = true;
      return;
    }
    SetDominoCaptureStart();
    Domino.HeaderOk = FindFrameIndex();
    if (!Domino.HeaderOk) {
      Domino.HaveIndex = false;
      ReadError = true;
    }
    return;
  }

  // A header or directory that could not be read leaves nothing to read;
  // so does a directory without a frame index, or an index of 0 frames.
  if (!Domino.HeaderOk) {
    ReadError = true;
    TotalFrames = FrameNo;
    return;
  }
  if (!Domino.HaveIndex || Domino.FrameCount <= 0) {
    EndOfTrace = true;
    TotalFrames = FrameNo;
    return;
  }
  const bool ethernetLinkView = MediaType == mtEthernet && TraceType == ttLinkView;
  const bool addFcsLength = ethernetLinkView && GetU16LE(Domino.Header + 62) == 739;
  const bool synthesiseFcs = ethernetLinkView && GetU16LE(Domino.Header + 64) == 4;
  const bool cellMedium = MediaType >= 12 && MediaType <= 17;
  std::vector<uint8_t> cellSource;

  for (;;) {
    FrameRec.Status = 0;
    FrameBytesStored = 0;
    bool delivered = false;
    uint8_t entry[kDominoIndexEntrySize];
    // An index cut short ends at its first incomplete entry. The position
    // moves on with every entry, so no entry is read twice.
    if (!TraceFile.Seek(Domino.IndexPos) || !TraceFile.ReadExact(entry, sizeof entry)) {
      EndOfTrace = true;
    } else {
      Domino.IndexPos += kDominoIndexEntrySize;
      const uint32_t offset = GetU32LE(entry);
      const int64_t captured = GetU16LE(entry + 4), wire = GetU16LE(entry + 6);
      const int64_t ticks = GetU32LE(entry + 12);
      const uint32_t flags = GetU32LE(entry + 16);
      if ((flags & 0x18) == 0) FrameRec.Status |= fsFcsError;
      if (flags & 0x40) FrameRec.Status |= 1;
      if (flags & 0x10000080u) FrameRec.Status |= 2;
      FrameRec.Timestamp = double(ticks * 32 + StartTimeOfDayUs);
      const int64_t length = wire != 0 ? wire : captured + (addFcsLength ? 4 : 0);
      SetFrameLengths(length, captured);
      // The frame's bytes must all be there.
      if (!TraceFile.Seek(offset) || TraceFile.Remaining() < captured) {
        ReadError = true;
      } else {
        ReadFrameBytes(captured);
        if (cellMedium && FrameRec.CapLen > kDominoCellSize) DeliverCells(cellSource);
        else DeliverFrame(synthesiseFcs);
        delivered = true;
      }
      CurFilePos = TraceFile.Tell();
    }
    if (int64_t(FrameNo) >= Domino.FrameCount) EndOfTrace = true;
    if (ReadError || StopReading || EngineStop || EndOfTrace || (singleFrame && delivered)) break;
  }
  TotalFrames = FrameNo;
}
