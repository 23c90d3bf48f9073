/*
 * Edits the global ChartOptions through a dialog with Apply, OK and Cancel. The current values
 * live in the controls and two panel colour fields, and Options gathers them. A second set of
 * fields holds a snapshot, taken by SetFields on construction, on show and on Apply, which
 * ChartPropertyChange compares with to enable Apply and reject writes back on Cancel. InitCharts
 * is the one way out: it stores the options globally and then calls the owner's callback.
 */
#include "app/ChartProperties.h"

#include <QColorDialog>
#include <QEvent>
#include <QSignalBlocker>

#include "library/Colors.h"
#include "library/DialogBorder.h"
#include "ui_ChartPropertiesForm.h"

TChartPropertiesForm* ChartPropertiesForm = nullptr;

namespace {

bool DefaultChooseColor(QWidget* parent, TColor current, TColor& chosen) {
  // getColor returns an invalid colour when the user cancels; chosen then keeps the caller's
  // value.
  const QColor c = QColorDialog::getColor(ColorToQColor(current), parent);
  if (!c.isValid()) return false;
  chosen = QColorToColor(c);
  return true;
}

}  // namespace

TChartPropertiesForm::TChartPropertiesForm(QWidget* parent)
    : QDialog(parent), FUi(std::make_unique<Ui::ChartPropertiesForm>()) {
  FUi->setupUi(this);
  SetDialogBorder(this);
  setFixedSize(268, 209);
  ChooseColor = [this](TColor current, TColor& chosen) { return DefaultChooseColor(this, current, chosen); };

  // clicked is emitted for user action and not for setChecked, so loading values from code does
  // not run this comparison.
  for (QRadioButton* b : {FUi->ChartTypePie, FUi->ChartTypeBar, FUi->ChartUnitsPercent, FUi->ChartUnitsPackets})
    connect(b, &QRadioButton::clicked, this, [this] { ChartPropertyChange(); });
  for (QCheckBox* b : {FUi->ShowTitleCheckBox, FUi->ShowLegendCheckBox, FUi->ShowValuesCheckBox, FUi->Show3DCheckBox})
    connect(b, &QCheckBox::clicked, this, [this] { ChartPropertyChange(); });
  connect(FUi->ShowGradientCheckBox, &QCheckBox::clicked, this, [this] { ShowGradientCheckBoxClick(); });
  connect(FUi->TopColorButton, &QPushButton::clicked, this, [this] { ColorButtonClick(FUi->TopColorButton); });
  connect(FUi->BottomColorButton, &QPushButton::clicked, this,
          [this] { ColorButtonClick(FUi->BottomColorButton); });
  FUi->TopColorPanel->installEventFilter(this);
  FUi->BottomColorPanel->installEventFilter(this);
  connect(FUi->ApplyButton, &QPushButton::clicked, this, [this] { ApplyButtonClick(); });
  connect(FUi->OKButton, &QPushButton::clicked, this, [this] { OKButtonClick(); });
  connect(FUi->CancelButton, &QPushButton::clicked, this, [this] { CancelButtonClick(); });

  // The controls must be loaded before the snapshot is taken, as SetFields reads them back through
  // Options.
  SetOptions(ChartOptions);
  SetFields();
}

TChartPropertiesForm::~TChartPropertiesForm() {
  // Clears the global only if it points to this instance, so destroying another dialog leaves it
  // usable.
  if (ChartPropertiesForm == this) ChartPropertiesForm = nullptr;
}

TChartOptions TChartPropertiesForm::Options() const {
  // The stored names cross over: "Show Values" keeps the units, "Show Marks"
  // the value marks.
  TChartOptions o;
  o.ChartType = FUi->ChartTypeBar->isChecked() ? 1 : 0;
  o.ShowValues = FUi->ChartUnitsPackets->isChecked() ? 1 : 0;
  o.BackgroundOn = FUi->ShowGradientCheckBox->isChecked();
  o.ShowTitle = FUi->ShowTitleCheckBox->isChecked();
  o.ShowMarks = FUi->ShowValuesCheckBox->isChecked();
  o.ShowLegend = FUi->ShowLegendCheckBox->isChecked();
  o.View3D = FUi->Show3DCheckBox->isChecked();
  o.TopColor = static_cast<int32_t>(FTopPanelColor);
  o.BottomColor = static_cast<int32_t>(FBottomPanelColor);
  return o;
}

void TChartPropertiesForm::SetOptions(const TChartOptions& o) {
  const QSignalBlocker b1(FUi->ChartTypePie), b2(FUi->ChartTypeBar), b3(FUi->ChartUnitsPercent),
      b4(FUi->ChartUnitsPackets), b5(FUi->ShowGradientCheckBox), b6(FUi->ShowTitleCheckBox),
      b7(FUi->ShowValuesCheckBox), b8(FUi->ShowLegendCheckBox), b9(FUi->Show3DCheckBox);
  (o.ChartType == 1 ? FUi->ChartTypeBar : FUi->ChartTypePie)->setChecked(true);
  (o.ShowValues == 1 ? FUi->ChartUnitsPackets : FUi->ChartUnitsPercent)->setChecked(true);
  FUi->ShowGradientCheckBox->setChecked(o.BackgroundOn);
  FUi->ShowTitleCheckBox->setChecked(o.ShowTitle);
  FUi->ShowValuesCheckBox->setChecked(o.ShowMarks);
  FUi->ShowLegendCheckBox->setChecked(o.ShowLegend);
  FUi->Show3DCheckBox->setChecked(o.View3D);
  SetPanelColor(true, static_cast<TColor>(o.TopColor));
  SetPanelColor(false, static_cast<TColor>(o.BottomColor));
  for (QWidget* w : {static_cast<QWidget*>(FUi->TopColorButton), static_cast<QWidget*>(FUi->BottomColorButton),
                     static_cast<QWidget*>(FUi->TopColorPanel), static_cast<QWidget*>(FUi->BottomColorPanel)})
    w->setEnabled(o.BackgroundOn);
}

