// Media probing: one row per rule, the speed defaults, WAN subtypes, the
// capture comment, the peeks at the first frame, and damaged headers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "DetectFixture.h"
#include "engine/TraceDetect.h"

namespace {

// Seventeen bytes, sixteen of text and the closing 1A, so the version record behind it starts at
// offset 17.
const std::string kSnifferSignature = "TRSNIFF data    \x1a";

// Sniffer DOS: signature, version record (network code at file offset 32),
// then the given records.
std::string Sniffer(uint8_t network, const std::string& records) {
  // 17 signature bytes, a 6-byte record header and an 18-byte body make 41, the file size before
  // the caller's records. The network code at 32 is therefore byte 9 of that body.
  THeaderBytes h(41);
  h.Text(0, kSnifferSignature).U16(17, 1).U16(19, 18).U8(32, network);
  return h.Str() + records;
}
std::string SnifferRecord(uint16_t type, const std::string& body) {
  // The header is 6 bytes: type, body length and two bytes left zero. The next record starts 6
  // plus the body length further on.
  return THeaderBytes(6).U16(0, type).U16(2, uint16_t(body.size())).Str() + body;
}
std::string SpeedRecord(uint32_t speed, uint32_t wan) {
  // Six header bytes and eight of body: placed right after the 41-byte start, the record ends at
  // 55, the needs value of the rows that use it alone.
  return SnifferRecord(7, THeaderBytes(8).U32(0, speed).U32(4, wan).Str());
}

std::string NetXRay(uint32_t network, uint32_t speed, uint16_t wan = 0) {
  // The last field ends at offset 86, yet the table expects mtUnknown for files below 128 bytes;
  // the rest up to 156 is zero filler.
  return THeaderBytes(156).Text(0, "XCP").U32(44, network).U32(60, speed).U16(84, wan).Str();
}

std::string NetMon(uint8_t medium, const std::string& comment = "", uint32_t at = 128) {
  THeaderBytes h(128);
  h.Text(0, "GMBU").U8(6, medium);
  // Without a comment the offset at 40 and the length at 44 stay zero. Otherwise the text goes to
  // the stated offset and grows the file: eleven bytes at 140 end at 151.
  if (!comment.empty()) h.U32(40, at).U32(44, uint32_t(comment.size())).Text(at, comment);
  return h.Str();
}

// LANalyzer: six records, then the summary record with the board type at
// body offset 188.
std::string Lanalyzer(uint16_t board) {
  // The first record takes 14 bytes and the next five, with bodies of 0, 3, 6, 9 and 12, take 50.
  // The summary record so starts at 64, its body at 68 and the board type at 256, which makes 258
  // the bytes needed. The uneven body lengths mean that a walk has to use each stated length to
  // arrive there.
  std::string s = THeaderBytes(4).U16(0, 0x1001).U16(2, 10).Str() + std::string(10, '\0');
  for (int i = 0; i < 5; ++i) s += THeaderBytes(4).U16(0, 0x1003).U16(2, uint16_t(i * 3)).Str() + std::string(size_t(i * 3), '\0');
  return s + THeaderBytes(4).U16(0, 0x1002).U16(2, 210).Str() + THeaderBytes(210).U16(188, board).Str();
}

std::string Da30(uint32_t code, uint32_t at = 100) {
  // Offset 22 points to a second record, and the code sits four bytes into it. With at = 100 the
  // code fills 104..107 and the file is 116 bytes long. The row cut to 115 expects mtUnknown
  // although the code itself is still present.
  return THeaderBytes(at + 16).Text(0, "EXRS").U32(22, at).U32(at + 4, code).Str();
}

std::string FireBerd(std::initializer_list<uint8_t> first, uint16_t length = 60) {
  THeaderBytes h(86);
  h.Text(10, "ProbeApps").U16(76, length);
  std::string frame(first.begin(), first.end());
  // Filler brings the frame to the length stated at 76. The bytes that decide the medium are the
  // first three, at 86..88, hence needs = 89.
  frame.resize(length, '\x33');
  return h.Str() + frame;
}

std::string Domino(uint16_t code, uint16_t second, bool linkView = false) {
  THeaderBytes h(120);
  // The text fills 40 bytes, 4..43, clear of the codes at 62 and 64. Its leading x tells the two
  // readings in CaptureComments apart: one starts at 4 and keeps it, the other starts at 5 and
  // drops it.
  h.Text(0, "WINC").Text(4, "xdescription of the capture, forty bytes").U16(62, code).U16(64, second);
  if (linkView) h.Text(90, "LinkView PRO");
  return h.Str();
}

// One file and the verdict expected for it. EachRule probes the file whole; the truncation test
// uses the last four fields to decide what each shorter length may still give.
struct TMediaCase {
  const char* what;
  TTraceType type;
  // The name matters as well as the bytes: the two Peek rows hold the same content and differ only
  // in .pkt and .tpc, and the NetLens rows differ only in their extension.
  std::string file;
  std::string bytes;
  TMediaType media;
  int32_t speed;
  // 8 is what remains when the probe settles on no subtype.
  uint8_t wan;
  // Zero makes the truncation test use the full file size instead.
  size_t needs;    // bytes the rule reads; from there on the result is this one
  bool rereads;    // shorter files give mtUnknown (records read again)
  // Copied to PcapSwapped before the probe, which is called here without detection running first.
  bool swapped = false;
  // For the row with skipped records, the start ends at 41, a 3-byte body takes the next record to
  // 50, an empty one to 56, and the speed record to 70. Cuts at 50 and 56 fall between whole
  // records, so the medium is still known.
  std::vector<size_t> recordEnds = {};  // cut here, the record walk just ends early
};

// Lets rows give a medium by its number where no named constant is used.
constexpr TMediaType M(int code) { return TMediaType(code); }

std::vector<TMediaCase> Cases() {
  // The code occupies 24..27, so 28 bytes are enough for the rule.
  const auto hp = [](uint32_t v) { return THeaderBytes(140).Text(60, "HPDATA0").U32(24, v).Str(); };
  const auto byteAt = [](size_t at, uint8_t v) { return THeaderBytes(140).U8(at, v).Str(); };
  const auto u16At = [](size_t at, uint16_t v) { return THeaderBytes(140).U16(at, v).Str(); };
  const auto u32At = [](size_t at, uint32_t v) { return THeaderBytes(140).U32(at, v).Str(); };
  // The be flag changes only the bytes of the file. A row that sets it must also set swapped, or
  // the probe would read the link type in the wrong order.
  const auto pcap = [](uint32_t link, bool be) {
    THeaderBytes h(100);
    be ? h.U32BE(0, 0xA1B2C3D4).U16BE(4, 2).U32BE(20, link) : h.U32(0, 0xA1B2C3D4).U16(4, 2).U32(20, link);
    return h.Str();
  };
  const auto snoop = [](uint8_t link) {
    // The explicit length of 8 keeps the three zero bytes; built from the bare literal, the string
    // would end after "snoop".
    return THeaderBytes(100).Text(0, std::string("snoop\0\0\0", 8)).U32BE(8, 2).U32BE(12, link).Str();
  };
  // Several rows sit on both sides of a limit: NetXRay speed 1,000,000,000 is kept, while
  // 1,000,000,001 is replaced by 10,000,000. Others catch a code read too narrowly: 0x10028 ends
  // in 0x0028, which is 40, so comparing only the low 16 bits would report Ethernet for the DA-30.
  // NetXRay subtype 6 is absent because its answer depends on a frame; the PeekingProbe tests
  // cover it.
  return {
      {"EtherPeek", ttPeek, "t.pkt", byteAt(0, 6), mtEthernet, 10000000, 8, 0, false},
      {"TokenPeek", ttPeek, "t.tpc", byteAt(0, 6), mtTokenRing, 16000000, 8, 0, false},
      {"HP 1", ttHpAdvisorDos, "t.eth", hp(1), mtEthernet, 10000000, 8, 28, false},
      {"HP 8", ttHpAdvisorDos, "t.eth", hp(8), mtEthernet, 10000000, 8, 28, false},
      {"HP 3", ttHpAdvisorDos, "t.trn", hp(3), mtTokenRing, 4000000, 8, 28, false},
      {"HP 4", ttHpAdvisorDos, "t.trn", hp(4), mtTokenRing, 16000000, 8, 28, false},
      {"HP 7", ttHpAdvisorDos, "t.eth", hp(7), mtEthernet, 100000000, 8, 28, false},
      {"HP 6", ttHpAdvisorDos, "t.eth", hp(6), mtUnknown, 0, 8, 28, false},
      {"DataGLANce FDDI", ttDataGlance, "t.dgc", byteAt(130, 1), mtFddi, 100000000, 8, 131, false},
      {"DataGLANce TR", ttDataGlance, "t.dgc", byteAt(130, 2), mtTokenRing, 16000000, 8, 131, false},
      {"DataGLANce Ethernet", ttDataGlance, "t.dgc", byteAt(130, 3), mtEthernet, 10000000, 8, 131, false},
      {"DataGLANce other", ttDataGlance, "t.dgc", byteAt(130, 4), mtUnknown, 0, 8, 131, false},
      {"LANDesk Ethernet", ttLanDesk, "t.cap", u16At(40, 1), mtEthernet, 10000000, 8, 42, false},
      {"LANDesk TR", ttLanDesk, "t.cap", u16At(40, 3), mtTokenRing, 16000000, 8, 42, false},
      {"LANDesk: the whole word counts", ttLanDesk, "t.cap", u16At(40, 0x0101), mtUnknown, 0, 8, 42, false},
      {"NetMon Ethernet", ttNetMon2, "t.cap", NetMon(1), mtEthernet, 10000000, 8, 128, true},
      {"NetMon TR", ttNetMon1, "t.cap", NetMon(2), mtTokenRing, 16000000, 8, 128, true},
      {"NetMon FDDI", ttNetMon2, "t.cap", NetMon(3), mtFddi, 100000000, 8, 128, true},
      {"NetMon other", ttNetMon2, "t.cap", NetMon(4), mtUnknown, 0, 8, 128, true},
      {"NetMon with comment", ttNetMon2, "t.cap", NetMon(1, "lab capture", 140), mtEthernet, 10000000, 8,
       151, true},
      {"NetXRay Ethernet, header speed", ttNetXRay, "t.cap", NetXRay(0, 100000000), mtEthernet, 100000000, 8,
       128, true},
      {"NetXRay TR, no speed", ttNetXRay, "t.cap", NetXRay(1, 0), mtTokenRing, 16000000, 8, 128, true},
      {"NetXRay FDDI", ttNetXRay, "t.cap", NetXRay(2, 0), mtFddi, 100000000, 8, 128, true},
      {"NetXRay speed 1,000,000,000 stays", ttNetXRay, "t.cap", NetXRay(0, 1000000000), mtEthernet,
       1000000000, 8, 128, true},
      {"NetXRay speed 1,000,000,001 is 10M", ttNetXRay, "t.cap", NetXRay(0, 1000000001), mtEthernet,
       10000000, 8, 128, true},
      {"NetXRay other network keeps its speed", ttNetXRay, "t.cap", NetXRay(5, 2048000), mtUnknown, 2048000,
       8, 128, true},
      {"NetXRay WAN 0", ttNetXRay, "t.cap", NetXRay(3, 1544000, 0), mtWan, 1544000, 4, 128, true},
      {"NetXRay WAN 4", ttNetXRay, "t.cap", NetXRay(3, 1544000, 4), mtWan, 1544000, 7, 128, true},
      {"NetXRay WAN 7", ttNetXRay, "t.cap", NetXRay(3, 1544000, 7), mtWan, 1544000, 1, 128, true},
      {"NetXRay WAN 8", ttNetXRay, "t.cap", NetXRay(3, 1544000, 8), mtWan, 1544000, 0, 128, true},
      {"NetXRay WAN 9 leaves 8", ttNetXRay, "t.cap", NetXRay(3, 0, 9), mtWan, 0, 8, 128, true},
      {"Sniffer TR, speed record 0 = 4M", ttSnifferDos, "t.trc", Sniffer(0, SpeedRecord(0, 5)), mtTokenRing,
       4000000, 8, 55, true},
      {"Sniffer TR, speed record nonzero = 16M", ttSnifferDos, "t.trc", Sniffer(0, SpeedRecord(4, 5)),
       mtTokenRing, 16000000, 8, 55, true},
      {"Sniffer Ethernet 100M after skipped records", ttSnifferDos, "t.enc",
       Sniffer(1, SnifferRecord(6, "abc") + SnifferRecord(17, "") + SpeedRecord(100000000, 9)), mtEthernet,
       100000000, 8, 70, true, false, {50, 56}},
      {"Sniffer Ethernet, other speed = 10M", ttSnifferDos, "t.enc", Sniffer(3, SpeedRecord(99, 9)),
       mtEthernet, 10000000, 8, 55, true},
      {"Sniffer network 2", ttSnifferDos, "t.syc", Sniffer(2, SnifferRecord(4, "frame")), M(2), 0, 8, 41,
       true},
      {"Sniffer FDDI", ttSnifferDos, "t.fdc", Sniffer(9, SnifferRecord(4, "frame")), mtFddi, 100000000, 8, 41,
       true},
      {"Sniffer WAN B 0", ttSnifferDos, "t.syc", Sniffer(7, SpeedRecord(0, 0)), mtWan, 0, 1, 55, true},
      {"Sniffer WAN B 1", ttSnifferDos, "t.syc", Sniffer(7, SpeedRecord(0, 1)), mtWan, 0, 0, 55, true},
      {"Sniffer WAN B 2", ttSnifferDos, "t.syc", Sniffer(7, SpeedRecord(0, 2)), mtWan, 0, 7, 55, true},
      {"Sniffer other network", ttSnifferDos, "t.syc", Sniffer(5, SnifferRecord(4, "frame")), mtUnknown, 0, 8,
       41, true},
      {"Sniffer walk stops at a frame record", ttSnifferDos, "t.enc",
       Sniffer(1, SnifferRecord(4, "frame") + SpeedRecord(100000000, 9)), mtEthernet, 10000000, 8, 41, true},
      {"Observer Ethernet", ttObserver, "t.bfr", u32At(133, 0), mtEthernet, 10000000, 8, 137, false},
      {"Observer TR", ttObserver, "t.bfr", u32At(133, 1), mtTokenRing, 16000000, 8, 137, false},
      {"Observer FDDI", ttObserver, "t.bfr", u32At(133, 2), mtFddi, 100000000, 8, 137, false},
      {"Observer other", ttObserver, "t.bfr", u32At(133, 3), mtUnknown, 0, 8, 137, false},
      {"LANalyzer Ethernet", ttLanalyzer, "t.tr1", Lanalyzer(226), mtEthernet, 10000000, 8, 258, true},
      {"LANalyzer TR 227", ttLanalyzer, "t.tr1", Lanalyzer(227), mtTokenRing, 16000000, 8, 258, true},
      {"LANalyzer TR 228", ttLanalyzer, "t.tr1", Lanalyzer(228), mtTokenRing, 16000000, 8, 258, true},
      {"LANalyzer other board", ttLanalyzer, "t.tr1", Lanalyzer(229), mtUnknown, 0, 8, 258, true},
      {"LANWatch Ethernet low", ttLanWatch, "t.dmp", u16At(12, 0x0000), mtEthernet, 10000000, 8, 14, false},
      {"LANWatch Ethernet high", ttLanWatch, "t.dmp", u16At(12, 0x01FF), mtEthernet, 10000000, 8, 14, false},
      {"LANWatch TR", ttLanWatch, "t.dmp", u16At(12, 0x0300), mtTokenRing, 16000000, 8, 14, false},
      {"LANWatch other", ttLanWatch, "t.dmp", u16At(12, 0x0200), mtUnknown, 0, 8, 14, false},
      {"snoop 0", ttSnoop, "t.snoop", snoop(0), mtEthernet, 10000000, 8, 16, false},
      {"snoop 4", ttSnoop, "t.snoop", snoop(4), mtEthernet, 10000000, 8, 16, false},
      {"snoop 2", ttShomiti, "t.cap", snoop(2), mtTokenRing, 16000000, 8, 16, false},
      {"snoop 8", ttSnoop, "t.snoop", snoop(8), mtFddi, 100000000, 8, 16, false},
      {"snoop 10", ttSnoop, "t.snoop", snoop(10), mtEthernet, 100000000, 8, 16, false},
      {"snoop other", ttSnoop, "t.snoop", snoop(1), mtUnknown, 0, 8, 16, false},
      {"tcpdump 1", ttTcpdump, "t.dmp", pcap(1, false), mtEthernet, 10000000, 8, 24, false},
      {"tcpdump 1, other byte order", ttTcpdump, "t.dmp", pcap(1, true), mtEthernet, 10000000, 8, 24, false,
       true},
      {"tcpdump 6 is Token Ring", ttTcpdump, "t.dmp", pcap(6, false), mtTokenRing, 16000000, 8, 24, false},
      {"tcpdump 10", ttTcpdump, "t.dmp", pcap(10, false), mtFddi, 100000000, 8, 24, false},
      {"tcpdump 100", ttTcpdump, "t.dmp", pcap(100, false), mtEthernet, 100000000, 8, 24, false},
      {"tcpdump other", ttTcpdump, "t.dmp", pcap(105, false), mtUnknown, 0, 8, 24, false},
      {"FireBerd b1 without bit 0x10", ttFireBerd, "t.pkt", FireBerd({0x08, 0x00, 0x20}), mtEthernet, 10000000,
       8, 89, true},
      {"FireBerd b1 = FF", ttFireBerd, "t.pkt", FireBerd({0xFF, 0xFF, 0xFF}), mtEthernet, 10000000, 8, 89, true},
      {"FireBerd b1 = 18", ttFireBerd, "t.pkt", FireBerd({0x18, 0x00, 0x5A}), mtTokenRing, 16000000, 8, 89,
       true},
      {"FireBerd b2 set", ttFireBerd, "t.pkt", FireBerd({0x10, 0x01, 0x5A}), mtTokenRing, 16000000, 8, 89, true},
      {"FireBerd 10 00 5A", ttFireBerd, "t.pkt", FireBerd({0x10, 0x00, 0x5A}), mtEthernet, 10000000, 8, 89,
       true},
      {"FireBerd 10 00 E0", ttFireBerd, "t.pkt", FireBerd({0x10, 0x00, 0xE0}), mtEthernet, 10000000, 8, 89,
       true},
      {"FireBerd 10 00 40", ttFireBerd, "t.pkt", FireBerd({0x10, 0x00, 0x40}), mtTokenRing, 16000000, 8, 89,
       true},
      {"FireBerd stated length above 32768", ttFireBerd, "t.pkt", FireBerd({0x08, 0, 0}, 40000), mtEthernet,
       10000000, 8, 89, true},
      {"NetLens TR", ttNetLens, "t.t04", byteAt(0, 'D'), mtTokenRing, 16000000, 8, 0, false},
      {"NetLens Ethernet", ttNetLens, "t.S04", byteAt(0, 'D'), mtEthernet, 10000000, 8, 0, false},
      {"NetLens other name", ttNetLens, "t.x04", byteAt(0, 'D'), mtUnknown, 0, 8, 0, false},
      {"DA-30 TR", ttDa30, "t.an1", Da30(30), mtTokenRing, 16000000, 8, 0, true},
      {"DA-30 Ethernet", ttDa30, "t.an1", Da30(40), mtEthernet, 10000000, 8, 0, true},
      {"DA-30 code compared in full", ttDa30, "t.an1", Da30(0x10028), mtUnknown, 0, 8, 0, true},
      {"DA-30 interface record past the end", ttDa30, "t.an1", Da30(40, 100).substr(0, 115), mtUnknown, 0, 8,
       0, true},
      {"Domino 313", ttDomino, "t.cap", Domino(313, 0), mtFddi, 100000000, 8, 78, true},
      {"Domino 335", ttDomino, "t.cap", Domino(335, 0), M(17), 0, 8, 78, true},
      {"Domino 939", ttDomino, "t.cap", Domino(939, 0), M(17), 0, 8, 78, true},
      {"Domino 358", ttDomino, "t.cap", Domino(358, 0), mtEthernet, 10000000, 8, 78, true},
      {"Domino 359/240", ttDomino, "t.cap", Domino(359, 240), M(9), 0, 0, 78, true},
      {"Domino 360/0", ttDomino, "t.cap", Domino(360, 0), M(10), 0, 1, 78, true},
      {"Domino 361/14", ttDomino, "t.cap", Domino(361, 14), M(11), 0, 1, 78, true},
      {"Domino 359/15", ttDomino, "t.cap", Domino(359, 15), M(9), 0, 2, 78, true},
      {"Domino 359/333", ttDomino, "t.cap", Domino(359, 333), M(9), 0, 3, 78, true},
      {"Domino 359/305", ttDomino, "t.cap", Domino(359, 305), M(9), 0, 4, 78, true},
      {"Domino 359/11", ttDomino, "t.cap", Domino(359, 11), M(9), 0, 5, 78, true},
      {"Domino 359/12", ttDomino, "t.cap", Domino(359, 12), M(9), 0, 6, 78, true},
      {"Domino 359/278", ttDomino, "t.cap", Domino(359, 278), M(9), 0, 7, 78, true},
      {"Domino 359/1 leaves 8", ttDomino, "t.cap", Domino(359, 1), M(9), 0, 8, 78, true},
      {"Domino 363", ttDomino, "t.cap", Domino(363, 0), mtTokenRing, 16000000, 8, 78, true},
      {"Domino 378", ttDomino, "t.cap", Domino(378, 0), M(15), 0, 8, 78, true},
      {"Domino 938", ttDomino, "t.cap", Domino(938, 0), M(15), 0, 8, 78, true},
      {"Domino 739/4", ttLinkView, "t.cap", Domino(739, 4, true), mtEthernet, 10000000, 8, 78, true},
      {"Domino 739/6", ttLinkView, "t.cap", Domino(739, 6, true), mtTokenRing, 16000000, 8, 78, true},
      {"Domino 739/5", ttLinkView, "t.cap", Domino(739, 5, true), mtUnknown, 0, 8, 78, true},
      {"Domino 747", ttDomino, "t.cap", Domino(747, 240), M(13), 0, 8, 78, true},
      {"Domino 855", ttDomino, "t.cap", Domino(855, 0), M(14), 0, 8, 78, true},
      {"Domino 880", ttDomino, "t.cap", Domino(880, 0), mtEthernet, 100000000, 8, 78, true},
      {"Domino 984", ttDomino, "t.cap", Domino(984, 0), mtEthernet, 100000000, 8, 78, true},
      {"Domino 940", ttDomino, "t.cap", Domino(940, 0), M(16), 0, 8, 78, true},
      {"Domino 941", ttDomino, "t.cap", Domino(941, 0), M(18), 0, 8, 78, true},
      {"Domino other", ttDomino, "t.cap", Domino(1, 0), mtUnknown, 0, 8, 78, true},
      {"no rule for LANDesk's neighbours", ttAgilent, "t.cap", byteAt(0, 1), mtUnknown, 0, 8, 0, false},
      {"no rule for unknown", ttUnknown, "t.cap", byteAt(0, 1), mtUnknown, 0, 8, 0, false},
  };
}

// Reset by EachRule before each row, so the count belongs to a single probe.
int PeekCalls = 0;
void CountingPeek() { ++PeekCalls; }

// Replaces the peek driver with a counter, so header rules are tested without running a reader.
// The driver is a global, and the saved pointer has to go back or later tests would peek through
// the counter.
class MediaProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    savedPeek_ = PeekDriver;
    PeekDriver = CountingPeek;
  }
  void TearDown() override {
    PeekDriver = savedPeek_;
    // A row with swapped set would otherwise leave the flag on for the tests that follow.
    PcapSwapped = false;
  }
  TPeekDriver savedPeek_ = nullptr;
  // Sets the globals that accompany a trace before calling the probe. It also checks, for every
  // row and every cut, that no open error is reported and that LineSpeedBps agrees with the speed
  // handed back.
  TMediaType Probe(const TMediaCase& c, const std::string& path, int32_t& speed) {
    PcapSwapped = c.swapped;
    TraceType = c.type;
    TraceFileName = path;
    bool openError = false;
    TMediaType m = GetTraceMediaType(c.type, path, openError, speed);
    EXPECT_FALSE(openError);
    EXPECT_EQ(LineSpeedBps, speed);
    return m;
  }
};

