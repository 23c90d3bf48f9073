// Transport and application stages of the network stage: request and reply
// directions, the TCP header and the server ports it teaches, the IPX
// protocols, names from NetBIOS, SAP and DNS, repeat detection, and the
// server-port post-pass.
#include <string>

#include "engine/CommonData.h"
#include "engine/Ports.h"
#include "engine/ProcessNet.h"
#include "engine/Trace.h"

// Reads ports, sequence numbers, flags and request/reply direction out of the current frame into
// the shared NetDecode record, using 1-based frame positions. Decoders that meet a name put it in
// NameText with its address in NameKey and call AddName, so these two globals act as that method's
// arguments. DetectRepeats then compares the stored packet with earlier ones of its chain, while
// NetDecode and the frame bytes still belong to it. Ports learned from TCP connection requests
// collect in ServerPortSet. The post-pass walks stations, peers, transactions and packets and
// corrects directions with that set, so it has to run once the ports have been gathered.
TNetAddress NameKey;

namespace {

constexpr uint16_t kSyn = 0x02;
constexpr uint16_t kAck = 0x10;
constexpr uint16_t kSynFinRst = 0x07;
constexpr int kRepeatReach = 20;
constexpr int kNameHops = 16;       // compression pointers followed per name
constexpr size_t kNameChars = 41;

inline bool IsBlankOrControl(uint8_t c) { return c <= 0x20; }

// Bytes first..last of the frame as text.
std::string FrameText(int64_t first, int64_t last) {
  std::string s;
  for (int64_t k = first; k <= last; ++k) s.push_back(char(NetByte(k)));
  return s;
}

void TrimRight(std::string& s) {
  while (!s.empty() && IsBlankOrControl(uint8_t(s.back()))) s.pop_back();
}

void TrimLeft(std::string& s) {
  size_t i = 0;
  while (i < s.size() && IsBlankOrControl(uint8_t(s[i]))) ++i;
  s.erase(0, i);
}

bool PortKnown(uint16_t port) {
  return ServerPortList.FindName(port) != nullptr || BuiltInPortName(port) != nullptr;
}

// The name at pos as labels joined by ".", at most 41 characters. Pointers
// (relative to the message at d) are followed a bounded number of times;
// nothing outside d..end is read.
std::string ReadDnsName(int64_t pos, int64_t d, int64_t end) {
  std::string text;
  int hops = 0;
  while (pos >= d && pos <= end) {
    const uint8_t l = NetByte(pos);
    if (l == 0) break;
    // A pointer holds a 14-bit offset from the message start: C0 0C continues at d + 12. The hop
    // limit ends pointers that form a loop, and the loop condition rejects a target outside the
    // message.
    if ((l & 0xC0) == 0xC0) {
      if (pos + 1 > end || ++hops > kNameHops) break;
      pos = d + (int64_t(l & 0x3F) << 8 | NetByte(pos + 1));
      continue;
    }
    // Length bytes starting with bits 01 or 10 are neither label nor pointer; they end the name,
    // as does a label running past end, and the text gathered so far is kept.
    if ((l & 0xC0) != 0 || pos + l > end) break;
    if (!text.empty()) text.push_back('.');
    text += FrameText(pos + 1, pos + l);
    if (text.size() >= kNameChars) {
      text.resize(kNameChars);
      break;
    }
    pos += l + 1;
  }
  return text;
}

// The position after a name written in place at pos, or -1 when it runs
// past end or is malformed.
int64_t SkipDnsName(int64_t pos, int64_t end) {
  while (pos <= end) {
    const uint8_t l = NetByte(pos);
    if (l == 0) return pos + 1;
    // A pointer always ends a name in place, so just its two bytes are skipped and the target is
    // not visited.
    if ((l & 0xC0) == 0xC0) return pos + 2 <= end + 1 ? pos + 2 : -1;
    if ((l & 0xC0) != 0) return -1;
    pos += l + 1;
  }
  return -1;
}

void SapResponseNames() {
  const TNetDecode& n = NetDecode;
  const int64_t no = NetOffset;
  const int64_t cap = FrameRec.CapLen;
  // Entries of 64 bytes follow the 30-byte IPX header and a 2-byte operation field. A NetLength of
  // 96 therefore holds exactly one entry, at offset 32.
  for (int64_t rel = 32; rel + 64 <= n.NetLength; rel += 64) {
    const int64_t e = no + rel;
    if (e + 63 > cap) break;  // entry not captured whole
    std::string name;
    for (int64_t k = e + 2; k <= e + 42; ++k) {
      const uint8_t c = NetByte(k);
      if (c == 0) break;
      name.push_back(char(c));
    }
    uint8_t key[10];
    // Bytes 50 to 59 of the entry are network (4) and node (6), which together form the 10-byte
    // IPX address used as key.
    for (int k = 0; k < 10; ++k) key[k] = NetByte(e + 50 + k);
    NameText = name;
    NameKey.Assign(key, 10);
    AddName();
    // The low byte of the hop count. At one hop the advertised server is taken to be the sender
    // itself, so the name is also filed under the frame's source MAC address.
    if (NetByte(e + 63) == 1) {
      NameText = name;
      NameKey.Assign(FrameDecode.Source.Data(), FrameDecode.Source.Size());
      AddName();
    }
  }
}

// Only adds a flag and never clears the opposite one, so two calls that disagree leave both bits
// set. The post-pass clears explicitly for that reason.
void SetDirection(bool reply) { NetDecode.Flags |= reply ? pkReply : pkRequest; }

}  // namespace

