// Transport and application stages: directions, TCP header and learned
// server ports, the post-pass, names from DNS, SAP and NetBIOS, and repeats.
#include <gtest/gtest.h>

#include <string>

#include "tests/engine/ProcessNetTestKit.h"

using namespace frames;
using namespace netkit;

namespace {

// Builds raw Ethernet frames byte by byte, feeds them to frames::Decode and checks what the
// decoder records: packet flags, learned server ports, MSS values, station names and repeat
// distances. The helpers here fill protocol headers, and the kit wraps them into frames. Decoding
// leaves its results in shared tables (PacketList, ObjectList, ServerPortSet), so each case calls
// BeginNetRead before its first Decode and reads the tables afterwards. Packets are looked up by
// frame number, which starts at 1. The server port pass is a separate step that must run after the
// frames it marks have been decoded.
constexpr uint32_t kA = IpAddr(10, 0, 0, 1);
constexpr uint32_t kB = IpAddr(10, 0, 0, 2);
// Masking with both bits means a result of 0 says that no direction was set, which the equal-port
// cases expect.
constexpr uint32_t kDir = pkRequest | pkReply;

// The addresses keep the TIpHeader defaults, which put these frames in the peer kA to kB that the
// post-pass test looks up.
TIpHeader Ip(uint16_t id = 1, uint8_t ttl = 64) {
  TIpHeader h;
  h.Id = id;
  h.Ttl = ttl;
  return h;
}

TBytes Udp(uint16_t sp, uint16_t dp, const TBytes& data = TBytes(12, 0)) {
  return EtherIp(IpUdp(Ip(), {sp, dp}, data));
}

// `len` counts payload bytes of 0x61. The IP id is fixed at 1, so two calls with equal arguments
// give identical frames, and the repeat tests can vary a single field such as the TTL.
TBytes Tcp(uint16_t sp, uint16_t dp, uint8_t flags, const TBytes& options = {}, uint16_t window = 8192,
           uint32_t seq = 0, size_t len = 0, uint8_t ttl = 64, uint32_t ack = 0) {
  TTcpHeader t;
  t.SrcPort = sp;
  t.DstPort = dp;
  t.Flags = flags;
  t.Options = options;
  t.Window = window;
  t.Seq = seq;
  t.Ack = ack;
  return EtherIp(IpTcp(Ip(1, ttl), t, TBytes(len, 0x61)));
}

const TMac kNodeA = Mac(0x0000'1B00'0001);
const TMac kNodeB = Mac(0x0000'1B00'0002);

// Both ends share network 0x10, so only the node numbers tell the two stations apart. A non-zero
// `captured` cuts the finished frame to that many bytes, after the headers were built for the
// whole payload; 0 keeps it complete.
TBytes IpxFrame(uint8_t type, uint16_t srcSocket, uint16_t dstSocket, const TBytes& payload, uint8_t hops = 0,
                size_t captured = 0) {
  TIpxHeader h;
  h.PacketType = type;
  h.TransportControl = hops;
  h.SrcNet = h.DstNet = 0x10;
  h.SrcNode = kNodeA;
  h.DstNode = kNodeB;
  h.SrcSocket = srcSocket;
  h.DstSocket = dstSocket;
  TBytes f = EtherIpx(Ipx(h, payload));
  if (captured) f.resize(captured);
  return f;
}

// A frame without a packet yields 0xDEAD instead of a null dereference.
uint32_t FlagsOfFrame(int32_t frameNo) {
  const TPacket* p = PacketOfFrame(frameNo);
  return p ? p->FFlags : 0xDEADu;
}

}  // namespace

