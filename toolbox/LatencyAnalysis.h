#pragma once
// The latency window: request/response latency of the toolbox's
// conversation, one half per direction, each with its chart, its figures,
// copy buttons and a "What If" button that hands the half's values to the
// load-and-response-time window.
#include <QWidget>
#include <array>
#include <memory>
#include <optional>
#include <string>

#include "engine/Analyze.h"
#include "engine/CommonData.h"

namespace Ui {
class LatencyAnalysisForm;
}
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

// "Unable to analyze latency.  " and the reason for the state.
std::string LatencyErrorText(int state);

// What one half shows after a run, and the values it hands over.
struct TLatencyHalf {
  bool Ok = false;  // at least one request/response pair
  std::string Note;
  std::string Best, Worst, Average, Contention;
  std::string Duration, Total, Ratio, SendSize, ReceiveSize;
  std::array<double, 4> ChartValues{};
  double BestMs = 0;
  double AverageMs = 0;
  double ContentionMs = 0;
  std::optional<double> AvgSend;     // only when packets were sent
  std::optional<double> AvgReceive;  // only when packets were received
};
TLatencyHalf LatencyHalf(const TAnalysisResult& r, int32_t rangeFirst, int32_t rangeLast);
// Writes the half's hand-over values (index 0 upper, 1 lower); a half
// without results leaves them as they were.
void HandOverLatency(const TLatencyHalf& half, int index);
// The clipboard text of a half: sender and responder as that half names them.
std::string LatencyCopyText(const std::string& app, const std::string& sender, const std::string& responder,
                            const TLatencyHalf& half);

class TLatencyAnalysisForm : public QWidget {
  Q_OBJECT
 public:
  explicit TLatencyAnalysisForm(QWidget* parent = nullptr);
  ~TLatencyAnalysisForm() override;

  void ResetDisplay();
  void DisplayResults1(const TAnalysisResult& r);
  void DisplayResults2(const TAnalysisResult& r);
  // The analysis of both directions, as every activation runs it.
  void FormActivate();

  Ui::LatencyAnalysisForm* Form() const { return FUi.get(); }
  const TLatencyHalf& Half(int index) const { return FHalves[size_t(index)]; }
  const TBarChart& Chart(int index) const { return index == 0 ? FUpperChart : FLowerChart; }
  int Activations() const { return FActivations; }

 protected:
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  struct THalfControls {
    QLabel *Min, *Max, *Ave, *Con, *Duration, *Total, *Ratio, *SendSize, *ReceiveSize, *Image;
    QPlainTextEdit* Memo;
    QToolButton *CopyData, *CopyGraphic;
    QPushButton* WhatIf;
  };
  THalfControls Controls(int index) const;
  void DisplayResults(int index, const TAnalysisResult& r);
  void ShowError(QPlainTextEdit* memo, TAnalysisState state);
  void CopyData(int index);
  void CopyGraphic(int index);
  void LoadAnalysisClick(bool upper);
  void HowLatencyRadioGroupClick();
  void CheckBox1Click();
  void FormClose();

  std::unique_ptr<Ui::LatencyAnalysisForm> FUi;
  TBarChart FUpperChart;
  TBarChart FLowerChart;
  std::array<TLatencyHalf, 2> FHalves;
  bool FSmallResponsesOnly = false;
  bool FLargeResponsesOnly = false;
  bool FActivating = false;
  int FActivations = 0;
};

extern TLatencyAnalysisForm* LatencyAnalysisForm;
