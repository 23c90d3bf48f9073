/*
 * Decodes the data-link layer of the frame in FrameRec and adds it to the trace's counters,
 * stations and peer chains. ProcessFrame drives one frame: the Ethernet or Token Ring stage fills
 * FrameDecode and NetOffset, StationStage turns the two addresses into tree nodes and a DLC peer,
 * and the name or network stage follows. Chain indexes and a flow cache replace walks along the
 * linked records; they are rebuilt or emptied when a store's count differs from the one last
 * noted. Ring poll table, fragment marker, indexes and cache carry over between frames, so
 * ResetFrameDecoding has to run before another trace is read.
 */
#include "engine/ProcessTrace.h"

#include <climits>
#include <cstring>

#include "engine/CommonData.h"
#include "engine/Trace.h"
#include "platform/EventPump.h"

TFrameDecode FrameDecode;
// 1-based position in FrameRec.Data of the network header: 15 for Ethernet II, after 14 header
// bytes. It stays 0 for a frame without a recognised network encapsulation, such as a Token Ring
// MAC frame.
uint16_t NetOffset = 0;

int32_t ProgressFrameCount = 0;
// Number of the last short frame with a bad FCS. Starting at -2 keeps frame 1 from looking like a
// retry in StationStage, as 1 - (-2) = 3 fails the test for less than 3.
int32_t LastFragmentFrame = -2;
TMacAddress RemAddress = {6, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x08}};
bool AmpSeen = false;

// Entries 1 to RingPollCount are in use, in ring order. Slot 0 stays free because
// FindRingPollEntry returns 0 for an absent address.
TRingPollEntry RingPollTable[kRingPollSlots + 1];
int32_t RingPollCount = 0;

std::function<bool()> ReadStopRequest;

// Maps (station, address) to the first matching peer and (station, empty key) to the last peer of
// the chain, so that appending needs no walk.
TChainIndex DlcPeerIndex;
// Same scheme for neighbour records, except that the first record of a chain is not entered by
// address: MacWork rewrites its neighbour in place, which would leave a stale key.
TChainIndex MacInfoIndex;

