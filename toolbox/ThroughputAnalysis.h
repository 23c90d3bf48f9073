#pragma once
// The throughput window: sampled throughput of the toolbox's conversation,
// one half per direction, in KBytes or KBits per second.
#include <QWidget>
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/Analyze.h"
#include "engine/CommonData.h"

namespace Ui {
class ThroughputAnalysisForm;
}
class QLabel;
class QPlainTextEdit;
class QToolButton;

extern const char* const kThroughputUnsupportedText;

// What one half shows after a run.
struct TThroughputHalf {
  bool Counted = false;  // byte figures filled
  bool Sampled = false;  // throughput figures filled
  bool Chart = false;    // at least one sample: the chart is drawn
  std::string Note;
  std::string Lowest, Peak, Average, Contention;
  std::string Duration, Total, Bytes, AverageSize, AveragePayload, Overhead;
  std::array<double, 4> ChartValues{};  // lowest, peak, average, contention
};
// lower: the half of the reverse direction; unitFactor 1 (KBytes) or 8 (KBits).
TThroughputHalf ThroughputHalf(const TAnalysisResult& r, int32_t rangeFirst, int32_t rangeLast,
                               int sampleWindow, int unitFactor, bool lower);
std::string ThroughputCopyText(const std::string& app, const std::string& from, const std::string& to,
                               int unitFactor, const TThroughputHalf& half);

class TThroughputAnalysisForm : public QWidget {
  Q_OBJECT
 public:
  explicit TThroughputAnalysisForm(QWidget* parent = nullptr);
  ~TThroughputAnalysisForm() override;

  void ResetDisplay();
  void DisplayResults1(const TAnalysisResult& r, uint16_t sampleWindow);
  void DisplayResults2(const TAnalysisResult& r, uint16_t sampleWindow);
  void UpdateChart(const TBarChart& chart, QLabel* image);
  void FormActivate();
  void ThruputBtnClick();

  Ui::ThroughputAnalysisForm* Form() const { return FUi.get(); }
  const TThroughputHalf& Half(int index) const { return FHalves[size_t(index)]; }
  const TBarChart& Chart(int index) const { return index == 0 ? FUpperChart : FLowerChart; }
  uint16_t UnitFactor() const { return FUnitFactor; }
  int Activations() const { return FActivations; }

 protected:
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  struct THalfControls {
    QLabel *Min, *Max, *Ave, *Con, *Duration, *Total, *Bytes, *AveSize, *AvePayload, *Overhead, *Image;
    QPlainTextEdit* Memo;
    QToolButton *CopyData, *CopyGraphic;
  };
  THalfControls Controls(int index) const;
  void DisplayResults(int index, const TAnalysisResult& r, uint16_t sampleWindow);
  void CheckBox1Click();
  void CopyData(int index);
  void CopyGraphic(int index);

  std::unique_ptr<Ui::ThroughputAnalysisForm> FUi;
  TBarChart FUpperChart;
  TBarChart FLowerChart;
  std::array<TThroughputHalf, 2> FHalves;
  uint16_t FUnitFactor = 1;
  bool FActivating = false;
  bool FRecalculating = false;
  int FActivations = 0;
};

extern TThroughputAnalysisForm* ThroughputAnalysisForm;
