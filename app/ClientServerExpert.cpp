/*
 * Turns the conversations of the trace into grid rows with client, server, counts, times,
 * throughputs and the problem columns A to I. UpdateServerGrid builds a reverse index and walks
 * the source stations; AddConversationRows runs the analyses and feeds plain figures to
 * BuildServerRow, which decides texts and flags. Columns 18 to 21 lie past the displayed ones and
 * keep raw addresses and DLC labels for renaming, selection and the popup. Events are pumped
 * during a run, so FAnalyzing and FSorting turn away handlers that arrive in between. Selecting a
 * row fills the Presel globals for the toolbox.
 */
#include "app/ClientServerExpert.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QResizeEvent>
#include <QStyle>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <functional>

#include "app/DlcErrorExpert.h"
#include "app/Main.h"
#include "app/Program.h"
#include "app/Progress.h"
#include "engine/Analyze.h"
#include "engine/CommonData.h"
#include "engine/Ports.h"
#include "engine/ProcessNet.h"
#include "engine/Trace.h"
#include "library/global/OrvoGlobal.h"
#include "library/PassingWindow.h"
#include "library/QtConvert.h"
#include "library/SuperStringGrid.h"
#include "platform/EventPump.h"
#include "platform/Numbers.h"
#include "app/analysis/ToolboxSelection.h"

TClientServerExpertView* ClientServerExpertView = nullptr;

namespace {


// Protocols for which columns E and F are counted. For others both cells stay blank and add
// nothing to the totals.
bool IsTcpOrIpxTransport(uint8_t p) {
  return p == pcTcp || p == pcNcp || p == pcSpx || p == pcSpxII || p == pcPBurst;
}

// Both limits must be met before a throughput is worked out, because a few frames or a very short
// span give no usable rate. ThroughputK divides by Duration and leaves this check to its callers.
bool HasFigure(const TCSRun& run) { return run.Frames >= kMinFigureFrames && run.Duration >= kMinFigureSpanUs; }

// Duration is in microseconds and a K is 1000 bytes. For example, 2,500,000 bytes in 5,000,000 us
// are 500,000 bytes per second, giving 500.
double ThroughputK(const TCSRun& run) { return double(run.ThroughputBytes) / (run.Duration / 1000000.0) / 1000.0; }

std::string PortName(uint16_t port) {
  bool known = false;
  std::string s;
  // The known flag is not looked at; whatever text PortToName leaves in s is used.
  PortToName(port, known, s);
  return s;
}

}  // namespace

// ---------------------------------------------------------------------------
// Row builder

TCSRules CurrentCSRules() {
  // Copies the settings into one value, so an analysis that takes it at the start judges its rows
  // by the same limits even if a global changes while events are pumped.
  TCSRules r;
  r.LowThroughput = EnableCSLowThroughput;
  r.LowThroughputLimit = ThresholdCSLowThroughput;
  r.SlowResponse = EnableCSSlowResponseTime;
  r.SlowResponseMs = ThresholdCSSlowResponseTime;
  r.BusyNetwork = EnableCSBusyNetwork;
  r.BusySensitivity = ThresholdCSBusyNetwork;
  r.InefficientClient = EnableCSInefficientClient;
  r.InefficientSensitivity = ThresholdCSInefficientClient;
  r.NcpRetransmission = EnableNCPTransportRetransmission;
  r.SpxRetransmission = EnableSPXTransportRetransmission;
  r.TcpRetransmission = EnableTCPTransportRetransmission;
  r.IpxLocalRouting = EnableIPXLocalRouting;
  r.IpLocalRouting = EnableIPLocalRouting;
  r.TcpZeroWindow = EnableTCPZeroWindow;
  r.TcpReset = EnableTCPResetConnection;
  r.Icmp = EnableICMP;
  return r;
}

// Column C compares the average response with this multiple of the fastest one. A smaller factor
// flags sooner: with a minimum of 2 ms, setting 1 needs an average above 60 ms, setting 3 one
// above 10 ms, and other settings one above 20 ms.
double BusyNetworkFactor(uint16_t s) { return s == 1 ? 30.0 : s == 3 ? 5.0 : 10.0; }
// Upper limits for column D: client frames per server frame here, average bytes per frame below.
// Larger limits let more rows qualify, so setting 3 flags more readily than setting 1.
double InefficientRatioLimit(uint16_t s) { return s == 1 ? 1.25 : s == 3 ? 2.0 : 1.5; }
double InefficientSizeLimit(uint16_t s) { return s == 1 ? 100.0 : s == 3 ? 500.0 : 200.0; }

std::string FormatFigure3(double x) {
  return " " + FormatFixed(x, 3);
}

// Puts the client's port first, which is the source port if the conversation opened with a
// request. The result is also a search key: HandOverAppText rebuilds it and compares it with the
// cell, so both must be made by this function.
std::string ProtocolText(uint8_t protocol, uint16_t srcPort, uint16_t dstPort, bool requestFirst) {
  const uint16_t first = requestFirst ? srcPort : dstPort;
  const uint16_t second = requestFirst ? dstPort : srcPort;
  const std::string name = ProtocolName(protocol);
  if (protocol == pcTcp || protocol == pcUdp) return name + "/" + PortName(first) + "<->" + PortName(second);
  if (protocol == pcIcmp) return name + " Echo (Ping)";
  // Relies on the numeric order of the protocol constants: values below pcNcp get the bare name,
  // pcNcp up to pcIpxOther get the IPX socket pair, and higher ones an empty text. TCP, UDP and
  // ICMP must be handled before this.
  if (protocol < pcNcp) return name;
  if (protocol <= pcIpxOther)
    return "IPX (Socket " + IpxSocketName(first) + "<->" + IpxSocketName(second) + ")/" + name;
  return "";
}

