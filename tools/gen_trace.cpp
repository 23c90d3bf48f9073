// Synthetic Ethernet trace generator: TCP client/server sessions with
// retransmissions and resets, DNS, ICMP, ARP, IP fragments, and NetWare over
// IPX in all four encapsulations (NCP, SAP, RIP, SPX, NetBIOS). Writes snoop
// (big-endian, no FCS) or pcap. Deterministic for a given seed. With
// --medium tokenring the same traffic goes out as Token Ring frames: Ethernet
// types in SNAP, 802.2 frames as they are, raw IPX in LLC E0.
//
//   gen_trace [--frames N] [--clients N] [--servers N] [--seed N]
//             [--format snoop|pcap] [--medium ethernet|tokenring] [--errors] OUTPUT
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Settings for one run, filled from the command line by main. The generator copies them and reads
// only Clients, Servers and Errors from that copy. Frames, the output format and the medium are
// applied in main and TWriter, so they never change which packets a seed produces.
struct TOptions {
  int64_t Frames = 1000;
  int Clients = 40;
  int Servers = 8;
  uint32_t Seed = 1;
  bool Snoop = true;
  bool Errors = false;  // a few bad checksums and runts
  bool TokenRing = false;
  std::string Output;
};

void Put16(Bytes& b, uint16_t v) {
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}
void Put32(Bytes& b, uint32_t v) {
  Put16(b, uint16_t(v >> 16));
  Put16(b, uint16_t(v));
}
void PutBytes(Bytes& b, const uint8_t* p, size_t n) { b.insert(b.end(), p, p + n); }
// Overwrites two bytes already in the buffer. The packet builders use it to fill in a checksum
// once the rest is in place, so at + 1 must lie inside b.
void Set16(Bytes& b, size_t at, uint16_t v) {
  b[at] = uint8_t(v >> 8);
  b[at + 1] = uint8_t(v);
}

// Adds up big-endian 16-bit words without folding the carries, so a sum can continue over several
// pieces through the sum argument. An odd last byte counts as the high half of a word padded with
// zero, so each piece except the last must have an even length.
uint32_t SumWords(const uint8_t* p, size_t n, uint32_t sum = 0) {
  for (size_t i = 0; i + 1 < n; i += 2) sum += uint32_t(p[i] << 8 | p[i + 1]);
  if (n & 1) sum += uint32_t(p[n - 1] << 8);
  return sum;
}
// Turns a raw sum into the ones' complement Internet checksum. It loops because adding the carry
// can carry again: 0x1FFFF becomes 0x10000, then 0x0001, and the result is 0xFFFE.
uint16_t Fold(uint32_t sum) {
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return uint16_t(~sum);
}

struct THost {
  uint8_t Mac[6];
  uint8_t Ip[4];
  uint8_t IpxNet[4];
  int Encap;  // IPX encapsulation: 0 Ethernet II, 1 raw 802.3, 2 LLC, 3 SNAP
};

// Produces whole conversations from one random stream. Every draw moves that stream on, so adding,
// removing or reordering a draw changes all later traffic for the same seed.
class TGenerator {
 public:
  explicit TGenerator(const TOptions& o) : FOpt(o), FRng(o.Seed) {
    // Clients take the indexes from 0 and servers follow them; Client, Server and Dns rely on this
    // layout. The table does not grow after the constructor, so the references and index
    // subtractions in the sessions stay valid.
    for (int i = 0; i < o.Clients + o.Servers; ++i) FHosts.push_back(MakeHost(i));
    FTime = 1772442000ull * 1000000ull;  // 2026-03-02 09:00:00 UTC
  }

  std::vector<std::pair<uint64_t, Bytes>> FFrames;  // filled in bursts, drained by the writer

  // Sessions are not cut short, so FFrames may end up holding more than upTo frames; main drops
  // the surplus of the last burst. A target already reached generates nothing.
  void Generate(int64_t upTo) {
    while (int64_t(FFrames.size()) < upTo) Session();
  }

