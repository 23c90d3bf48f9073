// The toolbox's conversation choice over conversations decoded through
// ProcessFrame: entry texts, preselection, the change handlers, the one-way
// test, the swap, the hand-over to the analysis windows and the frame range.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Analyze.h"
#include "engine/CommonData.h"
#include "engine/Ports.h"
#include "engine/ProcessNet.h"
#include "engine/Trace.h"
#include "tests/common/builders/ConversationBuilder.h"
#include "tests/common/builders/PayloadBuilder.h"
#include "app/analysis/ToolboxSelection.h"

namespace {

using conv::kClient;
using conv::kServer;
using conv::TConversationBuilder;

constexpr uint32_t kThird = 3;

// The selection model, the vendor table and the decoded trace are process-wide state. Each test
// therefore starts from a reset model, decodes frames with a builder, calls FinishRead, and only
// then fills the lists.
class ToolboxSelectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetToolboxSelection();
    // The table is saved before it is overwritten, so TearDown can give other tests back what they
    // had.
    savedTable_ = OUITable;
    savedCount_ = OUICount;
    // The IPX nodes of the builder carry this vendor code.
    OUITable = {TOUIEntry{}, TOUIEntry{{0x00, 0x00, 0x1B}, "Novell"}};
    // The count leaves out the empty entry at index 0, so a table of two elements goes with a
    // count of 1.
    OUICount = 1;
  }
  void TearDown() override {
    ResetToolboxSelection();
    OUITable = savedTable_;
    OUICount = savedCount_;
  }
  static void FinishRead() {
    // This must follow the last builder call: the frame total is taken from the running frame
    // number, and the port marking needs the conversations to exist.
    TotalFrames = FrameNo;
    MarkServerPortTree();
  }
  // A reference, not a copy, so the tests work on the same model that the engine's globals go
  // with.
  TToolboxSelection& s = ToolboxSelection;
  std::vector<TOUIEntry> savedTable_;
  int32_t savedCount_ = 0;
};

// Client 10.0.0.1 talks TCP and ICMP with the server; 10.0.0.3 sends UDP to
// the server, which never answers it.
void MixedTrace(TConversationBuilder& b) {
  // The order of the calls fixes the client's application list: HTTP at index 0, ICMP at 1, Telnet
  // at 2. Each TCP reply acknowledges the request, as in 1000 + 100 = 1100. Inserting a
  // conversation earlier would shift the indexes other tests use.
  b.Tcp(kClient, kServer, 1025, 80, 1000, 1, 100, 0);
  b.Tcp(kServer, kClient, 80, 1025, 5000, 1100, 400, 5000);
  b.Echo(kClient, kServer, true, 7, 10000);
  b.Echo(kServer, kClient, false, 7, 11000);
  b.Tcp(kClient, kServer, 1026, 23, 2000, 1, 10, 20000);
  b.Tcp(kServer, kClient, 23, 1026, 9000, 2010, 10, 21000);
  b.Udp(kThird, kServer, 1500, 2000, 20, 30000);
}

// The key is a temporary, but it lives to the end of the full expression, so data() stays valid
// during the call.
std::string Ip(uint32_t station) { return IpToText(conv::IpKey(station).data(), false); }