TCSRow BuildServerRow(const TCSRowInput& in, const TCSRules& rules) {
  TCSRow row;
  auto& c = row.Cells;
  const TCSRun none;
  // A missing reverse run is replaced by a default one, so the sums below need no special case.
  const TCSRun& rev = in.HasReverse ? in.Reverse : none;
  // Forward means the direction of the conversation record, not client to server. If the record
  // opened with a reply, its source is the server, so Forward becomes s2c and the reverse run
  // becomes c2s.
  const TCSRun& c2s = in.RequestFirst ? in.Forward : rev;
  const TCSRun& s2c = in.RequestFirst ? rev : in.Forward;
  const bool c2sRun = in.RequestFirst || in.HasReverse;
  const bool s2cRun = !in.RequestFirst || in.HasReverse;

  c[11] = ProtocolText(in.Protocol, in.SrcPort, in.DstPort, in.RequestFirst);

  auto flag = [&](int i) {
    c[size_t(i)] = kFlagMark;
    row.Totals[size_t(i)] += 1;
  };

  // Response time, B and C.
  if (in.RequestFirst && in.LatencyCount > 0) {
    const double avgUs = in.LatencySum / in.LatencyCount;
    const double avgMs = avgUs / 1000.0;
    c[15] = FormatFigure3(avgMs);
    // The average is shown from the first sample on, but B and C need enough samples for a
    // judgement.
    if (in.LatencyCount >= kMinFigureFrames) {
      if (rules.SlowResponse && avgMs >= rules.SlowResponseMs) flag(1);
      // Both sides are in microseconds, unlike the check above, which is in milliseconds. A busy
      // reply seen in the latency run sets the flag without the comparison.
      if (rules.BusyNetwork && (in.LatencyMin * BusyNetworkFactor(rules.BusySensitivity) < avgUs || in.NcpBusySeen))
        flag(2);
    }
  } else {
    c[15] = "-";
  }

  // Packets and bytes.
  int64_t frames = 0, bytes = 0;
  // 1 selects client to server, 2 server to client, and other values the sum of both. The first
  // two must go through c2s and s2c, since Forward alone does not say who the client is.
  if (in.PacketsBytes == 1) {
    frames = c2s.Frames, bytes = c2s.Bytes;
  } else if (in.PacketsBytes == 2) {
    frames = s2c.Frames, bytes = s2c.Bytes;
  } else {
    frames = int64_t(in.Forward.Frames) + rev.Frames;
    bytes = in.Forward.Bytes + rev.Bytes;
  }
  c[12] = FormatCount(frames);
  c[13] = FormatCount(bytes);

  // Event counts E to I.
  const uint8_t p = in.Protocol;
  auto count = [&](int i, int64_t n, bool counted, bool shown) {
    if (!counted || n <= 0) return;
    row.Totals[size_t(i)] += n;
    if (shown) c[size_t(i)] = FormatCount(n);
  };
  if (IsTcpOrIpxTransport(p)) {
    const bool retransOn = p == pcTcp ? rules.TcpRetransmission
                           : (p == pcSpx || p == pcSpxII) ? rules.SpxRetransmission
                                                          : rules.NcpRetransmission;
    count(4, int64_t(in.Forward.Retransmits) + rev.Retransmits, true, retransOn);
    const bool routingOn = p == pcTcp ? rules.IpLocalRouting : rules.IpxLocalRouting;
    count(5, int64_t(in.Forward.LocallyRouted) + rev.LocallyRouted, true, routingOn);
  }
  if (p == pcTcp) {
    count(6, int64_t(in.Forward.ZeroWindows) + rev.ZeroWindows, rules.TcpZeroWindow, true);
    count(7, int64_t(in.Forward.Resets) + rev.Resets, rules.TcpReset, true);
  }
  // Outside the protocol tests above, so ICMP errors are counted for every protocol.
  count(8, int64_t(in.Forward.IcmpErrors) + rev.IcmpErrors, rules.Icmp, true);

  // Throughputs.
  c[16] = c2sRun && HasFigure(c2s) ? FormatFigure3(ThroughputK(c2s)) : "-";
  c[17] = s2cRun && HasFigure(s2c) ? FormatFigure3(ThroughputK(s2c)) : "-";

  // A and D.
  if (in.RequestFirst && in.HasReverse && in.SrcPort != 21 && in.DstPort != 21 && HasFigure(s2c)) {
    // The rate is rounded to a whole number before the comparison, so with a limit of 10 a rate of
    // 10.4 is still flagged.
    if (rules.LowThroughput && RoundHalfEven(ThroughputK(s2c)) <= rules.LowThroughputLimit) flag(0);
    const bool dProtocol = p == pcTcp || p == pcUdp || p == pcNcp || p == pcSpx || p == pcSpxII || p == pcNetBios ||
                           p == pcSmb || p == pcPBurst;
    if (rules.InefficientClient && dProtocol) {
      // Looks for a client sending about one small frame for each server frame. At setting 1, 120
      // client frames to 100 server frames give 1.2, which lies within 1.0 to 1.25, and the row is
      // flagged if frames average 100 bytes or less. The division depends on HasFigure(s2c) ruling
      // out zero frames, so kMinFigureFrames must stay above zero.
      const double ratio = double(c2s.Frames) / double(s2c.Frames);
      // The size is averaged over both directions as the server-to-client run counted them, so
      // small client frames pull it down.
      const double perFrame = double(s2c.Bytes + s2c.RevBytes) / double(int64_t(s2c.Frames) + s2c.RevFrames);
      if (ratio >= 1.0 && ratio <= InefficientRatioLimit(rules.InefficientSensitivity) &&
          perFrame <= InefficientSizeLimit(rules.InefficientSensitivity))
        flag(3);
    }
  }

  // The runs can cover different spans, so the longest one is shown. A missing reverse counts as
  // zero.
  row.Duration = std::max({in.LatencyDuration, in.Forward.Duration, in.HasReverse ? in.Reverse.Duration : 0.0});
  c[14] = FormatTimeUs(row.Duration);
  return row;
}

std::string TotalConversationsText(int64_t rows) {
  if (rows <= 0) return "";
  return FormatCount(rows) + (rows == 1 ? " Conversation Analyzed" : " Conversations Analyzed");
}

std::string ServerGridHeader(int col, int packetsBytes) {
  static const char* const fixed[kServerGridCols] = {
      "A", "B", "C", "D", "E", "F", "G", "H", "I", "Client", "Server", "Protocol/Application", "", "", "Duration",
      "Resp Time (ms)", "Clt->Svr Thput*", "Clt<-Svr Thput*"};
  static const char* const dir[3] = {"Clt<->Svr", "Clt->Svr", "Clt<-Svr"};
  // Columns 12 and 13 have blank entries in the table because their titles depend on the
  // direction. Column 12 with packetsBytes 2 gives "Pkts Clt<-Svr"; a value outside 0 to 2, such
  // as -1 from an empty combo box, falls back to both directions.
  if (col < 0 || col >= kServerGridCols) return "";
  const char* d = dir[packetsBytes >= 0 && packetsBytes <= 2 ? packetsBytes : 0];
  if (col == 12) return std::string("Pkts ") + d;
  if (col == 13) return std::string("Bytes ") + d;
  return fixed[col];
}

std::array<std::string, 9> TotalLines(const std::array<int64_t, 9>& t) {
  static const char* const captions[9] = {
      "A = Low Server to Client Throughput - ", "B = Slow Response Time - ", "C = Busy Network or Server - ",
      "D = Inefficient Client - ",             "E = # of Transport Retransmissions - ",
      "F = # of Pkts In/Out Same Router Port - ", "G = # of TCP Zero Windows - ", "H = # of TCP Resets - ",
      "I = # of ICMP Error Reports - "};
  std::array<std::string, 9> lines;
  // The captions stand in the order of the Totals slots, so slot 0 is A and slot 8 is I.
  // Reordering one without the other would mislabel the figures.
  for (size_t i = 0; i < 9; ++i) lines[i] = captions[i] + FormatCount(t[i]);
  return lines;
}

// ---------------------------------------------------------------------------
// Reverse conversation

size_t TReverseIndex::TPeerHash::operator()(const TPeerKey& k) const {
  // The station counts by its pointer, not its address bytes, so the index is valid only while the
  // tree nodes stay where they are. The length goes in before the bytes, and the final shift
  // brings high bits down into the low ones.
  uint64_t h = reinterpret_cast<uintptr_t>(k.Station) * 0x9E3779B97F4A7C15ull;
  h ^= k.To.Size();
  for (size_t i = 0; i < k.To.Size(); ++i) h = (h ^ k.To.Bytes[i]) * 0x100000001B3ull;
  return size_t(h ^ (h >> 29));
}

