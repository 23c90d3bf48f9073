// Format detection from the first 200 bytes and the upper-cased path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DetectFixture.h"
#include "engine/TraceDetect.h"

namespace {

// A little-endian pcap header and records of the given captured/wire lengths.
std::string Pcap(uint32_t magic, uint16_t major, uint32_t snapLen,
                 const std::vector<std::pair<uint32_t, uint32_t>>& records, bool bigEndian = false) {
  // A pcap file header takes 24 bytes: magic at 0, major and minor version at 4 and 6, snapshot
  // length at 16 and link type at 20. The bytes from 8 to 15 are not set here.
  THeaderBytes h(24);
  // The two lambdas pick the byte order, so the fields below are written in one sequence for
  // either order. The magic goes through them as well, which is what lets detection see that a
  // file is swapped.
  auto u16 = [&](size_t at, uint16_t v) { bigEndian ? h.U16BE(at, v) : h.U16(at, v); };
  auto u32 = [&](size_t at, uint32_t v) { bigEndian ? h.U32BE(at, v) : h.U32(at, v); };
  u32(0, magic);
  u16(4, major);
  u16(6, 4);
  u32(16, snapLen);
  u32(20, 1);
  std::string s = h.Str();
  // A record is a 16-byte header, with the lengths at 8 and 12, and then cap bytes of filler. The
  // wire length is just a number: {96, 1514} adds 16 + 96 bytes. After a first record of 60 the
  // second header starts at 24 + 16 + 60 = 100, inside the first 200 bytes.
  for (auto [cap, wire] : records) {
    THeaderBytes r(16);
    bigEndian ? r.U32BE(8, cap) : r.U32(8, cap);
    bigEndian ? r.U32BE(12, wire) : r.U32(12, wire);
    s += r.Str() + std::string(cap, '\x5A');
  }
  return s;
}

// Builds a 16-byte file header, one 24-byte record header and room for 60 data bytes. The size
// stays 100 even when the included length claims far more, so a row can give an absurd length
// without a huge file.
std::string Snoop(uint32_t included, uint32_t recordLen) {
  THeaderBytes h(16 + 24 + 60);
  // The length 8 is passed because a plain C string would end at the first zero byte and lose the
  // padding of the magic.
  h.Text(0, std::string("snoop\0\0\0", 8)).U32BE(8, 2).U32BE(12, 4);
  // Original and included length get the same value, so the rows differ in recordLen - included:
  // 27 is still snoop (24 header bytes and 3 of padding), 28 is Shomiti.
  h.U32BE(16 + 0, included).U32BE(16 + 4, included).U32BE(16 + 8, recordLen);
  return h.Str();
}

// Differs from both 0 and 1, so a row can leave a flag out of the comparison.
constexpr int kAny = -1;

// Rows fill this in member order and may stop early; flags left out keep kAny. A pcap row
// therefore has to write kAny for snifferCompressed before it can give the two pcap flags.
struct TDetectCase {
  const char* what;
  std::string file;   // name below a fresh folder (may hold folders)
  std::string bytes;
  TTraceType want;
  int snifferCompressed = kAny, pcapSwapped = kAny, modifiedPcap = kAny;
};

// Both the table test and the prefix test below run over these rows, so a new row is also tried at
// its shorter lengths.
std::vector<TDetectCase> Cases() {
  // The text is 16 characters long, so $1A lands at offset 16. The 1 at offset 35 is what makes
  // the first row expect a compressed trace.
  const std::string trs = THeaderBytes().Text(0, "TRSNIFF data    \x1a").U8(35, 1).Str();
  // The pair sits at offsets 16 and 17. Byte 35 is not set this time, and the row expects an
  // uncompressed trace.
  const std::string trsAsLanDesk =  // also holds $1A $00 and a 1 at 40
      THeaderBytes().Text(0, "TRSNIFF data    \x1a").U8(17, 0).U8(40, 1).Str();
  // Starts with RTSS like a NetMon 1 file, so the same bytes give ttLanDesk under a .cap name and
  // ttNetMon1 under .trc. The explicit length 2 keeps the zero byte of the pair.
  const std::string landesk = THeaderBytes().Text(0, "RTSS").Text(90, std::string("\x1A\x00", 2)).U8(40, 3).Str();
  std::string lan900(131072, '\0');
  lan900[0] = 3;
  lan900[1] = char(0x94);
  // One byte under 131072 with the same start, so the size alone rejects it.
  std::string lan900Short = lan900.substr(0, 131071);
  std::string peekAfterLan900 = lan900;
  // With 6 in front the LAN900 start no longer matches, while 6 is a version byte that EtherPeek
  // accepts. The path old.dat/trace.pkt meets both name tests, so the content decides.
  peekAfterLan900[0] = 6;
  // Some of the limits in numbers: HPDATA0 has 7 characters, so at 193 it ends with byte 199, the
  // last one seen, and at 194 it runs one byte past that. A NetLens d22 of 0xFFFFFFFF counts as -1
  // and so lies below 100000. In the last snoop row a 32-bit 0x10 - 0xFFFFFFF0 would wrap to 32,
  // above the 28 of the Shomiti row.
  return {
      {"Sniffer DOS, compressed", "trace.enc", trs, ttSnifferDos, 1},
      {"Sniffer DOS QJX, plain", "trace.syc", THeaderBytes().Text(0, "QJX").Str(), ttSnifferDos, 0},
      {"TRS wins over a .CAP name that LANDesk would take", "trace.cap", trsAsLanDesk, ttSnifferDos, 0},
      {"pcap, one record", "t.dmp", Pcap(0xA1B2C3D4, 2, 65535, {{60, 60}}), ttTcpdump, kAny, 0, 0},
      {"pcap, two ordinary records", "t.dmp", Pcap(0xA1B2C3D4, 2, 96, {{60, 60}, {96, 1514}}), ttTcpdump,
       kAny, 0, 0},
      {"pcap, second record longer than the snapshot", "t.dmp",
       Pcap(0xA1B2C3D4, 2, 96, {{60, 60}, {97, 1514}}), ttTcpdump, kAny, 0, 1},
      {"pcap, second record all zero", "t.dmp", Pcap(0xA1B2C3D4, 2, 96, {{60, 60}, {0, 0}}), ttTcpdump,
       kAny, 0, 1},
      {"pcap, first record runs off the end", "t.dmp",
       Pcap(0xA1B2C3D4, 2, 96, {{60, 60}}).substr(0, 70), ttTcpdump, kAny, 0, 0},
      {"pcap version 1 is refused, not matched further", "t.dmp",
       THeaderBytes().Text(0, Pcap(0xA1B2C3D4, 1, 96, {{60, 60}})).Text(120, "Observer").Str(), ttUnknown},
      {"pcap, other byte order", "t.dmp", Pcap(0xA1B2C3D4, 2, 96, {{60, 60}}, true), ttTcpdump, kAny, 1, 0},
      {"pcap, other byte order, version 1 (0x0100 read natively)", "t.dmp",
       Pcap(0xA1B2C3D4, 1, 96, {{60, 60}}, true), ttUnknown},
      {"modified pcap", "t.dmp", Pcap(0xA1B2CD34, 2, 96, {{60, 60}}), ttTcpdump, kAny, 0, 1},
      {"modified pcap, other byte order", "t.dmp", Pcap(0xA1B2CD34, 2, 96, {{60, 60}}, true), ttTcpdump,
       kAny, 1, 1},
      {"LANalyzer", "t.tr1", THeaderBytes().U16(0, 0x1001).Str(), ttLanalyzer},
      {"LANalyzer cyclic", "t.tr1", THeaderBytes().U16(0, 0x1007).Str(), ttLanalyzer},
      {"LANDesk before NetMon", "LANDESK.CAP", landesk, ttLanDesk},
      {"LANDesk whatever the case of its name", "landesk.cap", landesk, ttLanDesk},
      {"the same without .CAP is NetMon", "landesk.trc", landesk, ttNetMon1},
      {"DA-30", "t.an1", THeaderBytes().Text(0, "EXRS").Str(), ttDa30},
      {"LANWatch", "t.dmp", THeaderBytes().Text(0, "PKTDMP").Str(), ttLanWatch},
      {"HP Advisor, text anywhere in 200 bytes", "t.trn", THeaderBytes().Text(193, "HPDATA0").Str(),
       ttHpAdvisorDos},
      {"HP Advisor text past byte 200 is not seen", "t.trn", THeaderBytes(260).Text(194, "HPDATA0").Str(),
       ttUnknown},
      {"DataGLANce", "t.dgc", THeaderBytes().U8(130, 2).U8(131, 0xFC).Str(), ttDataGlance},
      {"DataGLANce with other low bits is not", "t.dgc", THeaderBytes().U8(130, 2).U8(131, 2).Str(), ttUnknown},
      {"NetLens", "t.s04", THeaderBytes().Text(0, "D").U32(22, 99999).Str(), ttNetLens},
      {"NetLens, negative d22", "t.T04", THeaderBytes().Text(0, "D").U32(22, 0xFFFFFFFF).Str(), ttNetLens},
      {"NetLens needs d22 below 100000", "t.s04", THeaderBytes().Text(0, "D").U32(22, 100000).Str(), ttUnknown},
      {"FireBerd", "t.pkt", THeaderBytes().Text(150, "ProbeApps").Str(), ttFireBerd},
      {"NetMon 1", "t.cap", THeaderBytes().Text(0, "RTSS").Str(), ttNetMon1},
      {"NetMon 2", "t.cap", THeaderBytes().Text(0, "GMBU").Str(), ttNetMon2},
      {"LAN900 before EtherPeek (.DAT folder, .PKT file)", "old.dat/trace.pkt", lan900, ttLan900},
      {"LAN900 needs 131072 bytes", "old.dat/trace.pkt", lan900Short, ttUnknown},
      {"the .PKT file is EtherPeek when LAN900 does not hold", "old.dat/trace.pkt", peekAfterLan900, ttPeek},
      {"Observer", "t.bfr", THeaderBytes().Text(3, "Observer").Str(), ttObserver},
      {"TokenPeek, lower-case name", "t.tpc", THeaderBytes().U8(0, 7).Str(), ttPeek},
      {"EtherPeek needs version byte 6 or 7", "t.pkt", THeaderBytes().U8(0, 5).Str(), ttUnknown},
      {"snoop", "t.snoop", Snoop(60, 60 + 27), ttSnoop},
      {"Shomiti: record longer by 28", "t.snoop", Snoop(60, 60 + 28), ttShomiti},
      {"a record length below the included length never wraps to Shomiti", "t.snoop",
       Snoop(0xFFFFFFF0u, 0x10), ttSnoop},
      {"Domino", "t.cap", THeaderBytes().Text(0, "WINC").Str(), ttDomino},
      {"LinkView", "t.cap", THeaderBytes().Text(0, "WINC").Text(120, "LinkView PRO").Str(), ttLinkView},
      {"NetXRay", "t.cap", THeaderBytes().Text(0, "XCP").Str(), ttNetXRay},
      {"NetXRay at 40 bytes", "t.cap", THeaderBytes(40).Text(0, "XCP").Str(), ttNetXRay},
      {"nothing known", "t.cap", THeaderBytes().Text(0, "hello").Str(), ttUnknown},
  };
}

TEST(DetectTraceType, EachRowInItsOrder) {
  for (const TDetectCase& c : Cases()) {
    const std::string path = WriteTraceFixture(c.file, c.bytes);
    SnifferCompressed = PcapSwapped = ModifiedPcap = true;  // detection must set what it uses
    // Both start at the value the test does not want, so the EXPECT_FALSE lines show that
    // detection cleared them.
    bool openFailed = true, tooSmall = true;
    EXPECT_EQ(DetectTraceType(path, openFailed, tooSmall), c.want) << c.what;
    EXPECT_FALSE(openFailed) << c.what;
    EXPECT_FALSE(tooSmall) << c.what;
    // The size of the whole file, 131072 for a full LAN900 row, not the 200 bytes that are looked
    // at.
    EXPECT_EQ(TraceFileSize, int64_t(c.bytes.size())) << c.what;
    if (c.snifferCompressed != kAny) {
      EXPECT_EQ(SnifferCompressed, c.snifferCompressed == 1) << c.what;
    }
    if (c.pcapSwapped != kAny) {
      EXPECT_EQ(PcapSwapped, c.pcapSwapped == 1) << c.what;
    }
    if (c.modifiedPcap != kAny) {
      EXPECT_EQ(ModifiedPcap, c.modifiedPcap == 1) << c.what;
    }
  }
}

TEST(DetectTraceType, TooSmallAndUnopenableFiles) {
  // Neither flag has a starting value, so each call has to write the ones checked after it,
  // whichever way it fails.
  bool openFailed, tooSmall;
  // One byte under the limit. The same XCP start at 40 bytes is NetXRay in the table, so the size
  // alone gives ttUnknown.
  const std::string small = WriteTraceFixture("t.cap", THeaderBytes(39).Text(0, "XCP").Str());
  EXPECT_EQ(DetectTraceType(small, openFailed, tooSmall), ttUnknown);
  EXPECT_TRUE(tooSmall);
  EXPECT_FALSE(openFailed);

  const std::string missing = testenv::MakeTempDir("detect") + "/missing.cap";
  EXPECT_EQ(DetectTraceType(missing, openFailed, tooSmall), ttUnknown);
  EXPECT_TRUE(openFailed);
  EXPECT_FALSE(tooSmall);

  // A folder is reported as a failed open, like a missing file.
  EXPECT_EQ(DetectTraceType(testenv::MakeTempDir("detect-dir"), openFailed, tooSmall), ttUnknown);
  EXPECT_TRUE(openFailed);
}

TEST(DetectTraceType, PathTestsUpperCaseAsciiOnly) {
  // The folder part counts as well as the name; only a-z are upper-cased,
  // so a multi-byte letter next to the extension changes nothing.
  const std::string peek = THeaderBytes().U8(0, 6).Str();
  bool openFailed, tooSmall;
  // The file name has no extension; the match comes from .Pkt in the folder, once upper-cased.
  EXPECT_EQ(DetectTraceType(WriteTraceFixture("x.Pkt/trace", peek), openFailed, tooSmall), ttPeek);
  EXPECT_EQ(DetectTraceType(WriteTraceFixture("caf\xC3\xA9.pkt", peek), openFailed, tooSmall), ttPeek);
  // A long s (U+017F) upper-cases to "S" by Unicode rules, not here.
  const std::string netLens = THeaderBytes().Text(0, "D").U32(22, 5).Str();
  EXPECT_EQ(DetectTraceType(WriteTraceFixture("t.s04", netLens), openFailed, tooSmall), ttNetLens);
  // The literal is split because a hex escape takes in as many hex digits as follow: \xBF04 would
  // be read as one character, out of range.
  EXPECT_EQ(DetectTraceType(WriteTraceFixture("t.\xC5\xBF" "04", netLens), openFailed, tooSmall), ttUnknown);
}

TEST(DetectTraceType, TruncatedHeadersNeverFault) {
  // Every prefix of every row's file is detected without a fault; prefixes
  // under 40 bytes are too small.
  for (const TDetectCase& c : Cases()) {
    // Without the cap a LAN900 row would take 131072 steps; 260 still goes past the 200 bytes that
    // matter.
    const size_t top = std::min<size_t>(c.bytes.size(), 260);
    const std::string path = WriteTraceFixture(c.file, c.bytes.substr(0, top));
    // Testing before the decrement lets the unsigned n reach 0 and still stop. Counting down also
    // keeps each file a true prefix, since resize_file fills with zeros when it makes a file
    // longer.
    for (size_t n = top + 1; n-- > 0;) {
      std::filesystem::resize_file(path, n);
      bool openFailed = true, tooSmall = false;
      TTraceType t = DetectTraceType(path, openFailed, tooSmall);
      EXPECT_EQ(tooSmall, n < 40) << c.what << " " << n;
      EXPECT_FALSE(openFailed) << c.what << " " << n;
      // From 40 bytes on, a prefix may match its format or not, depending on where the marks lie,
      // so the type is not checked.
      if (n < 40) {
        EXPECT_EQ(t, ttUnknown) << c.what << " " << n;
      }
    }
  }
}

// The Sniffer rows show one name with an extension that depends on the medium. ModifiedPcap
// changes the tcpdump name but not that of NetMon 1, whose row sets it too.
TEST(TraceNames, FormatNamesAndExtensions) {
  struct Case {
    TTraceType type;
    TMediaType media;
    bool modified;
    const char* name;
    const char* ext;
  } cases[] = {
      {ttPeek, mtEthernet, false, "EtherPeek", ".pkt"},
      {ttPeek, mtTokenRing, false, "TokenPeek", ".tpc"},
      {ttHpAdvisorDos, mtEthernet, false, "HP Internet Advisor (pre-Win95)", ".eth"},
      {ttHpAdvisorDos, mtTokenRing, false, "HP Internet Advisor (pre-Win95)", ".trn"},
      {ttSnifferDos, mtEthernet, false, "NAI Sniffer DOS", ".enc"},
      {ttSnifferDos, mtTokenRing, false, "NAI Sniffer DOS", ".trc"},
      {ttSnifferDos, mtFddi, false, "NAI Sniffer DOS", ".fdc"},
      {ttSnifferDos, mtWan, false, "NAI Sniffer DOS", ".syc"},
      {ttSnifferDos, TMediaType(2), false, "NAI Sniffer DOS", ".syc"},
      {ttTcpdump, mtEthernet, false, "tcpdump", ".dmp"},
      {ttTcpdump, mtEthernet, true, "tcpdump (modified)", ".dmp"},
      {ttNetMon1, mtEthernet, true, "Microsoft NetMon (SMS 1.2)", ".cap"},
      {ttLan900, mtEthernet, false, "Digitech LAN900", ".dat"},
      {ttSnoop, mtEthernet, false, "Sun Snoop", ".snoop"},
      {ttNetLens, mtTokenRing, false, "TTC NetLens/Spider", ".t04"},
      {ttDa30, mtEthernet, false, "WWG DA-30", ".an1"},
      {ttLanalyzer, mtEthernet, false, "Novell LANalyzer", ".tr1"},
      {ttObserver, mtEthernet, false, "NI Observer", ".bfr"},
      {ttAsciiText, mtEthernet, false, "ASCII Text", ".txt"},
      {TTraceType(25), mtEthernet, false, "", ""},
      {ttUnknown, mtEthernet, false, "", ""},
      {TTraceType(200), mtEthernet, false, "", ""},
  };
  // TraceFormatName is given no type and works from the globals, so the loop sets them, and type
  // and medium are put back afterwards.
  const TTraceType savedType = TraceType;
  const TMediaType savedMedia = MediaType;
  for (const Case& c : cases) {
    TraceType = c.type;
    MediaType = c.media;
    ModifiedPcap = c.modified;
    // Filled beforehand so that the rows expecting empty texts prove that both calls clear the
    // string.
    std::string name = "stale", ext = "stale";
    TraceFormatName(name);
    DefaultTraceExtension(c.type, c.media, ext);
    EXPECT_EQ(name, c.name) << int(c.type);
    EXPECT_EQ(ext, c.ext) << int(c.type);
  }
  TraceType = savedType;
  MediaType = savedMedia;
  // Codes 0 to 24 have a name; 25, the next one, gives empty texts in the rows above.
  for (int code = 0; code <= 24; ++code) EXPECT_STRNE(TraceFormatNames[code], "") << code;
}

}  // namespace