 private:
  TOptions FOpt;
  std::mt19937 FRng;
  std::vector<THost> FHosts;
  uint64_t FTime;
  uint16_t FIpId = 1;
  uint16_t FSpxConn = 0x100;

  // Both ends are inclusive. The standard fixes the numbers mt19937 yields but not how the
  // distribution maps them, so another standard library may give a different trace for the same
  // seed.
  int Rand(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(FRng); }
  bool Chance(int percent) { return Rand(0, 99) < percent; }

  THost MakeHost(int i) {
    THost h{};
    static const uint8_t ouis[][3] = {{0x00, 0x00, 0x0C}, {0x08, 0x00, 0x20}, {0x00, 0x60, 0x08}, {0x00, 0xA0, 0xC9}};
    const auto& oui = ouis[i % 4];
    h.Mac[0] = oui[0];
    h.Mac[1] = oui[1];
    h.Mac[2] = oui[2];
    h.Mac[3] = uint8_t(i >> 16);
    h.Mac[4] = uint8_t(i >> 8);
    h.Mac[5] = uint8_t(i);
    h.Ip[0] = 10;
    h.Ip[1] = uint8_t(1 + (i >> 16));
    h.Ip[2] = uint8_t(i >> 8);
    h.Ip[3] = uint8_t(1 + (i & 0xFF) % 254);
    h.IpxNet[3] = uint8_t(1 + i % 3);
    h.Encap = i % 4;
    return h;
  }
  const THost& Client() { return FHosts[size_t(Rand(0, FOpt.Clients - 1))]; }
  const THost& Server() { return FHosts[size_t(FOpt.Clients + Rand(0, FOpt.Servers - 1))]; }

  // Stamps the frame and queues it. The clock moves on by at least 50 microseconds per frame, so
  // the queue is already in time order and needs no sorting. Short frames are zero-padded to 60
  // bytes, the Ethernet minimum without the FCS.
  void Emit(Bytes frame) {
    FTime += uint64_t(Rand(50, 1900));
    if (frame.size() < 60) frame.resize(60, 0);
    FFrames.emplace_back(FTime, std::move(frame));
  }

  // ---- Ethernet / IP ---------------------------------------------------------
  static Bytes Ether(const uint8_t* dst, const uint8_t* src, uint16_t type) {
    Bytes b;
    PutBytes(b, dst, 6);
    PutBytes(b, src, 6);
    Put16(b, type);
    return b;
  }

  // Wraps a payload in an Ethernet header and a 20-byte IPv4 header without options. An id of 0
  // takes the next value of FIpId; Fragments passes its own so that all pieces share one.
  // fragField is the raw flags and offset word.
  Bytes Ip(const THost& s, const THost& d, uint8_t proto, const Bytes& payload, uint16_t fragField = 0,
           uint16_t id = 0) {
    Bytes b = Ether(d.Mac, s.Mac, 0x0800);
    const size_t ip = b.size();
    b.push_back(0x45);
    b.push_back(0);
    Put16(b, uint16_t(20 + payload.size()));
    Put16(b, id ? id : FIpId++);
    Put16(b, fragField);
    b.push_back(uint8_t(Rand(60, 128)));
    b.push_back(proto);
    Put16(b, 0);
    PutBytes(b, s.Ip, 4);
    PutBytes(b, d.Ip, 4);
    // The checksum field was written as zero above, because the sum runs over the whole header
    // including that field.
    Set16(b, ip + 10, Fold(SumWords(&b[ip], 20)));
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
  }

  // Computes the TCP or UDP checksum over the pseudo header (addresses, protocol, length) and the
  // segment, whose own checksum field must still be zero. With Errors set, about one in a hundred
  // is spoiled by the XOR. Without it Chance is not called, so the option also shifts the random
  // stream.
  uint16_t PseudoSum(const THost& s, const THost& d, uint8_t proto, const Bytes& seg) {
    uint32_t sum = SumWords(s.Ip, 4) + SumWords(d.Ip, 4) + proto + uint32_t(seg.size());
    uint16_t c = Fold(SumWords(seg.data(), seg.size(), sum));
    if (FOpt.Errors && Chance(1)) c ^= 0x5A5A;
    return c;
  }