// Checks medium, speed, subtype and number of peeks on complete files.
TEST_F(MediaProbe, EachRule) {
  for (const TMediaCase& c : Cases()) {
    const std::string path = WriteTraceFixture(c.file, c.bytes);
    // Neither -1 here nor 99 below is expected by a row, so a probe that leaves the speed or the
    // subtype unwritten fails.
    int32_t speed = -1;
    WanSubtype = 99;
    PeekCalls = 0;
    EXPECT_EQ(Probe(c, path, speed), c.media) << c.what;
    EXPECT_EQ(speed, c.speed) << c.what;
    EXPECT_EQ(WanSubtype, c.wan) << c.what;
    // These two types peek once whatever the medium turns out to be; the other types in this table
    // must get by with the header.
    const bool peeks = c.type == ttDomino || c.type == ttLinkView;
    EXPECT_EQ(PeekCalls, peeks ? 1 : 0) << c.what;
  }
}

// Sorts each length into one of four groups: under 50 bytes, enough for the rule, cut exactly
// between records, or too short. A row without rereads that is too short is only required not to
// throw.
TEST_F(MediaProbe, TruncatedFilesGiveTheRuleOrUnknownAndNeverFault) {
  for (const TMediaCase& c : Cases()) {
    const size_t needs = c.needs ? c.needs : c.bytes.size();
    // One file, cut shorter and shorter.
    const std::string path = WriteTraceFixture(c.file, c.bytes);
    // The decrement in the condition makes the first pass use the full size and the last pass use
    // zero. Lengths only go down, so the bytes that remain are the original ones and the file need
    // not be rewritten.
    for (size_t n = c.bytes.size() + 1; n-- > 0;) {
      // Keeps the 40,086-byte FireBerd file affordable: above 300 only the full size, one byte
      // less and multiples of 997 are tried. At or below 300 no length is skipped.
      if (n > 300 && n + 1 < c.bytes.size() && n % 997 != 0) continue;
      std::filesystem::resize_file(path, n);
      int32_t speed = -1;
      TMediaType m = mtUnknown;
      ASSERT_NO_THROW(m = Probe(c, path, speed)) << c.what << " " << n;
      if (n < 50) {
        // The 50-byte minimum comes before the rule's own need. HP needs 28 bytes, yet a 49-byte
        // HP file must still give mtUnknown.
        EXPECT_EQ(m, mtUnknown) << c.what << " " << n;
      } else if (n >= needs) {
        EXPECT_EQ(m, c.media) << c.what << " " << n;
        EXPECT_EQ(speed, c.speed) << c.what << " " << n;
      } else if (std::find(c.recordEnds.begin(), c.recordEnds.end(), n) != c.recordEnds.end()) {
        // Only the medium is compared, because the speed record is among the parts cut off.
        EXPECT_EQ(m, c.media) << c.what << " " << n;
      } else if (c.rereads) {
        // Here a short file must give no medium at all, even where the header field that names it
        // is still present.
        EXPECT_EQ(m, mtUnknown) << c.what << " " << n;
      }
    }
  }
}

