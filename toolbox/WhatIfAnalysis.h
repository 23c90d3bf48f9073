#pragma once
// The load-and-response-time window: one direction of the measured
// conversation projected onto twenty link speeds, half or full duplex.
#include <QWidget>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Ui {
class WhatIfAnalysisForm;
}
class QTableWidget;

// Values come from the latency window's upper half (true) or lower half.
extern bool WhatIfFromUpper;
// Raised by the "What If" buttons, "Restore Original Values" and a new
// trace; the next activation reloads and lowers it. The shared
// RefreshPending is lowered by every timeline pass and cannot carry this.
extern bool WhatIfReloadPending;

constexpr int kLinkSpeedCount = 20;
extern const std::array<int32_t, kLinkSpeedCount> LinkSpeeds;  // kbit/s

// The table: row 0 the headers, then 20 (half duplex) or 40 rows.
using TWhatIfRow = std::array<std::string, 6>;
using TWhatIfGrid = std::vector<TWhatIfRow>;

struct TWhatIfInputs {
  int SendRatio = 1;
  int RcvRatio = 1;
  int PktsTrans = 2;
  int Users = 1;
  int AveSend = 0;  // bytes
  int AveRcv = 0;
  int Latency = 0;  // ms
  int Contention = 0;
  int Host = 0;
  int Client = 0;
  bool FullDuplex = true;
};

// Recomputes the figures of every row the grid holds; reinit first empties
// rows 1..40 and writes the headers, labels and speed columns.
void FillCells(const TWhatIfInputs& in, bool reinit, TWhatIfGrid& grid);
// The integer of a ratio part: leading decimal digits after blanks, 0 when
// there are none.
int RatioPartValue(const std::string& text);
// The two parts of a ratio text split at its first ":".
std::pair<int, int> ParseRatioText(const std::string& text);
// Tab-separated headers of the columns left..right, then the rows
// top..bottom of those columns; CR LF line ends.
std::string WhatIfCopyText(const TWhatIfGrid& grid, int left, int top, int right, int bottom);

// How a cell is drawn: colours as 0x00BBGGRR, centred or right-aligned.
struct TWhatIfCellLook {
  int32_t Brush = 0;
  int32_t Text = 0;
  bool Centred = false;
  bool Courier = false;
};
TWhatIfCellLook WhatIfCellLook(int col, int row, bool selected);

class TWhatIfAnalysisForm : public QWidget {
  Q_OBJECT
 public:
  explicit TWhatIfAnalysisForm(QWidget* parent = nullptr);
  ~TWhatIfAnalysisForm() override;

  void FillCells();
  void FormActivate();
  void Button1Click();
  void FullDuplexClick();
  void SpeedBtnClick();

  Ui::WhatIfAnalysisForm* Form() const { return FUi.get(); }
  const TWhatIfGrid& Grid() const { return FGrid; }
  TWhatIfInputs Inputs() const;
  int Fills() const { return FFills; }

 protected:
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void SendRatioExit();
  void RcvRatioExit();
  void PktsTransExit();
  void ShowGrid();

  std::unique_ptr<Ui::WhatIfAnalysisForm> FUi;
  TWhatIfGrid FGrid;
  bool FReinitGrid = false;
  bool FLoading = false;  // the reload sets the spin edits; they fill nothing
  uint32_t FLoadedGeneration = 0;
  int FFills = 0;
};

extern TWhatIfAnalysisForm* WhatIfAnalysisForm;
