#pragma once
// TraceModel unit: the in-memory database of one trace. Three red-black trees
// (stations, network stations, names) and the record kinds that hang from them
// in chains linked by 32-bit list indexes.
//
// Links: every chain ends with NoLink and every "no record" test compares with
// NoLink, so index 0 is an ordinary record. New records and nodes start with
// every field zero except their link fields, which start at NoLink.
//
// Storage: records and tree nodes live in chunked stores that never move what
// they hold, so a reference or node pointer stays valid until the next
// ResetTraceModel, even while further records are appended.
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <climits>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/Memory.h"

// The one "none" value of every link field and every chain end.
constexpr int32_t NoLink = -1;

// ---------------------------------------------------------------------------
// Enumerations. A set of one of them is a bit mask: member n is bit n.

enum TProtocolFamily : uint8_t {
  pfAppletalk = 0,
  pfArp = 1,
  pfBpdu = 2,
  pfDecnet = 3,
  pfIp = 4,
  pfIpx = 5,
  pfIso = 6,
  pfLat = 7,
  pfLavc = 8,
  pfNetBiosLlc = 9,
  pfNetBiosIp = 10,
  pfNetBiosIpx = 11,
  pfSna = 12,
  pfXns = 13,
  pfVines = 14,
  pfMac = 15,
  pfOther = 16,
};
constexpr int ProtocolFamilyCount = 17;

enum TEncapsulation : uint8_t {
  ecEtype = 0,
  ecLlc = 1,
  ecNovRaw = 2,
  ecSnap = 3,
  ecMac = 4,
};
constexpr int EncapsulationCount = 5;

enum TProtocolCode : uint8_t {
  pcIcmp = 0,
  pcIgmp = 1,
  pcGgp = 2,
  pcTcp = 3,
  pcEgp = 4,
  pcUdp = 5,
  pcIgrp = 6,
  pcIpOther = 7,
  pcNcp = 8,
  pcSpx = 9,
  pcSpxII = 10,
  pcNetBios = 11,
  pcSmb = 12,
  pcRip = 13,
  pcPBurst = 14,
  pcEcho = 15,
  pcError = 16,
  pcWanBdcast = 17,
  pcSap = 18,
  pcNetWareLite = 19,
  pcLipEcho = 20,
  pcIpxOther = 21,
  pcOther = 22,
};
constexpr int ProtocolCodeCount = 23;

enum TFrameClass : uint8_t {
  fcBadFcs = 0,
  fcGood = 3,
};

enum TSoftErrorKind : uint8_t {
  seAbort = 0,
  seAC = 1,
  seBurst = 2,
  seFrameCopied = 3,
  seFrequency = 4,
  seInternal = 5,
  seLine = 6,
  seLostFrame = 7,
  seCongestion = 8,
  seToken = 9,
};
constexpr int SoftErrorKindCount = 10;

// Role bits of station and network-station nodes.
constexpr uint16_t rbSource = 1;
constexpr uint16_t rbSelected = 2;
constexpr uint16_t rbOnMap = 4;

// Packet flags (TPacket::FFlags).
constexpr uint32_t pkRequest = 0x1;
constexpr uint32_t pkReply = 0x2;
constexpr uint32_t pkToGroup = 0x4;
constexpr uint32_t pkRead = 0x8;
constexpr uint32_t pkWrite = 0x10;
constexpr uint32_t pkIcmpError = 0x20;
constexpr uint32_t pkZeroWindow = 0x200;
constexpr uint32_t pkLocallyRouted = 0x400;
constexpr uint32_t pkRetransmission = 0x800;
constexpr uint32_t pkTcpChecksumError = 0x1000;
constexpr uint32_t pkUdpChecksumError = 0x2000;
constexpr uint32_t pkIpChecksumError = 0x4000;
constexpr uint32_t pkFcsError = 0x8000;
constexpr uint32_t pkMissingFragment = 0x20000;
constexpr uint32_t pkTcpReset = 0x40000;
constexpr uint32_t pkNcpBusy = 0x80000000u;
// All sixteen high bits: a placeholder for frames missing from the trace.
constexpr uint32_t pkPlaceholder = 0xFFFF0000u;
inline bool IsPlaceholder(uint32_t flags) { return flags >= pkPlaceholder; }

