#pragma once
// The Client/Server Expert page: every transport conversation with a client
// and a server, rated by nine problem indicators, and what the page does with
// its grid (sorting, packets-and-bytes direction, names, copy, drawing, the
// hand-over of a conversation to the toolbox).
//
// A row is made by a pure function from the analysis figures and the rules;
// the view walks the trace model, runs the analyses and fills the grid.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "app/Preselection.h"
#include "engine/Analyze.h"
#include "engine/TraceModel.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QRadioButton;
class QToolButton;
class QWidget;
class TSuperStringGrid;
class TMainForm;

// ---------------------------------------------------------------------------
// Row builder

constexpr int kServerGridCols = 18;      // visible columns
constexpr int kServerGridDataCols = 22;  // with the four hidden ones
constexpr int kMinFigureFrames = 4;
constexpr double kMinFigureSpanUs = 100000.0;
inline const char* const kFlagMark = "\xB7";  // Latin-1

// The figures of one throughput run.
struct TCSRun {
  int32_t Frames = 0;  // FwdFrames
  int64_t Bytes = 0;   // FwdBytes
  int32_t RevFrames = 0;
  int64_t RevBytes = 0;
  int64_t ThroughputBytes = 0;
  double Duration = 0;  // AnalysisDuration, microseconds
  int32_t Retransmits = 0;
  int32_t LocallyRouted = 0;
  int32_t ZeroWindows = 0;
  int32_t Resets = 0;
  int32_t IcmpErrors = 0;
};

struct TCSRowInput {
  uint8_t Protocol = 0;  // TProtocolCode
  uint16_t SrcPort = 0;  // of the analysed transaction
  uint16_t DstPort = 0;
  bool RequestFirst = true;  // its first packet is a request
  // Latency run.
  int32_t LatencyCount = 0;
  double LatencySum = 0;  // microseconds
  double LatencyMin = 0;
  bool NcpBusySeen = false;
  double LatencyDuration = 0;
  TCSRun Forward;
  bool HasReverse = false;  // false: one-way, every reverse figure 0
  TCSRun Reverse;
  int PacketsBytes = 0;  // 0 both ways, 1 client -> server, 2 client <- server
};

struct TCSRules {
  bool LowThroughput = true;
  uint16_t LowThroughputLimit = 100;  // thousands of bytes per second
  bool SlowResponse = true;
  uint16_t SlowResponseMs = 100;
  bool BusyNetwork = true;
  uint16_t BusySensitivity = 2;
  bool InefficientClient = true;
  uint16_t InefficientSensitivity = 2;
  bool NcpRetransmission = true;
  bool SpxRetransmission = true;
  bool TcpRetransmission = true;
  bool IpxLocalRouting = true;
  bool IpLocalRouting = true;
  bool TcpZeroWindow = true;
  bool TcpReset = true;
  bool Icmp = true;
};
// The problem-detection settings of the statistics store.
TCSRules CurrentCSRules();

// Sensitivity 1..3; any other value counts as 2.
double BusyNetworkFactor(uint16_t sensitivity);
double InefficientRatioLimit(uint16_t sensitivity);
double InefficientSizeLimit(uint16_t sensitivity);

struct TCSRow {
  std::array<std::string, kServerGridCols> Cells;  // Latin-1; 9 and 10 stay empty
  std::array<int64_t, 9> Totals{};                 // what the row adds to A..I
  double Duration = 0;
};

TCSRow BuildServerRow(const TCSRowInput& in, const TCSRules& rules);

std::string ProtocolText(uint8_t protocol, uint16_t srcPort, uint16_t dstPort, bool requestFirst);
// " " and the number with three decimals and the locale's separators.
std::string FormatFigure3(double x);
std::string TotalConversationsText(int64_t rows);
// Header of a visible column (12 and 13 by the packets-and-bytes choice).
std::string ServerGridHeader(int col, int packetsBytes);
// The memo lines of the nine totals: Memo2 lines 0..3, Memo3 0..3, Memo4 0.
std::array<std::string, 9> TotalLines(const std::array<int64_t, 9>& totals);

// ---------------------------------------------------------------------------
// Reverse conversation

// Keyed lookups over the model, built once per analysis: the peer of a
// station towards an address, and the transaction of a peer with a
// protocol and port pair (the last of a chain when a key repeats).
class TReverseIndex {
 public:
  void Build();
  int32_t Peer(const TNetStationNode* station, const TNetAddress& to) const;
  int32_t Trans(int32_t peer, uint8_t protocol, uint16_t srcPort, uint16_t dstPort) const;

