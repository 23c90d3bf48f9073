// Sniffer DOS reader: a 17-byte signature, the version record, then records
// with a 6-byte header (type, body length, unused), stored plainly or -- when
// the version record says so -- as a block-compressed record stream.
#include "engine/ReadSnifferDos.h"

#include <algorithm>
#include <cstring>

#include "engine/SnifferDecompressor.h"
#include "engine/Trace.h"
#include "engine/TraceDetect.h"

namespace {

// Kept between the header pass and the frame pass.
struct TSnifferState {
  uint8_t VersionRecord[18] = {};  // version record body as read
  uint8_t TimeUnit = 0;            // time unit of the frame stamps (0 on Ethernet/Token Ring: defaulted)
  bool DecodeError = false;        // the compressed stream failed: ends the frame loop
  bool HeaderRead = false;         // header mode read the whole version record
};
TSnifferState Sniffer;

constexpr int64_t kSignatureSize = 17;
constexpr int64_t kRecordHeaderSize = 6;
constexpr int64_t kFrameHeaderSize = 14;
constexpr int64_t kLongFrameHeaderSize = 34;  // type 12

bool IsLeapYear(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Date-time value of a packed DOS date and time; false for one that does not
// exist (month 0, 31 February, 24:00 and the like).
bool DosDateTimeToValue(uint16_t date, uint16_t time, double& value) {
  const int64_t year = 1980 + (date >> 9), month = (date >> 5) & 0x0F, day = date & 0x1F;
  const int64_t hour = time >> 11, minute = (time >> 5) & 0x3F, second = (time & 0x1F) * 2;
  if (month < 1 || month > 12 || day < 1) return false;
  if (day > DaysInMonth[IsLeapYear(year) ? 1 : 0][month - 1]) return false;
  if (hour > 23 || minute > 59 || second > 59) return false;
  // Days since 1970-01-01 by the civil calendar.
  const int64_t y = month <= 2 ? year - 1 : year;
  const int64_t era = y / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * ((month + 9) % 12) + 2) / 5 + day - 1;
  const int64_t days = era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
  value = kDateTime1970 + double(days) + double(hour * 3600 + minute * 60 + second) / 86400.0;
  return true;
}

// Records between the version record and the frames that are stepped over
// before the frame loop: the stream (or the first frame) starts after them.
bool IsHeaderRecordType(uint16_t type) { return (type >= 6 && type <= 11) || (type >= 13 && type <= 17); }

void ScanHeaderRecords() {
  for (;;) {
    const int64_t at = TraceFile.Tell();
    uint8_t h[kRecordHeaderSize];
    if (!TraceFile.ReadExact(h, kRecordHeaderSize)) return;  // the frame loop finds the end
    const uint16_t type = GetU16LE(h);
    if (type == 3) {
      ReadError = true;
      return;
    }
    if (!IsHeaderRecordType(type)) {
      TraceFile.Seek(at);
      return;
    }
    if (!TraceFile.Skip(GetU16LE(h + 2))) {
      TraceFile.Seek(TraceFile.Size());
      return;
    }
  }
}

void ReadHeader() {
  FrameTruncated = false;
  Sniffer = {};
  SnifferStream.ResetBlockState();
  SnifferStream.MarkInputEmpty();

  uint8_t signature[kSignatureSize], recordHeader[kRecordHeaderSize];
  if (!TraceFile.ReadExact(signature, kSignatureSize) || !TraceFile.ReadExact(recordHeader, kRecordHeaderSize) ||
      !TraceFile.ReadExact(Sniffer.VersionRecord, sizeof Sniffer.VersionRecord)) {
    ReadError = true;
    return;
  }
  Sniffer.TimeUnit = Sniffer.VersionRecord[11];
  if (Sniffer.TimeUnit == 0) {
    if (MediaType == mtEthernet) Sniffer.TimeUnit = 2;
    else if (MediaType == mtTokenRing) Sniffer.TimeUnit = 1;
  }
  const uint16_t time = GetU16LE(Sniffer.VersionRecord + 4), date = GetU16LE(Sniffer.VersionRecord + 6);
  double when = 0;
  // A date that does not exist keeps the file's date.
  if ((date != 0 || time != 0) && DosDateTimeToValue(date, time, when)) CaptureDateTime = when;
  ComputeTimeZoneBias();

  ScanHeaderRecords();
  Sniffer.DecodeError = false;
  SnifferStream.SetInputPos(TraceFile.Tell());
  Sniffer.HeaderRead = !ReadError;
}

double StampToTimestamp(const uint8_t* body, double previous) {
  const uint16_t low = GetU16LE(body), middle = GetU16LE(body + 2);
  const uint8_t high = body[4];
  const double count = double(uint64_t(low) | (uint64_t(middle) << 16) | (uint64_t(high) << 32));
  switch (Sniffer.TimeUnit) {
    case 1: return PcTimerToMicroseconds(high, middle, low);
    case 2: return count * 15.0;
    case 3: return count * 0.5;
    case 4: return count * 2.0;
    case 5: return count;
    default: return previous;  // no time base: the previous frame's time stays
  }
}

// Reads a record body from the stream; false (Sniffer.DecodeError) when the
// stream cannot give it.
bool ReadStreamBody(int64_t length) {
  if (length > kSnifferMaxStreamBody || int64_t(ExpandBuffer.size()) < length) {
    Sniffer.DecodeError = true;
    return false;
  }
  if (length == 0) return true;  // nothing to fetch
  if (SnifferStream.ReadExpanded(ExpandBuffer.data(), length, CompressedBuffer, TraceFile) != length) {
    Sniffer.DecodeError = true;
    return false;
  }
  return true;
}

// One record; rsSkip for a record that is no frame.
TRecordStep ReadRecord(bool compressed) {
  uint8_t h[kRecordHeaderSize] = {};
  if (compressed) {
    if (SnifferStream.ReadExpanded(h, kRecordHeaderSize, CompressedBuffer, TraceFile) != kRecordHeaderSize)
      Sniffer.DecodeError = true;
    if (SnifferStream.InputPos() > TraceFileSize) Sniffer.DecodeError = true;
  } else {
    TraceFile.ReadBytes(h, kRecordHeaderSize);
    EndOfTrace = TraceFile.AtEnd();
  }
  ReadError = Sniffer.DecodeError;
  if (ReadError) return rsError;
  if (EndOfTrace) return rsEnd;

  const uint16_t type = GetU16LE(h);
  const int64_t length = GetU16LE(h + 2);
  const uint8_t kind = uint8_t(type);
  if (kind != 4 && kind != 5 && kind != 12) {
    if (type == 0 || type == 3) return rsEnd;
    if (compressed) return ReadStreamBody(length) ? rsSkip : rsError;
    if (!TraceFile.Skip(length)) {
      TraceFile.Seek(TraceFile.Size());
      return rsEnd;
    }
    return rsSkip;
  }

  const int64_t headerSize = kind == 12 ? kLongFrameHeaderSize : kFrameHeaderSize;
  if (length > kSnifferMaxPlainBody || length < headerSize) return rsError;
  int64_t got = length;
  if (compressed) {
    if (!ReadStreamBody(length)) return rsError;
  } else {
    if (int64_t(ExpandBuffer.size()) < length) return rsError;
    got = TraceFile.ReadBytes(ExpandBuffer.data(), length);
    if (got < length) {
      // The file ends inside the record: what it holds of the frame is kept.
      EndOfTrace = true;
      if (got < headerSize) return rsEnd;
    }
  }
  uint8_t* body = ExpandBuffer.data();
  if (kind == 12) std::memmove(body + kFrameHeaderSize, body + kLongFrameHeaderSize, size_t(got - kLongFrameHeaderSize));
  const int64_t frameBytes = got - headerSize;

  const uint8_t fs = body[8];
  const bool ethernet = MediaType == mtEthernet;
  if (MediaType == mtWan) {
    FrameRec.Status = (fs & 0x80) ? 2 : 1;
  } else if (ethernet) {
    if (fs & 0x80) FrameRec.Status |= fsFcsError;
    if (fs & 0x40) FrameRec.Status |= fsAlignError;
  }
  FrameRec.Timestamp = StampToTimestamp(body, FrameRec.Timestamp);

  const int64_t captured = GetU16LE(body + 6);
  const int64_t trueSize = GetU16LE(body + 10);
  // A complete record must hold the bytes it says it captured.
  if (captured > frameBytes && got == length) return rsError;
  const int64_t fcs = ethernet ? 4 : 0;
  const int64_t capLen = captured + fcs;
  const int64_t wire = trueSize == 0 ? capLen : trueSize + 4;
  if (wire > capLen) FrameTruncated = true;
  const int64_t stored = std::min(captured, frameBytes);
  SetFrameLengths(wire, std::min(capLen, stored + fcs));
  StoreFrameBytes(body + kFrameHeaderSize, std::min<int64_t>(stored, FrameRec.Length));
  return ethernet ? rsFrameWithFcs : rsFrame;
}

}  // namespace

void ReadSnifferDos(bool HeaderMode, bool SingleFrame) {
  if (BeginReader(HeaderMode)) {
    ReadHeader();
    return;
  }
  const bool compressed = SnifferCompressed;
  RunFrameLoop(
      SingleFrame,
      [&] {
        if (!Sniffer.HeaderRead || Sniffer.DecodeError) return rsError;
        // Records that are no frames are passed over here: in the stream
        // they need not move the file position at all.
        TRecordStep r;
        do r = ReadRecord(compressed);
        while (r == rsSkip);
        return r;
      },
      [&] { return compressed ? SnifferStream.InputPos() : TraceFile.Tell(); });
}