size_t TReverseIndex::TTransHash::operator()(const TTransKey& k) const {
  // The shifted fields overlap in places. That can cost a hash collision but not a wrong hit,
  // since the lookup still compares whole keys.
  const uint64_t h = (uint64_t(uint32_t(k.Peer)) << 24 ^ uint64_t(k.Protocol) << 56 ^ uint64_t(k.SrcPort) << 16 ^
                      k.DstPort) * 0x9E3779B97F4A7C15ull;
  return size_t(h ^ (h >> 31));
}

// Walks stations, peers and conversations once, so that finding a reverse conversation later takes
// two hash lookups instead of list walks. It must be run again when the trace data changes,
// because it stores list indexes and node pointers.
void TReverseIndex::Build() {
  FPeers.clear();
  FTrans.clear();
  const int32_t peerLimit = ObjectList.NetPeers.Count();
  const int32_t transLimit = ObjectList.TransHeads.Count();
  NetTree.InOrder([&](const TNetStationNode& s) {
    // No chain can be longer than the list it lives in, so this limit ends the walk even if the
    // links form a loop.
    int32_t guard = peerLimit;
    for (int32_t p = s.FirstPeer; guard-- > 0;) {
      const TNetPeer* peer = ObjectList.NetPeers.Find(p);
      if (!peer || peer->FAddress.Empty()) break;
      // If a station has two peers with the same address, the later one in the chain replaces the
      // earlier.
      FPeers[TPeerKey{&s, peer->FAddress}] = p;
      int32_t tguard = transLimit;
      for (int32_t t = peer->FFirstTrans; tguard-- > 0;) {
        const TTransHead* head = ObjectList.TransHeads.Find(t);
        if (!head) break;
        // The peer index already stands for the pair of stations, so the protocol and the ports
        // complete the key.
        FTrans[TTransKey{p, head->FProtocol, head->FSrcPort, head->FDstPort}] = t;
        t = head->FNext;
      }
      p = peer->FNext;
    }
  });
}

int32_t TReverseIndex::Peer(const TNetStationNode* station, const TNetAddress& to) const {
  const auto it = FPeers.find(TPeerKey{station, to});
  return it == FPeers.end() ? NoLink : it->second;
}

int32_t TReverseIndex::Trans(int32_t peer, uint8_t protocol, uint16_t srcPort, uint16_t dstPort) const {
  const auto it = FTrans.find(TTransKey{peer, protocol, srcPort, dstPort});
  return it == FTrans.end() ? NoLink : it->second;
}

// Goes from the forward peer to its station, from there to the peer record pointing back at the
// source, and then to the conversation with the ports swapped: 1025 to 80 is looked up as 80 to
// 1025. rev is written only when every step succeeds.
bool FindReverseConversation(const TReverseIndex& index, const TAnalysisInput& fwd, TAnalysisInput& rev) {
  const TNetPeer* fwdPeer = ObjectList.NetPeers.Find(fwd.Peer);
  const TTransHead* fwdConv = ObjectList.TransHeads.Find(fwd.Conv);
  if (!fwd.Source || !fwdPeer || !fwdConv) return false;
  const TNetStationNode* dest = NetTreeFind(fwdPeer->FAddress.Data(), fwdPeer->FAddress.Size());
  if (!dest) return false;
  const int32_t revPeer = index.Peer(dest, fwd.Source->Address);
  if (revPeer == NoLink) return false;
  PumpEvents();
  const int32_t revConv = index.Trans(revPeer, fwdConv->FProtocol, fwdConv->FDstPort, fwdConv->FSrcPort);
  if (revConv == NoLink) return false;
  // Copying first keeps the modes, range and sample window of the forward run, so both directions
  // are measured alike. Only the three fields that name the conversation are then replaced.
  rev = fwd;
  rev.Source = dest;
  rev.Peer = revPeer;
  rev.Conv = revConv;
  return true;
}

// Finds the conversation behind a grid row by rebuilding the protocol text of each conversation
// from client to server and comparing it with the row's. The first match wins, and if the station,
// peer or conversation is not found the row's own text is returned.
std::string HandOverAppText(const std::string& client, const std::string& server, const std::string& rowText) {
  const TNetStationNode* station = NetTreeFind(reinterpret_cast<const uint8_t*>(client.data()), client.size());
  if (!station) return rowText;
  TNetAddress to;
  to.Assign(server);
  const TNetPeer* peer = ObjectList.NetPeers.Find(FindNetPeer(*station, to));
  if (!peer) return rowText;
  int32_t guard = ObjectList.TransHeads.Count();
  for (int32_t t = peer->FFirstTrans; guard-- > 0;) {
    const TTransHead* head = ObjectList.TransHeads.Find(t);
    if (!head) break;
    const TPacket* first = PacketList.Find(head->FFirstPacket);
    // The first packet decides which port is named first, as it does when the row is built;
    // another rule here would make the texts differ.
    const bool request = first && (first->FFlags & pkRequest) != 0;
    if (first && ProtocolText(head->FProtocol, head->FSrcPort, head->FDstPort, request) == rowText)
      return ConversationText(*head, false);
    t = head->FNext;
  }
  return rowText;
}

std::string DlcAddressText(const TStationNode* station) {
  if (!station) return "UNKNOWN";
  return StationLabel(station->Address, station->OUIIndex, true);
}

// ---------------------------------------------------------------------------
// The page

namespace {

// Fwd and Rev are relative to the source of the run that was made. For the reverse conversation,
// Frames therefore counts what the other station sent.
TCSRun TakeRun(const TAnalysisResult& a) {
  TCSRun r;
  r.Frames = a.FwdFrames;
  r.Bytes = a.FwdBytes;
  r.RevFrames = a.RevFrames;
  r.RevBytes = a.RevBytes;
  r.ThroughputBytes = a.ThroughputBytes;
  r.Duration = a.Duration;
  r.Retransmits = a.RetransmitCount;
  r.LocallyRouted = a.LocallyRoutedCount;
  r.ZeroWindows = a.ZeroWindowCount;
  r.Resets = a.ResetCount;
  r.IcmpErrors = a.IcmpErrorCount;
  return r;
}

// A legend memo: it asks for the width of its widest line and wraps, as a
// memo does, when the bar gives it less; the bar then grows to show every
// wrapped line.
class TLegendMemo : public QPlainTextEdit {
 public:
  using QPlainTextEdit::QPlainTextEdit;
  std::function<void()> OnLayout;

  QSize sizeHint() const override {
    const QFontMetrics fm(font());
    int widest = 0;
    for (const QString& line : toPlainText().split(QLatin1Char('\n')))
      widest = std::max(widest, fm.horizontalAdvance(line));
    // Everything beside the text that takes width: frame and margin on both sides, the cursor and
    // two spare pixels. Without it the widest line would wrap at its own hint.
    const int chrome = 2 * (frameWidth() + int(document()->documentMargin())) + cursorWidth() + 2;
    return {widest + chrome, QPlainTextEdit::sizeHint().height()};
  }
  // The height that shows every line as wrapped at the current width.
  int NeededHeight() const {
    double h = 0;
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) h += blockBoundingRect(b).height();
    return int(std::ceil(h)) + 2 * (frameWidth() + int(document()->documentMargin()));
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QPlainTextEdit::resizeEvent(event);
    if (OnLayout) OnLayout();
  }
};

