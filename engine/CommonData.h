#pragma once
// CommonData unit: the statistics store of one trace with its slice clock,
// the settings variables other subsystems give meaning to, the vendor table,
// and the name tables and text helpers every window builds its texts with.
//
// Widths: frame counters are 32-bit, byte sums and everything derived from
// them 64-bit, so a long or hostile trace never wraps a total.
#include <array>
#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// ---------------------------------------------------------------------------
// Statistics store

struct TStatEntry {
  int64_t Value = 0;
};

struct TProtocolStat {
  int32_t Frames = 0;       // frames of the family
  int32_t GroupFrames = 0;  // of those, sent to a group address
  int64_t Bytes = 0;        // sum of FrameRec.Length
  uint8_t Encaps = 0;       // set of TEncapsulation (bit n = member n)
};

enum TFrameStatIndex : int {
  siSmallest = 1,
  siLargest = 2,
  siLargestBroadcast = 3,
  siLargestMulticast = 4,
  siAverageLength = 5,
  siFrames = 6,
  siBroadcasts = 7,
  siMulticasts = 8,
  siLlc = 10,
  siSnap = 11,
  siEthernetII = 12,
  siNovellRaw = 13,
  siFcsErrors = 14,
  siRunts = 15,
  siLongFrames = 16,
  siFragments = 17,
};

enum TPeakStatIndex : int {
  piAvgUtilization = 0,
  piPeakUtilization = 1,
  piPeakBytesPerSec = 3,
  piPeakFramesPerSec = 5,
  piAvgGroupUtilization = 6,
  piPeakBroadcastUtilization = 7,
  piPeakGroupBytesPerSec = 9,
  piPeakGroupFramesPerSec = 11,
};

constexpr int kFrameStatSlots = 18;      // indexes 0..17
constexpr int kPeakStatSlots = 12;       // indexes 0..11
constexpr int kSoftErrorSlots = 10;      // by TSoftErrorKind
constexpr int kProtocolStatSlots = 17;   // by TProtocolFamily
constexpr int kLengthBins = 72;
constexpr int64_t kSmallestStart = -60000;

extern TStatEntry FrameStats[kFrameStatSlots];
extern TStatEntry PeakStats[kPeakStatSlots];
extern TStatEntry SoftErrorTotals[kSoftErrorSlots];
extern TProtocolStat ProtocolStats[kProtocolStatSlots];
extern int32_t LengthHistogram[kLengthBins];

extern int32_t SliceCount;
extern int32_t SliceFrames;
extern int32_t SliceBcastFrames;
extern int32_t SliceMcastFrames;
extern int64_t SliceBytes;
extern int64_t SliceBcastBytes;
extern int64_t SliceMcastBytes;
extern int64_t TraceBytes;
extern int64_t TraceBcastBytes;
extern int64_t TraceMcastBytes;

extern int64_t LinkBytesPerSec;  // 0 when the line speed is below 1 Mbit/s
extern int32_t ProcessedSpeed;   // LineSpeedMbps in force at the read

extern int32_t MacFrameCount;
extern int32_t StationCount;
extern int32_t SenderCount;
extern int32_t IpStationCount;
extern int32_t IpSenderCount;
extern int32_t IpxStationCount;
extern int32_t IpxSenderCount;

extern double TraceElapsed;
extern double SliceStart;

// The histogram bin of a frame of the given length. Token Ring frames of
// 4096 and 4097 bytes stay in the last bin below "Greater than 4097".
int LengthBin(int64_t length, bool tokenRing);

// LineSpeedMbps x 125,000 for every speed; 0 for a speed below 1 Mbit/s.
int64_t LinkBytesPerSecFor(int64_t lineSpeedMbps);
// LinkBytesPerSec from the speed, and ProcessedSpeed := the speed.
void SetLinkSpeed(int32_t lineSpeedMbps);

void ResetStatistics();
// Advances the trace clock with FrameRec.Timestamp (FrameNo = 1 starts it)
// and closes the open slice when one second of trace time has passed since
// it began. The slice is measured in elapsed trace time, so a midnight wrap
// does not hold slices open.
void UpdateTraceClock();
// Closes the open slice. With LinkBytesPerSec 0 every utilisation is 0.
void CloseSlice();

// ---------------------------------------------------------------------------
// Vendor table: entries 1..OUICount, ascending by Code; entry 0 is empty.

struct TOUIEntry {
  std::array<uint8_t, 3> Code{};
  std::string Name;  // at most 6 characters
};

extern std::vector<TOUIEntry> OUITable;
extern int32_t OUICount;

// Binary search of the first three bytes of key; the entry's index, or 0
// when it is not in the table (always 0 before the table is loaded).
int32_t LookupOUI(const uint8_t* key);

// ---------------------------------------------------------------------------
// Variables kept here for other subsystems

extern std::bitset<65536> ServerPortSet;
extern bool StationWindowStale;
extern bool NetworkWindowStale;
extern bool ConversationChanged;
extern bool RefreshPending;
extern std::string NameText;
extern std::string LastDirectory;