  Bytes Tcp(const THost& s, const THost& d, uint16_t sp, uint16_t dp, uint32_t seq, uint32_t ack,
            uint8_t flags, size_t dataLen, uint16_t window = 8192) {
    Bytes t;
    Put16(t, sp);
    Put16(t, dp);
    Put32(t, seq);
    Put32(t, ack);
    const bool syn = flags & 0x02;
    // The high four bits give the header length in 32-bit words: 6 (24 bytes) for a SYN, which
    // carries the 4-byte maximum segment size option below, and 5 (20 bytes) otherwise.
    t.push_back(syn ? 0x60 : 0x50);
    t.push_back(flags);
    Put16(t, window);
    Put16(t, 0);
    Put16(t, 0);
    if (syn) {
      t.push_back(2);
      t.push_back(4);
      Put16(t, 1460);
    }
    for (size_t i = 0; i < dataLen; ++i) t.push_back(uint8_t('A' + i % 26));
    Set16(t, 16, PseudoSum(s, d, 6, t));
    return Ip(s, d, 6, t);
  }

  Bytes Udp(const THost& s, const THost& d, uint16_t sp, uint16_t dp, const Bytes& data) {
    Bytes u;
    Put16(u, sp);
    Put16(u, dp);
    Put16(u, uint16_t(8 + data.size()));
    Put16(u, 0);
    u.insert(u.end(), data.begin(), data.end());
    Set16(u, 6, PseudoSum(s, d, 17, u));
    return Ip(s, d, 17, u);
  }

  // ---- Sessions ----------------------------------------------------------------
  void Session() {
    // Each bound is a running total of percentages, so a kind's share is the difference from the
    // bound before it: TCP 45, DNS 55 - 45 = 10, NCP 86 - 66 = 20, NetBIOS the last 4.
    const int k = Rand(0, 99);
    if (k < 45) TcpSession();
    else if (k < 55) Dns();
    else if (k < 60) Icmp();
    else if (k < 64) Arp();
    else if (k < 66) Fragments();
    else if (k < 86) Ncp();
    else if (k < 89) Sap();
    else if (k < 91) Rip();
    else if (k < 96) Spx();
    else NetBios();
    if (FOpt.Errors && Chance(1)) {
      Bytes runt = Ether(Server().Mac, Client().Mac, 0x0800);
      // At least 14 bytes are kept so that the Ethernet header stays whole; ToTokenRing reads the
      // type at bytes 12 and 13. The frame is queued directly because Emit would pad it to 60.
      runt.resize(size_t(Rand(14, 40)));
      FTime += 300;
      FFrames.emplace_back(FTime, std::move(runt));  // shorter than the minimum on purpose
    }
  }

