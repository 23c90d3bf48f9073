/*
 * Declares the station window as a TStatisticsWindow whose overrides supply the rows, address
 * texts, selection and map calls.
 */
#pragma once
// The station window: the peer map of the MAC stations and their grid.
#include <memory>

#include "app/StatisticsWindow.h"

class TPeerMapView;

namespace Ui {
class StationStats;
}

class TStationStats : public TStatisticsWindow {
  Q_OBJECT
 public:
  explicit TStationStats(QWidget* parent = nullptr);
  ~TStationStats() override;

  TPeerMapView* Map() const { return FMap; }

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
  // Ui::StationStats is incomplete here, so the destructor is defined in the source file, where
  // the type is known.
  std::unique_ptr<Ui::StationStats> FUi;
  // Deleted by its Qt parent widget, not by this class.
  TPeerMapView* FMap = nullptr;
};

extern TStationStats* StationStats;
