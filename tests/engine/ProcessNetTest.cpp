// Network stage: transaction keying, fragments, gaps, checksums and ICMP
// error records.
#include <gtest/gtest.h>

#include <random>

#include "tests/engine/ProcessNetTestKit.h"

using namespace frames;
using namespace netkit;

namespace {

// The hand-written cases use these addresses in fixed roles. Traffic under test runs from kA to
// kB, so its records are read back with TransOf(kA, kB). kRouter sends the ICMP errors to kA,
// which keeps those frames in a separate conversation.
constexpr uint32_t kA = IpAddr(10, 0, 0, 1);
constexpr uint32_t kB = IpAddr(10, 0, 0, 2);
constexpr uint32_t kRouter = IpAddr(10, 0, 0, 254);

TIpHeader Ip(uint16_t id = 1, uint32_t src = kA, uint32_t dst = kB) {
  TIpHeader h;
  h.Src = src;
  h.Dst = dst;
  h.Id = id;
  return h;
}

TBytes UdpFrame(uint16_t sp, uint16_t dp, uint16_t id = 1, const TBytes& data = TBytes(8, 0x55)) {
  return EtherIp(IpUdp(Ip(id), {sp, dp}, data));
}

// Returns the bare IP datagram without an Ethernet header, so a test can both send it through
// EtherIp and hand the same bytes to IcmpError as the quoted packet.
TBytes TcpDatagram(uint32_t seq, size_t len, uint8_t flags = kAckFlag, uint16_t id = 1, uint8_t ttl = 64) {
  TIpHeader ip = Ip(id);
  ip.Ttl = ttl;
  TTcpHeader t;
  t.SrcPort = 1025;
  t.DstPort = 80;
  t.Seq = seq;
  t.Flags = flags;
  return IpTcp(ip, t, TBytes(len, 0x61));
}

TBytes IcmpFrame(uint8_t type, uint8_t code = 0, uint32_t src = kA, uint32_t dst = kB, uint16_t id = 900) {
  return EtherIp(IpIcmp(Ip(id, src, dst), type, code, TBytes(20, 0)));
}

// An ICMP error from the router to kA quoting the first 28 bytes of datagram.
TBytes IcmpError(const TBytes& datagram, uint16_t ownId = 900, uint8_t type = 3, uint8_t code = 3) {
  // 28 bytes are the 20-byte IP header plus the first 8 transport bytes, enough to carry the
  // identification and both ports. The datagram must be at least that long, or the iterator runs
  // past its end.
  const TBytes quoted(datagram.begin(), datagram.begin() + 28);
  return EtherIp(IpIcmp(Ip(ownId, kRouter, kA), type, code, quoted));
}

TBytes IgmpFrame() {
  TIpHeader ip = Ip();
  ip.Protocol = 2;
  return EtherIp(Ipv4(ip, TBytes(8, 0)));
}

const TMac kNodeA = Mac(0x0000'1B00'0001);
const TMac kNodeB = Mac(0x0000'1B00'0002);

// Both networks are 0x10 and the nodes are fixed, so each frame built here lands in the one
// conversation that IpxTrans reads. Only the sockets, packet type and payload vary between cases.
TBytes IpxFrame(uint8_t type, uint16_t srcSocket, uint16_t dstSocket, const TBytes& payload) {
  TIpxHeader h;
  h.PacketType = type;
  h.SrcNet = h.DstNet = 0x00000010;
  h.SrcNode = kNodeA;
  h.DstNode = kNodeB;
  h.SrcSocket = srcSocket;
  h.DstSocket = dstSocket;
  return EtherIpx(Ipx(h, payload));
}

std::vector<int32_t> IpxTrans() { return TransOf(PeerOf(IpxKey(0x10, kNodeA), IpxKey(0x10, kNodeB))); }

// The position in trans of the transaction holding each frame's packet.
std::vector<int> TransactionOfFrames(const std::vector<int32_t>& trans, int frames) {
  // A frame whose packet is in none of the chains keeps -1, so a lost packet shows up as a
  // mismatch with the expected positions.
  std::vector<int> out(size_t(frames), -1);
  // ChainFrames reports placeholders as negative numbers and ICMP records as 1000 plus the frame,
  // so the range test drops both and only real packets set a position. This holds while a case has
  // at most 1000 frames.
  for (size_t k = 0; k < trans.size(); ++k)
    for (int32_t f : ChainFrames(trans[k]))
      if (f >= 1 && f <= frames) out[size_t(f - 1)] = int(k);
  return out;
}

}  // namespace