TLegendMemo* MakeMemo(QWidget* parent, const char* name) {
  auto* m = new TLegendMemo(parent);
  m->setObjectName(QLatin1String(name));
  m->setReadOnly(true);
  m->setFrameShape(QFrame::NoFrame);
  m->setBackgroundRole(QPalette::Button);
  m->viewport()->setAutoFillBackground(false);
  // With no scroll bars, text that does not fit would be out of reach, so the bar's height has to
  // follow NeededHeight.
  m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  // Four lines fill the bar: no margin around them.
  m->document()->setDocumentMargin(0);
  return m;
}

void SetMemoLines(QPlainTextEdit* memo, const std::vector<std::string>& lines) {
  QStringList list;
  for (const auto& l : lines) list << Latin1(l);
  memo->setPlainText(list.join(QLatin1Char('\n')));
  // The size hint depends on the text, so the layout has to be told to ask again.
  memo->updateGeometry();
  // New text can wrap to more lines without the memo changing size, in which case resizeEvent
  // would not report it.
  if (auto* legend = dynamic_cast<TLegendMemo*>(memo); legend && legend->OnLayout) legend->OnLayout();
}

constexpr int kLegendBarHeight = 56;

}  // namespace

TClientServerExpertView::TClientServerExpertView(TMainForm* mainForm, QWidget* page)
    : QObject(page), FMainForm(mainForm) {
  setObjectName(QStringLiteral("ClientServerExpertView"));
  // The controls come first: InitServerGrid reads the combo box and fills the grid. The timer is
  // only set up here and runs during an analysis.
  BuildControls(page);
  Timer100ms.setInterval(100);
  connect(&Timer100ms, &QTimer::timeout, this, [this] { Timer100msTimer(); });
  InitServerGrid();
}

