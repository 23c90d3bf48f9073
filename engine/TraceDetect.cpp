/*
 * Recognises which capture format a file holds and which medium it was recorded on, from
 * signatures, header fields and, where those are weak, the upper-cased path. DetectTraceType runs
 * first and leaves PcapSwapped, ModifiedPcap, SnifferCompressed and TraceFileSize behind as
 * globals. GetTraceMediaType then applies the rule of the detected format, and its tcpdump rule
 * relies on the PcapSwapped of that earlier call. Where a header does not settle the medium or the
 * WAN subtype, the probe closes its own cursor and runs the format's reader on the first frame,
 * which overwrites the global read state and FrameRec. The naming routines at the end turn the
 * resulting codes into extensions and display names.
 */
#include "engine/TraceDetect.h"

#include <algorithm>
#include <cstring>

// Indexed directly by TTraceType, so the order must follow the enum; the last two entries keep
// codes 25 and 26 inside the table.
const char* const TraceFormatNames[kTraceTypeCount] = {
    "AG EtherPeek/TokenPeek",
    "Agilent LAN Analyzer",
    "Digitech LAN900",
    "Fluke Protocol Inspector",
    "HP Internet Advisor",
    "HP Internet Advisor (pre-Win95)",
    "IBM DataGLANce",
    "Intel LANDesk/NetSight",
    "Microsoft NetMon (SMS 1.2)",
    "Microsoft NetMon (SMS 2.0)",
    "NAI NetXRay/Sniffer Windows",
    "NAI Sniffer DOS",
    "NI Observer",
    "Novell LANalyzer",
    "Precision Guesswork LANWatch",
    "Sun Snoop",
    "Shomiti Surveyor/OEM",
    "tcpdump",
    "TTC FireBerd 500",
    "TTC FireBerd 500 PC",
    "TTC NetLens/Spider",
    "WWG DA-30",
    "WWG Domino",
    "WWG LinkView PRO",
    "ASCII Text",
    "",
    "",
};

bool SnifferCompressed = false;
bool PcapSwapped = false;
bool ModifiedPcap = false;
uint8_t PcapFileHeader[24] = {};
int32_t LineSpeedBps = 0;
// 8 means that no subtype has been determined: GetTraceMediaType resets it to 8, and the probes
// leave it alone for codes they do not map.
uint8_t WanSubtype = 8;
// Room for 300 characters, the most ProbeNetMon copies, and a terminating zero.
char CaptureComment[301] = {};
// Carries the LAN900 medium out of a peek: ProbeRule sets it to mtUnknown, runs PeekDriver and
// returns whatever it holds afterwards.
TMediaType Lan900FrameMedia = mtUnknown;

// Replaceable peek used for LAN900, Domino and LinkView files; the WAN subtype test calls
// PeekFirstFrame directly instead.
TPeekDriver PeekDriver = PeekFirstFrame;