TEST(ToolboxTexts, IcmpNamesAndPacketParts) {
  // With Wrap the description goes in parentheses after a space; without it, it is joined straight
  // to the prefix. Echo and echo reply carry no packet number, and the reply ignores its code. A
  // type or code without a name leaves only the packet part, as in "ICMP (pkt 42)".
  const struct {
    uint8_t Type, Code;
    bool Wrap;
    const char* Expected;
  } cases[] = {
      {8, 0, true, "ICMP (Echo)"},
      {0, 5, true, "ICMP (Echo Reply)"},
      {3, 7, true, "ICMP (Destination Host Unknown (pkt 42))"},
      {3, 4, false, "ICMPFragmentation needed and Don't Fragment was set (pkt 42)"},
      {3, 8, true, "ICMP ( (pkt 42))"},  // no name, the packet part still follows
      {5, 3, false, "ICMPRedirect Datagram for the Type of Service and Host (pkt 42)"},
      {11, 1, true, "ICMP (Fragment Reassembly Time Exceeded (pkt 42))"},
      {11, 2, false, "ICMP (pkt 42)"},
      {36, 9, false, "ICMPMobile Registration Reply (pkt 42)"},
      {37, 0, false, "ICMP (pkt 42)"},
  };
  for (const auto& c : cases) {
    // The function appends to the text it is given, so each case starts from a fresh prefix.
    std::string text = "ICMP";
    // The type is the low byte and the code the high byte: type 3 with code 7 is passed as 0x0703.
    AppendIcmpTypeText(uint16_t(c.Code << 8 | c.Type), text, c.Wrap, 42);
    EXPECT_EQ(text, c.Expected) << int(c.Type) << "/" << int(c.Code);
  }
}

TEST(ToolboxTexts, ConversationTextsByProtocolAndDirection) {
  TTransHead h;
  // Swapped exchanges the two end names and nothing else. TCP and UDP ports without a name print
  // in decimal, IPX sockets in hexadecimal, so 0x4003 reads 4003 while 0x0451 has the name NCP.
  // IGMP and other protocols show no ends at all.
  const struct {
    uint8_t Protocol;
    uint16_t Src, Dst;
    bool Swapped;
    const char* Expected;
  } cases[] = {
      {pcTcp, 1025, 80, false, "TCP/Port 1025<->HTTP"},
      {pcTcp, 1025, 80, true, "TCP/HTTP<->Port 1025"},
      {pcUdp, 53, 1030, false, "UDP/DNS<->Port 1030"},
      {pcIgmp, 0, 0, false, "IGMP"},
      {pcNcp, 0x4003, 0x0451, false, "IPX (Socket 4003<->NCP)/NCP"},
      {pcSpx, 0x4003, 0x0451, true, "IPX (Socket NCP<->4003)/SPX"},
      {pcOther, 1, 2, false, "Other"},
  };
  for (const auto& c : cases) {
    h.FProtocol = c.Protocol;
    h.FSrcPort = c.Src;
    h.FDstPort = c.Dst;
    EXPECT_EQ(ConversationText(h, c.Swapped), c.Expected) << c.Expected;
  }
}

TEST_F(ToolboxSelectionTest, IcmpEntriesNameTheirFirstMessage) {
  TConversationBuilder b;
  b.Echo(kClient, kServer, true, 7, 0);
  b.Echo(kServer, kClient, false, 7, 1000);
  frames::TIpHeader ip;
  ip.Src = conv::IpOf(kThird);
  ip.Dst = conv::IpOf(kServer);
  // The frame number is kept because the expected text quotes it as the packet that carried the
  // message.
  const int32_t frame = b.Ip(kThird, kServer, frames::IpIcmp(ip, 3, 7, frames::TBytes(28, 0)), 2000);
  FinishRead();
  s.FillSourceBox();
  // The lists depend on each other, so they are filled in the order source, target, application.
  // The lambda returns a copy of the texts, which the next call's refill cannot alter.
  const auto appsOf = [&](uint32_t station) {
    s.SourceIndex = int(std::find(s.SourceTexts.begin(), s.SourceTexts.end(), Ip(station)) - s.SourceTexts.begin());
    s.FillTargetBox(s.SourceIndex);
    s.FillAppBox(s.SourceIndex, false);
    return s.AppTexts;
  };
  EXPECT_EQ(appsOf(kClient), std::vector<std::string>{"ICMP (Echo)"});
  // Each direction is named by its own first message, so the server's side reads as a reply, not
  // as the client's request.
  EXPECT_EQ(appsOf(kServer), std::vector<std::string>{"ICMP (Echo Reply)"});
  EXPECT_EQ(appsOf(kThird),
            std::vector<std::string>{"ICMP (Destination Host Unknown (pkt " + std::to_string(frame) + "))"});
}