  // Plays one connection from handshake to close. cs and ss hold the next sequence number of
  // client and server; each side's packets acknowledge the other's counter. If cs starts at 1000,
  // a 100-byte request goes out at 1001, and the next one at 1101. The counters are unsigned
  // 32-bit and wrap as TCP sequence numbers do.
  void TcpSession() {
    const THost& c = Client();
    const THost& s = Server();
    static const uint16_t ports[] = {21, 23, 25, 80, 110, 139, 443, 1521, 8080};
    const uint16_t dp = ports[Rand(0, 8)];
    const uint16_t sp = uint16_t(Rand(1025, 60000));
    uint32_t cs = uint32_t(FRng()), ss = uint32_t(FRng());
    Emit(Tcp(c, s, sp, dp, cs, 0, 0x02, 0));
    Emit(Tcp(s, c, dp, sp, ss, cs + 1, 0x12, 0));
    // A SYN uses up one sequence number, so both counters step by one before any data is sent.
    ++cs;
    ++ss;
    Emit(Tcp(c, s, sp, dp, cs, ss, 0x10, 0));
    const int pairs = Rand(1, 6);
    for (int p = 0; p < pairs; ++p) {
      const size_t req = size_t(Rand(20, 400));
      Bytes r = Tcp(c, s, sp, dp, cs, ss, 0x18, req);
      Emit(r);
      // Sends the same bytes again, IP identification included, before cs moves on, so the
      // sequence number repeats.
      if (Chance(5)) Emit(r);  // retransmission
      cs += uint32_t(req);
      int segs = Rand(1, 3);
      for (int g = 0; g < segs; ++g) {
        // All segments of a reply but the last are full at 1460 bytes, the size announced in the
        // SYN; the last has a random length. About two in a hundred advertise a zero window.
        const size_t len = size_t(g + 1 < segs ? 1460 : Rand(40, 1100));
        Emit(Tcp(s, c, dp, sp, ss, cs, 0x18, len, uint16_t(Chance(2) ? 0 : 16384)));
        ss += uint32_t(len);
      }
      Emit(Tcp(c, s, sp, dp, cs, ss, 0x10, 0));
    }
    if (Chance(8)) {
      Emit(Tcp(s, c, dp, sp, ss, cs, 0x14, 0));  // reset
      return;
    }
    // A FIN also uses up one sequence number, hence cs + 1 in the server's answer and both + 1 in
    // the final ACK. The counters themselves are no longer needed.
    Emit(Tcp(c, s, sp, dp, cs, ss, 0x11, 0));
    Emit(Tcp(s, c, dp, sp, ss, cs + 1, 0x11, 0));
    Emit(Tcp(c, s, sp, dp, cs + 1, ss + 1, 0x10, 0));
  }

  // Writes each label after its length byte and ends with a zero: "host41.example.com" becomes 6
  // host41, 7 example, 3 com, 0. With no dot left, the end of the string closes the last label,
  // and start then passes name.size() and ends the loop.
  static void PutDnsName(Bytes& b, const std::string& name) {
    size_t start = 0;
    while (start <= name.size()) {
      size_t dot = name.find('.', start);
      if (dot == std::string::npos) dot = name.size();
      b.push_back(uint8_t(dot - start));
      b.insert(b.end(), name.begin() + long(start), name.begin() + long(dot));
      start = dot + 1;
    }
    b.push_back(0);
  }

  void Dns() {
    const THost& c = Client();
    const THost& s = FHosts[size_t(FOpt.Clients)];  // the first server answers names
    const THost& target = Server();
    const std::string name = "host" + std::to_string(&target - FHosts.data()) + ".example.com";
    const uint16_t id = uint16_t(FRng());
    const uint16_t sp = uint16_t(Rand(1025, 60000));
    Bytes q;
    Put16(q, id);
    Put16(q, 0x0100);
    Put16(q, 1);
    Put16(q, 0);
    Put16(q, 0);
    Put16(q, 0);
    PutDnsName(q, name);
    Put16(q, 1);
    Put16(q, 1);
    Emit(Udp(c, s, sp, 53, q));
    // The answer starts as a copy of the query, which keeps the id and the question; only the
    // flags and the answer count are then overwritten in place.
    Bytes a = q;
    Set16(a, 2, 0x8180);
    Set16(a, 6, 1);
    // A compression pointer to offset 12, where the name of the question starts right after the
    // 12-byte DNS header. It holds only while the question comes first.
    Put16(a, 0xC00C);
    Put16(a, 1);
    Put16(a, 1);
    Put32(a, 3600);
    Put16(a, 4);
    PutBytes(a, target.Ip, 4);
    Emit(Udp(s, c, 53, sp, a));
  }

  void Icmp() {
    const THost& c = Client();
    const THost& s = Server();
    const uint16_t id = uint16_t(FRng()), seq = uint16_t(Rand(1, 100));
    for (int dir = 0; dir < 2; ++dir) {
      Bytes m;
      m.push_back(dir ? 0 : 8);
      m.push_back(0);
      Put16(m, 0);
      Put16(m, id);
      Put16(m, seq);
      for (int i = 0; i < 32; ++i) m.push_back(uint8_t(i));
      // Unlike TCP and UDP, ICMP has no pseudo header, so the sum covers just the message, with
      // its checksum field still zero.
      Set16(m, 2, Fold(SumWords(m.data(), m.size())));
      Emit(dir ? Ip(s, c, 1, m) : Ip(c, s, 1, m));
    }
  }

