/*
 * Analyses one transaction, a chain of packets from a station to a peer, along with the chain
 * coming back, and yields counts, latency, throughput, a state and a duration. Within a call a
 * forward cursor walks the requests and a reverse cursor is pulled after it by frame number, while
 * frame and event counts come from a separate walk. Latency looks up each reply in an index built
 * once from the reverse chain. The core works on the shared packet and peer lists but returns its
 * result; only RunAnalysis copies that into the globals.
 */
#include "engine/Analyze.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "engine/ProcessNet.h"
#include "engine/Trace.h"

// ---------------------------------------------------------------------------
// Globals

TNetStationNode* SelSource = nullptr;
int32_t FwdPeer = NoLink;
int32_t FwdConv = NoLink;
int32_t RangeFirst = 0;
int32_t RangeLast = 0;
bool OneWay = false;

TNetStationNode* SelDest = nullptr;
int32_t RevPeer = NoLink;
int32_t RevConv = NoLink;

TAnalysisState AnalysisState = asOk;
int32_t FwdFrames = 0;
int64_t FwdBytes = 0;
int32_t RevFrames = 0;
int64_t RevBytes = 0;
// Keeps its start value until a first sample lowers it, so read it only when LatencyCount is above
// 0.
double LatencyMin = kAnalysisStartMin;
double LatencyMax = 0;
double LatencySum = 0;
int32_t LatencyCount = 0;
// Stays at the start value until a full sample window has given a rate; a few counted frames are
// not enough.
double ThroughputMin = kAnalysisStartMin;
double ThroughputMax = 0;
int32_t ThroughputFrames = 0;
int64_t ThroughputBytes = 0;
int64_t PayloadBytes = 0;
double AnalysisDuration = 0;
int32_t RetransmitCount = 0;
int32_t LocallyRoutedCount = 0;
int32_t ZeroWindowCount = 0;
int32_t ResetCount = 0;
int32_t IcmpErrorCount = 0;
bool NcpBusySeen = false;

std::string SourceText;
std::string DestText;
std::string AppText;
int32_t AppIndex = 0;

std::array<double, 2> AvgLatencyMs{};
std::array<double, 2> BestLatencyMs{};
std::array<double, 2> ContentionMs{};
std::array<double, 2> AvgSendSize{};
std::array<double, 2> AvgReceiveSize{};
std::array<std::string, 2> SendReceiveRatioText;

namespace {

// A request with one of these flags is not timed, though it still counts in the frame totals.
constexpr uint32_t kBadChecksumFlags = pkTcpChecksumError | pkUdpChecksumError | pkIpChecksumError | pkFcsError;
constexpr int kAmbiguityScan = 41;  // forward packets after a TCP request checked for the same ack

// Gates latency and problem analysis only; throughput accepts other protocols too.
bool AnalysableProtocol(uint8_t code) {
  switch (code) {
    case pcIcmp: case pcTcp: case pcUdp: case pcNcp: case pcSpx: case pcSpxII:
    case pcNetBios: case pcSmb: case pcPBurst:
      return true;
    default:
      return false;
  }
}

// Protocols whose reverse transaction is the one with the swapped ports.
bool PortedForReverse(uint8_t code) {
  switch (code) {
    case pcTcp: case pcUdp: case pcSpx: case pcSpxII: case pcNetBios: case pcPBurst:
      return true;
    default:
      return false;
  }
}

// The mask keeps the low five TCP flags, of which ACK must be the only one set. A SYN-ACK (0x12)
// or a PSH-ACK (0x18) is therefore no pure acknowledgement, even without payload.
bool IsPureAck(const TPacket& p) { return (p.FTcpFlags & 0x1F) == 0x10 && PayloadLength(p) == 0; }

// Sequence space a TCP segment takes: its payload, 0 counting as 1.
uint64_t TcpExpectedAck(const TPacket& p) {
  const int32_t n = PayloadLength(p);
  // Summed in 64 bits so that the result does not wrap: sequence 4294967295 with one byte gives
  // 4294967296, which TReplyIndex::Find rejects as out of reach.
  return uint64_t(p.FSeq) + uint64_t(n > 0 ? n : 1);
}

// ---------------------------------------------------------------------------
// One call's working state.

class TAnalysis {
 public:
  // The input is held by reference and must outlive this object.
  explicit TAnalysis(const TAnalysisInput& in) : In(in) {
    // Clamping keeps each ring index inside Ring, which has kMaxSampleWindow slots.
    Window = std::clamp<uint16_t>(in.SampleWindow, kMinSampleWindow, kMaxSampleWindow);
  }
  TAnalysisResult Run();