// ---- Names ---------------------------------------------------------------------------------

void AddName() {
  if (NameText.size() > kNameChars) NameText.resize(kNameChars);
  // An empty name, registered first, would block the real one.
  if (NameText.empty() || NameKey.Empty()) return;
  // The first name registered for an address wins. Checking before the insert also keeps
  // duplicates from adding unused NameHeads records.
  if (NameTreeFind(NameKey.Data(), NameKey.Size()) != nullptr) return;
  TNameNode* node = NameTreeInsert(NameKey.Data(), NameKey.Size());
  const int32_t i = ObjectList.NameHeads.Add();
  ObjectList.NameHeads[i].FName.Assign(NameText);
  node->NameIndex = i;
}

void NetBiosLlcNameStage() {
  const int64_t no = NetOffset;
  // The byte before the network data is the LLC control field; both low bits set mark an
  // unnumbered frame. Other frame types are ignored.
  if ((NetByte(no - 1) & 3) != 3) return;
  const uint8_t command = NetByte(no + 4);
  if (command != 0x01 && command != 0x08) return;
  // The sixteen name bytes are padded, and the last may be a control code, so blanks and control
  // bytes are cut from both ends before the name is filed under the sender's MAC address.
  std::string name = FrameText(no + 28, no + 43);
  TrimRight(name);
  TrimLeft(name);
  NameText = name;
  NameKey.Assign(FrameDecode.Source.Data(), FrameDecode.Source.Size());
  AddName();
}

// ---- IP transports -------------------------------------------------------------------------

void DecodeIcmpFields(int32_t t) {
  TNetDecode& n = NetDecode;
  const uint8_t type = NetByte(t);
  const uint8_t code = NetByte(t + 1);
  // Type and code share the Window field, with the code in the high byte: type 3 with code 1 is
  // stored as 0x0103.
  n.Window = uint16_t(code << 8 | type);
  switch (type) {
    case 8:
    case 0:
      SetDirection(type == 0);
      n.Seq = NetWord(t + 6);
      break;
    // Errors, advertisements and answers count as replies; a type not listed here falls to the
    // default and counts as a request. Only the echo pair above carries a sequence number into
    // Seq.
    case 3: case 4: case 5: case 9: case 11: case 12: case 14: case 16: case 18: case 34: case 36:
      SetDirection(true);
      break;
    default:
      SetDirection(false);
      break;
  }
}

