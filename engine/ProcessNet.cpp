#include "engine/ProcessNet.h"

#include <bit>
#include <cstring>
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "engine/CommonData.h"
#include "engine/Trace.h"

TNetDecode NetDecode;
TFragmentEntry FragmentTable[kFragmentSlots];
uint16_t FragmentIndex = 0;
TNetIndexes NetIndexes;

// ---- TIndexMap ----------------------------------------------------------------------

size_t TIndexMap::Locate(uint64_t key) const {
  uint64_t h = key * 0x9E3779B97F4A7C15ull;
  h ^= h >> 29;
  const size_t mask = FSlots.size() - 1;
  for (size_t i = size_t(h) & mask;; i = (i + 1) & mask)
    if (FSlots[i].Key == key || FSlots[i].Key == kEmpty) return i;
}

void TIndexMap::Grow() {
  decltype(FSlots) old;
  old.swap(FSlots);
  FSlots.assign(old.empty() ? 64 : old.size() * 2, TSlot{});
  for (const TSlot& s : old)
    if (s.Key != kEmpty) FSlots[Locate(s.Key)] = s;
}

int32_t TIndexMap::Find(uint64_t key) const {
  if (FSlots.empty()) return NoLink;
  const TSlot& s = FSlots[Locate(key)];
  return s.Key == key ? s.Value : NoLink;
}

int32_t TIndexMap::Insert(uint64_t key, int32_t value) {
  if ((FUsed + 1) * 2 > FSlots.size()) Grow();
  TSlot& s = FSlots[Locate(key)];
  if (s.Key == key) return s.Value;
  s.Key = key;
  s.Value = value;
  ++FUsed;
  return value;
}

void TIndexMap::Assign(uint64_t key, int32_t value) {
  if ((FUsed + 1) * 2 > FSlots.size()) Grow();
  TSlot& s = FSlots[Locate(key)];
  if (s.Key != key) {
    s.Key = key;
    ++FUsed;
  }
  s.Value = value;
}

void TIndexMap::Clear() {
  FSlots.clear();
  FSlots.shrink_to_fit();
  FUsed = 0;
}

// ---- Shared helpers ---------------------------------------------------------------------

int32_t PayloadLength(const TPacket& p) {
  const int32_t n = int32_t(p.FNetLength) - p.FNetHdrLen - p.FTransHdrLen;
  return n > 0 ? n : 0;
}

int32_t DatagramEnd() {
  int64_t end = FrameRec.CapLen;
  if (end > kMaxFrameBytes) end = kMaxFrameBytes;
  if (NetDecode.Ip) {
    const int64_t datagram = int64_t(NetOffset) + NetDecode.NetLength - 1;
    if (datagram < end) end = datagram;
  }
  return int32_t(end);
}

namespace {

uint16_t Fold(uint64_t sum) {
  while (sum > 0xFFFF) sum = (sum & 0xFFFF) + (sum >> 16);
  return uint16_t(sum);
}

#if defined(__x86_64__) && defined(__GNUC__)
// Plain sum of the 32-bit words (as loaded) of b[0..len-1], len a multiple of
// 32, on CPUs with 256-bit integer vectors: twice the bytes per step.
__attribute__((target("avx2"))) uint64_t SumWide(const uint8_t* b, int64_t len) {
  const __m256i zero = _mm256_setzero_si256();
  __m256i acc = zero;
  for (int64_t i = 0; i < len; i += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
    acc = _mm256_add_epi64(acc, _mm256_unpacklo_epi32(v, zero));
    acc = _mm256_add_epi64(acc, _mm256_unpackhi_epi32(v, zero));
  }
  alignas(32) uint64_t lanes[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), acc);
  return lanes[0] + lanes[1] + lanes[2] + lanes[3];
}

// Set during static initialisation, so the CPU model is read first.
const bool kWideSums = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();
#endif