// ---------------------------------------------------------------------------
// Short byte strings: a length and up to N bytes. Addresses are raw bytes in
// wire order (MAC 6, IP 4, IPX 10); names are Latin-1 text.

// Unsigned byte order, the shorter first on a common prefix: <0, 0, >0.
inline int CompareKeys(const uint8_t* a, size_t aLen, const uint8_t* b, size_t bLen) {
  const size_t n = aLen < bLen ? aLen : bLen;
  if (n != 0) {
    const int c = std::memcmp(a, b, n);
    if (c != 0) return c;
  }
  return aLen < bLen ? -1 : (aLen > bLen ? 1 : 0);
}

template <size_t N>
struct TByteString {
  static_assert(N > 0 && N < 256);
  static constexpr size_t Capacity = N;
  uint8_t Len = 0;
  uint8_t Bytes[N] = {};

  // Copies at most N bytes; the rest of the array is cleared.
  void Assign(const uint8_t* p, size_t n) {
    if (n > N) n = N;
    Len = static_cast<uint8_t>(n);
    if (n != 0) std::memcpy(Bytes, p, n);
    if (n < N) std::memset(Bytes + n, 0, N - n);
  }
  void Assign(const std::string& s) {
    Assign(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  }
  void Clear() { Assign(nullptr, 0); }
  size_t Size() const { return Len <= N ? Len : N; }
  bool Empty() const { return Len == 0; }
  const uint8_t* Data() const { return Bytes; }
  std::string Text() const { return std::string(reinterpret_cast<const char*>(Bytes), Size()); }
  bool Equals(const uint8_t* p, size_t n) const { return CompareKeys(Bytes, Size(), p, n) == 0; }
  friend bool operator==(const TByteString& a, const TByteString& b) {
    return CompareKeys(a.Bytes, a.Size(), b.Bytes, b.Size()) == 0;
  }
};

using TMacAddress = TByteString<6>;   // MAC address
using TNetAddress = TByteString<10>;  // IP (4 bytes) or IPX (10 bytes) address
using TNameString = TByteString<41>;  // station or server name; name-tree key

// ---------------------------------------------------------------------------
// Records. Byte sums are 64-bit; frame and error counts are 32-bit.

// One per (source station, destination MAC address) pair.
struct TDLCPeer {
  TMacAddress FAddress;
  uint8_t FClasses = 0;    // set of TFrameClass
  uint32_t FFamilies = 0;  // set of TProtocolFamily
  uint8_t FEncaps = 0;     // set of TEncapsulation
  int32_t FFrames = 0;
  int64_t FBytes = 0;
  int32_t FEncapFrames[EncapsulationCount] = {};
  int32_t FFamilyFrames[ProtocolFamilyCount] = {};
  int32_t FNext = NoLink;  // ObjectList.DlcPeers
};

// One per (Token Ring station, reported upstream neighbour).
struct TMACInfo {
  TMacAddress FNeighbour;
  uint16_t FOUIIndex = 0;  // 0 = not in OUITable
  int32_t FAbortErrors = 0;
  int32_t FACErrors = 0;
  int32_t FBurstErrors = 0;
  int32_t FFrameCopiedErrors = 0;
  int32_t FFrequencyErrors = 0;
  int32_t FInternalErrors = 0;
  int32_t FLineErrors = 0;
  int32_t FLostFrameErrors = 0;
  int32_t FCongestionErrors = 0;
  int32_t FTokenErrors = 0;
  int32_t FNext = NoLink;  // ObjectList.MacInfos
};

// The counter of kind k (TSoftErrorKind order); nullptr for a kind out of range.
int32_t* MacInfoCounter(TMACInfo& r, int kind);

// One per (source network station, destination network address) pair.
struct TNetPeer {
  TNetAddress FAddress;
  uint32_t FProtocols = 0;  // set of TProtocolCode
  uint8_t FHops = 0;
  int32_t FFirstTrans = NoLink;  // ObjectList.TransHeads
  int32_t FFrames = 0;
  int64_t FBytes = 0;
  int32_t FProtocolFrames[ProtocolCodeCount] = {};
  int32_t FNext = NoLink;  // ObjectList.NetPeers
};

// One per transaction of a TNetPeer; head of its packet chain.
struct TTransHead {
  uint8_t FProtocol = 0;  // TProtocolCode
  uint16_t FSrcPort = 0;
  uint16_t FDstPort = 0;
  int32_t FFirstPacket = NoLink;  // PacketList
  int32_t FLastPacket = NoLink;   // PacketList
  uint16_t FMaxWindow = 0;
  int32_t FNext = NoLink;  // ObjectList.TransHeads
};

// One per decoded IP or IPX frame of a transaction (also placeholders and
// inserted ICMP-error records).
struct TPacket {
  // Widest first, so a record is 56 bytes with no holes: a big trace holds
  // millions of them.
  double FTime = 0;      // microseconds
  int32_t FFrameNo = 0;  // 1-based
  uint32_t FSeq = 0;
  uint32_t FAck = 0;
  uint32_t FFlags = 0;     // pk* flags
  int32_t FPrev = NoLink;  // PacketList
  int32_t FNext = NoLink;  // PacketList
  uint16_t FLength = 0;
  uint16_t FNetOffset = 0;
  uint16_t FFragOffset = 0;
  uint16_t FNetLength = 0;
  uint16_t FIpId = 0;
  uint16_t FWindow = 0;
  uint16_t FTcpFlags = 0;
  uint16_t FMss = 0;
  uint8_t FNetHdrLen = 0;
  uint8_t FTransHdrLen = 0;
  uint8_t FHops = 0;
  uint8_t FFunction = 0;
  uint8_t FRepeatDistance = 0;
};

// One registered station or server name.
struct TNameHead {
  TNameString FName;
};

// ---------------------------------------------------------------------------
// Chunked store: records by value, indexed by int32_t, never moved. Appending
// costs O(1) and never invalidates references. A chunk is raw storage: each
// record is built when it is appended, so a fresh store costs nothing per
// slot it never uses. Clear keeps the first chunk for the next trace (a small
// read then allocates nothing) and frees the rest.

template <class T, int ChunkBits = 12>
class TRecordStore {
  static_assert(std::is_trivially_destructible_v<T>, "records are dropped without destruction");
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

