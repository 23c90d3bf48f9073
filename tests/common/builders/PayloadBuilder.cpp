/*
 * Builds the network, transport and application bytes that go inside the link-layer frames. IpTcp,
 * IpUdp and IpIcmp write their header with a zero checksum, sum it, patch the result in and hand
 * everything to Ipv4, which does the same for its own header. A checksum or total length of zero
 * or more is written as given, which allows deliberately wrong packets; a negative one is
 * computed. The IPX-side and DNS builders return bare payloads for the caller to wrap.
 */
#include "tests/common/builders/PayloadBuilder.h"

#include <algorithm>

namespace frames {

TBytes IpBytes(uint32_t a) { return {uint8_t(a >> 24), uint8_t(a >> 16), uint8_t(a >> 8), uint8_t(a)}; }

// One's complement sum over big-endian words. The start value lets a sum continue from an earlier
// part, which works as long as that part had an even size.
uint16_t OnesSum(const TBytes& b, uint32_t start) {
  uint64_t sum = start;
  // An odd last byte counts as the high half of a word: 01 02 03 sums as 0102 + 0300 = 0402. The
  // loop below adds the carries back in, so FFFF + 0002 = 10001 becomes 0002.
  for (size_t i = 0; i < b.size(); i += 2) sum += uint32_t(b[i]) << 8 | (i + 1 < b.size() ? b[i + 1] : 0);
  while (sum > 0xFFFF) sum = (sum & 0xFFFF) + (sum >> 16);
  return uint16_t(sum);
}

namespace {

// Overwrites two bytes in place; both must already exist, as nothing is grown here.
void SetWord(TBytes& b, size_t at, uint16_t v) {
  b[at] = uint8_t(v >> 8);
  b[at + 1] = uint8_t(v);
}

// TCP and UDP checksums also cover the addresses, protocol and length. These make 12 bytes, an
// even size, so OnesSum can go on with the segment.
uint16_t PseudoSum(const TIpHeader& ip, uint8_t proto, uint16_t length) {
  TBytes p = Concat({IpBytes(ip.Src), IpBytes(ip.Dst)});
  p.push_back(0);
  p.push_back(proto);
  PutWord(p, length);
  return OnesSum(p);
}

}  // namespace

TBytes Ipv4(const TIpHeader& h, const TBytes& payload) {
  const size_t hl = size_t(h.HeaderWords) * 4;
  // The fixed fields need 20 bytes even when HeaderWords claims fewer. With more than 5 words the
  // option area is left as zeros: 6 words give 24 bytes.
  TBytes b(std::max<size_t>(hl, 20), 0);
  b[0] = uint8_t(0x40 | (h.HeaderWords & 0x0F));
  // The default follows the claimed header size: 5 words and 8 bytes of payload give 28.
  SetWord(b, 2, uint16_t(h.TotalLength >= 0 ? h.TotalLength : int(hl + payload.size())));
  SetWord(b, 4, h.Id);
  SetWord(b, 6, h.FragField);
  b[8] = h.Ttl;
  b[9] = h.Protocol;
  const TBytes s = IpBytes(h.Src), d = IpBytes(h.Dst);
  std::copy(s.begin(), s.end(), b.begin() + 12);
  std::copy(d.begin(), d.end(), b.begin() + 16);
  if (h.Checksum >= 0) {
    SetWord(b, 10, uint16_t(h.Checksum));
  } else {
    // Sums just the claimed header, while its checksum field is still zero.
    TBytes header(b.begin(), b.begin() + std::min(hl, b.size()));
    SetWord(b, 10, uint16_t(~OnesSum(header)));
  }
  b.resize(std::max<size_t>(hl, 20));
  if (hl < 20) b.resize(20);  // a short IHL still carries the fixed fields
  Append(b, payload);
  return b;
}

// Kind 2, length 4, value: 1460 gives 02 04 05 B4.
TBytes MssOption(uint16_t mss) { return {2, 4, uint8_t(mss >> 8), uint8_t(mss)}; }

TBytes IpTcp(TIpHeader ip, const TTcpHeader& h, const TBytes& data) {
  ip.Protocol = 6;
  // The header length is counted in 32-bit words, so the options are filled with zeros to a
  // multiple of four.
  TBytes opts = h.Options;
  while (opts.size() % 4) opts.push_back(0);
  TBytes t;
  PutWord(t, h.SrcPort);
  PutWord(t, h.DstPort);
  PutWord(t, uint16_t(h.Seq >> 16));
  PutWord(t, uint16_t(h.Seq));
  PutWord(t, uint16_t(h.Ack >> 16));
  PutWord(t, uint16_t(h.Ack));
  // With one MSS option this is 24 / 4 = 6, stored as 0x60. Four bits reach 15 words, so the
  // options can take at most 40 bytes.
  t.push_back(uint8_t(((20 + opts.size()) / 4) << 4));
  t.push_back(h.Flags);
  PutWord(t, h.Window);
  // Checksum, zero until the sum is known, and then the urgent pointer.
  PutWord(t, 0);
  PutWord(t, 0);
  Append(t, opts);
  Append(t, data);
  const uint16_t sum =
      h.Checksum >= 0 ? uint16_t(h.Checksum) : uint16_t(~OnesSum(t, PseudoSum(ip, 6, uint16_t(t.size()))));
  SetWord(t, 16, sum);
  return Ipv4(ip, t);
}

TBytes IpUdp(TIpHeader ip, const TUdpHeader& h, const TBytes& data) {
  ip.Protocol = 17;
  TBytes u;
  PutWord(u, h.SrcPort);
  PutWord(u, h.DstPort);
  PutWord(u, uint16_t(8 + data.size()));
  PutWord(u, 0);
  Append(u, data);
  uint16_t sum = 0;
  if (h.Checksum >= 0) {
    sum = uint16_t(h.Checksum);
  } else {
    sum = uint16_t(~OnesSum(u, PseudoSum(ip, 17, uint16_t(u.size()))));
    // In UDP over IPv4 a zero means that no checksum was sent, so a computed zero goes out as
    // FFFF. An explicit 0 is kept and has that meaning.
    if (sum == 0) sum = 0xFFFF;
  }
  SetWord(u, 6, sum);
  return Ipv4(ip, u);
}

TBytes IpIcmp(TIpHeader ip, uint8_t type, uint8_t code, const TBytes& rest, uint16_t word1, uint16_t word2) {
  ip.Protocol = 1;
  TBytes m = {type, code, 0, 0};
  PutWord(m, word1);
  PutWord(m, word2);
  Append(m, rest);
  // ICMP sums only its own message, without a pseudo header.
  SetWord(m, 2, uint16_t(~OnesSum(m)));
  return Ipv4(ip, m);
}

TBytes EtherIp(const TBytes& datagram, const TMac& dst, const TMac& src) {
  TBytes f = EthernetII(dst, src, 0x0800, datagram);
  if (f.size() < 60) f.resize(60, 0);
  // Fixed bytes in the place of the FCS, not a computed CRC. A short datagram thus ends up at 64
  // bytes.
  Append(f, {0xDE, 0xAD, 0xBE, 0xEF});
  return f;
}

TBytes EtherIpx(const TBytes& ipx, const TMac& dst, const TMac& src) {
  TBytes f = EthernetII(dst, src, 0x8137, ipx);
  if (f.size() < 60) f.resize(60, 0);
  Append(f, {0xDE, 0xAD, 0xBE, 0xEF});
  return f;
}

TBytes DnsName(const std::string& dotted) {
  TBytes b;
  size_t i = 0;
  while (i < dotted.size()) {
    size_t j = dotted.find('.', i);
    if (j == std::string::npos) j = dotted.size();
    // Each label is preceded by its length: "a.bc" becomes 01 61 02 62 63 00. A trailing dot adds
    // no further label.
    b.push_back(uint8_t(j - i));
    for (size_t k = i; k < j; ++k) b.push_back(uint8_t(dotted[k]));
    i = j + 1;
  }
  b.push_back(0);
  return b;
}

// The two top bits mark a pointer and leave 14 for the offset from the start of the message. C0 0C
// points to offset 12, the first name after the header.
TBytes DnsPointer(uint16_t offset) { return {uint8_t(0xC0 | (offset >> 8)), uint8_t(offset)}; }

TBytes DnsMessage(bool response, const std::vector<TBytes>& questions, const std::vector<TDnsRecord>& answers) {
  TBytes m;
  PutWord(m, 1);
  // The response flags are response, recursion desired and recursion available; a query sets just
  // recursion desired.
  PutWord(m, response ? 0x8180 : 0x0100);
  PutWord(m, uint16_t(questions.size()));
  PutWord(m, uint16_t(answers.size()));
  PutWord(m, 0);
  PutWord(m, 0);
  for (const TBytes& q : questions) {
    Append(m, q);
    // Every question asks for type A in class IN.
    PutWord(m, 1);
    PutWord(m, 1);
  }
  for (const TDnsRecord& a : answers) {
    Append(m, a.Owner);
    PutWord(m, a.Type);
    PutWord(m, a.Class);
    // The 32-bit time to live, written as two words: 300 seconds.
    PutWord(m, 0);
    PutWord(m, 300);
    PutWord(m, uint16_t(a.Data.size()));
    Append(m, a.Data);
  }
  return m;
}

TBytes Ncp(uint16_t requestType, uint8_t seq, uint8_t function, const TBytes& rest) {
  TBytes b;
  PutWord(b, requestType);
  b.push_back(seq);
  b.push_back(1);  // connection
  b.push_back(1);  // task
  b.push_back(0);  // connection high
  // In a reply this byte is the completion code, which is why NcpReply passes 0 for success.
  b.push_back(function);
  Append(b, rest);
  return b;
}

TBytes Spx(uint8_t cc, uint16_t srcConn, uint16_t dstConn, uint16_t seq, uint16_t ack, const TBytes& rest) {
  TBytes b = {cc, 0};
  PutWord(b, srcConn);
  PutWord(b, dstConn);
  PutWord(b, seq);
  PutWord(b, ack);
  // The allocation number, last word of the 12-byte SPX header.
  PutWord(b, 4);
  Append(b, rest);
  return b;
}

TBytes PacketBurst(uint16_t seq, uint16_t ack, uint32_t burstOffset, uint8_t missing, uint8_t function) {
  // Starts from zeros, so fields not set below read as 0.
  TBytes b(40, 0);
  b[0] = 0x77;
  b[1] = 0x77;
  SetWord(b, 20, seq);
  SetWord(b, 22, ack);
  SetWord(b, 28, uint16_t(burstOffset >> 16));
  SetWord(b, 30, uint16_t(burstOffset));
  b[35] = missing;
  b[36] = function;
  return b;
}

TBytes NetBiosIpx(uint8_t control, uint8_t stream, uint16_t srcConn, uint16_t dstConn, uint16_t seq,
                  const std::string& name) {
  TBytes b(50, 0);
  b[0] = control;
  b[1] = stream;
  // These words go low byte first, unlike those from PutWord: 0x1234 is stored as 34 12.
  b[2] = uint8_t(srcConn);
  b[3] = uint8_t(srcConn >> 8);
  b[4] = uint8_t(dstConn);
  b[5] = uint8_t(dstConn >> 8);
  b[6] = uint8_t(seq);
  b[7] = uint8_t(seq >> 8);
  // The name fills the last 16 bytes of the 50, padded with spaces; longer names are cut.
  for (size_t i = 0; i < 16; ++i) b[34 + i] = i < name.size() ? uint8_t(name[i]) : ' ';
  return b;
}

TBytes SapResponse(const std::vector<TSapEntry>& entries) {
  TBytes b;
  PutWord(b, 2);  // general service response
  for (const TSapEntry& e : entries) {
    // An entry is 64 bytes: type 2, name 48, network 4, node 6, socket 2, hops 2. Names are padded
    // with zeros and cut at 48 characters.
    TBytes en(64, 0);
    SetWord(en, 0, 4);  // file server
    for (size_t i = 0; i < e.Name.size() && i < 48; ++i) en[2 + i] = uint8_t(e.Name[i]);
    SetWord(en, 50, uint16_t(e.Net >> 16));
    SetWord(en, 52, uint16_t(e.Net));
    std::copy(e.Node.begin(), e.Node.end(), en.begin() + 54);
    SetWord(en, 60, e.Socket);
    SetWord(en, 62, e.Hops);
    Append(b, en);
  }
  return b;
}

}  // namespace frames