// Pins the minimum size from both sides, 49 bytes refused and 50 accepted, with the same content
// and type.
TEST_F(MediaProbe, SmallAndMissingFiles) {
  int32_t speed = -1;
  bool openError = false;
  const std::string small = WriteTraceFixture("t.pkt", std::string(49, '\x06'));
  EXPECT_EQ(GetTraceMediaType(ttPeek, small, openError, speed), mtUnknown);
  // The refusal must also overwrite the speed, which started at -1.
  EXPECT_EQ(speed, 0);
  const std::string fifty = WriteTraceFixture("t.pkt", std::string(50, '\x06'));
  EXPECT_EQ(GetTraceMediaType(ttPeek, fifty, openError, speed), mtEthernet);
  const std::string missing = testenv::MakeTempDir("media") + "/missing.pkt";
  // A missing file is reported by the exception alone; openError stays false.
  EXPECT_THROW(GetTraceMediaType(ttPeek, missing, openError, speed), EInOutError);
  EXPECT_FALSE(openError);
}

TEST_F(MediaProbe, CaptureComments) {
  struct Case {
    const char* what;
    TTraceType type;
    std::string bytes;
    std::string comment;
  } cases[] = {
      {"NetMon comment", ttNetMon2, NetMon(1, "lab capture, floor 3"), "lab capture, floor 3"},
      {"NetMon comment kept to 300 bytes", ttNetMon2, NetMon(1, std::string(400, 'c')), std::string(300, 'c')},
      {"NetMon without comment", ttNetMon1, NetMon(1), ""},
      {"Domino description: 40 bytes from 4", ttDomino, Domino(358, 0),
       "xdescription of the capture, forty bytes"},
      {"LinkView description: 39 bytes from 5", ttLinkView, Domino(358, 0, true),
       "description of the capture, forty bytes"},
  };
  for (const Case& c : cases) {
    // With the buffer full of z, a comment without its own terminator would run on into old
    // characters and fail the comparison. An empty comment likewise has to be written, not just
    // left alone.
    std::memset(CaptureComment, 'z', sizeof CaptureComment);
    const std::string path = WriteTraceFixture("t.cap", c.bytes);
    int32_t speed;
    bool openError = false;
    TraceType = c.type;
    GetTraceMediaType(c.type, path, openError, speed);
    EXPECT_EQ(std::string(CaptureComment), c.comment) << c.what;
    // Index 300 follows the longest comment kept, so it must be zero even when 400 bytes are cut
    // to 300.
    EXPECT_EQ(CaptureComment[300], 0) << c.what;
  }
  // A comment that runs past the end of the file refuses the trace.
  std::string cut = NetMon(1, "comment");
  // The comment would end at 128 + 7 = 135, and the file now stops at 134.
  cut.resize(cut.size() - 1);
  int32_t speed;
  bool openError = false;
  EXPECT_EQ(GetTraceMediaType(ttNetMon2, WriteTraceFixture("t.cap", cut), openError, speed), mtUnknown);
  // The last case above left a description in the buffer, so a zero here shows that the refused
  // trace cleared it.
  EXPECT_EQ(CaptureComment[0], 0);
  // A huge stated comment at an offset past the end as well.
  std::string far = THeaderBytes(128).Text(0, "GMBU").U8(6, 1).U32(40, 0xFFFFFF00u).U32(44, 0xFFFFFFFFu).Str();
  // Taken as signed 32-bit numbers, the offset is -256 and the length -1. Their sum, -257, would
  // look smaller than the 128-byte file, so the range check must not be done that way.
  EXPECT_EQ(GetTraceMediaType(ttNetMon2, WriteTraceFixture("t.cap", far), openError, speed), mtUnknown);
}

