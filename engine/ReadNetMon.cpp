// Microsoft NetMon 1.x and 2.x: a 128-byte header, records anywhere in the
// file, and a table of record offsets in capture order.
#include <string>
#include <vector>

#include "engine/ReaderUtil.h"
#include "engine/Trace.h"

namespace {

// Kept from the header pass for the frame pass.
struct TNetMonState {
  int64_t StartMs = 0;               // capture start, ms since midnight
  int64_t TableOffset = 0;           // the frame table; also the end of the record area
  std::vector<uint32_t> FrameTable;  // record offsets in capture order
  size_t TableCursor = 0;
};
TNetMonState NetMon;

bool IsLeapYear(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Days from 1899-12-30 to a valid Gregorian date (1 <= year <= 9999).
int64_t DateToDays(int64_t y, int64_t m, int64_t d) {
  // Days before the year, counted from 0001-01-01.
  const int64_t py = y - 1;
  int64_t days = py * 365 + py / 4 - py / 100 + py / 400;
  const int leap = IsLeapYear(y) ? 1 : 0;
  for (int64_t i = 1; i < m; ++i) days += DaysInMonth[leap][i - 1];
  days += d - 1;
  return days - 693593;  // 0001-01-01 .. 1899-12-30
}

// The capture date of the header as a date-time value; a field outside the
// calendar or the clock is the file's fault and stops the reading.
double EncodeHeaderDateTime(const uint8_t* h) {
  const int64_t year = GetU16LE(h + 8), month = GetU16LE(h + 10), day = GetU16LE(h + 14);
  const int64_t hour = GetU16LE(h + 16), minute = GetU16LE(h + 18), second = GetU16LE(h + 20),
                ms = GetU16LE(h + 22);
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth[IsLeapYear(year) ? 1 : 0][month - 1])
    throw ETraceFormatError("Invalid argument to date encode");
  if (hour >= 24 || minute >= 60 || second >= 60 || ms >= 1000)
    throw ETraceFormatError("Invalid argument to time encode");
  const double timeOfDay = double(((hour * 60 + minute) * 60 + second) * 1000 + ms) / 86400000.0;
  return double(DateToDays(year, month, day)) + timeOfDay;
}

}  // namespace

void ReadNetMon(bool headerMode, bool singleFrame) {
  const bool version1 = TraceType == ttNetMon1;
  if (BeginReader(headerMode)) {
    NetMon = {};
    uint8_t h[128] = {};
    TraceFile.ReadBytes(h, sizeof h);  // a short header reads as zeros
    if (GetU16LE(h + 8) != 0) {
      CaptureDateTime = EncodeHeaderDateTime(h);
      CaptureUtcKnown = false;  // a local date: the bias is looked up for it
    }
    ComputeTimeZoneBias();
    NetMon.StartMs = ((int64_t(GetU16LE(h + 16)) * 3600 + int64_t(GetU16LE(h + 18)) * 60 +
                      int64_t(GetU16LE(h + 20))) * 1000) + int64_t(GetU16LE(h + 22));
    NetMon.TableOffset = GetU32LE(h + 24);
    const int64_t tableLength = GetU32LE(h + 28);
    // The table must lie in the file before anything is allocated for it.
    if (NetMon.TableOffset + tableLength > TraceFile.Size()) RaiseReadBeyondEnd();
    NetMon.FrameTable.resize(size_t(tableLength / 4));
    TraceFile.Seek(NetMon.TableOffset);
    for (uint32_t& offset : NetMon.FrameTable) TraceFile.ReadU32LE(offset);
    return;
  }

  const int headerSize = version1 ? 8 : 16;
  RunFrameLoop(singleFrame, [&]() -> TRecordStep {
    // Records to a null destination are dropped here, so the loop sees one
    // step per delivered frame; the table bounds how many there can be.
    for (;;) {
      if (NetMon.TableCursor >= NetMon.FrameTable.size()) return rsEnd;
      const int64_t offset = NetMon.FrameTable[NetMon.TableCursor++];
      uint8_t rh[16];
      if (!TraceFile.Seek(offset) || !TraceFile.ReadExact(rh, headerSize)) return rsEnd;
      int64_t wire, captured;
      if (version1) {
        const int64_t ms = GetU32LE(rh);
        FrameRec.Timestamp = double((ms + NetMon.StartMs) * 1000);
        wire = GetU16LE(rh + 4);
        captured = GetU16LE(rh + 6);
      } else {
        const int64_t us = int64_t(GetU64LE(rh));
        FrameRec.Timestamp = double(NetMon.StartMs) * 1000.0 + double(us);
        wire = GetU16LE(rh + 8);       // low 16 bits of the u32
        captured = GetU16LE(rh + 12);
      }
      FrameRec.Status = 0;
      SetFrameLengths(wire + 4, captured + 4);
      const int64_t stored = ReadFrameBytes(captured);
      EndOfTrace = EndOfTrace || TraceFile.Tell() + 1 >= NetMon.TableOffset;

      bool nullDestination = true;  // bytes not captured count as zero
      for (int64_t i = 1; i <= 6 && i <= stored; ++i)
        if (FrameRec.Data[i] != NullMac[i - 1]) nullDestination = false;
      if (!nullDestination)
        return MediaType == mtEthernet && FrameRec.CapLen == FrameRec.Length ? rsFrameWithFcs : rsFrame;
      DiscardFrameBytes();
      if (EndOfTrace) return rsEnd;
    }
  });
  std::vector<uint32_t>().swap(NetMon.FrameTable);
  NetMon.TableCursor = 0;
}
