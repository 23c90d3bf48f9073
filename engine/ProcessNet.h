#pragma once
// Network stage of ProcessFrame: IP and IPX frames become network stations,
// peers, transactions and packets; the transport and application stages run
// inside it (ProcessTransport.cpp). NetworkStage and NetBiosLlcNameStage,
// declared in ProcessTrace.h, are defined by these two files.
//
// Lookups beside the chains: a station's peers by address, a peer's
// transactions by ports and by code, a transaction's packets by IP
// identification and its last real packet are kept in hash indexes, so a
// frame costs the same however many peers, transactions and packets the trace
// holds. Each index answers exactly what a walk of the chain would.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/ProcessTrace.h"
#include "engine/Trace.h"
#include "engine/TraceModel.h"

// ---------------------------------------------------------------------------
// Packet values of the frame being decoded; copied into its TPacket.

struct TNetDecode {
  TNetAddress Source;
  TNetAddress Dest;
  TProtocolCode Code = pcOther;
  bool Ip = false;                    // family pfIp (else IPX or NetBIOS-IPX)
  TNetStationNode* SourceNode = nullptr;
  TNetStationNode* DestNode = nullptr;

  uint32_t Flags = 0;                 // pk* bits
  uint32_t Seq = 0;
  uint32_t Ack = 0;
  uint16_t Window = 0;
  uint16_t TcpFlags = 0;
  uint16_t Mss = 0;
  uint8_t Function = 0;
  uint8_t Hops = 0;
  uint16_t NetLength = 0;             // IP total length or IPX length
  uint16_t IpId = 0;
  uint16_t FragOffset = 0;            // bytes
  uint8_t NetHdrLen = 0;
  uint8_t TransHdrLen = 0;
  uint16_t SrcPort = 0;
  uint16_t DstPort = 0;

  int32_t HeaderLen = 0;              // IP header length H (0..60)
  bool WholeDatagram = false;         // captured whole: checksums may be tested
  bool MoreFragments = false;         // IP flag MF
  bool TcpHeaderRead = false;         // the TCP header of this frame was decoded
};

extern TNetDecode NetDecode;

// Ring of the ports of the last IP datagrams that carried TCP or UDP, for the
// later fragments of a datagram, which carry no transport header.
struct TFragmentEntry {
  uint16_t IpId = 0;
  uint16_t SrcPort = 0;
  uint16_t DstPort = 0;
};
constexpr int kFragmentSlots = 32;
extern TFragmentEntry FragmentTable[kFragmentSlots];
extern uint16_t FragmentIndex;

// ---------------------------------------------------------------------------
// Indexes beside the network chains.

// Open-addressing map from 63-bit keys to record indexes (NoLink = absent).
class TIndexMap {
 public:
  int32_t Find(uint64_t key) const;
  // Stores value unless the key has one; returns the value now stored.
  int32_t Insert(uint64_t key, int32_t value);
  void Assign(uint64_t key, int32_t value);
  void Clear();
  size_t Size() const { return FUsed; }

 private:
  static constexpr uint64_t kEmpty = ~uint64_t(0);
  struct TSlot {
    uint64_t Key = kEmpty;
    int32_t Value = NoLink;
  };
  size_t Locate(uint64_t key) const;
  void Grow();
  std::vector<TSlot, TBlockAllocator<TSlot>> FSlots;  // power-of-two size
  size_t FUsed = 0;
};

// Per transaction: its last real packet (never a placeholder or an inserted
// ICMP-error record) and the run of real packets sharing one IP
// identification that ends there.
struct TTransAux {
  int32_t LastReal = NoLink;
  uint16_t RunIpId = 0;
  bool Quoted = false;  // its packets are in the Quote index
  uint32_t RunGen = 0;
};

// An inserted ICMP-error record: it sits right after its parent, so the
// records of one appended packet form a tree whose preorder (newest child
// first) is their chain order. Up[j] is the 2^j-th ancestor.
struct TRecordInfo {
  int32_t Anchor = NoLink;  // the appended packet the records follow
  int32_t Depth = 0;
  int32_t Up[31] = {};
};