// Ones'-complement sum (not always folded) of the words of Data[start..start+len-1];
// the two bytes at zeroAt count as zero (a checksum field being verified).
uint64_t OnesSum(int64_t start, int64_t len, int64_t zeroAt) {
  if (start >= 1 && len > 0 && len <= int64_t(sizeof FrameRec.Data) - start) {
    // Wholly inside the buffer. Ones'-complement sums do not depend on byte
    // order, so the words are summed as the machine loads them, 32 or eight
    // bytes at a time, and the folded result is put back in network order: the
    // same value modulo 0xFFFF, and 0 only when every word is 0, so every
    // later fold agrees with a sum of big-endian words.
    constexpr bool little = std::endian::native == std::endian::little;
    constexpr int evenShift = little ? 0 : 8;  // where a word's first byte counts
    constexpr int oddShift = 8 - evenShift;
    const uint8_t* b = FrameRec.Data + start;
    uint64_t sum = 0;
    int64_t i = 0;
#if defined(__x86_64__) && defined(__GNUC__)
    if (kWideSums && len >= 64) {
      sum = SumWide(b, len & ~int64_t(31));
      i = len & ~int64_t(31);
    }
#endif
    for (; i + 8 <= len; i += 8) {
      uint64_t w;
      std::memcpy(&w, b + i, 8);
      sum += (w & 0xFFFFFFFFu) + (w >> 32);
    }
    // The last 0..7 bytes: i is a multiple of 8, so even bytes stay even.
    if (i + 4 <= len) {
      uint32_t w;
      std::memcpy(&w, b + i, 4);
      sum += w;
      i += 4;
    }
    if (i + 2 <= len) {
      uint16_t w;
      std::memcpy(&w, b + i, 2);
      sum += w;
      i += 2;
    }
    if (i < len) sum += uint64_t(b[i]) << evenShift;
    // Take out the two zeroed bytes (a plain sum, so this is exact).
    const int64_t r = zeroAt - start;
    if (r >= 0 && r < len) sum -= uint64_t(b[r]) << ((r & 1) ? oddShift : evenShift);
    if (r + 1 >= 0 && r + 1 < len) sum -= uint64_t(b[r + 1]) << ((r & 1) ? evenShift : oddShift);
    const uint16_t folded = Fold(sum);
    return little ? uint16_t(folded << 8 | folded >> 8) : folded;
  }
  uint64_t sum = 0;
  for (int64_t i = 0; i < len; i += 2) {
    const int64_t k = start + i;
    const uint8_t hi = (k == zeroAt || k == zeroAt + 1) ? 0 : NetByte(k);
    uint8_t lo = 0;
    if (i + 1 < len) lo = (k + 1 == zeroAt || k + 1 == zeroAt + 1) ? 0 : NetByte(k + 1);
    sum += uint64_t(hi) << 8 | lo;
  }
  return sum;
}

constexpr bool IsPortedCode(uint8_t code) {
  return code == pcTcp || code == pcUdp || code == pcSpx || code == pcSpxII || code == pcNetBios ||
         code == pcSmb || code == pcPBurst;
}

inline uint64_t PortKey(int32_t peer, uint16_t src, uint16_t dst) {
  return uint64_t(uint32_t(peer)) << 32 | uint32_t(src) << 16 | dst;
}
inline uint64_t CodeKey(int32_t peer, uint8_t code) { return uint64_t(uint32_t(peer)) << 8 | code; }
inline uint64_t QuoteKey(int32_t trans, uint16_t ipId) { return uint64_t(uint32_t(trans)) << 16 | ipId; }
inline uint64_t EndKey(int32_t trans, int32_t end) { return uint64_t(uint32_t(trans)) << 17 | uint32_t(end); }

// Where a packet's fragment ends (offset plus payload after the IP header).
int32_t FragmentEnd(const TPacket& p) {
  const int32_t n = int32_t(p.FNetLength) - p.FNetHdrLen;
  return int32_t(p.FFragOffset) + (n > 0 ? n : 0);
}

void GrowTransAux(int32_t t) {
  TNetIndexes& x = NetIndexes;
  x.Trans.resize(size_t(t) + 1 + x.Trans.size() / 2);
}

inline TTransAux& TransAux(int32_t t) {
  TNetIndexes& x = NetIndexes;
  if (size_t(t) >= x.Trans.size()) [[unlikely]] GrowTransAux(t);
  return x.Trans[size_t(t)];
}

void SetPeerLastTrans(int32_t peer, int32_t t) {
  TNetIndexes& x = NetIndexes;
  if (size_t(peer) >= x.PeerLastTrans.size())
    x.PeerLastTrans.resize(size_t(peer) + 1 + x.PeerLastTrans.size() / 2, NoLink);
  x.PeerLastTrans[size_t(peer)] = t;
}

int32_t PeerLastTrans(int32_t peer) {
  const TNetIndexes& x = NetIndexes;
  return size_t(peer) < x.PeerLastTrans.size() ? x.PeerLastTrans[size_t(peer)] : NoLink;
}

void NoteTransHead(int32_t peer, int32_t t) {
  const TTransHead& h = ObjectList.TransHeads[t];
  TNetIndexes& x = NetIndexes;
  if (IsPortedCode(h.FProtocol)) {
    x.PortedTrans.Insert(PortKey(peer, h.FSrcPort, h.FDstPort), t);
  } else {
    x.CodeTrans.Insert(CodeKey(peer, h.FProtocol), t);
    x.UnportedTrans.Insert(PortKey(peer, h.FSrcPort, h.FDstPort), t);
  }
  SetPeerLastTrans(peer, t);
  TransAux(t) = TTransAux{};
}

// Transactions are created in chain order, so of two the lower index is the
// earlier; NoLink is no candidate.
int32_t Earlier(int32_t a, int32_t b) {
  if (a == NoLink) return b;
  if (b == NoLink) return a;
  return a < b ? a : b;
}

