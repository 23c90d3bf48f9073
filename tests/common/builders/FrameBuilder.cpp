/*
 * Assembles link-layer frames from the inside out and feeds them to the engine one at a time. The
 * Ethernet variants all end in EthernetII and the Token Ring ones in TokenRing, so address and
 * header layout is fixed in one place each. Decoding goes through the global FrameRec: BeginRead
 * clears the engine's state once per trace, then each Decode overwrites the record and processes
 * it. SnoopTrace takes the other way and writes the frames to a file image without touching that
 * state.
 */
#include "tests/common/builders/FrameBuilder.h"

#include <algorithm>
#include <cstring>

#include "engine/CommonData.h"
#include "engine/ProcessTrace.h"
#include "engine/ProcessNet.h"
#include "engine/TraceModel.h"

namespace frames {

TMac Mac(uint64_t value) {
  TMac m{};
  // Fills from the last byte backwards, so the lowest eight bits land in m[5] and bits above 48
  // are dropped.
  for (int i = 5; i >= 0; --i, value >>= 8) m[size_t(i)] = uint8_t(value);
  return m;
}

void Append(TBytes& to, const TBytes& bytes) { to.insert(to.end(), bytes.begin(), bytes.end()); }

TBytes Concat(std::initializer_list<TBytes> parts) {
  TBytes out;
  for (const TBytes& p : parts) Append(out, p);
  return out;
}

void PutWord(TBytes& to, uint16_t v) {
  to.push_back(uint8_t(v >> 8));
  to.push_back(uint8_t(v));
}

TBytes Sized(TBytes frame, size_t n) {
  frame.resize(n, 0);
  return frame;
}

namespace {
TBytes MacBytes(const TMac& m) { return TBytes(m.begin(), m.end()); }
}  // namespace

TBytes EthernetII(const TMac& dst, const TMac& src, uint16_t type, const TBytes& payload) {
  TBytes f = Concat({MacBytes(dst), MacBytes(src)});
  PutWord(f, type);
  Append(f, payload);
  return f;
}

TBytes Ieee8023(const TMac& dst, const TMac& src, const TBytes& payload) {
  // The 16-bit field after the addresses carries the length here instead of a type. The cap stops
  // a huge payload from wrapping to a small length.
  return EthernetII(dst, src, uint16_t(std::min<size_t>(payload.size(), 0xFFFF)), payload);
}

// The leading FF FF is the default Checksum of TIpxHeader; a header with another checksum no
// longer looks like raw 802.3.
TBytes NovellRaw(const TMac& dst, const TMac& src, const TBytes& ipx) { return Ieee8023(dst, src, ipx); }

TBytes Llc(uint8_t dsap, uint8_t ssap, uint8_t control, const TBytes& payload) {
  TBytes f;
  f.reserve(3 + payload.size());
  f.push_back(dsap);
  f.push_back(ssap);
  f.push_back(control);
  Append(f, payload);
  return f;
}

TBytes Snap(uint16_t type, const TBytes& payload, uint32_t oui) {
  TBytes f;
  f.reserve(8 + payload.size());
  // Only the low 24 bits of oui are used. With oui 0 and type 0x0800 the header is AA AA 03 00 00
  // 00 08 00.
  for (uint8_t b : {uint8_t(0xAA), uint8_t(0xAA), uint8_t(0x03), uint8_t(oui >> 16), uint8_t(oui >> 8), uint8_t(oui)})
    f.push_back(b);
  PutWord(f, type);
  Append(f, payload);
  return f;
}

TBytes EthernetLlc(const TMac& dst, const TMac& src, uint8_t dsap, uint8_t ssap, uint8_t control,
                   const TBytes& payload) {
  return Ieee8023(dst, src, Llc(dsap, ssap, control, payload));
}

TBytes EthernetSnap(const TMac& dst, const TMac& src, uint16_t type, const TBytes& payload, uint32_t oui) {
  return Ieee8023(dst, src, Snap(type, payload, oui));
}

TBytes RoutingField(std::initializer_list<uint16_t> segments) {
  // The length counts these two control bytes too: two segments give 6. Five bits hold at most 14
  // segments (30 bytes); with 15 the length of 32 would be stored as 0.
  const size_t len = 2 + 2 * segments.size();
  TBytes f{uint8_t(len & 0x1F), 0x30};  // non-broadcast, largest frame 4472
  for (uint16_t s : segments) PutWord(f, s);
  return f;
}

TBytes TokenRing(uint8_t fc, const TMac& dst, const TMac& src, const TBytes& body, const TBytes& route) {
  TBytes f{kTrAccessControl, fc};
  Append(f, MacBytes(dst));
  TMac s = src;
  // The top bit of the first source byte announces a routing field; without it a decoder would
  // take the route for the start of the body. It is set on a copy, and an empty route leaves the
  // source as given.
  if (!route.empty()) s[0] |= 0x80;
  Append(f, MacBytes(s));
  Append(f, route);
  Append(f, body);
  return f;
}

TBytes TokenRingLlc(const TMac& dst, const TMac& src, uint8_t dsap, uint8_t ssap, uint8_t control,
                    const TBytes& payload, const TBytes& route) {
  return TokenRing(kTrFcLlc, dst, src, Llc(dsap, ssap, control, payload), route);
}

TBytes TokenRingSnap(const TMac& dst, const TMac& src, uint16_t type, const TBytes& payload, const TBytes& route) {
  return TokenRing(kTrFcLlc, dst, src, Snap(type, payload), route);
}

TBytes TokenRingMac(const TMac& dst, const TMac& src, uint8_t command, const TBytes& body) {
  TBytes v;
  // The vector length includes its own four bytes of length, class and command: the 14-byte body
  // of MonitorPresent gives 18.
  PutWord(v, uint16_t(4 + body.size()));
  v.push_back(0x00);  // destination and source class: ring station
  v.push_back(command);
  Append(v, body);
  return TokenRing(kTrFcMac, dst, src, v);
}

TBytes MonitorPresent(bool amp, const TMac& src, const TMac& upstream) {
  // Bytes 19..: physical drop number (19..24), upstream neighbour (25..32).
  TBytes body{0x06, 0x0B, 0x00, 0x00, 0x00, 0x00, 0x08, 0x02};
  // Completes the last subvector, whose length of 8 covers its two header bytes and this address.
  Append(body, MacBytes(upstream));
  return TokenRingMac(kBroadcast, src, amp ? kMacActiveMonitorPresent : kMacStandbyMonitorPresent, body);
}

TBytes ReportSoftError(const TMac& dst, const TMac& src, const std::array<uint8_t, 10>& c, const TMac& upstream) {
  // Kind order: abort, A/C, burst, frame copied, frequency, internal, line,
  // lost frame, congestion, token.
  TBytes body{0x08, 0x2D, c[6], c[5], c[2], c[1], c[0], 0x00,  // isolating counts, 19..26
              0x08, 0x2E, c[7], c[8], c[3], c[4], c[9], 0x00,  // non-isolating, 27..34
              0x06, 0x0B, 0x00, 0x00, 0x00, 0x00,              // physical drop, 35..40
              0x08, 0x02};                                     // upstream neighbour, 41..48
  // The counts above are placed in wire order, not in kind order: c[6], the line errors, comes
  // first at byte 21. With the address the body has 30 bytes, so the vector length is 34.
  Append(body, MacBytes(upstream));
  return TokenRingMac(dst, src, kMacReportSoftError, body);
}

TBytes Ipx(const TIpxHeader& h, const TBytes& payload) {
  TBytes f;
  PutWord(f, h.Checksum);
  // Counts the header as well: a 15-byte NCP payload gives 45. Padding added later for Ethernet
  // isn't part of it, which lets a decoder find the packet's real end.
  PutWord(f, uint16_t(std::min<size_t>(30 + payload.size(), 0xFFFF)));
  f.push_back(h.TransportControl);
  f.push_back(h.PacketType);
  PutWord(f, uint16_t(h.DstNet >> 16));
  PutWord(f, uint16_t(h.DstNet));
  Append(f, MacBytes(h.DstNode));
  PutWord(f, h.DstSocket);
  PutWord(f, uint16_t(h.SrcNet >> 16));
  PutWord(f, uint16_t(h.SrcNet));
  Append(f, MacBytes(h.SrcNode));
  PutWord(f, h.SrcSocket);
  Append(f, payload);
  return f;
}

void BeginRead(TMediaType media) {
  // The resets come first, so that the values assigned below are the ones the first frame meets.
  ResetTraceModel();
  ResetStatistics();
  ResetFrameDecoding();
  ResetNetworkDecoding();
  ServerPortSet.reset();
  MediaType = media;
  TraceType = ttUnknown;
  PeekMode = false;
  StopReading = false;
  LanalyzerCyclic = false;
  FrameNo = 0;
  SliceLength = 1000000.0;
  SetLinkSpeed(media == mtTokenRing ? 16 : 10);
  std::memset(FrameRec.Data, 0, sizeof FrameRec.Data);
}

void LoadFrame(const TBytes& bytes, int length, uint16_t status, double timestamp) {
  // Bytes beyond the record's capacity are dropped without an error.
  const size_t n = std::min<size_t>(bytes.size(), kMaxFrameBytes);
  // Clears the whole buffer, since a shorter frame would otherwise be followed by bytes of the one
  // before it.
  std::memset(FrameRec.Data, 0, sizeof FrameRec.Data);
  // Data is counted from 1, so byte 0 stays unused. The test avoids memcpy with the null pointer
  // an empty vector may return.
  if (n != 0) std::memcpy(FrameRec.Data + 1, bytes.data(), n);
  FrameRec.CapLen = uint16_t(n);
  // Length may exceed CapLen, as in a capture that kept only part of each frame: 64 bytes loaded
  // with length 1500 give CapLen 64 and Length 1500.
  FrameRec.Length = uint16_t(length < 0 ? n : std::min(length, kMaxFrameBytes));
  FrameRec.Status = status;
  FrameRec.Timestamp = timestamp;
}

bool Decode(const TBytes& bytes, int length, uint16_t status, double timestamp) {
  LoadFrame(bytes, length, status, timestamp);
  return ProcessFrame(FrameNo);
}

std::string SnoopTrace(const std::vector<TTimedFrame>& frames) {
  // The explicit size keeps the three zero bytes of the file's 8-byte signature; a plain C string
  // would end before them.
  std::string s("snoop\0\0\0", 8);
  const auto be32 = [&s](uint32_t v) {
    for (int i = 3; i >= 0; --i) s.push_back(char(v >> (8 * i)));
  };
  be32(2);  // version
  be32(4);  // Ethernet
  for (const TTimedFrame& f : frames) {
    const auto n = uint32_t(f.Bytes.size());
    // A record is its 24-byte header and the data rounded up to four bytes: 61 bytes take 64, so
    // the record length is 88 and three zeros follow the data.
    const uint32_t record = 24 + ((n + 3) & ~3u);
    const auto us = uint64_t(f.TimeUs);
    // Original and captured length are equal, because frames are stored whole.
    be32(n);
    be32(n);
    be32(record);
    be32(0);
    // Splits the time into seconds and a remainder: 2500000 us becomes second 1000000002 and
    // 500000 us. Fractions of a microsecond are cut off.
    be32(uint32_t(1000000000 + us / 1000000));
    be32(uint32_t(us % 1000000));
    s.append(f.Bytes.begin(), f.Bytes.end());
    s.append(record - 24 - n, '\0');
  }
  return s;
}

}  // namespace frames