namespace {

const uint8_t kRemBytes[6] = {0xC0, 0x00, 0x00, 0x00, 0x00, 0x08};
const uint8_t kAllStations[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const uint8_t kRingBroadcast[6] = {0xC0, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};

// Store counts the two indexes were last brought in line with; -1 = never.
int32_t DlcPeerIndexCount = -1;
int32_t MacInfoIndexCount = -1;

// Recent (source, destination) pairs with their two stations and the DLC
// peer: what the searches found for them, which stays true while the model
// grows (nodes never move, a found peer stays the first of its address) and
// the source keeps its chain (a new chain has a new first record). Emptied
// with the peer index.
struct TMacFlow {
  uint64_t Src = 0;  // address bytes with bit 48 set; 0 = empty
  uint64_t Dst = 0;
  TStationNode* X = nullptr;
  TStationNode* Y = nullptr;
  int32_t Peer = NoLink;
  int32_t FirstPeer = NoLink;  // X's chain when the pair was seen
};
constexpr int kMacFlowBits = 12;
constexpr size_t kMacFlowSlots = size_t(1) << kMacFlowBits;
TMacFlow MacFlows[kMacFlowSlots];

void ClearMacFlows() {
  for (TMacFlow& c : MacFlows) c = TMacFlow{};
}

// Bit 48 lies above the six address bytes (bits 0 to 47), so even an all-zero address gives a
// nonzero key and cannot match an empty slot.
inline uint64_t MacFlowKey(const TMacAddress& a) {
  uint64_t k = uint64_t(1) << 48;
  for (int i = 0; i < 6; ++i) k |= uint64_t(a.Bytes[i]) << (8 * i);
  return k;
}

// No bounds test here or in Word, so positions must lie inside the buffer. Token Ring routing adds
// at most 31, which makes 53 the highest byte read through them.
inline uint8_t D(int k) { return FrameRec.Data[k]; }
// For reads at an offset from NetOffset, which other stages may set: anything
// outside the frame buffer reads as zero.
inline uint8_t At(int64_t k) {
  return k >= 1 && k < int64_t(sizeof FrameRec.Data) ? FrameRec.Data[k] : 0;
}
inline uint16_t Word(int k) { return uint16_t(FrameRec.Data[k] << 8 | FrameRec.Data[k + 1]); }

// Counters that a hostile trace could drive past their width stay at the top.
inline void AddSaturated(int32_t& counter, int32_t n) {
  // The test subtracts from INT32_MAX because counter + n could itself overflow, which is
  // undefined for signed integers. n must not be negative. A counter at INT32_MAX - 3 given 10
  // ends at INT32_MAX.
  counter = counter > INT32_MAX - n ? INT32_MAX : counter + n;
}

void NoteGroupFrame(bool broadcast, int64_t len) {
  if (broadcast) {
    ++FrameStats[siBroadcasts].Value;
    ++SliceBcastFrames;
    SliceBcastBytes += len;
    if (FrameStats[siLargestBroadcast].Value < len) FrameStats[siLargestBroadcast].Value = len;
  } else {
    ++FrameStats[siMulticasts].Value;
    ++SliceMcastFrames;
    SliceMcastBytes += len;
    if (FrameStats[siLargestMulticast].Value < len) FrameStats[siLargestMulticast].Value = len;
  }
}

// The IPX destination socket starts 16 bytes into the header, so with NetOffset 15 it is read from
// bytes 31 and 32. NetOffset must be set before this is called.
inline TProtocolFamily IpxFamilyBySocket() {
  const int64_t k = int64_t(NetOffset) + 16;
  return (At(k) << 8 | At(k + 1)) == 0x0455 ? pfNetBiosIpx : pfIpx;
}

void SetEncap(TEncapsulation e, TFrameStatIndex counter, uint16_t netOffset) {
  FrameDecode.Encap = e;
  FrameDecode.EncapKnown = true;
  ++FrameStats[counter].Value;
  NetOffset = netOffset;
}

// ---- Data-link stages --------------------------------------------------------

void EthernetStage(int32_t frameNo) {
  const int64_t len = FrameRec.Length;
  // Length includes the four FCS bytes, so 16 is the least that holds both addresses. Shorter
  // frames keep the default addresses set by ProcessFrame.
  if (len >= 16) {
    FrameDecode.Dest.Assign(&FrameRec.Data[1], 6);
    FrameDecode.Source.Assign(&FrameRec.Data[7], 6);
  }
  // An alignment error counts as an FCS error. The bit is written back to the record before badFcs
  // is taken, so StationStage sees the same verdict.
  if (FrameRec.Status & fsAlignError) FrameRec.Status |= fsFcsError;
  ++LengthHistogram[LengthBin(len, false)];

  const bool badFcs = (FrameRec.Status & fsFcsError) != 0;
  // Size and FCS are counted independently. A 40-byte frame with a bad FCS adds to the runts, the
  // FCS errors and the fragments, and marks its number for the retry test in StationStage; with a
  // good FCS it is just a runt.
  if (badFcs || len < 64 || len > 1518) {
    if (badFcs) FrameDecode.Class = fcBadFcs;
    if (len < 64) ++FrameStats[siRunts].Value;
    if (len > 1518) ++FrameStats[siLongFrames].Value;
    if (badFcs) {
      ++FrameStats[siFcsErrors].Value;
      if (len < 64) {
        LastFragmentFrame = frameNo;
        ++FrameStats[siFragments].Value;
      }
    }
  }

  // On Ethernet the group bit is the low bit of the first address byte; Token Ring, with its
  // reversed bit order, has it at 0x80.
  FrameDecode.Group = (D(1) & 0x01) != 0;
  if (FrameDecode.Group) NoteGroupFrame(D(1) == 0xFF, len);

  if (len < 18) {
    FrameDecode.Family = pfOther;
    return;
  }
  const uint16_t type = Word(13);
  // Values up to 1500 are an 802.3 length, larger ones an EtherType: 0x0800 is 2048.
  if (type > 1500) {
    // SetEncap comes before the family lookup in every branch, because the IPX cases read the
    // socket, and SAP 0xE0 the control byte, relative to NetOffset.
    SetEncap(ecEtype, siEthernetII, 15);
    FrameDecode.Family = EtherTypeFamily(type);
  } else if (D(15) == 0xFF && D(16) == 0xFF) {
    // Raw Novell frames have no LLC header: the two FF bytes are the IPX checksum field itself, so
    // the network header starts here at 15. Without this test they would be taken for LLC.
    SetEncap(ecNovRaw, siNovellRaw, 15);
    FrameDecode.Family = IpxFamilyBySocket();
  } else if (D(15) == 0xAA && D(16) == 0xAA) {
    // SNAP puts three LLC bytes and a three-byte organisation code after the 14-byte header, so
    // the EtherType is at 21 and the network header at 23.
    SetEncap(ecSnap, siSnap, 23);
    FrameDecode.Family = EtherTypeFamily(Word(21));
  } else {
    SetEncap(ecLlc, siLlc, 18);
    FrameDecode.Family = SapFamily(D(15));
  }
  ProtocolStats[FrameDecode.Family].Encaps |= uint8_t(1u << FrameDecode.Encap);
}

// Offsets of the ten counts of a Report Soft Error frame, by TSoftErrorKind.
constexpr int kSoftErrorByte[SoftErrorKindCount] = {
    25,  // seAbort
    24,  // seAC
    23,  // seBurst
    31,  // seFrameCopied
    32,  // seFrequency
    22,  // seInternal
    21,  // seLine
    29,  // seLostFrame
    30,  // seCongestion
    33,  // seToken
};

// Byte 1 is access control and byte 2 frame control, followed by destination (3 to 8) and source
// (9 to 14). The source is copied before its routing bit is cleared, because byte 9 of the frame
// is tested again below; with the bit left in, one station would appear under two addresses.
void TokenRingStage() {
  const int64_t len = FrameRec.Length;
  FrameDecode.Dest.Assign(&FrameRec.Data[3], 6);
  uint8_t src[6];
  std::memcpy(src, &FrameRec.Data[9], 6);
  src[0] &= 0x7F;  // routing-information indicator
  FrameDecode.Source.Assign(src, 6);
  ++LengthHistogram[LengthBin(len, true)];

  FrameDecode.Group = (D(3) & 0x80) != 0;
  if (FrameDecode.Group) {
    // Broadcast: the two all-stations addresses; every other group address
    // (functional or group) counts in the second counter.
    const uint8_t* d = FrameDecode.Dest.Data();
    NoteGroupFrame(std::memcmp(d, kAllStations, 6) == 0 || std::memcmp(d, kRingBroadcast, 6) == 0, len);
  }

  // The top two bits of frame control are zero for MAC frames, which are handled below the block;
  // anything else is treated as LLC.
  if (D(2) & 0xC0) {
    // r is the length of the source-routing field, present when the source's high bit is set and
    // held in the low five bits of byte 15. With r = 6 the LLC header moves from 15 to 21 and a
    // SNAP network header from 23 to 29.
    const int r = (D(9) & 0x80) ? (D(15) & 0x1F) : 0;
    if (D(15 + r) == 0xAA && D(16 + r) == 0xAA) {
      SetEncap(ecSnap, siSnap, uint16_t(23 + r));
      FrameDecode.Family = EtherTypeFamily(Word(21 + r));
    } else {
      SetEncap(ecLlc, siLlc, uint16_t(18 + r));
      FrameDecode.Family = SapFamily(D(15 + r));
    }
    ProtocolStats[FrameDecode.Family].Encaps |= uint8_t(1u << FrameDecode.Encap);
    return;
  }

  ++MacFrameCount;
  FrameDecode.Encap = ecMac;
  FrameDecode.EncapKnown = true;
  FrameDecode.Family = pfMac;
  // Ring totals take only reports addressed to RemAddress, whereas MacWork charges the sending
  // station whatever the destination.
  if (D(18) == 0x29 && FrameDecode.Dest == RemAddress) {
    for (int k = 0; k < SoftErrorKindCount; ++k) SoftErrorTotals[k].Value += D(kSoftErrorByte[k]);
  }
}

// ---- Chain indexes ----------------------------------------------------------------

template <class F>
void ForEachStation(F&& visit) {
  MacTree.InOrder(visit);
}

void SyncDlcPeerIndex() {
  const int32_t count = ObjectList.DlcPeers.Count();
  // An equal count is the sole test for being up to date. Code here that adds a peer must also
  // update the index and DlcPeerIndexCount, or the next frame pays for a full rebuild.
  if (count == DlcPeerIndexCount) return;
  DlcPeerIndex.Clear();
  ClearMacFlows();
  ForEachStation([&](TStationNode& node) {
    int32_t i = node.FirstDlcPeer;
    int32_t last = NoLink;
    // The step limit ends the walk even if the links form a loop.
    for (int32_t steps = 0; ObjectList.DlcPeers.Has(i) && steps < count; ++steps) {
      // Insert keeps an existing value, so of two peers with the same address the earlier one is
      // found, as a walk would.
      DlcPeerIndex.Insert(&node, ObjectList.DlcPeers[i].FAddress.Data(), ObjectList.DlcPeers[i].FAddress.Size(), i);
      last = i;
      i = ObjectList.DlcPeers[i].FNext;
    }
    if (last != NoLink) DlcPeerIndex.Assign(&node, nullptr, 0, last);
  });
  DlcPeerIndexCount = count;
}

void SyncMacInfoIndex() {
  const int32_t count = ObjectList.MacInfos.Count();
  if (count == MacInfoIndexCount) return;
  MacInfoIndex.Clear();
  ForEachStation([&](TStationNode& node) {
    int32_t i = node.FirstMacInfo;
    int32_t last = NoLink;
    for (int32_t steps = 0; ObjectList.MacInfos.Has(i) && steps < count; ++steps) {
      // Skips the first record, which MacInfoFor compares directly.
      if (last != NoLink) {
        const TMACInfo& m = ObjectList.MacInfos[i];
        MacInfoIndex.Insert(&node, m.FNeighbour.Data(), m.FNeighbour.Size(), i);
      }
      last = i;
      i = ObjectList.MacInfos[i].FNext;
    }
    if (last != NoLink) MacInfoIndex.Assign(&node, nullptr, 0, last);
  });
  MacInfoIndexCount = count;
}

// The new record belongs to no chain until the caller links its index.
int32_t NewDlcPeer(const TMacAddress& dest) {
  TDLCPeer& p = ObjectList.DlcPeers.AddNew();
  p.FAddress = dest;
  p.FNext = NoLink;
  return ObjectList.DlcPeers.Count() - 1;
}

// The station's DLC peer for dest, created at the end of its chain if absent.
int32_t DlcPeerFor(TStationNode& x, const TMacAddress& dest) {
  // The index must be in line with the store, which StationStage ensures at its start.
  const int32_t found = DlcPeerIndex.Find(&x, dest);
  if (found != NoLink) return found;
  const int32_t p = NewDlcPeer(dest);
  const int32_t last = DlcPeerIndex.Find(&x, nullptr, 0);
  if (ObjectList.DlcPeers.Has(last)) {
    ObjectList.DlcPeers[last].FNext = p;
  } else {
    x.FirstDlcPeer = p;
  }
  DlcPeerIndex.Assign(&x, dest.Data(), dest.Size(), p);
  DlcPeerIndex.Assign(&x, nullptr, 0, p);
  // Noting the new count keeps the next SyncDlcPeerIndex from rebuilding, which would also empty
  // the flow cache.
  DlcPeerIndexCount = ObjectList.DlcPeers.Count();
  return p;
}

int32_t NewMacInfo(const TMacAddress& neighbour) {
  TMACInfo& m = ObjectList.MacInfos.AddNew();
  m.FNeighbour = neighbour;
  m.FNext = NoLink;
  return ObjectList.MacInfos.Count() - 1;
}

// The station's neighbour record for n (first match in chain order), created
// at the end of the chain with its vendor index if absent.
int32_t MacInfoFor(TStationNode& x, const TMacAddress& n) {
  if (ObjectList.MacInfos.Has(x.FirstMacInfo)) {
    if (ObjectList.MacInfos[x.FirstMacInfo].FNeighbour == n) return x.FirstMacInfo;
    const int32_t found = MacInfoIndex.Find(&x, n);
    if (found != NoLink) return found;
  }
  const int32_t m = NewMacInfo(n);
  ObjectList.MacInfos[m].FOUIIndex = VendorIndex(n.Data());
  // The first record of a chain is noted only as its tail, at the end of this function; later ones
  // are also entered by address.
  if (!ObjectList.MacInfos.Has(x.FirstMacInfo)) {
    x.FirstMacInfo = m;
  } else {
    const int32_t last = MacInfoIndex.Find(&x, nullptr, 0);
    ObjectList.MacInfos[ObjectList.MacInfos.Has(last) ? last : x.FirstMacInfo].FNext = m;
    MacInfoIndex.Insert(&x, n.Data(), n.Size(), m);
  }
  MacInfoIndex.Assign(&x, nullptr, 0, m);
  MacInfoIndexCount = ObjectList.MacInfos.Count();
  return m;
}

// ---- Token Ring MAC work ---------------------------------------------------------

int32_t FindRingPollEntry(const TMacAddress& a) {
  for (int32_t i = 1; i <= RingPollCount; ++i)
    if (RingPollTable[i].Address == a) return i;
  return 0;
}

// Keeps the stations in ring order from their monitor-present frames, s being the sender and una
// its upstream neighbour. Nothing is recorded until an active monitor has been heard, as it
// supplies the first entry.
void UpdateRingPoll(const TMacAddress& s, const TMacAddress& una, bool amp) {
  if (amp && RingPollCount == 0) {
    RingPollTable[1] = TRingPollEntry{};
    RingPollTable[1].Address = s;
    RingPollTable[1].Flags = rfActiveMonitor;
    RingPollTable[1].Seen = 1;
    RingPollCount = 1;
    return;
  }
  if (RingPollCount == 0) return;
  if (amp) {
    // An active-monitor frame opens a new poll round. Stations heard in the last round have their
    // mark cleared, the others are flagged as missed; the sender is marked again below.
    for (int32_t i = 1; i <= RingPollCount; ++i) {
      if (RingPollTable[i].Seen == 1) {
        RingPollTable[i].Seen = 0;
      } else {
        RingPollTable[i].Flags |= rfMissedPoll;
      }
    }
  }
  int32_t pos = FindRingPollEntry(s);
  if (pos == 0) {
    const int32_t j = FindRingPollEntry(una);
    // A full table takes no further stations.
    if (j == 0 || RingPollCount >= kRingPollSlots) return;
    // A new station belongs right after its upstream neighbour. With A, B, C in the table and una
    // = B, C moves to slot 4 and the newcomer takes slot 3. Copying from the end down keeps
    // entries from being overwritten.
    for (int32_t i = RingPollCount; i > j; --i) RingPollTable[i + 1] = RingPollTable[i];
    ++RingPollCount;
    pos = j + 1;
    RingPollTable[pos] = TRingPollEntry{};
    RingPollTable[pos].Address = s;
  }
  TRingPollEntry& e = RingPollTable[pos];
  e.Seen = 1;
  if (amp) {
    e.Flags |= rfActiveMonitor;
  } else if (e.Flags & rfActiveMonitor) {
    // A station flagged as active monitor that now sends a standby frame has lost the role; the
    // former-monitor flag keeps that on record.
    e.Flags = uint8_t((e.Flags | rfFormerMonitor) & ~rfActiveMonitor);
  }
}

// Command 0x29 is a soft-error report, added up per reported neighbour; 0x05 and 0x06 are active
// and standby monitor present, which set the station's current neighbour and feed the poll table.
void MacWork(TStationNode& x) {
  const uint8_t command = D(18);
  if (command == 0x29) {
    for (int k = 0; k < SoftErrorKindCount; ++k)
      if (D(kSoftErrorByte[k]) != 0) x.SoftErrors |= uint16_t(1u << k);
    TMacAddress n;
    n.Assign(&FrameRec.Data[43], 6);
    SyncMacInfoIndex();
    TMACInfo& m = ObjectList.MacInfos[MacInfoFor(x, n)];
    for (int k = 0; k < SoftErrorKindCount; ++k) AddSaturated(*MacInfoCounter(m, k), D(kSoftErrorByte[k]));
  } else if (command == 0x05 || command == 0x06) {
    TMacAddress una;
    una.Assign(&FrameRec.Data[27], 6);
    if (!ObjectList.MacInfos.Has(x.FirstMacInfo)) {
      // The sync must precede NewMacInfo: afterwards the counts would differ and force a rebuild
      // before the record is linked.
      SyncMacInfoIndex();
      x.FirstMacInfo = NewMacInfo(una);
      MacInfoIndex.Assign(&x, nullptr, 0, x.FirstMacInfo);
      MacInfoIndexCount = ObjectList.MacInfos.Count();
    }
    // The first record always holds the neighbour named last, so its counters continue under the
    // new address.
    TMACInfo& first = ObjectList.MacInfos[x.FirstMacInfo];
    // A new neighbour brings its own vendor.
    first.FNeighbour = una;
    first.FOUIIndex = VendorIndex(una.Data());
    AmpSeen = command == 0x05;
    UpdateRingPoll(FrameDecode.Source, una, AmpSeen);
  }
}

// ---- Station stage ------------------------------------------------------------------

void ZeroStation(TStationNode& n) {
  n.FramesSent = 0;
  n.BytesSent = 0;
  n.FramesRecv = 0;
  n.BytesRecv = 0;
  n.GroupSent = 0;
  n.FcsErrors = 0;
  n.Retransmits = 0;
  n.Classes = 0;
  n.SoftErrors = 0;
  n.Encaps = 0;
  n.Families = 0;
  // Empty chains need NoLink rather than 0, since 0 is the index of a store's first record. Role
  // and OUIIndex are left to the caller.
  n.FirstMacInfo = NoLink;
  n.FirstDlcPeer = NoLink;
}

void StationStage(int32_t frameNo) {
  const int64_t len = FrameRec.Length;
  TFrameDecode& f = FrameDecode;
  const uint32_t familyBit = 1u << f.Family;
  const uint8_t encapBit = uint8_t(1u << f.Encap);
  const uint8_t classBit = uint8_t(1u << f.Class);
  const bool badFcs = (FrameRec.Status & fsFcsError) != 0;

  // Has to come before the flow lookup, because a rebuild empties the cache.
  SyncDlcPeerIndex();

  const uint64_t srcKey = MacFlowKey(f.Source);
  const uint64_t dstKey = MacFlowKey(f.Dest);
  uint64_t h = srcKey * 0x9E3779B97F4A7C15ull + dstKey;
  h ^= h >> 32;
  h *= 0xD6E8FEB86659FD93ull;
  // Each pair maps to one of 4096 slots, chosen by the top 12 bits of the hash. Pairs that collide
  // replace each other, which costs a fresh search but no wrong result, as both keys are compared.
  TMacFlow& flow = MacFlows[h >> (64 - kMacFlowBits)];
  TStationNode* x = nullptr;
  TStationNode* y = nullptr;
  int32_t peerIndex = NoLink;
  // The key tests come first: an empty slot has Src 0, which no key equals, so its null X is not
  // dereferenced. The role and chain-head tests reject an entry whose station has since lost or
  // restarted its chain.
  if (flow.Src == srcKey && flow.Dst == dstKey && (flow.X->Role & rbSource) != 0 &&
      flow.X->FirstDlcPeer == flow.FirstPeer) {
    x = flow.X;
    y = flow.Y;
    peerIndex = flow.Peer;
  }

  // Source station.
  bool newSender = false;
  if (x == nullptr) x = MacTreeFind(f.Source.Data(), 6);
  if (x == nullptr) {
    x = MacTreeInsert(f.Source.Data(), 6);
    ++StationCount;
    ZeroStation(*x);
    x->OUIIndex = VendorIndex(f.Source.Data());
    x->Role = rbSource | rbSelected;
    newSender = true;
  } else if ((x->Role & rbSource) == 0) {
    // Only rbSource tells a sender: the windows own rbSelected.
    x->Role |= rbSource | rbSelected;
    newSender = true;
  }
  // A new sender starts a fresh chain with this frame's destination. Assign, unlike Insert,
  // replaces whatever the index still held for these keys.
  if (newSender) {
    ++SenderCount;
    const int32_t p = NewDlcPeer(f.Dest);
    x->FirstDlcPeer = p;
    DlcPeerIndex.Assign(x, f.Dest.Data(), 6, p);
    DlcPeerIndex.Assign(x, nullptr, 0, p);
    DlcPeerIndexCount = ObjectList.DlcPeers.Count();
  }
  x->Families |= familyBit;
  x->FamilyFilter = x->Families;
  x->Encaps |= encapBit;
  x->EncapFilter = x->Encaps;
  x->Classes |= classBit;
  x->ClassFilter = x->Classes;
  ++x->FramesSent;
  x->BytesSent += len;
  if (f.Group) ++x->GroupSent;
  if (badFcs) ++x->FcsErrors;
  // A good frame within two frames after a fragment is taken as a retry after a collision, whoever
  // sent it. After a fragment at frame 10, frames 11 and 12 count and 13 does not.
  if (int64_t(frameNo) - int64_t(LastFragmentFrame) < 3 && !badFcs) ++x->Retransmits;

  if (f.Family == pfMac) MacWork(*x);

  if (peerIndex == NoLink) peerIndex = DlcPeerFor(*x, f.Dest);
  TDLCPeer& peer = ObjectList.DlcPeers[peerIndex];
  peer.FFamilies |= familyBit;
  peer.FEncaps |= encapBit;
  peer.FClasses |= classBit;
  ++peer.FFrames;
  peer.FBytes += len;
  ++peer.FEncapFrames[f.Encap];
  ++peer.FFamilyFrames[f.Family];

  // Destination station.
  if (y == nullptr) y = MacTreeFind(f.Dest.Data(), 6);
  if (y == nullptr) {
    y = MacTreeInsert(f.Dest.Data(), 6);
    ++StationCount;
    ZeroStation(*y);
    y->OUIIndex = VendorIndex(f.Dest.Data());
    // No rbSource yet: the first frame this station sends makes it a sender and gives it a peer
    // chain.
    y->Role = 0;
  }
  y->Families |= familyBit;
  y->Encaps |= encapBit;
  y->Classes |= classBit;
  ++y->FramesRecv;
  y->BytesRecv += len;

  f.SourceStation = x;
  f.DestStation = y;
  // Stored last, when the peer and the chain head are final for this frame.
  flow = TMacFlow{srcKey, dstKey, x, y, peerIndex, x->FirstDlcPeer};
}

}  // namespace

// ---- Chain index ----------------------------------------------------------------------

TChainIndex::TSlot TChainIndex::MakeKey(const void* owner, const uint8_t* key, size_t len) {
  TSlot k;
  k.Owner = reinterpret_cast<uintptr_t>(owner);
  // Keys hold at most 10 bytes, enough for an IPX address, and shorter ones are padded with zeros.
  // Len keeps them apart: the empty key differs from an address of zeros, and four bytes from the
  // same four followed by zeros.
  if (len > 10) len = 10;
  uint8_t b[10] = {};
  if (len != 0) std::memcpy(b, key, len);
  std::memcpy(&k.Low, b, 8);
  std::memcpy(&k.High, b + 8, 2);
  k.Len = uint8_t(len);
  return k;
}

size_t TChainIndex::Hash(const TSlot& k) {
  uint64_t h = uint64_t(k.Owner) * 0x9E3779B97F4A7C15ull;
  h ^= k.Low + 0x632BE59BD9B4E019ull + (h << 6) + (h >> 2);
  h ^= (uint64_t(k.High) << 8 | k.Len) + 0x85EBCA6Bull + (h << 6) + (h >> 2);
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  return size_t(h);
}

// Linear probing that returns the matching slot or the first free one. It ends because the table
// is at most half full, and the mask works because the size is a power of two. Entries are not
// removed singly, so no gap can cut a probe sequence.
const TChainIndex::TSlot* TChainIndex::Locate(const TSlot& k) const {
  if (FSlots.empty()) return nullptr;
  const size_t mask = FSlots.size() - 1;
  for (size_t i = Hash(k) & mask;; i = (i + 1) & mask) {
    const TSlot& s = FSlots[i];
    if (s.Owner == 0 || (s.Owner == k.Owner && s.Low == k.Low && s.High == k.High && s.Len == k.Len)) return &s;
  }
}

TChainIndex::TSlot* TChainIndex::Locate(const TSlot& k) {
  return const_cast<TSlot*>(static_cast<const TChainIndex*>(this)->Locate(k));
}

void TChainIndex::Grow() {
  decltype(FSlots) old;
  old.swap(FSlots);
  FSlots.assign(old.empty() ? 256 : old.size() * 2, TSlot{});
  // A larger mask changes the home slots, so entries are placed anew instead of copied across.
  for (const TSlot& s : old)
    if (s.Owner != 0) *Locate(s) = s;
}

int32_t TChainIndex::Find(const void* owner, const uint8_t* key, size_t len) const {
  // Owner 0 marks a free slot, so a null owner can be neither stored nor looked up.
  if (owner == nullptr) return NoLink;
  const TSlot* s = Locate(MakeKey(owner, key, len));
  return s != nullptr && s->Owner != 0 ? s->Value : NoLink;
}

int32_t TChainIndex::Insert(const void* owner, const uint8_t* key, size_t len, int32_t value) {
  if (owner == nullptr) return NoLink;
  // Growing comes before Locate, since it replaces the slots and would leave the pointer dangling.
  // An empty table gets 256 slots; the 129th entry doubles it, as 129 * 2 exceeds 256.
  if ((FUsed + 1) * 2 > FSlots.size()) Grow();
  TSlot k = MakeKey(owner, key, len);
  TSlot* s = Locate(k);
  if (s->Owner != 0) return s->Value;
  k.Value = value;
  *s = k;
  ++FUsed;
  return value;
}

void TChainIndex::Assign(const void* owner, const uint8_t* key, size_t len, int32_t value) {
  if (owner == nullptr) return;
  if ((FUsed + 1) * 2 > FSlots.size()) Grow();
  TSlot k = MakeKey(owner, key, len);
  TSlot* s = Locate(k);
  // FUsed counts occupied slots, so replacing a value leaves it alone.
  if (s->Owner == 0) ++FUsed;
  k.Value = value;
  *s = k;
}

void TChainIndex::Clear() {
  FSlots.clear();
  FSlots.shrink_to_fit();
  FUsed = 0;
}

// ---- Public routines ------------------------------------------------------------------

uint16_t VendorIndex(const uint8_t* address) {
  const int32_t i = LookupOUI(address);
  // 0 stands for an unknown vendor, also when the lookup's result does not fit the 16-bit field.
  return i > 0 && i <= 0xFFFF ? uint16_t(i) : 0;
}

TProtocolFamily EtherTypeFamily(uint16_t type) {
  switch (type) {
    case 0x0600: case 0x0601: case 0x0807: return pfXns;
    case 0x0800: return pfIp;
    case 0x0806: case 0x8035: return pfArp;
    case 0x0BAD: return pfVines;
    case 0x6004: return pfLat;
    case 0x6007: return pfLavc;
    case 0x8038: return pfBpdu;
    case 0x809B: case 0x80F2: case 0x80F3: case 0x80F4: return pfAppletalk;
    case 0x8137: return IpxFamilyBySocket();
    case 0x9000: return pfDecnet;
    default: break;
  }
  // Checked after the switch, so 0x6004 and 0x6007 keep their own families although they lie in
  // the first range.
  if ((type >= 0x6000 && type <= 0x6009) || (type >= 0x8039 && type <= 0x8042)) return pfDecnet;
  return pfOther;
}

TProtocolFamily SapFamily(uint16_t dsap) {
  switch (dsap) {
    case 0x03: case 0x04: case 0x05: case 0x08: case 0x0C: return pfSna;
    case 0x06: return pfIp;
    case 0x10: return IpxFamilyBySocket();
    case 0x20: case 0x34: case 0xEC: case 0xFE: return pfIso;
    case 0x42: return pfBpdu;
    case 0x80: return pfXns;
    case 0x98: return pfArp;
    case 0xBC: return pfVines;
    // The byte before NetOffset is the LLC control field, at 17 when the header starts at 18; 3
    // means unnumbered information, the form that carries IPX data.
    case 0xE0: return At(int64_t(NetOffset) - 1) == 3 ? pfIpx : pfOther;
    case 0xF0: case 0xF1: return pfNetBiosLlc;
    default: return pfOther;
  }
}

void ResetFrameDecoding() {
  ProgressFrameCount = 0;
  LastFragmentFrame = -2;
  RemAddress.Assign(kRemBytes, 6);
  AmpSeen = false;
  RingPollCount = 0;
  FrameDecode = TFrameDecode{};
  NetOffset = 0;
  DlcPeerIndex.Clear();
  MacInfoIndex.Clear();
  // The cache holds node pointers and peer indexes of the old model, so it must not outlive it.
  ClearMacFlows();
  // A store's count is not negative, so -1 makes the next sync rebuild from whatever the model
  // then holds.
  DlcPeerIndexCount = -1;
  MacInfoIndexCount = -1;
}

// Handles one frame and returns true when the caller should end the read. frameNo is advanced
// here, before use, so a count starting at 0 numbers the first frame 1.
bool ProcessFrame(int32_t& frameNo) {
  PumpEvents();
  // Peeking counts the frame and stops at once, leaving statistics and model untouched.
  if (PeekMode) {
    ++frameNo;
    ++ProgressFrameCount;
    return true;
  }
  ++frameNo;
  ++ProgressFrameCount;
  UpdateTraceClock();

  const int64_t len = FrameRec.Length;
  TStatEntry& smallest = FrameStats[siSmallest];
  // A negative stored value acts as a limit by its magnitude: with -2000 stored, a 64-byte frame
  // replaces it with 64, and from then on plain lengths are compared.
  if (len < (smallest.Value < 0 ? -smallest.Value : smallest.Value)) smallest.Value = len;
  if (len > FrameStats[siLargest].Value) FrameStats[siLargest].Value = len;
  SliceBytes += len;

  TFrameDecode& f = FrameDecode;
  // Starting from defaults keeps the addresses, stations and family of the previous frame out of
  // this one.
  f = TFrameDecode{};
  NetOffset = 0;

  bool stations = false;
  bool upper = false;
  if (MediaType == mtEthernet) {
    EthernetStage(frameNo);
    // Below 18 bytes EthernetStage has found no encapsulation, so such a frame reaches the frame
    // and protocol counters but no station.
    stations = len >= 18;
    upper = len >= 58;
  } else if (MediaType == mtTokenRing) {
    TokenRingStage();
    stations = upper = true;
  }
  // Other media are counted, not decoded.

  TProtocolStat& ps = ProtocolStats[f.Family];
  ++ps.Frames;
  if (f.Group) ++ps.GroupFrames;
  ps.Bytes += len;

  // Must run before the network stage so that SourceStation and DestStation are set for this
  // frame.
  if (stations) StationStage(frameNo);
  if (upper) {
    if (f.Family == pfNetBiosLlc) NetBiosLlcNameStage();
    if (f.Family == pfIp || f.Family == pfIpx || f.Family == pfNetBiosIpx) NetworkStage();
  }

  ++SliceFrames;
  ++FrameStats[siFrames].Value;

  const bool stop = TraceType == ttLanalyzer && LanalyzerCyclic &&
                    int64_t(frameNo) == int64_t(LanalyzerCyclicFrameCount());
  // A requested stop is passed on through StopReading, while the return value reports just the
  // cyclic Lanalyzer end.
  if (ReadStopRequest && ReadStopRequest()) StopReading = true;
  return stop;
}