// Ports known to belong to servers are expected to win over the comparison of port numbers. From
// 1433 to 1030 the destination is the smaller port, which alone would make a request, yet the case
// expects a reply because 1433 is known. Equal ports give no direction at all, whether low or
// high.
TEST(TransportStage, DirectionByPortsAndIcmpType) {
  const TBytes dnsQuery = DnsMessage(false, {DnsName("a.b")}, {});
  const TBytes dnsReply = DnsMessage(true, {DnsName("a.b")}, {});
  // T is the start of the UDP header. Its 8 bytes put payload index 13 at T+21.
  TBytes snmpGet(30, 0), snmpResponse(30, 0);
  snmpGet[13] = 0xA0;       // the PDU tag at T+21
  snmpResponse[13] = 0xA2;
  struct TCase {
    const char* Name;
    TBytes Frame;
    uint32_t Expected;
  };
  // Only the ICMP type varies; the code and the 20 body bytes stay zero, so the direction can come
  // from nothing else.
  auto icmp = [](uint8_t type) { return EtherIp(IpIcmp(Ip(), type, 0, TBytes(20, 0))); };
  const std::vector<TCase> cases = {
      {"DNS query", Udp(1030, 53, dnsQuery), pkRequest},
      {"DNS response", Udp(53, 1030, dnsReply), pkReply},
      {"larger unknown destination is a reply", Tcp(1025, 1026, kAckFlag), pkReply},
      {"smaller unknown destination is a request", Tcp(1026, 1025, kAckFlag), pkRequest},
      {"known destination port", Tcp(5000, 1433, kAckFlag), pkRequest},
      {"known source port", Tcp(1433, 1030, kAckFlag), pkReply},
      {"equal low ports", Tcp(80, 80, kAckFlag), 0},
      {"equal high ports", Udp(3000, 3000), 0},
      {"SNMP get from a high port", Udp(1161, 161, snmpGet), pkRequest},
      {"SNMP response to a high port", Udp(161, 1161, snmpResponse), pkReply},
      {"echo request", icmp(8), pkRequest},
      {"echo reply", icmp(0), pkReply},
      {"timestamp", icmp(13), pkRequest},
      {"timestamp reply", icmp(14), pkReply},
      {"unreachable", icmp(3), pkReply},
      {"type 40", icmp(40), pkRequest},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    BeginNetRead();
    frames::Decode(c.Frame);
    EXPECT_EQ(FlagsOfFrame(1) & kDir, c.Expected);
  }
}

TEST(TransportStage, NameServiceRulesApplyToUdpOnly) {
  // Over TCP, T+10 is inside the TCP header: a query must not turn into a
  // reply, nor must answers be registered.
  BeginNetRead();
  TTcpHeader t;
  t.SrcPort = 53;
  t.DstPort = 1030;
  t.Window = 0x80FF;  // T+14: whatever; T+10 (ack) carries bit 7 below
  // The acknowledgment number occupies T+8 to T+11, so this value puts 0x80 at T+10. In a UDP
  // datagram that byte is the first flag byte of a DNS message, where bit 7 marks a response.
  t.Ack = 0x00008000;
  frames::Decode(EtherIp(IpTcp(Ip(), t, TBytes(40, 0))));
  EXPECT_EQ(FlagsOfFrame(1) & kDir, pkReply);  // port rule only
  EXPECT_TRUE(ObjectList.NameHeads.Empty());
}