void TClientServerExpertView::BuildControls(QWidget* page) {
  auto* pageLayout = new QVBoxLayout(page);
  pageLayout->setContentsMargins(0, 0, 0, 0);
  pageLayout->setSpacing(0);

  CSPanel = new QWidget(page);
  CSPanel->setObjectName(QStringLiteral("CSPanel"));
  CSPanel->installEventFilter(this);
  pageLayout->addWidget(CSPanel);
  NoCSPackets = new QLabel(QStringLiteral("(No IP or IPX packets in trace file.)"), page);
  NoCSPackets->setObjectName(QStringLiteral("NoCSPackets"));
  static_cast<QLabel*>(NoCSPackets)->setAlignment(Qt::AlignCenter);
  NoCSPackets->hide();
  pageLayout->addWidget(NoCSPackets);

  auto* panelLayout = new QVBoxLayout(CSPanel);
  panelLayout->setContentsMargins(0, 0, 0, 0);
  panelLayout->setSpacing(0);

  auto* top = new QWidget(CSPanel);
  top->setObjectName(QStringLiteral("CSTopBar"));
  top->setFixedHeight(49);
  panelLayout->addWidget(top);

  Label12 = new QLabel(QStringLiteral("Sort by"), top);
  Label12->setObjectName(QStringLiteral("Label12"));
  Label12->setGeometry(8, 4, 120, 15);
  Top10ComboBox = new QComboBox(top);
  Top10ComboBox->setObjectName(QStringLiteral("Top10ComboBox"));
  Top10ComboBox->setGeometry(8, 20, 210, 22);
  // The position of an item is the grid column it sorts by, as SortBtnClick uses the index
  // directly. Item 9, "Client", is column 9, so items and columns must keep the same order.
  for (const char* item :
       {"A - Low Svr-to-Clt Thput Checked", "B - Slow Response Time Checked", "C - Busy Network or Svr Checked",
        "D - Inefficient Client Checked", "E - # of Transport Retransmissions", "F - # of Pkts In/Out Router Port",
        "G - # of TCP Zero Windows", "H - # of TCP Resets", "I - # of ICMP Error Reports", "Client", "Server",
        "Protocol/Application", "Packets", "Bytes", "Duration", "Response Time", "Clt -> Svr Throughput",
        "Clt <- Svr Throughput"})
    Top10ComboBox->addItem(QLatin1String(item));
  sortAscending = new QRadioButton(QStringLiteral("Ascending"), top);
  sortAscending->setObjectName(QStringLiteral("sortAscending"));
  sortAscending->setGeometry(226, 6, 100, 18);
  sortDescending = new QRadioButton(QStringLiteral("Descending"), top);
  sortDescending->setObjectName(QStringLiteral("sortDescending"));
  sortDescending->setGeometry(226, 26, 100, 18);
  sortDescending->setChecked(true);
  Label17 = new QLabel(QStringLiteral("Packets && Bytes"), top);
  Label17->setObjectName(QStringLiteral("Label17"));
  Label17->setTextFormat(Qt::PlainText);
  Label17->setText(QStringLiteral("Packets & Bytes"));
  Label17->setGeometry(332, 4, 120, 15);
  PacketsBytesComboBox = new QComboBox(top);
  PacketsBytesComboBox->setObjectName(QStringLiteral("PacketsBytesComboBox"));
  PacketsBytesComboBox->setGeometry(332, 20, 120, 22);
  // The index is passed on as PacketsBytes, so 0, 1 and 2 must stay in this order.
  for (const char* item : {"Client <-> Server", "Client -> Server", "Client <- Server"})
    PacketsBytesComboBox->addItem(QLatin1String(item));
  PacketsBytesComboBox->setCurrentIndex(0);
  SmartNames = new QCheckBox(QStringLiteral("SmartNames"), top);
  SmartNames->setObjectName(QStringLiteral("SmartNames"));
  SmartNames->setGeometry(460, 6, 105, 18);
  SmartNames->setChecked(true);
  ShowIPXOUI = new QCheckBox(QStringLiteral("Show IPX Node by OUI"), top);
  ShowIPXOUI->setObjectName(QStringLiteral("ShowIPXOUI"));
  ShowIPXOUI->setGeometry(460, 26, 105, 18);
  // Wider where the font needs it; the copy button keeps to the right end.
  for (QCheckBox* box : {SmartNames, ShowIPXOUI})
    box->resize(std::max(box->width(), box->sizeHint().width()), box->height());
  ShowIPXOUI->setChecked(true);
  CopyToClipboardBtn = new QToolButton(top);
  CopyToClipboardBtn->setObjectName(QStringLiteral("CopyToClipboardBtn"));
  CopyToClipboardBtn->setToolTip(QStringLiteral("Copy selected portion of table to clipboard"));
  CopyToClipboardBtn->setIcon(QApplication::style()->standardIcon(QStyle::SP_FileDialogDetailedView));
  CopyToClipboardBtn->setGeometry(569, 12, 25, 25);

  ServerGrid = new TSuperStringGrid(CSPanel);
  ServerGrid->setObjectName(QStringLiteral("ServerGrid"));
  ServerGrid->SetFixedCols(0);
  ServerGrid->SetOptions(TGridOptions(goFixedVertLine) | goFixedHorzLine | goVertLine | goHorzLine | goRangeSelect |
                         goDrawFocusSelected | goColSizing);
  ServerGrid->SetDefaultColWidth(10);
  ServerGrid->SetAutoWidth(false);
  QFont fixedFont(QStringLiteral("Liberation Sans"));
  fixedFont.setPixelSize(11);
  ServerGrid->SetFixedFont(fixedFont);
  panelLayout->addWidget(ServerGrid, 1);

  auto* bottom = new QWidget(CSPanel);
  bottom->setObjectName(QStringLiteral("CSBottomBar"));
  bottom->setFixedHeight(kLegendBarHeight);
  auto* bottomLayout = new QHBoxLayout(bottom);
  bottomLayout->setContentsMargins(4, 1, 4, 1);
  TotalConversations = new QLabel(QStringLiteral("0 Conversations Analyzed."), bottom);
  TotalConversations->setObjectName(QStringLiteral("TotalConversations"));
  TotalConversations->setTextFormat(Qt::PlainText);
  TLegendMemo* memos[3] = {MakeMemo(bottom, "Memo2"), MakeMemo(bottom, "Memo3"), MakeMemo(bottom, "Memo4")};
  Memo2 = memos[0];
  Memo3 = memos[1];
  Memo4 = memos[2];
  bottomLayout->addWidget(TotalConversations);
  for (TLegendMemo* m : memos) {
    bottomLayout->addWidget(m);
    // After the layout has given every memo its width: a height set while
    // the bar lays its memos out would leave the later ones at the old one.
    m->OnLayout = [bottom, memos] {
      // With bottom as the context object, a queued call is dropped if the bar is destroyed before
      // it runs.
      QMetaObject::invokeMethod(
          bottom,
          [bottom, memos] {
            int need = 0;
            for (const TLegendMemo* memo : memos) need = std::max(need, memo->NeededHeight());
            const QMargins margins = bottom->layout()->contentsMargins();
            // The bar grows for wrapped text but does not go below its normal height. A need of 70
            // with margins of 1 and 1 gives 72, while a need of 40 stays at 56.
            const int height = std::max(kLegendBarHeight, need + margins.top() + margins.bottom());
            // A new height can resize the memos and queue this again; the round ends once the
            // height comes out unchanged.
            if (bottom->minimumHeight() != height || bottom->maximumHeight() != height) bottom->setFixedHeight(height);
          },
          Qt::QueuedConnection);
    };
  }
  SetMemoLines(Memo4, {"", "", "* Throughput in KBytes/Second", "- = Insufficient Data"});
  panelLayout->addWidget(bottom);

  CSPopUp = new QMenu(page);
  CSPopUp->setObjectName(QStringLiteral("CSPopUp"));
  Toolbox1 = CSPopUp->addAction(QStringLiteral("&Quendarix ToolBox"));
  Toolbox1->setObjectName(QStringLiteral("Toolbox1"));
  Divider1 = CSPopUp->addSeparator();
  Divider1->setObjectName(QStringLiteral("Divider1"));
  Divider1->setVisible(false);
  DLCAddressis1 = CSPopUp->addAction(QStringLiteral("DLC Address is"));
  DLCAddressis1->setObjectName(QStringLiteral("DLCAddressis1"));
  DLCAddressis1->setVisible(false);

  // Handlers.
  connect(Top10ComboBox, &QComboBox::activated, this, [this] { Top10ComboBoxChange(Top10ComboBox); });
  connect(sortAscending, &QRadioButton::clicked, this, [this] { SortBtnClick(sortAscending); });
  connect(sortDescending, &QRadioButton::clicked, this, [this] { SortBtnClick(sortDescending); });
  connect(PacketsBytesComboBox, &QComboBox::activated, this,
          [this] { PacketsBytesComboBoxChange(PacketsBytesComboBox); });
  connect(SmartNames, &QCheckBox::clicked, this, [this] { SmartNamesClick(SmartNames); });
  connect(ShowIPXOUI, &QCheckBox::clicked, this, [this] { SmartNamesClick(ShowIPXOUI); });
  connect(CopyToClipboardBtn, &QToolButton::clicked, this, [this] { CopyServerGrid(); });
  connect(Toolbox1, &QAction::triggered, this, [this] { Toolbox1Click(Toolbox1); });
  connect(ServerGrid->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this] { ServerGridClick(ServerGrid); });
  // Clicking the cell that is already current causes no currentChanged, so clicks are connected as
  // well. The row is then handed over again.
  connect(ServerGrid, &QTableView::clicked, this, [this] { ServerGridClick(ServerGrid); });
  ServerGrid->OnDblClick = [this](TSuperStringGrid* grid) { ServerGridDblClick(grid); };
  // Mouse presses in a table view go to its viewport, so a filter on the grid itself would miss
  // them.
  ServerGrid->viewport()->installEventFilter(this);

  ServerGrid->OnGetCellFont = [](TSuperStringGrid*, QFont& font, QColor&, int col, int row) {
    if (row > 0 && col >= 0 && col <= 3) font.setFamily(QStringLiteral("Wingdings"));
  };
  ServerGrid->OnDrawCell = [](TSuperStringGrid* grid, QPainter& canvas, int col, int row, const QRect&,
                              TGridDrawState) {
    if (row <= 0) return;
    const QString& text = grid->Cells(col, row);
    // The grid hands over the text's rectangle; the marks go by the cell's.
    const QRect cellRect = grid->CellRect(col, row);
    if (col <= 3) {
      if (text.isEmpty() || !CheckBitmap || CheckBitmap->isNull()) return;
      TRect bmp{0, 0, CheckBitmap->width() - 1, CheckBitmap->height() - 1};
      // QRect's right and bottom are inclusive, hence the added one: a cell at x 10 with width 20
      // has right() 29 and an edge at 30.
      const TRect cell{cellRect.left(), cellRect.top(), cellRect.right() + 1, cellRect.bottom() + 1};
      CenterRect(bmp, cell);
      canvas.drawPixmap(QPoint(bmp.Left, bmp.Top), *CheckBitmap,
                        QRect(0, 0, CheckBitmap->width() - 1, CheckBitmap->height() - 1));
      return;
    }
    // Highlights the figure that caused a flag: the server-to-client throughput in column 17 when
    // A in column 0 is set, and the response time in column 15 when B in column 1 is set.
    if ((col == 17 && !grid->Cells(0, row).isEmpty()) || (col == 15 && !grid->Cells(1, row).isEmpty())) {
      // The whole cell turns yellow; the figure stands at its top left.
      canvas.fillRect(cellRect, QColor(255, 255, 0));
      canvas.setFont(grid->font());
      canvas.setPen(grid->palette().color(QPalette::Text));
      canvas.drawText(cellRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
    }
  };
}

bool TClientServerExpertView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == CSPanel && event->type() == QEvent::Resize) {
    CSPanelResize(CSPanel);
  } else if (ServerGrid && watched == ServerGrid->viewport() && event->type() == QEvent::MouseButtonPress) {
    auto* me = static_cast<QMouseEvent*>(event);
    if (me->button() == Qt::RightButton) {
      ServerGridMouseDown(ServerGrid, me->button(), me->globalPosition().toPoint());
      return true;  // the right button leaves the selection where it was
    }
  }
  return QObject::eventFilter(watched, event);
}