namespace {

// Both sizes must cover the furthest header byte their rules touch: detection indexes up to
// h[131], and the Observer media rule reads four bytes from h[133], so up to h[136].
constexpr int kDetectHeader = 200;
constexpr int kProbeHeader = 140;

std::string UpperAscii(const std::string& s) {
  std::string u = s;
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return u;
}

// The comparison is case-sensitive, so callers pass a path that went through UpperAscii and an
// upper-case text.
bool Has(const std::string& path, const char* text) { return path.find(text) != std::string::npos; }

// The explicit length is for signatures holding zero bytes: strlen would cut "snoop\0\0\0" to five
// characters.
bool At0(const uint8_t* h, const char* text, size_t n) { return std::memcmp(h, text, n) == 0; }
bool At0(const uint8_t* h, const char* text) { return At0(h, text, std::strlen(text)); }

bool Contains(const uint8_t* h, int hLen, const char* text, size_t n) {
  const uint8_t* end = h + hLen;
  return std::search(h, end, text, text + n) != end;
}
bool Contains(const uint8_t* h, int hLen, const char* text) {
  return Contains(h, hLen, text, std::strlen(text));
}

// Makes media values that have no enumerator, such as 2 or 9; the enum's fixed uint8_t base makes
// every code from 0 to 255 a valid value.
TMediaType Media(int code) { return static_cast<TMediaType>(code); }

// Major version of a tcpdump header, in the byte order PcapSwapped gives.
bool PcapVersionOk(const uint8_t* header24) {
  // PcapSwapped must already be set for this file. A major version 1 stored as 00 01 reads as 1 in
  // swapped order and is refused, while the wrong order would give 256 and pass.
  uint16_t major = PcapSwapped ? GetU16BE(header24 + 4) : GetU16LE(header24 + 4);
  return major >= 2;
}

// The modified-variant heuristic: a second record whose captured length
// exceeds the snapshot length, or which is all zero, means the records are
// longer than the standard 16-byte header says. A file with one record (or
// a first record running off the end) is simply not modified.
bool LooksModified(TFileCursor& f) {
  // The caller comes here just for the unswapped standard magic, which is why the fields are read
  // little-endian without asking PcapSwapped.
  uint8_t fileHeader[24], rec[16];
  if (!f.Seek(0) || !f.ReadExact(fileHeader, 24)) return false;
  std::memcpy(PcapFileHeader, fileHeader, 24);
  if (!f.ReadExact(rec, 16)) return false;
  // Steps over the first frame as if its header had the standard 16 bytes. If the real header is
  // longer, the next read lands inside the first record and picks up implausible lengths.
  if (!f.Skip(int64_t(GetU32LE(rec + 8)))) return false;
  if (!f.ReadExact(rec, 16)) return false;
  // Signed on purpose of the comparison below: a captured length of 0xFFFFFFFF becomes -1 and does
  // not exceed a snapshot length of, say, 68, whereas 1500 does.
  const int32_t capLen = int32_t(GetU32LE(rec + 8));
  const int32_t wireLen = int32_t(GetU32LE(rec + 12));
  const int32_t snapLen = int32_t(GetU32LE(fileHeader + 16));
  return capLen > snapLen || (capLen == 0 && wireLen == 0);
}

// Lengths compared wide and signed: a damaged record cannot wrap into a
// Shomiti file.
TTraceType SnoopOrShomiti(const uint8_t* h) {
  // A snoop record is a 24-byte header plus the frame, padded to a multiple of four, so it exceeds
  // the included length by 24 to 27. With 61 bytes included the record is 88 long, a difference of
  // 27, still snoop; 28 or more means extra per-record data.
  const uint8_t* rec = h + 16;  // first record header; the file has >= 40 bytes
  const int64_t included = int64_t(GetU32BE(rec + 4));
  const int64_t recordLen = int64_t(GetU32BE(rec + 8));
  return recordLen - included > 27 ? ttShomiti : ttSnoop;
}

// The first matching test wins, so the order is part of the result. Needs kDetectHeader bytes in
// h, with zeros past the end of a short file, and TraceFileSize already set. openFailed can come
// back true together with ttTcpdump, when the file cannot be reopened or read for the record test.
TTraceType DetectFromHeader(const uint8_t* h, const std::string& path, const std::string& fileName,
                            bool& openFailed) {
  const uint32_t d0 = GetU32LE(h);
  const uint16_t w0 = GetU16LE(h);

  if (At0(h, "TRS") || At0(h, "QJX")) {
    SnifferCompressed = (h[35] & 1) != 0;
    return ttSnifferDos;
  }
  // The second and fourth values are the first and third with their bytes reversed, so they mean
  // that the header fields are big-endian; the CD34 pair marks the modified variant by itself.
  if (d0 == 0xA1B2C3D4u || d0 == 0xD4C3B2A1u || d0 == 0xA1B2CD34u || d0 == 0x34CDB2A1u) {
    PcapSwapped = d0 == 0xD4C3B2A1u || d0 == 0x34CDB2A1u;
    ModifiedPcap = d0 == 0xA1B2CD34u || d0 == 0x34CDB2A1u;
    std::memcpy(PcapFileHeader, h, 24);
    // Has to follow the PcapSwapped assignment, because the version check reads that global. A
    // refused version ends detection as unknown rather than trying the later signatures.
    if (!CheckPcapVersion(fileName)) return ttUnknown;
    if (d0 == 0xA1B2C3D4u) {
      TFileCursor f;
      if (!f.TryOpen(fileName)) {
        openFailed = true;
        return ttTcpdump;
      }
      try {
        if (LooksModified(f)) ModifiedPcap = true;
      } catch (const EInOutError&) {
        openFailed = true;
      }
    }
    return ttTcpdump;
  }
  if (w0 == 0x1001 || w0 == 0x1007) return ttLanalyzer;
  // The two-byte pattern can occur by chance in 200 bytes, so it counts just with a plausible
  // medium code in h[40] and the extension. ProbeRule later maps the same codes: 1 is Ethernet, 3
  // is Token Ring.
  if (Contains(h, kDetectHeader, "\x1A\x00", 2) && (h[40] == 1 || h[40] == 3) && Has(path, ".CAP"))
    return ttLanDesk;
  if (At0(h, "EXRS")) return ttDa30;
  if (At0(h, "PKTDMP")) return ttLanWatch;
  if (Contains(h, kDetectHeader, "HPDATA0")) return ttHpAdvisorDos;
  {
    // There is no signature text here, so several weak signs must agree. The low three bits of
    // h[131] may be 0, 1, 4 or 5: 0x0D gives 5 and passes, 0x0E gives 6 and fails.
    const uint8_t low = h[131] & 7;
    if (h[130] >= 1 && h[130] <= 3 && (low == 0 || low == 1 || low == 4 || low == 5) && Has(path, ".DGC"))
      return ttDataGlance;
  }
  if (h[0] == 'D' && int32_t(GetU32LE(h + 22)) < 100000 && (Has(path, ".S04") || Has(path, ".T04")))
    return ttNetLens;
  if (Contains(h, kDetectHeader, "ProbeApps")) return ttFireBerd;
  if (At0(h, "RTSS")) return ttNetMon1;
  if (At0(h, "GMBU")) return ttNetMon2;
  if (Has(path, ".DAT") && TraceFileSize >= 131072 && h[0] == 3 && h[1] == 0x94) return ttLan900;
  if (Contains(h, kDetectHeader, "Observer")) return ttObserver;
  // A first byte of 6 or 7 is too common to identify a file alone, hence the extension test.
  if ((Has(path, ".PKT") || Has(path, ".TPC")) && (h[0] == 6 || h[0] == 7)) return ttPeek;
  if (At0(h, "snoop\0\0\0", 8)) return SnoopOrShomiti(h);
  // Domino and LinkView files share this signature; the product text elsewhere in the header tells
  // them apart.
  if (At0(h, "WINC")) return Contains(h, kDetectHeader, "LinkView PRO") ? ttLinkView : ttDomino;
  if (At0(h, "XCP")) return ttNetXRay;
  return ttUnknown;
}

// ---- Media probing -------------------------------------------------------------------

// Reads exactly n bytes at offset at; false when the file does not hold them.
bool ReadAt(TFileCursor& f, int64_t at, void* dst, int64_t n) {
  return at >= 0 && f.Seek(at) && f.ReadExact(dst, n);
}

// Walks six records, each a 4-byte header with the body length in its last two bytes, and takes
// the 16-bit value at offset 188 of the seventh record's body. Returns 0 when the file is too
// short, a value no media rule maps.
uint16_t LanalyzerBoardType(TFileCursor& f) {
  uint8_t rec[4];
  if (!f.Seek(0)) return 0;
  for (int i = 0; i < 6; ++i) {
    if (!f.ReadExact(rec, 4) || !f.Skip(GetU16LE(rec + 2))) return 0;
  }
  uint8_t body[210];
  if (!f.ReadExact(rec, 4)) return 0;
  const int64_t got = f.ReadBytes(body, sizeof body);
  // 188 bytes before the field plus its two bytes; a body read cut short after that is still
  // usable.
  if (got < 190) return 0;
  return GetU16LE(body + 188);
}

// Follows the 32-bit file offset stored at header byte 22 to a 16-byte record and returns the
// value at its offset 4, or 0 when either read fails.
uint32_t Da30InterfaceType(TFileCursor& f) {
  uint8_t header[78], rec[16];
  if (!ReadAt(f, 0, header, sizeof header)) return 0;
  if (!ReadAt(f, int64_t(GetU32LE(header + 22)), rec, sizeof rec)) return 0;
  return GetU32LE(rec + 4);
}

// Runs a peek with the probe's format and medium in force, so the reader sees
// the file as the probe does. False when the peek failed.
bool RunPeek(TPeekDriver driver, TTraceType traceType, TMediaType media, const std::string& fileName) {
  // These globals stay changed after the peek; nothing here restores the previous values.
  TraceType = traceType;
  MediaType = media;
  TraceFileName = fileName;
  try {
    driver();
    return true;
  } catch (const EInOutError&) {
  } catch (const ETraceFormatError&) {
  }
  // PeekFirstFrame has already cleaned up before rethrowing, but another driver installed in
  // PeekDriver might not have. Exceptions other than the two caught types pass through without
  // this clean-up.
  CloseTraceFile();
  FreeTraceBuffers();
  return false;
}

// The first-frame test of WAN files without a known subtype.
bool FirstFrameWanSubtype(TTraceType traceType, const std::string& fileName) {
  if (!RunPeek(PeekFirstFrame, traceType, mtWan, fileName)) return false;
  // FrameRec is a global and not one of the freed work buffers, so the frame is still readable
  // after the peek has closed the file.
  const uint8_t b1 = FrameRec.Data[1], b2 = FrameRec.Data[2];
  // The two tests exclude each other, as 0xFF is odd. First bytes 02 01 give subtype 3; a pair
  // such as 03 01 matches neither and leaves WanSubtype as it was.
  if (b1 == 0xFF) WanSubtype = 4;
  if ((b1 & 1) == 0 && (b2 & 1) == 1) WanSubtype = 3;
  return true;
}

// Takes the medium from header offset 44, the WAN subtype from offset 84 and the speed from offset
// 60. Speeds go out through speedBps, and a 0 there lets GetTraceMediaType fill in the medium's
// default.
TMediaType ProbeNetXRay(TFileCursor& f, int32_t& speedBps, TTraceType traceType,
                        const std::string& fileName) {
  uint8_t header[128];
  if (!ReadAt(f, 0, header, sizeof header)) return mtUnknown;
  TMediaType media = mtUnknown;
  bool firstFrame = false;
  switch (GetU32LE(header + 44)) {
    case 0: media = mtEthernet; break;
    case 1: media = mtTokenRing; break;
    case 2: media = mtFddi; break;
    case 3:
      media = mtWan;
      switch (GetU16LE(header + 84)) {
        case 0: WanSubtype = 4; break;
        case 4: WanSubtype = 7; break;
        case 7: WanSubtype = 1; break;
        case 8: WanSubtype = 0; break;
        // This code does not settle the subtype, so the first frame decides, once the speed has
        // been read and the cursor closed.
        case 6: firstFrame = true; break;
        default: break;
      }
      break;
    default: break;
  }
  const uint32_t speed = GetU32LE(header + 60);
  // Values above 1,000,000,000 are replaced by 10 Mbit/s, which also keeps the conversion to
  // int32_t within range.
  speedBps = speed > 1000000000u ? 10000000 : int32_t(speed);
  if (firstFrame) {
    f.Close();
    if (!FirstFrameWanSubtype(traceType, fileName)) return mtUnknown;
  }
  return media;
}

// The medium comes from header byte 32; the records behind the header are walked just for line
// speed and WAN subtype. A file ending between records keeps the medium, while a record cut short
// makes it unknown.
TMediaType ProbeSnifferDos(TFileCursor& f, const uint8_t* h, int32_t& speedBps, TTraceType traceType,
                           const std::string& fileName) {
  TMediaType media;
  switch (h[32]) {
    case 0: media = mtTokenRing; break;
    case 1:
    case 3: media = mtEthernet; break;
    case 2: media = Media(2); break;
    case 7: media = mtWan; break;
    case 9: media = mtFddi; break;
    default: media = mtUnknown; break;
  }
  // The contents are not examined: the read proves that the 41 leading bytes exist and leaves the
  // cursor on the first record header.
  uint8_t start[17 + 6 + 18];
  if (!ReadAt(f, 0, start, sizeof start)) return mtUnknown;
  ReadError = false;
  // Each record moves the walk at least six bytes on, so it ends.
  for (;;) {
    uint8_t rec[6];
    if (f.AtEnd()) break;  // no more records: nothing more to learn
    if (!f.ReadExact(rec, 6)) return mtUnknown;
    const uint16_t type = GetU16LE(rec);
    const uint16_t bodyLen = GetU16LE(rec + 2);
    if (type == 3) {
      ReadError = true;
      break;
    }
    // The first value gives the speed and the second the WAN subtype. For Token Ring any nonzero
    // speed counts as 16 Mbit/s and zero as 4 Mbit/s. The walk ends here, so the record's stated
    // length is not needed.
    if (type == 7) {
      uint32_t a, b;
      if (!f.ReadU32LE(a) || !f.ReadU32LE(b)) return mtUnknown;
      if (media == mtEthernet) speedBps = a == 100000000u ? 100000000 : 10000000;
      else if (media == mtTokenRing) speedBps = a != 0 ? 16000000 : 4000000;
      if (b == 0) WanSubtype = 1;
      else if (b == 1) WanSubtype = 0;
      else if (b == 2) WanSubtype = 7;
      break;
    }
    // Record types that are stepped over by their body length; any type not handled in this loop
    // ends the walk with what is known so far.
    if (type == 6 || (type >= 8 && type <= 11) || (type >= 13 && type <= 17)) {
      if (!f.Skip(bodyLen)) return mtUnknown;
      continue;
    }
    break;
  }
  // Still 8 means that no type 7 record supplied a subtype this code maps, so the first frame is
  // tried.
  if (media == mtWan && WanSubtype == 8) {
    f.Close();
    if (!FirstFrameWanSubtype(traceType, fileName)) return mtUnknown;
  }
  return media;
}

// Besides returning the medium from header byte 6, this fills CaptureComment from the offset and
// length stored at bytes 40 and 44. A comment that does not lie within the file makes the medium
// unknown as well.
TMediaType ProbeNetMon(TFileCursor& f) {
  uint8_t header[128];
  if (!ReadAt(f, 0, header, sizeof header)) return mtUnknown;
  const int64_t offset = GetU32LE(header + 40);
  const int64_t length = GetU32LE(header + 44);
  if (length > 0) {
    // Both values were widened to 64 bits, so their sum cannot wrap round and appear to fit.
    if (offset + length > f.Size()) return mtUnknown;
    // A stated length of 1000 copies 300 bytes and puts the zero at index 300, the last element of
    // CaptureComment.
    const int64_t keep = std::min<int64_t>(length, 300);
    if (!ReadAt(f, offset, CaptureComment, keep)) return mtUnknown;
    CaptureComment[keep] = 0;
  }
  switch (header[6]) {
    case 1: return mtEthernet;
    case 2: return mtTokenRing;
    case 3: return mtFddi;
    default: return mtUnknown;
  }
}

// The first frame's length is at offset 76 and its bytes start at 86; the medium is judged from
// the first three frame bytes, read into the global FrameRec.
TMediaType ProbeFireBerd(TFileCursor& f) {
  uint8_t head[76 + 10];
  if (!ReadAt(f, 0, head, sizeof head)) return mtUnknown;
  const int64_t stated = std::min<int64_t>(GetU16LE(head + 76), kMaxFrameBytes);
  std::memset(FrameRec.Data, 0, sizeof FrameRec.Data);
  const int64_t got = f.ReadBytes(FrameRec.Data + 1, stated);
  // A frame stated shorter than three bytes is accepted if all of it was read; the bytes it lacks
  // are zero from the memset.
  if (got < std::min<int64_t>(stated, 3)) return mtUnknown;
  const uint8_t b1 = FrameRec.Data[1], b2 = FrameRec.Data[2], b3 = FrameRec.Data[3];
  // Token Ring frames begin with an access control byte in which bit 0x10 marks a frame, so a
  // first byte without it, or a broadcast 0xFF, means Ethernet.
  if ((b1 & 0x10) == 0 || b1 == 0xFF) return mtEthernet;
  // 10 00 is the ambiguous start: it fits access and frame control bytes as well as an Ethernet
  // address. The third byte decides, so 10 00 5A is Ethernet and 10 00 00 is Token Ring, while 10
  // 40 is Token Ring at once.
  if (b1 != 0x10 || b2 != 0) return mtTokenRing;
  return (b3 == 0x5A || b3 == 0x5D || b3 == 0xE0) ? mtEthernet : mtTokenRing;
}

// Maps the interface code at header offset 62 to a medium, with the word at offset 64 refining it
// where needed. Unlisted codes give mtUnknown.
TMediaType ProbeDomino(TFileCursor& f, TTraceType traceType, int32_t& speedBps) {
  uint8_t header[78];
  if (!ReadAt(f, 0, header, sizeof header)) return mtUnknown;
  // Both comment fields end at header offset 44. No terminator is written, so the text relies on
  // GetTraceMediaType having zeroed CaptureComment.
  if (traceType == ttLinkView) std::memcpy(CaptureComment, header + 5, 39);
  else std::memcpy(CaptureComment, header + 4, 40);
  const uint16_t code = GetU16LE(header + 62);
  const uint16_t second = GetU16LE(header + 64);
  TMediaType media = mtUnknown;
  switch (code) {
    case 313: media = mtFddi; break;
    case 335: case 939: media = Media(17); break;
    case 358: media = mtEthernet; speedBps = 10000000; break;
    case 359: media = Media(9); break;
    case 360: media = Media(10); break;
    case 361: media = Media(11); break;
    case 363: media = mtTokenRing; break;
    case 378: case 938: media = Media(15); break;
    case 739:
      if (second == 4) {
        media = mtEthernet;
        speedBps = 10000000;
      } else if (second == 6) {
        media = mtTokenRing;
      }
      break;
    case 747: media = Media(13); break;
    case 855: media = Media(14); break;
    case 880: case 984: media = mtEthernet; speedBps = 100000000; break;
    case 940: media = Media(16); break;
    case 941: media = Media(18); break;
    default: break;
  }
  // For these three media the second word selects the WAN subtype; values not listed leave it at
  // 8.
  if (media == 9 || media == 10 || media == 11) {
    switch (second) {
      case 240: WanSubtype = 0; break;
      case 0: case 14: WanSubtype = 1; break;
      case 15: WanSubtype = 2; break;
      case 333: WanSubtype = 3; break;
      case 305: WanSubtype = 4; break;
      case 11: WanSubtype = 5; break;
      case 12: WanSubtype = 6; break;
      case 278: WanSubtype = 7; break;
      default: break;
    }
  }
  return media;
}

// f arrives open on the trace and h holds its first kProbeHeader bytes. Rules that run a reader
// close f first, so the caller must not use f afterwards. A speed is set where the header implies
// one; otherwise speedBps stays 0 for the default.
TMediaType ProbeRule(TTraceType traceType, const std::string& fileName, const std::string& path,
                     TFileCursor& f, const uint8_t* h, int32_t& speedBps) {
  switch (traceType) {
    case ttPeek:
      return Has(path, ".PKT") ? mtEthernet : mtTokenRing;
    case ttLan900:
      f.Close();
      Lan900FrameMedia = mtUnknown;
      if (!RunPeek(PeekDriver, traceType, mtUnknown, fileName)) return mtUnknown;
      return Lan900FrameMedia;
    case ttHpAdvisorDos:
      switch (GetU32LE(h + 24)) {
        case 1: case 2: case 5: case 8: speedBps = 10000000; return mtEthernet;
        case 3: speedBps = 4000000; return mtTokenRing;
        case 4: speedBps = 16000000; return mtTokenRing;
        case 7: speedBps = 100000000; return mtEthernet;
        default: return mtUnknown;
      }
    case ttDataGlance:
      switch (h[130]) {
        case 1: return mtFddi;
        case 2: return mtTokenRing;
        case 3: return mtEthernet;
        default: return mtUnknown;
      }
    case ttLanDesk:
      switch (GetU16LE(h + 40)) {
        case 1: return mtEthernet;
        case 3: return mtTokenRing;
        default: return mtUnknown;
      }
    case ttNetMon1:
    case ttNetMon2:
      return ProbeNetMon(f);
    case ttNetXRay:
      return ProbeNetXRay(f, speedBps, traceType, fileName);
    case ttSnifferDos:
      return ProbeSnifferDos(f, h, speedBps, traceType, fileName);
    case ttObserver:
      switch (GetU32LE(h + 133)) {
        case 0: return mtEthernet;
        case 1: return mtTokenRing;
        case 2: return mtFddi;
        default: return mtUnknown;
      }
    case ttLanalyzer:
      switch (LanalyzerBoardType(f)) {
        case 226: return mtEthernet;
        case 227: case 228: return mtTokenRing;
        default: return mtUnknown;
      }
    case ttLanWatch:
      // The shift leaves the byte at h[13]: bytes 05 03 read as 0x0305 and give 3, Token Ring.
      switch (GetU16LE(h + 12) >> 8) {
        case 0: case 1: return mtEthernet;
        case 3: return mtTokenRing;
        default: return mtUnknown;
      }
    case ttSnoop:
    case ttShomiti:
      // The snoop link type is a big-endian 32-bit number at offset 12, so h[15] is its low byte.
      switch (h[15]) {
        case 0: case 4: speedBps = 10000000; return mtEthernet;
        case 2: return mtTokenRing;
        case 8: return mtFddi;
        case 10: speedBps = 100000000; return mtEthernet;
        default: return mtUnknown;
      }
    case ttTcpdump: {
      // Uses the byte order found by DetectTraceType, so detection must last have run on this same
      // file.
      const uint32_t link = PcapSwapped ? GetU32BE(h + 20) : GetU32LE(h + 20);
      switch (link) {
        case 1: return mtEthernet;
        case 6: return mtTokenRing;  // IEEE 802.5: decode the frames as what they are
        case 10: return mtFddi;
        case 100: speedBps = 100000000; return mtEthernet;
        default: return mtUnknown;
      }
    }
    case ttFireBerd:
      return ProbeFireBerd(f);
    case ttNetLens:
      if (Has(path, ".T04")) return mtTokenRing;
      if (Has(path, ".S04")) return mtEthernet;
      return mtUnknown;
    case ttDa30:
      switch (Da30InterfaceType(f)) {
        case 30: return mtTokenRing;
        case 40: return mtEthernet;
        default: return mtUnknown;
      }
    case ttDomino:
    case ttLinkView: {
      const TMediaType media = ProbeDomino(f, traceType, speedBps);
      f.Close();
      // The medium is already known from the header; the peek confirms that the reader can take
      // the file, and a failure turns the answer into unknown.
      if (!RunPeek(PeekDriver, traceType, media, fileName)) return mtUnknown;
      return media;
    }
    default:
      return mtUnknown;
  }
}

}  // namespace