 private:
  struct TRingEntry {
    double Time = 0;
    uint16_t Length = 0;
  };

  const TPacket& Pk(int32_t i) const { return PacketList[i]; }
  bool HasNext(int32_t i) const { return PacketList.Has(Pk(i).FNext); }
  bool BeyondRange(int32_t i) const { return Pk(i).FFrameNo > In.RangeLast; }
  // Placeholders carry the time before a gap under the frame number after
  // it: they never bound the span.
  void LastRule(int32_t i) {
    const int32_t n = Pk(i).FFrameNo;
    if (n <= In.RangeLast && n > Pk(Last).FFrameNo && !IsPlaceholder(Pk(i).FFlags)) Last = i;
  }
  // Rev and RevOrd must move together, because the reply search starts from the chain position and
  // not from the packet.
  void StepReverse() {
    Rev = Pk(Rev).FNext;
    ++RevOrd;
  }
  // Transmission time of a frame of the given bytes, microseconds; 0 when
  // the line speed is unknown.
  double TransmitTime(double bytes) const { return In.LineSpeedMbps > 0 ? bytes * 8 / In.LineSpeedMbps : 0; }

  void CountRanges(int32_t revFirst);
  void CountPacketFlags(const TPacket& p);
  void AdvanceReverse();
  // One forward step of the first-exchange searches.
  void StepForwardSeeking();
  bool SeekEchoRequest();
  bool SeekFirstRequest();
  void CheckFirstExchange();
  void UpdateThroughput(const TPacket& p);
  void MeasureLatency();
  bool FindReverse(int32_t& revFirst);

