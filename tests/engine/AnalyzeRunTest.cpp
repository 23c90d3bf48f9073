// One run with every input stated: nothing another window left in the
// globals reaches it, and the stored selection survives a reverse run.
#include <gtest/gtest.h>

#include "engine/Analyze.h"
#include "engine/Trace.h"
#include "tests/common/builders/ConversationBuilder.h"

namespace {

using conv::IpKey;
using conv::kClient;
using conv::kServer;

TEST(AnalyzeRunTest, LeftOverInputsDoNotLeakAndTheSelectionStays) {
  conv::TConversationBuilder b;
  b.Tcp(kClient, kServer, 1025, 80, 1000, 1, 100, 0);
  b.Tcp(kServer, kClient, 80, 1025, 1, 1100, 20, 1000);    // small reply
  b.Tcp(kClient, kServer, 1025, 80, 1100, 21, 100, 5000);
  b.Tcp(kServer, kClient, 80, 1025, 21, 1200, 1400, 9000);  // large reply
  ASSERT_TRUE(conv::Select(IpKey(kServer), IpKey(kClient)));
  TNetStationNode* const dest = SelSource;
  const int32_t revPeer = FwdPeer, revConv = FwdConv;
  ASSERT_TRUE(conv::Select(IpKey(kClient), IpKey(kServer)));
  conv::ResetInputs();
  SelDest = dest;
  RevPeer = revPeer;
  RevConv = revConv;
  TNetStationNode* const source = SelSource;
  const int32_t fwdPeer = FwdPeer, fwdConv = FwdConv;

  TAnalysisRun all = SelectedAnalysis();
  all.LatencyMode = true;
  all.IncludeAcks = true;
  RunAnalysis(all);
  const int32_t pairs = LatencyCount;
  ASSERT_EQ(pairs, 2);

  // Another window's filter left behind.
  SmallResponsesOnly = true;
  ThroughputMode = true;
  RunAnalysis(all);
  EXPECT_EQ(LatencyCount, pairs);
  EXPECT_FALSE(LatencyMode);
  EXPECT_FALSE(ThroughputMode);

  TAnalysisRun reverse = SelectedAnalysis(true);
  EXPECT_EQ(reverse.Source, dest);
  EXPECT_EQ(reverse.Conv, revConv);
  reverse.LatencyMode = true;
  reverse.IncludeAcks = true;
  RunAnalysis(reverse);
  EXPECT_EQ(SelSource, source);
  EXPECT_EQ(FwdPeer, fwdPeer);
  EXPECT_EQ(FwdConv, fwdConv);
  EXPECT_EQ(SmallResponsesOnly, false) << "the run's own value";
}

}  // namespace
