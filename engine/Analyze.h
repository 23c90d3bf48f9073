#pragma once
// Analyze unit: measures one transaction of the trace model (a TTransHead of
// a source station's peer) within a range of frame numbers: packets and bytes
// both ways, event counts, request-to-reply latencies, throughput over a
// sliding window of packets, the analysed duration and a result code.
//
// A caller states every input of a run in one TAnalysisInput and calls
// RunAnalysis, which returns the result and leaves it in the output globals
// for whatever reads them there. The typed core, AnalyzeTransactionCore,
// reads only its input and the model and writes nothing.
//
// Peers and transactions are named by their index in ObjectList (NetPeers,
// TransHeads); NoLink is "none".
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/TraceModel.h"

enum TAnalysisState : int16_t {
  asOk = 0,
  asUnsupported = 1,
  asOneWay = 2,
  asNoResponse = 3,
  asNoEchoRequest = 4,
  asNoSnmpGet = 5,  // never set by the analysis itself
  asNoTcpData = 6,
  asNoCommand = 7,
  asNoTcpAck = 11,
};

constexpr double kAnalysisStartMin = 2147483647.0;  // start of LatencyMin, ThroughputMin
constexpr uint16_t kMinSampleWindow = 4;
constexpr uint16_t kMaxSampleWindow = 100;  // the throughput ring's size

// ---------------------------------------------------------------------------
// Typed core

struct TAnalysisInput {
  const TNetStationNode* Source = nullptr;  // SelSource
  int32_t Peer = NoLink;                    // FwdPeer: ObjectList.NetPeers
  int32_t Conv = NoLink;                    // FwdConv: ObjectList.TransHeads
  int32_t RangeFirst = 0;
  int32_t RangeLast = 0;
  bool LatencyMode = false;
  bool ThroughputMode = false;
  bool ProblemMode = false;
  uint16_t SampleWindow = kMinSampleWindow;  // clamped to 4..100
  bool IncludeAcks = false;
  bool IncludeMediaTime = false;
  bool SmallResponsesOnly = false;
  bool LargeResponsesOnly = false;
  bool OneWay = false;  // the caller asks for no reverse direction
  int32_t LineSpeedMbps = 0;  // 0: transmission times are left out
  uint8_t MediaType = 0;      // TMediaType
};

struct TAnalysisResult {
  TAnalysisState State = asOk;
  // Real frames (no placeholders, no ICMP-error records) with RangeFirst <=
  // frame number <= RangeLast, forward and (when the reverse transaction was
  // found outside throughput mode) reverse.
  int32_t FwdFrames = 0;
  int64_t FwdBytes = 0;
  int32_t RevFrames = 0;
  int64_t RevBytes = 0;
  double LatencyMin = kAnalysisStartMin;  // microseconds
  double LatencyMax = 0;
  double LatencySum = 0;
  int32_t LatencyCount = 0;
  double ThroughputMin = kAnalysisStartMin;  // bytes per second
  double ThroughputMax = 0;
  int32_t ThroughputFrames = 0;
  int64_t ThroughputBytes = 0;
  int64_t PayloadBytes = 0;
  bool DurationSet = false;  // false only for asUnsupported
  double Duration = 0;       // microseconds, never negative
  // Forward packets in the range (placeholders excluded).
  int32_t RetransmitCount = 0;
  int32_t LocallyRoutedCount = 0;
  int32_t ZeroWindowCount = 0;
  int32_t ResetCount = 0;
  int32_t IcmpErrorCount = 0;
  bool NcpBusySeen = false;
  bool OneWay = false;
};

TAnalysisResult AnalyzeTransactionCore(const TAnalysisInput& in);

// ---------------------------------------------------------------------------
// Reply index: the reply searches of the latency measurement without a scan
// of the reverse chain per request. It holds the reply candidates of a
// reverse chain (its real packets: placeholders and ICMP-error records answer
// nothing) in chain order; Find returns what a scan of the candidates from a
// chain position on returns:
//   rrSameSeq          the first with FSeq = the request's FSeq;
//   rrAckIsSeqPlusOne  the first with FAck = the request's FSeq + 1;
//   rrUdp              the first with FFrameNo >= the request's;
//   rrTcp              the first with FAck = expected (the request's FSeq +
//                      its payload, 0 counting as 1, without 32-bit wrap),
//                      unless an FAck above expected comes first.

