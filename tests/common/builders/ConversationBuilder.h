#pragma once
// Small conversations for the transaction analysis tests and benchmark:
// frames of IP (TCP, UDP, ICMP) and IPX (NCP, SPX) traffic between numbered
// stations, decoded through ProcessFrame at given times, and the selection
// of one transaction as the analysis input.
#include <cstdint>
#include <vector>

#include "engine/Analyze.h"
#include "engine/Trace.h"
#include "tests/common/builders/FrameBuilder.h"
#include "tests/common/builders/PayloadBuilder.h"

namespace conv {

using frames::TBytes;

// Stations by number: IP 10.0.0.n, MAC 00 00 0C 00 00 n; IPX network 100,
// node 00 00 1B 00 00 n.
constexpr uint32_t kClient = 1, kServer = 2, kRouter = 9;
constexpr uint32_t kIpxNet = 0x100;
constexpr uint16_t kNcpSocket = 0x0451, kClientSocket = 0x4003;

uint32_t IpOf(uint32_t station);
frames::TMac MacOf(uint32_t station);
TBytes IpKey(uint32_t station);   // 4-byte network address
TBytes IpxKey(uint32_t station);  // 10-byte network address

class TConversationBuilder {
 public:
  // Starts a fresh read on the medium (10 Mbit/s Ethernet, 16 Mbit/s Token Ring).
  explicit TConversationBuilder(TMediaType media = mtEthernet);

  // Decodes a data-link frame at timeUs; returns its frame number.
  int32_t Feed(const TBytes& frame, double timeUs);
  // An IP datagram in a frame of the medium followed by a 4-byte FCS; with
  // size > 0 the frame is cut or padded to size bytes.
  int32_t Ip(uint32_t src, uint32_t dst, const TBytes& datagram, double timeUs, int size = 0);
  // An IPX packet (packet type 17 unless told) in a frame of the medium,
  // after `hops` routers.
  int32_t Ipx(uint32_t src, uint32_t dst, uint16_t srcSocket, uint16_t dstSocket, const TBytes& payload,
              double timeUs, int size = 0, uint8_t packetType = 17, uint8_t hops = 0);

  // TCP segment with dataLen bytes of data (flags ACK, with PSH when it
  // carries data, unless given).
  int32_t Tcp(uint32_t src, uint32_t dst, uint16_t srcPort, uint16_t dstPort, uint32_t seq, uint32_t ack,
              size_t dataLen, double timeUs, int size = 0, int flags = -1, uint16_t window = 8192);
  int32_t Udp(uint32_t src, uint32_t dst, uint16_t srcPort, uint16_t dstPort, size_t dataLen, double timeUs,
              int size = 0, int ipId = -1);
  // ICMP echo request (type 8) or reply (type 0) with its sequence number.
  int32_t Echo(uint32_t src, uint32_t dst, bool request, uint16_t seq, double timeUs, int size = 0);
  // Destination unreachable (port, code 3) from src to dst quoting the first
  // 28 bytes of a datagram.
  int32_t Unreachable(uint32_t src, uint32_t dst, const TBytes& quoted, double timeUs);
  // NCP request (2222) from client to server, or reply (3333) back.
  int32_t NcpRequest(uint32_t client, uint32_t server, uint8_t seq, double timeUs, int size = 0,
                     uint8_t function = 0x17, uint8_t hops = 0);
  int32_t NcpReply(uint32_t server, uint32_t client, uint8_t seq, double timeUs, int size = 0);

  // The datagram last passed to Ip (for quoting).
  const TBytes& LastDatagram() const { return FLastDatagram; }

 private:
  TMediaType FMedia;
  uint16_t FIpId = 1;
  TBytes FLastDatagram;
};

// Sets SelSource, FwdPeer and FwdConv to the index-th transaction of the peer
// src -> dst (keys as IpKey/IpxKey); false when there is none.
bool Select(const TBytes& src, const TBytes& dst, int index = 0);
// The selection back to a neutral state over frames 1..FrameNo: OneWay and
// NcpBusySeen False.
void ResetInputs();
// The input of the selected transaction over the selection's range, with
// the trace's line speed and medium: every mode and filter off but
// IncludeMediaTime, SampleWindow 4, OneWay as the selection holds it.
TAnalysisInput Input();

}  // namespace conv