struct TNetIndexes {
  // (station, address) -> its first peer; (station, "") -> its last peer.
  TChainIndex Peers;
  // (peer, ports) -> first ported transaction; (peer, ports) -> first
  // unported one; (peer, code) -> first unported transaction. The first of
  // any code by ports is the earlier of the first two.
  TIndexMap PortedTrans;
  TIndexMap UnportedTrans;
  TIndexMap CodeTrans;
  std::vector<int32_t> PeerLastTrans;  // by peer
  std::vector<TTransAux, TBlockAllocator<TTransAux>> Trans;  // by transaction
  // IP transactions: (transaction, identification) -> the last packet with it
  // in chain order, placeholders and inserted records included. Only
  // transactions an ICMP error has quoted are entered (one walk of the chain
  // when first quoted), so a trace without such errors pays nothing per packet.
  TIndexMap Quote;
  // (transaction, fragment end) -> run in which a packet ends there; the
  // chain's first packet and the last real packet are not entered.
  TIndexMap FragEnds;
  TIndexMap RecordOf;  // packet -> index in Records
  std::vector<TRecordInfo> Records;
  uint32_t RunCounter = 0;
  // Store counts the indexes match; a difference rebuilds them from the model.
  int32_t PeerCount = -1;
  int32_t TransCount = -1;
  int32_t PacketCount = -1;
};
extern TNetIndexes NetIndexes;

// Name registration: AddName registers NameText (CommonData) under NameKey,
// the raw address (4 bytes IP, 6 MAC, 10 IPX), unless the key is named.
extern TNetAddress NameKey;
void AddName();

// ---------------------------------------------------------------------------
// Interfaces of the network layer

TProtocolCode IpProtocolCode(uint8_t protocol);
// Reads NetOffset and FrameRec.Data; a busy NCP reply adds pkNcpBusy to flags.
TProtocolCode IpxProtocolCode(uint8_t packetType, uint32_t& flags);
// Ones'-complement sum of the big-endian words of Data[start..start+len-1]
// (an odd last byte is the high byte of a word); bytes beyond the frame
// buffer count as zero.
uint16_t Checksum16(uint16_t start, uint16_t len, bool complement);
// A TNetPeer for the frame's destination with its first TTransHead (the
// frame's code and ports): the source station's first peer, or appended to
// the end of its chain.
void NewNetPeer(bool append);

// The first peer in the station's chain with this address, or NoLink: what a
// walk of the chain finds, through the index.
int32_t FindNetPeer(const TNetStationNode& station, const TNetAddress& address);

// Start of every read: FragmentTable cleared, FragmentIndex 0, and every
// index kept beside the network chains emptied.
void ResetNetworkDecoding();

// Post-pass after a full read: request and reply by the server-port set, for
// TCP and UDP transactions. The tree form visits node's subtree in key order.
void MarkServerPortTree(TNetStationNode* node);
void MarkServerPortTree();  // from the network tree's root
void MarkServerPortPeers(TNetStationNode& station);
void MarkServerPortTransactions(TNetPeer& peer);

// ---------------------------------------------------------------------------
// Between the network stage and the transport stages (ProcessTransport.cpp).
// Each works on NetDecode and FrameRec; t is the first byte of the IP payload.

void DecodeIcmpFields(int32_t t);
void DecideTcpUdpDirection();
void DecodeTcpHeader(int32_t t);
// NetBIOS name service, SNMP and DNS by port (UDP datagrams only).
void ApplyUdpPortRules(int32_t t);
// The IPX transport and application fields, after the IPX header.
void DecodeIpxTransport();
// After the packet is recorded: TCP reset and zero window.
void MarkTcpResetAndZeroWindow(TPacket& p);
// Repeat detection for packet index p of transaction trans; q is the last
// real packet before it (NoLink for the first packet of a chain).
void DetectRepeats(int32_t trans, int32_t p, int32_t q);
// DNS answer walk over the message at d, bounded by end (last byte usable).
void DnsAnswerWalk(int32_t d, int32_t end);
// The last byte of the frame the variable-length walks may read: the
// captured bytes, and for IP also the datagram's end.
int32_t DatagramEnd();

// Bytes of FrameRec.Data by 1-based position; outside the buffer they read 0.
inline uint8_t NetByte(int64_t k) {
  return k >= 1 && k < int64_t(sizeof FrameRec.Data) ? FrameRec.Data[k] : 0;
}
inline uint16_t NetWord(int64_t k) { return uint16_t(NetByte(k) << 8 | NetByte(k + 1)); }
// n bytes from position k into dst, the same way.
inline void NetBytes(int64_t k, uint8_t* dst, int n) {
  if (k >= 1 && k + n <= int64_t(sizeof FrameRec.Data)) {
    std::memcpy(dst, FrameRec.Data + k, size_t(n));
    return;
  }
  for (int i = 0; i < n; ++i) dst[i] = NetByte(k + i);
}
inline uint32_t NetLong(int64_t k) { return uint32_t(NetWord(k)) << 16 | NetWord(k + 2); }

// True for inserted ICMP-error records and placeholders.
inline bool IsInsertedRecord(const TPacket& p) {
  return IsPlaceholder(p.FFlags) || (p.FFlags & pkIcmpError) != 0;
}
// Payload of a packet: network length less both header lengths, never below 0.
int32_t PayloadLength(const TPacket& p);
