#pragma once
// ProcessTrace unit: the per-frame decoder. Every reader fills FrameRec and
// calls ProcessFrame, which counts the frame, decodes the data-link layer
// (Ethernet and Token Ring), keeps the station tree with its DLC peers and the
// Token Ring MAC-frame state, and hands IP and IPX frames to the network stage.
#include <cstdint>
#include <cstddef>
#include <functional>
#include <vector>

#include "engine/TraceModel.h"

// ---------------------------------------------------------------------------
// Per-frame decoding state. Valid for the frame being processed; the network
// stage reads it.

struct TFrameDecode {
  TMacAddress Source;                // S (Token Ring: routing bit cleared)
  TMacAddress Dest;                  // D
  TProtocolFamily Family = pfOther;
  TEncapsulation Encap = ecEtype;
  bool EncapKnown = false;           // false for Ethernet frames below 18 bytes
  TFrameClass Class = fcGood;
  bool Group = false;                // D is a group address
  // The station nodes of the station stage; nullptr when it did not run.
  TStationNode* SourceStation = nullptr;
  TStationNode* DestStation = nullptr;
};

extern TFrameDecode FrameDecode;

// 1-based index in FrameRec.Data of the first byte after the data-link header.
extern uint16_t NetOffset;

// ---------------------------------------------------------------------------
// Chain index: maps (owner node, address) to a record index so that a lookup
// costs O(1) instead of a walk of the owner's chain. Insert keeps the value
// already stored for a key, so the index answers with the first match in
// chain order, exactly as the walk would. Key length 0 is free for a value of
// the owner's own (e.g. the last record of its chain).

class TChainIndex {
 public:
  // The value for (owner, key), or NoLink.
  int32_t Find(const void* owner, const uint8_t* key, size_t len) const;
  // Stores value unless the key has one; returns the value now stored.
  int32_t Insert(const void* owner, const uint8_t* key, size_t len, int32_t value);
  // Stores value whether or not the key has one.
  void Assign(const void* owner, const uint8_t* key, size_t len, int32_t value);
  void Clear();
  size_t Size() const { return FUsed; }

  template <size_t N>
  int32_t Find(const void* owner, const TByteString<N>& key) const {
    return Find(owner, key.Data(), key.Size());
  }

 private:
  struct TSlot {
    uintptr_t Owner = 0;  // 0 = empty slot
    uint64_t Low = 0;     // key bytes 0..7
    uint16_t High = 0;    // key bytes 8..9
    uint8_t Len = 0;
    int32_t Value = NoLink;
  };
  static TSlot MakeKey(const void* owner, const uint8_t* key, size_t len);
  static size_t Hash(const TSlot& k);
  TSlot* Locate(const TSlot& k);
  const TSlot* Locate(const TSlot& k) const;
  void Grow();

  std::vector<TSlot, TBlockAllocator<TSlot>> FSlots;  // power-of-two size, linear probing
  size_t FUsed = 0;
};

// The indexes beside the station chains. DlcPeerIndex: (station, destination)
// -> its TDLCPeer, and (station, "") -> the last peer of the chain.
// MacInfoIndex: (station, neighbour) -> the first TMACInfo after the chain's
// first record with that neighbour (the first record is renamed by monitor
// frames, the others never are), and (station, "") -> the last record.
// Each index notes the store count it matches; a different count (the model
// was reset or built elsewhere) rebuilds it from the station tree.
extern TChainIndex DlcPeerIndex;
extern TChainIndex MacInfoIndex;

// ---------------------------------------------------------------------------
// State of the unit, reset by ResetFrameDecoding at the start of every read.

extern int32_t ProgressFrameCount;  // frames processed in this read
extern int32_t LastFragmentFrame;   // last Ethernet collision fragment; -2 = none
extern TMacAddress RemAddress;      // Ring Error Monitor: C0 00 00 00 00 08
extern bool AmpSeen;                // the current MAC frame is Active Monitor Present

// Ring-poll order of the Token Ring stations.
constexpr uint8_t rfActiveMonitor = 1;  // sent Active Monitor Present
constexpr uint8_t rfFormerMonitor = 2;  // sent AMP, later Standby Monitor Present
constexpr uint8_t rfMissedPoll = 4;     // not heard in at least one poll cycle

struct TRingPollEntry {
  TMacAddress Address;
  uint8_t Flags = 0;             // rf* bits
  uint8_t Seen = 0;              // 1: heard since the last Active Monitor Present
  int32_t OUIIndex = 0;          // filled by the Token Ring view
  int32_t FirstMacInfo = NoLink; // filled by the Token Ring view
  int16_t LabelX = 0;            // ring-map label point, written by its paint
  int16_t LabelY = 0;
};

constexpr int32_t kRingPollSlots = 280;
// Entries 1..RingPollCount are in use (entry 0 is unused); RingPollCount never
// exceeds kRingPollSlots: a station beyond that is not entered.
extern TRingPollEntry RingPollTable[kRingPollSlots + 1];
extern int32_t RingPollCount;

// The reading-progress dialog's stop request; tested once per frame. Empty =
// never set.
extern std::function<bool()> ReadStopRequest;

// Resets the unit's state for a new read: ProgressFrameCount 0,
// LastFragmentFrame -2, RemAddress, AmpSeen False, RingPollCount 0, and the
// lookup indexes kept beside the model's chains.
void ResetFrameDecoding();

// ---------------------------------------------------------------------------
// Decoding

// Decodes and accounts the frame in FrameRec; frameNo is the read's FrameNo
// (the trace clock reads the global) and is advanced. True asks the reader to
// stop (peek mode; a cyclic LANalyzer capture at its recorded frame count).
// Raises StopReading when ReadStopRequest is set. Installed as FrameHandler.
bool ProcessFrame(int32_t& frameNo);

// Family classifiers; both read NetOffset and FrameRec.Data.
TProtocolFamily EtherTypeFamily(uint16_t type);
TProtocolFamily SapFamily(uint16_t dsap);

// Index of the vendor of an address's first three bytes in OUITable, as the
// 16-bit index fields hold it; 0 = not in the table.
uint16_t VendorIndex(const uint8_t* address);

// ---------------------------------------------------------------------------
// Later stages. ProcessFrame calls them at their place in the stage order;
// the network-layer unit defines them. Until then they decode nothing.

// NetBIOS-over-LLC name registration: family pfNetBiosLlc, under the gate of
// the network stage.
void NetBiosLlcNameStage();
// Network stage (with the transport and application stages): families pfIp,
// pfIpx and pfNetBiosIpx; Token Ring always, Ethernet from 58 bytes.
void NetworkStage();

// The recorded frame count of a cyclic LANalyzer capture (its reader defines
// it); 0 until that reader is linked in.
uint32_t LanalyzerCyclicFrameCount();
