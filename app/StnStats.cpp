/*
 * Presents MAC stations in the shared statistics window: rows for the grid, address texts and
 * selection marks, beside a peer map on a second tab. Raw address bytes are the keys; they are
 * looked up in the station tree, so a selection lives in the node's Role and not in the window.
 * The constructor creates the map before it sets up the base shell, and the map overrides use it
 * without a null check.
 */
#include "app/StnStats.h"

#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QVBoxLayout>

#include "app/PeerMap.h"
#include "app/Placement.h"
#include "engine/CommonData.h"
#include "platform/EventPump.h"
#include "ui_StationStats.h"

TStationStats* StationStats = nullptr;

TStationStats::TStationStats(QWidget* parent)
    : TStatisticsWindow({"Station - ", kStationColumns, StationColumns.data(), &StationWindowStale,
                         MakeTips({10, 11, 12, 23}), true, kAlignCenter},
                        parent),
      FUi(std::make_unique<Ui::StationStats>()) {
  FUi->setupUi(this);
  FMap = new TPeerMapView(TPeerMapKind::Station, FUi->TabSheet2);
  FMap->setObjectName(QStringLiteral("PeerMap"));
  FUi->MapLayout->addWidget(FMap);
  InitShell({FUi->PageControl1, FUi->TabSheet1, FUi->TabSheet2, FUi->Panel4, FUi->SortAscendingBtn,
             FUi->SortDescendingBtn, FUi->CopytoClipBoardBtn, FUi->SelStnBtn, FUi->SmartNames, FUi->ShowOUI,
             FUi->StnGrid});
  setMinimumSize(300, 250);
  move(435, 192);
  RestoreFormPlacement(this, true);
  KeepFormOnScreen(this);  // the design bounds run past the edge of a 1280-pixel screen
  // FStatistics1 is set before the menu opens, since exec blocks until the menu closes; a row of 0
  // disables it.
  FMap->OnPopupRequest = [this](const TPeerMapHit& hit, const QPoint& globalPos) {
    FStatistics1->setEnabled(ShownRowOf(hit.Address) != 0);
    FPopupMenu1->exec(globalPos);
  };
}

TStationStats::~TStationStats() = default;

std::vector<TStatRow> TStationStats::BuildRows(const TRowInputs& in) {
  return FillStationRows(in, [] { PumpEvents(); });
}

// An address that is not six bytes long gives an empty text. A known station uses the vendor index
// kept in its node; for others the index is looked up from the address.
std::string TStationStats::AddressText(const std::string& address) const {
  if (address.size() != 6) return {};
  const auto* mac = reinterpret_cast<const uint8_t*>(address.data());
  const TStationNode* node = MacTreeFind(mac, 6);
  const uint16_t oui = node ? node->OUIIndex : static_cast<uint16_t>(LookupOUI(mac));
  return StationAddressText(mac, oui, FUi->SmartNames->isChecked(), FUi->ShowOUI->isChecked());
}

bool TStationStats::SetRecordSelected(const std::string& address, bool selected) {
  TStationNode* node = MacTreeFind(reinterpret_cast<const uint8_t*>(address.data()), address.size());
  if (!node) return false;
  // Changes the one bit and leaves the rest of Role as it is; the casts undo the promotion to int.
  node->Role = selected ? uint16_t(node->Role | rbSelected) : uint16_t(node->Role & ~rbSelected);
  return true;
}

bool TStationStats::RecordSelected(const std::string& address) const {
  const TStationNode* node = MacTreeFind(reinterpret_cast<const uint8_t*>(address.data()), address.size());
  return node && (node->Role & rbSelected);
}

void TStationStats::ActivateMap(bool newTrace) {
  if (newTrace) FMap->ResetAfterNewTrace();
  // Without vendor entries both vendor boxes are cleared and disabled; with them, activation
  // checks and enables both.
  const bool vendors = OUICount != 0;
  for (QCheckBox* box : {FUi->ShowOUI, FMap->ShowOUI2}) {
    if (!box) continue;
    box->setChecked(vendors);
    box->setEnabled(vendors);
  }
  SetCopyButton();
}

void TStationStats::SetCopyButton() { FMap->SetCopyButton(); }

void TStationStats::RefreshMap() { FMap->Relayout(); }

std::string TStationStats::ClickedAddress() const { return FMap->ClickedStation; }