  const TAnalysisInput& In;
  TAnalysisResult R;
  uint8_t Proto = pcOther;
  uint16_t Window = kMinSampleWindow;
  int32_t Fwd = NoLink, Rev = NoLink, First = NoLink, Last = NoLink;
  int32_t RevOrd = 0;  // chain position of Rev in the reverse chain
  // FindReverse sets the first two. Throughput mode does not call it, so there both stay false and
  // the reverse steps are skipped.
  bool RevPeerFound = false, RevFound = false, Started = false, Done = false;
  bool HavePrevIpId = false;
  uint16_t PrevIpId = 0;
  TRingEntry Ring[kMaxSampleWindow];
  int RingIndex = 0;
  // Sum of the lengths now held in Ring, kept up to date by UpdateThroughput so that a rate needs
  // no loop over the window.
  int64_t RingSum = 0;
  TReplyIndex Replies;
};

// Judges by placeholder, not by inserted record as the frame count does, so an inserted record
// that is no placeholder would still add its events.
void TAnalysis::CountPacketFlags(const TPacket& p) {
  if (IsPlaceholder(p.FFlags)) return;
  if (p.FFlags & pkRetransmission) ++R.RetransmitCount;
  if (p.FFlags & pkLocallyRouted) ++R.LocallyRoutedCount;
  if (p.FFlags & pkZeroWindow) ++R.ZeroWindowCount;
  if (p.FFlags & pkTcpReset) ++R.ResetCount;
  if (p.FFlags & pkIcmpError) ++R.IcmpErrorCount;
  if (p.FFlags & pkNcpBusy) R.NcpBusySeen = true;
}

// Frames, bytes and event counts over the range, independent of where the
// cursors stop. Real packets follow frame order in a chain (inserted records
// may carry later numbers), so a chain ends for the range at its first real
// packet beyond it.
void TAnalysis::CountRanges(int32_t revFirst) {
  auto walk = [&](int32_t first, int32_t& frames, int64_t& bytes, bool forward) {
    for (int32_t i = first; PacketList.Has(i); i = Pk(i).FNext) {
      const TPacket& p = Pk(i);
      const bool inserted = IsInsertedRecord(p);
      if (p.FFrameNo > In.RangeLast) {
        if (!inserted) break;
        continue;
      }
      if (p.FFrameNo < In.RangeFirst) continue;
      if (!inserted) {
        ++frames;
        bytes += p.FLength;
      }
      // Event counts describe the forward direction alone; from the reverse chain only the busy
      // flag is taken, and only in latency mode.
      if (forward) {
        CountPacketFlags(p);
      } else if (In.LatencyMode && !inserted && (p.FFlags & pkNcpBusy)) {
        R.NcpBusySeen = true;  // the server's own busy reply
      }
    }
  };
  walk(ObjectList.TransHeads[In.Conv].FFirstPacket, R.FwdFrames, R.FwdBytes, true);
  // Without a reverse chain, as in throughput mode or one-way traffic, the reverse totals stay 0.
  if (revFirst != NoLink) walk(revFirst, R.RevFrames, R.RevBytes, false);
}

// Moves Rev to the first reverse packet numbered no lower than Fwd, or to the chain's last one if
// there is none. With Fwd at frame 10 and reverse frames 4, 9 and 12 it stops at 12. Rev never
// steps back, so repeated calls cost one pass over the chain in total.
void TAnalysis::AdvanceReverse() {
  LastRule(Rev);
  while (Pk(Fwd).FFrameNo > Pk(Rev).FFrameNo && HasNext(Rev)) {
    StepReverse();
    LastRule(Rev);
  }
}

// The caller must have checked HasNext(Fwd), since the new cursor is read at once.
void TAnalysis::StepForwardSeeking() {
  Fwd = Pk(Fwd).FNext;
  LastRule(Fwd);
  if (In.ThroughputMode) UpdateThroughput(Pk(Fwd));
  AdvanceReverse();
}

// For ICMP the FWindow field is compared with 8, the type number of an echo request. The search is
// not bounded by the range; Run tests both cursors against it afterwards.
bool TAnalysis::SeekEchoRequest() {
  LastRule(Fwd);
  while (Pk(Fwd).FWindow != 8 && HasNext(Fwd)) StepForwardSeeking();
  // Tested again because the loop also ends when the chain runs out.
  return Pk(Fwd).FWindow == 8;
}

bool TAnalysis::SeekFirstRequest() {
  auto qualifies = [&] { return (Pk(Fwd).FFlags & pkRequest) != 0 && (Pk(Fwd).FFlags & pkToGroup) == 0; };
  LastRule(Fwd);
  while (!qualifies() && HasNext(Fwd)) StepForwardSeeking();
  return qualifies();
}

// Puts Fwd on the first packet that expects an answer and sets Started. A missing request sets an
// error state for every protocol handled here except UDP, which just stays not started with the
// state at asOk.
void TAnalysis::CheckFirstExchange() {
  switch (Proto) {
    case pcUdp:
      Started = SeekFirstRequest();
      break;
    case pcIcmp:
      if (SeekEchoRequest()) {
        Started = true;
      } else {
        R.State = asNoEchoRequest;
      }
      break;
    case pcTcp:
      Started = true;
      // Pure acknowledgements ask for no reply, so they are skipped; a chain of nothing else ends
      // as asNoTcpData.
      while (IsPureAck(Pk(Fwd))) {
        LastRule(Fwd);
        if (!HasNext(Fwd)) {
          Started = false;
          Done = true;
          break;
        }
        StepForwardSeeking();
      }
      if (!Started) R.State = asNoTcpData;
      break;
    default:  // pcNcp, pcSpx, pcSpxII, pcNetBios, pcSmb, pcPBurst
      if (SeekFirstRequest()) {
        Started = true;
      } else {
        R.State = asNoCommand;
      }
      break;
  }
}

void TAnalysis::UpdateThroughput(const TPacket& p) {
  if (IsInsertedRecord(p)) return;
  if (!In.IncludeAcks && IsPureAck(p)) return;
  if (p.FFrameNo < In.RangeFirst || p.FFrameNo > In.RangeLast) return;
  ++R.ThroughputFrames;
  R.ThroughputBytes += p.FLength;
  // The frame is already counted here, so the test is true only once a slot holds an old entry.
  // With a window of 4, frames 1 to 4 fill slots 0 to 3, and frame 5 takes the length of frame 1
  // out of the sum before overwriting slot 0.
  if (R.ThroughputFrames > Window) RingSum -= Ring[RingIndex].Length;  // the slot is reused
  Ring[RingIndex] = {p.FTime, p.FLength};
  RingSum += p.FLength;
  // A header length above the packet's net length counts as no payload instead of lowering the
  // total.
  R.PayloadBytes += std::max(0, int32_t(p.FNetLength) - int32_t(p.FNetHdrLen));
  if (R.ThroughputFrames >= Window) {
    const TRingEntry& newest = Ring[RingIndex];
    // In a full ring the slot after the newest is the oldest: with a window of 4 and the newest in
    // slot 1, it is slot 2.
    const TRingEntry& oldest = Ring[(RingIndex + 1) % Window];
    double span = newest.Time - oldest.Time;
    if (span >= 0) {
      if (In.MediaType == mtEthernet) {
        // The two timestamps span one packet fewer than the summed bytes, so the oldest packet's
        // transmission time is added. At 100 Mbps a 1000-byte packet adds 1020 * 8 / 100 = 81.6
        // microseconds.
        span += TransmitTime(double(oldest.Length) + 20);
      } else if (In.MediaType == mtTokenRing) {
        span += TransmitTime(double(oldest.Length));
      }
      if (span > 0 && std::isfinite(span)) {
        // Bytes per second from a span in microseconds: 4000 bytes over 2000 microseconds give
        // 2000000.
        const double rate = double(RingSum) / (span / 1000000.0);
        if (rate > R.ThroughputMax) R.ThroughputMax = rate;
        if (rate < R.ThroughputMin) R.ThroughputMin = rate;
      }
    }
  }
  RingIndex = (RingIndex + 1) % Window;
}

// Adds at most one sample for the packet at Fwd. Run must have called AdvanceReverse first, since
// the reply is searched from RevOrd onwards.
void TAnalysis::MeasureLatency() {
  const TPacket& req = Pk(Fwd);
  if (IsInsertedRecord(req)) return;
  if (req.FFlags & kBadChecksumFlags) return;
  if (req.FFrameNo == In.RangeLast) return;
  if (Proto == pcTcp && IsPureAck(req)) return;
  // Fragments of one IP datagram share its identification, so a UDP packet repeating the previous
  // value is not timed again.
  if (Proto == pcUdp && HavePrevIpId && req.FIpId == PrevIpId) return;

  const int32_t replyIndex = Replies.Find(req, RevOrd);
  if (replyIndex == NoLink) return;
  const TPacket& reply = Pk(replyIndex);
  if (Proto == pcTcp) {
    // A later segment that the same acknowledgement covers makes the pair ambiguous.
    const uint64_t expected = TcpExpectedAck(req);
    // A request at sequence 1000 without payload and a later one at 1000 with one byte both expect
    // 1001, so that acknowledgement could answer either. The scan length bounds the cost per
    // request.
    int32_t i = req.FNext;
    for (int n = 0; n < kAmbiguityScan && PacketList.Has(i); ++n, i = Pk(i).FNext)
      if (!IsInsertedRecord(Pk(i)) && TcpExpectedAck(Pk(i)) == expected) return;
  }

  double latency = reply.FTime - req.FTime;
  // Leaves out the reply's own time on the wire: 1000 bytes at 10 Mbps take off 800 microseconds.
  // This can turn the value negative, which the next test drops.
  if (!In.IncludeMediaTime) latency -= TransmitTime(double(reply.FLength));
  // Written as a negation so that NaN fails as well.
  if (!(latency >= 0) || !std::isfinite(latency)) return;
  if (req.FFlags & (pkLocallyRouted | pkRetransmission)) return;
  // The small filter wins if both are set. 100 bytes still count as small and 1000 as large;
  // replies between those sizes pass neither filter.
  if (In.SmallResponsesOnly) {
    if (reply.FLength > 100) return;
  } else if (In.LargeResponsesOnly) {
    if (reply.FLength < 1000) return;
  }
  ++R.LatencyCount;
  if (latency > R.LatencyMax) R.LatencyMax = latency;
  if (latency < R.LatencyMin) R.LatencyMin = latency;
  R.LatencySum += latency;
}

// The reverse peer and transaction; false with the state set when one is
// missing. revFirst: the reverse transaction's first packet.
bool TAnalysis::FindReverse(int32_t& revFirst) {
  // Goes from the peer's address to its station, from there to that station's peer entry for the
  // source, and then to the matching transaction.
  const TNetPeer* peer = ObjectList.NetPeers.Find(In.Peer);
  const TNetStationNode* dest = peer != nullptr ? NetTreeFind(peer->FAddress.Data(), peer->FAddress.Size()) : nullptr;
  // A one-way setting from the input is kept. The test also guards the dereference of dest below,
  // as a null dest returns here.
  R.OneWay = R.OneWay || dest == nullptr || In.Source == nullptr || !ObjectList.NetPeers.Has(dest->FirstPeer);
  if (R.OneWay) {
    R.State = asOneWay;
    return false;
  }
  const int32_t back = FindNetPeer(*dest, In.Source->Address);
  if (back == NoLink) {
    R.OneWay = true;
    R.State = asOneWay;
    return false;
  }
  RevPeerFound = true;

  const TTransHead& conv = ObjectList.TransHeads[In.Conv];
  // With ports, a transaction from 1025 to 80 pairs with the one from 80 to 1025; otherwise the
  // first with the same protocol is taken.
  const bool ported = PortedForReverse(conv.FProtocol);
  // Upper bound for the walk, so a chain that loops back on itself still ends.
  const int32_t trans = ObjectList.TransHeads.Count();
  for (int32_t t = ObjectList.NetPeers[back].FFirstTrans, n = 0; ObjectList.TransHeads.Has(t) && n <= trans;
       t = ObjectList.TransHeads[t].FNext, ++n) {
    const TTransHead& h = ObjectList.TransHeads[t];
    const bool match = ported ? h.FDstPort == conv.FSrcPort && h.FSrcPort == conv.FDstPort
                              : h.FProtocol == conv.FProtocol;
    if (!match) continue;
    if (!PacketList.Has(h.FFirstPacket)) break;  // a head without packets answers nothing
    revFirst = h.FFirstPacket;
    RevFound = true;
    return true;
  }
  R.State = asNoResponse;
  return false;
}

TAnalysisResult TAnalysis::Run() {
  R.OneWay = In.OneWay;
  const TTransHead* conv = ObjectList.TransHeads.Find(In.Conv);
  if (conv != nullptr && (In.LatencyMode || In.ProblemMode) && !AnalysableProtocol(conv->FProtocol)) {
    R.State = asUnsupported;
    return R;
  }
  // Set only after the unsupported case has returned, so RunAnalysis then leaves the previous
  // AnalysisDuration in place.
  R.DurationSet = true;
  if (conv == nullptr || !PacketList.Has(conv->FFirstPacket)) {
    // Nothing was sent: no command to measure, no packet to count.
    if (!In.ThroughputMode) R.State = asNoCommand;
    return R;
  }
  Proto = conv->FProtocol;

  Fwd = conv->FFirstPacket;
  // Rev must be on a real link even if no reverse chain is looked up, because the range tests
  // below read it.
  Rev = Fwd;
  while (Pk(Fwd).FFrameNo < In.RangeFirst && HasNext(Fwd)) Fwd = Pk(Fwd).FNext;
  First = Fwd;
  while (IsPlaceholder(Pk(First).FFlags) && HasNext(First)) First = Pk(First).FNext;
  // Starting Last on First gives a duration of 0 when no later packet qualifies.
  Last = First;

  int32_t revFirst = NoLink;
  if (In.ThroughputMode) {
    // Counts the starting packet here, because the main loop counts only packets it steps onto.
    UpdateThroughput(Pk(Fwd));
  } else if (FindReverse(revFirst)) {
    Rev = revFirst;
    RevOrd = 0;
    if (In.LatencyMode) Replies.Build(revFirst, ReplyRuleOf(Proto));
  }
  // Runs whatever state FindReverse left, so one-way and unanswered transactions still get their
  // forward counts.
  CountRanges(revFirst);

  if (R.State == asOk) {
    if (RevPeerFound && RevFound) {
      CheckFirstExchange();
      if (Started) {
        AdvanceReverse();
        if (Pk(Fwd).FFrameNo > Pk(Rev).FFrameNo) {
          Started = false;  // no reverse packet after the first request
        } else if (Proto == pcTcp) {
          // Looks for the first reverse packet that acknowledges beyond the request's start: for
          // sequence 1000 an acknowledgement of 1000 is too low and 1001 will do. If the chain
          // ends first, the state becomes asNoTcpAck and nothing is timed.
          while (Pk(Rev).FAck <= Pk(Fwd).FSeq) {
            if (!HasNext(Rev)) {
              Done = true;
              break;
            }
            StepReverse();
            AdvanceReverse();
          }
          if (Done) {
            R.State = asNoTcpAck;
            Started = false;
          }
        }
      }
    }

    if (!BeyondRange(Fwd) && !BeyondRange(Rev)) {
      if ((RevPeerFound && RevFound && Started) || In.ThroughputMode) {
        // The packet at Fwd is handled before stepping, so the one found by the first-exchange
        // search is measured too.
        do {
          if (RevPeerFound && RevFound) {
            AdvanceReverse();
            if (In.LatencyMode) MeasureLatency();
          }
          if (!IsInsertedRecord(Pk(Fwd))) {
            // Recorded after MeasureLatency, which has to compare with the packet before; set
            // earlier, each UDP request would match itself.
            PrevIpId = Pk(Fwd).FIpId;
            HavePrevIpId = true;
          }
          LastRule(Fwd);
          if (!HasNext(Fwd)) {
            Done = true;
            break;
          }
          Fwd = Pk(Fwd).FNext;
          LastRule(Fwd);
          if (BeyondRange(Fwd) || BeyondRange(Rev)) {
            Done = true;
          } else if (In.ThroughputMode) {
            UpdateThroughput(Pk(Fwd));
          }
        } while (!Done);
      }
      // The reverse tail: on to the first reverse packet after the range,
      // which ends the span too.
      if (RevPeerFound && RevFound) {
        AdvanceReverse();
        while (HasNext(Rev) && !BeyondRange(Rev)) {
          StepReverse();
          const TPacket& p = Pk(Rev);
          // Unlike LastRule this accepts a frame beyond the range. With RangeLast 100 and reverse
          // frames 95, 104 and 110, Last can become 104, and the loop then stops.
          if (p.FFrameNo > Pk(Last).FFrameNo && !IsPlaceholder(p.FFlags)) Last = Rev;
        }
      }
    }
  }

  const double d = Pk(Last).FTime - Pk(First).FTime;
  // Timestamps that run backwards or are not finite give 0.
  R.Duration = d > 0 && std::isfinite(d) ? d : 0;
  return R;
}

}  // namespace