// ---- Detection ----------------------------------------------------------------------------

bool CheckPcapVersion(const std::string& FileName) {
  // Opens the file itself but takes the byte order from PcapSwapped, so the answer depends on the
  // last detection. A file that cannot be opened or holds fewer than 24 bytes gives false.
  TFileCursor f;
  if (!f.TryOpen(FileName)) return false;
  uint8_t header[24];
  try {
    if (!f.ReadExact(header, sizeof header)) return false;
  } catch (const EInOutError&) {
    return false;
  }
  return PcapVersionOk(header);
}

// Returns ttUnknown with both flags false when the file was readable but matched nothing.
// PcapSwapped and ModifiedPcap are not reset here, so after a file that is not tcpdump they may
// describe an earlier one; code using them checks for ttTcpdump first.
TTraceType DetectTraceType(const std::string& FileName, bool& OpenFailed, bool& TooSmall) {
  OpenFailed = false;
  TooSmall = false;
  TFileCursor f;
  if (!f.TryOpen(FileName)) {
    OpenFailed = true;
    return ttUnknown;
  }
  TraceFileSize = f.Size();
  // 40 bytes cover the 16-byte snoop file header and the 24-byte record header that SnoopOrShomiti
  // looks into.
  if (TraceFileSize < 40) {
    TooSmall = true;
    return ttUnknown;
  }
  uint8_t h[kDetectHeader];
  try {
    f.PeekAt(0, h, sizeof h);  // bytes past the end read as zero
  } catch (const EInOutError&) {
    OpenFailed = true;
    return ttUnknown;
  }
  f.Close();
  SnifferCompressed = false;
  return DetectFromHeader(h, UpperAscii(FileName), FileName, OpenFailed);
}

