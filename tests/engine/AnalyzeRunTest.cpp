// One run states every input: it reads only what it is given, hands back
// its result, leaves that result in the output globals and never touches the
// toolbox's selection.
#include <gtest/gtest.h>

#include "engine/Analyze.h"
#include "engine/Trace.h"
#include "tests/common/builders/ConversationBuilder.h"

namespace {

using conv::IpKey;
using conv::kClient;
using conv::kServer;

TEST(AnalyzeRunTest, RunHandsBackItsResultAndLeavesTheSelectionAlone) {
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
  TNetStationNode* const source = SelSource;
  const int32_t fwdPeer = FwdPeer, fwdConv = FwdConv;

  TAnalysisInput all = AnalysisInputFor(source, fwdPeer, fwdConv, 1, 4);
  all.LatencyMode = true;
  all.IncludeAcks = true;
  const TAnalysisResult both = RunAnalysis(all);
  EXPECT_EQ(both.State, asOk);
  EXPECT_EQ(both.LatencyCount, 2);
  EXPECT_EQ(both.FwdFrames, 2);
  EXPECT_EQ(both.RevFrames, 2);
  EXPECT_EQ(LatencyCount, 2) << "the output globals hold the result";

  TAnalysisInput small = all;
  small.SmallResponsesOnly = true;
  EXPECT_EQ(RunAnalysis(small).LatencyCount, 1);
  EXPECT_EQ(RunAnalysis(all).LatencyCount, 2) << "nothing of the filtered run stays behind";

  // The server's direction: the client's segments acknowledge both replies;
  // the last one is answered by nothing within the range.
  TAnalysisInput reverse = AnalysisInputFor(dest, revPeer, revConv, 1, 4);
  reverse.LatencyMode = true;
  const TAnalysisResult back = RunAnalysis(reverse);
  EXPECT_EQ(back.State, asOk);
  EXPECT_EQ(back.FwdFrames, 2);
  EXPECT_EQ(FwdFrames, back.FwdFrames);
  EXPECT_EQ(LatencyCount, back.LatencyCount);
  EXPECT_EQ(SelSource, source);
  EXPECT_EQ(FwdPeer, fwdPeer);
  EXPECT_EQ(FwdConv, fwdConv);
  EXPECT_EQ(RangeFirst, 1);
  EXPECT_EQ(RangeLast, 4);

  // A run that finds no other direction says so in its result only.
  TAnalysisInput alone = all;
  alone.OneWay = true;
  EXPECT_TRUE(RunAnalysis(alone).OneWay);
  EXPECT_EQ(AnalysisState, asOneWay);
  EXPECT_FALSE(OneWay);
}

}  // namespace
