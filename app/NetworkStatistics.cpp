/*
 * Builds the network-layer statistics window: a grid of node rows on one tab and a peer map on the
 * other, sharing one popup menu. The constructor hands its column table and widgets to the
 * TStatisticsWindow base, and the overrides below supply rows, address text and selection.
 * Selection is kept as a bit in the engine's node records, not in the window, so both lookups go
 * through NetTreeFind by address.
 */
#include "app/NetworkStatistics.h"

#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QVBoxLayout>

#include "app/PeerMap.h"
#include "app/Placement.h"
#include "app/Program.h"
#include "engine/CommonData.h"
#include "platform/EventPump.h"
#include "ui_NetworkStatisticsForm.h"

TNetworkStatisticsForm* NetworkStatisticsForm = nullptr;

TNetworkStatisticsForm::TNetworkStatisticsForm(QWidget* parent)
    : TStatisticsWindow({"Network - ", kNodeColumns, NodeColumns.data(), &NetworkWindowStale,
                         MakeTips({10, 11, 12, 14, 24}), false, kAlignRight},
                        parent),
      FUi(std::make_unique<Ui::NetworkStatisticsForm>()) {
  FUi->setupUi(this);
  FMap = new TPeerMapView(TPeerMapKind::Network, FUi->TabSheet2);
  FMap->setObjectName(QStringLiteral("PeerMap"));
  FUi->MapLayout->addWidget(FMap);
  InitShell({FUi->PageControl1, FUi->TabSheet1, FUi->TabSheet2, FUi->Panel4, FUi->SortAscendingBtn,
             FUi->SortDescendingBtn, FUi->CopytoClipBoardBtn, FUi->SelStnBtn, FUi->SmartNames, FUi->ShowIPXOUI,
             FUi->StnGrid});
  FAnalyze1 = FPopupMenu1->addAction(QStringLiteral("&Quendarix ToolBox"));
  FAnalyze1->setObjectName(QStringLiteral("Analyze1"));
  connect(FAnalyze1, &QAction::triggered, this, [this] { Analyze1Click(); });
  FPopupMenu1->addSeparator()->setObjectName(QStringLiteral("N1"));
  FDLC1 = FPopupMenu1->addAction(QStringLiteral("DLC = "));
  FDLC1->setObjectName(QStringLiteral("DLC1"));
  setMinimumSize(350, 250);
  RestoreFormPlacement(this, true);
  // Overrides only the restored width and keeps the height; the on-screen check comes last so that
  // it sees the final size.
  resize(608, height());  // after the placement: always 608 wide at start
  KeepFormOnScreen(this);
  // A map node without a row in the grid (row 0) gets Statistics disabled. The caption is set
  // first because exec blocks until the menu closes.
  FMap->OnPopupRequest = [this](const TPeerMapHit& hit, const QPoint& globalPos) {
    FStatistics1->setEnabled(ShownRowOf(hit.Address) != 0);
    FDLC1->setText(QString::fromLatin1(hit.DlcCaption));
    FPopupMenu1->exec(globalPos);
  };
}

TNetworkStatisticsForm::~TNetworkStatisticsForm() = default;

// The callback pumps events, so other handlers may run before the rows are returned.
std::vector<TStatRow> TNetworkStatisticsForm::BuildRows(const TRowInputs& in) {
  return FillNodeRows(in, [] { PumpEvents(); });
}

std::string TNetworkStatisticsForm::AddressText(const std::string& address) const {
  return NodeAddressText(reinterpret_cast<const uint8_t*>(address.data()), address.size(),
                         FUi->SmartNames->isChecked(), FUi->ShowIPXOUI->isChecked());
}

// The address is raw bytes with an explicit length, so zero bytes in it count. Only the rbSelected
// bit of Role changes; an unknown address changes nothing and returns false.
bool TNetworkStatisticsForm::SetRecordSelected(const std::string& address, bool selected) {
  TNetStationNode* node = NetTreeFind(reinterpret_cast<const uint8_t*>(address.data()), address.size());
  if (!node) return false;
  node->Role = selected ? uint16_t(node->Role | rbSelected) : uint16_t(node->Role & ~rbSelected);
  return true;
}

bool TNetworkStatisticsForm::RecordSelected(const std::string& address) const {
  const TNetStationNode* node = NetTreeFind(reinterpret_cast<const uint8_t*>(address.data()), address.size());
  return node && (node->Role & rbSelected);
}

// Without IPX frames both vendor boxes are hidden but keep their check state, which AddressText
// still reads. With IPX frames each call overwrites the user's choice: OUICount 0 clears and
// disables both boxes, while 5 checks both and enables the grid's.
void TNetworkStatisticsForm::ActivateMap(bool newTrace) {
  if (newTrace) FMap->ResetAfterNewTrace();
  QCheckBox* grid = FUi->ShowIPXOUI;
  QCheckBox* map = FMap->ShowOUI2;
  const bool ipx = ProtocolStats[pfIpx].Frames != 0;
  grid->setVisible(ipx);
  if (map) map->setVisible(ipx);
  if (ipx) {
    const bool vendors = OUICount != 0;
    grid->setChecked(vendors);
    grid->setEnabled(vendors);
    if (map) {
      map->setChecked(vendors);
      if (!vendors) map->setEnabled(false);  // otherwise the mode enables it
    }
  }
  SetCopyButton();
}

void TNetworkStatisticsForm::SetCopyButton() { FMap->SetCopyButton(); }

void TNetworkStatisticsForm::RefreshMap() { FMap->Relayout(); }

std::string TNetworkStatisticsForm::ClickedAddress() const { return FMap->ClickedNode; }

// The flag is set even when no toolbox window exists to be shown.
void TNetworkStatisticsForm::Analyze1Click() {
  ConversationChanged = true;
  if (QWidget* toolbox = ApplicationWindow(WindowNames::QuendarixToolboxForm)) ShowWindowNormal(toolbox);
}