// The first transaction of the peer in chain order that the frame matches:
// a ported one by its ports (whatever the frame's code), any other by code.
int32_t FindTrans(int32_t peer, uint8_t code, uint16_t src, uint16_t dst) {
  const int32_t byPorts = NetIndexes.PortedTrans.Find(PortKey(peer, src, dst));
  const int32_t byCode = IsPortedCode(code) ? NoLink : NetIndexes.CodeTrans.Find(CodeKey(peer, code));
  return Earlier(byPorts, byCode);
}

// A real packet p was appended to IP transaction t (q: the last real before).
void NoteRealAppended(int32_t t, int32_t p, bool ip) {
  TTransAux& a = TransAux(t);
  if (ip) {
    const TPacket& pk = PacketList[p];
    const int32_t q = a.LastReal;
    if (q != NoLink && PacketList[q].FIpId == pk.FIpId) {
      if (q != ObjectList.TransHeads[t].FFirstPacket) {
        const int32_t end = FragmentEnd(PacketList[q]);
        if (end <= 0xFFFF) NetIndexes.FragEnds.Assign(EndKey(t, end), int32_t(a.RunGen));
      }
    } else {
      a.RunIpId = pk.FIpId;
      a.RunGen = ++NetIndexes.RunCounter;
    }
  }
  a.LastReal = p;
}

// ---- Order of inserted records ------------------------------------------------------------

const TRecordInfo* RecordInfo(int32_t p) {
  const int32_t i = NetIndexes.RecordOf.Find(uint64_t(uint32_t(p)));
  return i == NoLink ? nullptr : &NetIndexes.Records[size_t(i)];
}

int32_t Ancestor(int32_t p, int j) {
  const TRecordInfo* r = RecordInfo(p);
  return r == nullptr ? p : r->Up[j];
}

// r was inserted right after parent (a packet of the same transaction).
void AddRecordInfo(int32_t r, int32_t parent) {
  TRecordInfo info;
  const TRecordInfo* pi = RecordInfo(parent);
  info.Anchor = pi != nullptr ? pi->Anchor : parent;
  info.Depth = pi != nullptr ? pi->Depth + 1 : 1;
  info.Up[0] = parent;
  for (int j = 1; j < 31; ++j) info.Up[j] = Ancestor(info.Up[j - 1], j - 1);
  NetIndexes.Records.push_back(info);
  NetIndexes.RecordOf.Assign(uint64_t(uint32_t(r)), int32_t(NetIndexes.Records.size() - 1));
}

int32_t Lift(int32_t p, int32_t by) {
  for (int j = 0; j < 31 && by != 0; ++j, by >>= 1)
    if (by & 1) p = Ancestor(p, j);
  return p;
}

// True when packet a comes before packet b in their transaction's chain.
bool Before(int32_t a, int32_t b) {
  if (a == b) return false;
  const TRecordInfo* ia = RecordInfo(a);
  const TRecordInfo* ib = RecordInfo(b);
  const int32_t ga = ia ? ia->Anchor : a;
  const int32_t gb = ib ? ib->Anchor : b;
  if (ga != gb) return ga < gb;  // appended packets keep creation order
  const int32_t da = ia ? ia->Depth : 0;
  const int32_t db = ib ? ib->Depth : 0;
  if (da > db) {
    a = Lift(a, da - db);
    if (a == b) return false;  // b is an ancestor of a
  } else if (db > da) {
    b = Lift(b, db - da);
    if (a == b) return true;
  }
  for (int j = 30; j >= 0; --j) {
    const int32_t ua = Ancestor(a, j);
    const int32_t ub = Ancestor(b, j);
    if (ua != ub) {
      a = ua;
      b = ub;
    }
  }
  return a > b;  // siblings: the newer sits nearer the parent
}

// ---- Recent station pairs ------------------------------------------------------------------

// Recent (source, destination) address pairs with both network stations and
// the source's peer for the destination: what the searches found for them,
// which stays true while the model grows (nodes never move, a station keeps
// its chain, a found peer stays the first of its address). Emptied with the
// indexes.
struct TNetFlow {
  uint64_t Key[4] = {};  // both addresses with their lengths; all 0 = empty
  TNetStationNode* Source = nullptr;
  TNetStationNode* Dest = nullptr;
  int32_t Peer = NoLink;
};
constexpr int kNetFlowBits = 12;
constexpr size_t kNetFlowSlots = size_t(1) << kNetFlowBits;
TNetFlow NetFlows[kNetFlowSlots];

void ClearNetFlows() {
  for (TNetFlow& c : NetFlows) c = TNetFlow{};
}

void NetFlowKey(const TNetAddress& a, uint64_t& low, uint64_t& high) {
  std::memcpy(&low, a.Bytes, 8);
  high = uint64_t(a.Bytes[8]) | uint64_t(a.Bytes[9]) << 8 | uint64_t(a.Size() + 1) << 16;
}