// A head with a ported protocol is matched by its port pair alone, any other head by protocol code
// alone, and the first match in chain order wins. With ICMP, UDP 0/0, ICMP, the second frame fits
// no head and opens position 1, while the third meets the ICMP head at 0 first. With UDP 0/0
// leading, ICMP counts as ports 0/0 and joins it.
TEST(NetworkStage, TransactionsAreKeyedByPortsOrCode) {
  struct TCase {
    const char* Name;
    std::vector<TBytes> Frames;
    bool Ipx;
    std::vector<int> Expected;  // transaction position per frame
  };
  // The header's default ports have to be 1025 and 80, the pair the UDP frame of that case uses,
  // or the two frames would not share a transaction.
  const TBytes tcp1025to80 = EtherIp(IpTcp(Ip(), TTcpHeader{}, TBytes(10, 1)));
  const std::vector<TCase> cases = {
      {"two client ports make two transactions", {UdpFrame(1025, 53), UdpFrame(1026, 53), UdpFrame(1025, 53)}, false, {0, 1, 0}},
      {"TCP and UDP share a port pair", {tcp1025to80, UdpFrame(1025, 80)}, false, {0, 0}},
      {"ICMP and IGMP by code", {IcmpFrame(8), IcmpFrame(0), IgmpFrame()}, false, {0, 0, 1}},
      {"earlier unported head wins", {IcmpFrame(8), UdpFrame(0, 0), IcmpFrame(8)}, false, {0, 1, 0}},
      {"ported head matches whatever the code", {UdpFrame(0, 0), IcmpFrame(8)}, false, {0, 0}},
      {"NCP by code whatever the sockets",
       {IpxFrame(17, 0x4003, 0x0451, Ncp(0x2222, 1, 0x48)), IpxFrame(17, 0x4005, 0x0451, Ncp(0x2222, 2, 0x48))},
       true, {0, 0}},
      {"SPX by connection ids",
       {IpxFrame(5, 0x4003, 0x8060, Spx(0, 1, 2, 0, 0)), IpxFrame(5, 0x4009, 0x8061, Spx(0, 1, 2, 1, 0)),
        IpxFrame(5, 0x4003, 0x8060, Spx(0, 3, 4, 0, 0))},
       true, {0, 0, 1}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case needs its own fresh read: the expected positions count from the first transaction,
    // and frames are looked up by numbers starting at 1.
    BeginNetRead();
    DecodeAll(c.Frames);
    const std::vector<int32_t> trans = c.Ipx ? IpxTrans() : TransOf(kA, kB);
    EXPECT_EQ(TransactionOfFrames(trans, int(c.Frames.size())), c.Expected);
  }
}

// NCP request type 0x1111 is a LIP echo only between two sockets above
// 0x4000; with the NCP socket on either side, or 0x4000 itself, it is NCP.
TEST(NetworkStage, RequestType1111IsLipEchoOnlyBetweenHighSockets) {
  struct TCase {
    uint16_t Src, Dst;
    TProtocolCode Code;
  };
  const TCase cases[] = {
      {0x4003, 0x4005, pcLipEcho}, {0x4005, 0x4003, pcLipEcho}, {0x4003, 0x0451, pcNcp},
      {0x0451, 0x4003, pcNcp},     {0x4000, 0x4005, pcNcp},     {0x4005, 0x4000, pcNcp},
      {0x4001, 0x4001, pcLipEcho},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.Src << " -> " << c.Dst);
    BeginNetRead();
    DecodeAll({IpxFrame(17, c.Src, c.Dst, Ncp(0x1111, 1, 0))});
    const std::vector<int32_t> trans = IpxTrans();
    ASSERT_EQ(trans.size(), 1u);
    EXPECT_EQ(ObjectList.TransHeads[trans[0]].FProtocol, c.Code);
  }
}