 public:
  static constexpr int32_t ChunkSize = int32_t(1) << ChunkBits;

  TRecordStore() = default;
  TRecordStore(const TRecordStore&) = delete;
  TRecordStore& operator=(const TRecordStore&) = delete;

  int32_t Count() const { return FCount; }
  bool Empty() const { return FCount == 0; }
  // True when i names a record of this store (NoLink and stale indexes do not).
  bool Has(int32_t i) const { return i >= 0 && i < FCount; }

  T& operator[](int32_t i) {
    assert(Has(i));
    return *Slot(i);
  }
  const T& operator[](int32_t i) const {
    assert(Has(i));
    return *Slot(i);
  }
  // nullptr unless Has(i).
  T* Find(int32_t i) { return Has(i) ? &(*this)[i] : nullptr; }
  const T* Find(int32_t i) const { return Has(i) ? &(*this)[i] : nullptr; }

  // Appends a zero record (links at NoLink) and returns its index.
  int32_t Add() {
    Grow();
    ::new (static_cast<void*>(Slot(FCount))) T();
    return FCount++;
  }
  int32_t Add(const T& r) {
    Grow();
    ::new (static_cast<void*>(Slot(FCount))) T(r);
    return FCount++;
  }
  // Appends a zero record and returns it; Count() - 1 is its index.
  T& AddNew() { return (*this)[Add()]; }

  // Drops every record.
  void Clear() {
    if (FChunks.size() > 1) {
      FChunks.resize(1);
      FChunks.shrink_to_fit();
    }
    FCount = 0;
  }

 private:
  T* Slot(int32_t i) const {
    std::byte* chunk = FChunks[size_t(i) >> ChunkBits].get();
    return std::launder(reinterpret_cast<T*>(chunk) + (size_t(i) & (ChunkSize - 1)));
  }
  void Grow();  // makes storage for slot FCount available

