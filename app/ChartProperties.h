#pragma once
// The "Chart Properties" dialog. Its controls hold the chart settings for the
// whole run; both summary charts follow them.
#include <QDialog>
#include <functional>
#include <memory>

#include "app/RegistrySettings.h"
#include "platform/ColorValues.h"

namespace Ui {
class ChartPropertiesForm;
}

class TChartPropertiesForm : public QDialog {
  Q_OBJECT
 public:
  explicit TChartPropertiesForm(QWidget* parent = nullptr);
  ~TChartPropertiesForm() override;

  // The controls' values in the shape the settings keep them.
  TChartOptions Options() const;
  // Puts the values into the controls without firing their handlers.
  void SetOptions(const TChartOptions& options);

  void FormActivate();
  void SetFields();
  void ChartPropertyChange();
  void ShowGradientCheckBoxClick();
  void ColorButtonClick(QObject* sender);
  void ApplyButtonClick();
  void OKButtonClick();
  void CancelButtonClick();

  // InitCharts(Sender, False) of the main window.
  std::function<void()> OnInitCharts;
  // The colour dialog: true with the chosen colour when the user confirms.
  std::function<bool(TColor current, TColor& chosen)> ChooseColor;

  Ui::ChartPropertiesForm* Form() const { return FUi.get(); }

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 public slots:
  // Escape and the close box land here: the same as Cancel.
  void reject() override;

 private:
  void SetPanelColor(bool top, TColor color);
  void InitCharts();

  std::unique_ptr<Ui::ChartPropertiesForm> FUi;
  TColor FTopPanelColor = clWhite;
  TColor FBottomPanelColor = clYellow;
  bool FClosing = false;

  // Snapshot taken on activation.
  int FChartType = 0;
  int FChartUnits = 0;
  TColor FTopColor = clWhite;
  TColor FBottomColor = clYellow;
  bool FGradient = true;
  bool FTitle = true;
  bool FLegend = true;
  bool FValues = true;
  bool F3D = true;
};

extern TChartPropertiesForm* ChartPropertiesForm;
