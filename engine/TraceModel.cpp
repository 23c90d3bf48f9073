/*
 * Holds the global records and lookup trees of one trace and implements the red-black tree they
 * share. Insert walks down from the head, splitting nodes with two red children as it goes, and
 * enters the new node in a hash index beside the tree. Find uses just that index, so tree and
 * index must change together. Nodes lead into the record stores by index: a name lookup goes from
 * address to node to name record.
 */
#include "engine/TraceModel.h"

#include "engine/Trace.h"

#include <algorithm>

TObjectList ObjectList;
TPacketList PacketList;

TStationTree MacTree;
TNetTree NetTree;
TNameTree NameTree;

// These copy pointers out of the trees above, so they must stay below them: objects in one source
// file are initialized in order of definition.
TStationNode* const MacTreeHead = MacTree.Head;
TStationNode* const MacTreeNil = MacTree.Nil;
TNetStationNode* const NetTreeHead = NetTree.Head;
TNetStationNode* const NetTreeNil = NetTree.Nil;
TNameNode* const NameTreeHead = NameTree.Head;
TNameNode* const NameTreeNil = NameTree.Nil;

namespace {

template <class TNode>
inline int CompareWith(const uint8_t* key, size_t len, const TNode* n) {
  const auto& k = NodeKey(*n);
  return CompareKeys(key, len, k.Data(), k.Size());
}

template <class TNode>
inline bool KeyLess(const uint8_t* key, size_t len, const TNode* n) {
  return CompareWith(key, len, n) < 0;
}

}  // namespace

// Seeding with the length separates keys that the zero-padded tail would make alike, such as 01
// and 01 00.
template <class TNode>
uint32_t TRbTree<TNode>::HashKey(const uint8_t* key, size_t len) {
  uint64_t h = 0x9E3779B97F4A7C15ull ^ len;
  size_t i = 0;
  for (; i + 8 <= len; i += 8) {
    uint64_t w;
    std::memcpy(&w, key + i, 8);
    h = (h ^ w) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
  }
  if (i < len) {
    uint64_t w = 0;
    std::memcpy(&w, key + i, len - i);
    h = (h ^ w) * 0xFF51AFD7ED558CCDull;
  }
  h ^= h >> 29;
  h *= 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 32;
  return uint32_t(h);
}

// The new node is already counted here. With 64 slots, the 32nd node gives (32 + 1) * 2 = 66 and
// doubles the table to 128. Stored hashes let the old slots be placed again without reading keys.
template <class TNode>
void TRbTree<TNode>::IndexNode(TNode* n, uint32_t hash) {
  if ((size_t(FNodes.Count()) + 1) * 2 > FIndex.size()) {
    decltype(FIndex) old;
    old.swap(FIndex);
    FIndex.assign(old.empty() ? 64 : old.size() * 2, TSlot{});
    const size_t mask = FIndex.size() - 1;
    for (const TSlot& s : old) {
      if (s.Node == nullptr) continue;
      size_t i = s.Hash & mask;
      while (FIndex[i].Node != nullptr) i = (i + 1) & mask;
      FIndex[i] = s;
    }
  }
  const size_t mask = FIndex.size() - 1;
  size_t i = hash & mask;
  while (FIndex[i].Node != nullptr) i = (i + 1) & mask;
  FIndex[i] = TSlot{n, hash};
}

template <class TNode>
void TRbTree<TNode>::Reset() {
  FNodes.Clear();
  if (FIndex.size() > 64) {
    decltype(FIndex)(64).swap(FIndex);
  } else {
    std::fill(FIndex.begin(), FIndex.end(), TSlot{});
  }
  FHeadNode = TNode{};
  FNilNode = TNode{};
  // The sentinel is its own child, so Insert can test the colours of a child's children before it
  // knows whether that child is Nil.
  FNilNode.Left = FNilNode.Right = Nil;
  FHeadNode.Left = FHeadNode.Right = Nil;
}

// Probing ends at a free slot, which exists because IndexNode keeps at least half of them empty.
// The key is cut as in Insert, so an overlong key finds its node.
template <class TNode>
TNode* TRbTree<TNode>::Find(const uint8_t* key, size_t len) const {
  if (len > KeyCapacity) len = KeyCapacity;
  if (FIndex.empty()) return nullptr;
  const uint32_t hash = HashKey(key, len);
  const size_t mask = FIndex.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const TSlot& s = FIndex[i];
    if (s.Node == nullptr) return nullptr;
    if (s.Hash == hash && CompareWith(key, len, s.Node) == 0) return s.Node;
  }
}

// Y is the parent of the subtree to rotate; key picks the side at both levels.
template <class TNode>
TNode* TRbTree<TNode>::Rotate(const uint8_t* key, size_t len, TNode* y) {
  TNode* c = KeyLess(key, len, y) ? y->Left : y->Right;
  TNode* g;
  if (KeyLess(key, len, c)) {
    g = c->Left;
    c->Left = g->Right;
    g->Right = c;
  } else {
    g = c->Right;
    c->Right = g->Left;
    g->Left = c;
  }
  if (KeyLess(key, len, y))
    y->Left = g;
  else
    y->Right = g;
  return g;
}