void TClientServerExpertView::InitServerGrid() {
  ShowIPXOUI->setVisible(ProtocolStats[pfIpx].Frames != 0);
  {
    // Clears the sort choice without signals, since the rows about to come in are in tree order.
    const QSignalBlocker blocker(Top10ComboBox);
    Top10ComboBox->setCurrentIndex(-1);
  }
  FConversationRows = 0;
  FShownRows = 0;
  ServerGrid->ResetSort();
  // Header plus one blank row, which stays in place when no conversation is found.
  ServerGrid->SetRowCount(2);
  ServerGrid->SetFixedRows(1);
  ServerGrid->SetColCount(kServerGridCols);
  const int pb = PacketsBytesComboBox->currentIndex();
  for (int c = 0; c < kServerGridCols; ++c) ServerGrid->SetCells(c, 0, Latin1(ServerGridHeader(c, pb)));
  static const uint8_t align[kServerGridCols] = {kAlignCenter, kAlignCenter, kAlignCenter, kAlignCenter, kAlignCenter,
                                                 kAlignCenter, kAlignCenter, kAlignCenter, kAlignCenter, kAlignLeft,
                                                 kAlignLeft,   kAlignCenter, kAlignRight,  kAlignRight,  kAlignRight,
                                                 kAlignRight,  kAlignRight,  kAlignRight};
  for (int c = 0; c < kServerGridCols; ++c) ServerGrid->SetColAlignment(c, align[c]);
  // Goes past the displayed columns on purpose: ServerGridClick takes an empty column 18 to mean
  // that no conversation is there, so an old address must not remain.
  for (int c = 0; c < kServerGridDataCols; ++c) ServerGrid->SetCells(c, 1, QString());
  ServerGrid->AutoSizeColumns();
  FixFlagColumnWidths();
}

void TClientServerExpertView::FixFlagColumnWidths() {
  // The flag columns are as wide as the check mark (set here, not while painting).
  if (!CheckBitmap || CheckBitmap->isNull()) return;
  // One less than the bitmap's width, matching the part that OnDrawCell paints, and at least one
  // pixel.
  for (int c = 0; c <= 3; ++c) ServerGrid->SetColWidths(c, std::max(CheckBitmap->width() - 1, 1));
}

// Lets the grid catch up with rows whose cells were already written. The timer calls it, so the
// grid grows in batches and not once per conversation. With 25 rows shown and 40 found, the count
// becomes 41 and rows 26 to 40 turn white.
void TClientServerExpertView::GrowGrid() {
  if (FShownRows == FConversationRows) return;
  ServerGrid->SetRowCount(std::max(FConversationRows + 1, 2));
  for (int r = FShownRows + 1; r <= FConversationRows; ++r) ServerGrid->SetRowColor(r, QColor(255, 255, 255));
  FShownRows = FConversationRows;
}

void TClientServerExpertView::UpdateServerGrid(QObject* sender) {
  // Pumped events can bring a second request while a run or a sort is under way; it is dropped,
  // not queued.
  if (FAnalyzing || FSorting) return;
  if (ProtocolStats[pfIpx].Frames == 0 && ProtocolStats[pfIp].Frames == 0) {
    CSPanel->hide();
    NoCSPackets->show();
    return;
  }
  const TBusyGuard busy;
  FAnalyzing = true;
  // The view can be destroyed by an event handled during the run. After each pump this pointer
  // must be tested before a member is touched.
  QPointer<TClientServerExpertView> self(this);
  // Read before InitServerGrid cuts the grid down to two rows.
  const int rememberedRow = ServerGrid->Row();
  FTotals = {};
  NoCSPackets->hide();
  CSPanel->show();
  InitServerGrid();
  QWidget* topBar = CSPanel->findChild<QWidget*>(QStringLiteral("CSTopBar"));
  // AddConversationRows reads the direction combo box for each row, so a change halfway would mix
  // directions in one table.
  if (topBar) topBar->setEnabled(false);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  if (!Progress) Progress = new TProgress(CSPanel->window());
  Progress->Label2->setText(QStringLiteral("0"));
  ShowPassing(Progress);
  ProgressTicks = 0;
  Timer100ms.start();

  const TCSRules rules = CurrentCSRules();
  TReverseIndex index;
  // Must come before the first row, which already needs it for its reverse run.
  index.Build();
  // The sources are collected first, so the walk of the tree is over before events are pumped.
  std::vector<TNetStationNode*> sources;
  NetTree.InOrder([&](TNetStationNode& s) {
    if (s.Role & rbSource) sources.push_back(&s);
  });
  const int32_t peerLimit = ObjectList.NetPeers.Count();
  for (TNetStationNode* s : sources) {
    int32_t guard = peerLimit;
    for (int32_t p = s->FirstPeer; guard-- > 0;) {
      const TNetPeer* peer = ObjectList.NetPeers.Find(p);
      if (!peer || peer->FAddress.Empty()) break;
      PumpEvents();
      if (!self) return;
      AddConversationRows(s, p, index, rules);
      p = peer->FNext;
    }
  }
  // Shows rows added since the last timer tick.
  GrowGrid();

  ProgressTicks = 0;
  // Waits in timer ticks of 100 ms, so a settle time of 500 gives 5 ticks and one below 100 none.
  // The timer has to keep running until the loop ends, as it advances ProgressTicks and wakes the
  // event wait.
  const int32_t tailTicks = int32_t(WaitTimes().SettleMs / 100);
  while (self && ProgressTicks < tailTicks && !ProgramEndRequested)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  if (!self) return;
  Timer100ms.stop();
  if (Progress) Progress->close();

  TotalConversations->setText(Latin1(TotalConversationsText(FConversationRows)));
  ServerGrid->AutoSizeColumns();
  FixFlagColumnWidths();
  QApplication::restoreOverrideCursor();
  ShowTotals(FTotals);
  if (topBar) topBar->setEnabled(true);
  // Cleared before the row is set, because ServerGridClick ignores selection changes while it is
  // on and the row would not be handed over.
  FAnalyzing = false;
  // The new table may be shorter: row 30 becomes row 12 when 12 conversations were found. Row 1
  // exists even in an empty table, so the range is valid.
  ServerGrid->SetRow(std::clamp(rememberedRow, 1, ServerGrid->RowCount() - 1));
  (void)sender;
}

void TClientServerExpertView::ShowTotals(const std::array<int64_t, 9>& totals) {
  const auto lines = TotalLines(totals);
  SetMemoLines(Memo2, {lines[0], lines[1], lines[2], lines[3]});
  SetMemoLines(Memo3, {lines[4], lines[5], lines[6], lines[7]});
  // Replaces the whole text, so the two fixed notes have to be given again along with total I.
  SetMemoLines(Memo4, {lines[8], "", "* Throughput in KBytes/Second", "- = Insufficient Data"});
}