// ---- Index upkeep ------------------------------------------------------------------------

void ClearIndexes() {
  ClearNetFlows();
  TNetIndexes& x = NetIndexes;
  x.Peers.Clear();
  x.PortedTrans.Clear();
  x.UnportedTrans.Clear();
  x.CodeTrans.Clear();
  x.PeerLastTrans.clear();
  x.Trans.clear();
  x.Quote.Clear();
  x.FragEnds.Clear();
  x.RecordOf.Clear();
  x.Records.clear();
  x.RunCounter = 0;
}

void NoteCounts() {
  NetIndexes.PeerCount = ObjectList.NetPeers.Count();
  NetIndexes.TransCount = ObjectList.TransHeads.Count();
  NetIndexes.PacketCount = PacketList.Count();
}

// Indexes one transaction from its chain, as if its packets had been
// appended in chain order (each inserted record the child of the one before).
void IndexChain(int32_t t, bool ip) {
  const int32_t limit = PacketList.Count();
  int32_t prev = NoLink;
  int32_t i = ObjectList.TransHeads[t].FFirstPacket;
  for (int32_t steps = 0; PacketList.Has(i) && steps < limit; ++steps) {
    const TPacket& p = PacketList[i];
    if ((p.FFlags & pkIcmpError) != 0 && !IsPlaceholder(p.FFlags) && prev != NoLink) {
      AddRecordInfo(i, prev);
    } else if (!IsPlaceholder(p.FFlags)) {
      NoteRealAppended(t, i, ip);
    }
    prev = i;
    i = p.FNext;
  }
}

void RebuildIndexes() {
  const bool emptied = ObjectList.NetPeers.Count() == 0 && PacketList.Count() == 0 &&
                       (NetIndexes.PeerCount > 0 || NetIndexes.PacketCount > 0);
  ClearIndexes();
  if (emptied) {
    // A new read began without our reset.
    for (TFragmentEntry& e : FragmentTable) e = TFragmentEntry{};
    FragmentIndex = 0;
  }
  const int32_t peers = ObjectList.NetPeers.Count();
  const int32_t heads = ObjectList.TransHeads.Count();
  NetTree.InOrder([&](TNetStationNode& s) {
    int32_t last = NoLink;
    int32_t i = s.FirstPeer;
    for (int32_t steps = 0; ObjectList.NetPeers.Has(i) && steps < peers; ++steps) {
      const TNetPeer& peer = ObjectList.NetPeers[i];
      NetIndexes.Peers.Insert(&s, peer.FAddress.Data(), peer.FAddress.Size(), i);
      last = i;
      const bool ip = peer.FAddress.Size() == 4;
      int32_t t = peer.FFirstTrans;
      for (int32_t n = 0; ObjectList.TransHeads.Has(t) && n < heads; ++n) {
        NoteTransHead(i, t);
        IndexChain(t, ip);
        t = ObjectList.TransHeads[t].FNext;
      }
      i = peer.FNext;
    }
    if (last != NoLink) NetIndexes.Peers.Assign(&s, nullptr, 0, last);
  });
  NoteCounts();
}

void SyncIndexes() {
  if (NetIndexes.PeerCount == ObjectList.NetPeers.Count() &&
      NetIndexes.TransCount == ObjectList.TransHeads.Count() && NetIndexes.PacketCount == PacketList.Count())
    return;
  RebuildIndexes();
}

// ---- Packets -------------------------------------------------------------------------------

int32_t AppendPacket(int32_t t, const TPacket& rec, bool ip) {
  const int32_t idx = PacketList.Add(rec);
  TPacket& p = PacketList[idx];
  TTransHead& h = ObjectList.TransHeads[t];
  p.FPrev = h.FLastPacket;
  p.FNext = NoLink;
  if (PacketList.Has(h.FLastPacket)) {
    PacketList[h.FLastPacket].FNext = idx;
  } else {
    h.FFirstPacket = idx;
  }
  h.FLastPacket = idx;
  if (ip && TransAux(t).Quoted) NetIndexes.Quote.Assign(QuoteKey(t, p.FIpId), idx);
  return idx;
}

// Enters transaction t's packets in the Quote index, the last of each
// identification in chain order winning, the first time t is quoted.
void EnsureQuoted(int32_t t) {
  TTransAux& a = TransAux(t);
  if (a.Quoted) return;
  a.Quoted = true;
  const int32_t limit = PacketList.Count();
  int32_t i = ObjectList.TransHeads[t].FFirstPacket;
  for (int32_t steps = 0; PacketList.Has(i) && steps < limit; ++steps) {
    NetIndexes.Quote.Assign(QuoteKey(t, PacketList[i].FIpId), i);
    i = PacketList[i].FNext;
  }
}