// ---- Probes that peek at the first frame, with stand-in readers -----------------

std::string FirstFrame;  // bytes the stand-in readers deliver
int ReaderCalls = 0;

// Follows the order of a reader, BeginReader and then RunFrameLoop, but delivers FirstFrame in
// place of anything found in the file. The result then depends on the header the test wrote and
// the frame it chose.
void FakeFirstFrameReader(bool headerMode, bool singleFrame) {
  ++ReaderCalls;
  // A true result ends the call before a frame is produced.
  if (BeginReader(headerMode)) return;
  RunFrameLoop(singleFrame, [] {
    // Each frame uses up one byte of the file. That gives the loop an end, because Skip fails once
    // the bytes run out.
    if (!TraceFile.Skip(1)) return rsEnd;
    SetFrameLengths(int64_t(FirstFrame.size()), int64_t(FirstFrame.size()));
    StoreFrameBytes(FirstFrame.data(), int64_t(FirstFrame.size()));
    return rsFrame;
  });
}

void FakeLan900Reader(bool headerMode, bool singleFrame) {
  ++ReaderCalls;
  if (BeginReader(headerMode)) return;
  RunFrameLoop(singleFrame, [] {
    if (!TraceFile.Skip(1)) return rsEnd;
    // The medium is passed on through this global; no frame bytes are stored.
    Lan900FrameMedia = mtTokenRing;
    return rsFrame;
  });
}

