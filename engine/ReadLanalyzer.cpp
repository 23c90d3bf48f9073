// Novell LANalyzer reader: a chain of typed records, header records first,
// then frame records; a cyclic trace starts in the middle of its frame area
// and jumps back once to the start of it.
#include <algorithm>

#include "engine/ReadLanalyzer.h"
#include "engine/ProcessTrace.h"
#include "engine/Trace.h"

namespace {

// Body of the cyclic-trace header record (26 bytes; the last 6 are unused).
struct TLanalyzerCyclicInfo {
  uint32_t FrameCount = 0;         // frames in the trace; the frame processing stops there
  uint32_t FirstRecordOffset = 0;  // file offset of the oldest frame record
  uint32_t Unused8 = 0;
  uint32_t WrapToOffset = 0;       // where reading continues ...
  uint32_t WrapAtOffset = 0;       // ... after the record that ends here
};

// The cyclic-trace record kept from the header, and where the reading of a
// cyclic trace stands.
struct TLanalyzerState {
  TLanalyzerCyclicInfo CyclicInfo;
  bool HeaderRead = false;  // header mode read the whole header chain
  bool Wrapped = false;     // a cyclic trace has taken its one jump back
};
TLanalyzerState Lanalyzer;

constexpr uint16_t kFirstRecordCyclic = 0x1007;
constexpr uint16_t kFrameRecord = 0x1005;
constexpr int64_t kSummaryBody = 210;
constexpr int64_t kCyclicBody = 26;
constexpr int64_t kFrameRecordHeader = 32;

bool ReadRecordHeader(uint16_t& type, int64_t& bodyLength) {
  uint8_t h[4];
  if (!TraceFile.ReadExact(h, 4)) return false;
  type = GetU16LE(h);
  bodyLength = GetU16LE(h + 2);
  return true;
}

// Reads a record header and moves past its body; false when the file ends first.
bool SkipHeaderRecord() {
  uint16_t type;
  int64_t body;
  return ReadRecordHeader(type, body) && TraceFile.Skip(body);
}

bool IsLeapYear(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Date-time value (days since 1899-12-30) of a calendar date and time of
// day; false for a date or time that does not exist.
bool EncodeDateTime(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute,
                    int64_t second, double& result) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  if (day > DaysInMonth[IsLeapYear(year) ? 1 : 0][month - 1]) return false;
  if (hour > 23 || minute > 59 || second > 59) return false;
  // Days from 1970-01-01 by the civil calendar (eras of 400 years).
  const int64_t y = month <= 2 ? year - 1 : year;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t mp = (month + 9) % 12;
  const int64_t doy = (153 * mp + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const int64_t days = era * 146097 + doe - 719468;
  result = kDateTime1970 + double(days) + double(hour * 3600 + minute * 60 + second) / 86400.0;
  return true;
}

bool ReadHeaderChain() {
  uint16_t type;
  int64_t body;
  if (!ReadRecordHeader(type, body)) return false;
  LanalyzerCyclic = type == kFirstRecordCyclic;
  // The first record's body may be longer than the record buffer: keep what
  // fits, pass over the rest.
  const int64_t keep = std::min<int64_t>(body, int64_t(RecordBuffer.size()));
  if (keep > 0 && !TraceFile.ReadExact(RecordBuffer.data(), keep)) return false;
  if (!TraceFile.Skip(body - keep)) return false;

  for (int i = 0; i < 5; ++i)
    if (!SkipHeaderRecord()) return false;
  uint8_t summary[kSummaryBody];
  if (!ReadRecordHeader(type, body) || !TraceFile.ReadExact(summary, kSummaryBody)) return false;
  if (!SkipHeaderRecord()) return false;
  uint8_t cyclic[kCyclicBody];
  if (!ReadRecordHeader(type, body) || !TraceFile.ReadExact(cyclic, kCyclicBody)) return false;
  if (!SkipHeaderRecord()) return false;

  Lanalyzer.CyclicInfo.FrameCount = GetU32LE(cyclic);
  Lanalyzer.CyclicInfo.FirstRecordOffset = GetU32LE(cyclic + 4);
  Lanalyzer.CyclicInfo.Unused8 = GetU32LE(cyclic + 8);
  Lanalyzer.CyclicInfo.WrapToOffset = GetU32LE(cyclic + 12);
  Lanalyzer.CyclicInfo.WrapAtOffset = GetU32LE(cyclic + 16);

  double when = 0;
  if (!EncodeDateTime(GetU16LE(summary + 2), summary[1], summary[0], summary[10], summary[9],
                      summary[8], when))
    throw ETraceFormatError("The LANalyzer trace summary holds an invalid date or time");
  CaptureDateTime = when;
  ComputeTimeZoneBias();

  if (LanalyzerCyclic && !TraceFile.Seek(Lanalyzer.CyclicInfo.FirstRecordOffset)) return false;
  return true;
}

TRecordStep ReadFrameRecord() {
  if (!Lanalyzer.HeaderRead) return rsError;
  const int64_t start = TraceFile.Tell();
  // After the jump back, reaching the records already read ends the trace:
  // a cyclic trace is read once round, whatever its offsets say.
  if (Lanalyzer.Wrapped && start >= int64_t(Lanalyzer.CyclicInfo.FirstRecordOffset) &&
      start < int64_t(Lanalyzer.CyclicInfo.WrapAtOffset))
    return rsEnd;

  uint16_t type;
  int64_t body;
  if (!ReadRecordHeader(type, body)) return rsEnd;
  if (type != kFrameRecord) return rsEnd;
  if (body > kLanalyzerMaxBody || body < kFrameRecordHeader) return rsError;

  uint8_t h[kFrameRecordHeader];
  if (!TraceFile.ReadExact(h, kFrameRecordHeader)) {
    TraceFile.Seek(TraceFile.Size());
    return rsEnd;
  }
  const uint16_t errors = GetU16LE(h + 2);
  const int64_t wire = GetU16LE(h + 4);
  const int64_t captured = GetU16LE(h + 6);
  const uint64_t halfMicros =
      (uint64_t(GetU16LE(h + 12)) << 32) | (uint64_t(GetU16LE(h + 10)) << 16) | GetU16LE(h + 8);

  const bool ethernet = MediaType == mtEthernet;
  if (ethernet && (errors & 0x0001)) FrameRec.Status |= fsFcsError | fsAlignError;
  FrameRec.Timestamp = double(halfMicros) / 2.0;
  SetFrameLengths(wire, captured + 4);

  // Only the bytes the record holds are copied, at most Length of them.
  const int64_t frameBytes = body - kFrameRecordHeader;
  const int64_t copy = std::min<int64_t>(FrameRec.Length, frameBytes);
  const int64_t got = TraceFile.ReadBytes(FrameRec.Data + 1, copy);
  FrameBytesStored = got;
  if (got < copy || !TraceFile.Skip(frameBytes - copy)) {
    TraceFile.Seek(TraceFile.Size());
    if (FrameRec.CapLen > got) FrameRec.CapLen = uint16_t(got);
    EndOfTrace = true;
  } else if (LanalyzerCyclic && !Lanalyzer.Wrapped &&
             TraceFile.Tell() == int64_t(Lanalyzer.CyclicInfo.WrapAtOffset)) {
    Lanalyzer.Wrapped = true;
    if (!TraceFile.Seek(Lanalyzer.CyclicInfo.WrapToOffset)) EndOfTrace = true;
  }
  EndOfTrace = EndOfTrace || TraceFile.AtEnd();
  return (ethernet && wire - captured == 4) ? rsFrameWithFcs : rsFrame;
}

}  // namespace

void ReadLanalyzer(bool HeaderMode, bool SingleFrame) {
  if (BeginReader(HeaderMode)) {
    LanalyzerCyclic = false;
    Lanalyzer = {};
    if (ReadHeaderChain()) Lanalyzer.HeaderRead = true;
    else ReadError = true;
    return;
  }
  RunFrameLoop(SingleFrame, ReadFrameRecord);
}

// The frame processing stops a cyclic trace after this many frames.
uint32_t LanalyzerCyclicFrameCount() { return Lanalyzer.CyclicInfo.FrameCount; }