// The first frame has to create the stations, the peer and a transaction at once, and the second
// only adds a transaction to that peer. Checking both heads guards against an empty or wrongly
// labelled first transaction.
TEST(NetworkStage, NewPeerStartsWithTheFramesTransaction) {
  BeginNetRead();
  DecodeAll({UdpFrame(1025, 53), IcmpFrame(8)});
  const std::vector<int32_t> trans = TransOf(kA, kB);
  ASSERT_EQ(trans.size(), 2u);
  EXPECT_EQ(ObjectList.TransHeads[trans[0]].FProtocol, pcUdp);
  EXPECT_EQ(ObjectList.TransHeads[trans[0]].FSrcPort, 1025);
  EXPECT_EQ(ObjectList.TransHeads[trans[1]].FProtocol, pcIcmp);
  for (int32_t t : trans) EXPECT_NE(ObjectList.TransHeads[t].FFirstPacket, NoLink);
  const TNetStationNode* a = NetTreeFind(NetKey(kA).data(), 4);
  const TNetStationNode* b = NetTreeFind(NetKey(kB).data(), 4);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->Role, 3);
  // Only kA has sent anything, so the counters differ by direction: two stations are known, but
  // just one of them is a sender.
  EXPECT_EQ(b->Role, 0);
  EXPECT_EQ(a->FramesSent, 2);
  EXPECT_EQ(b->FramesRecv, 2);
  EXPECT_EQ(a->Protocols, (1u << pcUdp) | (1u << pcIcmp));
  EXPECT_EQ(IpStationCount, 2);
  EXPECT_EQ(IpSenderCount, 1);
}