  static constexpr size_t ChunkBytes = sizeof(T) * size_t(ChunkSize);
  struct TChunkFree {
    void operator()(std::byte* p) const { FreeBlock(p, ChunkBytes); }
  };
  std::vector<std::unique_ptr<std::byte[], TChunkFree>> FChunks;
  int32_t FCount = 0;
};

template <class T, int ChunkBits>
void TRecordStore<T, ChunkBits>::Grow() {
  if (size_t(FCount) < FChunks.size() * size_t(ChunkSize)) return;
  if (FCount > INT32_MAX - ChunkSize) throw std::length_error("trace model: too many records");
  FChunks.push_back(std::unique_ptr<std::byte[], TChunkFree>(
      static_cast<std::byte*>(AllocateBlock(ChunkBytes))));
}

// The two object lists. ObjectList keeps one store per record kind; a link
// field names an index in the store of the kind it points to.
struct TObjectList {
  TRecordStore<TDLCPeer> DlcPeers;
  TRecordStore<TMACInfo> MacInfos;
  TRecordStore<TNetPeer> NetPeers;
  TRecordStore<TTransHead> TransHeads;
  TRecordStore<TNameHead> NameHeads;

  void Clear() {
    DlcPeers.Clear();
    MacInfos.Clear();
    NetPeers.Clear();
    TransHeads.Clear();
    NameHeads.Clear();
  }
};
using TPacketList = TRecordStore<TPacket, 15>;

extern TObjectList ObjectList;
extern TPacketList PacketList;

// ---------------------------------------------------------------------------
// Tree nodes. Left and Right point to nodes of the same tree or to its nil
// sentinel; Red is 1 for red, 0 for black.

struct TStationNode {
  TMacAddress Address;  // key
  uint16_t OUIIndex = 0;
  TStationNode* Left = nullptr;
  TStationNode* Right = nullptr;
  uint8_t Red = 0;
  int32_t FramesSent = 0;
  int64_t BytesSent = 0;
  int32_t FramesRecv = 0;
  int64_t BytesRecv = 0;
  int32_t GroupSent = 0;
  int32_t FcsErrors = 0;
  int32_t Retransmits = 0;
  uint16_t MapX = 0;  // owned by the station window
  uint16_t MapY = 0;
  int32_t FirstDlcPeer = NoLink;  // ObjectList.DlcPeers
  uint16_t Role = 0;              // rb* bits
  uint8_t Classes = 0;            // set of TFrameClass
  uint8_t ClassFilter = 0;
  uint16_t SoftErrors = 0;  // set of TSoftErrorKind
  uint32_t Families = 0;    // set of TProtocolFamily
  uint32_t FamilyFilter = 0;
  uint8_t Encaps = 0;  // set of TEncapsulation
  uint8_t EncapFilter = 0;
  int32_t FirstMacInfo = NoLink;  // ObjectList.MacInfos
};

struct TNetStationNode {
  TNetAddress Address;  // key
  TNetStationNode* Left = nullptr;
  TNetStationNode* Right = nullptr;
  uint8_t Red = 0;
  TStationNode* MacNode = nullptr;
  int32_t FramesSent = 0;
  int64_t BytesSent = 0;
  int32_t FramesRecv = 0;
  int64_t BytesRecv = 0;
  uint16_t MapX = 0;  // owned by the network window
  uint16_t MapY = 0;
  int32_t FirstPeer = NoLink;  // ObjectList.NetPeers
  uint16_t Role = 0;
  uint32_t Protocols = 0;  // set of TProtocolCode
  uint32_t ProtocolFilter = 0;
  uint8_t Family = 0;  // pfIp, pfIpx or pfNetBiosIpx
};

struct TNameNode {
  TNameString Key;  // raw address: 4, 6 or 10 bytes
  TNameNode* Left = nullptr;
  TNameNode* Right = nullptr;
  uint8_t Red = 0;
  int32_t NameIndex = NoLink;  // ObjectList.NameHeads
};

inline const TMacAddress& NodeKey(const TStationNode& n) { return n.Address; }
inline const TNetAddress& NodeKey(const TNetStationNode& n) { return n.Address; }
inline const TNameString& NodeKey(const TNameNode& n) { return n.Key; }
inline TMacAddress& NodeKey(TStationNode& n) { return n.Address; }
inline TNetAddress& NodeKey(TNetStationNode& n) { return n.Address; }
inline TNameString& NodeKey(TNameNode& n) { return n.Key; }

// ---------------------------------------------------------------------------
// Red-black tree with a head node (empty key, root at Head->Right) and a nil
// sentinel standing for every absent child. Top-down insertion: 4-nodes are
// split on the way down. Nodes live in a chunked store owned by the tree.

template <class TNode>
class TRbTree {
 public:
  TRbTree() { Reset(); }
  TRbTree(const TRbTree&) = delete;
  TRbTree& operator=(const TRbTree&) = delete;