TEST_F(ToolboxSelectionTest, ListsFollowTheTreeAndThePeerChains) {
  TConversationBuilder b;
  MixedTrace(b);
  FinishRead();
  s.FillSourceBox();
  // Stations are listed by address, not by first appearance.
  EXPECT_EQ(s.SourceTexts, (std::vector<std::string>{Ip(kClient), Ip(kServer), Ip(kThird)}));
  ASSERT_EQ(s.SourceCount, 3);
  s.FillTargetBox(0);
  EXPECT_EQ(s.TargetTexts, std::vector<std::string>{Ip(kServer)});
  s.FillAppBox(0, false);
  // Conversations keep the order in which they were first seen, with ICMP between the two TCP
  // ones.
  EXPECT_EQ(s.AppTexts, (std::vector<std::string>{"TCP/Port 1025<->HTTP", "ICMP (Echo)", "TCP/Port 1026<->Telnet"}));
  // Filling the application list also publishes the choice in the globals, with the first entry as
  // the default.
  EXPECT_EQ(AppIndex, 0);
  EXPECT_EQ(AppText, "TCP/Port 1025<->HTTP");
  s.FillTargetBox(1);  // the server answers both its clients
  EXPECT_EQ(s.TargetTexts, std::vector<std::string>{Ip(kClient)});
}

TEST_F(ToolboxSelectionTest, PreselectionPicksTheHandedOverEntries) {
  TConversationBuilder b;
  MixedTrace(b);
  b.NcpRequest(kClient, kServer, 1, 40000);
  b.NcpReply(kServer, kClient, 1, 41000);
  FinishRead();
  const std::string ipxClient = IpxToText(conv::IpxKey(kClient).data(), false, false);
  const std::string ipxServer = IpxToText(conv::IpxKey(kServer).data(), false, false);
  const std::string ipxClientOUI = IpxToText(conv::IpxKey(kClient).data(), false, true);
  const std::string ipxServerOUI = IpxToText(conv::IpxKey(kServer).data(), false, true);
  // Checked up front, because if the vendor name were not applied, the vendor and plain forms
  // would be equal and the cases below could not tell them apart. The name stands for the first
  // three node bytes.
  ASSERT_EQ(ipxClientOUI, "100.Novell000001");
  const std::string ncp = "IPX (Socket 4003<->NCP)/NCP";
  // The texts go in the order source, source vendor form, client, client vendor form, server,
  // server vendor form, application. A network source outranks the client: with the server as
  // source its one target is the client, and an empty application text picks the first
  // conversation. An application text alone is not used, so the first entries are chosen and
  // Refill returns false.
  const struct {
    const char* What;
    bool UseOUI;
    TPreselectionTexts Texts;
    std::string Source, Dest, App;
    bool Consumed;
  } cases[] = {
      {"IP exact", true, {"", "", Ip(kClient), "", Ip(kServer), "", "TCP/Port 1026<->Telnet"},
       Ip(kClient), Ip(kServer), "TCP/Port 1026<->Telnet", true},
      {"IPX vendor form", true, {"", "", ipxClient, ipxClientOUI, ipxServer, ipxServerOUI, ncp},
       ipxClientOUI, ipxServerOUI, ncp, true},
      {"IPX plain form, switch off", false, {"", "", ipxClient, ipxClientOUI, ipxServer, ipxServerOUI, ncp},
       ipxClient, ipxServer, ncp, true},
      {"network source beats client texts", true, {Ip(kServer), "", Ip(kClient), ipxClientOUI, "", "", ""},
       Ip(kServer), Ip(kClient), "TCP/HTTP<->Port 1025", true},
      // IPX keys sort before IP keys: the IP stations end the list.
      {"no match: last entries", true, {"", "", "10.9.9.9", "", "10.9.9.8", "", "nothing"},
       Ip(kThird), Ip(kServer), "UDP/Port 1500<->Port 2000", true},
      {"only an application text", true, {"", "", "", "", "", "", "TCP/Port 1026<->Telnet"},
       ipxClientOUI, ipxServerOUI, ncp, false},
  };
  // All cases run over one trace without a reset, so each refill must also override the choice
  // left by the case before.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    s.UseOUI = c.UseOUI;
    EXPECT_EQ(s.Refill(c.Texts), c.Consumed);
    ASSERT_NE(SelSource, nullptr);
    EXPECT_EQ(SourceText, c.Source);
    EXPECT_EQ(DestText, c.Dest);
    EXPECT_EQ(AppText, c.App);
    EXPECT_EQ(AppIndex, s.AppItemIndex);
    // Source texts and source nodes run in parallel, so one index must lead to both the displayed
    // text and the selected node.
    EXPECT_EQ(SelSource, s.SourceNodes[size_t(s.SourceIndex)]);
    // The request flag is cleared first so that only the follow-up step can have raised it.
    RefreshPending = false;
    if (c.Consumed) s.ConsumePreselection();
    // The follow-up change keeps the preselected entries and asks for a pass.
    EXPECT_EQ(RefreshPending, c.Consumed);
    EXPECT_EQ(SourceText, c.Source);
    EXPECT_EQ(DestText, c.Dest);
    EXPECT_EQ(AppText, c.App);
  }
}

