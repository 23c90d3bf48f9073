#pragma once
// Trace unit: the frame record handed to ProcessFrame, the read state of one
// trace, the reader framework and the readers' shared routines. Format
// detection and media probing are in TraceDetect.h; the per-format readers
// live in engine/Read*.cpp and only define the routines declared below.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/FileCursor.h"

// Frame bytes are numbered from 1, as the decoders address them: Data[1] is
// the first byte of the data-link header, Data[0] is unused. The slack after
// position 32768 is always zero so fixed-size header peeks near the end never
// leave the array; decoders still bound every read by CapLen/Length.
constexpr int kMaxFrameBytes = 32768;
constexpr int kFrameSlack = 64;

constexpr uint16_t fsFcsError = 0x8000;
constexpr uint16_t fsAlignError = 0x4000;

struct TFrameRec {
  double Timestamp = 0;   // microseconds (time of day, or running count)
  uint16_t Length = 0;    // wire length, FCS included where added; <= 32768
  uint16_t CapLen = 0;    // bytes stored in Data
  uint16_t Status = 0;    // fsFcsError, fsAlignError, low bits: direction 1/2
  uint8_t Data[1 + kMaxFrameBytes + kFrameSlack] = {};
};

extern TFrameRec FrameRec;

// Format codes. Code 25 has no name and no reader.
enum TTraceType : uint8_t {
  ttPeek = 0,
  ttAgilent = 1,
  ttLan900 = 2,
  ttFluke = 3,
  ttHpAdvisor = 4,
  ttHpAdvisorDos = 5,
  ttDataGlance = 6,
  ttLanDesk = 7,
  ttNetMon1 = 8,
  ttNetMon2 = 9,
  ttNetXRay = 10,
  ttSnifferDos = 11,
  ttObserver = 12,
  ttLanalyzer = 13,
  ttLanWatch = 14,
  ttSnoop = 15,
  ttShomiti = 16,
  ttTcpdump = 17,
  ttFireBerd = 18,
  ttFireBerdPc = 19,
  ttNetLens = 20,
  ttDa30 = 21,
  ttDomino = 22,
  ttLinkView = 23,
  ttAsciiText = 24,
  ttUnknown = 26,
};
constexpr int kTraceTypeCount = 27;

// Media. 2 is the Sniffer DOS network code 2; 9-11 and 13-18 are interface
// classes of Domino/LinkView files, known by number only.
enum TMediaType : uint8_t {
  mtEthernet = 0,
  mtTokenRing = 1,
  mtFddi = 3,
  mtWan = 4,
  mtUnknown = 19,
};

// ---- Inputs set by the file processing -------------------------------------
extern std::string TraceFileName;  // full path of the trace
extern TTraceType TraceType;       // format of the open trace
extern TMediaType MediaType;       // its medium
extern int32_t LineSpeedMbps;      // line speed used by reading and analyses

// ---- Read state --------------------------------------------------------------
extern TFileCursor TraceFile;      // the open trace file
extern int32_t FrameNo;            // current frame, 1-based; 0 after header mode
extern int32_t TotalFrames;        // frames read
extern bool ReadError;             // malformed record or failed read: ends the loop
extern bool StopReading;           // stop request (progress dialog)
extern bool EngineStop;            // last frame handler result: True = stop
extern bool EndOfTrace;            // reader reached the end of the trace data
extern bool PeekMode;              // only the first frame is wanted
extern uint16_t MaxFrameLength;    // cap on FrameRec.Length (32768)
extern double SliceLength;         // statistics slice, microseconds
extern double PrevTimestamp;       // previous frame's Timestamp (trace clock)
extern int32_t LastIoResult;       // result of the last data read of readers that test it
extern int64_t CurFilePos;         // file position after the last record (progress)
extern int64_t TraceFileSize;      // size of the trace file in bytes
extern double CaptureDateTime;     // capture start, local; days since 1899-12-30
extern int64_t StartTimeOfDayUs;   // microseconds since local midnight at capture start
extern int32_t TimeZoneBiasSecs;   // seconds to subtract from UTC to get local time
extern uint32_t FcsValue;          // FCS synthesised for the current frame
extern uint8_t NullMac[6];         // six zero bytes
extern double UsPerPitTick;        // 0.83809534452
extern double UsPerBiosTick;       // 54925.41649846272
extern bool FrameTruncated;        // a frame of this trace was sliced (Sniffer DOS)
extern bool LanalyzerCyclic;       // LANalyzer cyclic trace (set by its reader)
extern bool EmptyTrace;            // the LAN900 header found no frames

