// Station stage: the station tree, the sender bookkeeping and the DLC peer
// chains with the index that stands in for walking them.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "tests/common/builders/FrameBuilder.h"
#include "engine/CommonData.h"
#include "engine/ProcessTrace.h"
#include "engine/Trace.h"
#include "engine/TraceModel.h"

using namespace frames;

namespace {

const TMac kA = Mac(0x0000'0C00'0001);
const TMac kB = Mac(0x0800'5A00'0002);
const TMac kC = Mac(0x0200'0000'0003);

TStationNode* Station(const TMac& m) { return MacTreeFind(m.data(), 6); }

// The chain of a station's DLC peers as (address, frames), in chain order.
std::vector<std::pair<TMac, int32_t>> Chain(const TStationNode* s) {
  std::vector<std::pair<TMac, int32_t>> out;
  for (int32_t i = s->FirstDlcPeer; ObjectList.DlcPeers.Has(i) && out.size() <= size_t(ObjectList.DlcPeers.Count());
       i = ObjectList.DlcPeers[i].FNext) {
    TMac m{};
    std::copy_n(ObjectList.DlcPeers[i].FAddress.Data(), 6, m.begin());
    out.emplace_back(m, ObjectList.DlcPeers[i].FFrames);
  }
  return out;
}

class StationDecode : public ::testing::Test {
 protected:
  void SetUp() override {
    savedTable_ = OUITable;
    savedCount_ = OUICount;
    BeginRead(mtEthernet);
  }
  void TearDown() override {
    OUITable = savedTable_;
    OUICount = savedCount_;
  }
  static void Send(const TMac& dst, const TMac& src, uint16_t type = 0x0800, int length = 100,
                   uint16_t status = 0) {
    Decode(EthernetII(dst, src, type, TBytes(86, 0)), length, status);
  }