TEST_F(ToolboxSelectionTest, ChangeHandlersActOnlyOnRealChanges) {
  TConversationBuilder b;
  MixedTrace(b);
  FinishRead();
  // Empty texts preselect nothing, so every list starts at its first entry.
  s.Refill({});
  RefreshPending = false;
  EXPECT_FALSE(s.SourceBoxChange(0));  // the entry already chosen
  EXPECT_FALSE(RefreshPending);
  EXPECT_FALSE(s.AppBoxChange(7));     // no such entry
  // Index 2 is the Telnet conversation; the client has three entries, which is why 7 was refused
  // above.
  EXPECT_TRUE(s.AppBoxChange(2));
  EXPECT_EQ(AppText, "TCP/Port 1026<->Telnet");
  EXPECT_TRUE(RefreshPending);

  // A new source refills both other lists from their first entries.
  EXPECT_TRUE(s.SourceBoxChange(2));
  EXPECT_EQ(SourceText, Ip(kThird));
  EXPECT_EQ(DestText, Ip(kServer));
  EXPECT_EQ(AppText, "UDP/Port 1500<->Port 2000");
  EXPECT_EQ(AppIndex, 0);
  // The server never sends to this station, so there is no reverse to swap to.
  EXPECT_TRUE(OneWay);
  EXPECT_FALSE(s.SwapEnabled);

  // The analyses of other windows move SelSource; the one-way test goes by
  // the list's own source.
  s.SourceBoxChange(0);
  // The global now points at the one-way station while the list still has the client. A test based
  // on the global would report one-way and switch the swap off.
  SelSource = s.SourceNodes[2];
  s.EnableSwapBtn();
  EXPECT_TRUE(s.SwapEnabled);
  EXPECT_FALSE(OneWay);
}

