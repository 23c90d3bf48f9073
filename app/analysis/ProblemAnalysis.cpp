/*
 * Checks the frames of a conversation for network problems, counts them per direction and words
 * the results. CheckFrame takes the rules, the last frames of both directions and the packet list
 * from its context, then adds a text and a count for each finding. JoinDiagnostics strings one
 * frame's texts together, and ProblemSummaryLines turns a set of totals into sentences. CheckFrame
 * adds to the counts it is given, so ResetProblemCounts has to come before a fresh pass over
 * ProblemCounts. Frames refer to one another by list index, with NoLink for none.
 */
#include "app/analysis/ProblemAnalysis.h"

#include <cmath>

#include "engine/CommonData.h"
#include "engine/Trace.h"
#include "platform/Numbers.h"
#include "app/analysis/ToolboxSelection.h"

std::array<TProblemCounts, 2> ProblemCounts{};

void ResetProblemCounts() { ProblemCounts = {}; }

// Copies the global settings into one value, so a pass that holds it is not affected by settings
// changed meanwhile.
TCheckRules TCheckRules::Current() {
  TCheckRules r;
  r.IPLowTTL = EnableIPLowTTL;
  r.ICMP = EnableICMP;
  r.TCPLowMSS = EnableTCPLowMSS;
  r.TCPIdleTooLong = EnableTCPIdleTooLong;
  r.TCPLowWindow = EnableTCPLowWindow;
  r.TCPStuckWindow = EnableTCPStuckWindow;
  r.TCPSlowAck = EnableTCPSlowAck;
  r.IPLocalRouting = EnableIPLocalRouting;
  r.IPXLocalRouting = EnableIPXLocalRouting;
  r.TCPFastRetrans = EnableTCPFastTransportRetransmission;
  r.TCPRetrans = EnableTCPTransportRetransmission;
  r.NCPFastRetrans = EnableNCPFastTransportRetransmission;
  r.NCPRetrans = EnableNCPTransportRetransmission;
  r.SPXFastRetrans = EnableSPXFastTransportRetransmission;
  r.SPXRetrans = EnableSPXTransportRetransmission;
  r.NCPPacketBurst = EnableNCPPacketBurst;
  r.NCPServerBusy = EnableNCPServerBusy;
  r.TCPReset = EnableTCPResetConnection;
  r.IPMissingFragment = EnableIPMissingFragment;
  r.TCPZeroWindow = EnableTCPZeroWindow;
  r.EthernetCRC = EnableEthernetCRCError;
  r.IPChecksum = EnableIPChecksumError;
  r.UDPChecksum = EnableUDPChecksumError;
  r.TCPChecksum = EnableTCPChecksumError;
  r.EthernetUndersized = EnableEthernetUndersized;
  r.EthernetOversized = EnableEthernetOversized;
  // The limits are not all tested alike: TTL, MSS and stuck window include the limit itself, while
  // idle time, low window, slow ack and the fast retransmission limits exclude it. NCPFastMs also
  // serves packet burst.
  r.LowTTL = ThresholdIPLowTTL;
  r.LowMSS = ThresholdTCPLowMSS;
  r.IdleTooLongSecs = ThresholdTCPIdleTooLong;
  r.LowWindowPercent = ThresholdTCPLowWindow;
  r.StuckWindowMs = ThresholdTCPStuckWindow;
  r.SlowAckMs = ThresholdTCPSlowAck;
  r.TCPFastMs = ThresholdTCPFastTransportRetransmission;
  r.NCPFastMs = ThresholdNCPFastTransportRetransmission;
  r.SPXFastMs = ThresholdSPXFastTransportRetransmission;
  return r;
}

namespace {

// A time of microseconds as milliseconds with two decimals, divided as the
// text is formed: in extended precision, so 255585 us reads 255.59.
std::string MsText(long double us) { return FormatFixed(us / 1000, 2); }

constexpr uint16_t tfFin = 1, tfSyn = 2, tfRst = 4, tfPsh = 8, tfUrg = 0x20;

// Signed and 64 bits wide, so headers longer than the length give a negative result: 1500 - 20 -
// 20 is 1460, but 30 - 20 - 20 is -10.
int64_t Payload(const TPacket& p) { return int64_t(p.FNetLength) - p.FNetHdrLen - p.FTransHdrLen; }

void Add(TFrameChecks& out, std::string text, uint32_t& counter) {
  out.Texts.push_back(std::move(text));
  ++counter;
}

// The earlier copy of a repeated frame: one step back, then distance - 1
// more; none when the chain ends first.
int32_t EarlierCopy(const TPacket& frame, const TPacketList& packets) {
  // A distance of 3 follows FPrev three times; 0 and 1 both mean one step.
  int32_t e = frame.FPrev;
  for (int k = 1; k < int(frame.FRepeatDistance) && packets.Has(e); ++k) e = packets[e].FPrev;
  return packets.Has(e) ? e : NoLink;
}

// Used to tell whether an earlier copy was damaged, whichever of the checksum checks are enabled.
constexpr uint32_t kErrorFlags = pkTcpChecksumError | pkUdpChecksumError | pkIpChecksumError | pkFcsError;

}  // namespace

