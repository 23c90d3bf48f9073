// Red-black trees of the trace model: balance and order invariants, mixed-length
// keys, node stability and bulk reset.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/TraceModel.h"

namespace {

using TKey = std::vector<uint8_t>;

// Tests the station, network and name trees by inserting byte-vector keys and then checking the
// whole structure. ExpectValidTree looks at the sentinel and head first, lets CheckBelow recurse
// over colours and black heights, and finally compares neighbours of the in-order walk with
// KeyLess, which relies on the model's own CompareKeys. Mac and Sequence produce keys, and KeyOf
// reads them back from nodes. Local trees keep tests apart; those that use the model's global
// trees call ResetTraceModel first, as no fixture does it for them.
bool KeyLess(const TKey& a, const TKey& b) {
  return CompareKeys(a.data(), a.size(), b.data(), b.size()) < 0;
}

// Copies the stored key at its stored length, so the result shows any cutting done by the tree and
// stays usable after the node is freed.
template <class TNode>
TKey KeyOf(const TNode& n) {
  const auto& k = NodeKey(n);
  return TKey(k.Data(), k.Data() + k.Size());
}

// Checks the red-black rules below n and returns the black height (-1 on a
// broken rule, reported through gtest).
template <class TNode>
int CheckBelow(const TRbTree<TNode>& t, const TNode* n, int depth, int& maxDepth, int& nodes) {
  // The sentinel counts as one black level but not as a node. An empty tree therefore returns 1
  // with nodes at 0, which the caller accepts.
  if (n == t.Nil) return 1;
  ++nodes;
  maxDepth = std::max(maxDepth, depth);
  if (n->Red == 1) {
    // Children can be read without a null check because a missing child is Nil, whose Red is 0.
    if (n->Left->Red != 0 || n->Right->Red != 0) {
      ADD_FAILURE() << "red node with a red child";
      return -1;
    }
  } else if (n->Red != 0) {
    ADD_FAILURE() << "colour byte neither 0 nor 1";
    return -1;
  }
  const int l = CheckBelow(t, n->Left, depth + 1, maxDepth, nodes);
  const int r = CheckBelow(t, n->Right, depth + 1, maxDepth, nodes);
  // A failure below is passed up before the heights are compared, so one broken rule isn't
  // reported again as a height difference at each ancestor.
  if (l < 0 || r < 0) return -1;
  if (l != r) {
    ADD_FAILURE() << "black heights differ: " << l << " vs " << r;
    return -1;
  }
  // Only black nodes add a level: a black leaf over two sentinels returns 2, a red one 1.
  return l + (n->Red == 0 ? 1 : 0);
}

// Every rule: sentinel shape, black root, no red-red, equal black heights,
// strictly ascending in-order keys, node count, height within 2 log2(n + 1).
template <class TNode>
void ExpectValidTree(const TRbTree<TNode>& t) {
  // The sentinel is checked before the recursion, which stops only on reaching t.Nil. A failed
  // ASSERT leaves just this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as
  // well.
  ASSERT_EQ(t.Nil->Red, 0);
  ASSERT_EQ(t.Nil->Left, t.Nil);
  ASSERT_EQ(t.Nil->Right, t.Nil);
  ASSERT_EQ(t.Head->Red, 0);
  // The head is a node in front of the root with an empty key. An empty key sorts before all
  // others, so the tree hangs on its right side and Left stays at Nil.
  ASSERT_EQ(NodeKey(*t.Head).Size(), 0u);
  ASSERT_EQ(t.Head->Left, t.Nil);
  ASSERT_EQ(t.Root()->Red, 0);
  int maxDepth = 0, nodes = 0;
  ASSERT_GE(CheckBelow(t, t.Root(), 1, maxDepth, nodes), 1);
  ASSERT_EQ(nodes, t.Count());
  if (nodes > 0) {
    // The root has depth 1. With 600 nodes the limit is 2 * log2(601), about 18.5, so no path may
    // hold more than 18 nodes.
    EXPECT_LE(maxDepth, 2 * std::log2(double(nodes) + 1));
  }
  std::vector<TKey> walked;
  t.InOrder([&](const TNode& n) { walked.push_back(KeyOf(n)); });
  ASSERT_EQ(int(walked.size()), nodes);
  // KeyLess is false for equal keys, so a duplicate fails here just like a wrong order.
  for (size_t i = 1; i < walked.size(); ++i)
    ASSERT_TRUE(KeyLess(walked[i - 1], walked[i])) << "in-order walk out of order at " << i;
}

// The number goes in with its high byte first, so keys sort in the order of v: Mac(258) ends in 00
// 00 01 02. Without that, the ascending and descending sequences wouldn't be so for the tree.
TKey Mac(uint32_t v) {
  return {0x02, 0x00, uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

enum class TOrder { Ascending, Descending, Random, Alternating };

std::vector<TKey> Sequence(TOrder order, int n) {
  std::vector<TKey> keys;
  switch (order) {
    case TOrder::Ascending:
      for (int i = 0; i < n; ++i) keys.push_back(Mac(i));
      break;
    case TOrder::Descending:
      for (int i = n - 1; i >= 0; --i) keys.push_back(Mac(i));
      break;
    case TOrder::Random: {
      // The fixed seed repeats the same sequence on each run, and the set drops repeated values so
      // that exactly n distinct keys come out.
      std::mt19937 rng(1234);
      std::set<uint32_t> seen;
      while (int(keys.size()) < n) {
        const uint32_t v = rng();
        if (seen.insert(v).second) keys.push_back(Mac(v));
      }
      break;
    }
    case TOrder::Alternating:  // outside in: 0, n-1, 1, n-2, ...
      for (int lo = 0, hi = n - 1; lo <= hi; ++lo, --hi) {
        keys.push_back(Mac(lo));
        // For odd n the two ends meet, and the middle key must be added once only: n = 3 gives 0,
        // 2, 1.
        if (lo != hi) keys.push_back(Mac(hi));
      }
      break;
  }
  return keys;
}

class StationTreeOrder : public ::testing::TestWithParam<TOrder> {};

TEST_P(StationTreeOrder, StaysBalancedAndOrderedAfterEveryInsert) {
  TStationTree tree;
  const std::vector<TKey> keys = Sequence(GetParam(), 600);
  for (size_t i = 0; i < keys.size(); ++i) {
    TStationNode* n = tree.Insert(keys[i].data(), keys[i].size());
    ASSERT_NE(n, nullptr);
    ASSERT_EQ(KeyOf(*n), keys[i]);
    // The whole tree is checked after each insert, so the first insert that breaks a rule is
    // named. The cost grows with the square of the key count: 600 keys already mean 180,300 node
    // visits in CheckBelow.
    ASSERT_NO_FATAL_FAILURE(ExpectValidTree(tree)) << "after insert " << i;
  }
  for (const TKey& k : keys) {
    const TStationNode* n = tree.Find(k.data(), k.size());
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(KeyOf(*n), k);
  }
  // Mac always sets the second byte to 0, so this key can't be in any of the sequences.
  const TKey absent = {0x02, 0x01, 0, 0, 0, 0};
  EXPECT_EQ(tree.Find(absent.data(), absent.size()), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Orders, StationTreeOrder,
                         ::testing::Values(TOrder::Ascending, TOrder::Descending, TOrder::Random,
                                           TOrder::Alternating));

TEST(TraceModelTree, NewTreeIsEmptyAndSearchFailsAtOnce) {
  TStationTree tree;
  EXPECT_TRUE(tree.Empty());
  EXPECT_EQ(tree.Root(), tree.Nil);
  const TKey k = Mac(7);
  EXPECT_EQ(tree.Find(k.data(), k.size()), nullptr);
  ASSERT_NO_FATAL_FAILURE(ExpectValidTree(tree));

  // The model's own trees, after an emptying, look the same.
  ResetTraceModel();
  EXPECT_EQ(MacTreeHead->Right, MacTreeNil);
  EXPECT_EQ(NetTreeHead->Right, NetTreeNil);
  EXPECT_EQ(NameTreeHead->Right, NameTreeNil);
  EXPECT_EQ(MacTreeFind(k.data(), k.size()), nullptr);
  EXPECT_EQ(LookupName(k.data(), k.size()), "");
}

TEST(TraceModelTree, MixedLengthKeysSortShorterFirstOnACommonPrefix) {
  TNameTree tree;
  std::mt19937 rng(99);
  std::vector<TKey> keys;
  // Prefix families: an IP key that is the start of a MAC key that is the
  // start of an IPX key, plus bytes above 0x7F to catch signed compares.
  for (int i = 0; i < 150; ++i) {
    TKey k10(10);
    // About a quarter of the bytes are 0x80 or higher and the rest are 0 to 2. So few small values
    // make shared prefixes likely between families too.
    for (auto& b : k10) b = uint8_t(rng() % 4 == 0 ? 0x80 + rng() % 0x80 : rng() % 3);
    keys.push_back(TKey(k10.begin(), k10.begin() + 4));
    keys.push_back(TKey(k10.begin(), k10.begin() + 6));
    keys.push_back(k10);
    TKey longName(1 + rng() % 41);
    for (auto& b : longName) b = uint8_t(rng());
    keys.push_back(longName);
  }
  std::shuffle(keys.begin(), keys.end(), rng);
  std::vector<TKey> distinct;
  for (const TKey& k : keys) {
    const int before = tree.Count();
    TNameNode* n = tree.Insert(k.data(), k.size());
    ASSERT_EQ(KeyOf(*n), k);
    // Insert returns the existing node for a known key, so only a higher count tells that the key
    // was new.
    if (tree.Count() > before) distinct.push_back(k);
  }
  ASSERT_NO_FATAL_FAILURE(ExpectValidTree(tree));
  std::sort(distinct.begin(), distinct.end(), KeyLess);
  // After sorting, equal keys would be neighbours. Finding none shows that the count never rose
  // for a key already in the tree.
  ASSERT_EQ(std::adjacent_find(distinct.begin(), distinct.end(),
                               [](const TKey& a, const TKey& b) { return a == b; }),
            distinct.end());
  std::vector<TKey> walked;
  tree.InOrder([&](const TNameNode& n) { walked.push_back(KeyOf(n)); });
  EXPECT_EQ(walked, distinct);
  for (const TKey& k : keys) ASSERT_NE(tree.Find(k.data(), k.size()), nullptr);
}

TEST(TraceModelTree, PrefixKeysAreDistinctAndBothFound) {
  TNameTree tree;
  const TKey mac = {0xC0, 0xA8, 0x01, 0x02, 0x00, 0x01};
  const TKey ip = {0xC0, 0xA8, 0x01, 0x02};
  // The longer key goes in first, so the walk below returns them in key order and not in insertion
  // order.
  TNameNode* a = tree.Insert(mac.data(), mac.size());
  TNameNode* b = tree.Insert(ip.data(), ip.size());
  ASSERT_NE(a, b);
  EXPECT_EQ(tree.Find(mac.data(), mac.size()), a);
  EXPECT_EQ(tree.Find(ip.data(), ip.size()), b);
  std::vector<TKey> walked;
  tree.InOrder([&](const TNameNode& n) { walked.push_back(KeyOf(n)); });
  EXPECT_EQ(walked, (std::vector<TKey>{ip, mac}));
}

TEST(TraceModelTree, DuplicateInsertAndOverlongKeysKeepOneNode) {
  TStationTree tree;
  const TKey k = Mac(42);
  TStationNode* first = tree.Insert(k.data(), k.size());
  first->FramesSent = 5;
  EXPECT_EQ(tree.Insert(k.data(), k.size()), first);
  // A key longer than the tree's keys is cut to them: the same station.
  TKey longer = k;
  longer.push_back(0x99);
  longer.push_back(0x98);
  EXPECT_EQ(tree.Insert(longer.data(), longer.size()), first);
  EXPECT_EQ(tree.Find(longer.data(), longer.size()), first);
  EXPECT_EQ(tree.Count(), 1);
  // The value set before the repeated inserts is still there, so finding an existing key doesn't
  // clear its node.
  EXPECT_EQ(first->FramesSent, 5);
}

TEST(TraceModelTree, NewNodesStartZeroWithLinksAtNone) {
  TStationTree stations;
  TNetTree nets;
  TNameTree names;
  // Dirty nodes from an earlier round must not leak into fresh ones.
  for (int round = 0; round < 2; ++round) {
    for (uint32_t i = 0; i < 3000; ++i) {
      const TKey k = Mac(i);
      TStationNode* s = stations.Insert(k.data(), k.size());
      TNetStationNode* n = nets.Insert(k.data() + 2, 4);
      TNameNode* m = names.Insert(k.data() + 1, 5);
      // The first round only dirties nodes; the second, after the resets, checks each new node
      // before dirtying it again.
      if (round == 1) {
        ASSERT_EQ(s->FramesSent | s->FramesRecv | s->GroupSent | s->FcsErrors | s->Role, 0);
        ASSERT_EQ(s->BytesSent | s->BytesRecv, 0);
        ASSERT_EQ(s->Families | s->Classes | s->OUIIndex | s->MapX | s->MapY, 0u);
        ASSERT_EQ(s->FirstDlcPeer, NoLink);
        ASSERT_EQ(s->FirstMacInfo, NoLink);
        ASSERT_EQ(n->MacNode, nullptr);
        ASSERT_EQ(n->FramesSent | n->Role | n->Family, 0);
        ASSERT_EQ(n->BytesRecv, 0);
        ASSERT_EQ(n->Protocols | n->ProtocolFilter, 0u);
        ASSERT_EQ(n->FirstPeer, NoLink);
        ASSERT_EQ(m->NameIndex, NoLink);
      }
      // Setting -1 turns on all bits, so even a partly cleared field would show up in the ORed
      // checks.
      s->FramesSent = s->GroupSent = s->Role = -1;
      s->BytesSent = -1;
      s->Families = s->OUIIndex = s->MapX = 0xFFFF;
      s->FirstDlcPeer = s->FirstMacInfo = 77;
      n->MacNode = s;
      n->FramesSent = n->Role = n->Family = 9;
      n->BytesRecv = 9;
      n->Protocols = 9;
      n->FirstPeer = 9;
      m->NameIndex = 9;
    }
    stations.Reset();
    nets.Reset();
    names.Reset();
    ASSERT_TRUE(stations.Empty() && nets.Empty() && names.Empty());
  }
}

// Windows keep node pointers and network nodes point at station nodes: nodes
// never move while the trees grow, and every reset frees them all.
TEST(TraceModelTree, HundredThousandInsertsResetRepeat) {
  constexpr uint32_t n = 100000;
  for (int round = 0; round < 3; ++round) {
    ResetTraceModel();
    ASSERT_TRUE(MacTree.Empty());
    // Declared inside the round because the reset at its start frees the nodes that the previous
    // round's pointers referred to.
    std::vector<TStationNode*> early;
    std::vector<TNetStationNode*> earlyNet;
    for (uint32_t i = 0; i < n; ++i) {
      // Scatter the keys so both rotations are exercised on every level.
      const uint32_t v = (i * 2654435761u) ^ uint32_t(round);
      const TKey k = Mac(v);
      TStationNode* s = MacTreeInsert(k.data(), k.size());
      ASSERT_EQ(MacTreeFind(k.data(), k.size()), s);
      s->FramesSent = int32_t(i);
      TNetStationNode* ns = NetTreeInsert(k.data() + 2, 4);
      ns->MacNode = s;
      // These first 64 pointers are held through the remaining 99,936 inserts into each tree, then
      // compared with fresh lookups and with the values stored through them.
      if (i < 64) {
        early.push_back(s);
        earlyNet.push_back(ns);
      }
    }
    EXPECT_EQ(MacTree.Count(), int32_t(n));
    EXPECT_EQ(NetTree.Count(), int32_t(n));
    ASSERT_NO_FATAL_FAILURE(ExpectValidTree(MacTree));
    ASSERT_NO_FATAL_FAILURE(ExpectValidTree(NetTree));
    for (uint32_t i = 0; i < early.size(); ++i) {
      EXPECT_EQ(early[i]->FramesSent, int32_t(i));
      EXPECT_EQ(earlyNet[i]->MacNode, early[i]);
      const TKey k = KeyOf(*early[i]);
      EXPECT_EQ(MacTreeFind(k.data(), k.size()), early[i]);
    }
  }
  // Leaves the global trees empty for tests that run later in the same process.
  ResetTraceModel();
  EXPECT_EQ(MacTree.Count(), 0);
  EXPECT_EQ(NetTree.Count(), 0);
  EXPECT_EQ(MacTreeHead->Right, MacTreeNil);
}

}  // namespace
