#pragma once
// The toolbox's choice of one conversation, without widgets: the Source,
// Destination and Protocol/App lists built from the network tree, their
// preselection from handed-over texts, the change handlers, the swap of both
// ends, the one-way test, the frame range and the hand-over of the selection
// to the analysis windows. The window mirrors the lists and the selected
// entries in its combo boxes.
//
// The selection variables it writes (SelSource, SelDest, FwdPeer, RevPeer,
// FwdConv, RevConv, AppIndex, RangeFirst, RangeLast, SourceText, DestText,
// AppText, OneWay) are the transaction analysis' globals; nothing else
// writes them, and the measuring windows read them through
// SelectedAnalysisInput.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/Analyze.h"
#include "engine/TraceModel.h"

// Appends the name of an ICMP message (type in the low byte of typeCode, code
// in the high byte) and, for types other than echo and echo reply, " (pkt "
// packetNumber ")"; with wrap the whole is appended as " (" ... ")".
void AppendIcmpTypeText(uint16_t typeCode, std::string& text, bool wrap, int32_t packetNumber);
// The name alone, "" for a pair without one.
const char* IcmpTypeName(uint8_t type, uint8_t code);

// The number an ICMP message shows after "(pkt ": an error record inserted
// into another conversation shows the frame it quotes, any other message its
// own frame number.
int32_t IcmpPacketNumber(const TPacket& packet);

// Protocol/App entry text of a conversation; swapped puts the destination
// port or socket first.
std::string ConversationText(const TTransHead& conversation, bool swapped);

// Address text of a list entry for a station of the family: IP dotted, IPX
// without leading zeros, in the vendor form when useOUI.
std::string StationText(uint8_t family, const TNetAddress& address, bool useOUI);

// Protocols whose transactions the decoder tells apart by their ports.
bool KeyedByPorts(uint8_t protocol);

// The same conversation seen from the other end: the destination's node, its
// peer back to the source and, there, the transaction with the swapped ports
// (for protocols keyed by ports) or with the same code. Positions are those
// of the entries in the destination's lists; NoLink / -1 where missing.
struct TReverseConversation {
  TNetStationNode* Dest = nullptr;
  int32_t Peer = NoLink;
  int32_t PeerPosition = -1;
  int32_t Conv = NoLink;
  int32_t ConvPosition = -1;
  bool Found() const { return Dest && Peer != NoLink && Conv != NoLink; }
};
TReverseConversation FindReverseConversationOf(const TNetStationNode* source, int32_t fwdPeer, int32_t fwdConv);

// The conversation of the current entries from both ends: the Source
// entry's node, the Destination entry's peer, the Protocol/App entry's
// conversation and that conversation seen from the destination.
struct TChosenConversation {
  TNetStationNode* Source = nullptr;
  int32_t Peer = NoLink;
  int32_t Conv = NoLink;
  TReverseConversation Reverse;
};

// The frame range two spin edits may hold: both within 1..totalFrames and
// first <= last. The bound being edited gives way: with keepLast the first
// frame is pulled down to the last, otherwise the last up to the first.
struct TFrameRange {
  int32_t First = 1;
  int32_t Last = 1;
  bool operator==(const TFrameRange&) const = default;
};
TFrameRange FitFrameRange(int64_t first, int64_t last, int32_t totalFrames, bool keepLast);

// The texts a hand-over leaves for the next refill.
struct TPreselectionTexts {
  std::string Source, SourceOUI;
  std::string Client, ClientOUI;
  std::string Server, ServerOUI;
  std::string App;
};

class TToolboxSelection {
 public:
  // Source list: entry i stands for SourceNodes[i].
  std::vector<std::string> SourceTexts;
  std::vector<TNetStationNode*> SourceNodes;
  int32_t SourceCount = 0;
  int SourceIndex = -1;
  // Destination list of the selected source: entry i is TargetPeers[i].
  std::vector<std::string> TargetTexts;
  std::vector<int32_t> TargetPeers;
  int TargetIndex = -1;
  // Protocol/App list of the selected pair: entry i is AppConvs[i].
  std::vector<std::string> AppTexts;
  std::vector<int32_t> AppConvs;
  int AppItemIndex = -1;

  bool UseOUI = true;       // IPX addresses in the vendor form
  bool CascadeFill = true;  // SourceBoxChange refills the other two lists
  bool SwapEnabled = false;
  // Counts Reset calls: a window that filled its lists under another count
  // holds texts of a trace that is gone.
  uint32_t Generation = 0;

  // Drops every list and the selection (a new trace frees the nodes).
  void Reset();

  void FillSourceBox();
  void FillTargetBox(int sourceIndex);
  void FillAppBox(int sourceIndex, bool swapped);
  // The one-way test: OneWay and SwapEnabled.
  void EnableSwapBtn();
  // The selected entry moves from index on to the first entry equal to
  // wanted; without one the last entry stays selected.
  static void MatchText(const std::vector<std::string>& entries, int& index, const std::string& wanted);

  // Rebuilds all three lists and applies the texts. True when a source or
  // client text was given: the caller empties the six address texts and
  // runs ConsumePreselection.
  bool Refill(const TPreselectionTexts& texts);
  // The source change that follows a preselection, without refilling.
  void ConsumePreselection();

  // Change handlers: true when the choice really changed (RefreshPending is
  // then raised and a timeline pass is due).
  bool SourceBoxChange(int index);
  bool TargetBoxChange(int index);
  bool AppBoxChange(int index);

  // Shows the conversation from its other end; false while the swap is
  // disabled. A destination that is no source only asks for a pass.
  bool Swap();
  // The IPX address form switch: both address lists rebuilt in place.
  void SwitchIpxForm(bool useOUI);

  // Forward and reverse peer and conversation of the current entries.
  void GetNetDst();
  // Everything an analysis window needs: AppIndex, the range, SelSource,
  // then GetNetDst.
  void HandOver(int64_t rangeFirst, int64_t rangeLast);

  TNetStationNode* SelectedNode() const;
  int32_t SelectedPeer() const;
  int32_t SelectedConv() const;
  // The one place the entries are resolved into conversations: the
  // hand-over stores it, the timeline draws it.
  TChosenConversation Chosen() const;

 private:
  void PublishSource();
  void PublishTarget();
  void PublishApp();
};

extern TToolboxSelection ToolboxSelection;

// The analysis input of the selection as it stands (reverse: the same
// conversation seen from the destination) over its frame range, with every
// switch off and OneWay as the one-way test left it. A window sets the
// switches it needs on the copy.
TAnalysisInput SelectedAnalysisInput(bool reverse = false);

// Before a trace is read (or probed): the toolbox's lists and every
// selection variable that points into the model are dropped.
void ResetToolboxSelection();