// The field keeps the TColor value itself and the palette gets a converted QColor for display.
// Options reads the field, so the conversion cannot alter what is stored.
void TChartPropertiesForm::SetPanelColor(bool top, TColor color) {
  (top ? FTopPanelColor : FBottomPanelColor) = color;
  QFrame* panel = top ? FUi->TopColorPanel : FUi->BottomColorPanel;
  QPalette p = panel->palette();
  p.setColor(QPalette::Window, ColorToQColor(color, p));
  panel->setPalette(p);
}

void TChartPropertiesForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormActivate();
}

bool TChartPropertiesForm::eventFilter(QObject* watched, QEvent* event) {
  // An event filter runs before the widget's own check for being disabled, so the enabled state
  // has to be tested here. Otherwise a panel would open the colour dialog with the gradient off.
  if ((watched == FUi->TopColorPanel || watched == FUi->BottomColorPanel) &&
      event->type() == QEvent::MouseButtonRelease && static_cast<QWidget*>(watched)->isEnabled()) {
    ColorButtonClick(watched);
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void TChartPropertiesForm::FormActivate() { SetFields(); }

void TChartPropertiesForm::SetFields() {
  const TChartOptions o = Options();
  FChartType = o.ChartType;
  FChartUnits = o.ShowValues;
  FTopColor = FTopPanelColor;
  FBottomColor = FBottomPanelColor;
  FGradient = o.BackgroundOn;
  FTitle = o.ShowTitle;
  FLegend = o.ShowLegend;
  FValues = o.ShowMarks;
  F3D = o.View3D;
}

void TChartPropertiesForm::ChartPropertyChange() {
  // Comparing with the snapshot, rather than setting a changed flag, turns Apply off again when
  // the user puts a value back by hand.
  const TChartOptions o = Options();
  const bool changed = o.ChartType != FChartType || o.ShowValues != FChartUnits || FTopPanelColor != FTopColor ||
                       FBottomPanelColor != FBottomColor || o.BackgroundOn != FGradient || o.ShowTitle != FTitle ||
                       o.ShowLegend != FLegend || o.ShowMarks != FValues || o.View3D != F3D;
  FUi->ApplyButton->setEnabled(changed);
}

void TChartPropertiesForm::ShowGradientCheckBoxClick() {
  const bool on = FUi->ShowGradientCheckBox->isChecked();
  FUi->TopColorButton->setEnabled(on);
  FUi->BottomColorButton->setEnabled(on);
  FUi->TopColorPanel->setEnabled(on);
  FUi->BottomColorPanel->setEnabled(on);
  ChartPropertyChange();
}

void TChartPropertiesForm::ColorButtonClick(QObject* sender) {
  const bool top = sender == FUi->TopColorButton || sender == FUi->TopColorPanel;
  const TColor current = top ? FTopPanelColor : FBottomPanelColor;
  TColor chosen = current;
  // Cancelling or picking the same colour leaves the panel and the Apply button as they are.
  if (!ChooseColor || !ChooseColor(current, chosen) || chosen == current) return;
  SetPanelColor(top, chosen);
  ChartPropertyChange();
}

void TChartPropertiesForm::InitCharts() {
  ChartOptions = Options();
  if (OnInitCharts) OnInitCharts();
}

void TChartPropertiesForm::ApplyButtonClick() {
  FUi->ApplyButton->setEnabled(false);
  // Moves the snapshot to the applied values, so a later Cancel returns to these and not to the
  // ones from when the dialog opened.
  SetFields();
  InitCharts();
}

void TChartPropertiesForm::OKButtonClick() {
  InitCharts();
  accept();
}

void TChartPropertiesForm::CancelButtonClick() {
  // reject() runs the restoring; the button only starts it.
  reject();
}

void TChartPropertiesForm::reject() {
  // The callback and the closing below can lead back here; the flag stops a second restore inside
  // the first.
  if (FClosing) return;
  FClosing = true;
  TChartOptions o;
  o.ChartType = FChartType;
  o.ShowValues = FChartUnits;
  o.BackgroundOn = FGradient;
  o.ShowTitle = FTitle;
  o.ShowMarks = FValues;
  o.ShowLegend = FLegend;
  o.View3D = F3D;
  o.TopColor = static_cast<int32_t>(FTopColor);
  o.BottomColor = static_cast<int32_t>(FBottomColor);
  SetOptions(o);
  // Controls and snapshot are equal now, so this disables Apply.
  ChartPropertyChange();
  // Publishes the restored values as well, keeping ChartOptions and the charts in step with the
  // controls.
  InitCharts();
  QDialog::reject();
  // Reset because the same dialog object can be shown again.
  FClosing = false;
}
