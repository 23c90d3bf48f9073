// Writes the decoder fuzz seeds (fuzz/corpus/fuzz_decode/) from the test
// frame builder: short conversations of every protocol the network and
// transport stages decode, in the fuzz target's record format.
//   make_decode_seeds OUTPUT-DIR
#include <cstdio>
#include <string>
#include <vector>
#include "tests/common/builders/FrameBuilder.h"
#include "tests/common/builders/PayloadBuilder.h"


using namespace frames;

namespace {

// Joins the frames into one seed file: a lead byte of 1 for Token Ring or 0 for Ethernet, then for
// each frame its size, a zero byte and its bytes. The lead byte covers the whole file, so one list
// can't mix the two media.
void Write(const std::string& dir, const std::string& name, bool tokenRing, const std::vector<TBytes>& list) {
  TBytes out = {uint8_t(tokenRing ? 1 : 0)};
  for (const TBytes& f : list) {
    // The size field has 16 bits, so a frame must stay below 65536 bytes for the record to match
    // its data.
    PutWord(out, uint16_t(f.size()));
    out.push_back(0);
    Append(out, f);
  }
  const std::string path = dir + "/" + name;
  // An existing seed is overwritten, but fopen creates no directories, so dir must already be
  // there.
  if (FILE* fp = std::fopen(path.c_str(), "wb")) {
    std::fwrite(out.data(), 1, out.size(), fp);
    std::fclose(fp);
  }
}

// The defaults describe the client-to-server direction; replies pass both addresses swapped.
TIpHeader Ip(uint16_t id, uint32_t src = IpAddr(10, 0, 0, 1), uint32_t dst = IpAddr(10, 0, 0, 2)) {
  TIpHeader h;
  h.Src = src;
  h.Dst = dst;
  h.Id = id;
  return h;
}

TBytes IpxFrame(uint8_t type, uint16_t srcSocket, uint16_t dstSocket, const TBytes& payload) {
  TIpxHeader h;
  h.PacketType = type;
  h.SrcNode = Mac(0x0000'1B00'0001);
  h.DstNode = Mac(0x0000'1B00'0002);
  h.SrcSocket = srcSocket;
  h.DstSocket = dstSocket;
  return EtherIpx(Ipx(h, payload));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_decode_seeds OUTPUT-DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  TTcpHeader syn;
  syn.SrcPort = 3000;
  syn.DstPort = 5000;
  syn.Flags = kSyn;
  syn.Options = MssOption(1460);
  // The copy keeps the ports and the MSS option of the SYN.
  TTcpHeader data = syn;
  data.Flags = kAckFlag | kPsh;
  data.Seq = 1;
  // Kept as a bare IP packet, so that the ICMP error below can quote its first 28 bytes: 20 of IP
  // header and 8 of TCP.
  const TBytes seg = IpTcp(Ip(2), data, TBytes(100, 'x'));
  TTcpHeader later = data;
  // The 100 bytes from 1 end at 100, so starting at 300 leaves 101 to 299 missing.
  later.Seq = 300;
  Write(dir, "tcp", false,
        {EtherIp(IpTcp(Ip(1), syn)), EtherIp(seg), EtherIp(seg), EtherIp(IpTcp(Ip(3), later, TBytes(10, 'y'))),
         EtherIp(IpIcmp(Ip(9, IpAddr(10, 0, 0, 254), IpAddr(10, 0, 0, 1)), 3, 4, TBytes(seg.begin(), seg.begin() + 28)))});

  const TBytes q = DnsName("www.example.com");
  // Offset of the first answer's data, the alias target: 12 header + 17 name + 4 type and class +
  // 12 fixed answer bytes = 45. The second answer's name points there.
  const uint16_t cname = uint16_t(12 + q.size() + 4 + 12);
  Write(dir, "dns", false,
        {EtherIp(IpUdp(Ip(4), {1030, 53}, DnsMessage(false, {q}, {}))),
         EtherIp(IpUdp(Ip(5, IpAddr(10, 0, 0, 2), IpAddr(10, 0, 0, 1)), {53, 1030},
                       DnsMessage(true, {q}, {{DnsPointer(12), 5, 1, DnsName("host.example.com")},
                                              {DnsPointer(cname), 1, 1, IpBytes(IpAddr(10, 0, 0, 9))}})))});

  TIpHeader f1 = Ip(7);
  f1.FragField = 0x2000;
  TIpHeader f2 = Ip(7);
  f2.Protocol = 17;
  // Offsets count 8-byte units: 2 means byte 16, just after the first fragment's 8-byte UDP header
  // and 8 data bytes. Both share Id 7.
  f2.FragField = 2;
  Write(dir, "fragments", false,
        {EtherIp(IpUdp(f1, {1030, 2049}, TBytes(8, 1))), EtherIp(Ipv4(f2, TBytes(16, 2))),
         EtherIp(IpIcmp(Ip(8), 8, 0, TBytes(20, 0)))});

  Write(dir, "netware", false,
        {IpxFrame(17, 0x4003, 0x0451, Ncp(0x2222, 5, 0x48)), IpxFrame(17, 0x0451, 0x4003, Ncp(0x3333, 5, 0)),
         IpxFrame(17, 0x4003, 0x0451, Ncp(0x2222, 7, 0x48)), IpxFrame(17, 0x4003, 0x0451, PacketBurst(5, 5, 0, 2, 1)),
         IpxFrame(5, 0x4003, 0x8060, Spx(0x08, 1, 2, 7, 0)), IpxFrame(5, 0x4003, 0x8060, Spx(0x08, 1, 2, 7, 0)),
         IpxFrame(4, 0x0455, 0x0455, NetBiosIpx(0, 2, 1, 2, 0, "SERVER1")),
         IpxFrame(4, 0x0452, 0x0452, SapResponse({{"FS1", 0x20, Mac(0x0000'1B00'0101), 0x0451, 1},
                                                  {"FS2", 0x30, Mac(0x0000'1B00'0202), 0x0451, 2}}))});

  TBytes nb(44, 0);
  nb[4] = 0x01;
  // The blank-padded name has 16 characters and fills bytes 28 to 43, the end of the buffer.
  for (int i = 0; i < 16; ++i) nb[size_t(28 + i)] = uint8_t("WORKSTATION     "[i]);
  Write(dir, "tokenring", true,
        {TokenRingSnap(Mac(0x4000'0000'0002), Mac(0x4000'0000'0001), 0x0800,
                       IpUdp(Ip(10), {137, 137}, TBytes(40, 0)), RoutingField({0x0011, 0x0022})),
         TokenRingLlc(Mac(0x4000'0000'0002), Mac(0x4000'0000'0001), 0xE0, 0xE0, 0x03,
                      Ipx(TIpxHeader{}, Ncp(0x2222, 1, 0x17))),
         TokenRingLlc(Mac(0xC000'0000'0080), Mac(0x4000'0000'0001), 0xF0, 0xF0, 0x03, nb)});
  return 0;
}