void DecideTcpUdpDirection() {
  const uint16_t src = NetDecode.SrcPort;
  const uint16_t dst = NetDecode.DstPort;
  // With a port below 1024 involved, the lower port is taken as the server: 80 to 1025 is a reply,
  // 1025 to 80 a request. Equal ports say nothing, so no direction is set.
  if (src < 1024 || dst < 1024) {
    if (src != dst) SetDirection(src < dst);
    return;
  }
  // The destination is tested first, so a packet between two known ports counts as a request.
  if (PortKnown(dst)) {
    SetDirection(false);
  } else if (PortKnown(src)) {
    SetDirection(true);
  } else if (src != dst) {
    SetDirection(src < dst);
  }
}

void DecodeTcpHeader(int32_t t) {
  TNetDecode& n = NetDecode;
  n.Seq = NetLong(t + 4);
  n.Ack = NetLong(t + 8);
  const uint8_t dataOffset = NetByte(t + 12) >> 4;
  // The header length is counted in 32-bit words. The largest value, 15, gives 60 bytes and fits
  // the field.
  n.TransHdrLen = uint8_t(dataOffset * 4);
  n.TcpFlags = NetByte(t + 13);
  n.Window = NetWord(t + 14);
  n.TcpHeaderRead = true;
  if (n.TcpFlags & kSyn) {
    // A SYN without ACK opens a connection, so its destination is a server port. Ports below 1024
    // need no learning, and source port 20 is left out because active FTP data connections run
    // from the server to a client port.
    if ((n.TcpFlags & kAck) == 0 && n.DstPort >= 1024 && n.SrcPort != 20) ServerPortSet.set(n.DstPort);
    // Options exist only past the 20-byte header.
    if (dataOffset >= 6 && NetByte(t + 20) == 2) n.Mss = NetWord(t + 22);
  }
}

void ApplyUdpPortRules(int32_t t) {
  TNetDecode& n = NetDecode;
  auto on = [&](uint16_t port) { return n.SrcPort == port || n.DstPort == port; };
  // Name service traffic often uses port 137 at both ends, which the port comparison leaves
  // undecided; the response bit in the message header settles it.
  if (on(137)) SetDirection((NetByte(t + 10) & 0x80) != 0);
  if (on(161)) {
    // A fixed position rather than a full parse: the PDU tag lies here when the SNMP lengths take
    // one byte each and the community has six characters (8 UDP + 2 + 3 + 2 + 6 = 21). Any other
    // value at this place leaves the direction alone.
    const uint8_t pdu = NetByte(t + 21);
    if (pdu == 0xA0 || pdu == 0xA1) SetDirection(false);
    if (pdu == 0xA2) SetDirection(true);
  }
  if (on(53)) {
    const bool reply = (NetByte(t + 10) & 0x80) != 0;
    SetDirection(reply);
    if (reply) DnsAnswerWalk(t + 8, DatagramEnd());
  }
}

// Registers the address records of a DNS reply. Here d is the first byte of the message and end
// the last readable one, inclusive. Any record that would cross end stops the walk, while names
// already added stay.
void DnsAnswerWalk(int32_t d, int32_t end) {
  if (int64_t(d) + 11 > end) return;
  // Only the low bytes of the two counts are read, which limits each loop to 255 rounds.
  const int questions = NetByte(d + 5);
  const int answers = NetByte(d + 7);
  int64_t p = int64_t(d) + 12;
  for (int i = 0; i < questions; ++i) {
    do {
      if (++p > end) return;
    } while (NetByte(p) != 0);
    // Steps over the terminating zero, the type and the class (1 + 2 + 2) to the next question.
    p += 5;
  }
  for (int i = 0; i < answers; ++i) {
    if (p + 1 > end) return;
    int64_t target;
    // The name's position is kept in target while p moves on to the fixed fields. The text is read
    // later, and only for records that need it.
    if ((NetByte(p) & 0xC0) == 0xC0) {
      target = d + (int64_t(NetByte(p) & 0x3F) << 8 | NetByte(p + 1));
      p += 2;
    } else {
      target = p;
      p = SkipDnsName(p, end);
      if (p < 0) return;
    }
    // Type, class, time to live and data length take ten bytes, p to p + 9.
    if (p + 9 > end) return;
    const uint16_t type = NetWord(p);
    const uint16_t cls = NetWord(p + 2);
    const uint16_t dataLen = NetWord(p + 8);
    if (type == 1 && cls == 1 && dataLen == 4) {
      if (p + 13 > end) return;
      NameText = ReadDnsName(target, d, end);
      p += 10;
      uint8_t addr[4];
      for (int k = 0; k < 4; ++k) addr[k] = NetByte(p + k);
      NameKey.Assign(addr, 4);
      p += 4;
      AddName();
    } else {
      // Other records are skipped whole: an alias with 20 data bytes moves p on by 30. In an alias
      // chain the address is thus filed under the name that owns the address record.
      p += 10 + int64_t(dataLen);
    }
  }
}