bool GapBefore(const TPacket& q) {
  const TNetDecode& n = NetDecode;
  if (n.Code == pcTcp && (n.TcpFlags & 0x02) == 0) {
    const int64_t next = int64_t(q.FSeq) + PayloadLength(q) + 1;
    return int64_t(n.Seq) > next && (q.FFlags & pkRetransmission) == 0;
  }
  if (n.Code == pcNcp) return n.Seq != 0 && q.FSeq < n.Seq && n.Seq - q.FSeq >= 2;
  return false;
}

// IP fragment whose predecessor in the chain does not end where it begins.
void CheckFragment(int32_t t, TPacket& p, int32_t q) {
  p.FFlags |= pkMissingFragment;
  const TPacket& qp = PacketList[q];
  if (qp.FIpId != p.FIpId) return;
  if (FragmentEnd(qp) == p.FFragOffset) {
    p.FFlags &= ~pkMissingFragment;
    return;
  }
  // The earlier members of the run, all but the chain's first packet.
  if (q == ObjectList.TransHeads[t].FFirstPacket) return;
  if (NetIndexes.FragEnds.Find(EndKey(t, p.FFragOffset)) == int32_t(TransAux(t).RunGen))
    p.FFlags &= ~pkMissingFragment;
}

// ICMP destination unreachable, source quench, redirect or time exceeded
// quoting a TCP or UDP datagram: a record right after the quoted packet.
void InsertIcmpErrorRecord(int32_t own) {
  const TNetDecode& n = NetDecode;
  const int64_t t0 = int64_t(NetOffset) + n.HeaderLen;
  const uint8_t type = NetByte(t0);
  if (type != 3 && type != 4 && type != 5 && type != 11) return;
  const int64_t i = t0 + 8;
  const uint8_t proto = NetByte(i + 9);
  if (proto != 6 && proto != 17) return;
  uint8_t src[4], dst[4];
  for (int k = 0; k < 4; ++k) {
    src[k] = NetByte(i + 12 + k);
    dst[k] = NetByte(i + 16 + k);
  }
  const uint16_t qid = NetWord(i + 4);
  const uint16_t qsrc = NetWord(i + 20);
  const uint16_t qdst = NetWord(i + 22);

  TNetStationNode* s = NetTreeFind(src, 4);
  if (s == nullptr || !ObjectList.NetPeers.Has(s->FirstPeer)) return;
  const int32_t peer = NetIndexes.Peers.Find(s, dst, 4);
  if (peer == NoLink) return;
  const uint64_t ports = PortKey(peer, qsrc, qdst);
  const int32_t t = Earlier(NetIndexes.PortedTrans.Find(ports), NetIndexes.UnportedTrans.Find(ports));
  if (t == NoLink) return;
  EnsureQuoted(t);
  const int32_t q = NetIndexes.Quote.Find(QuoteKey(t, qid));
  if (q == NoLink) return;

  const TPacket& own_ = PacketList[own];
  TPacket rec;
  rec.FTime = own_.FTime;
  rec.FLength = own_.FLength;
  rec.FFrameNo = own_.FFrameNo;
  rec.FNetOffset = own_.FNetOffset;
  rec.FNetHdrLen = own_.FNetHdrLen;
  rec.FNetLength = own_.FNetLength;
  rec.FIpId = own_.FIpId;
  rec.FWindow = own_.FWindow;
  rec.FHops = own_.FHops;
  rec.FSeq = uint32_t(PacketList[q].FFrameNo);
  rec.FFlags = pkReply | pkIcmpError;
  const int32_t r = PacketList.Add(rec);
  TPacket& rp = PacketList[r];
  TPacket& qp = PacketList[q];
  rp.FPrev = q;
  rp.FNext = qp.FNext;
  qp.FNext = r;
  if (PacketList.Has(rp.FNext)) {
    PacketList[rp.FNext].FPrev = r;
  } else {
    ObjectList.TransHeads[t].FLastPacket = r;
  }
  AddRecordInfo(r, q);
  // The record is the last of its identification unless one follows q.
  const uint64_t key = QuoteKey(t, rp.FIpId);
  const int32_t m = NetIndexes.Quote.Find(key);
  if (m == NoLink || m == q || Before(m, q)) NetIndexes.Quote.Assign(key, r);
}

TNetStationNode* NewNetStation(const TNetAddress& a, TStationNode* mac) {
  TNetStationNode* s = NetTreeInsert(a.Data(), a.Size());
  s->FramesSent = s->FramesRecv = 0;
  s->BytesSent = s->BytesRecv = 0;
  s->Protocols = 0;
  s->FirstPeer = NoLink;
  s->Family = FrameDecode.Family;
  s->MacNode = mac;
  if (NetDecode.Ip) {
    ++IpStationCount;
  } else {
    ++IpxStationCount;
  }
  return s;
}