class PeekingProbe : public ::testing::Test {
 protected:
  void Install(TTraceType t, TReaderProc r) {
    // The old entry must be saved before it is overwritten, and one is added per call, even for a
    // type already replaced.
    saved_.push_back({t, ReaderTable[t]});
    ReaderTable[t] = r;
  }
  void TearDown() override {
    // Going backwards matters when a type was installed twice. The LAN900 test saves the original
    // reader and then the fake one; undoing the fake first and the original last leaves the
    // original in the table.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) ReaderTable[it->first] = it->second;
    FrameHandler = savedHandler_;
  }
  std::vector<std::pair<TTraceType, TReaderProc>> saved_;
  TFrameHandler savedHandler_ = FrameHandler;
};

// Both formats reach the same frame rule: a first byte of FF gives 4, an even byte followed by an
// odd one gives 3, and the other pairs tried give 8. NetXRay gets there through subtype 6, Sniffer
// through a missing or unrecognised subtype record.
TEST_F(PeekingProbe, WanSubtypeFromTheFirstFrame) {
  Install(ttNetXRay, FakeFirstFrameReader);
  Install(ttSnifferDos, FakeFirstFrameReader);
  struct Case {
    const char* what;
    TTraceType type;
    std::string file, frame;
    uint8_t wan;
  } cases[] = {
      {"NetXRay, FF first", ttNetXRay, NetXRay(3, 64000, 6), "\xFF\x03", 4},
      {"NetXRay, even then odd", ttNetXRay, NetXRay(3, 64000, 6), "\x0E\x03", 3},
      {"NetXRay, odd then odd", ttNetXRay, NetXRay(3, 64000, 6), "\x0F\x03", 8},
      {"NetXRay, even then even", ttNetXRay, NetXRay(3, 64000, 6), std::string("\x02\x00", 2), 8},
      {"Sniffer WAN without a subtype record", ttSnifferDos, Sniffer(7, SnifferRecord(4, "frame bytes")),
       std::string("\x00\x01", 2), 3},
      {"Sniffer WAN, subtype record B 9", ttSnifferDos, Sniffer(7, SpeedRecord(0, 9)), "\xFF\x03", 4},
  };
  for (const Case& c : cases) {
    // The reader is a plain function without captured state, so the frame is handed over in a
    // global and must be set before the probe.
    FirstFrame = c.frame;
    ReaderCalls = 0;
    const std::string path = WriteTraceFixture("t.cap", c.file);
    TraceType = c.type;
    TraceFileName = path;
    int32_t speed;
    bool openError = false;
    EXPECT_EQ(GetTraceMediaType(c.type, path, openError, speed), mtWan) << c.what;
    EXPECT_EQ(WanSubtype, c.wan) << c.what;
    EXPECT_EQ(ReaderCalls, 2) << c.what;  // header mode, then one frame
    EXPECT_EQ(TotalFrames, 1) << c.what;
    // The peek must leave nothing behind: the trace file is closed and the record buffer emptied.
    EXPECT_FALSE(TraceFile.IsOpen()) << c.what;
    EXPECT_TRUE(RecordBuffer.empty()) << c.what;
  }
  // A subtype known from the header needs no peek.
  ReaderCalls = 0;
  // Subtype 4 in the header is settled as 7 by the table above, without a frame.
  const std::string path = WriteTraceFixture("t.cap", NetXRay(3, 64000, 4));
  int32_t speed;
  bool openError = false;
  EXPECT_EQ(GetTraceMediaType(ttNetXRay, path, openError, speed), mtWan);
  EXPECT_EQ(ReaderCalls, 0);
}

// The header names no medium here; the probe takes it from what the reader left in
// Lan900FrameMedia.
TEST_F(PeekingProbe, Lan900MediumComesFromItsFirstFrame) {
  Install(ttLan900, FakeLan900Reader);
  std::string bytes(131072, '\0');
  bytes[0] = 3;
  bytes[1] = char(0x94);
  const std::string path = WriteTraceFixture("trace.dat", bytes);
  TraceType = ttLan900;
  TraceFileName = path;
  int32_t speed;
  bool openError = false;
  Lan900FrameMedia = mtEthernet;
  EXPECT_EQ(GetTraceMediaType(ttLan900, path, openError, speed), mtTokenRing);
  EXPECT_EQ(speed, 16000000);
  // Without a frame the medium stays unknown.
  Install(ttLan900, nullptr);
  // A value left from an earlier trace must not be taken as the answer when no reader runs.
  Lan900FrameMedia = mtEthernet;
  EXPECT_EQ(GetTraceMediaType(ttLan900, path, openError, speed), mtUnknown);
}

}  // namespace