// Walks the FPrev chain back from otherLast, looking for the frame whose data ends at the number
// this frame acknowledges: FSeq 1000 with 500 bytes matches FAck 1500. Gives up with NoLink after
// 20 frames or at the end of the chain.
int32_t FindAckedPacket(const TPacket& frame, int32_t index, int32_t otherLast, const TPacketList& packets) {
  if (otherLast == index) return NoLink;
  int32_t cur = otherLast;
  for (int count = 1; packets.Has(cur); ++count) {
    const TPacket& p = packets[cur];
    int64_t s = Payload(p);
    // SYN and FIN take one sequence number although they carry no data: a bare SYN at 99 is
    // acknowledged by 100.
    if (s == 0 && (p.FTcpFlags & (tfSyn | tfFin)) != 0) s = 1;
    if (int64_t(frame.FAck) == int64_t(p.FSeq) + s) return cur;
    if (count >= 20 || p.FPrev == NoLink) break;
    cur = p.FPrev;
  }
  return NoLink;
}

void CheckFrame(const TPacket& f, int32_t index, bool forward, const TCheckContext& ctx,
                std::array<TProblemCounts, 2>& counts, TFrameChecks& out) {
  out.Texts.clear();
  out.AckedPacket = NoLink;
  const TCheckRules& r = ctx.Rules;
  const TPacketList& packets = *ctx.Packets;
  bool d = forward;
  // Reads d at the time of the call, so findings made before and after the flip below are counted
  // in different directions.
  auto c = [&]() -> TProblemCounts& { return counts[size_t(ProblemDirection(d))]; };
  const bool icmpRecord = (f.FFlags & pkIcmpError) != 0;

  if (ctx.Family == pfIp) {
    if (r.IPLowTTL && f.FHops <= r.LowTTL) Add(out, "Low TTL", c().LowTTL);
    if (r.ICMP && icmpRecord) {
      std::string text;
      AppendIcmpTypeText(f.FWindow, text, false, static_cast<int32_t>(f.FSeq));
      // The report is counted for the opposite direction, so the flip comes before the counter is
      // picked; a Low TTL found above stays with the direction passed in.
      d = !d;
      Add(out, text, c().IcmpReports);
    }
  }
  out.Forward = d;
  // In such a record FWindow and FSeq feed the ICMP text above, so the checks below would misread
  // them.
  if (icmpRecord) return;

  const double t = f.FTime;
  const int32_t otherLast = d ? ctx.LastRev : ctx.LastFwd;
  const int32_t sameLast = d ? ctx.LastFwd : ctx.LastRev;
  const uint16_t maxWindow = d ? ctx.FwdMaxWindow : ctx.RevMaxWindow;

  if (ctx.ConvType == pcTcp) {
    const uint16_t flags = f.FTcpFlags;
    if (r.TCPLowMSS && (flags & tfSyn) != 0 && f.FMss != 0 && f.FMss <= r.LowMSS)
      Add(out, "Low Starting MSS", c().LowMSS);
    if ((flags & (tfFin | tfSyn | tfRst)) == 0) {
      const TPacket* other = packets.Find(otherLast);
      if (other != nullptr && r.TCPIdleTooLong) {
        const double dt = t - other->FTime;
        // Times are in microseconds: a gap of 12,400,000 against a limit of 10 seconds is reported
        // as 12 secs.
        if (dt / 1000000.0 > r.IdleTooLongSecs)
          Add(out,
              "Idle Too Long (" + FormatFixed(static_cast<long double>(dt) / 1000000, 0) + " secs from Pkt " +
                  std::to_string(other->FFrameNo) + ")",
              c().IdleTooLong);
      }
      if (r.TCPLowWindow) {
        // With a largest window of 8760 and 10 percent the limit is 876: 875 is low, 876 is not.
        // Zero is left to the Zero Window check below.
        const int64_t limit = RoundHalfEven(double(maxWindow) * r.LowWindowPercent / 100.0);
        if (f.FWindow < limit && f.FWindow > 0) Add(out, "Low Window", c().LowWindows);
      }
      if (const TPacket* same = packets.Find(sameLast);
          same != nullptr && r.TCPStuckWindow && maxWindow > f.FWindow && f.FWindow == same->FWindow) {
        // A gap that rounds to 0 ms is not reported even with a threshold of 0. The condition
        // above also leaves out a window that stays at its largest value.
        const int64_t ms = RoundHalfEven((t - same->FTime) / 1000.0);
        if (ms > 0 && ms >= r.StuckWindowMs)
          Add(out,
              "Window Stuck at " + std::to_string(f.FWindow) + " (largest = " + std::to_string(maxWindow) + ")",
              c().StuckWindows);
      }
      // One search serves the check and the decode line, which also names
      // the acknowledged frame of an acknowledgement with a bogus length.
      const int64_t payload = Payload(f);
      if (payload <= 0 && (flags & (tfPsh | tfUrg)) == 0) {
        out.AckedPacket = FindAckedPacket(f, index, otherLast, packets);
        if (payload == 0 && out.AckedPacket != NoLink && r.TCPSlowAck) {
          const TPacket& acked = packets[out.AckedPacket];
          const double dt = t - acked.FTime;
          // Rounded before comparing: with a limit of 200, a delay of 200.4 ms passes, while 200.6
          // ms becomes 201 and is reported with its decimals.
          if (RoundHalfEven(dt / 1000.0) > r.SlowAckMs)
            Add(out,
                "Slow Ack (" + MsText(dt) + " ms from Pkt " + std::to_string(acked.FFrameNo) + ")",
                c().SlowAcks);
        }
      }
    }
  }

  if ((f.FFlags & (pkLocallyRouted | pkRetransmission)) != 0) {
    const int32_t e = EarlierCopy(f, packets);
    const TPacket* earlier = packets.Find(e);
    // Relies on the order of the conversation types: those before pcNcp follow the IP rule, the
    // rest the IPX rule.
    if ((f.FFlags & pkLocallyRouted) != 0 && (ctx.ConvType < pcNcp ? r.IPLocalRouting : r.IPXLocalRouting)) {
      std::string text = "Locally Routed";
      if (earlier) text += " (Pkt " + std::to_string(earlier->FFrameNo) + ")";
      Add(out, text, c().LocallyRouted);
      c().LocallyRoutedBytes += f.FLength;
    }
    if ((f.FFlags & pkRetransmission) != 0) {
      // Without an earlier copy there is no interval; fastBelow then answers false, so the frame
      // counts as an ordinary retransmission.
      const double dt = earlier ? t - earlier->FTime : 0;
      const int64_t ms = RoundHalfEven(dt / 1000.0);
      auto fastBelow = [&](uint16_t threshold) { return earlier != nullptr && ms < threshold; };
      std::string prefix, suffix;
      bool fast = false, on = true;
      // The threshold picks fast or ordinary, and that choice picks the rule that allows the
      // report. Packet burst has one rule for both, and types without a case are reported whatever
      // the rules say.
      switch (ctx.ConvType) {
        case pcTcp:
          fast = fastBelow(r.TCPFastMs);
          on = fast ? r.TCPFastRetrans : r.TCPRetrans;
          break;
        case pcNcp:
          fast = fastBelow(r.NCPFastMs);
          on = fast ? r.NCPFastRetrans : r.NCPRetrans;
          prefix = "NCP Command ";
          break;
        case pcSpx:
        case pcSpxII:
          fast = fastBelow(r.SPXFastMs);
          on = fast ? r.SPXFastRetrans : r.SPXRetrans;
          break;
        case pcPBurst:
          fast = fastBelow(r.NCPFastMs);
          on = r.NCPPacketBurst;
          // With an FFunction of 0 the text names the sequence after FAck instead of a count; the
          // sum is 64 bits wide, so it cannot wrap to 0.
          suffix = f.FFunction != 0 ? " requesting " + std::to_string(f.FFunction) + " PBurst pkt(s)"
                                    : " requesting PBurst sequence " + std::to_string(uint64_t(f.FAck) + 1);
          break;
        default:
          break;
      }
      if (on) {
        std::string text = prefix + (fast ? "Fast Transport Retransmission" : "Transport Retransmission");
        if (earlier)
          text += " (" + MsText(dt) + " ms from pkt " + std::to_string(earlier->FFrameNo) + ")";
        Add(out, text + suffix, c().Retransmissions);
        c().RetransmittedBytes += f.FLength;
        if (earlier) {
          c().RetransmitTimeSum += dt;
          if ((earlier->FFlags & kErrorFlags) != 0) ++c().RetransAfterError;
        }
      }
    }
  }

  // pkNcpBusy is the top bit, so a placeholder would carry it too; the pass
  // never checks placeholders.
  if (r.NCPServerBusy && (f.FFlags & pkNcpBusy) != 0) Add(out, "Server Busy", c().ServerBusy);
  if (r.TCPReset && (f.FFlags & pkTcpReset) != 0) Add(out, "Reset Connection", c().Resets);
  if (r.IPMissingFragment && (f.FFlags & pkMissingFragment) != 0) Add(out, "Missing Fragment", c().MissingFragments);
  if (r.TCPZeroWindow && (f.FFlags & pkZeroWindow) != 0) Add(out, "Zero Window", c().ZeroWindows);
  if (r.EthernetCRC && (f.FFlags & pkFcsError) != 0) Add(out, "DLC CRC Error", c().CRCErrors);
  if (r.IPChecksum && (f.FFlags & pkIpChecksumError) != 0) Add(out, "IP Checksum Error", c().IPChecksumErrors);
  if (r.UDPChecksum && (f.FFlags & pkUdpChecksumError) != 0) Add(out, "UDP Checksum Error", c().UDPChecksumErrors);
  if (r.TCPChecksum && (f.FFlags & pkTcpChecksumError) != 0) Add(out, "TCP Checksum Error", c().TCPChecksumErrors);
  const bool ethernet = ctx.MediaType == mtEthernet;
  const bool netMon = ctx.TraceType == ttNetMon1 || ctx.TraceType == ttNetMon2;
  // 64 and 1518 bytes are the Ethernet frame limits, and both values pass. The two netMon trace
  // types are exempt from the short check but not from the long one.
  if (r.EthernetUndersized && ethernet && f.FLength < 64 && !netMon) Add(out, "Short Packet", c().ShortPackets);
  if (r.EthernetOversized && ethernet && f.FLength > 1518) Add(out, "Long Packet", c().LongPackets);
}