TEST_F(ToolboxSelectionTest, HandOverResolvesTheTrueReverseOrStaysOneWay) {
  TConversationBuilder b;
  MixedTrace(b);
  FinishRead();
  s.Refill({"", "", Ip(kClient), "", Ip(kServer), "", "ICMP (Echo)"});
  ASSERT_TRUE(s.SwapEnabled);
  s.HandOver(1, TotalFrames);
  // Addresses are looked up by key bytes and length, 4 for IP. The results are the tree's own
  // nodes, so comparing pointers proves identity.
  const TNetStationNode* client = NetTreeFind(conv::IpKey(kClient).data(), 4);
  const TNetStationNode* server = NetTreeFind(conv::IpKey(kServer).data(), 4);
  EXPECT_EQ(SelSource, client);
  EXPECT_EQ(SelDest, server);
  ASSERT_TRUE(ObjectList.TransHeads.Has(RevConv));
  EXPECT_EQ(ObjectList.TransHeads[RevConv].FProtocol, pcIcmp);
  // The reverse peer is the server's entry for the client, so its address is the client's.
  EXPECT_EQ(ObjectList.NetPeers[RevPeer].FAddress, client->Address);
  EXPECT_FALSE(OneWay);
  // The choice itself did not move.
  EXPECT_EQ(SourceText, Ip(kClient));
  EXPECT_EQ(AppText, "ICMP (Echo)");

  // The Telnet conversation is answered by its own reverse, not the HTTP one.
  s.AppBoxChange(2);
  s.HandOver(1, TotalFrames);
  // The forward ports 1026 and 23 must come back mirrored. The server's first TCP conversation
  // runs from port 80, so matching by protocol alone would give the wrong one.
  EXPECT_EQ(ObjectList.TransHeads[RevConv].FSrcPort, 23);
  EXPECT_EQ(ObjectList.TransHeads[RevConv].FDstPort, 1026);

  // One-way: the reverse values are the forward ones.
  s.SourceBoxChange(2);
  s.HandOver(1, TotalFrames);
  EXPECT_TRUE(OneWay);
  // With no reverse, the destination falls back to the source node, so code that follows the
  // reverse links still finds valid entries.
  EXPECT_EQ(SelDest, SelSource);
  EXPECT_EQ(RevPeer, FwdPeer);
  EXPECT_EQ(RevConv, FwdConv);
  EXPECT_EQ(ObjectList.TransHeads[FwdConv].FProtocol, pcUdp);
}

// The measuring windows' input is the selection last handed over, from
// either end, with every switch off; a new choice alone does not move it.
TEST_F(ToolboxSelectionTest, AnalysisInputIsTheHandedOverSelectionFromEitherEnd) {
  TConversationBuilder b;
  MixedTrace(b);
  FinishRead();
  s.Refill({"", "", Ip(kClient), "", Ip(kServer), "", "ICMP (Echo)"});
  ASSERT_TRUE(s.SwapEnabled);
  // The range starts at 2 and not 1, so a first frame that was simply defaulted would be noticed.
  s.HandOver(2, TotalFrames);
  const TNetStationNode* client = NetTreeFind(conv::IpKey(kClient).data(), 4);
  const TNetStationNode* server = NetTreeFind(conv::IpKey(kServer).data(), 4);
  for (const bool reverse : {false, true}) {
    SCOPED_TRACE(reverse);
    const TAnalysisInput in = SelectedAnalysisInput(reverse);
    // Reading from the other end exchanges source and peer: forward is the client with the server
    // as peer, reverse the server with the client as peer.
    EXPECT_EQ(in.Source, reverse ? server : client);
    ASSERT_TRUE(ObjectList.NetPeers.Has(in.Peer));
    EXPECT_EQ(ObjectList.NetPeers[in.Peer].FAddress, reverse ? client->Address : server->Address);
    ASSERT_TRUE(ObjectList.TransHeads.Has(in.Conv));
    EXPECT_EQ(ObjectList.TransHeads[in.Conv].FProtocol, pcIcmp);
    // Both ends are ICMP, so the protocol check cannot tell them apart; the links themselves must
    // differ.
    EXPECT_NE(in.Conv, SelectedAnalysisInput(!reverse).Conv);
    EXPECT_EQ(in.RangeFirst, 2);
    EXPECT_EQ(in.RangeLast, TotalFrames);
    EXPECT_FALSE(in.OneWay);
    EXPECT_FALSE(in.LatencyMode || in.ThroughputMode || in.ProblemMode || in.IncludeAcks || in.IncludeMediaTime ||
                 in.SmallResponsesOnly || in.LargeResponsesOnly);
    EXPECT_EQ(in.LineSpeedMbps, LineSpeedMbps);
  }
  const int32_t handedOver = SelectedAnalysisInput().Conv;
  s.AppBoxChange(2);
  // AppBoxChange moves the choice in the lists only. The analysis input stays on ICMP until the
  // next HandOver.
  EXPECT_EQ(SelectedAnalysisInput().Conv, handedOver);

  // One-way: both ends are the source's, and the input says so.
  s.SourceBoxChange(2);
  s.HandOver(1, TotalFrames);
  ASSERT_TRUE(OneWay);
  EXPECT_TRUE(SelectedAnalysisInput().OneWay);
  EXPECT_EQ(SelectedAnalysisInput(true).Source, SelectedAnalysisInput().Source);
  EXPECT_EQ(SelectedAnalysisInput(true).Conv, SelectedAnalysisInput().Conv);
}

