/*
 * Fills the source, destination and conversation lists from the station tree and the peer and
 * conversation chains, and tracks which entry of each is chosen. Choices narrow from left to
 * right: the source's peers give the destinations, and the chosen peer's conversations give the
 * third list, so a change refills what lies to its right. Each list keeps its texts beside the
 * matching nodes or store indexes, and one position addresses both. The Publish methods copy the
 * choice into shared variables, whose texts the change handlers compare against to ignore a
 * repeated choice. HandOver then fixes range, source and both directions for
 * SelectedAnalysisInput, so it has to run first.
 */
#include "app/analysis/ToolboxSelection.h"

#include <algorithm>

#include "engine/Analyze.h"
#include "engine/CommonData.h"
#include "engine/Ports.h"
#include "engine/ProcessNet.h"
#include "engine/Trace.h"

TToolboxSelection ToolboxSelection;

// ---------------------------------------------------------------------------
// Texts

const char* IcmpTypeName(uint8_t type, uint8_t code) {
  // Types 3, 5 and 11 are named by their code as well; the others ignore it. An unknown type or
  // code gives an empty text, never nullptr, so the result can go straight into a std::string.
  switch (type) {
    case 0: return "Echo Reply";
    case 3:
      switch (code) {
        case 0: return "Network Unreachable";
        case 1: return "Host Unreachable";
        case 2: return "Protocol Unreachable";
        case 3: return "Port Unreachable";
        case 4: return "Fragmentation needed and Don't Fragment was set";
        case 5: return "Source Route Failed";
        case 6: return "Destination Network Unknown";
        case 7: return "Destination Host Unknown";
        default: return "";
      }
    case 4: return "Source Quench";
    case 5:
      switch (code) {
        case 0: return "Redirect Datagram for the Network";
        case 1: return "Redirect Datagram for the Host";
        case 2: return "Redirect Datagram for the Type of Service and Network";
        case 3: return "Redirect Datagram for the Type of Service and Host";
        default: return "";
      }
    case 6: return "Alternative Host Address";
    case 8: return "Echo";
    case 9: return "Router Advertisement";
    case 10: return "Router Selection";
    case 11:
      switch (code) {
        case 0: return "Time to Live Exceeded in Transit";
        case 1: return "Fragment Reassembly Time Exceeded";
        default: return "";
      }
    case 13: return "Timestamp";
    case 14: return "Timestamp Reply";
    case 15: return "Information Request";
    case 16: return "Information Reply";
    case 17: return "Address Mask Request";
    case 18: return "Address Mask Reply";
    case 30: return "Traceroute";
    case 32: return "Mobile Host Redirect";
    case 33: return "IPv6 Where-Are-You";
    case 34: return "IPv6 I-Am-Here";
    case 35: return "Mobile Registration Agent";
    case 36: return "Mobile Registration Reply";
    default: return "";
  }
}

void AppendIcmpTypeText(uint16_t typeCode, std::string& text, bool wrap, int32_t packetNumber) {
  // The low byte is the type and the high byte the code: 0x0103 splits into type 3 and code 1,
  // "Host Unreachable".
  const auto type = static_cast<uint8_t>(typeCode & 0xFF);
  const auto code = static_cast<uint8_t>(typeCode >> 8);
  std::string part = IcmpTypeName(type, code);
  // Echo and Echo Reply go without a packet number. With wrap, type 3 code 1 of packet 12 appends
  // " (Host Unreachable (pkt 12))".
  if (type != 0 && type != 8) part += " (pkt " + std::to_string(packetNumber) + ")";
  text += wrap ? " (" + part + ")" : part;
}

int32_t IcmpPacketNumber(const TPacket& packet) {
  // An error record carries the number to show in FSeq; other packets show their own frame number.
  return (packet.FFlags & pkIcmpError) != 0 ? static_cast<int32_t>(packet.FSeq) : packet.FFrameNo;
}