enum TReplyRule : uint8_t { rrNone, rrSameSeq, rrAckIsSeqPlusOne, rrUdp, rrTcp };
TReplyRule ReplyRuleOf(uint8_t protocol);  // by TProtocolCode

// Maximum tree over a sequence: the first element at or after a position
// whose value exceeds a bound, in O(log n).
class TMaxTree {
 public:
  void Build(const std::vector<int64_t>& values);
  // First index >= from with value > bound; -1 when there is none.
  int64_t FirstAbove(size_t from, int64_t bound) const;

 private:
  size_t FSize = 0;
  std::vector<int64_t> FTree;
};

class TReplyIndex {
 public:
  // Indexes the chain that starts at firstPacket (PacketList) for rule.
  void Build(int32_t firstPacket, TReplyRule rule);
  // The reply to req searched from chain position ord (0 = the first
  // packet of the chain) on; NoLink when there is none.
  int32_t Find(const TPacket& req, int32_t ord) const;

 private:
  int64_t FirstKeyed(uint32_t key, size_t from) const;
  int32_t At(int64_t c) const { return c < 0 ? NoLink : FPacket[size_t(c)]; }

  TReplyRule FRule = rrNone;
  std::vector<int32_t> FOrd;     // chain position of each candidate
  std::vector<int32_t> FPacket;  // PacketList index of each candidate
  std::vector<std::pair<uint32_t, int32_t>> FKeyed;  // (key, candidate), sorted
  TMaxTree FTree;
};

// ---------------------------------------------------------------------------
// The selection the toolbox hands over to the measuring windows. Only the
// toolbox writes it; a run reads it only through the input a caller builds.

extern TNetStationNode* SelSource;  // the source station
extern int32_t FwdPeer;             // peer source -> destination
extern int32_t FwdConv;             // the chosen transaction (of FwdPeer)
extern int32_t RangeFirst;
extern int32_t RangeLast;
extern bool OneWay;  // the toolbox's one-way test; a run's own is in its result

// The other direction.
extern TNetStationNode* SelDest;
extern int32_t RevPeer;
extern int32_t RevConv;

// ---------------------------------------------------------------------------
// Outputs of the last RunAnalysis (widened: frame and event counts 32-bit,
// byte sums 64-bit). AnalysisDuration keeps its value after asUnsupported;
// NcpBusySeen is only ever raised here and cleared by a caller.

extern TAnalysisState AnalysisState;
extern int32_t FwdFrames;
extern int64_t FwdBytes;
extern int32_t RevFrames;
extern int64_t RevBytes;
extern double LatencyMin;
extern double LatencyMax;
extern double LatencySum;
extern int32_t LatencyCount;
extern double ThroughputMin;
extern double ThroughputMax;
extern int32_t ThroughputFrames;
extern int64_t ThroughputBytes;
extern int64_t PayloadBytes;
extern double AnalysisDuration;
extern int32_t RetransmitCount;
extern int32_t LocallyRoutedCount;
extern int32_t ZeroWindowCount;
extern int32_t ResetCount;
extern int32_t IcmpErrorCount;
extern bool NcpBusySeen;

// ---------------------------------------------------------------------------
// Toolbox selection texts and the latency hand-over values ([0] source to
// destination, [1] the reverse); the toolbox and its windows own their meaning.

extern std::string SourceText;
extern std::string DestText;
extern std::string AppText;
extern int32_t AppIndex;

extern std::array<double, 2> AvgLatencyMs;
extern std::array<double, 2> BestLatencyMs;
extern std::array<double, 2> ContentionMs;
extern std::array<double, 2> AvgSendSize;
extern std::array<double, 2> AvgReceiveSize;
extern std::array<std::string, 2> SendReceiveRatioText;

// ---------------------------------------------------------------------------

// The transaction conv of source's peer over rangeFirst..rangeLast, with the
// open trace's line speed and medium and every switch off.
TAnalysisInput AnalysisInputFor(const TNetStationNode* source, int32_t peer, int32_t conv, int32_t rangeFirst,
                                int32_t rangeLast);

// One run: the core over in, its result into the output globals.
TAnalysisResult RunAnalysis(const TAnalysisInput& in);