  void Arp() {
    const THost& c = Client();
    const THost& s = Server();
    static const uint8_t bcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    for (int dir = 0; dir < 2; ++dir) {
      const THost& from = dir ? s : c;
      const THost& to = dir ? c : s;
      // The request is broadcast and leaves the target's hardware address zero, since that is what
      // it asks for; the reply goes straight back to the client.
      Bytes b = Ether(dir ? c.Mac : bcast, from.Mac, 0x0806);
      Put16(b, 1);
      Put16(b, 0x0800);
      b.push_back(6);
      b.push_back(4);
      Put16(b, uint16_t(dir ? 2 : 1));
      PutBytes(b, from.Mac, 6);
      PutBytes(b, from.Ip, 4);
      static const uint8_t zero[6] = {};
      PutBytes(b, dir ? to.Mac : zero, 6);
      PutBytes(b, to.Ip, 4);
      Emit(b);
    }
  }

  void Fragments() {
    const THost& c = Client();
    const THost& s = Server();
    Bytes u;
    const size_t len = size_t(Rand(2000, 4000));
    Put16(u, uint16_t(Rand(1025, 60000)));
    Put16(u, 2049);  // NFS
    Put16(u, uint16_t(8 + len));
    Put16(u, 0);
    for (size_t i = 0; i < len; ++i) u.push_back(uint8_t(i));
    // The UDP checksum covers the whole datagram, so it has to be set before the datagram is
    // split; only the first fragment carries it.
    Set16(u, 6, PseudoSum(c, s, 17, u));
    const uint16_t id = FIpId++;
    size_t off = 0;
    while (off < u.size()) {
      // Fragment offsets count units of 8 bytes, and 1480 is a multiple of 8 that fills a
      // 1500-byte packet with the 20-byte header. A datagram of 3008 bytes yields 1480, 1480 and
      // 48 bytes, with fields 0x2000, 0x20B9 (2960 / 8 is 370 for the last, so 0x0172) and 0x0172.
      const size_t n = std::min<size_t>(1480, u.size() - off);
      const bool more = off + n < u.size();
      Bytes part(u.begin() + long(off), u.begin() + long(off + n));
      Emit(Ip(c, s, 17, part, uint16_t((more ? 0x2000 : 0) | (off / 8)), id));
      off += n;
    }
  }

  // ---- IPX ------------------------------------------------------------------------
  Bytes Ipx(const THost& s, const uint8_t* dstMac, const uint8_t* dstNet, uint16_t dstSock, uint16_t srcSock,
            uint8_t type, const Bytes& data, int encap) {
    Bytes ipx;
    // The checksum field holds FFFF, meaning no checksum. ToTokenRing also relies on these two
    // bytes to recognise raw IPX.
    Put16(ipx, 0xFFFF);
    Put16(ipx, uint16_t(30 + data.size()));
    ipx.push_back(0);
    ipx.push_back(type);
    PutBytes(ipx, dstNet, 4);
    PutBytes(ipx, dstMac, 6);
    Put16(ipx, dstSock);
    PutBytes(ipx, s.IpxNet, 4);
    PutBytes(ipx, s.Mac, 6);
    Put16(ipx, srcSock);
    ipx.insert(ipx.end(), data.begin(), data.end());
    Bytes b;
    PutBytes(b, dstMac, 6);
    PutBytes(b, s.Mac, 6);
    // Only the bytes between the MAC addresses and the IPX packet differ. The 802.3 forms carry a
    // length that counts their own LLC or SNAP bytes, 3 or 8, but no padding. It must stay below
    // 0x600, or ToTokenRing would read it as an Ethernet type.
    switch (encap) {
      case 0:
        Put16(b, 0x8137);
        break;
      case 1:
        Put16(b, uint16_t(ipx.size()));
        break;
      case 2:
        Put16(b, uint16_t(ipx.size() + 3));
        b.push_back(0xE0);
        b.push_back(0xE0);
        b.push_back(0x03);
        break;
      default:
        Put16(b, uint16_t(ipx.size() + 8));
        b.push_back(0xAA);
        b.push_back(0xAA);
        b.push_back(0x03);
        b.push_back(0);
        b.push_back(0);
        b.push_back(0);
        Put16(b, 0x8137);
        break;
    }
    b.insert(b.end(), ipx.begin(), ipx.end());
    return b;
  }

