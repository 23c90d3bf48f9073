/*
 * Keeps the running statistics of one trace and turns raw numbers, codes and addresses into
 * display text. ResetStatistics clears the counters but leaves the link speed, which SetLinkSpeed
 * puts in force before utilisation can be worked out. UpdateTraceClock then runs once per frame
 * and calls CloseSlice when a slice is full, which folds the slice sums into the trace totals,
 * refreshes averages and peaks, and empties the slice. The text helpers share NumberLocale for
 * separators, and the IPX formatter also reads the vendor table through LookupOUI. All of this is
 * plain global state without locking.
 */
#include "engine/CommonData.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "engine/Trace.h"
#include "engine/TraceModel.h"
#include "platform/LocaleText.h"
#include "platform/Numbers.h"

// The slot counts are written by hand in the header while the arrays are indexed by enum members,
// so a new member without a matching slot stops the build instead of indexing past the end.
static_assert(kProtocolStatSlots == ProtocolFamilyCount);
static_assert(kSoftErrorSlots == SoftErrorKindCount);

// ---------------------------------------------------------------------------
// Statistics store

TStatEntry FrameStats[kFrameStatSlots] = {{0}, {kSmallestStart}};
TStatEntry PeakStats[kPeakStatSlots];
TStatEntry SoftErrorTotals[kSoftErrorSlots];
TProtocolStat ProtocolStats[kProtocolStatSlots];
int32_t LengthHistogram[kLengthBins];

int32_t SliceCount = 0;
int32_t SliceFrames = 0;
int32_t SliceBcastFrames = 0;
int32_t SliceMcastFrames = 0;
int64_t SliceBytes = 0;
int64_t SliceBcastBytes = 0;
int64_t SliceMcastBytes = 0;
int64_t TraceBytes = 0;
int64_t TraceBcastBytes = 0;
int64_t TraceMcastBytes = 0;

int64_t LinkBytesPerSec = 0;
int32_t ProcessedSpeed = 0;

int32_t MacFrameCount = 0;
int32_t StationCount = 0;
int32_t SenderCount = 0;
int32_t IpStationCount = 0;
int32_t IpSenderCount = 0;
int32_t IpxStationCount = 0;
int32_t IpxSenderCount = 0;

double TraceElapsed = 0;
double SliceStart = 0;

namespace {

constexpr double kDayUs = 86400000000.0;
// In microseconds, so one minute: a step back of this size or more is taken as a passed midnight.
constexpr double kJitterUs = 60000000.0;  // steps back shorter than this

// rnd(amount x 100 / capacity), 0 when there is no capacity. One division of
// exact operands keeps exact halves exact, so they round to even.
int64_t Percent(int64_t amount, double capacity) {
  // Written as a negated test so that a NaN capacity also gives 0. As an example of the rounding,
  // 1 of 40 is exactly 2.5 and gives 2.
  if (!(capacity > 0)) return 0;
  return RoundHalfEven(static_cast<double>(amount) * 100.0 / capacity);
}

// Peaks only move up between resets; they start from 0, so a slice without traffic leaves them
// alone.
void Raise(TStatEntry& slot, int64_t value) {
  if (value > slot.Value) slot.Value = value;
}

}  // namespace

int LengthBin(int64_t length, bool tokenRing) {
  // Bin 0 takes everything under 64 bytes, on both media.
  if (length < 64) return 0;
  if (tokenRing) {
    if (length > 4097) return 17;
    // Bins are 256 bytes wide: 300 >> 8 is 1, so bin 2. For 4096 and 4097 the shift gives 16 and
    // the sum 17, which the minimum pulls back to 16 because 17 is kept for longer frames.
    return static_cast<int>(std::min<int64_t>((length >> 8) + 1, 16));
  }
  if (length > 1518) return 7;
  // Lengths 64 to 255 give bin 1 and 1518 gives 5 + 1 = 6, so bin 7 is left free for longer
  // frames.
  return static_cast<int>((length >> 8) + 1);
}