// Problem-detection switches (default on) and thresholds (defaults given).
extern bool EnableCSBusyNetwork;
extern bool EnableCSInefficientClient;
extern bool EnableCSLowThroughput;
extern bool EnableCSSlowResponseTime;
extern bool EnableEthernetCRCError;
extern bool EnableEthernetOversized;
extern bool EnableEthernetUndersized;
extern bool EnableICMP;
extern bool EnableIPChecksumError;
extern bool EnableIPLocalRouting;
extern bool EnableIPLowTTL;
extern bool EnableIPMissingFragment;
extern bool EnableIPXLocalRouting;
extern bool EnableNCPFastTransportRetransmission;
extern bool EnableNCPPacketBurst;
extern bool EnableNCPServerBusy;
extern bool EnableNCPTransportRetransmission;
extern bool EnableSPXFastTransportRetransmission;
extern bool EnableSPXTransportRetransmission;
extern bool EnableTCPChecksumError;
extern bool EnableTCPFastTransportRetransmission;
extern bool EnableTCPIdleTooLong;
extern bool EnableTCPLowMSS;
extern bool EnableTCPLowWindow;
extern bool EnableTCPResetConnection;
extern bool EnableTCPSlowAck;
extern bool EnableTCPStuckWindow;
extern bool EnableTCPTransportRetransmission;
extern bool EnableTCPZeroWindow;
extern bool EnableUDPChecksumError;

extern uint16_t ThresholdCSBusyNetwork;                   // 2
extern uint16_t ThresholdCSInefficientClient;             // 2
extern uint16_t ThresholdCSLowThroughput;                 // 100
extern uint16_t ThresholdCSSlowResponseTime;              // 100
extern uint16_t ThresholdIPLowTTL;                        // 1
extern uint16_t ThresholdNCPFastTransportRetransmission;  // 150
extern uint16_t ThresholdSPXFastTransportRetransmission;  // 150
extern uint16_t ThresholdTCPFastTransportRetransmission;  // 150
extern uint16_t ThresholdTCPIdleTooLong;                  // 300
extern uint16_t ThresholdTCPLowMSS;                       // 1024
extern uint16_t ThresholdTCPLowWindow;                    // 10
extern uint16_t ThresholdTCPSlowAck;                      // 250
extern uint16_t ThresholdTCPStuckWindow;                  // 2000

// Timeline display settings. Colours are 0x00BBGGRR.
struct TFontSpec {
  std::string Name = "MS Sans Serif";
  int32_t Size = 8;       // points
  uint8_t Style = 0;      // bit 0 bold, 1 italic, 2 underline, 3 strike-out
  int32_t Color = 0;
  uint8_t Charset = 1;
  uint8_t Pitch = 0;      // 0 default, 1 variable, 2 fixed
};

extern bool ShowPacketNumber;       // true
extern bool ShowPacketSize;         // false
extern bool ShowDeltaTime;          // false
extern bool ShowCumTime;            // false
extern bool ShowCumBytesTogether;   // false
extern bool ShowCumBytesSeparate;   // false
extern uint16_t TickMs;             // 1, not stored
extern int32_t LengthPosition;      // 4, not stored
extern int32_t SourceColor;         // 0xFF0000
extern int32_t DestColor;           // 0x808000
extern int32_t DiagColor;           // 0x0000FF
extern TFontSpec VisualizerFont;

// Page setup: margins in inches, left, right, top, bottom.
extern double PageMargins[4];
extern bool PagePortrait;
extern bool PrintHeader;
extern bool PrintToFit;

struct TBarChart {
  std::array<std::string, 4> Labels;
  std::array<double, 4> Values{};
  std::array<int32_t, 4> Colors{};
};

// ---------------------------------------------------------------------------
// Number locale: the separators every count and ratio text uses. Defaults
// from the C library's locale at start-up; the app refreshes it after it has
// set the process locale, tests pin it.

struct TNumberLocale {
  std::string GroupSeparator;    // "" means no grouping
  std::string DecimalSeparator;  // never empty
};

extern TNumberLocale NumberLocale;
TNumberLocale SystemNumberLocale();  // from localeconv()

// ---------------------------------------------------------------------------
// Name tables and text helpers

constexpr int32_t kOtherFamilyColor = 0xFFFFFF;

const char* ProtocolName(int code);            // code mod 128; else "Other"
std::string IpxSocketName(uint16_t socket);    // name or 4 hex digits
const char* ProtocolFamilyName(int family);    // out of range: "Other"
int32_t ProtocolFamilyColor(int family);       // family mod 128; else Other's
const char* EncapsulationName(int encap);      // out of range: "Other"

std::string FormatTimeUs(double us);           // "HH:MM:SS.mmm"
// The file's modification time in the locale's long date and short time
// formats, day and month names abbreviated; UTF-8, "" when unreadable.
std::string FileDateText(const std::string& fileName);
std::string FormatCount(int64_t n);            // exact, with group separators
// Every fixed-point text ("%1.2n", "%6.2f"): x rounded as RoundFixed does,
// with the locale's decimal separator and, when grouped, its thousands
// separator; at most `precision` significant digits. Not a number gives 0.
std::string FormatFixed(long double x, int decimals, bool grouped = true, int precision = 18);
// "%<width>.<decimals>f": ungrouped, padded on the left to width.
std::string FormatFixedWidth(long double x, size_t width, int decimals);
std::string FormatRatio(int64_t a, int64_t b); // "x:1" or "1:x"

// Addresses are byte strings in wire order. The string_view forms format the
// bytes present (at most 6, 4 or 10); the pointer forms read exactly that many.
std::string MacToHex(std::string_view addr);
std::string MacToHex(const uint8_t* addr);
std::string NetToHex(std::string_view net);
std::string NetToHex(const uint8_t* net);
std::string IpToText(std::string_view addr, bool pad);
std::string IpToText(const uint8_t* addr, bool pad);
std::string IpxToText(std::string_view addr, bool keepLeadingZeros, bool useOUI);
std::string IpxToText(const uint8_t* addr, bool keepLeadingZeros, bool useOUI);

// Four bytes; a part that is missing or not a number 0..255 gives 0.
std::string TextToIp(std::string_view text);
// Pairs of hex digits to bytes; an odd last character is ignored and a
// character that is no hex digit counts as 0.
std::string HexToBytes(std::string_view text);
