#include "engine/ReadTraceFile.h"

#include <climits>
#include <cstring>

#include "engine/CommonData.h"
#include "engine/ImportNames.h"
#include "engine/Ports.h"
#include "engine/ProcessNet.h"
#include "engine/ProcessTrace.h"
#include "engine/Trace.h"
#include "engine/TraceDetect.h"
#include "engine/TraceModel.h"
#include "platform/EventPump.h"
#include "platform/Numbers.h"

bool ReadDone = false;
uint16_t CloseWaitMs = 0;
uint16_t CloseWaitTargetMs = 1500;
std::string TraceDurationText;
bool ReadStopRequested = false;
TReadProgressCallbacks ReadProgress;

namespace {

bool gReading = false;

template <class F, class... A>
void Call(const F& f, A... a) {
  if (f) f(a...);
}

void RaiseRefreshFlags() {
  StationWindowStale = true;
  NetworkWindowStale = true;
  ConversationChanged = true;
  RefreshPending = true;
}

// Marks the read as running for its whole length, however it ends.
struct TReadingGuard {
  TReadingGuard() { gReading = true; }
  ~TReadingGuard() { gReading = false; }
};

}  // namespace

void PeekThroughDriver() { ReadTraceFile(true); }

void InstallTraceProcessing() {
  // The readers install nothing: ProcessFrame is the frame handler of every
  // read, and media probing reads its first frame through the whole driver.
  FrameHandler = ProcessFrame;
  PeekDriver = PeekThroughDriver;
}

bool ReadInProgress() { return gReading; }

void RequestReadStop() {
  if (gReading) ReadStopRequested = true;
}

int32_t MediaDefaultSpeedMbps(uint8_t mediaType) {
  switch (mediaType) {
    case mtTokenRing: return 16;
    case mtFddi: return 100;
    default: return 10;
  }
}

void FormatHMS(int32_t Secs, std::string& S) {
  if (Secs < 0) Secs = 0;
  const int32_t h = Secs / 3600, m = (Secs / 60) % 60, s = Secs % 60;
  auto two = [](int32_t v) { return (v < 10 ? "0" : "") + std::to_string(v); };
  S = two(h) + ":" + two(m) + ":" + two(s);
}

std::string FormatHMS(int32_t Secs) {
  std::string s;
  FormatHMS(Secs, s);
  return s;
}

int32_t TraceElapsedSeconds() {
  const double secs = TraceElapsed / 1000000.0;
  if (!(secs > 0)) return 0;  // also NaN
  if (secs >= double(INT32_MAX)) return INT32_MAX;
  return int32_t(RoundHalfEven(secs));
}

int32_t ReadPercent(int64_t position, int64_t size) {
  if (size <= 0 || position <= 0) return 0;
  if (position >= size) return 100;
  return int32_t(RoundHalfEven(double(position) / double(size) * 100.0));
}

bool ReadTraceFile(bool PeekOnly) {
  if (gReading) return false;  // never rebuild the model under a running reader
  TReadingGuard reading;
  TBusyGuard busy;
  // Tests and tools that call ProcessFrame themselves keep their own request.
  struct TRestoreStopRequest {
    std::function<bool()> Saved = ReadStopRequest;
    ~TRestoreStopRequest() { ReadStopRequest = std::move(Saved); }
  } restoreStopRequest;
  bool shown = false, cursorBusy = false;
  try {
    // 1-2
    ReadDone = false;
    InitTraceRead();
    TraceElapsed = 0;
    Call(ReadProgress.ResetDuration);
    // 3-4, 12, 16: every record and tree node of the previous trace.
    ResetTraceModel();
    // 5
    PeekMode = PeekOnly;
    MaxFrameLength = 32768;
    SnifferMarkInputEmpty();
    LanalyzerCyclic = false;
    LastIoResult = 0;
    // 6
    std::memset(FrameRec.Data, 0, sizeof FrameRec.Data);
    SeedServerPortSet();
    // 7
    ReadStopRequested = false;
    StopReading = false;
    ReadStopRequest = [] { return ReadStopRequested; };
    Call(ReadProgress.Show);
    shown = true;
    // 8: every speed gives its rate; below 1 Mbit/s the medium's own speed.
    SetLinkSpeed(LineSpeedMbps >= 1 ? LineSpeedMbps : MediaDefaultSpeedMbps(MediaType));
    // 9-10
    ResetStatistics();
    TotalFrames = 0;
    StationCount = SenderCount = 0;
    IpStationCount = IpSenderCount = 0;
    IpxStationCount = IpxSenderCount = 0;
    MacFrameCount = 0;
    // 11-12: ProgressFrameCount, LastFragmentFrame, RemAddress, AmpSeen and
    // RingPollCount (16) with the decoding state.
    ResetFrameDecoding();
    // 13
    Call(ReadProgress.BusyCursor, true);
    cursorBusy = true;
    // 14
    ResetNetworkDecoding();
    // 15
    Call(ReadProgress.ResetButton);
    // 17
    if (TraceType == ttPeek) ImportPeekNames();
    if (TraceType == ttObserver) ImportObserverNames();
    // 18-19
    ReadTrace(true, false);
    ReadTrace(false, false);
    CloseTraceFile();
    // 20
    Call(ReadProgress.BusyCursor, false);
    cursorBusy = false;
    // 21-22
    CloseSlice();
    CloseWaitMs = 0;
    if (!PeekOnly) TraceDurationText = FormatHMS(TraceElapsedSeconds());
    ReadDone = true;
    // 23
    if (!PeekOnly) {
      MarkServerPortTree();
      if (CloseWaitMs < CloseWaitTargetMs) Call(ReadProgress.WaitForClose);
    }
    // 24
    shown = false;
    Call(ReadProgress.Hide);
  } catch (...) {
    // An error the reader did not guard: nothing of this read stays open.
    CloseTraceFile();
    FreeTraceBuffers();
    if (cursorBusy) Call(ReadProgress.BusyCursor, false);
    if (shown) Call(ReadProgress.Hide);
    ReadDone = true;
    RaiseRefreshFlags();  // the previous trace is gone either way
    throw;
  }
  // 25-26
  RaiseRefreshFlags();
  FreeTraceBuffers();
  return true;
}