void MarkTcpResetAndZeroWindow(TPacket& p) {
  if (p.FTcpFlags & 0x04) p.FFlags |= pkTcpReset;
  // SYN, FIN and RST segments are exempt, since a window of 0 there does not mean a receiver with
  // a full buffer.
  if ((p.FTcpFlags & kSynFinRst) == 0 && p.FWindow == 0) p.FFlags |= pkZeroWindow;
}

// ---- IPX transports --------------------------------------------------------------------------

void DecodeIpxTransport() {
  TNetDecode& n = NetDecode;
  // First byte after the 30-byte IPX header; the offsets below count from here.
  const int64_t x = int64_t(NetOffset) + 30;
  switch (n.Code) {
    case pcSmb:
      if (n.SrcPort == 0x0550) SetDirection(true);
      if (n.SrcPort == 0x0552) SetDirection(false);
      n.Seq = NetWord(x + 30);
      break;
    case pcNcp: {
      bool direction = true;
      switch (NetWord(x)) {
        case 0x2222:
          SetDirection(false);
          n.Function = NetByte(x + 6);
          if (n.Function == 0x48) n.Flags |= pkRead;
          if (n.Function == 0x49) n.Flags |= pkWrite;
          break;
        case 0x1111:
        case 0x5555: SetDirection(false); break;
        case 0x3333:
        case 0x9999: SetDirection(true); break;
        default: direction = false; break;
      }
      // Unrecognised packet types keep both Seq and direction untouched.
      if (direction) n.Seq = NetByte(x + 2);
      break;
    }
    case pcPBurst:
      n.Seq = NetWord(x + 20);
      n.Ack = NetWord(x + 22);
      SetDirection(n.Seq != n.Ack);
      // Read and write are recognised only when the missing-data byte, which DetectRepeats reads
      // again, and the long at offset 28 are both zero.
      if (NetByte(x + 35) == 0 && NetLong(x + 28) == 0) {
        if (NetByte(x + 36) == 1) n.Flags |= pkRead;
        if (NetByte(x + 36) == 2) n.Flags |= pkWrite;
      }
      break;
    case pcSpx:
    case pcSpxII:
      n.TransHdrLen = 12;
      SetDirection((NetByte(x) & 0x80) != 0);
      // The connection IDs replace the socket numbers as ports, which keeps several connections
      // between the same sockets apart.
      n.SrcPort = NetWord(x + 2);
      n.DstPort = NetWord(x + 4);
      n.Seq = NetWord(x + 6);
      n.Ack = NetWord(x + 8);
      break;
    case pcNetBios: {
      const uint8_t s = NetByte(x + 1);
      if (s != 2 && s != 4) SetDirection((NetByte(x) & 0x80) != 0);
      // These fields are stored low byte first, unlike the SPX ones: bytes 34 12 give 0x1234.
      n.SrcPort = uint16_t(NetByte(x + 3) << 8 | NetByte(x + 2));
      n.DstPort = uint16_t(NetByte(x + 5) << 8 | NetByte(x + 4));
      n.Seq = uint32_t(NetByte(x + 7) << 8 | NetByte(x + 6));
      n.Ack = uint32_t(NetByte(x + 15) << 8 | NetByte(x + 14));
      if (s == 2 || s == 3) {
        std::string name = FrameText(x + 34, x + 49);
        TrimRight(name);
        NameText = name;
        // The key is the IPX source address, not the MAC address, so the name belongs to the
        // station even when a router forwarded the frame.
        NameKey = n.Source;
        AddName();
      }
      break;
    }
    case pcSap:
      if (n.DstPort != 0x0452) {
        SetDirection(false);
      } else {
        SetDirection(true);
        SapResponseNames();
      }
      break;
    default:
      break;
  }
}