// Work buffers, allocated (zeroed) by InitTraceRead, freed by FreeTraceBuffers.
constexpr int kRecordBufferSize = 32768;
constexpr int kExpandBufferSize = 32869;
constexpr int kCompressedBufferSize = 32768;
extern std::vector<uint8_t> RecordBuffer;
extern std::vector<uint8_t> ExpandBuffer;
extern std::vector<uint8_t> CompressedBuffer;

// The UTC instant behind CaptureDateTime, when one is known (file date, Unix
// time stamps): ComputeTimeZoneBias then takes the bias at that very instant.
// Valid only while CaptureDateTime still equals CaptureUtcStamp.
extern bool CaptureUtcKnown;
extern int64_t CaptureUtcSeconds;
extern double CaptureUtcStamp;

// ---- Tables -----------------------------------------------------------------
extern const uint32_t Crc32Table[256];      // reflected CRC-32, polynomial 0xEDB88320
extern const uint16_t DaysInMonth[2][12];   // [0] normal year, [1] leap year
constexpr double kUsPerDay = 86400000000.0;
constexpr double kDateTime1970 = 25569.0;   // 1970-01-01 as a date-time value

// ---- Frame handler -------------------------------------------------------------
// Called once per delivered frame with FrameNo by reference; advances it,
// counts and decodes the frame and returns True to stop. ProcessFrame is
// installed here by the trace processing's set-up (InstallTraceProcessing);
// tests and fuzz targets may install their own. The default only advances
// FrameNo and returns PeekMode.
using TFrameHandler = bool (*)(int32_t& frameNo);
extern TFrameHandler FrameHandler;
bool DefaultFrameHandler(int32_t& frameNo);

// ---- Set-up and dispatch --------------------------------------------------------
// Per-file set-up: resets the read state, takes the file's date, allocates
// the work buffers and opens TraceFile (raises EInOutError when it cannot).
void InitTraceRead();
// FrameRec.Length/Status := 0, then the reader of TraceType. Types without a
// reader read nothing and leave TotalFrames 0.
void ReadTrace(bool HeaderMode, bool SingleFrame);
void FreeTraceBuffers();
// Closes TraceFile (nothing was opened for ttHpAdvisor); never raises.
void CloseTraceFile();

// ---- Reader routines (engine/Read*.cpp) -------------------------------------------
// Each follows the reader contract below and lives in its own file.
using TReaderProc = void (*)(bool HeaderMode, bool SingleFrame);
void ReadEtherPeek(bool HeaderMode, bool SingleFrame);
void ReadLan900(bool HeaderMode, bool SingleFrame);
void ReadHpAdvisor(bool HeaderMode, bool SingleFrame);
void ReadDataGlance(bool HeaderMode, bool SingleFrame);
void ReadNetMon(bool HeaderMode, bool SingleFrame);
void ReadNetXRay(bool HeaderMode, bool SingleFrame);
void ReadSnifferDos(bool HeaderMode, bool SingleFrame);
void ReadObserver(bool HeaderMode, bool SingleFrame);
void ReadLanalyzer(bool HeaderMode, bool SingleFrame);
void ReadLanWatch(bool HeaderMode, bool SingleFrame);
void ReadSnoop(bool HeaderMode, bool SingleFrame);
void ReadPcap(bool HeaderMode, bool SingleFrame);
void ReadFireBerd(bool HeaderMode, bool SingleFrame);
void ReadDa30(bool HeaderMode, bool SingleFrame);
void ReadDominoTrace(bool HeaderMode, bool SingleFrame);
// Sniffer DOS reader state, reset when a reading starts.
void SnifferResetBlockState();   // compressed-stream block state
void SnifferMarkInputEmpty();    // its buffered input

// Dispatch table by format code; nullptr = no reader. Filled with the routines
// above; tests may install a fake reader for a code and restore it after.
extern TReaderProc ReaderTable[kTraceTypeCount];

// ---- Reader contract ---------------------------------------------------------------
// A reader routine is
//   void ReadX(bool headerMode, bool singleFrame) {
//     if (BeginReader(headerMode)) { ...read the file header...; return; }
//     RunFrameLoop(singleFrame, [&] { ...one record...; return rsFrame; });
//   }
// and one record step reads a record header, sets Timestamp and Status,
// calls SetFrameLengths, reads the bytes with ReadFrameBytes (or copies them
// with StoreFrameBytes) and says what became of the record.
enum TRecordStep : uint8_t {
  rsFrame,         // deliver the frame as stored
  rsFrameWithFcs,  // deliver it with a synthesised FCS (Ethernet without FCS)
  rsSkip,          // a record that is no frame: next record, no frame delivered
  rsEnd,           // end of the trace data (e.g. a record header cut short)
  rsError,         // malformed record or failed read: ReadError
};