// ---------------------------------------------------------------------------
// Reply index

TReplyRule ReplyRuleOf(uint8_t protocol) {
  switch (protocol) {
    case pcIcmp: case pcNcp: case pcSmb: return rrSameSeq;
    case pcSpx: case pcSpxII: case pcNetBios: case pcPBurst: return rrAckIsSeqPlusOne;
    case pcUdp: return rrUdp;
    case pcTcp: return rrTcp;
    default: return rrNone;
  }
}

// Builds a binary tree of maxima: the leaves start at FSize, a power of two, and node i covers
// nodes 2i and 2i+1. Three values give FSize 4 with leaves 4 to 7. The spare leaf holds INT64_MIN,
// which exceeds no bound and so is never found.
void TMaxTree::Build(const std::vector<int64_t>& values) {
  FSize = 1;
  while (FSize < values.size()) FSize <<= 1;
  FTree.assign(2 * FSize, INT64_MIN);
  for (size_t i = 0; i < values.size(); ++i) FTree[FSize + i] = values[i];
  // Runs from the highest parent down to the root at 1, so both children are final before they are
  // read; index 0 is unused.
  for (size_t i = FSize - 1; i >= 1; --i) FTree[i] = std::max(FTree[2 * i], FTree[2 * i + 1]);
}