int64_t LinkBytesPerSecFor(int64_t lineSpeedMbps) {
  if (lineSpeedMbps < 1) return 0;
  // Clamps before multiplying, since signed overflow is undefined. The cap is the largest multiple
  // of 125000 that fits in 64 bits. An ordinary speed of 100 gives 12,500,000.
  if (lineSpeedMbps > INT64_MAX / 125000) return INT64_MAX / 125000 * 125000;
  return lineSpeedMbps * 125000;
}

// Sets both values together, so ProcessedSpeed tells which speed the current LinkBytesPerSec was
// derived from.
void SetLinkSpeed(int32_t lineSpeedMbps) {
  LinkBytesPerSec = LinkBytesPerSecFor(lineSpeedMbps);
  ProcessedSpeed = lineSpeedMbps;
}

void ResetStatistics() {
  SliceCount = 0;
  for (auto& e : SoftErrorTotals) e.Value = 0;
  for (auto& e : FrameStats) e.Value = 0;
  for (auto& e : PeakStats) e.Value = 0;
  // Has to follow the loop that zeroes FrameStats. The start value is negative, so it cannot be
  // mistaken for a measured frame length, whereas 0 could.
  FrameStats[siSmallest].Value = kSmallestStart;
  for (auto& p : ProtocolStats) p = TProtocolStat{};
  for (auto& b : LengthHistogram) b = 0;
  SliceFrames = SliceBcastFrames = SliceMcastFrames = 0;
  SliceBytes = SliceBcastBytes = SliceMcastBytes = 0;
  TraceBytes = TraceBcastBytes = TraceMcastBytes = 0;
  MacFrameCount = 0;
  StationCount = SenderCount = 0;
  IpStationCount = IpSenderCount = 0;
  IpxStationCount = IpxSenderCount = 0;
  TraceElapsed = 0;
  SliceStart = 0;
}

// Works in microseconds and relies on PrevTimestamp holding the latest accepted time. The first
// frame only sets the reference point; each later frame adds its distance from it to TraceElapsed.
void UpdateTraceClock() {
  double t = FrameRec.Timestamp;
  if (FrameNo == 1) {
    TraceElapsed = 0;
    // A first stamp that is not finite would otherwise poison every later difference, so 0 stands
    // in for it.
    PrevTimestamp = std::isfinite(t) ? t : 0;
    SliceStart = 0;
    return;
  }
  // A time stamp that is no number leaves the clock where it was.
  if (!std::isfinite(t)) t = PrevTimestamp;
  if (PrevTimestamp > t && PrevTimestamp - t < kJitterUs) {
    // Frames of two capture queues: a short step back is clock jitter, not
    // midnight. The clock stands and keeps the later time, so the span to
    // the next frame is not counted twice.
    return;
  }
  double step;
  if (PrevTimestamp > t) {
    // Time of day went backwards: midnight passed. A running count that
    // steps back gives no sensible span; the clock then just stands still.
    step = std::max(0.0, (kDayUs - PrevTimestamp) + t);
  } else {
    step = t - PrevTimestamp;
  }
  TraceElapsed += step;
  PrevTimestamp = t;
  // At most one slice closes per frame, however long the gap was. The next slice starts at the
  // present elapsed time, not at a multiple of SliceLength.
  if (TraceElapsed - SliceStart >= SliceLength) {
    CloseSlice();
    SliceStart = TraceElapsed;
  }
}