  void Ncp() {
    const THost& c = Client();
    const THost& s = Server();
    // Replies use the client's encapsulation as well, so both directions of a conversation have
    // the same framing.
    const int encap = c.Encap;
    const uint8_t conn = uint8_t(Rand(1, 250));
    uint8_t seq = uint8_t(Rand(0, 255));
    const int n = Rand(1, 8);
    // The reply repeats the sequence and connection numbers of its request, which is what pairs
    // them. seq is one byte and wraps from 255 to 0.
    for (int i = 0; i < n; ++i, ++seq) {
      Bytes rq;
      Put16(rq, 0x2222);
      rq.push_back(seq);
      rq.push_back(conn);
      rq.push_back(1);
      rq.push_back(0);
      const bool read = Chance(50);
      rq.push_back(read ? 72 : 73);
      for (int k = 0; k < 14; ++k) rq.push_back(uint8_t(k));
      Emit(Ipx(c, s.Mac, s.IpxNet, 0x0451, 0x4003, 17, rq, encap));
      Bytes rp;
      Put16(rp, Chance(3) ? 0x9999 : 0x3333);
      rp.push_back(seq);
      rp.push_back(conn);
      rp.push_back(1);
      rp.push_back(0);
      rp.push_back(0);
      rp.push_back(0);
      const size_t len = size_t(read ? Rand(100, 1000) : 2);
      for (size_t k = 0; k < len; ++k) rp.push_back(uint8_t(k));
      Emit(Ipx(s, c.Mac, c.IpxNet, 0x4003, 0x0451, 17, rp, encap));
    }
  }

  void Sap() {
    const THost& s = Server();
    static const uint8_t bcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    static const uint8_t anyNet[4] = {};
    Bytes d;
    Put16(d, 2);  // general response
    const int entries = Rand(1, 3);
    for (int e = 0; e < entries; ++e) {
      Put16(d, 4);  // file server
      std::string name = "FS" + std::to_string(&s - FHosts.data()) + "_" + std::to_string(e);
      // The name field has a fixed width of 48 bytes, which makes each entry 64 bytes long; the
      // fields after it depend on that.
      name.resize(48, '\0');
      d.insert(d.end(), name.begin(), name.end());
      PutBytes(d, s.IpxNet, 4);
      PutBytes(d, s.Mac, 6);
      Put16(d, 0x0451);
      Put16(d, 1);
    }
    Emit(Ipx(s, bcast, anyNet, 0x0452, 0x0452, 4, d, s.Encap));
  }

  void Rip() {
    const THost& s = Server();
    static const uint8_t bcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    static const uint8_t anyNet[4] = {};
    Bytes d;
    Put16(d, 2);
    PutBytes(d, s.IpxNet, 4);
    Put16(d, 1);
    Put16(d, 2);
    Emit(Ipx(s, bcast, anyNet, 0x0453, 0x0453, 1, d, s.Encap));
  }