// Returns the lowest index from 'from' on whose value exceeds bound, or -1, in logarithmic time.
// For 5, 9, 3, 12 with from 1 and bound 9, leaf 5 fails, the climb reaches node 2, its sibling 3
// holds 12, and the descent ends at leaf 7, index 3.
int64_t TMaxTree::FirstAbove(size_t from, int64_t bound) const {
  if (FTree.empty() || from >= FSize) return -1;
  size_t i = FSize + from;
  if (FTree[i] > bound) return int64_t(from);
  // Climb until a right sibling holds a larger value, then descend into it.
  while (i > 1) {
    if ((i & 1) == 0 && FTree[i + 1] > bound) {
      i = i + 1;
      while (i < FSize) i = FTree[2 * i] > bound ? 2 * i : 2 * i + 1;
      return int64_t(i - FSize);
    }
    i >>= 1;
  }
  return -1;
}

void TReplyIndex::Build(int32_t firstPacket, TReplyRule rule) {
  FRule = rule;
  FOrd.clear();
  FPacket.clear();
  FKeyed.clear();
  // Inserted records are left out of the index but still use up a position, which keeps these
  // numbers in step with RevOrd.
  int32_t ord = 0;
  // The count limit ends the walk even if the chain loops.
  for (int32_t i = firstPacket; PacketList.Has(i) && ord <= PacketList.Count(); i = PacketList[i].FNext, ++ord) {
    if (IsInsertedRecord(PacketList[i])) continue;
    FOrd.push_back(ord);
    FPacket.push_back(i);
  }
  const size_t n = FPacket.size();
  if (rule == rrSameSeq || rule == rrAckIsSeqPlusOne || rule == rrTcp) {
    FKeyed.reserve(n);
    for (size_t c = 0; c < n; ++c) {
      const TPacket& p = PacketList[FPacket[c]];
      // Pairing the key with the candidate's index sorts equal keys in chain order, as FirstKeyed
      // needs.
      FKeyed.emplace_back(rule == rrSameSeq ? p.FSeq : p.FAck, int32_t(c));
    }
    std::sort(FKeyed.begin(), FKeyed.end());
  }
  std::vector<int64_t> values;
  if (rule == rrUdp || rule == rrTcp) {
    values.resize(n);
    for (size_t c = 0; c < n; ++c) {
      const TPacket& p = PacketList[FPacket[c]];
      values[c] = rule == rrUdp ? int64_t(p.FFrameNo) : int64_t(p.FAck);
    }
  }
  FTree.Build(values);
}