// Peaks come from the slice sums and averages from the trace totals, so the slice must be folded
// in first and emptied last. The slice figures are read as per-second rates, which rests on a
// slice standing for one second.
void CloseSlice() {
  SliceCount += 1;
  const double n = SliceCount;
  TraceBytes += SliceBytes;
  TraceBcastBytes += SliceBcastBytes;
  TraceMcastBytes += SliceMcastBytes;

  // Bytes charged per frame on top of its length. It is 64-bit so that the products with the
  // 32-bit frame counts are widened before they are multiplied.
  const int64_t o = (MediaType == mtEthernet) ? 20 : 1;
  const double link = static_cast<double>(LinkBytesPerSec);
  // For example, 1000 frames with 1,000,000 bytes on Ethernet at 12,500,000 bytes per second give
  // 1,020,000 x 100 / 12,500,000 = 8.16, stored as 8.
  const int64_t u = Percent(SliceFrames * o + SliceBytes, link);
  const int64_t b = Percent(SliceBcastFrames * o + SliceBcastBytes, link);

  // Capacity so far is one second of link capacity per closed slice, hence link times n.
  // SliceCount was raised above, so n is at least 1 here.
  PeakStats[piAvgUtilization].Value = Percent(TraceBytes, link * n);
  const int64_t groupFrames = FrameStats[siBroadcasts].Value + FrameStats[siMulticasts].Value;
  PeakStats[piAvgGroupUtilization].Value =
      Percent(TraceBcastBytes + TraceMcastBytes + o * groupFrames, link * n);

  Raise(PeakStats[piPeakBytesPerSec], SliceBytes);
  Raise(PeakStats[piPeakGroupBytesPerSec], SliceBcastBytes + SliceMcastBytes);
  Raise(PeakStats[piPeakFramesPerSec], SliceFrames);
  // Widening one operand makes the sum 64-bit, so two large 32-bit counts cannot overflow.
  Raise(PeakStats[piPeakGroupFramesPerSec], int64_t{SliceBcastFrames} + SliceMcastFrames);
  Raise(PeakStats[piPeakUtilization], u);
  Raise(PeakStats[piPeakBroadcastUtilization], b);

  // Only after the peaks have been taken; clearing earlier would lose this slice, and not clearing
  // would count it again in the next.
  SliceFrames = SliceBcastFrames = SliceMcastFrames = 0;
  SliceBytes = SliceBcastBytes = SliceMcastBytes = 0;

  const int64_t frames = FrameStats[siFrames].Value;
  // Guards the division: a slice can close before any frame has been counted.
  if (frames >= 1) {
    FrameStats[siAverageLength].Value =
        RoundHalfEven(static_cast<double>(TraceBytes) / static_cast<double>(frames));
  }
}

// ---------------------------------------------------------------------------
// Vendor table

std::vector<TOUIEntry> OUITable;
// The highest index in use, not the vector's size: with the empty entry 0, n vendors need n + 1
// elements.
int32_t OUICount = 0;