  void Spx() {
    const THost& c = Client();
    const THost& s = Server();
    // Each session takes two numbers from the counter, and the server's gets the top bit set: the
    // first session uses 0x100 and 0x8101, the next 0x102 and 0x8103.
    const uint16_t srcConn = FSpxConn++, dstConn = uint16_t(FSpxConn++ | 0x8000);
    uint16_t cseq = 0, sseq = 0;
    const int n = Rand(1, 5);
    for (int i = 0; i < n; ++i) {
      for (int dir = 0; dir < 2; ++dir) {
        Bytes d;
        d.push_back(0x40);
        d.push_back(0);
        Put16(d, dir ? dstConn : srcConn);
        Put16(d, dir ? srcConn : dstConn);
        Put16(d, dir ? sseq : cseq);
        Put16(d, dir ? uint16_t(cseq + 1) : sseq);
        Put16(d, uint16_t((dir ? sseq : cseq) + 4));
        const size_t len = size_t(Rand(10, 500));
        for (size_t k = 0; k < len; ++k) d.push_back(uint8_t(k));
        if (dir) {
          Emit(Ipx(s, c.Mac, c.IpxNet, 0x5000, 0x8060, 5, d, c.Encap));
          ++sseq;
        } else {
          Emit(Ipx(c, s.Mac, s.IpxNet, 0x8060, 0x5000, 5, d, c.Encap));
          ++cseq;
        }
      }
    }
  }

  void NetBios() {
    const THost& c = Client();
    static const uint8_t bcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    static const uint8_t anyNet[4] = {};
    Bytes d(32, 0);
    std::string name = "WS" + std::to_string(&c - FHosts.data());
    // Padded with spaces to exactly the 16 bytes that memcpy copies into the start of the zeroed
    // block.
    name.resize(16, ' ');
    std::memcpy(&d[0], name.data(), 16);
    d.push_back(0x01);
    Emit(Ipx(c, bcast, anyNet, 0x0455, 0x0455, 0x14, d, c.Encap));
  }
};

// Collects records in memory and writes them out in large pieces. The constructor writes the file
// header first, and the destructor flushes what remains and closes the file, so the output is
// complete only after the writer is destroyed.
class TWriter {
 public:
  TWriter(const std::string& path, bool snoop, bool tokenRing) : FSnoop(snoop) {
    FFile = std::fopen(path.c_str(), "wb");
    if (!FFile) {
      std::perror(path.c_str());
      std::exit(1);
    }
    Bytes h;
    if (snoop) {
      const char magic[8] = {'s', 'n', 'o', 'o', 'p', 0, 0, 0};
      PutBytes(h, reinterpret_cast<const uint8_t*>(magic), 8);
      Put32(h, 2);  // version
      Put32(h, tokenRing ? 2 : 4);
    } else {
      // Readers detect the byte order from this magic number. Put32 writes it big-endian, so all
      // other header fields and the record headers must be big-endian too.
      Put32(h, 0xA1B2C3D4);
      Put16(h, 2);
      Put16(h, 4);
      Put32(h, 0);
      Put32(h, 0);
      Put32(h, 65535);
      Put32(h, tokenRing ? 6 : 1);
    }
    Write(h);
  }
  ~TWriter() {
    Flush();
    std::fclose(FFile);
  }
  void Frame(uint64_t timeUs, const Bytes& f) {
    const uint32_t n = uint32_t(f.size());
    if (FSnoop) {
      // Snoop records are padded to a multiple of 4, and the record length includes the 24-byte
      // header and the padding. A 61-byte frame gives 24 + 64 = 88, with 3 zero bytes at the end.
      // Pcap records have no padding.
      const uint32_t rec = 24 + ((n + 3) & ~3u);
      Put32(FBuf, n);
      Put32(FBuf, n);
      Put32(FBuf, rec);
      Put32(FBuf, 0);
      Put32(FBuf, uint32_t(timeUs / 1000000));
      Put32(FBuf, uint32_t(timeUs % 1000000));
      FBuf.insert(FBuf.end(), f.begin(), f.end());
      FBuf.resize(FBuf.size() + (rec - 24 - n), 0);
    } else {
      Put32(FBuf, uint32_t(timeUs / 1000000));
      Put32(FBuf, uint32_t(timeUs % 1000000));
      Put32(FBuf, n);
      Put32(FBuf, n);
      FBuf.insert(FBuf.end(), f.begin(), f.end());
    }
    // Writing once the buffer passes 8 MiB bounds memory use for long traces.
    if (FBuf.size() > (8u << 20)) Flush();
  }

 private:
  bool FSnoop;
  FILE* FFile;
  Bytes FBuf;
  void Write(const Bytes& b) { std::fwrite(b.data(), 1, b.size(), FFile); }
  void Flush() {
    Write(FBuf);
    FBuf.clear();
  }
};

