#pragma once
// The network window: the peer map of the IP and IPX nodes and their grid;
// its popup hands a node to the analysis toolbox.
#include <memory>

#include "app/StatisticsWindow.h"

class TPeerMapView;

namespace Ui {
class NetworkStatisticsForm;
}

class TNetworkStatisticsForm : public TStatisticsWindow {
  Q_OBJECT
 public:
  explicit TNetworkStatisticsForm(QWidget* parent = nullptr);
  ~TNetworkStatisticsForm() override;

  TPeerMapView* Map() const { return FMap; }
  void Analyze1Click();

 protected:
  std::vector<TStatRow> BuildRows(const TRowInputs& in) override;
  std::string AddressText(const std::string& address) const override;
  bool SetRecordSelected(const std::string& address, bool selected) override;
  bool RecordSelected(const std::string& address) const override;
  void ActivateMap(bool newTrace) override;
  void RefreshMap() override;
  std::string ClickedAddress() const override;
  void SetCopyButton() override;

 private:
  std::unique_ptr<Ui::NetworkStatisticsForm> FUi;
  TPeerMapView* FMap = nullptr;
  QAction* FAnalyze1 = nullptr;
  QAction* FDLC1 = nullptr;
};

extern TNetworkStatisticsForm* NetworkStatisticsForm;