std::string ConversationText(const TTransHead& conversation, bool swapped) {
  const uint8_t p = conversation.FProtocol;
  // Swapping only exchanges the two ends in the text; the conversation record stays as it is.
  const uint16_t first = swapped ? conversation.FDstPort : conversation.FSrcPort;
  const uint16_t second = swapped ? conversation.FSrcPort : conversation.FDstPort;
  if (p < pcNcp) {
    std::string text = ProtocolName(p);
    if (p == pcTcp || p == pcUdp) {
      bool known = false;
      std::string a, b;
      PortToName(first, known, a);
      PortToName(second, known, b);
      text += "/" + a + "<->" + b;
    } else if (p == pcIcmp) {
      // The ICMP type is not in the conversation head, so it is read from the first packet, whose
      // FWindow holds type and code. If that packet is not found, the text stays the bare protocol
      // name.
      if (const TPacket* packet = PacketList.Find(conversation.FFirstPacket))
        AppendIcmpTypeText(packet->FWindow, text, true, IcmpPacketNumber(*packet));
    }
    return text;
  }
  if (p <= pcIpxOther)
    return "IPX (Socket " + IpxSocketName(first) + "<->" + IpxSocketName(second) + ")/" + ProtocolName(p);
  return "Other";
}

std::string StationText(uint8_t family, const TNetAddress& address, bool useOUI) {
  const std::string bytes = address.Text();
  if (family == pfIp) return IpToText(bytes, false);
  if (family == pfIpx || family == pfNetBiosIpx) return IpxToText(bytes, false, useOUI);
  // With no family that decides the form, the length does: four bytes are written as an IP
  // address, anything else as IPX.
  return bytes.size() == 4 ? IpToText(bytes, false) : IpxToText(bytes, false, useOUI);
}