void DecodeIpHeader() {
  TNetDecode& n = NetDecode;
  const int64_t no = NetOffset;
  const int64_t len = FrameRec.Length;
  const int32_t h = (NetByte(no) & 0x0F) * 4;
  const int32_t total = NetWord(no + 2);
  n.HeaderLen = h;
  n.NetHdrLen = uint8_t(h);
  n.NetLength = uint16_t(total);
  n.WholeDatagram = FrameRec.Length == FrameRec.CapLen && no + total - 1 <= len - 4;
  if (n.WholeDatagram) {
    const uint16_t stored = NetWord(no + 10);
    const uint16_t computed = uint16_t(~Fold(OnesSum(no, h, no + 10)));
    if (stored != computed) n.Flags |= pkIpChecksumError;
  }
  n.IpId = NetWord(no + 4);
  const uint16_t ff = NetWord(no + 6);
  n.FragOffset = uint16_t(uint32_t(ff) * 8);
  n.MoreFragments = (ff & 0x2000) != 0;
  n.Hops = NetByte(no + 8);

  const int32_t t = int32_t(no + h);
  if (n.Code == pcIcmp) DecodeIcmpFields(t);
  if (n.Code != pcTcp && n.Code != pcUdp) return;

  const bool udp = n.Code == pcUdp;
  if (udp) n.TransHdrLen = 8;
  if (n.FragOffset != 0) {
    for (const TFragmentEntry& e : FragmentTable) {
      if (e.IpId == n.IpId) {
        n.SrcPort = e.SrcPort;
        n.DstPort = e.DstPort;
      }
    }
    return;
  }
  n.SrcPort = NetWord(t);
  n.DstPort = NetWord(t + 2);
  DecideTcpUdpDirection();
  if (FragmentTable[FragmentIndex & (kFragmentSlots - 1)].IpId != n.IpId) {
    FragmentIndex = uint16_t((FragmentIndex + 1) & (kFragmentSlots - 1));
    FragmentTable[FragmentIndex] = TFragmentEntry{n.IpId, n.SrcPort, n.DstPort};
  }

  // Transport checksum: only a datagram that is whole, unfragmented and at
  // least as long as its header can be summed.
  if (n.WholeDatagram && !n.MoreFragments && total >= h) {
    const int64_t field = udp ? t + 6 : t + 16;
    const uint16_t stored = NetWord(field);
    if (stored != 0) {
      const int32_t segLen = total - h;
      uint64_t sum = OnesSum(no + 12, 8, -1);
      sum += udp ? 17 : 6;
      sum += udp ? NetWord(t + 4) : uint32_t(segLen);
      sum += OnesSum(t, segLen, field);
      const uint16_t computed = uint16_t(~Fold(sum));
      // 0x0000 and 0xFFFF are the same number in ones' complement.
      if (stored != computed && !(computed == 0 && stored == 0xFFFF))
        n.Flags |= udp ? pkUdpChecksumError : pkTcpChecksumError;
    }
  }
  if (udp) {
    ApplyUdpPortRules(t);
  } else {
    DecodeTcpHeader(t);
  }
}

void DecodeIpxHeader() {
  TNetDecode& n = NetDecode;
  const int64_t no = NetOffset;
  n.NetHdrLen = 30;
  n.NetLength = NetWord(no + 2);
  n.Hops = NetByte(no + 4) & 0x0F;
  n.DstPort = NetWord(no + 16);
  n.SrcPort = NetWord(no + 28);
  DecodeIpxTransport();
}

}  // namespace

int32_t FindNetPeer(const TNetStationNode& station, const TNetAddress& address) {
  SyncIndexes();
  return NetIndexes.Peers.Find(&station, address.Data(), address.Size());
}

// ---- Interfaces ------------------------------------------------------------------------------

TProtocolCode IpProtocolCode(uint8_t protocol) {
  switch (protocol) {
    case 1: return pcIcmp;
    case 2: return pcIgmp;
    case 3: return pcGgp;
    case 6: return pcTcp;
    case 8: return pcEgp;
    case 17: return pcUdp;
    case 88: return pcIgrp;
    default: return pcIpOther;
  }
}