// Entry of every reader: ReadError, EndOfTrace := False; in header mode
// FrameNo := 0. Returns headerMode.
bool BeginReader(bool headerMode);

// Length := wireLength (FCS added by the caller where it adds one) and
// CapLen := capturedBytes, each limited to 0..32768 (Length also to
// MaxFrameLength). Arguments are 64-bit so hostile sizes cannot wrap.
void SetFrameLengths(int64_t wireLength, int64_t capturedBytes);

// Reads a frame of storedBytes bytes in the file: the first
// min(storedBytes, 32768) go to Data[1..], the rest of the record is skipped.
// Returns the bytes stored. When the file ends early, CapLen is cut to what
// was stored and EndOfTrace is raised.
int64_t ReadFrameBytes(int64_t storedBytes);
// Copies a frame already in memory (at most 32768 bytes) to Data[1..].
void StoreFrameBytes(const void* src, int64_t n);
// Bytes of the current frame written to Data[1..] by the reader. Readers that
// write Data themselves (padding) raise it to cover what they wrote.
extern int64_t FrameBytesStored;

// Completes a frame and hands it to FrameHandler: bytes beyond those stored
// are zeroed (up to what earlier frames wrote), the FCS is synthesised when
// asked for and Length >= 4, then EngineStop := FrameHandler(FrameNo).
// RunFrameLoop calls it; exposed for readers with loops of their own.
void DeliverFrame(bool synthesiseFcs);
// A step that stored bytes but delivered no frame: the next frame still
// zeroes them.
void NoteUndeliveredBytes();
// FCS synthesis alone: FcsValue := 0 on fsFcsError, else the CRC of the first
// Length - 4 bytes; written least significant byte first at Length-3..Length.
void SynthesiseFcs();

// The frame loop. Each pass: Status := 0, step(), the frame delivered (for
// rsFrame/rsFrameWithFcs), CurFilePos := progress(). Ends after the pass in
// which ReadError, StopReading, EngineStop, EndOfTrace or (after a delivered
// frame) singleFrame holds; an rsSkip that did not move the file ends it
// with ReadError. Then TotalFrames := FrameNo.
template <class Step, class Progress>
void RunFrameLoop(bool singleFrame, Step&& step, Progress&& progress) {
  for (;;) {
    FrameRec.Status = 0;
    FrameBytesStored = 0;
    const int64_t before = TraceFile.Tell();
    const TRecordStep r = step();
    bool delivered = false;
    if (r != rsFrame && r != rsFrameWithFcs) NoteUndeliveredBytes();
    switch (r) {
      case rsFrame:
      case rsFrameWithFcs:
        DeliverFrame(r == rsFrameWithFcs);
        delivered = true;
        break;
      case rsSkip:
        if (TraceFile.Tell() == before) ReadError = true;
        break;
      case rsEnd:
        EndOfTrace = true;
        break;
      case rsError:
        ReadError = true;
        break;
    }
    CurFilePos = progress();
    if (ReadError || StopReading || EngineStop || EndOfTrace || (singleFrame && delivered)) break;
  }
  TotalFrames = FrameNo;
}
template <class Step>
void RunFrameLoop(bool singleFrame, Step&& step) {
  RunFrameLoop(singleFrame, static_cast<Step&&>(step), [] { return TraceFile.Tell(); });
}

// ---- Shared routines -----------------------------------------------------------------
// IEEE 802.3 CRC-32 of the first len bytes; 0 when len < 60 or len >= 32768.
uint32_t EthernetCrc32(const void* data, int32_t len);
inline uint32_t SwapLong(uint32_t x) {
  return (x >> 24) | ((x >> 8) & 0x0000FF00u) | ((x << 8) & 0x00FF0000u) | (x << 24);
}
inline uint32_t SwapLong2(uint32_t x) { return SwapLong(x); }
// PC-timer stamp (BIOS ticks Hi:Mid, interval-timer count Lo) in microseconds
// since midnight; whole days are removed from counts past one day.
double PcTimerToMicroseconds(uint16_t Hi, uint16_t Mid, uint16_t Lo);
// CaptureDateTime and StartTimeOfDayUs from Unix seconds less BiasSecs.
// Never fails; a bias above the seconds gives a date before 1970.
void UnixTimeToCaptureTime(uint32_t Secs, int32_t BiasSecs);
// TimeZoneBiasSecs := the bias in force at the capture instant; returns it.
int32_t ComputeTimeZoneBias();