// A port is learned only from a SYN without ACK, while the MSS is read from a SYN+ACK as well. An
// ACK alone gives neither, even if it carries the option. A SYN from port 20 teaches nothing,
// since there the server side opens the connection and the destination is the client's port.
TEST(TransportStage, SynTeachesServerPortsAndMss) {
  struct TCase {
    const char* Name;
    TBytes Frame;
    int Learned;  // -1 none
    uint16_t Mss;
  };
  // The four payload bytes directly follow a 20-byte TCP header. Putting 2, the kind number of the
  // MSS option, at offset 54 (14 Ethernet, 20 IP, 20 TCP) makes the data look like an option to a
  // parser that ignores the header length.
  TBytes noOptions = Tcp(3000, 5000, kSyn, {}, 8192, 0, 4);
  noOptions[14 + 20 + 20] = 2;  // a payload byte where an option would be
  const std::vector<TCase> cases = {
      {"SYN to 5000", Tcp(3000, 5000, kSyn, MssOption(1460)), 5000, 1460},
      {"SYN from port 20", Tcp(20, 5000, kSyn), -1, 0},
      {"SYN to port 80", Tcp(3000, 80, kSyn, MssOption(536)), -1, 536},
      {"SYN+ACK", Tcp(5000, 3000, kSyn | kAckFlag, MssOption(1460)), -1, 1460},
      {"no options: no MSS", noOptions, 5000, 0},
      {"ACK only", Tcp(3000, 5000, kAckFlag, MssOption(1460)), -1, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    BeginNetRead();
    frames::Decode(c.Frame);
    // The count is checked along with the bit, so an additional port learned by mistake, such as
    // the source port, fails the case.
    EXPECT_EQ(int(ServerPortSet.count()), c.Learned < 0 ? 0 : 1);
    if (c.Learned >= 0) {
      EXPECT_TRUE(ServerPortSet.test(size_t(c.Learned)));
    }
    EXPECT_EQ(PacketOfFrame(1)->FMss, c.Mss);
  }
}

// A window of 0 counts as a closed window only on a segment without RST, SYN or FIN. With RST the
// reset flag is expected alone, and with SYN or FIN neither flag is set.
TEST(TransportStage, ResetAndZeroWindowFlags) {
  struct TCase {
    uint8_t Flags;
    uint16_t Window;
    uint32_t Expected;
  };
  const std::vector<TCase> cases = {
      {kRst | kAckFlag, 0, pkTcpReset},
      {kAckFlag, 0, pkZeroWindow},
      {kSyn, 0, 0},
      {kFin | kAckFlag, 0, 0},
      {kAckFlag, 100, 0},
  };
  for (const TCase& c : cases) {
    BeginNetRead();
    frames::Decode(Tcp(1025, 80, c.Flags, {}, c.Window));
    EXPECT_EQ(FlagsOfFrame(1) & (pkTcpReset | pkZeroWindow), c.Expected) << int(c.Flags);
  }
}

// By port numbers alone, 3000 to 5000 would be a reply because the unknown destination is the
// larger port. The SYN teaches 5000 as a server port, and after MarkServerPortTree that whole
// direction must be requests and the opposite one replies.
TEST(TransportStage, ServerPortPassMarksTcpAndUdpOnly) {
  BeginNetRead();
  DecodeAll({
      Tcp(3000, 5000, kSyn, {}, 8192, 100),
      [] {
        // Swapping the addresses as well as the ports files this answer under the peer kB to kA,
        // which is checked separately below.
        TIpHeader back = Ip();
        std::swap(back.Src, back.Dst);
        TTcpHeader t;
        t.SrcPort = 5000;
        t.DstPort = 3000;
        t.Flags = kSyn | kAckFlag;
        return EtherIp(IpTcp(back, t), Mac(0x0000'0C00'0001), Mac(0x0000'0C00'0002));
      }(),
      Tcp(3000, 5000, kAckFlag, {}, 8192, 101, 10),
      Tcp(3000, 5000, kAckFlag, {}, 8192, 200, 10),  // a gap: placeholder first
      EtherIp(IpIcmp(Ip(), 8, 0, TBytes(20, 0))),
      IpxFrame(5, 0x4003, 0x8060, Spx(0x80, 1, 5000, 0, 0)),
  });
  // These bits would make the pass mark the ICMP and SPX connections too if it looked at their
  // port fields without checking the protocol.
  ServerPortSet.set(0);     // ICMP's ports
  ServerPortSet.set(1);     // the SPX connection's source id
  MarkServerPortTree();
  // TCP and ICMP between the same two addresses are separate transports of one peer, in order of
  // arrival: index 0 is TCP, index 1 is ICMP. The size is asserted first because both are indexed
  // below.
  const std::vector<int32_t> trans = TransOf(kA, kB);
  ASSERT_EQ(trans.size(), 2u);
  int placeholders = 0;
  // The chain includes the placeholder inserted for the gap: frame 3 ends at sequence 111 and
  // frame 4 starts at 200. The placeholder must get the direction as well.
  for (int32_t i : ChainOf(trans[0])) {
    const TPacket& p = PacketList[i];
    EXPECT_EQ(p.FFlags & kDir, pkRequest) << "frame " << p.FFrameNo;
    placeholders += IsPlaceholder(p.FFlags);
  }
  EXPECT_EQ(placeholders, 1);
  // The reply direction of frame 2 belongs to the peer B -> A.
  for (int32_t i : ChainOf(TransOf(kB, kA)[0])) EXPECT_EQ(PacketList[i].FFlags & kDir, pkReply);
  EXPECT_EQ(PacketList[ChainOf(trans[1])[0]].FFlags & kDir, pkRequest);  // ICMP echo untouched
  // IPX peers are found by network and node together, so the key is built from the network number
  // and node addresses that IpxFrame writes.
  const std::vector<int32_t> spx = TransOf(PeerOf(IpxKey(0x10, kNodeA), IpxKey(0x10, kNodeB)));
  EXPECT_EQ(PacketList[ChainOf(spx[0])[0]].FFlags & kDir, pkReply);  // SPX untouched
}

TEST(TransportStage, DnsAnswersNameTheirAddresses) {
  const std::string longName = std::string(20, 'a') + "." + std::string(24, 'b');  // 45 characters
  const std::string query = "www.example.com";
  // Question at offset 12; the CNAME's data (the canonical name) at a known offset.
  const TBytes q = DnsName(query);
  // The terms are the DNS header (12), the question name, its type and class (4), the owner
  // pointer (2) and the record's type, class, TTL and data length (10). The query name encodes to
  // 17 bytes, so the offset is 12 + 17 + 4 + 2 + 10 = 45.
  const uint16_t cnameData = uint16_t(12 + q.size() + 4 + 2 + 10);
  struct TCase {
    const char* Name;
    std::vector<TDnsRecord> Answers;
    std::vector<std::pair<uint32_t, std::string>> Names;
  };
  // In type 0x0101 both bytes are 1, so a reader that tests only one of them would take the record
  // for an A record. An empty expected name means that the address must stay unnamed.
  const std::vector<TCase> cases = {
      {"A record", {{DnsPointer(12), 1, 1, IpBytes(kB)}}, {{kB, query}}},
      {"CNAME then A",
       {{DnsPointer(12), 5, 1, DnsName("host.example.com")}, {DnsPointer(cnameData), 1, 1, IpBytes(kB)}},
       {{kB, "host.example.com"}}},
      {"long name cut to 41", {{DnsName(longName), 1, 1, IpBytes(kB)}}, {{kB, longName.substr(0, 41)}}},
      {"first name wins",
       {{DnsPointer(12), 1, 1, IpBytes(kB)}, {DnsName("other.name"), 1, 1, IpBytes(kB)}}, {{kB, query}}},
      {"type 0x0101 is no A record", {{DnsPointer(12), 0x0101, 1, IpBytes(kB)}}, {{kB, ""}}},
      {"class CHAOS", {{DnsPointer(12), 1, 3, IpBytes(kB)}}, {{kB, ""}}},
      {"root name is ignored and the next name wins",
       {{DnsName(""), 1, 1, IpBytes(kB)}, {DnsPointer(12), 1, 1, IpBytes(kB)}}, {{kB, query}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    BeginNetRead();
    frames::Decode(Udp(53, 1030, DnsMessage(true, {q}, c.Answers)));
    for (const auto& [addr, name] : c.Names) EXPECT_EQ(NameOf(NetKey(addr)), name);
  }
}

TEST(TransportStage, HostileDnsMessagesStayInsideTheFrame) {
  // The flag bytes 0x81 0x80 mark a response, so the answers are looked at. The tail starts at
  // message offset 12, which is why a pointer of 0xC0, 12 there refers to itself. The counts fill
  // only the low bytes, so 255 is their maximum.
  auto message = [](std::initializer_list<uint8_t> tail, uint8_t questions, uint8_t answers) {
    TBytes m = {0, 1, 0x81, 0x80, 0, questions, 0, answers, 0, 0, 0, 0};
    m.insert(m.end(), tail);
    return m;
  };
  const std::vector<TBytes> messages = {
      // A pointer to itself as the owner of an A record.
      message({0xC0, 12, 0, 1, 0, 1, 0, 0, 0, 1, 0, 4, 10, 0, 0, 2}, 0, 1),
      // Two pointers pointing at each other.
      message({0xC0, 14, 0xC0, 12, 0, 1, 0, 1, 0, 0, 0, 1, 0, 4, 10, 0, 0, 2}, 0, 1),
      // Counts far beyond the data, a label running off the end.
      message({60, 'a', 'b'}, 255, 255),
      // A pointer far past the message.
      message({0xFF, 0xFF, 0, 1, 0, 1, 0, 0, 0, 1, 0, 4, 10, 0, 0, 2}, 0, 200),
      // A data length that jumps past the end.
      message({0xC0, 12, 0, 5, 0, 1, 0, 0, 0, 1, 0xFF, 0xFF}, 0, 3),
  };
  // Reaching the end of this loop is itself a result: following the first two messages' pointers
  // without a limit would never finish.
  for (const TBytes& m : messages) {
    BeginNetRead();
    TBytes f = Udp(53, 1030, m);
    frames::Decode(f);
    // The second argument states an original length 100 bytes above what is held, so the decoder
    // must bound its reads by the captured bytes and not by the stated length.
    frames::Decode(f, int(f.size()) + 100);  // captured short
  }
  // Names found inside such messages hold only bytes of the message.
  for (int32_t i = 0; i < ObjectList.NameHeads.Count(); ++i)
    EXPECT_LE(ObjectList.NameHeads[i].FName.Size(), 41u);
}

// Each server is keyed by the network and node inside its own entry. The sending station is keyed
// by its bare MAC address and takes the name of entry `two`, the only one whose last field is 1.
// Names of 45 characters are cut to 41, as for DNS.
TEST(TransportStage, SapResponsesNameServers) {
  const std::string longName(45, 'S');
  const TSapEntry one{"FS1", 0x20, Mac(0x0000'1B00'0101), 0x0451, 2};
  const TSapEntry two{longName, 0x30, Mac(0x0000'1B00'0202), 0x0451, 1};
  const TSapEntry three{"FS3", 0x40, Mac(0x0000'1B00'0303), 0x0451, 2};
  struct TCase {
    const char* Name;
    TBytes Frame;
    std::vector<std::string> Expected;  // names of one, two, three; MAC of the sender
  };
  // The capture limit used with this payload keeps 14 Ethernet, 30 IPX and 2 response type bytes,
  // two whole entries of 64 and 40 bytes of the third, 214 in all. Those 40 bytes hold the name
  // FS3 but end before the node address, so the third server must stay unnamed.
  TBytes three_ = SapResponse({one, two, three});
  const std::vector<TCase> cases = {
      {"two entries (IPX length 160)", IpxFrame(4, 0x0452, 0x0452, SapResponse({one, two})),
       {"FS1", longName.substr(0, 41), "", longName.substr(0, 41)}},
      {"third entry cut by the capture", IpxFrame(4, 0x0452, 0x0452, three_, 0, 14 + 30 + 2 + 64 * 2 + 40),
       {"FS1", longName.substr(0, 41), "", longName.substr(0, 41)}},
      {"query", IpxFrame(4, 0x0452, 0x4000, SapResponse({one})), {"", "", "", ""}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    BeginNetRead();
    frames::Decode(c.Frame);
    EXPECT_EQ(NameOf(IpxKey(0x20, one.Node)), c.Expected[0]);
    EXPECT_EQ(NameOf(IpxKey(0x30, two.Node)), c.Expected[1]);
    EXPECT_EQ(NameOf(IpxKey(0x40, three.Node)), c.Expected[2]);
    const TMac sender = Mac(0x0000'1B00'0001);
    EXPECT_EQ(NameOf(TBytes(sender.begin(), sender.end())), c.Expected[3]);
  }
}

// All three IPX frames come from the same node. The blank name must not occupy its place, the next
// one is stored without its trailing control byte, and the third must not replace it.
TEST(TransportStage, NetBiosNamesSkipBlankNames) {
  BeginNetRead();
  DecodeAll({
      IpxFrame(4, 0x0455, 0x0455, NetBiosIpx(0, 2, 0, 0, 0, "")),           // blanks only
      IpxFrame(4, 0x0455, 0x0455, NetBiosIpx(0, 2, 0, 0, 0, "SERVER1\x03")),  // trailing control
      IpxFrame(4, 0x0455, 0x0455, NetBiosIpx(0, 3, 0, 0, 0, "LATER")),
  });
  EXPECT_EQ(NameOf(IpxKey(0x10, kNodeA)), "SERVER1");

  // NetBIOS over LLC: add-name query, name at NetOffset + 28.
  BeginNetRead();
  // The 44 bytes are the 28 before the name plus the 16 of the name field.
  TBytes nb(44, 0);
  nb[4] = 0x01;
  // Exactly 16 characters, as the copy loop needs: 2 blanks, 11 letters, 3 blanks. Both the
  // leading and the trailing blanks must be trimmed.
  const std::string name = "  WORKSTATION   ";
  for (size_t i = 0; i < 16; ++i) nb[28 + i] = uint8_t(name[i]);
  const TMac src = Mac(0x0000'0C00'0009);
  frames::Decode(EthernetLlc(kBroadcast, src, 0xF0, 0xF0, 0x03, nb));
  EXPECT_EQ(NameOf(TBytes(src.begin(), src.end())), "WORKSTATION");
}

// A copy with a lower TTL or more hops counts as locally routed, and one with the same value as a
// retransmission. For NCP the sequence and function must both match, and the time matters too: 2
// seconds apart is a repeat, 11 seconds is not.
TEST(TransportStage, RepeatsAreMarked) {
  auto ncp = [](uint8_t seq, uint8_t function, uint8_t hops = 0) {
    return IpxFrame(17, 0x4003, 0x0451, Ncp(0x2222, seq, function), hops);
  };
  // The segment covers sequences 1000 to 1099. The two variants differ from it in the TTL or the
  // FIN bit alone, so a different verdict can come only from that field.
  const TBytes seg = Tcp(1025, 80, kAckFlag | kPsh, {}, 8192, 1000, 100);
  const TBytes lowerTtl = Tcp(1025, 80, kAckFlag | kPsh, {}, 8192, 1000, 100, 63);
  const TBytes withFin = Tcp(1025, 80, kAckFlag | kPsh | kFin, {}, 8192, 1000, 100);
  // A SYN (the chain's first packet is compared only as the direct
  // predecessor), seg, `between` other data segments, then seg again.
  auto copyAfter = [&](int between) {
    // The SYN at 999 takes one sequence number, so `seg` at 1000 follows without a gap, and the
    // fillers continue at 1100. A gap would insert a placeholder and shift the distances. With 19
    // fillers the last copy is 20 packets after the first; with 20 it is 21, beyond the search.
    std::vector<std::pair<TBytes, double>> list = {{Tcp(1025, 80, kSyn, {}, 8192, 999), 0}, {seg, 0}};
    for (int i = 0; i < between; ++i)
      list.push_back({Tcp(1025, 80, kAckFlag | kPsh, {}, 8192, 1100 + 100 * uint32_t(i), 100), 0.01 * (i + 1)});
    list.push_back({seg, 1});
    return list;
  };
  struct TCase {
    const char* Name;
    std::vector<std::pair<TBytes, double>> Frames;  // frame, time in seconds
    uint32_t Flag;     // expected on the last frame
    // Number of records back to the matching packet. The NCP cases and the plain SPX repeat leave
    // it 0 even when they are marked, and the FIN case has distance 1 although no flag is set.
    uint8_t Distance;
  };
  const std::vector<TCase> cases = {
      {"TCP retransmission", {{seg, 0}, {seg, 0.5}}, pkRetransmission, 1},
      {"TCP copy routed back", {{seg, 0}, {lowerTtl, 0.001}}, pkLocallyRouted, 1},
      {"TCP resent with FIN added is no retransmission", {{seg, 0}, {withFin, 0.5}}, 0, 1},
      {"TCP copy 20 packets back", copyAfter(19), pkRetransmission, 20},
      {"TCP copy 21 packets back is out of reach", copyAfter(20), 0, 0},
      {"TCP after an ack-only segment",
       {{Tcp(1025, 80, kSyn, {}, 8192, 999), 0}, {seg, 0.1}, {Tcp(1025, 80, kAckFlag, {}, 8192, 1100), 0.2}, {seg, 0.3}},
       pkRetransmission, 2},
      {"NCP again after 2 s", {{ncp(11, 0x48), 0}, {ncp(11, 0x48), 2}}, pkRetransmission, 0},
      {"NCP again after 11 s", {{ncp(11, 0x48), 0}, {ncp(11, 0x48), 11}}, 0, 0},
      {"NCP other function", {{ncp(11, 0x48), 0}, {ncp(11, 0x49), 2}}, 0, 0},
      {"NCP more hops", {{ncp(11, 0x48, 0), 0}, {ncp(11, 0x48, 1), 2}}, pkLocallyRouted, 0},
      // The chain's first packet is compared only as the direct predecessor.
      {"SPXII two back",
       {{IpxFrame(5, 0x4003, 0x8060, Spx(0x08, 1, 2, 6, 0)), 0},
        {IpxFrame(5, 0x4003, 0x8060, Spx(0x08, 1, 2, 7, 0)), 0},
        {IpxFrame(5, 0x4003, 0x8060, Spx(0x08, 1, 2, 8, 0)), 0.1},
        {IpxFrame(5, 0x4003, 0x8060, Spx(0x08, 1, 2, 7, 0)), 0.2}},
       pkRetransmission, 2},
      {"SPX same sequence", {{IpxFrame(5, 0x4003, 0x8060, Spx(0, 1, 2, 7, 0)), 0}, {IpxFrame(5, 0x4003, 0x8060, Spx(0, 1, 2, 7, 0)), 1}},
       pkRetransmission, 0},
      {"Packet Burst asking for missing fragments", {{IpxFrame(17, 0x4003, 0x0451, PacketBurst(5, 5, 0, 3, 1)), 0}},
       pkRetransmission, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    BeginNetRead();
    // Decode takes the time in microseconds, hence the factor for the seconds in the table.
    for (const auto& [f, s] : c.Frames) frames::Decode(f, -1, 0, s * 1e6);
    const TPacket* p = PacketOfFrame(int32_t(c.Frames.size()));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->FFlags & (pkRetransmission | pkLocallyRouted), c.Flag);
    EXPECT_EQ(p->FRepeatDistance, c.Distance);
    // The mark belongs on the later copy only; the original and the frames between must stay
    // unmarked.
    for (int32_t k = 1; k < int32_t(c.Frames.size()); ++k)
      EXPECT_EQ(FlagsOfFrame(k) & (pkRetransmission | pkLocallyRouted), 0u) << "frame " << k;
  }
  BeginNetRead();
  frames::Decode(IpxFrame(17, 0x4003, 0x0451, PacketBurst(5, 5, 0, 3, 1)));
  EXPECT_EQ(PacketOfFrame(1)->FFunction, 3);
}

// The ICMP error quotes the first 28 bytes of the datagram, its IP header and 8 bytes of TCP,
// which is enough to tie it to the connection. The record inserted for it counts in the distance,
// so the copy is 2 back although only one TCP segment precedes it.
TEST(TransportStage, RepeatDistanceCountsInsertedRecords) {
  BeginNetRead();
  TTcpHeader t;
  t.Seq = 1000;
  t.Flags = kAckFlag | kPsh;
  // The copy in frame 3 has IP id 42 instead of 41 but the same sequence and data, so it is a new
  // datagram resending the same bytes.
  const TBytes datagram = IpTcp(Ip(41), t, TBytes(100, 0x61));
  TIpHeader router;
  router.Src = IpAddr(10, 0, 0, 254);
  router.Dst = kA;
  router.Id = 77;
  DecodeAll({EtherIp(datagram),
             EtherIp(IpIcmp(router, 3, 4, TBytes(datagram.begin(), datagram.begin() + 28))),
             EtherIp(IpTcp(Ip(42), t, TBytes(100, 0x61)))});
  EXPECT_EQ(FlagsOfFrame(3) & pkRetransmission, pkRetransmission);
  EXPECT_EQ(PacketOfFrame(3)->FRepeatDistance, 2);
}