TEST(NetworkStage, LaterFragmentsJoinByTheFragmentTable) {
  // First fragment: 8-byte UDP header + 8 data bytes = 16 bytes (offset units of 8).
  auto fragment = [](uint16_t id, uint16_t offsetUnits, bool more, size_t payload) {
    TIpHeader ip = Ip(id);
    ip.Protocol = 17;
    // 0x2000 is the more-fragments bit, and the low 13 bits hold the offset in units of 8 bytes.
    // Offset 2 therefore means byte 16, right behind a 16-byte first fragment.
    ip.FragField = uint16_t((more ? 0x2000 : 0) | offsetUnits);
    // Only the first fragment has a UDP header, and its 8 bytes count towards the payload, so
    // payload must be at least 8 here. Later fragments carry no ports and can be assigned only
    // through the identification.
    if (offsetUnits == 0) return EtherIp(IpUdp(ip, {1030, 2049}, TBytes(payload - 8, 0x33)));
    return EtherIp(Ipv4(ip, TBytes(payload, 0x44)));
  };
  struct TCase {
    const char* Name;
    std::vector<TBytes> Frames;
    // The flag tells whether a fragment starts where an earlier one ended. In "second missing",
    // offset 4 is byte 32 while the first fragment ended at 16, so frame 2 is flagged. In "fourth
    // before third", the late fragment at byte 32 still finds the second one, which ends at 32,
    // and stays unflagged.
    std::vector<bool> Missing;  // pkMissingFragment per frame
    bool SameTransaction;
  };
  const std::vector<TCase> cases = {
      {"in order", {fragment(7, 0, true, 16), fragment(7, 2, true, 16), fragment(7, 4, false, 16)}, {false, false, false}, true},
      {"second missing", {fragment(7, 0, true, 16), fragment(7, 4, false, 16)}, {false, true}, true},
      // The chain's first packet is compared only as the direct predecessor.
      {"third before second",
       {fragment(7, 0, true, 16), fragment(7, 4, false, 16), fragment(7, 2, true, 16)}, {false, true, true}, true},
      {"fourth before third",
       {fragment(7, 0, true, 16), fragment(7, 2, true, 16), fragment(7, 6, false, 16), fragment(7, 4, true, 16)},
       {false, false, true, false}, true},
      {"unknown identification", {fragment(7, 0, true, 16), fragment(8, 2, false, 16)}, {false, false}, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    BeginNetRead();
    DecodeAll(c.Frames);
    for (size_t i = 0; i < c.Frames.size(); ++i) {
      const TPacket* p = PacketOfFrame(int32_t(i + 1));
      ASSERT_NE(p, nullptr);
      EXPECT_EQ((p->FFlags & pkMissingFragment) != 0, c.Missing[i]) << "frame " << i + 1;
    }
    const std::vector<int32_t> trans = TransOf(kA, kB);
    // A fragment with an unknown identification cannot be joined to the first one's ports, so it
    // opens a second transaction, and it is not reported as missing a predecessor.
    EXPECT_EQ(trans.size(), c.SameTransaction ? 1u : 2u);
    EXPECT_EQ(ObjectList.TransHeads[trans[0]].FDstPort, 2049);
  }
}

// The error quotes the first fragment, so its record is chained between the two fragments. The
// second starts at byte 16, exactly where the first ends, and would be flagged if the continuity
// check stopped at the record instead of passing over it.
TEST(NetworkStage, IcmpRecordBetweenFragmentsIsNotTheirPredecessor) {
  BeginNetRead();
  TIpHeader first = Ip(7);
  first.FragField = 0x2000;
  const TBytes datagram = IpUdp(first, {1030, 2049}, TBytes(8, 0x33));
  TIpHeader second = Ip(7);
  second.Protocol = 17;
  second.FragField = 2;
  DecodeAll({EtherIp(datagram), IcmpError(datagram, 900, 3, 4), EtherIp(Ipv4(second, TBytes(16, 0x44)))});
  const std::vector<int32_t> trans = TransOf(kA, kB);
  ASSERT_EQ(trans.size(), 1u);
  EXPECT_EQ(ChainFrames(trans[0]), (std::vector<int32_t>{1, 1002, 3}));
  EXPECT_EQ(PacketOfFrame(3)->FFlags & pkMissingFragment, 0u);
}

// 100 bytes from 1000 lead to 1100. A start at 1101 is still accepted, and 1102 is the first to
// get a placeholder. The sum is taken modulo 2^32: 0xFFFFFFF0 plus 100 gives 0x54. NCP numbers are
// single bytes, and 255 followed by 1 also passes without a placeholder.
TEST(NetworkStage, SequenceJumpsInsertPlaceholders) {
  struct TCase {
    const char* Name;
    std::vector<TBytes> Frames;
    std::vector<int32_t> Chain;
  };
  auto tcp = [](uint32_t seq, size_t len, uint8_t flags = kAckFlag) { return EtherIp(TcpDatagram(seq, len, flags)); };
  auto ncp = [](uint8_t seq) { return IpxFrame(17, 0x4003, 0x0451, Ncp(0x2222, seq, 0x17)); };
  const std::vector<TCase> cases = {
      {"TCP next in line", {tcp(1000, 100), tcp(1101, 10)}, {1, 2}},
      {"TCP one byte missing", {tcp(1000, 100), tcp(1102, 10)}, {1, -2, 2}},
      {"TCP SYN is not tested", {tcp(1000, 100), tcp(5000, 0, kSyn)}, {1, 2}},
      {"TCP across the wrap", {tcp(0xFFFFFFF0u, 100), tcp(0x54, 10)}, {1, 2}},
      {"NCP 5 then 7", {ncp(5), ncp(7)}, {1, -2, 2}},
      {"NCP 5 then 6", {ncp(5), ncp(6)}, {1, 2}},
      {"NCP 255 then 1", {ncp(255), ncp(1)}, {1, 2}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    BeginNetRead();
    DecodeAll(c.Frames);
    // The first letter of the name selects the IPX or the IP conversation, so the name of an NCP
    // case must start with N and that of a TCP case must not.
    const bool ipx = c.Name[0] == 'N';
    const std::vector<int32_t> trans = ipx ? IpxTrans() : TransOf(kA, kB);
    ASSERT_EQ(trans.size(), 1u);
    EXPECT_EQ(ChainFrames(trans[0]), c.Chain);
  }
}

// The second segment starts at 1200 where 1100 was due, so a placeholder goes between the two
// packets. It takes its frame number and sequence from the frame that revealed the gap, but its
// time from the packet before it.
TEST(NetworkStage, PlaceholderCarriesTheFramesNumbersAndFlags) {
  BeginNetRead();
  frames::Decode(EtherIp(TcpDatagram(1000, 100)), -1, 0, 5000.0);
  frames::Decode(EtherIp(TcpDatagram(1200, 10)), -1, 0, 9000.0);
  const std::vector<int32_t> chain = ChainOf(TransOf(kA, kB)[0]);
  ASSERT_EQ(chain.size(), 3u);
  const TPacket& ph = PacketList[chain[1]];
  EXPECT_EQ(ph.FFrameNo, 2);
  EXPECT_EQ(ph.FSeq, 1200u);
  EXPECT_EQ(ph.FTime, 5000.0);
  EXPECT_EQ(ph.FFlags & 0xFFFF0000u, pkPlaceholder);
  // The low 16 flag bits are copied from the real packet except for the FCS error, and in the high
  // half only the placeholder bit may be set.
  EXPECT_EQ(ph.FFlags & 0xFFFF, PacketList[chain[2]].FFlags & 0xFFFF & ~pkFcsError);
  EXPECT_EQ(ph.FNetLength, 0);
}

// After frame 2 the chain ends with the ICMP record, not with a segment. The gap check for frame 3
// has to look past it to the first segment, whose 1000 plus 100 bytes gives the 1100 that arrives.
TEST(NetworkStage, IcmpErrorAfterLastSegmentMakesNoFalseGap) {
  BeginNetRead();
  const TBytes seg = TcpDatagram(1000, 100, kAckFlag, 41);
  DecodeAll({EtherIp(seg), IcmpError(seg, 900, 3, 4), EtherIp(TcpDatagram(1100, 100, kAckFlag, 42))});
  EXPECT_EQ(ChainFrames(TransOf(kA, kB)[0]), (std::vector<int32_t>{1, 1002, 3}));
}

TEST(NetworkStage, ChecksumsAreVerifiedOnlyOnWholeDatagrams) {
  // A checksum of -1 lets the builder compute the correct value; any other number is written as
  // given, so 0x1234 makes a wrong one and 0 means that UDP sent none.
  auto udp = [](int checksum, uint16_t fragField = 0) {
    TIpHeader ip = Ip();
    ip.FragField = fragField;
    TUdpHeader u{1025, 2049, checksum};
    return IpUdp(ip, u, TBytes(12, 0x5A));
  };
  auto tcp = [](int checksum) {
    TTcpHeader t;
    t.Checksum = checksum;
    return IpTcp(Ip(), t, TBytes(12, 0x5A));
  };
  // A datagram whose checksum sums to zero is sent as FFFF.
  TBytes zeroSum;
  // Varying two data bytes moves the one's complement sum until it comes out as zero. The checksum
  // field is at bytes 26 and 27, 6 bytes into the UDP header behind 20 bytes of IP header.
  for (uint32_t w = 0; w < 0x10000 && zeroSum.empty(); ++w) {
    const TBytes d = IpUdp(Ip(), {1025, 2049}, {uint8_t(w >> 8), uint8_t(w)});
    if (d[26] == 0xFF && d[27] == 0xFF) zeroSum = d;
  }
  ASSERT_FALSE(zeroSum.empty());
  TBytes badHeader = udp(-1);
  // Byte 10 belongs to the IP header checksum, which the UDP checksum does not cover, so this
  // datagram may raise the IP flag only.
  badHeader[10] ^= 0x01;
  TIpHeader shortTotal = Ip();
  shortTotal.TotalLength = 10;
  TBytes shortIhl = udp(-1);
  shortIhl[0] = 0x43;  // IHL 3

  struct TCase {
    const char* Name;
    TBytes Datagram;
    // With missing bytes the sum cannot be verified, so even the wrong checksum 0x1234 must raise
    // no flag. The same goes for a first fragment, whose checksum covers data in later fragments.
    int Slice;  // bytes captured fewer than the frame's length
    uint32_t Flags;
  };
  const std::vector<TCase> cases = {
      {"good UDP", udp(-1), 0, 0},
      {"bad UDP", udp(0x1234), 0, pkUdpChecksumError},
      {"zero UDP checksum", udp(0), 0, 0},
      {"UDP summing to zero", zeroSum, 0, 0},
      {"good TCP", tcp(-1), 0, 0},
      {"bad TCP", tcp(0x1234), 0, pkTcpChecksumError},
      {"sliced", tcp(0x1234), 6, 0},
      {"first fragment", udp(0x1234, 0x2000), 0, 0},
      {"bad header", badHeader, 0, pkIpChecksumError},
      {"total length below header", IpTcp(shortTotal, TTcpHeader{}, TBytes(12, 0)), 0, 0},
      {"header length below 20", shortIhl, 0, pkIpChecksumError | pkUdpChecksumError},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    BeginNetRead();
    TBytes f = EtherIp(c.Datagram);
    // The length is taken before the frame is cut, so Decode learns that the frame was longer than
    // the bytes it receives.
    const int length = int(f.size());
    if (c.Slice) f.resize(f.size() - size_t(c.Slice));
    frames::Decode(f, length);
    const TPacket* p = PacketOfFrame(1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->FFlags & (pkIpChecksumError | pkTcpChecksumError | pkUdpChecksumError), c.Flags);
  }
}

// The record goes behind the packet it quotes, not at the end: frame 3 quotes frame 1 and is
// chained before frame 2. Frame 4 quotes a datagram from kB to kRouter that was not seen, so it
// adds no record.
TEST(NetworkStage, IcmpErrorInsertsARecordAfterTheQuotedPacket) {
  BeginNetRead();
  const TBytes a = IpUdp(Ip(100), {1025, 2049}, TBytes(8, 1));
  const TBytes b = IpUdp(Ip(101), {1025, 2049}, TBytes(8, 2));
  TIpHeader strangerIp = Ip(102, kB, kRouter);
  const TBytes stranger = IpUdp(strangerIp, {1025, 2049}, TBytes(8, 3));
  DecodeAll({EtherIp(a), EtherIp(b), IcmpError(a, 900, 3, 3), IcmpError(stranger, 901), EtherIp(IpUdp(Ip(103), {1025, 2049}))});
  const int32_t t = TransOf(kA, kB)[0];
  EXPECT_EQ(ChainFrames(t), (std::vector<int32_t>{1, 1003, 2, 5}));
  const TPacket& r = PacketList[ChainOf(t)[1]];
  EXPECT_EQ(r.FSeq, 1u);
  EXPECT_EQ(r.FFlags, 0x22u);
  EXPECT_EQ(r.FWindow, 0x0303);
  // The record keeps the identification of the ICMP datagram itself, not the quoted 100, so a
  // later error can in turn quote the record.
  EXPECT_EQ(r.FIpId, 900);
  EXPECT_EQ(r.FTransHdrLen, 0);
  // The ICMP frames are packets of the router's own ICMP transaction too.
  EXPECT_EQ(TransOf(kRouter, kA).size(), 1u);
  EXPECT_EQ(ChainOf(TransOf(kRouter, kA)[0]).size(), 2u);
}

// Records count as candidates too, and the last match is the one furthest along the chain, not the
// one decoded last. Frame 10 inserts a record with id 7 near the front, yet frame 11, quoting id
// 7, must go behind frame 3, which stands later in the chain. Remembering just the newest packet
// per id would fail here.
TEST(NetworkStage, IcmpQuoteFindsTheLastMatchInChainOrder) {
  BeginNetRead();
  const TBytes a = IpUdp(Ip(5), {1025, 2049});
  const TBytes b = IpUdp(Ip(7), {1025, 2049});
  // A datagram as an inserted record quoting id q would carry it.
  auto quoting = [](uint16_t q) { return IpUdp(Ip(q), {1025, 2049}); };
  DecodeAll({
      EtherIp(a),                   // 1: A id 5
      IcmpError(a, 9),              // 2: R2 (id 9) after A
      EtherIp(b),                   // 3: B id 7
      IcmpError(quoting(9), 11),    // 4: after R2
      IcmpError(quoting(5), 12),    // 5: after A, before R2
      IcmpError(quoting(11), 13),   // 6: after R4
      IcmpError(quoting(12), 14),   // 7: after R5
      IcmpError(quoting(13), 9),    // 8: after R6; now the last with id 9
      IcmpError(quoting(9), 15),    // 9: after R8
      IcmpError(quoting(5), 7),     // 10: after A; B stays the last with id 7
      IcmpError(quoting(7), 16),    // 11: after B
  });
  EXPECT_EQ(ChainFrames(TransOf(kA, kB)[0]),
            (std::vector<int32_t>{1, 1010, 1005, 1007, 1002, 1004, 1006, 1008, 1009, 3, 1011}));
}

// The indexes answer what walks of the chains answer: random traffic between
// a few stations with few ports and identifications, each frame checked
// against the walk made before it was decoded.
// A few hosts give long chains; many give more address pairs than any cache
// of recent pairs holds, so its entries are replaced all the time.
struct TRandomTrafficCase {
  int Hosts;
  int Frames;
  // The number of matched quotes must exceed this value, so that a run in which hardly any error
  // found its packet cannot pass.
  int MinQuotes;
};

class RandomTraffic : public ::testing::TestWithParam<TRandomTrafficCase> {};

// The test name is built from Hosts alone, so each case needs a different host count to keep the
// names unique.
INSTANTIATE_TEST_SUITE_P(NetworkStage, RandomTraffic,
                         ::testing::Values(TRandomTrafficCase{3, 3000, 100}, TRandomTrafficCase{150, 12000, 50}),
                         [](const auto& info) { return "Hosts" + std::to_string(info.param.Hosts); });

// Each round builds a random datagram, predicts by plain chain walks which transaction and which
// quoted packet it should hit, decodes it and compares. The walks must come before Decode, because
// decoding changes the chains they read.
TEST_P(RandomTraffic, LookupsMatchChainWalks) {
  const TRandomTrafficCase c = GetParam();
  BeginNetRead();
  // The fixed seed makes each run produce the same traffic, so a failing round can be repeated
  // from its number.
  std::mt19937 rng(12345);
  std::vector<uint32_t> hosts = {kA, kB, kRouter};
  for (int h = 3; h < c.Hosts; ++h) hosts.push_back(IpAddr(10, 1, uint8_t(h >> 8), uint8_t(h)));
  // Port 0 is included so that ICMP, which is looked up with ports 0/0, can also meet ported heads
  // with that pair.
  const uint16_t ports[] = {0, 53, 1025};
  std::vector<TBytes> sent;
  int quotesFound = 0;
  auto pick = [&](int n) { return int(rng() % uint32_t(n)); };
  auto isPorted = [](uint8_t c) {
    return c == pcTcp || c == pcUdp || c == pcSpx || c == pcSpxII || c == pcNetBios || c == pcSmb || c == pcPBurst;
  };
  auto walkPeer = [](const TNetStationNode* s, const TBytes& dst) {
    for (int32_t i = s->FirstPeer; ObjectList.NetPeers.Has(i); i = ObjectList.NetPeers[i].FNext)
      if (ObjectList.NetPeers[i].FAddress.Equals(dst.data(), dst.size())) return i;
    return NoLink;
  };
  for (int n = 0; n < c.Frames; ++n) {
    const uint32_t src = hosts[size_t(pick(c.Hosts))], dst = hosts[size_t(pick(c.Hosts))];
    // Just four identifications make repeats within a chain common, so choosing the last match
    // rather than any match matters.
    TIpHeader ip = Ip(uint16_t(1 + pick(4)), src, dst);
    TBytes datagram;
    uint8_t code = pcUdp;
    uint16_t sp = ports[pick(3)], dp = ports[pick(3)];
    int32_t expectQuote = NoLink;
    int32_t quoteTrans = NoLink;
    uint16_t quoteId = 0;
    // Out of ten values, four give UDP, two TCP, one an ICMP echo and three an ICMP error. Until a
    // datagram has been kept for quoting, an error falls back to the echo.
    const int kind = pick(10);
    if (kind < 4) {
      datagram = IpUdp(ip, {sp, dp}, TBytes(8, 0));
    } else if (kind < 6) {
      code = pcTcp;
      TTcpHeader t;
      t.SrcPort = sp;
      t.DstPort = dp;
      // Sequences of 0, 10 or 20 with 0 or 10 data bytes jump often, so placeholders get mixed
      // into the chains.
      t.Seq = uint32_t(pick(3)) * 10;
      datagram = IpTcp(ip, t, TBytes(size_t(pick(2)) * 10, 0));
    } else if (kind < 7 || sent.empty()) {
      code = pcIcmp;
      sp = dp = 0;
      datagram = IpIcmp(ip, 8, 0, TBytes(20, 0));
    } else {
      code = pcIcmp;
      sp = dp = 0;
      const TBytes& q = sent[size_t(pick(int(sent.size())))];
      datagram = IpIcmp(ip, 3, 3, TBytes(q.begin(), q.begin() + 28));
      // Walk for the quoted packet.
      const TBytes qs(q.begin() + 12, q.begin() + 16), qd(q.begin() + 16, q.begin() + 20);
      // With a 20-byte IP header, the identification is at bytes 4 and 5, the ports start at byte
      // 20, and both are in network byte order.
      const uint16_t qid = uint16_t(q[4] << 8 | q[5]);
      const uint16_t qsp = uint16_t(q[20] << 8 | q[21]), qdp = uint16_t(q[22] << 8 | q[23]);
      const TNetStationNode* s = NetTreeFind(qs.data(), 4);
      const int32_t peer = s ? walkPeer(s, qd) : NoLink;
      for (int32_t t : TransOf(peer)) {
        const TTransHead& h = ObjectList.TransHeads[t];
        if (h.FSrcPort != qsp || h.FDstPort != qdp) continue;
        // Set even if no packet with the quoted identification is found, because the error's own
        // packet may still turn out to be the match after decoding.
        quoteTrans = t;
        quoteId = qid;
        for (int32_t i = h.FLastPacket; i != NoLink; i = PacketList[i].FPrev)
          if (PacketList[i].FIpId == qid) {
            expectQuote = i;
            break;
          }
        // The search ends at the first transaction with the quoted ports, whether or not it holds
        // the identification; later transactions are not tried.
        break;
      }
    }
    // ICMP datagrams are not kept, since the quote walk reads bytes 20 to 23 as ports.
    if (code != pcIcmp) sent.push_back(datagram);
    // Walk for the transaction.
    int32_t expectTrans = NoLink;
    const TBytes sk = NetKey(src), dk = NetKey(dst);
    const TNetStationNode* s = NetTreeFind(sk.data(), 4);
    if (s != nullptr && s->FirstPeer != NoLink) {
      for (int32_t t : TransOf(walkPeer(s, dk))) {
        const TTransHead& h = ObjectList.TransHeads[t];
        if (isPorted(h.FProtocol) ? (h.FSrcPort == sp && h.FDstPort == dp) : h.FProtocol == code) {
          expectTrans = t;
          break;
        }
      }
    }
    const int32_t packetsBefore = PacketList.Count();
    frames::Decode(EtherIp(datagram), -1, 0, n * 10.0);
    SCOPED_TRACE(n);
    // One Decode call can append a placeholder and an ICMP record besides the frame's own packet,
    // so the search covers just the new entries and skips inserted ones.
    const int32_t own = [&] {
      for (int32_t i = PacketList.Count() - 1; i >= packetsBefore; --i)
        if (PacketList[i].FFrameNo == FrameNo && !IsInsertedRecord(PacketList[i])) return i;
      return NoLink;
    }();
    ASSERT_NE(own, NoLink);
    int32_t t = expectTrans;
    // If the walk found no transaction, a new head must have been appended, so it is the last one
    // in the list and carries this frame's protocol.
    if (t == NoLink) {
      t = ObjectList.TransHeads.Count() - 1;
      ASSERT_EQ(ObjectList.TransHeads[t].FProtocol, code);
    }
    bool inChain = false;
    // The packet is expected at the chain's end, though a record quoting it may follow, so looking
    // at the last three entries is enough and avoids walking long chains.
    for (int32_t i = ObjectList.TransHeads[t].FLastPacket, k = 0; i != NoLink && k < 3; i = PacketList[i].FPrev, ++k)
      inChain |= i == own;
    ASSERT_TRUE(inChain);
    const int32_t last = PacketList.Count() - 1;
    // The error's own packet, recorded first, can be the one it quotes.
    if (quoteTrans == t && PacketList[own].FIpId == quoteId) expectQuote = own;
    if (expectQuote != NoLink) {
      ++quotesFound;
      ASSERT_EQ(PacketList[last].FFlags, 0x22u);
      ASSERT_EQ(PacketList[last].FPrev, expectQuote);
    } else {
      // Without a matching packet no record may be added, so the frame's own packet is the last
      // entry.
      ASSERT_EQ(last, own);
    }
  }
  EXPECT_GT(quotesFound, c.MinQuotes);  // the trace exercised the quote lookup
  // Every chain is consistent end to end.
  for (int32_t t = 0; t < ObjectList.TransHeads.Count(); ++t) ChainOf(t);
}

// BeginRead is called without ResetNetworkDecoding, so index entries from the first read may
// remain. The second read swaps the order of the ports: a stale entry would put port 1026 at its
// old position 1, while the emptied model has to give it 0.
TEST(NetworkStage, IndexesFollowAModelResetWithoutTheirOwnReset) {
  BeginNetRead();
  DecodeAll({UdpFrame(1025, 53), UdpFrame(1026, 53)});
  frames::BeginRead(mtEthernet);  // the model is emptied, the indexes are not told
  DecodeAll({UdpFrame(1026, 53), UdpFrame(1025, 53), UdpFrame(1026, 53)});
  EXPECT_EQ(TransactionOfFrames(TransOf(kA, kB), 3), (std::vector<int>{0, 1, 0}));
}