 private:
  struct TPeerKey {
    const TNetStationNode* Station;
    TNetAddress To;
    bool operator==(const TPeerKey& o) const { return Station == o.Station && To == o.To; }
  };
  struct TPeerHash {
    size_t operator()(const TPeerKey& k) const;
  };
  std::unordered_map<TPeerKey, int32_t, TPeerHash> FPeers;
  struct TTransKey {
    int32_t Peer;
    uint8_t Protocol;
    uint16_t SrcPort, DstPort;
    bool operator==(const TTransKey&) const = default;
  };
  struct TTransHash {
    size_t operator()(const TTransKey& k) const;
  };
  std::unordered_map<TTransKey, int32_t, TTransHash> FTrans;
};

// The run of fwd from the other end: rev is fwd with the destination's node,
// its peer back to the source and there the transaction of the same protocol
// with the swapped ports. False, rev untouched, when one of them is missing.
bool FindReverseConversation(const TReverseIndex& index, const TAnalysisInput& fwd, TAnalysisInput& rev);

// The toolbox's own Protocol/App text of the conversation a row shows
// (client and server raw addresses, the row's protocol text); the row's text
// when the client sent no such conversation.
std::string HandOverAppText(const std::string& client, const std::string& server, const std::string& rowText);

// DLC address text of a station (vendor form when its vendor is known);
// "UNKNOWN" for none.
std::string DlcAddressText(const TStationNode* station);

// ---------------------------------------------------------------------------
// The page

class TClientServerExpertView : public QObject {
  Q_OBJECT
 public:
  TClientServerExpertView(TMainForm* mainForm, QWidget* page);

  void InitServerGrid();
  void UpdateServerGrid(QObject* sender);
  void Timer100msTimer();
  void UpdateServerGridNames(QObject* sender, const std::string& client, const std::string& server, int row);

  void SortBtnClick(QObject* sender);
  void Top10ComboBoxChange(QObject* sender);
  void ServerGridDblClick(QObject* sender);
  void PacketsBytesComboBoxChange(QObject* sender);
  // UpdateServerGrid, then the sort column chosen before it, if any, again.
  void UpdateServerGridKeepingSort(QObject* sender);
  void SmartNamesClick(QObject* sender);
  void ServerGridClick(QObject* sender);
  // Right button: the popup for the selected row at the screen position.
  void ServerGridMouseDown(QObject* sender, Qt::MouseButton button, const QPoint& globalPos);
  void Toolbox1Click(QObject* sender);
  void CSPanelResize(QObject* sender);
  void CopyServerGrid();
  // The popup items as the current cell leaves them.
  void PreparePopup();
  // The memos' lines of the nine totals.
  void ShowTotals(const std::array<int64_t, 9>& totals);

  bool Analyzing() const { return FAnalyzing; }
  int32_t ConversationRows() const { return FConversationRows; }
  const std::array<int64_t, 9>& Totals() const { return FTotals; }

  QWidget* CSPanel = nullptr;
  QWidget* NoCSPackets = nullptr;
  QLabel* Label12 = nullptr;
  QComboBox* Top10ComboBox = nullptr;
  QRadioButton* sortAscending = nullptr;
  QRadioButton* sortDescending = nullptr;
  QLabel* Label17 = nullptr;
  QComboBox* PacketsBytesComboBox = nullptr;
  QCheckBox* SmartNames = nullptr;
  QCheckBox* ShowIPXOUI = nullptr;
  QToolButton* CopyToClipboardBtn = nullptr;
  QLabel* TotalConversations = nullptr;
  TSuperStringGrid* ServerGrid = nullptr;
  QPlainTextEdit* Memo2 = nullptr;
  QPlainTextEdit* Memo3 = nullptr;
  QPlainTextEdit* Memo4 = nullptr;
  QMenu* CSPopUp = nullptr;
  QAction* Toolbox1 = nullptr;
  QAction* Divider1 = nullptr;
  QAction* DLCAddressis1 = nullptr;
  QTimer Timer100ms;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildControls(QWidget* page);
  void AddConversationRows(TNetStationNode* station, int32_t peer, const TReverseIndex& index, const TCSRules& rules);
  void GrowGrid();
  void FixFlagColumnWidths();

  TMainForm* FMainForm = nullptr;
  int32_t FConversationRows = 0;
  int32_t FShownRows = 0;  // rows the grid's RowCount already covers
  std::array<int64_t, 9> FTotals{};
  int32_t ProgressTicks = 0;
  bool FAnalyzing = false;
  bool FSorting = false;
};

extern TClientServerExpertView* ClientServerExpertView;

// Builds the page's controls into the main window's page (once).
void MountClientServerExpert(TMainForm* mainForm, QWidget* page);
// After a read: the whole analysis.
void UpdateServerGrid(QObject* sender);