// The destination talks back, only not in this conversation: no reply, but
// no one-way traffic either; a one-way test another run raised is redone.
TEST_F(ToolboxSelectionTest, ReverseConversationMissingIsNoOneWay) {
  TConversationBuilder b;
  // The peers answer each other over HTTP, but the UDP conversation runs from client to server
  // only. That separates "this peer never replies" from "this conversation has no reply".
  b.Tcp(kClient, kServer, 1025, 80, 1000, 1, 100, 0);
  b.Tcp(kServer, kClient, 80, 1025, 5000, 1100, 400, 5000);
  b.Udp(kClient, kServer, 1500, 2000, 20, 30000);  // never answered
  FinishRead();
  s.Refill({"", "", Ip(kClient), "", Ip(kServer), "", "UDP/Port 1500<->Port 2000"});
  ASSERT_TRUE(s.SwapEnabled);  // the peers answer each other
  OneWay = true;               // as a run over another selection left it
  s.HandOver(1, TotalFrames);
  // The hand-over works the test out again and does not trust the value left in the global.
  EXPECT_FALSE(OneWay);
  EXPECT_EQ(SelDest, NetTreeFind(conv::IpKey(kServer).data(), 4));
  ASSERT_TRUE(ObjectList.NetPeers.Has(RevPeer));
  EXPECT_EQ(ObjectList.NetPeers[RevPeer].FAddress, SelSource->Address);
  // The reverse peer exists but the reverse conversation does not, so the two links have to be
  // checked separately. This differs from the one-way case, where both repeat the forward values.
  EXPECT_EQ(RevConv, NoLink);
}

TEST_F(ToolboxSelectionTest, SwapAndSwapBackRestoreAllThreeChoices) {
  TConversationBuilder b;
  MixedTrace(b);
  FinishRead();
  // For TCP the reverse text is the same pair of names turned round, but for ICMP it is another
  // message name. Swapping therefore cannot rely on finding the same text in the new list.
  const struct {
    const char* App;
    const char* Reverse;
  } cases[] = {
      {"TCP/Port 1026<->Telnet", "TCP/Telnet<->Port 1026"},
      {"ICMP (Echo)", "ICMP (Echo Reply)"},  // the texts differ by direction
      {"TCP/Port 1025<->HTTP", "TCP/HTTP<->Port 1025"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.App);
    s.Refill({"", "", Ip(kClient), "", Ip(kServer), "", c.App});
    ASSERT_EQ(AppText, c.App);
    // Cleared so that the check after the swap sees a request raised by the swap itself.
    RefreshPending = false;
    ASSERT_TRUE(s.Swap());
    EXPECT_EQ(SourceText, Ip(kServer));
    EXPECT_EQ(DestText, Ip(kClient));
    EXPECT_EQ(AppText, c.Reverse);
    EXPECT_EQ(AppIndex, s.AppItemIndex);
    EXPECT_TRUE(RefreshPending);
    // The second swap must return to the exact conversation, not just the same pair of stations,
    // although three conversations join them.
    ASSERT_TRUE(s.Swap());
    EXPECT_EQ(SourceText, Ip(kClient));
    EXPECT_EQ(DestText, Ip(kServer));
    EXPECT_EQ(AppText, c.App);
  }
  // A one-way choice does not swap.
  s.SourceBoxChange(2);
  EXPECT_FALSE(s.Swap());
  EXPECT_EQ(SourceText, Ip(kThird));
}