TProtocolCode IpxProtocolCode(uint8_t packetType, uint32_t& flags) {
  const int64_t no = NetOffset;
  const uint16_t dstSocket = NetWord(no + 16);
  const uint16_t srcSocket = NetWord(no + 28);
  auto bySocket = [](uint16_t s, TProtocolCode& code) {
    switch (s) {
      case 0x0451: code = pcNcp; return true;
      case 0x0452: code = pcSap; return true;
      case 0x0453: code = pcRip; return true;
      case 0x0455: code = pcNetBios; return true;
      default:
        if (s >= 0x0550 && s <= 0x0554) {
          code = pcSmb;
          return true;
        }
        return false;
    }
  };
  switch (packetType) {
    case 0:
    case 4: {
      TProtocolCode code = pcIpxOther;
      if (!bySocket(srcSocket, code)) bySocket(dstSocket, code);
      return code;
    }
    case 1: return pcRip;
    case 2: return pcEcho;
    case 3: return pcError;
    case 5: return (NetByte(no + 30) & 0x08) != 0 ? pcSpxII : pcSpx;
    case 17:
      switch (NetWord(no + 30)) {
        case 0x1111: return (srcSocket > 0x4000 && dstSocket > 0x4000) ? pcLipEcho : pcNcp;
        case 0x7777: return pcPBurst;
        case 0x9999: flags |= pkNcpBusy; return pcNcp;
        default: return pcNcp;
      }
    case 20: return pcWanBdcast;
    case 25:
    case 26: return pcNetWareLite;
    default: return pcIpxOther;
  }
}

uint16_t Checksum16(uint16_t start, uint16_t len, bool complement) {
  const uint16_t sum = Fold(OnesSum(start, len, -1));
  return complement ? uint16_t(~sum) : sum;
}

void NewNetPeer(bool append) {
  TNetDecode& n = NetDecode;
  TNetStationNode& s = *n.SourceNode;
  const int32_t peer = ObjectList.NetPeers.Add();
  const int32_t head = ObjectList.TransHeads.Add();
  TNetPeer& p = ObjectList.NetPeers[peer];
  p.FAddress = n.Dest;
  p.FNext = NoLink;
  p.FFirstTrans = head;
  TTransHead& h = ObjectList.TransHeads[head];
  h.FProtocol = n.Code;
  h.FSrcPort = n.SrcPort;
  h.FDstPort = n.DstPort;
  h.FFirstPacket = h.FLastPacket = NoLink;
  h.FMaxWindow = 0;
  h.FNext = NoLink;
  const int32_t last = append ? NetIndexes.Peers.Find(&s, nullptr, 0) : NoLink;
  if (ObjectList.NetPeers.Has(last)) {
    ObjectList.NetPeers[last].FNext = peer;
  } else {
    s.FirstPeer = peer;
  }
  NetIndexes.Peers.Insert(&s, n.Dest.Data(), n.Dest.Size(), peer);
  NetIndexes.Peers.Assign(&s, nullptr, 0, peer);
  NoteTransHead(peer, head);
}

void ResetNetworkDecoding() {
  NetDecode = TNetDecode{};
  for (TFragmentEntry& e : FragmentTable) e = TFragmentEntry{};
  FragmentIndex = 0;
  ClearIndexes();
  NetIndexes.PeerCount = NetIndexes.TransCount = NetIndexes.PacketCount = -1;
}

// ---- The stage -------------------------------------------------------------------------------