// ---- Media probing -------------------------------------------------------------------------

uint16_t GetLanalyzerBoardType() {
  // Works on the global TraceFileName, unlike the DA-30 counterpart, which is given a name. A
  // result of 0 covers every input/output failure.
  TFileCursor f;
  if (!f.TryOpen(TraceFileName)) return 0;
  try {
    return LanalyzerBoardType(f);
  } catch (const EInOutError&) {
    return 0;
  }
}

uint32_t GetDa30InterfaceType(const std::string& FileName) {
  TFileCursor f;
  if (!f.TryOpen(FileName)) return 0;
  try {
    return Da30InterfaceType(f);
  } catch (const EInOutError&) {
    return 0;
  }
}

void PeekFirstFrame() {
  InitTraceRead();
  try {
    // Set after InitTraceRead, which resets the read state.
    PeekMode = true;
    // The header pass must come before the frame pass, since readers take the file header in the
    // first call and a record in the second. The frame remains in FrameRec for the caller.
    ReadTrace(true, false);
    ReadTrace(false, true);
  } catch (...) {
    CloseTraceFile();
    FreeTraceBuffers();
    throw;
  }
  CloseTraceFile();
  FreeTraceBuffers();
}

// The parameter hides the global TraceType, which changes just when a rule runs a peek. Results go
// out three ways: the medium as return value, the speed in SpeedBps and LineSpeedBps, and the side
// findings in WanSubtype and CaptureComment.
TMediaType GetTraceMediaType(TTraceType TraceType, const std::string& FileName, bool& OpenError,
                             int32_t& SpeedBps) {
  (void)OpenError;  // the probing itself never reports an open error
  SpeedBps = 0;
  std::memset(CaptureComment, 0, sizeof CaptureComment);
  WanSubtype = 8;
  LineSpeedBps = 0;

  TFileCursor f;
  // Stands outside the try block below, so a failed open raises, while a failed read during
  // probing merely gives mtUnknown.
  f.Open(FileName);  // an input/output error reaches the caller
  if (f.Size() < 50) return mtUnknown;
  uint8_t h[kProbeHeader];
  TMediaType media = mtUnknown;
  try {
    f.PeekAt(0, h, sizeof h);  // bytes past the end read as zero
    media = ProbeRule(TraceType, FileName, UpperAscii(FileName), f, h, SpeedBps);
  } catch (const EInOutError&) {
    media = mtUnknown;
  }
  // Defaults for media whose header gave no speed: 10, 16 and 100 Mbit/s. WAN and unknown media
  // keep 0.
  if (SpeedBps == 0) {
    if (media == mtEthernet) SpeedBps = 10000000;
    else if (media == mtTokenRing) SpeedBps = 16000000;
    else if (media == mtFddi) SpeedBps = 100000000;
  }
  LineSpeedBps = SpeedBps;
  return media;
}