std::string JoinDiagnostics(const std::vector<std::string>& texts) {
  std::string s;
  // The result starts with a space, as in " Low TTL, Short Packet", so it can follow other text;
  // no texts give an empty string.
  for (size_t i = 0; i < texts.size(); ++i) s += (i == 0 ? " " : ", ") + texts[i];
  return s;
}

// A zero count adds no line. The ending follows the count and the noun: 1 gives "1 Short packet."
// and 2 gives "2 Short packets."
void AddProblemLine(std::vector<std::string>& memo, int64_t count, const std::string& noun) {
  if (count <= 0) return;
  std::string line = FormatCount(count) + " " + noun;
  if (count == 1)
    line += ".";
  else
    line += !noun.empty() && noun.back() == 's' ? "es." : "s.";
  memo.push_back(std::move(line));
}

std::vector<std::string> ProblemSummaryLines(const TProblemCounts& c) {
  std::vector<std::string> m;
  AddProblemLine(m, c.IcmpReports, "ICMP message");
  AddProblemLine(m, c.CRCErrors, "DLC CRC error");
  AddProblemLine(m, c.ShortPackets, "Short packet");
  AddProblemLine(m, c.LongPackets, "Long packet");
  AddProblemLine(m, c.ServerBusy, "server busy");
  AddProblemLine(m, c.IPChecksumErrors, "IP checksum error");
  AddProblemLine(m, c.MissingFragments, "IP missing fragment");
  AddProblemLine(m, c.LowTTL, "IP low TTL");
  AddProblemLine(m, c.UDPChecksumErrors, "UDP checksum error");
  AddProblemLine(m, c.TCPChecksumErrors, "TCP checksum error");
  AddProblemLine(m, c.IdleTooLong, "TCP idle too long");
  AddProblemLine(m, c.SlowAcks, "TCP slow ack");
  AddProblemLine(m, c.LowMSS, "TCP low MSS");
  AddProblemLine(m, c.StuckWindows, "TCP stuck window");
  AddProblemLine(m, c.LowWindows, "TCP low window");
  if (c.LocallyRouted > 0)
    m.push_back(FormatCount(c.LocallyRouted) + " locally routed packet(s) totalling " +
                FormatCount(c.LocallyRoutedBytes) + " bytes.");
  // The test also guards the division for the average.
  if (c.Retransmissions > 0) {
    m.push_back(FormatCount(c.Retransmissions) + " transport retransmission(s) totalling " +
                FormatCount(c.RetransmittedBytes) + " bytes.");
    m.push_back("  ...the average retransmission time is " +
                MsText(static_cast<long double>(c.RetransmitTimeSum) / c.Retransmissions) + " milliseconds.");
  }
  if (c.RetransAfterError > 0)
    m.push_back("  ..." + FormatCount(c.RetransAfterError) +
                " of the retransmission(s) follow a packet with a CRC or checksum error.");
  AddProblemLine(m, c.ZeroWindows, "zero window");
  AddProblemLine(m, c.Resets, "TCP reset");
  return m;
}
