#pragma once
// The DLC Error Expert page: Ethernet frame errors with the stations most
// suspected of retransmitting, and the Token Ring soft-error summary. The
// Token Ring view also fills the ring-poll entries the ring map reads.
#include <QObject>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/TraceModel.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QTabWidget;
class QToolButton;
class QWidget;
class TTextBox;
class TRingMapView;

struct TRetransmitter {
  int32_t Retransmits = 0;  // 0 = empty slot
  uint16_t OUIIndex = 0;
  int32_t Frames = 0;
  TMacAddress Address;
};
extern std::array<TRetransmitter, 5> TopRetransmitters;
// Reporting records per soft-error kind, and (slot 10) the stations with more
// than one upstream neighbour.
extern std::array<int32_t, 11> SoftErrorStations;

// 12 hex digits; with byVendor and a known vendor, its name and the last 6.
std::string StationLabel(const TMacAddress& address, int32_t ouiIndex, bool byVendor);
// Fills TopRetransmitters from the station tree.
void CollectRetransmitters();
// The collision notes of the filled TopRetransmitters and the error counts.
std::vector<std::string> EthernetNotes(bool byVendor);

struct TSoftErrorKindRow {
  int Kind;                 // TSoftErrorKind
  const char* CopyCaption;  // ends with a TAB
};
// The ten kinds in the order of the page and its copy.
extern const std::array<TSoftErrorKindRow, 10> SoftErrorKindRows;

class TDlcErrorExpertView : public QObject {
  Q_OBJECT
 public:
  TDlcErrorExpertView(QWidget* dlcPage, QWidget* ethernetPanel, QWidget* tokenRingPanel, QTabWidget* tokenRingPages,
                      QWidget* statisticsPage);

  void ResetEthernetDLC();
  void UpdateEthernetDLC();
  void UpdateTokenRingDLC();
  void CopyEthernetSummary();
  void CopyTokenRingSummary();
  void CopySoftErrorSummary();
  void ShowDLCbyOUIClick();
  void DLCCopyButtonClick();
  void DLCTokenRingPageControlChange();

  // The clipboard texts, CR LF after every line.
  QString EthernetSummaryText() const;
  QString SoftErrorSummaryText() const;

  QToolButton* DLCCopyButton = nullptr;
  QCheckBox* ShowDLCbyOUI = nullptr;
  TTextBox *FCSTextBox = nullptr, *RuntTextBox = nullptr, *LongTextBox = nullptr, *FragmentTextBox = nullptr;
  std::array<QLabel*, 5> EthernetSource{};
  std::array<TTextBox*, 5> EthernetTrans{}, EthernetRetrans{};
  std::array<QProgressBar*, 5> EthernetGauge{};
  QPlainTextEdit* EthernetNotesMemo = nullptr;
  std::array<TTextBox*, 10> TotalBoxes{}, StationsBoxes{};  // by SoftErrorKindRows order
  std::array<QComboBox*, 10> Lists{};
  QPlainTextEdit* Memo1 = nullptr;
  QTabWidget* DLCTokenRingPageControl = nullptr;
  QWidget* RingMapPage = nullptr;
  TRingMapView* RingMap = nullptr;  // set by the ring map's mount
  QWidget* HeadingBar = nullptr;
  QLabel *Label14 = nullptr, *Label15 = nullptr, *Label24 = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void PlaceHeadings();
  void CollectSoftErrors();
  std::array<int, 5> FPercent{};
};

extern TDlcErrorExpertView* DlcErrorExpertView;

// Mounts the page's views into the main window's DLC page (once), with the
// Ethernet view cleared.
void MountDlcErrorExpert(QWidget* dlcPage, QWidget* ethernetPanel, QWidget* tokenRingPanel,
                         QTabWidget* tokenRingPages, QWidget* statisticsPage);
// After a read: the Ethernet or Token Ring view by MediaType (others leave
// the page as it was).
void UpdateDlcErrorExpert();
