/*
 * Turns short descriptions of traffic between numbered stations into complete frames, decodes
 * them, and picks one resulting transaction for analysis. The TCP, UDP and ICMP methods build a
 * datagram and pass it to Ip, the NCP ones pass theirs to Ipx; both wrap it for the medium and end
 * in Feed. The decoded result lives in the engine's globals, so constructing another builder
 * starts over for all of them. Feed the frames first, then call ResetInputs and Select, and then
 * Input.
 */
#include "tests/common/builders/ConversationBuilder.h"

#include <algorithm>

#include "engine/Analyze.h"
#include "engine/CommonData.h"
#include "engine/ProcessNet.h"
#include "engine/ProcessTrace.h"
#include "engine/TraceModel.h"

namespace conv {

using namespace frames;

// Only the low byte of the number is used: station 257 gets the same IP address as station 1,
// although MacOf still tells them apart.
uint32_t IpOf(uint32_t station) { return IpAddr(10, 0, 0, uint8_t(station)); }
TMac MacOf(uint32_t station) { return Mac(0x0000'0C00'0000ull + station); }
TBytes IpKey(uint32_t station) { return IpBytes(IpOf(station)); }
// Network first, then node, as in the IPX header. Station 1 gives 00 00 01 00 00 00 1B 00 00 01.
TBytes IpxKey(uint32_t station) {
  TBytes k = IpBytes(kIpxNet);
  const TMac node = Mac(0x0000'1B00'0000ull + station);
  k.insert(k.end(), node.begin(), node.end());
  return k;
}

TConversationBuilder::TConversationBuilder(TMediaType media) : FMedia(media) {
  BeginRead(media);
  LineSpeedMbps = media == mtTokenRing ? 16 : 10;
  ResetNetworkDecoding();
  ServerPortSet.reset();
}

int32_t TConversationBuilder::Feed(const TBytes& frame, double timeUs) {
  // Length -1 takes the frame's own size, so the FCS bytes added by Ip and Ipx count in it.
  Decode(frame, -1, 0, timeUs);
  return FrameNo;
}

int32_t TConversationBuilder::Ip(uint32_t src, uint32_t dst, const TBytes& datagram, double timeUs, int size) {
  // Kept without link header, padding and FCS, so that a later Unreachable can quote it from its
  // IP header on.
  FLastDatagram = datagram;
  TBytes f = FMedia == mtTokenRing ? TokenRingSnap(MacOf(dst), MacOf(src), 0x0800, datagram)
                                   : EthernetII(MacOf(dst), MacOf(src), 0x0800, datagram);
  // Ethernet needs 64 bytes with the FCS. A TCP segment without data is 14 + 20 + 20 = 54 bytes,
  // is padded to 60 and ends at 64. Token Ring has no such minimum.
  if (FMedia != mtTokenRing && f.size() < 60) f.resize(60, 0);
  f.resize(f.size() + 4, 0);  // FCS
  // The requested size includes the FCS, so a smaller one cuts the FCS first and then the
  // datagram, whose own length fields stay as built.
  if (size > 0) f = Sized(f, size_t(size));
  return Feed(f, timeUs);
}

int32_t TConversationBuilder::Ipx(uint32_t src, uint32_t dst, uint16_t srcSocket, uint16_t dstSocket,
                                  const TBytes& payload, double timeUs, int size, uint8_t packetType,
                                  uint8_t hops) {
  TIpxHeader h;
  h.TransportControl = hops;
  h.PacketType = packetType;
  h.DstNet = kIpxNet;
  h.DstNode = Mac(0x0000'1B00'0000ull + dst);
  h.DstSocket = dstSocket;
  h.SrcNet = kIpxNet;
  h.SrcNode = Mac(0x0000'1B00'0000ull + src);
  h.SrcSocket = srcSocket;
  const TBytes packet = frames::Ipx(h, payload);
  TBytes f = FMedia == mtTokenRing ? TokenRingSnap(h.DstNode, h.SrcNode, 0x8137, packet)
                                   : EthernetII(h.DstNode, h.SrcNode, 0x8137, packet);
  // Same minimum as in Ip: an NCP request with its 15 bytes comes to 14 + 30 + 15 = 59 and gets
  // one byte of padding.
  if (FMedia != mtTokenRing && f.size() < 60) f.resize(60, 0);
  f.resize(f.size() + 4, 0);
  if (size > 0) f = Sized(f, size_t(size));
  return Feed(f, timeUs);
}

int32_t TConversationBuilder::Tcp(uint32_t src, uint32_t dst, uint16_t srcPort, uint16_t dstPort, uint32_t seq,
                                  uint32_t ack, size_t dataLen, double timeUs, int size, int flags,
                                  uint16_t window) {
  TIpHeader ip;
  ip.Src = IpOf(src);
  ip.Dst = IpOf(dst);
  // One counter serves all IP methods, so successive datagrams differ in their ID until it wraps
  // after 65536.
  ip.Id = FIpId++;
  TTcpHeader h;
  h.SrcPort = srcPort;
  h.DstPort = dstPort;
  h.Seq = seq;
  h.Ack = ack;
  // Zero is a valid explicit value and sends a segment with no flags at all; only a negative one
  // picks the default.
  h.Flags = uint8_t(flags >= 0 ? flags : (dataLen != 0 ? kAckFlag | kPsh : kAckFlag));
  h.Window = window;
  return Ip(src, dst, IpTcp(ip, h, TBytes(dataLen, 0x5A)), timeUs, size);
}

int32_t TConversationBuilder::Udp(uint32_t src, uint32_t dst, uint16_t srcPort, uint16_t dstPort, size_t dataLen,
                                  double timeUs, int size, int ipId) {
  TIpHeader ip;
  ip.Src = IpOf(src);
  ip.Dst = IpOf(dst);
  // An explicit ID leaves the counter alone, which lets a test repeat an ID without shifting later
  // ones.
  ip.Id = ipId >= 0 ? uint16_t(ipId) : FIpId++;
  TUdpHeader h;
  h.SrcPort = srcPort;
  h.DstPort = dstPort;
  return Ip(src, dst, IpUdp(ip, h, TBytes(dataLen, 0x33)), timeUs, size);
}

int32_t TConversationBuilder::Echo(uint32_t src, uint32_t dst, bool request, uint16_t seq, double timeUs, int size) {
  TIpHeader ip;
  ip.Src = IpOf(src);
  ip.Dst = IpOf(dst);
  ip.Id = FIpId++;
  // The identifier is the same for requests and replies, so the sequence number is what tells the
  // pairs apart.
  return Ip(src, dst, IpIcmp(ip, request ? 8 : 0, 0, TBytes(32, 0x61), 0x0200, seq), timeUs, size);
}

int32_t TConversationBuilder::Unreachable(uint32_t src, uint32_t dst, const TBytes& quoted, double timeUs) {
  TIpHeader ip;
  ip.Src = IpOf(src);
  ip.Dst = IpOf(dst);
  ip.Id = FIpId++;
  // 28 bytes are a plain 20-byte IP header and the first 8 bytes behind it, enough for both ports.
  // The copy is made before Ip overwrites FLastDatagram, which quoted may refer to.
  TBytes q(quoted.begin(), quoted.begin() + std::min<size_t>(28, quoted.size()));
  return Ip(src, dst, IpIcmp(ip, 3, 3, q), timeUs);
}

int32_t TConversationBuilder::NcpRequest(uint32_t client, uint32_t server, uint8_t seq, double timeUs, int size,
                                         uint8_t function, uint8_t hops) {
  return Ipx(client, server, kClientSocket, kNcpSocket, Ncp(0x2222, seq, function, TBytes(8, 0)), timeUs, size, 17,
             hops);
}

int32_t TConversationBuilder::NcpReply(uint32_t server, uint32_t client, uint8_t seq, double timeUs, int size) {
  return Ipx(server, client, kNcpSocket, kClientSocket, Ncp(0x3333, seq, 0, TBytes(8, 0)), timeUs, size);
}

bool Select(const TBytes& src, const TBytes& dst, int index) {
  SelSource = NetTreeFind(src.data(), src.size());
  // Cleared before the search, so a failed call can't leave the previous transaction selected.
  FwdPeer = NoLink;
  FwdConv = NoLink;
  if (SelSource == nullptr) return false;
  for (int32_t i = SelSource->FirstPeer; ObjectList.NetPeers.Has(i); i = ObjectList.NetPeers[i].FNext) {
    if (ObjectList.NetPeers[i].FAddress.Equals(dst.data(), dst.size())) {
      FwdPeer = i;
      break;
    }
  }
  if (FwdPeer == NoLink) return false;
  int n = 0;
  // Index 0 is the head of the peer's list. When the list is shorter than asked, FwdPeer stays set
  // and FwdConv remains NoLink.
  for (int32_t t = ObjectList.NetPeers[FwdPeer].FFirstTrans; ObjectList.TransHeads.Has(t);
       t = ObjectList.TransHeads[t].FNext, ++n) {
    if (n == index) {
      FwdConv = t;
      return true;
    }
  }
  return false;
}

void ResetInputs() {
  RangeFirst = 1;
  // Takes the frame count at the time of the call; frames fed later fall outside the range.
  RangeLast = FrameNo;
  OneWay = false;
  NcpBusySeen = false;
}

TAnalysisInput Input() {
  // Works from the globals set by Select and ResetInputs, so both must have run for the current
  // frames.
  TAnalysisInput in = AnalysisInputFor(SelSource, FwdPeer, FwdConv, RangeFirst, RangeLast);
  in.IncludeMediaTime = true;
  in.OneWay = OneWay;
  return in;
}

}  // namespace conv