// ---- Repeat detection ------------------------------------------------------------------------

namespace {

inline bool CarriesSynFinRst(const TPacket& p) { return (p.FTcpFlags & kSynFinRst) != 0; }

// Walks back from q (the last real packet before p) over at most 20 links,
// counting every link but comparing only real packets; a packet with no
// predecessor is compared only when it is q. Returns the distance of the
// first match, or 0.
template <class Match>
int WalkBack(const TPacket& p, int32_t q, Match&& match, int32_t& found) {
  // The distance counts inserted records too: with one of them between p and q, a match at q
  // returns 2. No result exceeds 20, so it fits the byte in FRepeatDistance.
  int d = 1;
  int32_t i = p.FPrev;
  while (i != q) {
    if (!PacketList.Has(i) || ++d > kRepeatReach) return 0;
    i = PacketList[i].FPrev;
  }
  for (;;) {
    const TPacket& r = PacketList[i];
    if (!IsInsertedRecord(r) && match(r)) {
      found = i;
      return d;
    }
    const int32_t next = r.FPrev;
    if (!PacketList.Has(next) || ++d > kRepeatReach) return 0;
    if (PacketList[next].FPrev == NoLink) return 0;
    i = next;
  }
}

}  // namespace

// Marks packet pi as a retransmission or as a copy seen again after routing; q is the last real
// packet before it, or NoLink. The Packet Burst case reads the frame itself, so this must run
// before the next frame is loaded.
void DetectRepeats(int32_t /*trans*/, int32_t pi, int32_t q) {
  TPacket& p = PacketList[pi];
  const TNetDecode& n = NetDecode;
  const bool toGroup = (p.FFlags & pkToGroup) != 0;
  const TPacket* qp = q != NoLink ? &PacketList[q] : nullptr;
  int32_t found = NoLink;
  switch (n.Code) {
    case pcNcp:
    case pcSpx:
      if (qp == nullptr || toGroup) return;
      if ((p.FFlags & pkRequest) && (qp->FFlags & pkRequest) && qp->FSeq == p.FSeq) {
        // A router raises the IPX hop count, so the same request with more hops is a forwarded
        // copy and not a resend.
        if (p.FHops > qp->FHops) {
          // NCP sequence numbers are a single byte and come round again, so an equal number must
          // also match in function and lie close in time.
          p.FFlags |= pkLocallyRouted;
        } else if (n.Code == pcSpx ||
                   (p.FTime - qp->FTime < 10000000.0 && p.FFunction == qp->FFunction)) {
          p.FFlags |= pkRetransmission;
        }
      }
      break;
    case pcSpxII: {
      if (qp == nullptr || toGroup || (p.FFlags & pkRequest) == 0) return;
      const int d = WalkBack(p, q, [&](const TPacket& r) { return r.FSeq == p.FSeq && (r.FFlags & pkRequest); }, found);
      if (d == 0) return;
      p.FRepeatDistance = uint8_t(d);
      p.FFlags |= p.FHops > PacketList[found].FHops ? pkLocallyRouted : pkRetransmission;
      break;
    }
    case pcPBurst: {
      if (toGroup) return;
      if (qp != nullptr && p.FHops > qp->FHops && qp->FSeq == p.FSeq) {
        p.FFlags |= pkLocallyRouted;
        return;
      }
      const uint8_t missing = NetByte(int64_t(NetOffset) + 30 + 35);
      if (missing != 0) {
        p.FFlags |= pkRetransmission;
        // FFunction takes the nonzero missing-data byte for this protocol; a repeated read request
        // stores 0 instead.
        p.FFunction = missing;
      } else if (qp != nullptr && p.FSeq == qp->FSeq && (p.FFlags & pkRequest) && (p.FFlags & pkRead)) {
        p.FFlags |= pkRetransmission;
        p.FFunction = 0;
      }
      break;
    }
    case pcTcp: {
      // A packet acknowledging less than its predecessor is not compared.
      if (qp == nullptr || p.FAck < qp->FAck) return;
      const int d = WalkBack(p, q, [&](const TPacket& r) {
        if (r.FSeq != p.FSeq) return false;
        // A bare acknowledgment uses up no sequence number, so several in a row normally share one
        // and are no repeats. It counts only if the earlier packet has a higher FHops, which
        // points to a routed copy.
        return PayloadLength(r) + (CarriesSynFinRst(r) ? 1 : 0) != 0 || r.FHops > p.FHops;
      }, found);
      if (d == 0) return;
      const TPacket& r = PacketList[found];
      p.FRepeatDistance = uint8_t(d);
      // The test runs opposite to the IPX cases: here the later copy has the lower FHops.
      if (p.FHops < r.FHops) {
        p.FFlags |= pkLocallyRouted;
      } else if (CarriesSynFinRst(p) == CarriesSynFinRst(r)) {
        // When only one of the two carries SYN, FIN or RST, the distance stays recorded but no
        // flag is set.
        p.FFlags |= pkRetransmission;
      }
      break;
    }
    default:
      break;
  }
}