TEST_F(ToolboxSelectionTest, IpxFormSwitchRebuildsTheAddressListsInPlace) {
  TConversationBuilder b;
  b.NcpRequest(kClient, kServer, 1, 0);
  b.NcpReply(kServer, kClient, 1, 1000);
  b.NcpRequest(kThird, kServer, 1, 2000);
  FinishRead();
  s.UseOUI = true;
  s.Refill({});
  // The third source is chosen, because a rebuild that fell back to the first entry would go
  // unnoticed at index 0.
  s.SourceBoxChange(2);
  ASSERT_EQ(SourceText, "100.Novell000003");
  // The vendor form is active at the start, so the loop first switches to the plain form and then
  // back.
  for (const bool useOUI : {false, true}) {
    s.SwitchIpxForm(useOUI);
    // The entry is kept by position. Its text changes with the form, so searching for the old text
    // would find nothing.
    EXPECT_EQ(s.SourceIndex, 2);
    EXPECT_EQ(SourceText, IpxToText(conv::IpxKey(kThird).data(), false, useOUI));
    EXPECT_EQ(DestText, IpxToText(conv::IpxKey(kServer).data(), false, useOUI));
    EXPECT_EQ(SelSource, s.SourceNodes[2]);
  }
}

TEST_F(ToolboxSelectionTest, ResetDropsEveryNodeOfTheOldTrace) {
  TConversationBuilder b;
  MixedTrace(b);
  FinishRead();
  s.Refill({});
  s.HandOver(1, TotalFrames);
  // Noted before the reset, which has to change it; the test asks only for a different value, not
  // for the next one.
  const uint32_t generation = s.Generation;
  ResetToolboxSelection();
  EXPECT_NE(s.Generation, generation);
  EXPECT_EQ(s.SourceCount, 0);
  EXPECT_TRUE(s.SourceNodes.empty());
  // The selected nodes belong to the old trace, so the pointers must be null and the links NoLink
  // before another trace is read.
  EXPECT_EQ(SelSource, nullptr);
  EXPECT_EQ(SelDest, nullptr);
  EXPECT_EQ(FwdPeer, NoLink);
  EXPECT_EQ(RevConv, NoLink);
  // Handlers on the emptied model change nothing and touch nothing.
  EXPECT_FALSE(s.SourceBoxChange(0));
  EXPECT_FALSE(s.Swap());
  // A hand-over without a chosen source must leave the links unset, even though a range is passed
  // in.
  s.HandOver(1, 5);
  EXPECT_EQ(FwdPeer, NoLink);
}

TEST(ToolboxRange, FirstNeverPassesLast) {
  // Both bounds are brought into 1 to Total, and if they then cross, KeepLast decides which one
  // moves. For 60 and 40 of 100 the result is 40..40 with it and 60..60 without. The last case
  // needs 64-bit input: the low 32 bits of 1 shifted by 40 are zero, so narrowing first would turn
  // a huge start into 0 and give 1..2 instead of 2..2.
  const struct {
    int64_t First, Last;
    int32_t Total;
    bool KeepLast;
    TFrameRange Expected;
  } cases[] = {
      {1, 100, 100, false, {1, 100}},
      {60, 40, 100, true, {40, 40}},   // the edited start gives way
      {60, 40, 100, false, {60, 60}},  // the edited end gives way
      {5, 9, 1, true, {1, 1}},         // one frame: both bounds are that frame
      {0, -3, 10, false, {1, 1}},
      {3, 500, 10, false, {3, 10}},
      {int64_t(1) << 40, 2, 10, true, {2, 2}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FitFrameRange(c.First, c.Last, c.Total, c.KeepLast), c.Expected)
        << c.First << ".." << c.Last << " of " << c.Total;
}

}  // namespace