int64_t TReplyIndex::FirstKeyed(uint32_t key, size_t from) const {
  // With pairs (7,0), (7,4) and (9,1), key 7 from 2 lands on (7,4) and returns 4; key 8 lands on
  // (9,1), whose key differs, and returns -1.
  const auto it = std::lower_bound(FKeyed.begin(), FKeyed.end(), std::make_pair(key, int32_t(from)));
  return it != FKeyed.end() && it->first == key ? it->second : -1;
}

int32_t TReplyIndex::Find(const TPacket& req, int32_t ord) const {
  // Turns a chain position into a candidate index: with positions 0, 2 and 3 kept, position 1
  // gives index 1.
  const size_t from = size_t(std::lower_bound(FOrd.begin(), FOrd.end(), ord) - FOrd.begin());
  if (from >= FPacket.size()) return NoLink;
  switch (FRule) {
    case rrSameSeq:
      return At(FirstKeyed(req.FSeq, from));
    case rrAckIsSeqPlusOne: {
      // Widened before adding, so sequence 4294967295 finds no reply instead of matching an
      // acknowledgement of 0.
      const uint64_t want = uint64_t(req.FSeq) + 1;
      return want > UINT32_MAX ? NoLink : At(FirstKeyed(uint32_t(want), from));
    }
    case rrUdp:
      // FirstAbove is strict, so one is subtracted: a request in frame 50 takes the first reply
      // numbered 50 or higher.
      return At(FTree.FirstAbove(from, int64_t(req.FFrameNo) - 1));
    case rrTcp: {
      const uint64_t expected = TcpExpectedAck(req);
      if (expected > UINT32_MAX) return NoLink;  // no acknowledgement reaches it
      const int64_t equal = FirstKeyed(uint32_t(expected), from);
      if (equal < 0) return NoLink;
      const int64_t above = FTree.FirstAbove(from, int64_t(expected));
      // A higher acknowledgement before the exact one has already covered the request. Expecting
      // 1500, the sequence 1400, 1500 gives a reply, but 1400, 1800, 1500 gives none.
      return above >= 0 && above < equal ? NoLink : At(equal);
    }
    default:
      return NoLink;
  }
}