 private:
  std::vector<TOUIEntry> savedTable_;
  int32_t savedCount_ = 0;
};

TEST_F(StationDecode, AStationSeenFirstAsADestinationBecomesASenderWhenItSends) {
  Send(kB, kA, 0x0800, 100);
  TStationNode* b = Station(kB);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(StationCount, 2);
  EXPECT_EQ(SenderCount, 1);
  EXPECT_EQ(b->Role, 0);
  EXPECT_EQ(b->FirstDlcPeer, NoLink);
  EXPECT_EQ(b->FirstMacInfo, NoLink);
  EXPECT_EQ(b->FramesRecv, 1);
  EXPECT_EQ(b->BytesRecv, 100);
  EXPECT_EQ(b->FramesSent, 0);
  EXPECT_EQ(b->Families, 1u << pfIp);
  EXPECT_EQ(b->Encaps, 1u << ecEtype);
  EXPECT_EQ(b->Classes, 1u << fcGood);
  // The filters of a station that never sent stay empty.
  EXPECT_EQ(b->FamilyFilter, 0u);
  EXPECT_EQ(b->EncapFilter, 0);
  EXPECT_EQ(b->ClassFilter, 0);

  Send(kA, kB, 0x0806, 64, fsFcsError);
  EXPECT_EQ(Station(kB), b);  // the same node, now a sender
  EXPECT_EQ(StationCount, 2);
  EXPECT_EQ(SenderCount, 2);
  EXPECT_EQ(b->Role, rbSource | rbSelected);
  EXPECT_EQ(b->FramesSent, 1);
  EXPECT_EQ(b->BytesSent, 64);
  EXPECT_EQ(b->FcsErrors, 1);
  EXPECT_EQ(b->Families, (1u << pfIp) | (1u << pfArp));
  EXPECT_EQ(b->FamilyFilter, b->Families);
  EXPECT_EQ(b->Classes, (1u << fcGood) | (1u << fcBadFcs));
  EXPECT_EQ(b->ClassFilter, b->Classes);
  EXPECT_EQ(b->EncapFilter, b->Encaps);
  ASSERT_EQ(Chain(b).size(), 1u);
  EXPECT_EQ(Chain(b)[0].first, kA);

  const TStationNode* a = Station(kA);
  EXPECT_EQ(a->Role, rbSource | rbSelected);
  EXPECT_EQ(a->FramesSent, 1);
  EXPECT_EQ(a->FramesRecv, 1);
  EXPECT_EQ(a->BytesRecv, 64);
  // A's filters were copied when it sent and do not follow what it receives.
  EXPECT_EQ(a->Families, (1u << pfIp) | (1u << pfArp));
  EXPECT_EQ(a->FamilyFilter, 1u << pfIp);
}

TEST_F(StationDecode, PeerChainsKeepFirstSeenOrderAndCountPerPeer) {
  Send(kB, kA, 0x0800, 100);
  Send(kC, kA, 0x0806, 60);
  Send(kB, kA, 0x8137, 200);
  Send(kA, kA, 0x0800, 80);  // to itself
  const TStationNode* a = Station(kA);
  const auto chain = Chain(a);
  ASSERT_EQ(chain.size(), 3u);
  EXPECT_EQ(chain[0], std::make_pair(kB, 2));
  EXPECT_EQ(chain[1], std::make_pair(kC, 1));
  EXPECT_EQ(chain[2], std::make_pair(kA, 1));

  const TDLCPeer& toB = ObjectList.DlcPeers[a->FirstDlcPeer];
  EXPECT_EQ(toB.FBytes, 300);
  EXPECT_EQ(toB.FFamilies, (1u << pfIp) | (1u << pfIpx));
  EXPECT_EQ(toB.FFamilyFrames[pfIp], 1);
  EXPECT_EQ(toB.FFamilyFrames[pfIpx], 1);
  EXPECT_EQ(toB.FEncapFrames[ecEtype], 2);
  EXPECT_EQ(toB.FEncaps, 1u << ecEtype);
  EXPECT_EQ(toB.FClasses, 1u << fcGood);
  EXPECT_EQ(a->FramesSent, 4);
  EXPECT_EQ(a->FramesRecv, 1);
  EXPECT_EQ(StationCount, 3);
  EXPECT_EQ(SenderCount, 1);
}

TEST_F(StationDecode, ClearingTheSelectionDuringAReadNeitherRecountsNorOrphansTheSender) {
  Send(kB, kA);
  Send(kC, kA);
  TStationNode* a = Station(kA);
  const int32_t first = a->FirstDlcPeer;
  a->Role &= uint16_t(~rbSelected);  // the station window deselects it
  Send(kB, kA);
  EXPECT_EQ(SenderCount, 1);
  EXPECT_EQ(a->FirstDlcPeer, first);
  EXPECT_EQ(a->Role, rbSource);  // the window's choice stands
  const auto chain = Chain(a);
  ASSERT_EQ(chain.size(), 2u);
  EXPECT_EQ(chain[0], std::make_pair(kB, 2));
  EXPECT_EQ(chain[1], std::make_pair(kC, 1));
  EXPECT_EQ(ObjectList.DlcPeers.Count(), 2);
}

TEST_F(StationDecode, NewStationsTakeTheirVendorIndex) {
  OUITable.assign(3, TOUIEntry{});
  OUITable[1] = TOUIEntry{{0x00, 0x00, 0x0C}, "Cisco"};
  OUITable[2] = TOUIEntry{{0x08, 0x00, 0x5A}, "IBM"};
  OUICount = 2;
  Send(kB, kA);
  Send(kC, kA);
  EXPECT_EQ(Station(kA)->OUIIndex, 1);
  EXPECT_EQ(Station(kB)->OUIIndex, 2);
  EXPECT_EQ(Station(kC)->OUIIndex, 0);

  // Before the table is loaded every lookup finds nothing.
  OUITable.clear();
  OUICount = 0;
  BeginRead(mtEthernet);
  Send(kB, kA);
  EXPECT_EQ(Station(kA)->OUIIndex, 0);
  EXPECT_EQ(Station(kB)->OUIIndex, 0);
}

// The index must give what walking the chains gives: compare the chains and
// counts after a random mix of frames with a model kept by the test.
// 60 stations give long chains; 3000 give more pairs than any cache of
// recent pairs holds.
TEST_F(StationDecode, PeerLookupMatchesTheChainWalkOverManyFrames) {
  for (const auto& [stations, frameCount] : {std::pair{60, 5000}, std::pair{3000, 30000}}) {
    SCOPED_TRACE(stations);
    frames::BeginRead(mtEthernet);
    std::mt19937 rng(5);
    std::map<int, std::vector<std::pair<int, int>>> expected;  // src -> (dst, frames) in first-seen order
    for (int i = 0; i < frameCount; ++i) {
      // A skewed mix so that some stations have long chains.
      const int src = int(rng() % 7 == 0 ? rng() % stations : rng() % 5);
      const int dst = int(rng() % stations);
      Send(Mac(0x0200'0000'0000 + uint64_t(dst)), Mac(0x0200'0000'0000 + uint64_t(src)));
      auto& list = expected[src];
      auto it = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.first == dst; });
      if (it == list.end()) {
        list.emplace_back(dst, 1);
      } else {
        ++it->second;
      }
    }
    int32_t peers = 0;
    for (const auto& [src, list] : expected) {
      const auto chain = Chain(Station(Mac(0x0200'0000'0000 + uint64_t(src))));
      ASSERT_EQ(chain.size(), list.size()) << src;
      for (size_t k = 0; k < list.size(); ++k) {
        EXPECT_EQ(chain[k].first, Mac(0x0200'0000'0000 + uint64_t(list[k].first)));
        EXPECT_EQ(chain[k].second, list[k].second);
      }
      peers += int32_t(list.size());
    }
    EXPECT_EQ(ObjectList.DlcPeers.Count(), peers);
    EXPECT_EQ(SenderCount, int32_t(expected.size()));
  }
}

TEST_F(StationDecode, ANewReadStartsFreshChainsEvenWithoutTheUnitReset) {
  Send(kB, kA);
  Send(kC, kA);
  // Only the model and the store are reset: the lookup index must notice.
  ResetTraceModel();
  ResetStatistics();
  FrameNo = 0;
  Send(kC, kA);
  Send(kB, kA);
  const auto chain = Chain(Station(kA));
  ASSERT_EQ(chain.size(), 2u);
  EXPECT_EQ(chain[0], std::make_pair(kC, 1));
  EXPECT_EQ(chain[1], std::make_pair(kB, 1));
  EXPECT_EQ(ObjectList.DlcPeers.Count(), 2);
}

}  // namespace
