// The reply index answers every search exactly as a scan of the reverse
// chain from the cursor on would, for every reply rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "engine/Analyze.h"
#include "engine/TraceModel.h"

namespace {

// A chain of n packets in frame order with small sequence and
// acknowledgement values (many repeats), some placeholders and ICMP-error
// records among them. Returns its first packet.
int32_t RandomChain(std::mt19937& rng, int n) {
  ResetTraceModel();
  int32_t first = NoLink, prev = NoLink, frame = 0;
  for (int k = 0; k < n; ++k) {
    const int32_t i = PacketList.Add();
    TPacket& p = PacketList[i];
    frame += int32_t(rng() % 3);
    p.FFrameNo = frame;
    p.FSeq = rng() % 12;
    p.FAck = rng() % 12;
    const unsigned kind = rng() % 10;
    if (kind == 0) p.FFlags = pkPlaceholder | pkRequest;
    if (kind == 1) {
      p.FFlags = pkReply | pkIcmpError;
      p.FFrameNo = frame + int32_t(rng() % 5);  // inserted records may carry later numbers
    }
    p.FPrev = prev;
    if (prev == NoLink) {
      first = i;
    } else {
      PacketList[prev].FNext = i;
    }
    prev = i;
  }
  return first;
}

// The search as a walk of the chain from position ord.
int32_t ScanForReply(int32_t first, TReplyRule rule, const TPacket& req, int32_t ord) {
  int32_t i = first;
  for (int32_t k = 0; k < ord && i != NoLink; ++k) i = PacketList[i].FNext;
  const uint64_t expected = uint64_t(req.FSeq) + uint64_t(std::max(1, int32_t(req.FNetLength) - req.FNetHdrLen - req.FTransHdrLen));
  for (; i != NoLink; i = PacketList[i].FNext) {
    const TPacket& p = PacketList[i];
    if (IsPlaceholder(p.FFlags) || (p.FFlags & pkIcmpError)) continue;
    switch (rule) {
      case rrSameSeq:
        if (p.FSeq == req.FSeq) return i;
        break;
      case rrAckIsSeqPlusOne:
        if (uint64_t(p.FAck) == uint64_t(req.FSeq) + 1) return i;
        break;
      case rrUdp:
        if (p.FFrameNo >= req.FFrameNo) return i;
        break;
      case rrTcp:
        if (p.FAck == expected) return i;
        if (p.FAck > expected) return NoLink;
        break;
      default:
        return NoLink;
    }
  }
  return NoLink;
}

TEST(AnalyzeReplyIndexTest, AnswersAsTheScanOfTheReverseChain) {
  std::mt19937 rng(20240611);
  for (const TReplyRule rule : {rrSameSeq, rrAckIsSeqPlusOne, rrUdp, rrTcp}) {
    for (const int n : {0, 1, 2, 7, 64, 300}) {
      const int32_t first = RandomChain(rng, n);
      TReplyIndex index;
      index.Build(first, rule);
      for (int q = 0; q < 400; ++q) {
        TPacket req;
        req.FSeq = rng() % 14;
        req.FFrameNo = int32_t(rng() % (n + 3));
        req.FNetHdrLen = 20;
        req.FTransHdrLen = 20;
        req.FNetLength = uint16_t(40 + rng() % 4);  // payload 0..3
        const int32_t ord = int32_t(rng() % (n + 2));
        ASSERT_EQ(index.Find(req, ord), ScanForReply(first, rule, req, ord))
            << "rule " << int(rule) << " chain " << n << " seq " << req.FSeq << " frame " << req.FFrameNo
            << " from " << ord;
      }
    }
  }
}

TEST(AnalyzeReplyIndexTest, SequenceLimitsNeverWrap) {
  ResetTraceModel();
  const int32_t i = PacketList.Add();
  PacketList[i].FAck = 0;
  PacketList[i].FSeq = 0;
  TPacket req;
  req.FSeq = UINT32_MAX;  // + 1 and + payload lie beyond 32 bits
  for (const TReplyRule rule : {rrAckIsSeqPlusOne, rrTcp}) {
    TReplyIndex index;
    index.Build(i, rule);
    EXPECT_EQ(index.Find(req, 0), NoLink) << int(rule);
  }
}

}  // namespace
