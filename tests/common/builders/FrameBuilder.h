#pragma once
// Frame builder for tests, fuzz seeds and benchmarks: data-link frames as
// byte vectors (Ethernet II, raw 802.3, 802.2 LLC, SNAP, Token Ring with or
// without a routing field, Token Ring MAC frames), network headers to put in
// them, and the helpers that load a frame into FrameRec and decode it.
//
// Every builder takes its payload as bytes, so headers compose by nesting:
//   EthernetII(dst, src, 0x8137, Ipx({.DstSocket = 0x0451}, body))
#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/Trace.h"

namespace frames {

using TBytes = std::vector<uint8_t>;
using TMac = std::array<uint8_t, 6>;

// A MAC address from its 48-bit value: Mac(0x0000'0C01'0203) = 00 00 0C 01 02 03.
TMac Mac(uint64_t value);
inline const TMac kBroadcast = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

TBytes Concat(std::initializer_list<TBytes> parts);
void Append(TBytes& to, const TBytes& bytes);
void PutWord(TBytes& to, uint16_t v);  // big-endian
// The frame cut or padded with zeros to exactly n bytes.
TBytes Sized(TBytes frame, size_t n);

// ---- Ethernet -------------------------------------------------------------------
// Destination, source, 16-bit type or length, payload.
TBytes EthernetII(const TMac& dst, const TMac& src, uint16_t type, const TBytes& payload = {});
// 802.3 with the length field set to the payload's size.
TBytes Ieee8023(const TMac& dst, const TMac& src, const TBytes& payload);
// Novell raw 802.3: the payload is an IPX packet (it starts FF FF).
TBytes NovellRaw(const TMac& dst, const TMac& src, const TBytes& ipx);
// 802.3 + 802.2 LLC header (DSAP, SSAP, control).
TBytes EthernetLlc(const TMac& dst, const TMac& src, uint8_t dsap, uint8_t ssap, uint8_t control,
                   const TBytes& payload = {});
// 802.3 + LLC AA AA 03 + SNAP (OUI, type).
TBytes EthernetSnap(const TMac& dst, const TMac& src, uint16_t type, const TBytes& payload = {},
                    uint32_t oui = 0);

// ---- 802.2 headers alone (for Token Ring and custom frames) -----------------------
TBytes Llc(uint8_t dsap, uint8_t ssap, uint8_t control, const TBytes& payload = {});
TBytes Snap(uint16_t type, const TBytes& payload = {}, uint32_t oui = 0);

// ---- Token Ring ----------------------------------------------------------------------
constexpr uint8_t kTrAccessControl = 0x10;
constexpr uint8_t kTrFcLlc = 0x40;
constexpr uint8_t kTrFcMac = 0x00;

// A routing-information field of 2 + 2 x segments bytes (its length in the
// low five bits of the first byte).
TBytes RoutingField(std::initializer_list<uint16_t> segments);
// AC, FC, destination, source and, when route is not empty, the routing
// field (the source's routing bit is then set), followed by body.
TBytes TokenRing(uint8_t fc, const TMac& dst, const TMac& src, const TBytes& body,
                 const TBytes& route = {});
TBytes TokenRingLlc(const TMac& dst, const TMac& src, uint8_t dsap, uint8_t ssap, uint8_t control,
                    const TBytes& payload = {}, const TBytes& route = {});
TBytes TokenRingSnap(const TMac& dst, const TMac& src, uint16_t type, const TBytes& payload = {},
                     const TBytes& route = {});

// MAC frames. The major vector (length, class, command) starts at byte 15;
// body follows at byte 19.
constexpr uint8_t kMacActiveMonitorPresent = 0x05;
constexpr uint8_t kMacStandbyMonitorPresent = 0x06;
constexpr uint8_t kMacReportSoftError = 0x29;
inline const TMac kRingErrorMonitor = {0xC0, 0x00, 0x00, 0x00, 0x00, 0x08};

TBytes TokenRingMac(const TMac& dst, const TMac& src, uint8_t command, const TBytes& body);
// Active (amp) or Standby Monitor Present with its upstream neighbour at
// bytes 27..32; sent to all stations.
TBytes MonitorPresent(bool amp, const TMac& src, const TMac& upstream);
// Report Soft Error: counts by TSoftErrorKind (line at byte 21, internal 22,
// burst 23, A/C 24, abort 25, lost frame 29, congestion 30, frame copied 31,
// frequency 32, token 33) and the upstream neighbour at bytes 43..48.
TBytes ReportSoftError(const TMac& dst, const TMac& src, const std::array<uint8_t, 10>& countsByKind,
                       const TMac& upstream);

// ---- Network headers ------------------------------------------------------------------
struct TIpxHeader {
  uint16_t Checksum = 0xFFFF;
  uint8_t TransportControl = 0;  // hop count in the low four bits
  uint8_t PacketType = 4;
  uint32_t DstNet = 0;
  TMac DstNode{};
  uint16_t DstSocket = 0x0451;
  uint32_t SrcNet = 0;
  TMac SrcNode{};
  uint16_t SrcSocket = 0x4000;
};
// A 30-byte IPX header (length = 30 + payload) and the payload.
TBytes Ipx(const TIpxHeader& h, const TBytes& payload = {});

// ---- Decoding -------------------------------------------------------------------------
// Starts a read as the reading driver does: empty model and statistics, the
// unit's state reset, FrameNo 0, the medium and a 10/16 Mbit/s line set.
void BeginRead(TMediaType media);

// Puts a frame into FrameRec: its bytes at Data[1..], every other byte zero,
// Length = length (default: the bytes' size), CapLen = the bytes stored.
void LoadFrame(const TBytes& bytes, int length = -1, uint16_t status = 0, double timestamp = 0);
// LoadFrame, then ProcessFrame(FrameNo); returns its result.
bool Decode(const TBytes& bytes, int length = -1, uint16_t status = 0, double timestamp = 0);

// ---- Files ----------------------------------------------------------------------------
// A snoop file (Ethernet) holding the frames, given without their FCS, each
// at its time in microseconds from the trace's first second.
struct TTimedFrame {
  double TimeUs;
  TBytes Bytes;
};
std::string SnoopTrace(const std::vector<TTimedFrame>& frames);

}  // namespace frames
