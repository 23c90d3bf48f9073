/*
 * Holds the state shared by the format readers and the frame handler, and moves each frame from
 * file to handler. InitTraceRead resets that state, allocates the buffers and opens the file;
 * ReadTrace then runs the reader chosen by TraceType, once for the header and once for the frames.
 * For a frame, the lengths are set before the bytes are read, because a short read lowers CapLen;
 * DeliverFrame then clears leftovers, adds a checksum if asked and calls the handler. Frame bytes
 * start at Data[1], not Data[0].
 */
#include "engine/Trace.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sys/stat.h>

#include "platform/Numbers.h"
#include "platform/TimeZone.h"

TFrameRec FrameRec;

std::string TraceFileName;
TTraceType TraceType = ttUnknown;
TMediaType MediaType = mtUnknown;
int32_t LineSpeedMbps = 10;

TFileCursor TraceFile;
int32_t FrameNo = 0;
int32_t TotalFrames = 0;
bool ReadError = false;
bool StopReading = false;
bool EngineStop = false;
bool EndOfTrace = false;
bool PeekMode = false;
uint16_t MaxFrameLength = 32768;
double SliceLength = 1000000.0;
double PrevTimestamp = 0;
int32_t LastIoResult = 0;
int64_t CurFilePos = 0;
int64_t TraceFileSize = 0;
double CaptureDateTime = 0;
int64_t StartTimeOfDayUs = 0;
int32_t TimeZoneBiasSecs = 0;
uint32_t FcsValue = 0;
uint8_t NullMac[6] = {};
double UsPerPitTick = 0.83809534452;
double UsPerBiosTick = 54925.41649846272;
bool FrameTruncated = false;
bool LanalyzerCyclic = false;
bool EmptyTrace = false;

std::vector<uint8_t> RecordBuffer;
std::vector<uint8_t> ExpandBuffer;
std::vector<uint8_t> CompressedBuffer;

// The UTC second behind CaptureDateTime. It counts only while CaptureDateTime still equals
// CaptureUtcStamp, so code that sets another date directly makes it lapse without touching the
// flag.
bool CaptureUtcKnown = false;
int64_t CaptureUtcSeconds = 0;
double CaptureUtcStamp = 0;

int64_t FrameBytesStored = 0;

namespace {

// Highest Data position that any frame so far may have written; everything
// above it is known to be zero.
int64_t DataHighWater = 0;

// Rounds down where plain division rounds towards zero: -1 / 86400 gives day -1, which keeps the
// second of the day at 0 or above.
int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

}  // namespace