bool KeyedByPorts(uint8_t protocol) {
  switch (protocol) {
    case pcTcp: case pcUdp: case pcSpx: case pcSpxII: case pcNetBios: case pcSmb: case pcPBurst:
      return true;
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------
// Chains. Every walk is bounded by the store's size, so a damaged link
// cannot loop.

namespace {

// The peers a destination list shows: from the first on, until a peer with
// an empty address or the chain's end.
template <class F>
void ForEachListedPeer(const TNetStationNode& station, F&& visit) {
  // A chain without a cycle cannot have more links than the store has entries, so this count ends
  // a looping chain without cutting a sound one short. The visitor returns false to stop early.
  int32_t guard = ObjectList.NetPeers.Count();
  for (int32_t p = station.FirstPeer; guard-- > 0;) {
    const TNetPeer* peer = ObjectList.NetPeers.Find(p);
    if (!peer || peer->FAddress.Empty()) return;
    if (!visit(p, *peer)) return;
    p = peer->FNext;
  }
}

// Visits the conversations of one peer in chain order, until the visitor returns false. An index
// that names no peer visits nothing, so callers may pass NoLink.
template <class F>
void ForEachConversation(int32_t peerIndex, F&& visit) {
  const TNetPeer* peer = ObjectList.NetPeers.Find(peerIndex);
  if (!peer) return;
  int32_t guard = ObjectList.TransHeads.Count();
  for (int32_t t = peer->FFirstTrans; guard-- > 0;) {
    const TTransHead* head = ObjectList.TransHeads.Find(t);
    if (!head) return;
    if (!visit(t, *head)) return;
    t = head->FNext;
  }
}

// The tree marks "no node" with its own sentinel, NetTreeNil, so a test against nullptr alone
// would let the sentinel through as a station.
bool HasNode(const TNetStationNode* node) { return node != nullptr && node != NetTreeNil; }

}  // namespace

// Works in three steps, the station, its peer entry for the source, then the conversation, and
// returns what it has when a step fails. A caller can therefore get a Dest without a Peer, or a
// Peer without a Conv, and has to test the part it uses.
TReverseConversation FindReverseConversationOf(const TNetStationNode* source, int32_t fwdPeer, int32_t fwdConv) {
  TReverseConversation r;
  const TNetPeer* peer = ObjectList.NetPeers.Find(fwdPeer);
  if (!HasNode(source) || !peer) return r;
  r.Dest = NetTreeFind(peer->FAddress.Data(), peer->FAddress.Size());
  if (!HasNode(r.Dest)) {
    r.Dest = nullptr;
    return r;
  }
  // Counts the entries passed, so it equals the row the peer gets in FillTargetBox, which uses the
  // same walk. Swap relies on this; skipping entries in one place only would make it choose the
  // wrong row.
  int32_t position = 0;
  ForEachListedPeer(*r.Dest, [&](int32_t p, const TNetPeer& back) {
    if (back.FAddress == source->Address) {
      r.Peer = p;
      r.PeerPosition = position;
      return false;
    }
    ++position;
    return true;
  });
  const TTransHead* conv = ObjectList.TransHeads.Find(fwdConv);
  if (r.Peer == NoLink || !conv) return r;
  const bool ported = KeyedByPorts(conv->FProtocol);
  position = 0;
  ForEachConversation(r.Peer, [&](int32_t t, const TTransHead& h) {
    // With ports, the ends must mirror each other: 1025 to 80 is answered by 80 to 1025. Both
    // protocols need only be keyed by ports, they need not be equal. Without ports, the first
    // conversation of the same protocol is taken.
    const bool match = ported ? KeyedByPorts(h.FProtocol) && h.FSrcPort == conv->FDstPort &&
                                    h.FDstPort == conv->FSrcPort
                              : h.FProtocol == conv->FProtocol;
    if (match) {
      r.Conv = t;
      r.ConvPosition = position;
      return false;
    }
    ++position;
    return true;
  });
  return r;
}

TFrameRange FitFrameRange(int64_t first, int64_t last, int32_t totalFrames, bool keepLast) {
  // At least 1, so an empty trace gives the range 1 to 1 and the clamps below never get a lower
  // bound above the upper one.
  const int64_t top = std::max<int64_t>(totalFrames, 1);
  TFrameRange r;
  // The kept end is clamped first and then bounds the other. With 100 frames, first 80 and last 50
  // become 50 to 50 when the last is kept, and 80 to 80 otherwise.
  if (keepLast) {
    const int64_t l = std::clamp<int64_t>(last, 1, top);
    r.Last = static_cast<int32_t>(l);
    r.First = static_cast<int32_t>(std::clamp<int64_t>(first, 1, l));
  } else {
    const int64_t f = std::clamp<int64_t>(first, 1, top);
    r.First = static_cast<int32_t>(f);
    r.Last = static_cast<int32_t>(std::clamp<int64_t>(last, f, top));
  }
  return r;
}

// ---------------------------------------------------------------------------
// Selection

void TToolboxSelection::Reset() {
  SourceTexts.clear();
  SourceNodes.clear();
  SourceCount = 0;
  SourceIndex = -1;
  TargetTexts.clear();
  TargetPeers.clear();
  TargetIndex = -1;
  AppTexts.clear();
  AppConvs.clear();
  AppItemIndex = -1;
  CascadeFill = true;
  SwapEnabled = false;
  // Counts on instead of being cleared, so the value after a reset differs from the one before it.
  ++Generation;
}

TNetStationNode* TToolboxSelection::SelectedNode() const {
  return SourceIndex >= 0 && SourceIndex < SourceCount ? SourceNodes[size_t(SourceIndex)] : nullptr;
}

int32_t TToolboxSelection::SelectedPeer() const {
  return TargetIndex >= 0 && size_t(TargetIndex) < TargetPeers.size() ? TargetPeers[size_t(TargetIndex)] : NoLink;
}

int32_t TToolboxSelection::SelectedConv() const {
  return AppItemIndex >= 0 && size_t(AppItemIndex) < AppConvs.size() ? AppConvs[size_t(AppItemIndex)] : NoLink;
}

TChosenConversation TToolboxSelection::Chosen() const {
  TChosenConversation c;
  c.Source = SelectedNode();
  c.Peer = SelectedPeer();
  c.Conv = SelectedConv();
  // Looked up anew on each call from the current list positions, not from the published variables,
  // so the result follows a choice at once.
  c.Reverse = FindReverseConversationOf(c.Source, c.Peer, c.Conv);
  return c;
}

void TToolboxSelection::PublishSource() {
  SelSource = SelectedNode();
  SourceText = SelSource ? SourceTexts[size_t(SourceIndex)] : std::string();
}

void TToolboxSelection::PublishTarget() {
  DestText = SelectedPeer() != NoLink ? TargetTexts[size_t(TargetIndex)] : std::string();
}

void TToolboxSelection::PublishApp() {
  AppIndex = AppItemIndex;
  AppText = SelectedConv() != NoLink ? AppTexts[size_t(AppItemIndex)] : std::string();
}

void TToolboxSelection::FillSourceBox() {
  SourceTexts.clear();
  SourceNodes.clear();
  SourceCount = 0;
  int32_t count = 0;
  // A first pass counts the sources so that both vectors are reserved once before the second pass
  // fills them.
  NetTree.InOrder([&](const TNetStationNode& n) { count += (n.Role & rbSource) != 0; });
  SourceNodes.reserve(size_t(count));
  SourceTexts.reserve(size_t(count));
  NetTree.InOrder([&](TNetStationNode& n) {
    if ((n.Role & rbSource) == 0) return;
    SourceTexts.push_back(StationText(n.Family, n.Address, UseOUI));
    // Points into the tree and owns nothing; the lists must be reset or refilled before the tree's
    // nodes go away.
    SourceNodes.push_back(&n);
    ++SourceCount;
  });
  SourceIndex = SourceCount > 0 ? 0 : -1;
}

void TToolboxSelection::FillTargetBox(int sourceIndex) {
  TargetTexts.clear();
  TargetPeers.clear();
  TargetIndex = -1;
  if (sourceIndex < 0 || sourceIndex >= SourceCount) return;
  const TNetStationNode& source = *SourceNodes[size_t(sourceIndex)];
  ForEachListedPeer(source, [&](int32_t p, const TNetPeer& peer) {
    TargetTexts.push_back(StationText(source.Family, peer.FAddress, UseOUI));
    TargetPeers.push_back(p);
    return true;
  });
  if (!TargetPeers.empty()) TargetIndex = 0;
}

void TToolboxSelection::FillAppBox(int sourceIndex, bool swapped) {
  AppTexts.clear();
  AppConvs.clear();
  AppItemIndex = -1;
  if (sourceIndex >= 0 && sourceIndex < SourceCount) {
    // The conversations come from the chosen peer, so TargetIndex must be set before this call;
    // sourceIndex only decides whether there is anything to list.
    ForEachConversation(SelectedPeer(), [&](int32_t t, const TTransHead& head) {
      AppTexts.push_back(ConversationText(head, swapped));
      AppConvs.push_back(t);
      return true;
    });
  }
  if (!AppConvs.empty()) AppItemIndex = 0;
  // Publishes the first entry. A caller that then moves AppItemIndex, as Refill and Swap do, has
  // to publish again.
  PublishApp();
}

void TToolboxSelection::EnableSwapBtn() {
  OneWay = false;
  const TNetStationNode* source = SelectedNode();
  const TNetPeer* peer = ObjectList.NetPeers.Find(SelectedPeer());
  const TNetStationNode* dest = peer ? NetTreeFind(peer->FAddress.Data(), peer->FAddress.Size()) : nullptr;
  // Traffic counts as one-way when either station is not in the tree or the destination has no
  // peers at all; otherwise the destination's list is searched for the source's address.
  if (!HasNode(source) || !HasNode(dest) || !ObjectList.NetPeers.Has(dest->FirstPeer)) {
    OneWay = true;
  } else {
    bool back = false;
    ForEachListedPeer(*dest, [&](int32_t, const TNetPeer& p) {
      back = p.FAddress == source->Address;
      return !back;
    });
    OneWay = !back;
  }
  SwapEnabled = !OneWay;
}

void TToolboxSelection::MatchText(const std::vector<std::string>& entries, int& index, const std::string& wanted) {
  if (entries.empty()) return;
  // The search runs forward from the current index, which is 0 after a fill, and ends at the match
  // or at the last entry.
  if (index < 0 || size_t(index) >= entries.size()) index = 0;
  while (entries[size_t(index)] != wanted && size_t(index) + 1 < entries.size()) ++index;
}

bool TToolboxSelection::Refill(const TPreselectionTexts& texts) {
  FillSourceBox();
  // A vendor form goes with the address it belongs to: a network-map source
  // never takes a client's vendor text.
  const bool fromSource = !texts.Source.empty();
  // The source text has precedence; the client text counts only when there is none.
  const std::string& wanted = fromSource ? texts.Source : texts.Client;
  const std::string& vendor = fromSource ? texts.SourceOUI : texts.ClientOUI;
  if (!wanted.empty()) MatchText(SourceTexts, SourceIndex, UseOUI && !vendor.empty() ? vendor : wanted);
  PublishSource();

  TargetTexts.clear();
  TargetPeers.clear();
  TargetIndex = -1;
  AppTexts.clear();
  AppConvs.clear();
  AppItemIndex = -1;
  if (SourceCount > 0) {
    // Order matters: the target must be matched before the swap test and the conversation list,
    // since both read the chosen peer.
    FillTargetBox(SourceIndex);
    if (!texts.Server.empty())
      MatchText(TargetTexts, TargetIndex, UseOUI && !texts.ServerOUI.empty() ? texts.ServerOUI : texts.Server);
    PublishTarget();
    EnableSwapBtn();
    FillAppBox(SourceIndex, false);
    if (!texts.App.empty()) MatchText(AppTexts, AppItemIndex, texts.App);
    PublishApp();
  } else {
    PublishTarget();
    PublishApp();
    EnableSwapBtn();
  }
  // Tells whether a source or client text was given, not whether it was found in the list.
  return !texts.Source.empty() || !texts.Client.empty();
}

void TToolboxSelection::ConsumePreselection() {
  // With the published text empty, SourceBoxChange takes the unchanged index for a new choice.
  // Cascading is off meanwhile, so the destination and conversation that Refill matched are not
  // reset to their first entries.
  SourceText.clear();
  CascadeFill = false;
  SourceBoxChange(SourceIndex);
  CascadeFill = true;
}

bool TToolboxSelection::SourceBoxChange(int index) {
  // Compares texts, not positions, so choosing the published entry again changes nothing and
  // requests no refresh.
  if (index < 0 || index >= SourceCount || SourceTexts[size_t(index)] == SourceText) return false;
  SourceIndex = index;
  PublishSource();
  if (CascadeFill) {
    FillTargetBox(index);
    PublishTarget();
    FillAppBox(index, false);
  }
  EnableSwapBtn();
  RefreshPending = true;
  return true;
}

bool TToolboxSelection::TargetBoxChange(int index) {
  if (index < 0 || size_t(index) >= TargetTexts.size() || TargetTexts[size_t(index)] == DestText) return false;
  TargetIndex = index;
  PublishTarget();
  // A new destination has other conversations, so the third list starts again at its first entry.
  FillAppBox(SourceIndex, false);
  RefreshPending = true;
  EnableSwapBtn();
  return true;
}

bool TToolboxSelection::AppBoxChange(int index) {
  if (index < 0 || size_t(index) >= AppTexts.size() || AppTexts[size_t(index)] == AppText) return false;
  AppItemIndex = index;
  PublishApp();
  RefreshPending = true;
  return true;
}

bool TToolboxSelection::Swap() {
  if (!SwapEnabled) return false;
  // Must be taken before SourceIndex moves, because Chosen reads the current positions.
  const TReverseConversation r = Chosen().Reverse;
  const auto it = std::find(SourceNodes.begin(), SourceNodes.end(), r.Dest);
  // A destination that is not listed as a source leaves the choice as it was, yet the result is
  // true; false means only that swapping is disabled.
  if (!r.Dest || it == SourceNodes.end()) return true;
  SourceIndex = static_cast<int>(it - SourceNodes.begin());
  PublishSource();
  FillTargetBox(SourceIndex);
  // FillTargetBox has put the choice on the first entry; this moves it to the old source, before
  // FillAppBox reads the peer.
  if (r.PeerPosition >= 0 && size_t(r.PeerPosition) < TargetPeers.size()) TargetIndex = r.PeerPosition;
  PublishTarget();
  FillAppBox(SourceIndex, false);
  if (r.ConvPosition >= 0 && size_t(r.ConvPosition) < AppConvs.size()) AppItemIndex = r.ConvPosition;
  PublishApp();
  EnableSwapBtn();
  RefreshPending = true;
  return true;
}

void TToolboxSelection::SwitchIpxForm(bool useOUI) {
  UseOUI = useOUI;
  // Only the address texts change form, not the order of the entries, so the old positions still
  // name the same stations. The conversation list can stay, as its texts do not depend on this
  // form.
  const int source = SourceIndex;
  FillSourceBox();
  if (source >= 0 && source < SourceCount) SourceIndex = source;
  PublishSource();
  const int target = TargetIndex;
  FillTargetBox(SourceIndex);
  if (target >= 0 && size_t(target) < TargetPeers.size()) TargetIndex = target;
  PublishTarget();
}

void TToolboxSelection::GetNetDst() {
  // The one-way test of this very choice decides the reverse side.
  EnableSwapBtn();
  const TChosenConversation c = Chosen();
  FwdPeer = c.Peer;
  FwdConv = c.Conv;
  // Until a way back is found, the reverse side equals the forward side, so one-way traffic still
  // leaves valid values here. SelSource must already be current.
  SelDest = SelSource;
  RevPeer = FwdPeer;
  RevConv = FwdConv;
  const TReverseConversation& r = c.Reverse;
  if (!SwapEnabled || !r.Dest || r.Peer == NoLink) return;
  // The destination talks back; without a conversation back there is no
  // reply to this one, which is no one-way traffic.
  SelDest = r.Dest;
  RevPeer = r.Peer;
  RevConv = r.Conv;
}

void TToolboxSelection::HandOver(int64_t rangeFirst, int64_t rangeLast) {
  AppIndex = AppItemIndex;
  // The first frame is kept when the two ends conflict.
  const TFrameRange range = FitFrameRange(rangeFirst, rangeLast, TotalFrames, false);
  RangeFirst = range.First;
  RangeLast = range.Last;
  // Set before GetNetDst, which copies it to SelDest as the starting value.
  SelSource = SelectedNode();
  GetNetDst();
}

TAnalysisInput SelectedAnalysisInput(bool reverse) {
  // Reads the values of the last HandOver, not the lists, so a later choice has no effect until it
  // is handed over. For one-way traffic both directions give the same conversation.
  TAnalysisInput in = reverse ? AnalysisInputFor(SelDest, RevPeer, RevConv, RangeFirst, RangeLast)
                              : AnalysisInputFor(SelSource, FwdPeer, FwdConv, RangeFirst, RangeLast);
  in.OneWay = OneWay;
  return in;
}

void ResetToolboxSelection() {
  ToolboxSelection.Reset();
  // These would otherwise keep pointing at nodes and records of the old trace. The texts are
  // cleared too, or a change handler could take an equal text in the next trace for a repeated
  // choice.
  SelSource = nullptr;
  SelDest = nullptr;
  FwdPeer = NoLink;
  RevPeer = NoLink;
  FwdConv = NoLink;
  RevConv = NoLink;
  SourceText.clear();
  DestText.clear();
  AppText.clear();
}