// ---- Server-port post-pass -------------------------------------------------------------------

void MarkServerPortTransactions(TNetPeer& peer) {
  const int32_t heads = ObjectList.TransHeads.Count();
  const int32_t packets = PacketList.Count();
  int32_t t = peer.FFirstTrans;
  // The record count bounds the loop, so a chain that links back to itself still ends. The packet
  // and peer loops use the same guard.
  for (int32_t n = 0; ObjectList.TransHeads.Has(t) && n < heads; ++n) {
    const TTransHead& h = ObjectList.TransHeads[t];
    // Taken before the checks below, whose continue statements would otherwise repeat this
    // transaction forever.
    t = h.FNext;
    // Only TCP and UDP ports are server ports.
    if (h.FProtocol != pcTcp && h.FProtocol != pcUdp) continue;
    const bool toServer = ServerPortSet.test(h.FDstPort);
    const bool fromServer = ServerPortSet.test(h.FSrcPort);
    if (!toServer && !fromServer) continue;
    int32_t i = h.FFirstPacket;
    for (int32_t k = 0; PacketList.Has(i) && k < packets; ++k) {
      TPacket& p = PacketList[i];
      // Replaces the guess made while decoding: 2000 to 5000, both unknown, was marked a reply
      // because the lower port counted as server, but becomes a request once 5000 is learned. If
      // both ports are in the set, the next line runs last and the packet ends as a reply.
      if (toServer) p.FFlags = (p.FFlags & ~pkReply) | pkRequest;
      if (fromServer) p.FFlags = (p.FFlags & ~pkRequest) | pkReply;
      i = p.FNext;
    }
  }
}

void MarkServerPortPeers(TNetStationNode& station) {
  const int32_t peers = ObjectList.NetPeers.Count();
  int32_t i = station.FirstPeer;
  for (int32_t n = 0; ObjectList.NetPeers.Has(i) && n < peers; ++n) {
    TNetPeer& peer = ObjectList.NetPeers[i];
    // A peer record without an address ends the walk, even if further links follow.
    if (peer.FAddress.Empty()) break;
    MarkServerPortTransactions(peer);
    i = peer.FNext;
  }
}

void MarkServerPortTree(TNetStationNode* node) {
  // Down the right spine iteratively: recursion only as deep as the left height.
  while (node != nullptr && node != NetTreeNil) {
    MarkServerPortTree(node->Left);
    // Only stations seen as a source have their peers visited.
    if (node->Role & rbSource) MarkServerPortPeers(*node);
    node = node->Right;
  }
}

// The tree hangs from the head node's right link; the head itself is no station.
void MarkServerPortTree() { MarkServerPortTree(NetTreeHead->Right); }