// Adds a row for each conversation of this peer that qualifies. The latency run comes first and
// decides whether there is a row, and the throughput runs follow only for those that pass.
void TClientServerExpertView::AddConversationRows(TNetStationNode* station, int32_t peerIndex,
                                                  const TReverseIndex& index, const TCSRules& rules) {
  const TNetPeer& peer = ObjectList.NetPeers[peerIndex];
  int32_t guard = ObjectList.TransHeads.Count();
  for (int32_t t = peer.FFirstTrans; guard-- > 0;) {
    const TTransHead* head = ObjectList.TransHeads.Find(t);
    if (!head) break;
    const int32_t next = head->FNext;
    const TPacket* first = PacketList.Find(head->FFirstPacket);
    // Conversations addressed to a group have no single server to name, and one without a first
    // packet cannot tell request from reply.
    if (!first || (first->FFlags & pkToGroup)) {
      t = next;
      continue;
    }
    // Latency run over the whole trace; the toolbox's selection stays as it is.
    TAnalysisInput run = AnalysisInputFor(station, peerIndex, t, 1, TotalFrames);
    run.LatencyMode = true;
    run.IncludeMediaTime = true;
    // This is a global, so it is cleared to keep a busy reply from an earlier conversation out of
    // this run.
    NcpBusySeen = false;
    const TAnalysisResult latency = RunAnalysis(run);
    const bool stateOk = latency.State == asOk || latency.State == asOneWay || latency.State == asNoTcpData;
    const bool request = (first->FFlags & pkRequest) != 0;
    const bool reply = (first->FFlags & pkReply) != 0;
    // Keeps a two-way exchange from appearing twice: the side that opened with a request makes the
    // row, and the reply side comes in as its reverse run. A reply-first conversation gets its own
    // row only if the analysis found it to be one-way.
    if (!stateOk || !(request || (latency.OneWay && reply))) {
      t = next;
      continue;
    }
    TCSRowInput in;
    in.Protocol = head->FProtocol;
    in.SrcPort = head->FSrcPort;
    in.DstPort = head->FDstPort;
    in.RequestFirst = request;
    in.LatencyCount = latency.LatencyCount;
    in.LatencySum = latency.LatencySum;
    in.LatencyMin = latency.LatencyMin;
    in.NcpBusySeen = latency.NcpBusySeen;
    in.LatencyDuration = latency.Duration;
    // An empty combo box reports -1, which becomes 0 for both directions.
    in.PacketsBytes = std::clamp(PacketsBytesComboBox->currentIndex(), 0, 2);

    // Throughput both ways; a one-way latency run asks for no reverse one.
    run.LatencyMode = false;
    // The same input is used again with the mode switched, so the throughput covers the same
    // conversation and frame range as the latency.
    run.ThroughputMode = true;
    run.SampleWindow = kMinSampleWindow;
    run.OneWay = latency.OneWay;
    in.Forward = TakeRun(RunAnalysis(run));
    TAnalysisInput reverse;
    // rev stays unused when no counterpart exists; HasReverse then remains false and the row shows
    // dashes where it lacks data.
    if (!run.OneWay && FindReverseConversation(index, run, reverse)) {
      in.Reverse = TakeRun(RunAnalysis(reverse));
      in.HasReverse = true;
    }

    const TCSRow row = BuildServerRow(in, rules);
    for (size_t i = 0; i < 9; ++i) FTotals[i] += row.Totals[i];

    // Row 0 is the header, so the first conversation goes to row 1. The cells may be written
    // before the grid's row count includes them.
    const int r = ++FConversationRows;
    const TNetAddress& dest = peer.FAddress;
    const std::string srcAddr = station->Address.Text(), dstAddr = dest.Text();
    // A conversation that opened with a reply has the server as its source, so the two addresses
    // change places. If the first packet carries both marks, the request decides.
    const std::string& client = reply && !request ? dstAddr : srcAddr;
    const std::string& server = reply && !request ? srcAddr : dstAddr;
    // Columns 9 and 10 are left to UpdateServerGridNames, which also rewrites them when the name
    // options change.
    for (int c = 0; c < kServerGridCols; ++c)
      if (c != 9 && c != 10) ServerGrid->SetCells(c, r, Latin1(row.Cells[size_t(c)]));
    UpdateServerGridNames(ServerGrid, client, server, r);
    // The raw address bytes are kept as Latin-1 characters, one per byte, so they can be turned
    // back into addresses later.
    ServerGrid->SetCells(18, r, Latin1(client));
    ServerGrid->SetCells(19, r, Latin1(server));
    ServerGrid->SetCells(20, r, Latin1(DlcAddressText(station->MacNode)));
    const TNetStationNode* peerStation = NetTreeFind(dest.Data(), dest.Size());
    // A peer that does not carry the source role is labelled UNKNOWN, as is one not in the tree.
    ServerGrid->SetCells(
        21, r,
        Latin1(peerStation && (peerStation->Role & rbSource) ? DlcAddressText(peerStation->MacNode) : "UNKNOWN"));
    t = next;
  }
}

void TClientServerExpertView::Timer100msTimer() {
  ++ProgressTicks;
  GrowGrid();
  // Every second tick, so the count in the progress window changes at most about five times a
  // second.
  if (ProgressTicks % 2 == 0 && Progress) Progress->Label2->setText(Latin1(FormatCount(FConversationRows)));
}

void TClientServerExpertView::UpdateServerGridNames(QObject*, const std::string& client, const std::string& server,
                                                    int row) {
  auto text = [this](const std::string& addr) {
    const std::string name = LookupName(reinterpret_cast<const uint8_t*>(addr.data()), addr.size());
    // A known name wins while SmartNames is checked. Otherwise the length decides: four bytes are
    // written as an IP address, other lengths as IPX.
    if (SmartNames->isChecked() && !name.empty()) return name;
    if (addr.size() == 4) return IpToText(addr, false);
    return IpxToText(addr, false, ShowIPXOUI->isChecked());
  };
  ServerGrid->SetCells(9, row, Latin1(text(client)));
  ServerGrid->SetCells(10, row, Latin1(text(server)));
}

void TClientServerExpertView::SortBtnClick(QObject* sender) {
  if (FAnalyzing || FSorting) return;
  // Setting the column and row moves the selection, and this flag keeps ServerGridClick from
  // handing over rows while they are being moved.
  FSorting = true;
  const int rememberedRow = ServerGrid->Row();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const int width17 = ServerGrid->ColWidths(17);
  // Widens the grid to take in columns 18 to 21 for the sort. Without this the addresses would
  // stay behind while the visible cells move, and rows would select the wrong conversation.
  ServerGrid->SetColCount(ServerGrid->ColCount() + 4);
  int col;
  if (sender == Top10ComboBox) {
    col = Top10ComboBox->currentIndex();
    if (col >= 0) ServerGrid->SetCol(col);
  } else {
    col = ServerGrid->Col();
    // Shows the column sorted by in the combo box; blocked because nothing should react to this
    // change.
    const QSignalBlocker blocker(Top10ComboBox);
    Top10ComboBox->setCurrentIndex(col >= 0 && col < kServerGridCols ? col : -1);
  }
  if (col >= 0 && col < kServerGridCols) {
    // Flags, client, server, protocol and duration are compared as text, the remaining columns as
    // numbers.
    const bool alphabetic = col <= 3 || (col >= 9 && col <= 11) || col == 14;
    ServerGrid->Sort(!sortAscending->isChecked(), col, alphabetic);
  }
  ServerGrid->SetColCount(ServerGrid->ColCount() - 4);
  // Column 17 becomes the last one again when the extra columns go, so its width is put back as it
  // was before.
  ServerGrid->SetColWidths(17, width17);
  QApplication::restoreOverrideCursor();
  FSorting = false;
  // Returns to the same position, which may now hold another conversation. FSorting is already
  // off, so that conversation is handed over.
  ServerGrid->SetRow(rememberedRow);
}

