#pragma once
// ProcessTrace unit, continued: the trace reading driver. ReadTraceFile turns
// the file named by TraceFileName into the engine's trace database. The
// reading-progress dialog follows it through the callbacks below; without
// them (tests, benchmarks, fuzzers) the same driver runs with no dialog and
// no closing wait.
#include <cstdint>
#include <functional>
#include <string>

// ---- State of the driver -------------------------------------------------------
extern bool ReadDone;                 // the frames are read
extern uint16_t CloseWaitMs;          // time the dialog has stayed up since ReadDone
extern uint16_t CloseWaitTargetMs;    // the closing wait ends at this (1500)
extern std::string TraceDurationText; // "hh:mm:ss" of the last full read
// The stop request: set by Stop, by closing the dialog and by a close request
// of the main window; ProcessFrame tests it after every frame.
extern bool ReadStopRequested;
// A read is under way (steps 1 to 26); a second call meanwhile is refused.
bool ReadInProgress();
// Stops a running read after its current frame; does nothing when idle.
void RequestReadStop();

// ---- The dialog's side --------------------------------------------------------------
// Each callback may be empty. They are called at their place in the read:
struct TReadProgressCallbacks {
  std::function<void()> ResetDuration;         // duration box shows "00:00:00"
  std::function<void()> Show;                  // bar 0, dialog shown, timer on
  std::function<void(bool busy)> BusyCursor;   // hourglass on / normal cursor back
  std::function<void()> ResetButton;           // button caption "&Stop", repaint
  // Not peek mode: runs events until CloseWaitMs >= CloseWaitTargetMs (the
  // dialog's timer advances it, OK sets it). Empty = no wait.
  std::function<void()> WaitForClose;
  std::function<void()> Hide;                  // timer off, dialog closed
};
extern TReadProgressCallbacks ReadProgress;

// Reads and processes the current trace (TraceFileName, TraceType,
// MediaType, LineSpeedMbps). PeekOnly reads only the first frame, runs no
// post-pass and does not wait. True when the read ran; false when another
// read was under way. EInOutError (and ETraceFormatError) reach the caller
// after the file is closed, the buffers freed and the dialog put away.
bool ReadTraceFile(bool PeekOnly);

// The media probe's peek (TraceDetect's PeekDriver, installed at start-up):
// ReadTraceFile(True).
void PeekThroughDriver();

// Installs ProcessFrame as the frame handler and PeekThroughDriver as the
// peek driver. Every program that reads traces calls it at start-up, before
// its first read; a further call installs the same two again.
void InstallTraceProcessing();

// Whole seconds as "hh:mm:ss"; hours are not reduced modulo 24 and have at
// least two digits. Negative seconds count as 0.
void FormatHMS(int32_t Secs, std::string& S);
std::string FormatHMS(int32_t Secs);

// The rate used for the slice utilisation when the line speed is below
// 1 Mbit/s: the medium's own speed (10 Ethernet, 16 Token Ring, 100 FDDI,
// 10 otherwise).
int32_t MediaDefaultSpeedMbps(uint8_t mediaType);

// The seconds the dialog shows for TraceElapsed (rounded, halves to even,
// limited to the 32-bit range).
int32_t TraceElapsedSeconds();
// Percent of the file read: rounded position x 100 / size, 0..100; 0 for an
// empty or unknown size.
int32_t ReadPercent(int64_t position, int64_t size);
