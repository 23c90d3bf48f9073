#pragma once
// Network and transport payloads for the frame builder: IPv4 with TCP, UDP
// and ICMP (checksums computed unless a test forces one), DNS messages, and
// the IPX protocols (NCP, Packet Burst, SPX, NetBIOS, SAP).
#include <cstdint>
#include <string>
#include <vector>

#include "tests/common/builders/FrameBuilder.h"

namespace frames {

constexpr uint32_t IpAddr(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  return uint32_t(a) << 24 | uint32_t(b) << 16 | uint32_t(c) << 8 | d;
}
TBytes IpBytes(uint32_t addr);

// ---- IPv4 -----------------------------------------------------------------------------
struct TIpHeader {
  uint32_t Src = IpAddr(10, 0, 0, 1);
  uint32_t Dst = IpAddr(10, 0, 0, 2);
  uint8_t Protocol = 17;
  uint16_t Id = 1;
  uint16_t FragField = 0;     // flags (MF 0x2000) and offset in 8-byte units
  uint8_t Ttl = 64;
  uint8_t HeaderWords = 5;    // IHL; options beyond 5 words are zero bytes
  int TotalLength = -1;       // -1: header + payload
  int Checksum = -1;          // -1: computed
};
TBytes Ipv4(const TIpHeader& h, const TBytes& payload);

constexpr uint8_t kFin = 0x01, kSyn = 0x02, kRst = 0x04, kPsh = 0x08, kAckFlag = 0x10;
struct TTcpHeader {
  uint16_t SrcPort = 1025;
  uint16_t DstPort = 80;
  uint32_t Seq = 0;
  uint32_t Ack = 0;
  uint8_t Flags = kAckFlag;
  uint16_t Window = 8192;
  TBytes Options;             // padded to a multiple of 4
  int Checksum = -1;          // -1: computed over ip's pseudo header
};
// The whole IP datagram (protocol 6) with the segment.
TBytes IpTcp(TIpHeader ip, const TTcpHeader& h, const TBytes& data = {});
// The MSS option.
TBytes MssOption(uint16_t mss);

struct TUdpHeader {
  uint16_t SrcPort = 1025;
  uint16_t DstPort = 53;
  int Checksum = -1;          // -1: computed (0 sent as FFFF); 0: none
};
TBytes IpUdp(TIpHeader ip, const TUdpHeader& h, const TBytes& data = {});

// ICMP message: type, code, 4 bytes (echo id/sequence or unused), rest.
TBytes IpIcmp(TIpHeader ip, uint8_t type, uint8_t code, const TBytes& rest, uint16_t word1 = 0,
              uint16_t word2 = 0);

// Ones'-complement sum over bytes, folded.
uint16_t OnesSum(const TBytes& b, uint32_t start = 0);

// Ethernet II frame of the datagram, padded to 60 bytes and followed by a
// 4-byte FCS, so the datagram counts as captured whole.
TBytes EtherIp(const TBytes& datagram, const TMac& dst = Mac(0x0000'0C00'0002),
               const TMac& src = Mac(0x0000'0C00'0001));
// The same for an IPX packet (Ethernet II type 8137).
TBytes EtherIpx(const TBytes& ipx, const TMac& dst = Mac(0x0000'1B00'0002),
                const TMac& src = Mac(0x0000'1B00'0001));

// ---- DNS ------------------------------------------------------------------------------
TBytes DnsName(const std::string& dotted);      // labels, ending in 0
TBytes DnsPointer(uint16_t offset);             // C0 | offset
struct TDnsRecord {
  TBytes Owner;               // encoded name or pointer
  uint16_t Type = 1;
  uint16_t Class = 1;
  TBytes Data;
};
// Header (id 1, counts from the lists), then questions (encoded names,
// type A class IN), then answers.
TBytes DnsMessage(bool response, const std::vector<TBytes>& questions,
                  const std::vector<TDnsRecord>& answers);

// ---- IPX payloads -------------------------------------------------------------------------
// NCP: request type, sequence, connection, task, connection high, then
// function (requests) or completion code (replies) and the rest.
TBytes Ncp(uint16_t requestType, uint8_t seq, uint8_t function, const TBytes& rest = {});
// SPX header: connection control, datastream type, source and destination
// connection ids, sequence, acknowledgement, allocation.
TBytes Spx(uint8_t connectionControl, uint16_t srcConn, uint16_t dstConn, uint16_t seq, uint16_t ack,
           const TBytes& rest = {});
// Packet Burst: 7777 header with burst sequence and ack at +20/+22, burst
// offset at +28, missing-fragment count at +35 and function at +36.
TBytes PacketBurst(uint16_t seq, uint16_t ack, uint32_t burstOffset, uint8_t missing, uint8_t function);
// NetBIOS over IPX: connection control, datastream type S, connection ids
// (little-endian), sequence, and the 16-byte name at +34.
TBytes NetBiosIpx(uint8_t control, uint8_t stream, uint16_t srcConn, uint16_t dstConn, uint16_t seq,
                  const std::string& name);
struct TSapEntry {
  std::string Name;           // written into the 48-byte field, cut to fit
  uint32_t Net = 0;
  TMac Node{};
  uint16_t Socket = 0x0451;
  uint16_t Hops = 2;
};
TBytes SapResponse(const std::vector<TSapEntry>& entries);

}  // namespace frames