void TClientServerExpertView::Top10ComboBoxChange(QObject* sender) { SortBtnClick(sender); }

void TClientServerExpertView::ServerGridDblClick(QObject*) {
  // Passing a radio button instead of the combo box makes SortBtnClick sort by the current column,
  // in the direction already chosen.
  SortBtnClick(sortAscending->isChecked() ? sortAscending : sortDescending);
}

void TClientServerExpertView::PacketsBytesComboBoxChange(QObject* sender) {
  if (FAnalyzing || FSorting) return;
  // The cells hold counts for one choice of direction only, so another choice needs a new
  // analysis, not just a new title.
  UpdateServerGridKeepingSort(sender);
}

void TClientServerExpertView::UpdateServerGridKeepingSort(QObject* sender) {
  if (FAnalyzing || FSorting) return;
  // Saved here because the update clears the combo box through InitServerGrid.
  const int sortCol = Top10ComboBox->currentIndex();
  UpdateServerGrid(sender);
  if (sortCol >= 0) {
    {
      const QSignalBlocker blocker(Top10ComboBox);
      Top10ComboBox->setCurrentIndex(sortCol);
    }
    SortBtnClick(Top10ComboBox);
  }
}

// Rewrites both name columns from the raw addresses in 18 and 19, so no new analysis is needed and
// the sort order of the rows stays.
void TClientServerExpertView::SmartNamesClick(QObject* sender) {
  if (FAnalyzing || FSorting) return;
  for (int r = 1; r <= FConversationRows; ++r)
    UpdateServerGridNames(sender, FromLatin1(ServerGrid->Cells(18, r)), FromLatin1(ServerGrid->Cells(19, r)), r);
  // Addresses and names differ in width: the name columns fit what they show now.
  ServerGrid->AutoSizeCol(9);
  ServerGrid->AutoSizeCol(10);
}

void TClientServerExpertView::ServerGridClick(QObject*) {
  if (FAnalyzing || FSorting) return;
  // Whatever was handed over before goes, also a network-map source that
  // would otherwise win over this row.
  ClearPreselection();
  const int row = ServerGrid->Row();
  const std::string client = FromLatin1(ServerGrid->Cells(18, row));
  // The blank row of an empty table ends here, after the earlier selection has been dropped.
  if (client.empty()) return;
  const std::string server = FromLatin1(ServerGrid->Cells(19, row));
  // A four-byte address has one written form. IPX addresses are handed over in two, with and
  // without the OUI name.
  if (client.size() == 4) {
    PreselClient = IpToText(client, false);
    PreselServer = IpToText(server, false);
  } else {
    PreselClient = IpxToText(client, false, false);
    PreselServer = IpxToText(server, false, false);
    PreselClientOUI = IpxToText(client, false, true);
    PreselServerOUI = IpxToText(server, false, true);
  }
  PreselApp = HandOverAppText(client, server, FromLatin1(ServerGrid->Cells(11, row)));
  ConversationChanged = true;
}

void TClientServerExpertView::PreparePopup() {
  // The toolbox entry is usable only while that window exists.
  Toolbox1->setEnabled(ApplicationWindow(WindowNames::QuendarixToolboxForm) != nullptr);
  const int col = ServerGrid->Col();
  const bool dlc = col == 6 || col == 7;
  Divider1->setVisible(dlc);
  DLCAddressis1->setVisible(dlc);
  if (dlc)
    DLCAddressis1->setText(QStringLiteral("DLC Source is ") + ServerGrid->Cells(col == 6 ? 20 : 21, ServerGrid->Row()));
}

void TClientServerExpertView::ServerGridMouseDown(QObject*, Qt::MouseButton button, const QPoint& globalPos) {
  if (button != Qt::RightButton || FAnalyzing) return;
  PreparePopup();
  CSPopUp->popup(globalPos);
}

void TClientServerExpertView::Toolbox1Click(QObject* sender) {
  // The row is handed over first, so the toolbox opens on this conversation even if the globals
  // were changed since it was selected.
  ServerGridClick(sender);
  if (FMainForm) FMainForm->AnalyzeBtnClick(sender);
}

void TClientServerExpertView::CSPanelResize(QObject*) {
  // Keeps the button four pixels from the right edge but not left of 569, clear of the check
  // boxes. A panel 700 wide puts a 25 pixel button at 671.
  CopyToClipboardBtn->move(std::max(CSPanel->width() - CopyToClipboardBtn->width() - 4, 569),
                           CopyToClipboardBtn->y());
}

void TClientServerExpertView::CopyServerGrid() {
  if (FAnalyzing) return;
  ServerGrid->CopyToClipboard();
}

void MountClientServerExpert(TMainForm* mainForm, QWidget* page) {
  // One view at a time: a second call does nothing until the first view has been destroyed.
  if (ClientServerExpertView) return;
  ClientServerExpertView = new TClientServerExpertView(mainForm, page);
  // The page owns the view, so it can go without a call here. Clearing the global lets the
  // commands below notice that and allows a later mount.
  QObject::connect(ClientServerExpertView, &QObject::destroyed, [] { ClientServerExpertView = nullptr; });
  if (mainForm) {
    TPageCommands commands;
    // The commands look the view up through the global instead of capturing it, as they are held
    // by the main window and may be called after the view is gone.
    commands.Copy = [] {
      if (ClientServerExpertView) ClientServerExpertView->CopyServerGrid();
    };
    commands.SelectAll = [] {
      if (ClientServerExpertView) ClientServerExpertView->ServerGrid->SelectAll();
    };
    commands.Activate = [](QObject* sender) {
      TClientServerExpertView* view = ClientServerExpertView;
      if (!view) return;
      view->ServerGridClick(sender);
      // A row re-read while the toolbox shows it must not rebuild the
      // toolbox's lists; without a row the toolbox refills on its next
      // activation.
      const QWidget* toolbox = ApplicationWindow(WindowNames::QuendarixToolboxForm);
      const bool hasRow = !view->ServerGrid->Cells(18, view->ServerGrid->Row()).isEmpty();
      // Overrides the true that ServerGridClick may just have set. A row with the toolbox visible
      // gives false; a row with it hidden or absent, or no row, gives true.
      ConversationChanged = hasRow ? !(toolbox && toolbox->isVisible()) : true;
    };
    mainForm->SetPageCommands(page, std::move(commands));
  }
}

void UpdateServerGrid(QObject* sender) {
  // Does nothing until the page has been mounted.
  if (ClientServerExpertView) ClientServerExpertView->UpdateServerGrid(sender);
}