// The key must have three readable bytes. Index 0 is never searched, which is why it can mean "not
// found".
int32_t LookupOUI(const uint8_t* key) {
  if (key == nullptr) return 0;
  // Never search past the entries that exist, whatever OUICount says.
  const int64_t last = std::min<int64_t>(OUICount, static_cast<int64_t>(OUITable.size()) - 1);
  // For an empty table the upper bound is at most -1, so the loop does not run at all.
  int64_t low = 1;
  int64_t high = last;
  while (low <= high) {
    const int64_t mid = low + (high - low) / 2;
    const auto& code = OUITable[static_cast<size_t>(mid)].Code;
    // memcmp compares bytes as unsigned values, so the table must be sorted that way too; signed
    // order would misplace codes from 0x80 up.
    const int cmp = std::memcmp(key, code.data(), 3);
    if (cmp == 0) return static_cast<int32_t>(mid);
    if (cmp < 0) {
      high = mid - 1;
    } else {
      low = mid + 1;
    }
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Variables kept here for other subsystems

std::bitset<65536> ServerPortSet;
bool StationWindowStale = false;
bool NetworkWindowStale = false;
bool ConversationChanged = false;
bool RefreshPending = false;
std::string NameText;
std::string LastDirectory;

bool EnableCSBusyNetwork = true;
bool EnableCSInefficientClient = true;
bool EnableCSLowThroughput = true;
bool EnableCSSlowResponseTime = true;
bool EnableEthernetCRCError = true;
bool EnableEthernetOversized = true;
bool EnableEthernetUndersized = true;
bool EnableICMP = true;
bool EnableIPChecksumError = true;
bool EnableIPLocalRouting = true;
bool EnableIPLowTTL = true;
bool EnableIPMissingFragment = true;
bool EnableIPXLocalRouting = true;
bool EnableNCPFastTransportRetransmission = true;
bool EnableNCPPacketBurst = true;
bool EnableNCPServerBusy = true;
bool EnableNCPTransportRetransmission = true;
bool EnableSPXFastTransportRetransmission = true;
bool EnableSPXTransportRetransmission = true;
bool EnableTCPChecksumError = true;
bool EnableTCPFastTransportRetransmission = true;
bool EnableTCPIdleTooLong = true;
bool EnableTCPLowMSS = true;
bool EnableTCPLowWindow = true;
bool EnableTCPResetConnection = true;
bool EnableTCPSlowAck = true;
bool EnableTCPStuckWindow = true;
bool EnableTCPTransportRetransmission = true;
bool EnableTCPZeroWindow = true;
bool EnableUDPChecksumError = true;

uint16_t ThresholdCSBusyNetwork = 2;
uint16_t ThresholdCSInefficientClient = 2;
uint16_t ThresholdCSLowThroughput = 100;
uint16_t ThresholdCSSlowResponseTime = 100;
uint16_t ThresholdIPLowTTL = 1;
uint16_t ThresholdNCPFastTransportRetransmission = 150;
uint16_t ThresholdSPXFastTransportRetransmission = 150;
uint16_t ThresholdTCPFastTransportRetransmission = 150;
uint16_t ThresholdTCPIdleTooLong = 300;
uint16_t ThresholdTCPLowMSS = 1024;
uint16_t ThresholdTCPLowWindow = 10;
uint16_t ThresholdTCPSlowAck = 250;
uint16_t ThresholdTCPStuckWindow = 2000;

bool ShowPacketNumber = true;
bool ShowPacketSize = false;
bool ShowDeltaTime = false;
bool ShowCumTime = false;
bool ShowCumBytesTogether = false;
bool ShowCumBytesSeparate = false;
uint16_t TickMs = 1;
int32_t LengthPosition = 4;
// With blue in the high byte, these three defaults are blue, teal and red.
int32_t SourceColor = 0xFF0000;
int32_t DestColor = 0x808000;
int32_t DiagColor = 0x0000FF;
TFontSpec VisualizerFont;

double PageMargins[4] = {1.0, 1.0, 1.0, 1.0};
bool PagePortrait = true;
bool PrintHeader = true;
bool PrintToFit = true;

// ---------------------------------------------------------------------------
// Number locale

TNumberLocale SystemNumberLocale() {
  TNumberLocale result;
  const lconv* lc = std::localeconv();
  if (lc != nullptr) {
    // A first grouping value of 0 or CHAR_MAX means the locale does not group. Only that yes or no
    // is used: the formatters below group by threes whatever size the locale names.
    const bool grouped = lc->grouping != nullptr && lc->grouping[0] > 0 &&
                         lc->grouping[0] != CHAR_MAX;
    if (grouped && lc->thousands_sep != nullptr) result.GroupSeparator = lc->thousands_sep;
    if (lc->decimal_point != nullptr) result.DecimalSeparator = lc->decimal_point;
  }
  if (result.DecimalSeparator.empty()) result.DecimalSeparator = ".";
  return result;
}

// Filled during static initialisation, when a C program is still in the "C" locale, so it starts
// with "." and no grouping. Static initialisers in other units must not format numbers, as the
// order between units is not fixed.
TNumberLocale NumberLocale = SystemNumberLocale();

// ---------------------------------------------------------------------------
// Name tables

namespace {

// Indexed directly by protocol code, so the order is fixed, and the length is repeated as the
// bound in ProtocolName.
const char* const kProtocolNames[22] = {
    "ICMP", "IGMP", "GGP", "TCP", "EGP", "UDP", "IGRP", "Unknown",
    "NCP", "SPX", "SPXII", "NetBIOS", "SMB", "RIP", "PBurst", "Echo",
    "Error", "WAN Bdcast", "SAP", "NetWare Lite", "LIP Echo", "Unknown",
};

// Same order as kFamilyColors: slot 4 is IP in both, and a change to one table needs the same
// change in the other.
const char* const kFamilyNames[kProtocolStatSlots] = {
    "Appletalk", "ARP/RARP", "BPDU", "DECnet", "IP", "IPX",
    "ISO", "LAT", "LAVC", "NetBIOS-LLC", "NetBIOS-IP", "NetBIOS-IPX",
    "SNA", "XNS", "VINES", "MAC", "Other",
};

const int32_t kFamilyColors[kProtocolStatSlots] = {
    0x0000FF, 0xC0DCC0, 0x00FFFF, 0x00FF00, 0xFF0000, 0x800080,
    0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x808000,
    0x808080, 0xC0C0C0, 0xFF00FF, 0xFFFF00, kOtherFamilyColor,
};

const char* const kEncapsulationNames[EncapsulationCount] = {"Etype", "LLC", "NovRaw", "SNAP", "MAC"};

const char* const kOther = "Other";
const char kHexDigits[] = "0123456789ABCDEF";

// Writes two upper-case digits per byte and stops at the shorter of the input and maxBytes, so a
// truncated address gives a shorter text instead of a read past its end.
void AppendHex(std::string& out, std::string_view bytes, size_t maxBytes) {
  const size_t n = std::min(bytes.size(), maxBytes);
  for (size_t i = 0; i < n; ++i) {
    // char may be signed; without the cast a byte such as 0xF0 would shift to a negative index.
    const auto b = static_cast<uint8_t>(bytes[i]);
    out += kHexDigits[b >> 4];
    out += kHexDigits[b & 0x0F];
  }
}

// The view does not own the bytes, so they must outlive it. A null pointer becomes an empty view,
// which makes the pointer forms of the address helpers format nothing.
std::string_view Bytes(const uint8_t* p, size_t n) {
  if (p == nullptr) return {};
  return {reinterpret_cast<const char*>(p), n};
}

// a / b with "%2.1f" (201 / 20 gives 10.1), with the locale's separator;
// b != 0.
std::string Tenths(int64_t a, int64_t b) {
  return FormatFixed(static_cast<double>(a) / static_cast<double>(b), 1, false);
}

void ReplaceFirst(std::string& text, std::string_view what, std::string_view with) {
  const size_t pos = text.find(what);
  if (pos != std::string::npos) text.replace(pos, what.size(), with);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

}  // namespace

const char* ProtocolName(int code) {
  // Drops the bits above the low seven, so 0x83 is looked up as 3 and gives "TCP". The result is
  // never negative, so one upper bound is enough.
  const int c = code & 0x7F;
  return c < 22 ? kProtocolNames[c] : kOther;
}

std::string IpxSocketName(uint16_t socket) {
  switch (socket) {
    case 0x0451: return "NCP";
    case 0x0452: return "SAP";
    case 0x0453: return "RIP";
    case 0x0455: return "NetBIOS";
    case 0x0456: return "Diag";
    case 0x0457: return "Serialize";
    default: break;
  }
  std::string text;
  // Takes the highest digit first and keeps leading zeros: 0x4003 gives "4003".
  for (int shift = 12; shift >= 0; shift -= 4) text += kHexDigits[(socket >> shift) & 0x0F];
  return text;
}

const char* ProtocolFamilyName(int family) {
  return family >= 0 && family < kProtocolStatSlots ? kFamilyNames[family] : kOther;
}

int32_t ProtocolFamilyColor(int family) {
  // Masks before the test, while ProtocolFamilyName tests the raw value: 0x84 gets the colour of
  // family 4 but the name "Other".
  const int f = family & 0x7F;
  return f < kProtocolStatSlots ? kFamilyColors[f] : kOtherFamilyColor;
}

const char* EncapsulationName(int encap) {
  return encap >= 0 && encap < EncapsulationCount ? kEncapsulationNames[encap] : kOther;
}

// ---------------------------------------------------------------------------
// Text helpers

std::string FormatTimeUs(double us) {
  // Whole microseconds in integers, so 1.001 s shows .001 and not .000.
  std::string sign;
  // NaN has to go first, because converting it to an integer is undefined.
  if (std::isnan(us)) us = 0;
  if (us < 0) {
    sign = "-";
    us = -us;
  }
  // Just under the 64-bit limit, so infinity and huge values can still be converted.
  const double cap = 9.0e18;
  const int64_t total = static_cast<int64_t>(std::min(us, cap));
  const int64_t s = total / 1000000;
  const int64_t ms = (total % 1000000) / 1000;
  char buf[64];
  // Milliseconds are cut, not rounded, and hours run on past 24. 3,661,001,500 us is 3661 s and 1
  // ms, shown as "01:01:01.001".
  std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld.%03lld", static_cast<long long>(s / 3600),
                static_cast<long long>((s / 60) % 60), static_cast<long long>(s % 60),
                static_cast<long long>(ms));
  return sign + buf;
}

std::string FileDateText(const std::string& fileName) {
  // Looked at, not opened: a pipe or device put in the trace's place since
  // its read is never touched.
  struct stat st {};
  if (::stat(fileName.c_str(), &st) != 0) return {};
  std::tm tm{};
  const time_t mtime = st.st_mtime;
  if (localtime_r(&mtime, &tm) == nullptr) return {};
  // Picture letters are case-sensitive here ("MM" month, "mm" minutes), so
  // the format is taken as it is; only the long names become abbreviations.
  std::string format = LongDateFormat() + " " + ShortTimeFormat();
  ReplaceFirst(format, "dddd", "ddd");
  ReplaceFirst(format, "MMMM", "MMM");
  // struct tm counts years from 1900 and months from 0, hence the two corrections.
  const TDateTimeFields when{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
  return FormatDateTime(format, when);
}

std::string FormatCount(int64_t n) {
  // Negating in unsigned arithmetic keeps the smallest int64_t exact, whose positive value does
  // not fit in the signed type.
  const uint64_t magnitude = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  const std::string digits = std::to_string(magnitude);
  std::string result = n < 0 ? "-" : "";
  const size_t len = digits.size();
  for (size_t i = 0; i < len; ++i) {
    // A separator goes before a digit when the digits left are a multiple of three: in 1234567
    // that is at i = 1 (6 left) and i = 4 (3 left). The i > 0 test keeps 123456 from starting with
    // one.
    if (i > 0 && (len - i) % 3 == 0) result += NumberLocale.GroupSeparator;
    result += digits[i];
  }
  return result;
}

std::string FormatFixed(long double x, int decimals, bool grouped, int precision) {
  const TFixedDigits d = RoundFixed(x, decimals, precision);
  std::string text = d.Negative ? "-" : "";
  const size_t len = d.Integer.size();
  for (size_t i = 0; i < len; ++i) {
    if (grouped && i > 0 && (len - i) % 3 == 0) text += NumberLocale.GroupSeparator;
    text += d.Integer[i];
  }
  // With no fraction digits the decimal separator is left out too.
  if (!d.Fraction.empty()) text += NumberLocale.DecimalSeparator + d.Fraction;
  return text;
}

std::string FormatFixedWidth(long double x, size_t width, int decimals) {
  const std::string text = FormatFixed(x, decimals, false);
  // Text already wider than width is kept whole; the test also stops the unsigned subtraction from
  // wrapping.
  return std::string(text.size() < width ? width - text.size() : 0, ' ') + text;
}

// The larger side is divided by the smaller, so 150 and 100 give "1.5:1" and 100 and 250 give
// "1:2.5". A zero divisor is never passed to Tenths; 5 and 0 give "5:0".
std::string FormatRatio(int64_t a, int64_t b) {
  std::string text;
  if (b < a) {
    text = b != 0 ? Tenths(a, b) + ":1" : std::to_string(a) + ":0.0";
  } else {
    text = a != 0 ? "1:" + Tenths(b, a) : "0.0:" + std::to_string(b);
  }
  // Shortens whole results: 20 and 10 go from "2.0:1" to "2:1".
  ReplaceFirst(text, ".0", "");
  return text;
}

std::string MacToHex(std::string_view addr) {
  std::string out;
  AppendHex(out, addr, 6);
  return out;
}

std::string MacToHex(const uint8_t* addr) { return MacToHex(Bytes(addr, 6)); }

std::string NetToHex(std::string_view net) {
  std::string out;
  AppendHex(out, net, 4);
  return out;
}

std::string NetToHex(const uint8_t* net) { return NetToHex(Bytes(net, 4)); }

std::string IpToText(std::string_view addr, bool pad) {
  std::string out;
  const size_t n = std::min<size_t>(addr.size(), 4);
  for (size_t i = 0; i < n; ++i) {
    if (i > 0) out += '.';
    char buf[8];
    std::snprintf(buf, sizeof buf, pad ? "%3u" : "%u", static_cast<unsigned>(static_cast<uint8_t>(addr[i])));
    out += buf;
  }
  return out;
}

std::string IpToText(const uint8_t* addr, bool pad) { return IpToText(Bytes(addr, 4), pad); }

std::string IpxToText(std::string_view addr, bool keepLeadingZeros, bool useOUI) {
  // The first four bytes are the network, the next six the node. The size test is needed because
  // substr throws when the start lies past the end.
  const std::string_view node = addr.size() > 4 ? addr.substr(4, 6) : std::string_view{};
  std::string text = NetToHex(addr.substr(0, std::min<size_t>(addr.size(), 4)));
  text += '.';
  const std::string nodeHex = MacToHex(node);
  int32_t vendor = 0;
  // Three node bytes are needed for the lookup key, and they also guarantee the six hex digits
  // that are cut off the end below.
  if (useOUI && node.size() >= 3) {
    vendor = LookupOUI(reinterpret_cast<const uint8_t*>(node.data()));
  }
  if (vendor != 0) {
    text += OUITable[static_cast<size_t>(vendor)].Name;
    // The vendor name takes the place of the first three bytes of a full node address, so only the
    // digits of the last three follow.
    text += nodeHex.substr(nodeHex.size() - 6);
  } else {
    text += nodeHex;
  }
  if (!keepLeadingZeros) {
    // Strips zeros from the network part only and keeps its last digit: "00000012." becomes "12."
    // and "00000000." becomes "0.". The dot added above always stops the scan.
    size_t cut = 0;
    while (cut + 1 < text.size() && text[cut] == '0' && text[cut + 1] != '.') ++cut;
    text.erase(0, cut);
  }
  return text;
}

std::string IpxToText(const uint8_t* addr, bool keepLeadingZeros, bool useOUI) {
  return IpxToText(Bytes(addr, 10), keepLeadingZeros, useOUI);
}

std::string TextToIp(std::string_view text) {
  // Starts as four zero bytes, so every part that is skipped below simply stays 0.
  std::string result(4, '\0');
  for (int i = 0; i < 4; ++i) {
    const size_t dot = text.find('.');
    std::string_view part = text.substr(0, dot);
    // After the last dot the rest is empty, so missing parts are skipped: "10.1" gives 10.1.0.0.
    // Anything after a fourth part is ignored.
    text = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
    // Three characters at most keep value at 999 or less, so it cannot overflow; the range test
    // further down then rejects 256 to 999.
    if (part.empty() || part.size() > 3) continue;
    int value = 0;
    bool digits = true;
    for (const char c : part) {
      if (c < '0' || c > '9') {
        digits = false;
        break;
      }
      value = value * 10 + (c - '0');
    }
    if (digits && value <= 255) result[static_cast<size_t>(i)] = static_cast<char>(value);
  }
  return result;
}

std::string HexToBytes(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 2);
  // Testing i + 1 rather than size() - 1 avoids an unsigned wrap on empty text.
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    // "1G" gives 1 x 16 + 0, the byte 0x10, so bad input cannot be told from real zeros in the
    // result.
    out += static_cast<char>(HexValue(text[i]) * 16 + HexValue(text[i + 1]));
  }
  return out;
}