// An Ethernet frame of the generator as a Token Ring frame to the same
// stations. The Ethernet padding of short typed frames stays, as payload.
Bytes ToTokenRing(const Bytes& e) {
  Bytes t = {0x10, 0x40};
  t.insert(t.end(), e.begin(), e.begin() + 12);
  const uint16_t typeOrLength = uint16_t(e[12] << 8 | e[13]);
  // Values from 0x600 up are Ethernet types, smaller ones 802.3 lengths. A type moves into a SNAP
  // header, as Token Ring frames have no type field.
  if (typeOrLength >= 0x600) {
    const uint8_t snap[] = {0xAA, 0xAA, 0x03, 0x00, 0x00, 0x00};
    PutBytes(t, snap, sizeof snap);
    Put16(t, typeOrLength);
    t.insert(t.end(), e.begin() + 14, e.end());
    return t;
  }
  // The length field cuts off Ethernet padding. A raw RIP broadcast has 40 bytes of IPX in a frame
  // padded to 60: of the 46 bytes after the header, 40 are kept. The min keeps the copy inside the
  // frame.
  const size_t n = std::min<size_t>(typeOrLength, e.size() - 14);
  // Raw IPX has no LLC header and starts with its FFFF checksum, so it gets an E0 header here. LLC
  // and SNAP frames already begin with theirs and pass through unchanged.
  if (n >= 2 && e[14] == 0xFF && e[15] == 0xFF) {
    const uint8_t llc[] = {0xE0, 0xE0, 0x03};
    PutBytes(t, llc, sizeof llc);
  }
  t.insert(t.end(), e.begin() + 14, e.begin() + 14 + std::ptrdiff_t(n));
  return t;
}

[[noreturn]] void Usage() {
  std::fprintf(stderr,
               "usage: gen_trace [--frames N] [--clients N] [--servers N] [--seed N] "
               "[--format snoop|pcap] [--medium ethernet|tokenring] [--errors] OUTPUT\n");
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  TOptions o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) Usage();
      return argv[++i];
    };
    if (a == "--frames") o.Frames = std::atoll(next().c_str());
    else if (a == "--clients") o.Clients = std::atoi(next().c_str());
    else if (a == "--servers") o.Servers = std::atoi(next().c_str());
    else if (a == "--seed") o.Seed = uint32_t(std::atoll(next().c_str()));
    else if (a == "--format") {
      const std::string f = next();
      if (f != "snoop" && f != "pcap") Usage();
      o.Snoop = f == "snoop";
    } else if (a == "--medium") {
      const std::string m = next();
      if (m != "ethernet" && m != "tokenring") Usage();
      o.TokenRing = m == "tokenring";
    } else if (a == "--errors") o.Errors = true;
    else if (!a.empty() && a[0] == '-') Usage();
    else o.Output = a;
  }
  // At least one client and one server are needed, or Client and Server would draw from an empty
  // range. The upper limit keeps index >> 16 at 63 or less, so the host number fits the bytes
  // MakeHost spreads it over.
  if (o.Output.empty() || o.Frames < 1 || o.Clients < 1 || o.Servers < 1 || o.Clients + o.Servers > 1 << 22)
    Usage();

  TGenerator gen(o);
  TWriter out(o.Output, o.Snoop, o.TokenRing);
  int64_t written = 0;
  while (written < o.Frames) {
    // Working in bursts of about 4096 frames bounds memory. The generator's state carries over
    // between bursts, so their size does not affect the traffic, and a shorter trace is the
    // beginning of a longer one with the same other options.
    gen.Generate(std::min<int64_t>(o.Frames - written, 4096));
    for (auto& [t, f] : gen.FFrames) {
      // The last session may run past the requested count; its remaining frames are dropped, so a
      // trace can end in the middle of a conversation.
      if (written == o.Frames) break;
      out.Frame(t, o.TokenRing ? ToTokenRing(f) : f);
      ++written;
    }
    gen.FFrames.clear();
  }
  return 0;
}