void NetworkStage() {
  SyncIndexes();
  TNetDecode& n = NetDecode;
  n = TNetDecode{};
  const TFrameDecode& f = FrameDecode;
  const int64_t no = NetOffset;
  const int64_t len = FrameRec.Length;
  n.Ip = f.Family == pfIp;

  // 1. Addresses and protocol code.
  uint8_t a[10];
  if (n.Ip) {
    NetBytes(no + 12, a, 4);
    n.Source.Assign(a, 4);
    NetBytes(no + 16, a, 4);
    n.Dest.Assign(a, 4);
    n.Code = IpProtocolCode(NetByte(no + 9));
  } else {
    NetBytes(no + 6, a, 10);
    n.Dest.Assign(a, 10);
    NetBytes(no + 18, a, 10);
    n.Source.Assign(a, 10);
    n.Code = IpxProtocolCode(NetByte(no + 5), n.Flags);
  }
  const uint32_t codeBit = uint32_t(1) << n.Code;

  uint64_t key[4];
  NetFlowKey(n.Source, key[0], key[1]);
  NetFlowKey(n.Dest, key[2], key[3]);
  uint64_t h = ((key[0] * 0x9E3779B97F4A7C15ull + key[1]) * 0xC2B2AE3D27D4EB4Full + key[2]) * 0x165667B19E3779F9ull +
               key[3];
  h ^= h >> 32;
  h *= 0xD6E8FEB86659FD93ull;
  TNetFlow& flow = NetFlows[h >> (64 - kNetFlowBits)];
  const bool cached = std::memcmp(flow.Key, key, sizeof key) == 0;

  // 2. Source network station.
  bool newSender = false;
  TNetStationNode* s = cached ? flow.Source : NetTreeFind(n.Source.Data(), n.Source.Size());
  if (s == nullptr) {
    s = NewNetStation(n.Source, f.SourceStation);
    s->Role = 3;
    newSender = true;
  } else if ((s->Role & 3) != 3) {
    s->Role = 3;
    newSender = true;
  }
  n.SourceNode = s;
  s->Protocols |= codeBit;
  s->ProtocolFilter = s->Protocols;
  ++s->FramesSent;
  s->BytesSent += len;

  // 3. Packet values start at zero; pkNcpBusy from the code survives.
  if (f.Group) n.Flags |= pkToGroup;

  // 4./5. Network header and what lies above it.
  if (n.Ip) {
    DecodeIpHeader();
  } else {
    DecodeIpxHeader();
  }

  // 6. Network peer. A station that already has a chain keeps it.
  if (newSender) {
    if (n.Ip) {
      ++IpSenderCount;
    } else {
      ++IpxSenderCount;
    }
  }
  int32_t peer = NoLink;
  if (cached) {
    peer = flow.Peer;
  } else if (!ObjectList.NetPeers.Has(s->FirstPeer)) {
    NewNetPeer(false);
    peer = s->FirstPeer;
  } else {
    peer = NetIndexes.Peers.Find(s, n.Dest);
    if (peer == NoLink) {
      NewNetPeer(true);
      peer = NetIndexes.Peers.Find(s, nullptr, 0);
    }
  }
  TNetPeer& np = ObjectList.NetPeers[peer];
  np.FProtocols |= codeBit;
  np.FHops = n.Hops;
  ++np.FFrames;
  np.FBytes += len;
  ++np.FProtocolFrames[n.Code];

  // 7. Transaction.
  int32_t t = FindTrans(peer, n.Code, n.SrcPort, n.DstPort);
  if (t == NoLink) {
    t = ObjectList.TransHeads.Add();
    TTransHead& h = ObjectList.TransHeads[t];
    h.FProtocol = n.Code;
    h.FSrcPort = n.SrcPort;
    h.FDstPort = n.DstPort;
    h.FFirstPacket = h.FLastPacket = NoLink;
    h.FMaxWindow = 0;
    h.FNext = NoLink;
    const int32_t last = PeerLastTrans(peer);
    if (ObjectList.TransHeads.Has(last)) {
      ObjectList.TransHeads[last].FNext = t;
    } else {
      np.FFirstTrans = t;
    }
    NoteTransHead(peer, t);
  }
  TTransHead& head = ObjectList.TransHeads[t];
  if (n.Window > head.FMaxWindow) head.FMaxWindow = n.Window;

  // 8. Packet, after a placeholder where sequence numbers jump.
  const int32_t q = TransAux(t).LastReal;
  if (q != NoLink && GapBefore(PacketList[q])) {
    TPacket ph;
    ph.FTime = PacketList[q].FTime;
    ph.FLength = uint16_t(len);
    ph.FFrameNo = FrameNo;
    ph.FSeq = n.Seq;
    ph.FAck = n.Ack;
    ph.FFlags = n.Flags | pkPlaceholder;
    AppendPacket(t, ph, n.Ip);
  }
  TPacket rec;
  rec.FTime = FrameRec.Timestamp;
  rec.FLength = uint16_t(len);
  rec.FFrameNo = FrameNo;
  rec.FNetOffset = uint16_t(no);
  rec.FFragOffset = n.FragOffset;
  rec.FNetHdrLen = n.NetHdrLen;
  rec.FNetLength = n.NetLength;
  rec.FIpId = n.IpId;
  rec.FTransHdrLen = n.TransHdrLen;
  rec.FSeq = n.Seq;
  rec.FAck = n.Ack;
  rec.FMss = n.Mss;
  rec.FTcpFlags = n.TcpFlags;
  rec.FWindow = n.Window;
  rec.FFunction = n.Function;
  rec.FFlags = n.Flags;
  rec.FHops = n.Hops;
  if (FrameRec.Status & fsFcsError) rec.FFlags |= pkFcsError;
  const int32_t p = AppendPacket(t, rec, n.Ip);
  NoteRealAppended(t, p, n.Ip);

  // 9. Destination network station.
  TNetStationNode* d = cached ? flow.Dest : NetTreeFind(n.Dest.Data(), n.Dest.Size());
  if (d == nullptr) {
    d = NewNetStation(n.Dest, f.DestStation);
    d->Role = 0;
  }
  if (!cached) {
    std::memcpy(flow.Key, key, sizeof key);
    flow.Source = s;
    flow.Dest = d;
    flow.Peer = peer;
  }
  n.DestNode = d;
  d->Protocols |= codeBit;
  ++d->FramesRecv;
  d->BytesRecv += len;

  // 10.-12.
  TPacket& pk = PacketList[p];
  if (n.TcpHeaderRead) MarkTcpResetAndZeroWindow(pk);
  if (q != NoLink || n.Code == pcPBurst) {
    if (n.Ip && q != NoLink && pk.FFragOffset != 0) CheckFragment(t, pk, q);
    DetectRepeats(t, p, q);
  }
  if (n.Ip && n.Code == pcIcmp) InsertIcmpErrorRecord(p);
  NoteCounts();
}