const uint16_t DaysInMonth[2][12] = {
    {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
    {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
};

// ---- Frame handler --------------------------------------------------------------

bool DefaultFrameHandler(int32_t& frameNo) {
  // Counts the frame and, in peek mode, asks for a stop after it.
  ++frameNo;
  return PeekMode;
}

TFrameHandler FrameHandler = DefaultFrameHandler;

// Indexed by TraceType, so the order must match the enum values. A null entry makes ReadTrace
// return without reading anything.
TReaderProc ReaderTable[kTraceTypeCount] = {
    ReadEtherPeek,   // 0 ttPeek
    nullptr,         // 1 ttAgilent
    ReadLan900,      // 2 ttLan900
    nullptr,         // 3 ttFluke
    nullptr,         // 4 ttHpAdvisor
    ReadHpAdvisor,   // 5 ttHpAdvisorDos
    ReadDataGlance,  // 6 ttDataGlance
    nullptr,         // 7 ttLanDesk
    ReadNetMon,      // 8 ttNetMon1
    ReadNetMon,      // 9 ttNetMon2
    ReadNetXRay,     // 10 ttNetXRay
    ReadSnifferDos,  // 11 ttSnifferDos
    ReadObserver,    // 12 ttObserver
    ReadLanalyzer,   // 13 ttLanalyzer
    ReadLanWatch,    // 14 ttLanWatch
    ReadSnoop,       // 15 ttSnoop
    ReadSnoop,       // 16 ttShomiti
    ReadPcap,        // 17 ttTcpdump
    ReadFireBerd,    // 18 ttFireBerd
    nullptr,         // 19 ttFireBerdPc
    ReadFireBerd,    // 20 ttNetLens
    ReadDa30,        // 21 ttDa30
    ReadDominoTrace, // 22 ttDomino
    ReadDominoTrace, // 23 ttLinkView
    nullptr,         // 24 ttAsciiText
    nullptr,         // 25
    nullptr,         // 26 ttUnknown
};

// ---- Set-up and dispatch ---------------------------------------------------------------

void InitTraceRead() {
  StopReading = false;
  EngineStop = false;
  // Cleared here, so a caller that wants a peek must set PeekMode after this call.
  PeekMode = false;
  LanalyzerCyclic = false;
  SnifferResetBlockState();
  SnifferMarkInputEmpty();

  // The file's date is the capture date of formats that carry none.
  struct stat st {};
  if (::stat(TraceFileName.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
    throw EInOutError("Cannot open file \"" + TraceFileName + "\"", errno);
  const int64_t mtime = int64_t(st.st_mtime);
  // The bias is UTC minus local time. With mtime 3600 and a bias of 18000, local is -14400, which
  // becomes day -1 and second 72000, or 20:00 on the day before 1970.
  const int64_t local = mtime - TimeZoneBiasAtUtc(mtime);
  CaptureDateTime = kDateTime1970 + double(FloorDiv(local, 86400)) +
                    double(local - FloorDiv(local, 86400) * 86400) / 86400.0;
  CaptureUtcKnown = true;
  CaptureUtcSeconds = mtime;
  CaptureUtcStamp = CaptureDateTime;
  ComputeTimeZoneBias();

  TotalFrames = 0;
  std::memset(FrameRec.Data, 0, sizeof FrameRec.Data);
  // Zero is right only because Data has just been cleared as a whole; the two resets belong
  // together.
  DataHighWater = 0;
  FrameBytesStored = 0;
  LastIoResult = 0;
  ReadError = false;
  FrameTruncated = false;

  MaxFrameLength = 32768;
  SliceLength = 1000000.0;
  UsPerPitTick = 0.83809534452;
  UsPerBiosTick = 54925.41649846272;
  std::memset(NullMac, 0, sizeof NullMac);

  RecordBuffer.assign(kRecordBufferSize, 0);
  ExpandBuffer.assign(kExpandBufferSize, 0);
  CompressedBuffer.assign(kCompressedBufferSize, 0);

  // This type does not use TraceFile, and CloseTraceFile makes the same exception.
  if (TraceType == ttHpAdvisor) return;
  TraceFile.Open(TraceFileName);
  TraceFileSize = TraceFile.Size();
}

void ReadTrace(bool HeaderMode, bool SingleFrame) {
  FrameRec.Length = 0;
  FrameRec.Status = 0;
  // The unsigned comparison also rejects negative values.
  if (unsigned(TraceType) >= unsigned(kTraceTypeCount)) return;
  if (TReaderProc reader = ReaderTable[TraceType]) reader(HeaderMode, SingleFrame);
}

void FreeTraceBuffers() {
  // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
  std::vector<uint8_t>().swap(RecordBuffer);
  std::vector<uint8_t>().swap(ExpandBuffer);
  std::vector<uint8_t>().swap(CompressedBuffer);
}

void CloseTraceFile() {
  if (TraceType != ttHpAdvisor) TraceFile.Close();
}

// ---- Reader contract ----------------------------------------------------------------------

bool BeginReader(bool headerMode) {
  // Both passes start with clean flags, but FrameNo restarts only in the header pass. The result
  // tells the reader which pass it is in.
  ReadError = false;
  EndOfTrace = false;
  if (headerMode) FrameNo = 0;
  return headerMode;
}

void SetFrameLengths(int64_t wireLength, int64_t capturedBytes) {
  const int64_t lengthCap = std::min<int64_t>(MaxFrameLength, kMaxFrameBytes);
  // Clamped before narrowing: a wire length of 70000 would otherwise wrap to 4464. MaxFrameLength
  // limits Length alone, not CapLen.
  FrameRec.Length = uint16_t(std::clamp<int64_t>(wireLength, 0, lengthCap));
  FrameRec.CapLen = uint16_t(std::clamp<int64_t>(capturedBytes, 0, kMaxFrameBytes));
}

int64_t ReadFrameBytes(int64_t storedBytes) {
  if (storedBytes < 0) storedBytes = 0;
  const int64_t want = std::min<int64_t>(storedBytes, kMaxFrameBytes);
  const int64_t got = TraceFile.ReadBytes(FrameRec.Data + 1, want);
  FrameBytesStored = got;
  bool complete = got == want;
  // Bytes beyond the frame buffer are skipped so that the file stands behind the stored data. If
  // the file ends first, the cursor goes to its end and the frame counts as cut short.
  if (complete && storedBytes > want && !TraceFile.Skip(storedBytes - want)) {
    TraceFile.Seek(TraceFile.Size());
    complete = false;
  }
  if (!complete) {
    // Only lowers CapLen, which may already be smaller than what was read.
    if (FrameRec.CapLen > got) FrameRec.CapLen = uint16_t(got);
    EndOfTrace = true;
  }
  return got;
}

// For readers that already have the frame in memory; unlike ReadFrameBytes it leaves CapLen and
// EndOfTrace alone.
void StoreFrameBytes(const void* src, int64_t n) {
  n = std::clamp<int64_t>(n, 0, kMaxFrameBytes);
  if (n > 0) std::memcpy(FrameRec.Data + 1, src, size_t(n));
  FrameBytesStored = n;
}

void SynthesiseFcs() {
  const int64_t len = FrameRec.Length;
  if (len < 4) return;  // no room for an FCS: leave the frame alone
  // The checksum takes the last four bytes of Length, low byte first. With Length 64 it covers
  // Data[1..60] and lands in Data[61..64]; a frame flagged with an FCS error gets 0 instead.
  FcsValue = (FrameRec.Status & fsFcsError) ? 0u : EthernetCrc32(FrameRec.Data + 1, int32_t(len - 4));
  uint8_t* p = FrameRec.Data + (len - 3);
  p[0] = uint8_t(FcsValue);
  p[1] = uint8_t(FcsValue >> 8);
  p[2] = uint8_t(FcsValue >> 16);
  p[3] = uint8_t(FcsValue >> 24);
}

void NoteUndeliveredBytes() {
  // Raises the mark for bytes read but not delivered, so that the next DeliverFrame clears what
  // its own frame does not overwrite.
  DataHighWater = std::max<int64_t>(DataHighWater, std::clamp<int64_t>(FrameBytesStored, 0, kMaxFrameBytes));
}

void DeliverFrame(bool synthesiseFcs) {
  int64_t stored = std::clamp<int64_t>(FrameBytesStored, 0, kMaxFrameBytes);
  // Must precede the checksum, which may run past the stored bytes. After a frame of 1514 bytes,
  // one with 60 stored has Data[61..1514] zeroed here.
  if (DataHighWater > stored) std::memset(FrameRec.Data + 1 + stored, 0, size_t(DataHighWater - stored));
  // Includes Length because the checksum writes up to Data[Length]. The mark may fall, since
  // everything above the stored bytes is zero by now.
  int64_t high = std::max<int64_t>(stored, std::max(FrameRec.CapLen, FrameRec.Length));
  if (synthesiseFcs) SynthesiseFcs();
  DataHighWater = high;
  EngineStop = FrameHandler(FrameNo);
}

// ---- Shared routines --------------------------------------------------------------------------

// EthernetCrc32 and Crc32Table are in engine/Crc32.cpp.

double PcTimerToMicroseconds(uint16_t Hi, uint16_t Mid, uint16_t Lo) {
  // Hi and Mid form one 32-bit count of BIOS ticks, and Lo adds the finer timer ticks. Hi 0, Mid 2
  // and Lo 1000 give about 109850.8 + 838.1 = 110688.9 microseconds.
  double t = (double(Hi) * 65536.0 + double(Mid)) * UsPerBiosTick + double(Lo) * UsPerPitTick;
  if (t > kUsPerDay) t = std::fmod(t, kUsPerDay);
  return t;
}

void UnixTimeToCaptureTime(uint32_t Secs, int32_t BiasSecs) {
  // Widened to 64 bits first, so a bias larger than Secs gives a time before 1970 instead of
  // wrapping.
  const int64_t s = int64_t(Secs) - int64_t(BiasSecs);
  const int64_t day = FloorDiv(s, 86400);
  const int64_t secOfDay = s - day * 86400;  // 0..86399
  StartTimeOfDayUs = secOfDay * 1000000;
  // Days since 1970-01-01 map straight onto the date-time scale; the
  // Gregorian calendar is in the day count itself.
  CaptureDateTime = kDateTime1970 + double(day) + double(secOfDay) / 86400.0;
  CaptureUtcKnown = true;
  CaptureUtcSeconds = int64_t(Secs);
  CaptureUtcStamp = CaptureDateTime;
}

int32_t ComputeTimeZoneBias() {
  // Exact comparison of doubles works because the stamp is a plain copy. The UTC route is
  // preferred because a local time can be ambiguous when clocks are set back.
  if (CaptureUtcKnown && CaptureDateTime == CaptureUtcStamp) {
    TimeZoneBiasSecs = TimeZoneBiasAtUtc(CaptureUtcSeconds);
  } else {
    const double localSecs = (CaptureDateTime - kDateTime1970) * 86400.0;
    // A day fraction is rarely exact in a double, so the seconds are rounded to the nearest whole
    // one before the lookup.
    TimeZoneBiasSecs = TimeZoneBiasAtLocal(RoundHalfEven(localSecs));
  }
  return TimeZoneBiasSecs;
}
