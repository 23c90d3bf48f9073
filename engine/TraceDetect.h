#pragma once
// Trace unit, continued: format detection from a file's first 200 bytes and
// its path, media probing, format names and default extensions.
#include <cstdint>
#include <string>

#include "engine/Trace.h"

// Names by format code; codes 25 and 26 have none ("").
extern const char* const TraceFormatNames[kTraceTypeCount];

// Results kept for the readers and the windows.
extern bool SnifferCompressed;     // Sniffer DOS file with compressed blocks
extern bool PcapSwapped;           // tcpdump file in the other byte order
extern bool ModifiedPcap;          // tcpdump file of the modified variant
extern uint8_t PcapFileHeader[24]; // tcpdump file header kept by detection
extern int32_t LineSpeedBps;       // line speed found by media probing, bit/s
extern uint8_t WanSubtype;         // WAN interface subtype 0-7, 8 = none found
extern char CaptureComment[301];   // NetMon comment / Domino description, NUL-terminated
extern TMediaType Lan900FrameMedia;  // medium of the first LAN900 frame (set by its reader)

// Format of the file at fileName. OpenFailed: it could not be opened or its
// header read; TooSmall: under 40 bytes. Sets TraceFileSize.
TTraceType DetectTraceType(const std::string& FileName, bool& OpenFailed, bool& TooSmall);

// Medium and line speed of a trace of the given format; also sets
// LineSpeedBps, WanSubtype and CaptureComment. Raises EInOutError when the
// file cannot be opened; a damaged or truncated header gives mtUnknown.
// OpenError is never set by the probing itself.
TMediaType GetTraceMediaType(TTraceType TraceType, const std::string& FileName, bool& OpenError,
                             int32_t& SpeedBps);

// Default file-name extension with its point ("" above code 24).
void DefaultTraceExtension(TTraceType TraceType, TMediaType MediaType, std::string& S);
// Name of the open trace's format (TraceType, MediaType, ModifiedPcap).
void TraceFormatName(std::string& S);

// Helpers of detection and probing.
bool CheckPcapVersion(const std::string& FileName);
// Board type of a LANalyzer trace (TraceFileName); 0 when it cannot be read.
uint16_t GetLanalyzerBoardType();
// DA-30 interface code (full 32 bits); 0 when it cannot be read.
uint32_t GetDa30InterfaceType(const std::string& FileName);

// Reads the open trace (TraceFileName, TraceType) once in peek mode, so that
// FrameRec holds its first frame. The trace processing installs its reading
// driver here; the default runs the readers directly.
using TPeekDriver = void (*)();
extern TPeekDriver PeekDriver;
void PeekFirstFrame();