TAnalysisResult AnalyzeTransactionCore(const TAnalysisInput& in) {
  TAnalysis a(in);
  return a.Run();
}

// Line speed and media type are read from the globals at this moment; the mode and filter fields
// keep their defaults for the caller to set.
TAnalysisInput AnalysisInputFor(const TNetStationNode* source, int32_t peer, int32_t conv, int32_t rangeFirst,
                                int32_t rangeLast) {
  TAnalysisInput in;
  in.Source = source;
  in.Peer = peer;
  in.Conv = conv;
  in.RangeFirst = rangeFirst;
  in.RangeLast = rangeLast;
  in.LineSpeedMbps = LineSpeedMbps;
  in.MediaType = MediaType;
  return in;
}

// OneWay is not copied to its global and reaches the caller only in the returned result.
TAnalysisResult RunAnalysis(const TAnalysisInput& in) {
  const TAnalysisResult r = AnalyzeTransactionCore(in);
  AnalysisState = r.State;
  FwdFrames = r.FwdFrames;
  FwdBytes = r.FwdBytes;
  RevFrames = r.RevFrames;
  RevBytes = r.RevBytes;
  LatencyMin = r.LatencyMin;
  LatencyMax = r.LatencyMax;
  LatencySum = r.LatencySum;
  LatencyCount = r.LatencyCount;
  ThroughputMin = r.ThroughputMin;
  ThroughputMax = r.ThroughputMax;
  ThroughputFrames = r.ThroughputFrames;
  ThroughputBytes = r.ThroughputBytes;
  PayloadBytes = r.PayloadBytes;
  if (r.DurationSet) AnalysisDuration = r.Duration;
  RetransmitCount = r.RetransmitCount;
  LocallyRoutedCount = r.LocallyRoutedCount;
  ZeroWindowCount = r.ZeroWindowCount;
  ResetCount = r.ResetCount;
  IcmpErrorCount = r.IcmpErrorCount;
  // Only ever raised here, so a busy reply seen in one run stays noted through later ones until
  // something else clears it.
  if (r.NcpBusySeen) NcpBusySeen = true;
  return r;
}