// Turns x red and its children black, then repairs a red parent. If the key turns different ways
// at g and p, a first rotation straightens the path. Inserting 1, 2, 3 needs one rotation, at the
// head: 2 becomes the black root over red 1 and 3.
template <class TNode>
TNode* TRbTree<TNode>::Split(const uint8_t* key, size_t len, TNode* x, TNode* p, TNode* g,
                             TNode* gg) {
  x->Red = 1;
  x->Left->Red = 0;
  x->Right->Red = 0;
  if (p->Red == 1) {
    g->Red = 1;
    if (KeyLess(key, len, g) != KeyLess(key, len, p)) Rotate(key, len, g);
    x = Rotate(key, len, gg);
    x->Red = 0;
  }
  Head->Right->Red = 0;
  return x;
}

template <class TNode>
TNode* TRbTree<TNode>::Insert(const uint8_t* key, size_t len) {
  if (len > KeyCapacity) len = KeyCapacity;
  TNode* x = Head;
  TNode* p = Head;
  TNode* gg = Head;
  for (;;) {
    // The head's empty key is never greater than the key, so the first step goes right, to the
    // root.
    TNode* c = KeyLess(key, len, x) ? x->Left : x->Right;
    if (c->Left->Red == 1 && c->Right->Red == 1) c = Split(key, len, c, x, p, gg);
    if (c == Nil) break;
    if (CompareWith(key, len, c) == 0) return c;
    // After a rotation in Split these are not c's true ancestors. The next two nodes on the path
    // cannot need a split, and after them the three pointers are right again.
    gg = p;
    p = x;
    x = c;
  }
  TNode* n = &FNodes.AddNew();
  NodeKey(*n).Assign(key, len);
  IndexNode(n, HashKey(key, len));
  n->Left = n->Right = Nil;
  if (KeyLess(key, len, x))
    x->Left = n;
  else
    x->Right = n;
  // A new node is red with Nil children, so the same routine repairs a red parent; blackening Nil
  // again changes nothing.
  Split(key, len, n, x, p, gg);
  return n;
}

// The member bodies are visible only here, so a further node type needs its own line.
template class TRbTree<TStationNode>;
template class TRbTree<TNetStationNode>;
template class TRbTree<TNameNode>;

TStationNode* MacTreeInsert(const uint8_t* key, size_t len) { return MacTree.Insert(key, len); }
TNetStationNode* NetTreeInsert(const uint8_t* key, size_t len) { return NetTree.Insert(key, len); }
TNameNode* NameTreeInsert(const uint8_t* key, size_t len) { return NameTree.Insert(key, len); }
TStationNode* MacTreeFind(const uint8_t* key, size_t len) { return MacTree.Find(key, len); }
TNetStationNode* NetTreeFind(const uint8_t* key, size_t len) { return NetTree.Find(key, len); }
TNameNode* NameTreeFind(const uint8_t* key, size_t len) { return NameTree.Find(key, len); }

int32_t* MacInfoCounter(TMACInfo& r, int kind) {
  switch (kind) {
    case seAbort: return &r.FAbortErrors;
    case seAC: return &r.FACErrors;
    case seBurst: return &r.FBurstErrors;
    case seFrameCopied: return &r.FFrameCopiedErrors;
    case seFrequency: return &r.FFrequencyErrors;
    case seInternal: return &r.FInternalErrors;
    case seLine: return &r.FLineErrors;
    case seLostFrame: return &r.FLostFrameErrors;
    case seCongestion: return &r.FCongestionErrors;
    case seToken: return &r.FTokenErrors;
    default: return nullptr;
  }
}

std::string LookupName(const uint8_t* key, size_t len) {
  const TNameNode* n = NameTree.Find(key, len);
  if (n == nullptr) return std::string();
  // A node still at NoLink gives nullptr here and so an empty name.
  const TNameHead* h = ObjectList.NameHeads.Find(n->NameIndex);
  return h != nullptr ? h->FName.Text() : std::string();
}

// A first byte of C0 is a group address on Token Ring (C0 & 80) but not on Ethernet (C0 & 01 = 0).
bool IsGroupAddress(const uint8_t* addr, size_t len, uint8_t mediaType) {
  if (len == 0) return false;
  return (addr[0] & (mediaType == mtTokenRing ? 0x80 : 0x01)) != 0;
}

bool IsGroupAddress(const TMacAddress& addr) { return IsGroupAddress(addr, MediaType); }

// Lists and trees go together because nodes hold record indexes and network stations point to MAC
// nodes; clearing one alone would leave stale links.
void ResetTraceModel() {
  ObjectList.Clear();
  PacketList.Clear();
  MacTree.Reset();
  NetTree.Reset();
  NameTree.Reset();
}