  // Fixed for the life of the tree; Reset keeps them.
  TNode* const Head = &FHeadNode;
  TNode* const Nil = &FNilNode;

  TNode* Root() const { return Head->Right; }
  int32_t Count() const { return FNodes.Count(); }
  bool Empty() const { return Head->Right == Nil; }

  // The node of key (cut to the key capacity), or nullptr.
  TNode* Find(const uint8_t* key, size_t len) const;
  // Inserts a node for key (cut to the key capacity) and returns it: a new
  // zero node with key, links and colour set. A key already present returns
  // the existing node unchanged, so the tree never holds a key twice.
  TNode* Insert(const uint8_t* key, size_t len);

  // Visits every node in key order: visit(TNode&).
  template <class F>
  void InOrder(F&& visit) const {
    Walk(Head->Right, visit);
  }

  // Frees every node; the tree is empty again.
  void Reset();

 private:
  using TKey = std::remove_cv_t<std::remove_reference_t<decltype(NodeKey(std::declval<TNode&>()))>>;
  static constexpr size_t KeyCapacity = TKey::Capacity;

  template <class F>
  void Walk(TNode* n, F& visit) const {
    // Iterate down right spines so the recursion depth is the left height.
    while (n != Nil) {
      Walk(n->Left, visit);
      visit(*n);
      n = n->Right;
    }
  }
  TNode* Rotate(const uint8_t* key, size_t len, TNode* y);
  TNode* Split(const uint8_t* key, size_t len, TNode* x, TNode* p, TNode* g, TNode* gg);

  // Hash index beside the tree (key -> node) so a search costs O(1); the
  // tree stays the structure that is walked. Linear probing, power-of-two
  // size, at most half full.
  struct TSlot {
    TNode* Node = nullptr;
    uint32_t Hash = 0;
  };
  static uint32_t HashKey(const uint8_t* key, size_t len);
  void IndexNode(TNode* n, uint32_t hash);
  std::vector<TSlot, TBlockAllocator<TSlot>> FIndex;

  TNode FHeadNode{};
  TNode FNilNode{};
  TRecordStore<TNode, 10> FNodes;
};

using TStationTree = TRbTree<TStationNode>;
using TNetTree = TRbTree<TNetStationNode>;
using TNameTree = TRbTree<TNameNode>;

extern TStationTree MacTree;
extern TNetTree NetTree;
extern TNameTree NameTree;

// The heads and sentinels by their own names (fixed addresses).
extern TStationNode* const MacTreeHead;
extern TStationNode* const MacTreeNil;
extern TNetStationNode* const NetTreeHead;
extern TNetStationNode* const NetTreeNil;
extern TNameNode* const NameTreeHead;
extern TNameNode* const NameTreeNil;

// Insertion (key cut to 6, 10 or 41 bytes) and search; nullptr = absent.
TStationNode* MacTreeInsert(const uint8_t* key, size_t len);
TNetStationNode* NetTreeInsert(const uint8_t* key, size_t len);
TNameNode* NameTreeInsert(const uint8_t* key, size_t len);
TStationNode* MacTreeFind(const uint8_t* key, size_t len);
TNetStationNode* NetTreeFind(const uint8_t* key, size_t len);
TNameNode* NameTreeFind(const uint8_t* key, size_t len);

// The name registered for a raw address (4, 6 or 10 bytes), or "".
std::string LookupName(const uint8_t* key, size_t len);
template <size_t N>
std::string LookupName(const TByteString<N>& key) {
  return LookupName(key.Data(), key.Size());
}

// The group bit of a MAC address as the medium stores it: Token Ring (1) in
// bit 7 of the first byte, Ethernet (0) and every other medium in bit 0.
bool IsGroupAddress(const uint8_t* addr, size_t len, uint8_t mediaType);
inline bool IsGroupAddress(const TMacAddress& addr, uint8_t mediaType) {
  return IsGroupAddress(addr.Data(), addr.Size(), mediaType);
}
// The same for the open trace's MediaType.
bool IsGroupAddress(const TMacAddress& addr);

// Empties the model before a read: frees every record of both lists and every
// node of the three trees, leaving three empty trees.
void ResetTraceModel();
