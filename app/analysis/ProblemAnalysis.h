#pragma once
// Per-frame diagnostics of the timeline and the counters behind the problem
// summary. Without widgets: a timeline pass calls CheckFrame for every frame
// it draws (or passes off-screen) and the summary window turns the counters
// into sentences (ProblemSummaryLines). The window itself is in
// ProblemAnalysisForm.h.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/TraceModel.h"

// The problem counters of one direction, zeroed at the start of every
// timeline pass and filled by its checks. Counters are 32-bit and byte sums
// 64-bit so that a long trace cannot wrap them.
struct TProblemCounts {
  uint32_t IcmpReports = 0;        // "ICMP message"
  uint32_t Resets = 0;             // "TCP reset"
  uint32_t ServerBusy = 0;         // "server busy"
  uint32_t MissingFragments = 0;   // "IP missing fragment"
  uint32_t IdleTooLong = 0;        // "TCP idle too long"
  uint32_t SlowAcks = 0;           // "TCP slow ack"
  uint32_t LowTTL = 0;             // "IP low TTL"
  uint32_t LowMSS = 0;             // "TCP low MSS"
  uint32_t StuckWindows = 0;       // "TCP stuck window"
  uint32_t LowWindows = 0;         // "TCP low window"
  uint32_t ZeroWindows = 0;        // "zero window"
  uint32_t CRCErrors = 0;          // "DLC CRC error"
  uint32_t IPChecksumErrors = 0;   // "IP checksum error"
  uint32_t UDPChecksumErrors = 0;  // "UDP checksum error"
  uint32_t TCPChecksumErrors = 0;  // "TCP checksum error"
  uint32_t ShortPackets = 0;       // "Short packet"
  uint32_t LongPackets = 0;        // "Long packet"
  uint32_t Retransmissions = 0;    // transport retransmissions, fast or not
  int64_t RetransmittedBytes = 0;  // frame bytes of those
  uint32_t LocallyRouted = 0;      // frames seen again after a router
  int64_t LocallyRoutedBytes = 0;
  double RetransmitTimeSum = 0;    // microseconds between retransmissions and their earlier copies
  uint32_t RetransAfterError = 0;  // earlier copy had a frame check or checksum error
  bool operator==(const TProblemCounts&) const = default;
};

// Index of a direction's counters in ProblemCounts.
constexpr int pdSourceToDest = 0;
constexpr int pdDestToSource = 1;
inline int ProblemDirection(bool forward) { return forward ? pdSourceToDest : pdDestToSource; }

// The counters of the last timeline pass (screen or paged), per direction.
extern std::array<TProblemCounts, 2> ProblemCounts;
void ResetProblemCounts();

// The switches and thresholds the checks read, taken from the settings in one
// call so a pass (and a test) works on one consistent set.
struct TCheckRules {
  bool IPLowTTL = true, ICMP = true, TCPLowMSS = true, TCPIdleTooLong = true, TCPLowWindow = true,
       TCPStuckWindow = true, TCPSlowAck = true, IPLocalRouting = true, IPXLocalRouting = true,
       TCPFastRetrans = true, TCPRetrans = true, NCPFastRetrans = true, NCPRetrans = true, SPXFastRetrans = true,
       SPXRetrans = true, NCPPacketBurst = true, NCPServerBusy = true, TCPReset = true, IPMissingFragment = true,
       TCPZeroWindow = true, EthernetCRC = true, IPChecksum = true, UDPChecksum = true, TCPChecksum = true,
       EthernetUndersized = true, EthernetOversized = true;
  uint16_t LowTTL = 1, LowMSS = 1024, IdleTooLongSecs = 300, LowWindowPercent = 10, StuckWindowMs = 2000,
           SlowAckMs = 250, TCPFastMs = 150, NCPFastMs = 150, SPXFastMs = 150;
  static TCheckRules Current();  // from the Enable*/Threshold* settings
  bool operator==(const TCheckRules&) const = default;
};

// What a frame is checked against: the conversation and the last frame of
// each direction so far (NoLink until that direction has produced one).
struct TCheckContext {
  const TPacketList* Packets = nullptr;
  uint8_t Family = 0;    // the source station's TProtocolFamily
  uint8_t ConvType = 0;  // TProtocolCode of the shown conversation
  uint8_t MediaType = 0;
  uint8_t TraceType = 0;
  uint16_t FwdMaxWindow = 0;  // largest window of the forward and reverse conversation
  uint16_t RevMaxWindow = 0;
  int32_t LastFwd = NoLink;
  int32_t LastRev = NoLink;
  TCheckRules Rules;
};

// The checks' findings for one frame.
struct TFrameChecks {
  std::vector<std::string> Texts;  // in check order, all of them
  bool Forward = true;             // the direction, inverted for an ICMP error record
  // The frame a pure TCP acknowledgement acknowledges (the Slow Ack search),
  // or NoLink; the decode line names it.
  int32_t AckedPacket = NoLink;
};

// Runs the checks of one frame (not a placeholder) in direction forward and
// books what fires in counts. out is overwritten.
void CheckFrame(const TPacket& frame, int32_t index, bool forward, const TCheckContext& ctx,
                std::array<TProblemCounts, 2>& counts, TFrameChecks& out);

// The Slow Ack search alone: from the last frame of the other direction back
// along its chain, at most 20 frames, for the one frame acknowledges.
int32_t FindAckedPacket(const TPacket& frame, int32_t index, int32_t otherLast, const TPacketList& packets);

// " " + first text, then ", " + each further one; "" for none.
std::string JoinDiagnostics(const std::vector<std::string>& texts);

// "n noun." / "n nouns." (a noun ending in "s" takes "es."); nothing for n <= 0.
void AddProblemLine(std::vector<std::string>& memo, int64_t count, const std::string& noun);
// The summary's lines for one direction's counters, in the window's order.
std::vector<std::string> ProblemSummaryLines(const TProblemCounts& counts);

