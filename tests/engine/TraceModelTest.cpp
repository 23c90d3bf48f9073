// Records, links and lookups of the trace model.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Trace.h"
#include "engine/TraceModel.h"

namespace {

// Exercises the record lists, key comparison, name lookup and group-address check of the trace
// model. Records refer to one another by int32_t index and NoLink ends a chain, so the tests link
// records by hand and walk them again with Chain. The lists and trees are global, so the fixture
// empties them before and after each of its tests; the expectations that a first record lands at
// index 0 depend on that. Tests that need no records use plain TEST, and the one that changes the
// global MediaType puts it back itself.
class TraceModelRecords : public ::testing::Test {
 protected:
  void SetUp() override { ResetTraceModel(); }
  void TearDown() override { ResetTraceModel(); }
};

// Follows FNext from first until NoLink, collecting indexes (bounded so a
// broken chain fails instead of hanging).
template <class TStore>
std::vector<int32_t> Chain(const TStore& store, int32_t first) {
  std::vector<int32_t> seen;
  // A loop in the links stops after Count() + 1 entries: with 3 records the result has 4, which
  // can't equal an expected chain of distinct indexes.
  for (int32_t i = first; i != NoLink && int32_t(seen.size()) <= store.Count(); i = store[i].FNext) {
    // Has runs before the index is stored and before the loop step reads store[i], so a stray link
    // is reported instead of dereferenced.
    if (!store.Has(i)) {
      ADD_FAILURE() << "link " << i << " outside the list";
      break;
    }
    seen.push_back(i);
  }
  return seen;
}

TEST_F(TraceModelRecords, ChainsReachIndexZeroAndEndAtNoLink) {
  // The key contains zero bytes, so its length is passed separately and can't be taken from the
  // string.
  TStationNode* s = MacTreeInsert(reinterpret_cast<const uint8_t*>("\x02\0\0\0\0\1"), 6);
  ASSERT_EQ(s->FirstDlcPeer, NoLink);
  ASSERT_EQ(s->FirstMacInfo, NoLink);

  // One-record chains: the first record of each list is index 0.
  s->FirstDlcPeer = ObjectList.DlcPeers.Add();
  s->FirstMacInfo = ObjectList.MacInfos.Add();
  EXPECT_EQ(s->FirstDlcPeer, 0);
  EXPECT_EQ(Chain(ObjectList.DlcPeers, s->FirstDlcPeer), (std::vector<int32_t>{0}));
  EXPECT_EQ(Chain(ObjectList.MacInfos, s->FirstMacInfo), (std::vector<int32_t>{0}));

  // Append two more peers, one of them copied in; the walk sees all three in order.
  int32_t last = s->FirstDlcPeer;
  for (int k = 0; k < 2; ++k) {
    TDLCPeer r;
    r.FFrames = k + 1;
    // The first pass appends a default record and drops r; only the second copies r in, which is
    // why index 2 is later expected to hold FFrames 2.
    const int32_t idx = k == 0 ? ObjectList.DlcPeers.Add() : ObjectList.DlcPeers.Add(r);
    ObjectList.DlcPeers[last].FNext = idx;
    last = idx;
  }
  EXPECT_EQ(Chain(ObjectList.DlcPeers, s->FirstDlcPeer), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(ObjectList.DlcPeers[2].FFrames, 2);

  // A network station whose peer, transaction and packets all sit at index 0 first.
  TNetStationNode* ns = NetTreeInsert(reinterpret_cast<const uint8_t*>("\x0A\0\0\1"), 4);
  ns->MacNode = s;
  ns->FirstPeer = ObjectList.NetPeers.Add();
  TNetPeer& peer = ObjectList.NetPeers[ns->FirstPeer];
  peer.FFirstTrans = ObjectList.TransHeads.Add();
  TTransHead& t = ObjectList.TransHeads[peer.FFirstTrans];
  // Builds a doubly linked list. FPrev takes the old tail before FLastPacket moves on: for f = 2,
  // p is 1, its FPrev becomes 0, packet 0 gets FNext 1, and the tail becomes 1.
  for (int f = 1; f <= 3; ++f) {
    const int32_t p = PacketList.Add();
    PacketList[p].FFrameNo = f;
    PacketList[p].FPrev = t.FLastPacket;
    if (t.FLastPacket == NoLink)
      t.FFirstPacket = p;
    else
      PacketList[t.FLastPacket].FNext = p;
    t.FLastPacket = p;
  }
  EXPECT_EQ(ns->FirstPeer, 0);
  EXPECT_EQ(t.FFirstPacket, 0);
  EXPECT_EQ(Chain(ObjectList.TransHeads, peer.FFirstTrans), (std::vector<int32_t>{0}));
  EXPECT_EQ(Chain(PacketList, t.FFirstPacket), (std::vector<int32_t>{0, 1, 2}));
  std::vector<int32_t> back;
  // Walking from the tail checks the FPrev links on their own, since Chain follows only FNext.
  for (int32_t i = t.FLastPacket; i != NoLink; i = PacketList[i].FPrev) back.push_back(i);
  EXPECT_EQ(back, (std::vector<int32_t>{2, 1, 0}));
}

// With one peer in the list, 1 is the first index past the end. TransHeads is still empty, so
// there even index 0 finds nothing.
TEST_F(TraceModelRecords, IndexesOutsideTheListAreNotRecords) {
  ObjectList.NetPeers.Add();
  EXPECT_TRUE(ObjectList.NetPeers.Has(0));
  EXPECT_FALSE(ObjectList.NetPeers.Has(NoLink));
  EXPECT_FALSE(ObjectList.NetPeers.Has(1));
  EXPECT_EQ(ObjectList.NetPeers.Find(NoLink), nullptr);
  EXPECT_EQ(ObjectList.TransHeads.Find(0), nullptr);
}

// A record held by reference stays valid while the list grows, and a record
// appended after an emptying carries nothing over from the trace before.
TEST_F(TraceModelRecords, RecordsStayPutAndStartFresh) {
  TPacket& first = PacketList.AddNew();
  first.FFrameNo = 1;
  TNetPeer& peer = ObjectList.NetPeers.AddNew();
  peer.FBytes = 5;
  for (int i = 0; i < 50000; ++i) {
    PacketList.Add();
    ObjectList.NetPeers.Add();
  }
  EXPECT_EQ(&first, &PacketList[0]);
  EXPECT_EQ(first.FFrameNo, 1);
  EXPECT_EQ(&peer, &ObjectList.NetPeers[0]);
  EXPECT_EQ(peer.FBytes, 5);

  // Puts non-default values into the records, links included, so that anything surviving the reset
  // differs from a fresh record.
  for (int32_t i = 0; i < PacketList.Count(); ++i) {
    TPacket& p = PacketList[i];
    p.FFlags = pkPlaceholder;
    p.FSeq = p.FAck = 0xDEADBEEF;
    p.FTime = 1e9;
    p.FPrev = p.FNext = 7;
  }
  for (int32_t i = 0; i < ObjectList.NetPeers.Count(); ++i) {
    TNetPeer& r = ObjectList.NetPeers[i];
    r.FFrames = 3;
    r.FProtocolFrames[pcOther] = 3;
    r.FFirstTrans = r.FNext = 7;
  }
  ResetTraceModel();
  EXPECT_EQ(PacketList.Count(), 0);
  EXPECT_EQ(ObjectList.NetPeers.Count(), 0);
  // 5,000 is well below the 50,001 records dirtied above, so storage that is reused from its start
  // would hand back dirtied slots here.
  for (int i = 0; i < 5000; ++i) {
    const TPacket& p = PacketList[PacketList.Add()];
    // The OR is zero only if each of the fields is zero, so one assertion covers them all.
    ASSERT_EQ(p.FFlags | p.FSeq | p.FAck, 0u);
    ASSERT_EQ(p.FTime, 0.0);
    ASSERT_EQ(p.FPrev, NoLink);
    ASSERT_EQ(p.FNext, NoLink);
    const TNetPeer& r = ObjectList.NetPeers[ObjectList.NetPeers.Add()];
    ASSERT_EQ(r.FFrames | r.FProtocolFrames[pcOther], 0);
    ASSERT_EQ(r.FBytes, 0);
    ASSERT_EQ(r.FFirstTrans, NoLink);
    ASSERT_EQ(r.FNext, NoLink);
  }
}

// The sum is 200,000 * 32,768 = 6,553,600,000, above the 4,294,967,296 where 32 bits wrap; a
// 32-bit counter would end at 2,258,632,704.
TEST_F(TraceModelRecords, ByteSumsHoldMoreThanFourGigabytes) {
  TStationNode* s = MacTreeInsert(reinterpret_cast<const uint8_t*>("\x02\0\0\0\0\2"), 6);
  TDLCPeer& d = ObjectList.DlcPeers.AddNew();
  TNetPeer& n = ObjectList.NetPeers.AddNew();
  for (int i = 0; i < 200000; ++i) {  // 200,000 frames of 32,768 bytes
    s->BytesSent += 32768;
    d.FBytes += 32768;
    n.FBytes += 32768;
  }
  EXPECT_EQ(s->BytesSent, int64_t(6553600000));
  EXPECT_EQ(d.FBytes, s->BytesSent);
  EXPECT_EQ(n.FBytes, s->BytesSent);
}

TEST(TraceModelRecordsShape, SoftErrorCountersFollowTheKindOrder) {
  TMACInfo r;
  const std::vector<int32_t*> expected = {
      &r.FAbortErrors,     &r.FACErrors,       &r.FBurstErrors, &r.FFrameCopiedErrors,
      &r.FFrequencyErrors, &r.FInternalErrors, &r.FLineErrors,  &r.FLostFrameErrors,
      &r.FCongestionErrors, &r.FTokenErrors};
  // This has to be a fatal assertion, because the loop below indexes expected by kind up to
  // SoftErrorKindCount. The pointers are compared by address, so a counter with the right value in
  // the wrong field can't pass.
  ASSERT_EQ(int(expected.size()), SoftErrorKindCount);
  for (int k = 0; k < SoftErrorKindCount; ++k) EXPECT_EQ(MacInfoCounter(r, k), expected[k]) << k;
  EXPECT_EQ(MacInfoCounter(r, -1), nullptr);
  EXPECT_EQ(MacInfoCounter(r, SoftErrorKindCount), nullptr);
}

TEST(TraceModelKeys, CompareUnsignedBytesShorterFirst) {
  struct TCase {
    std::vector<uint8_t> a, b;
    int sign;
  };
  // Length decides only when one key is a prefix of the other. 0A 00 00 02 sorts after the longer
  // 0A 00 00 01 FF FF because the fourth byte already differs. The 0x7F and 0x80 pair would come
  // out reversed if bytes were compared as signed.
  const TCase cases[] = {
      {{}, {}, 0},
      {{}, {0x00}, -1},
      {{0x7F}, {0x80}, -1},
      {{0xFF, 0x00}, {0x01, 0xFF}, 1},
      {{0x0A, 0x00, 0x00, 0x01}, {0x0A, 0x00, 0x00, 0x01, 0x00, 0x00}, -1},
      {{0x0A, 0x00, 0x00, 0x02}, {0x0A, 0x00, 0x00, 0x01, 0xFF, 0xFF}, 1},
      {{1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}, 0},
  };
  for (const TCase& c : cases) {
    const int r = CompareKeys(c.a.data(), c.a.size(), c.b.data(), c.b.size());
    // Only the sign of the result counts, so it is reduced to -1, 0 or 1. The swapped call below
    // must give the opposite sign.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a.size() << " vs " << c.b.size();
    const int back = CompareKeys(c.b.data(), c.b.size(), c.a.data(), c.a.size());
    EXPECT_EQ((back > 0) - (back < 0), -c.sign);
  }
}

// Registers a name the way the frame decoding does: node, then name record.
void Register(const std::vector<uint8_t>& key, const std::string& name) {
  TNameNode* n = NameTreeInsert(key.data(), key.size());
  n->NameIndex = ObjectList.NameHeads.Add();
  ObjectList.NameHeads[n->NameIndex].FName.Assign(name);
}

TEST_F(TraceModelRecords, LookupNameFindsExactKeysOnly) {
  const std::vector<uint8_t> ip = {0x0A, 0x00, 0x00, 0x01};
  const std::vector<uint8_t> mac = {0x0A, 0x00, 0x00, 0x01, 0x02, 0x03};
  const std::vector<uint8_t> ipx = {0, 0, 0, 0x10, 0x00, 0x00, 0x1B, 0x02, 0x03, 0x04};
  const std::string longName(50, 'x');
  Register(ip, "Server-IP");  // lands at NameHeads index 0
  Register(mac, "Server MAC");
  Register(ipx, longName);
  // A name node whose record was never created names nothing.
  const std::vector<uint8_t> orphan = {0xC0, 0xA8, 0x00, 0x09};
  NameTreeInsert(orphan.data(), orphan.size());

  struct TCase {
    std::vector<uint8_t> key;
    std::string name;
  };
  // The ip key is a prefix of the mac key, and the 3- and 5-byte keys fall just short of one or
  // the other, so a prefix match would return a name where none is due. The 50-character name
  // comes back as its first 41.
  const TCase cases[] = {
      {ip, "Server-IP"},
      {mac, "Server MAC"},
      {ipx, std::string(41, 'x')},
      {{0x0A, 0x00, 0x00}, ""},
      {{0x0A, 0x00, 0x00, 0x01, 0x02}, ""},
      {{0x0A, 0x00, 0x00, 0x02}, ""},
      {orphan, ""},
      {{}, ""},
  };
  for (const TCase& c : cases) EXPECT_EQ(LookupName(c.key.data(), c.key.size()), c.name);
  TMacAddress m;
  m.Assign(mac.data(), mac.size());
  EXPECT_EQ(LookupName(m), "Server MAC");
}

TEST(TraceModelAddresses, GroupBitByMedium) {
  struct TCase {
    std::vector<uint8_t> addr;
    bool ethernet, tokenRing;
  };
  // The group bit is the lowest bit of the first byte on Ethernet and the highest on Token Ring.
  // So 0x01 is a group only on the first, 0xC0 only on the second, 0xFF on both and 0x10 on
  // neither.
  const TCase cases[] = {
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, true, true},
      {{0x01, 0x00, 0x5E, 0x00, 0x00, 0x01}, true, false},
      {{0xC0, 0x00, 0x00, 0x00, 0x00, 0x08}, false, true},
      {{0x00, 0x00, 0xC0, 0x12, 0x34, 0x56}, false, false},
      {{0x10, 0x00, 0x5A, 0x00, 0x00, 0x01}, false, false},
      {{}, false, false},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(IsGroupAddress(c.addr.data(), c.addr.size(), 0), c.ethernet) << int(c.addr.size());
    EXPECT_EQ(IsGroupAddress(c.addr.data(), c.addr.size(), 1), c.tokenRing) << int(c.addr.size());
  }
  // The short form follows the open trace's medium.
  const TMediaType saved = MediaType;
  TMacAddress a;
  for (const TCase& c : cases) {
    a.Assign(c.addr.data(), c.addr.size());
    MediaType = mtEthernet;
    EXPECT_EQ(IsGroupAddress(a), c.ethernet);
    MediaType = mtTokenRing;
    EXPECT_EQ(IsGroupAddress(a), c.tokenRing);
  }
  MediaType = saved;
}

}  // namespace