// ---- Names -------------------------------------------------------------------------------------

void DefaultTraceExtension(TTraceType TraceType, TMediaType MediaType, std::string& S) {
  // Decides on the two parameters, which hide the globals of the same name. The medium matters
  // just for formats that use a different extension per medium; codes without an extension clear
  // S.
  switch (TraceType) {
    case ttPeek: S = MediaType == mtEthernet ? ".pkt" : ".tpc"; return;
    case ttAgilent: case ttFluke: case ttLanDesk: case ttNetMon1: case ttNetMon2: case ttNetXRay:
    case ttShomiti: case ttFireBerdPc: case ttDomino: case ttLinkView:
      S = ".cap";
      return;
    case ttLan900: case ttHpAdvisor: S = ".dat"; return;
    case ttHpAdvisorDos: S = MediaType == mtEthernet ? ".eth" : ".trn"; return;
    case ttDataGlance: S = ".dgc"; return;
    case ttSnifferDos:
      if (MediaType == mtEthernet) S = ".enc";
      else if (MediaType == mtTokenRing) S = ".trc";
      else if (MediaType == mtFddi) S = ".fdc";
      else S = ".syc";
      return;
    case ttObserver: S = ".bfr"; return;
    case ttLanalyzer: S = ".tr1"; return;
    case ttLanWatch: case ttTcpdump: S = ".dmp"; return;
    case ttSnoop: S = ".snoop"; return;
    case ttFireBerd: S = ".pkt"; return;
    case ttNetLens: S = ".t04"; return;
    case ttDa30: S = ".an1"; return;
    case ttAsciiText: S = ".txt"; return;
    default: S.clear(); return;
  }
}

void TraceFormatName(std::string& S) {
  // Reads the global TraceType; the unsigned comparison keeps an out-of-range code from indexing
  // past the name table.
  if (unsigned(TraceType) >= unsigned(kTraceTypeCount)) {
    S.clear();
    return;
  }
  S = TraceFormatNames[TraceType];
  // The format test is needed because ModifiedPcap can still be set from an earlier tcpdump file.
  if (TraceType == ttTcpdump && ModifiedPcap) S += " (modified)";
  if (TraceType == ttPeek) S = MediaType == mtEthernet ? "EtherPeek" : "TokenPeek";
}
